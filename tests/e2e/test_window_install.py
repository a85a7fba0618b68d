#!/usr/bin/env python3
"""Installing like a desktop program: `cmake --install` puts the programs in bin/, a menu entry
that starts the explorer, and an icon of the set drawn by the program's own renderer."""
import os
import shutil
import subprocess
import tempfile
import unittest

BUILD = os.path.abspath(os.environ.get("CARDIOID_BUILD", "build"))
ICON_SIZE = 256
PC_BLUE = (0, 0, 0xAA)
BLACK = (0, 0, 0)


def desktop_entry(path):
    entry, section = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line.startswith("["):
                section = line
            elif "=" in line and section == "[Desktop Entry]":
                key, _, value = line.partition("=")
                entry[key] = value
    return entry


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = tempfile.mkdtemp(prefix="cardioid-install-")
        cls.result = subprocess.run(["cmake", "--install", BUILD, "--prefix", cls.prefix],
                                    capture_output=True, text=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.prefix, *parts)

    def test_installs_the_programs_in_bin(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr)
        programs = ["cardioid"]
        if os.path.exists(os.path.join(BUILD, "cardioid-pic")):
            programs.append("cardioid-pic")
        for name in programs:
            self.assertTrue(os.access(self.path("bin", name), os.X_OK), name)

    def test_the_installed_explorer_runs(self):
        run = subprocess.run([self.path("bin", "cardioid")], input=b"", capture_output=True,
                             timeout=60)
        self.assertTrue(run.stdout.startswith(b"Load a picture file? (Y/N) "), run.stdout)
        self.assertEqual(run.returncode, 255)

    def test_the_menu_entry_starts_the_explorer_with_its_icon(self):
        entry = desktop_entry(self.path("share", "applications", "cardioid.desktop"))
        self.assertEqual(entry["Type"], "Application")
        self.assertEqual(entry["Name"], "Cardioid")
        self.assertEqual(entry["Terminal"], "false")
        program = entry["Exec"].split()[0]
        self.assertTrue(os.access(self.path("bin", program), os.X_OK), program)
        icon = self.path("share", "icons", "hicolor", "%dx%d" % (ICON_SIZE, ICON_SIZE), "apps",
                         entry["Icon"] + ".png")
        self.assertTrue(os.path.isfile(icon), icon)

    def test_the_icon_is_a_picture_of_the_set(self):
        icon = self.path("share", "icons", "hicolor", "256x256", "apps", "cardioid.png")
        with open(icon, "rb") as f:
            header = f.read(24)
        self.assertEqual(header[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(int.from_bytes(header[16:20], "big"), ICON_SIZE)
        self.assertEqual(int.from_bytes(header[20:24], "big"), ICON_SIZE)
        rgb = subprocess.run(["convert", icon, "-depth", "8", "rgb:-"], check=True,
                             capture_output=True).stdout
        self.assertEqual(len(rgb), ICON_SIZE * ICON_SIZE * 3)

        def pixel(x, y):
            i = (y * ICON_SIZE + x) * 3
            return tuple(rgb[i:i + 3])
        # The view is -2.15 .. 0.75 by -1.45 .. 1.45: its left corners lie far outside the set
        # (Colours[0]), the middle of the main cardioid (-0.25) is inside it (colour 0).
        step = 2.9 / ICON_SIZE
        for x, y in [(0, 0), (0, ICON_SIZE - 1)]:
            self.assertEqual(pixel(x, y), PC_BLUE, (x, y))
        self.assertEqual(pixel(round((-0.25 + 2.15) / step), ICON_SIZE // 2), BLACK)
        self.assertEqual(pixel(round((-1.0 + 2.15) / step), ICON_SIZE // 2), BLACK)
        self.assertGreater(len({pixel(x, y) for x in range(0, ICON_SIZE, 4)
                                for y in range(0, ICON_SIZE, 4)}), 4)


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""The explorer in a real xterm under Xvfb: a VT340 that shows sixels, in a light theme (black
on white). The terminal host asks the terminal what it can show, so the picture comes at the
terminal's full pixel resolution even though the terminal's type ("xterm") names no sixels, and
the whole window is the PC's black, in text and in graphics mode. Read back from the screen's
pixels."""
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from test_window_session import start_xvfb

BUILD = os.path.abspath(os.environ.get("CARDIOID_BUILD", "build"))
SCREEN_W, SCREEN_H = 1024, 768
COLUMNS, ROWS = 100, 30

PC_COLOURS = [
    (0x00, 0x00, 0x00), (0x00, 0x00, 0xAA), (0x00, 0xAA, 0x00), (0x00, 0xAA, 0xAA),
    (0xAA, 0x00, 0x00), (0xAA, 0x00, 0xAA), (0xAA, 0x55, 0x00), (0xAA, 0xAA, 0xAA),
    (0x55, 0x55, 0x55), (0x55, 0x55, 0xFF), (0x55, 0xFF, 0x55), (0x55, 0xFF, 0xFF),
    (0xFF, 0x55, 0x55), (0xFF, 0x55, 0xFF), (0xFF, 0xFF, 0x55), (0xFF, 0xFF, 0xFF),
]
BLACK = (0, 0, 0)
WHITE = (255, 255, 255)  # the terminal's own background in this theme

# The run's pid, what it writes on standard error, and its exit status, in files.
WRAPPER = """\
sh -c 'echo $$ > pid; exec "$0" 2> errors' "$1"
echo $? > code
exec sleep 600
"""


def near_pc_colour(pixel):
    """The PC colour `pixel` shows, allowing for the sixel colours' percent steps; None when
    it is no PC colour."""
    for index, colour in enumerate(PC_COLOURS):
        if all(abs(a - b) <= 3 for a, b in zip(pixel, colour)):
            return index
    return None


class XtermTest(unittest.TestCase):
    def setUp(self):
        for tool in ("Xvfb", "xterm", "xdotool", "import"):
            if shutil.which(tool) is None:
                raise unittest.SkipTest("%s is missing (scripts/install-deps --test installs it)"
                                        % tool)
        self.dir = tempfile.mkdtemp(prefix="cardioid-xterm-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.xvfb, display = start_xvfb()
        self.addCleanup(self.xvfb.wait)
        self.addCleanup(self.xvfb.terminate)
        self.assertTrue(display, "Xvfb did not start")
        with open(os.path.join(self.dir, "run.sh"), "w") as f:
            f.write(WRAPPER)
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("WAYLAND_DISPLAY", "TMUX", "COLORTERM", "LC_ALL", "TERM")}
        self.env.update(DISPLAY=display, LANG="C.UTF-8")
        # No display for the explorer itself: it runs in the terminal.
        self.xterm = subprocess.Popen(
            ["xterm", "-ti", "vt340", "-tn", "xterm", "-geometry", "%dx%d+0+0" % (COLUMNS, ROWS),
             "-b", "0", "-bw", "0", "-fg", "black", "-bg", "white", "-e",
             "env", "-u", "DISPLAY", "sh", "run.sh", os.path.join(BUILD, "cardioid")],
            cwd=self.dir, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(self.stop_xterm)
        self.window = self.wait_for(self.find_window, "the xterm window")
        # A window just shown may refuse the focus for a moment (the X server's BadMatch).
        self.wait_for(lambda: subprocess.run(["xdotool", "windowfocus", "--sync", self.window],
                                             env=self.env, capture_output=True).returncode == 0,
                      "the focus")

    def stop_xterm(self):
        if self.xterm.poll() is None:
            self.xterm.kill()
        self.xterm.wait()

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True,
                              text=True).stdout

    def find_window(self):
        # Only once it is mapped: a window not yet shown takes no focus.
        found = self.xdotool("search", "--onlyvisible", "--pid", str(self.xterm.pid)).split()
        return found[-1] if found else None

    def wait_for(self, probe, what, seconds=30):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            result = probe()
            if result:
                return result
            if self.xterm.poll() is not None:
                self.fail("xterm ended with %d while waiting for %s; the run's errors: %r"
                          % (self.xterm.returncode, what, self.read("errors")))
            time.sleep(0.1)
        self.fail("waited in vain for %s; xterm's windows: %r" % (
            what, self.xdotool("search", "--pid", str(self.xterm.pid))))

    def window_pixels(self):
        """The xterm window's pixels as rows of (r, g, b)."""
        values = {}
        for line in self.xdotool("getwindowgeometry", "--shell", self.window).splitlines():
            key, _, value = line.partition("=")
            values[key] = int(value) if value.isdigit() else value
        x, y, w, h = values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]
        data = subprocess.run(["import", "-silent", "-window", "root", "-depth", "8", "rgb:-"],
                              env=self.env, check=True, capture_output=True).stdout
        self.assertEqual(len(data), SCREEN_W * SCREEN_H * 3)
        return [[tuple(data[((y + j) * SCREEN_W + x + i) * 3:((y + j) * SCREEN_W + x + i) * 3 + 3])
                 for i in range(w)] for j in range(h)]

    def type(self, text):
        self.xdotool("type", "--delay", "20", "--", text)

    def enter(self, text=""):
        if text:
            self.type(text)
        self.xdotool("key", "Return")

    def read(self, name):
        try:
            with open(os.path.join(self.dir, name)) as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def check_nothing_in_the_terminals_colours(self, pixels, picture=None):
        """No pixel is the terminal's own background (the picture's white aside: `picture`
        is its box left, top, right, bottom)."""
        def inside(i, j):
            return picture is not None and (picture[0] <= i <= picture[2] and
                                            picture[1] <= j <= picture[3])
        white = [(i, j) for j, row in enumerate(pixels) for i, p in enumerate(row)
                 if p == WHITE and not inside(i, j)]
        self.assertEqual(white[:5], [], "%d pixels in the terminal's own background" % len(white))

    def test_the_picture_comes_as_sixels_at_full_resolution_on_a_screen_all_black(self):
        # Text mode: the prompt, on a window cleared in the console's black.
        self.wait_for(lambda: self.read("pid"), "the run to start")
        # The text comes after the clearing, in the same write.
        pixels = self.wait_for(
            lambda: (lambda p: p if any(q not in (BLACK, WHITE) for row in p for q in row)
                     else None)(self.window_pixels()), "the prompt")
        self.check_nothing_in_the_terminals_colours(pixels)

        self.type("N")
        self.enter("-2 1")
        self.enter("-1.125 1.125")
        self.enter("100")
        self.enter()

        def picture_box(shot):
            """The box of what is not black: the classic view's edges are far outside the
            set, coloured."""
            rows = [j for j, row in enumerate(shot) if any(p != BLACK for p in row)]
            if not rows:
                return None
            columns = [i for i in range(len(shot[0])) if any(shot[j][i] != BLACK for j in rows)]
            return columns[0], rows[0], columns[-1], rows[-1]

        def fitted(box):
            # 4:3, fitted to whole cells of 6 x 13 pixels; sixels come in bands of 6 rows.
            w, h = box[2] - box[0] + 1, box[3] - box[1] + 1
            return abs(w / h - 4 / 3) <= (6 * 4 / 3 + 6) / h

        def whole_picture():
            # Rows are drawn in order from the top (the bottom right corner is lit from the
            # start): once the bottom left pixel is coloured, every row above it is there.
            shot = self.window_pixels()
            box = picture_box(shot)
            return shot if (box and fitted(box) and box[3] - box[1] > len(shot) * 0.8 and
                            shot[box[3]][box[0]] != BLACK) else None
        pixels = self.wait_for(whole_picture, "the finished picture", 60)
        height, width = len(pixels), len(pixels[0])
        left, top, right, bottom = picture_box(pixels)
        w, h = right - left + 1, bottom - top + 1
        self.check_nothing_in_the_terminals_colours(pixels, (left, top, right, bottom))
        self.assertGreater(h, height * 0.9, "the picture fills the terminal's height")
        self.assertLessEqual(abs(left - (width - 1 - right)), 8, "centred")
        # At the terminal's pixels: every pixel one of the 16 PC colours, none blended or in
        # the terminal's own palette as character cells would be.
        strays = sum(near_pc_colour(pixels[j][i]) is None
                     for j in range(top, bottom + 1) for i in range(left, right + 1))
        self.assertEqual(strays, 0, "pixels in no PC colour")

        def colour_at(re, im):
            return near_pc_colour(pixels[top + int((1.125 - im) / 2.25 * h)]
                                  [left + int((re + 2) / 3 * w)])
        for point in [(-0.2, 0.1), (-0.2, -0.1), (-1.0, 0.05), (0.1, 0.2)]:
            self.assertEqual(colour_at(*point), 0, "inside %s" % (point,))
        for point in [(-1.95, 1.1), (0.95, 1.1), (-1.95, -1.0), (0.95, -1.0)]:
            self.assertNotEqual(colour_at(*point), 0, "outside %s" % (point,))
        # A boundary at a finer step than a cell: the colour changes inside cells of 6 x 13.
        changes = {(i % 6) for j in range(top, bottom + 1) for i in range(left + 1, right + 1)
                   if pixels[j][i] != pixels[j][i - 1]}
        self.assertEqual(changes, set(range(6)))

        # Back to text mode and to the end.
        self.type(" ")
        self.wait_for(lambda: sum(p != BLACK for row in self.window_pixels() for p in row) <
                      width * height // 10, "text mode")
        self.check_nothing_in_the_terminals_colours(self.window_pixels())
        self.type("n")
        self.type("n")
        self.wait_for(lambda: self.read("code").strip(), "the run's end")
        self.assertEqual(int(self.read("code")), 0)
        self.assertEqual(self.read("errors"), "")


if __name__ == "__main__":
    unittest.main()

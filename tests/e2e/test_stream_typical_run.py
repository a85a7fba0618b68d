"""The typical run through a pipe: a new region, saved, taken up, zoomed into the centre cell of
a 3 x 3 grid, saved, and ended."""

import os
import shlex
import struct
import subprocess
import tempfile
import unittest

CARDIOID = os.path.abspath(os.path.join(os.environ.get("CARDIOID_BUILD", "build"), "cardioid"))
# An emulator to run it under, if any (for instance "qemu-aarch64 -L /usr/aarch64-linux-gnu").
RUNNER = shlex.split(os.environ.get("CARDIOID_RUNNER", ""))
RECORD = 360
EGA_CODES = {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15}


def run_cardioid(keys, folder):
    """Runs the explorer in `folder` with `keys` as its whole input; (exit code, transcript)."""
    done = subprocess.run(RUNNER + [CARDIOID], input=keys.encode("latin-1"), cwd=folder,
                          capture_output=True, timeout=600, check=False)
    return done.returncode, done.stdout.decode("latin-1"), done.stderr.decode("latin-1")


def header_record(max_col, max_row, max_iter, rows_done, texts, note):
    """The header record a picture of these values must have, byte for byte."""
    record = bytearray(RECORD)
    struct.pack_into("<hhhh", record, 0, max_col, max_row, max_iter, rows_done)
    for offset, text in zip((8, 39, 70, 101), texts):
        record[offset] = len(text)
        record[offset + 1:offset + 1 + len(text)] = text.encode("latin-1")
    record[132] = len(note)
    record[133:133 + len(note)] = note.encode("latin-1")
    return bytes(record)


def rows_of(data):
    return [data[RECORD * (r + 1):RECORD * (r + 2)] for r in range(len(data) // RECORD - 1)]


class TypicalRun(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        keys = ("N-2 1\n-1.125 1.125\n100\nClassic view\n"   # a new region
                " Yclassic.pic\n"                             # a key, then save it
                "YY3EnCentre cell\n"                          # take it up, zoom into E
                " Ycentre.pic\n"                              # a key, then save the cell
                "N")                                          # and end
        cls.code, cls.transcript, cls.errors = run_cardioid(keys, cls.folder.name)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def read(self, name):
        with open(os.path.join(self.folder.name, name), "rb") as f:
            return f.read()

    def test_the_dialogue_runs_as_typed_and_ends_with_exit_code_0(self):
        self.assertEqual(self.code, 0)
        self.assertEqual(self.errors, "")
        self.assertEqual(self.transcript,
                         "Load a picture file? (Y/N) N\n"
                         "Enter range for the real (horiz.) axis:  -2 1\n"
                         "Enter range for the imaginary (vert.) axis:  -1.125 1.125\n"
                         "Enter maximum iteration count:  100\n"
                         "Enter note:  Classic view\n"
                         "Save picture? (Y/N) Y\n"
                         "Enter filename to save it in:  classic.pic\n"
                         "Do another? (Y/N) Y\n"
                         "Use picture in memory? (Y/N) Y\n"
                         "Maximum iteration count = 100.  Change it? (Y/N) n\n"
                         "Enter note:  Centre cell\n"
                         "Save picture? (Y/N) Y\n"
                         "Enter filename to save it in:  centre.pic\n"
                         "Do another? (Y/N) N\n")
        self.assertEqual(sorted(os.listdir(self.folder.name)), ["centre.pic", "classic.pic"])

    def test_the_first_picture_is_saved_whole_with_its_header(self):
        data = self.read("classic.pic")
        self.assertEqual(len(data), 126360)
        self.assertEqual(data[:RECORD], header_record(
            319, 349, 100, 350,
            ["-2.00000000000000E+0000", "-1.12500000000000E+0000",
             "1.00000000000000E+0000", "1.12500000000000E+0000"], "Classic view"))
        rows = rows_of(data)
        for y, row in enumerate(rows):
            self.assertEqual(row[320:], bytes(40), f"row {y} beyond the picture")
            self.assertLessEqual(set(row[:320]), EGA_CODES | {0}, f"row {y}")
        self.assertEqual(rows[0][0], 1, "-2 + 1.125i escapes at once: the first colour")
        self.assertEqual(rows[0][319], 9, "0.990625 + 1.125i escapes after one iteration")
        self.assertEqual(rows[175][107], 0, "a point near -1 never escapes")

    def test_the_centre_cell_is_computed_at_the_same_size_and_saved_under_a_new_name(self):
        data = self.read("centre.pic")
        self.assertEqual(len(data), 126360)
        self.assertEqual(data[:RECORD], header_record(
            319, 349, 100, 350,
            ["-1.00000000000000E+0000", "-3.75000000000000E-0001",
             "0.00000000000000E+0000", "3.75000000000000E-0001"], "Centre cell"))
        rows = rows_of(data)
        self.assertEqual(rows[175][160], 0, "-0.5 lies in the main cardioid")
        self.assertNotEqual(rows[0][0:320], rows_of(self.read("classic.pic"))[0][0:320])


if __name__ == "__main__":
    unittest.main()

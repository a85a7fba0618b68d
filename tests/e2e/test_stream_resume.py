"""A picture taken up from a file through a pipe: names that do not load are asked again, an
unfinished picture is resumed at its first missing row, and saved back under its name."""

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
KEPT_CODE = 5  # fills the rows of the stopped picture, so that a recomputed row shows


def run_cardioid(keys, folder):
    """Runs the explorer in `folder` with `keys` as its whole input; (exit code, transcript)."""
    done = subprocess.run(RUNNER + [CARDIOID], input=keys.encode("latin-1"), cwd=folder,
                          capture_output=True, timeout=600, check=False)
    return done.returncode, done.stdout.decode("latin-1")


class ResumedPicture(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        folder = cls.folder.name
        code, _ = run_cardioid("N-0.75 -0.7\n0.05 0.1\n60\nSeahorse valley\n Yfull.pic\nN", folder)
        assert code == 0
        with open(os.path.join(folder, "full.pic"), "rb") as f:
            cls.full = f.read()

        # The same picture stopped after 100 rows, its computed rows marked.
        header = bytearray(cls.full[:RECORD])
        struct.pack_into("<h", header, 6, 100)
        with open(os.path.join(folder, "half.pic"), "wb") as f:
            f.write(bytes(header) + bytes([KEPT_CODE]) * (RECORD * 100))
        misfit = bytearray(cls.full)
        struct.pack_into("<h", misfit, 2, 350)  # one row more than the store holds
        cls.misfit = bytes(misfit)
        with open(os.path.join(folder, "misfit.pic"), "wb") as f:
            f.write(cls.misfit)

        cls.code, cls.transcript = run_cardioid(
            "Ymissing.pic\nmisfit.pic\n\nhalf.pic\n YyN", folder)
        with open(os.path.join(folder, "half.pic"), "rb") as f:
            cls.resumed = f.read()

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_names_that_do_not_load_are_asked_again_and_the_known_name_is_offered(self):
        self.assertEqual(self.code, 0)
        self.assertEqual(self.transcript,
                         "Load a picture file? (Y/N) Y\n"
                         "Enter name of file:  missing.pic\n"
                         "Enter name of file:  misfit.pic\n"
                         "Enter name of file:  \n"
                         "Enter name of file:  half.pic\n"
                         "Save picture? (Y/N) Y\n"
                         "Save as half.pic? (Y/N) y\n"
                         "Do another? (Y/N) N\n")
        with open(os.path.join(self.folder.name, "misfit.pic"), "rb") as f:
            self.assertEqual(f.read(), self.misfit)
        self.assertEqual(sorted(os.listdir(self.folder.name)),
                         ["full.pic", "half.pic", "misfit.pic"])

    def test_the_resumed_picture_keeps_its_rows_and_computes_the_rest(self):
        self.assertEqual(len(self.resumed), len(self.full))
        self.assertEqual(self.resumed[:RECORD], self.full[:RECORD], "the header, now complete")
        self.assertEqual(self.resumed[RECORD:RECORD * 101], bytes([KEPT_CODE]) * (RECORD * 100))
        self.assertEqual(self.resumed[RECORD * 101:], self.full[RECORD * 101:])

    def test_the_first_picture_is_fitted_to_the_screen(self):
        max_col, max_row, max_iter, rows_done = struct.unpack_from("<hhhh", self.full, 0)
        # 0.05 by 0.05 is square: 0.75 times 320 columns divided by 1 gives 240.
        self.assertEqual((max_col, max_row, max_iter, rows_done), (239, 349, 60, 350))
        self.assertEqual(len(self.full), RECORD * 351)


if __name__ == "__main__":
    unittest.main()

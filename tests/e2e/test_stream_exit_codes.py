"""Every way a run through a pipe can end, with its exit code and its last words."""

import os
import shlex
import re
import resource
import signal
import subprocess
import tempfile
import unittest

CARDIOID = os.path.abspath(os.path.join(os.environ.get("CARDIOID_BUILD", "build"), "cardioid"))
# An emulator to run it under, if any (for instance "qemu-aarch64 -L /usr/aarch64-linux-gnu").
RUNNER = shlex.split(os.environ.get("CARDIOID_RUNNER", ""))
RECORD = 360
SMALL_REGION = "N-2 1\n-1.125 1.125\n10\nsmall\n"
SMALL_TRANSCRIPT = ("Load a picture file? (Y/N) N\n"
                    "Enter range for the real (horiz.) axis:  -2 1\n"
                    "Enter range for the imaginary (vert.) axis:  -1.125 1.125\n"
                    "Enter maximum iteration count:  10\n"
                    "Enter note:  small\n")


def run_cardioid(keys, folder, preexec_fn=None):
    """Runs the explorer in `folder` with `keys` as its whole input; (exit code, transcript)."""
    done = subprocess.run(RUNNER + [CARDIOID], input=keys.encode("latin-1"), cwd=folder,
                          capture_output=True, timeout=600, check=False, preexec_fn=preexec_fn)
    return done.returncode, done.stdout.decode("latin-1")


def limit_file_size():
    """In the child: files may grow to 20 records; the write beyond comes back short."""
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (20 * RECORD, resource.RLIM_INFINITY))


class ExitCodes(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.folder.cleanup()

    def path(self, name):
        return os.path.join(self.folder.name, name)

    def assertEndsWithReport(self, transcript, before, error):
        self.assertTrue(transcript.startswith(before), transcript)
        self.assertRegex(transcript[len(before):],
                         r"\ARuntime error %03d at [0-9A-F]{4}:[0-9A-F]{4}\.\n\Z" % error)

    def test_the_answer_n_ends_the_run_with_0(self):
        code, transcript = run_cardioid(SMALL_REGION + " nn", self.folder.name)
        self.assertEqual(code, 0)
        self.assertEqual(transcript,
                         SMALL_TRANSCRIPT + "Save picture? (Y/N) n\nDo another? (Y/N) n\n")

    def test_the_end_of_the_input_is_break_with_255(self):
        code, transcript = run_cardioid("N-2 1\n", self.folder.name)
        self.assertEqual(code, 255)
        self.assertEqual(transcript,
                         "Load a picture file? (Y/N) N\n"
                         "Enter range for the real (horiz.) axis:  -2 1\n"
                         "Enter range for the imaginary (vert.) axis:  ^C\n")

    def test_a_save_into_a_missing_folder_ends_with_3_path_not_found(self):
        code, transcript = run_cardioid(SMALL_REGION + " Ynofolder/x.pic\n", self.folder.name)
        self.assertEqual(code, 3)
        self.assertEndsWithReport(transcript, SMALL_TRANSCRIPT + "Save picture? (Y/N) Y\n"
                                  "Enter filename to save it in:  nofolder/x.pic\n", 3)
        self.assertEqual(os.listdir(self.folder.name), [])

    def test_a_full_disk_ends_with_101_and_leaves_the_old_file_as_it_was(self):
        old = bytes(range(256)) * 3
        with open(self.path("old.pic"), "wb") as f:
            f.write(old)
        code, transcript = run_cardioid(SMALL_REGION + " Yold.pic\n", self.folder.name,
                                        limit_file_size)
        self.assertEqual(code, 101)
        self.assertEndsWithReport(transcript, SMALL_TRANSCRIPT + "Save picture? (Y/N) Y\n"
                                  "Enter filename to save it in:  old.pic\n", 101)
        with open(self.path("old.pic"), "rb") as f:
            self.assertEqual(f.read(), old)
        self.assertEqual(os.listdir(self.folder.name), ["old.pic"])

    def test_a_file_shorter_than_its_header_promises_ends_with_100(self):
        code, _ = run_cardioid(SMALL_REGION + " Yfull.pic\nN", self.folder.name)
        self.assertEqual(code, 0)
        with open(self.path("full.pic"), "rb") as f:
            data = f.read()
        with open(self.path("short.pic"), "wb") as f:
            f.write(data[:RECORD * 200 + 17])
        code, transcript = run_cardioid("Yshort.pic\n", self.folder.name)
        self.assertEqual(code, 100)
        self.assertEndsWithReport(transcript, "Load a picture file? (Y/N) Y\n"
                                  "Enter name of file:  short.pic\n", 100)


if __name__ == "__main__":
    unittest.main()

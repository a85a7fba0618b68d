"""SIGTERM in the middle of a save and of a long render: the picture file on disk is always the
old one or the complete new one, and nothing half written is left beside it."""

import os
import random
import signal
import struct
import subprocess
import tempfile
import time
import unittest

BUILD = os.environ.get("CARDIOID_BUILD", "build")
CARDIOID = os.path.abspath(os.path.join(BUILD, "cardioid"))
RECORD = 360

# A one-row picture (a very flat region) is computed in no time, so a run of many turns spends
# most of its time saving.
FIRST_TURN = "N-2 2\n0 0.01\n10\nflat\n Yout.pic\nY"
ZOOM_TURN = "YAn\nzoomed\n Yout.pic\nY"


def check_picture_file(test, path):
    """`path` is a whole picture file: its length is the one its header promises."""
    with open(path, "rb") as picture:
        data = picture.read()
    test.assertGreaterEqual(len(data), RECORD, path)
    rows_done = struct.unpack_from("<h", data, 6)[0]
    test.assertEqual(len(data), RECORD * (rows_done + 1), path)
    return data


class SigtermDuringSaves(unittest.TestCase):
    def test_a_terminated_run_leaves_the_old_file_or_the_complete_new_one_only(self):
        rng = random.Random(20261222)
        keys = (FIRST_TURN + ZOOM_TURN * 3000).encode("latin-1")
        for trial in range(12):
            with tempfile.TemporaryDirectory() as folder:
                explorer = subprocess.Popen([CARDIOID], stdin=subprocess.PIPE,
                                            stdout=subprocess.DEVNULL, cwd=folder)
                try:
                    explorer.stdin.write(keys)
                    explorer.stdin.flush()
                except BrokenPipeError:
                    pass
                # Wait for the first save, then end the run at a moment somewhere in the saves.
                deadline = time.monotonic() + 30
                while not os.path.exists(os.path.join(folder, "out.pic")):
                    self.assertLess(time.monotonic(), deadline, "no save happened")
                    time.sleep(0.005)
                time.sleep(rng.uniform(0.0, 0.2))
                explorer.send_signal(signal.SIGTERM)
                explorer.wait(timeout=30)
                try:
                    explorer.stdin.close()
                except BrokenPipeError:
                    pass
                self.assertEqual(sorted(os.listdir(folder)), ["out.pic"], f"trial {trial}")
                check_picture_file(self, os.path.join(folder, "out.pic"))


class SigtermDuringARender(unittest.TestCase):
    def test_a_terminated_render_leaves_the_saved_file_as_it_was(self):
        with tempfile.TemporaryDirectory() as folder:
            # Save the whole set at a low limit, then take it up and zoom into a cell on the
            # boundary at the highest limit: a long render, ended from outside.
            keys = "N-2 1\n-1.125 1.125\n10\nwhole\n Yout.pic\nYY3Dy32767\ndeep\n"
            explorer = subprocess.Popen([CARDIOID], stdin=subprocess.PIPE,
                                        stdout=subprocess.DEVNULL, cwd=folder)
            explorer.stdin.write(keys.encode("latin-1"))
            explorer.stdin.flush()
            path = os.path.join(folder, "out.pic")
            deadline = time.monotonic() + 30
            while not os.path.exists(path):
                self.assertLess(time.monotonic(), deadline, "no save happened")
                time.sleep(0.005)
            time.sleep(0.3)
            before = check_picture_file(self, path)
            self.assertIsNone(explorer.poll(), "the render should still be running")
            explorer.send_signal(signal.SIGTERM)
            explorer.wait(timeout=30)
            explorer.stdin.close()
            self.assertEqual(sorted(os.listdir(folder)), ["out.pic"])
            self.assertEqual(check_picture_file(self, path), before)


if __name__ == "__main__":
    unittest.main()

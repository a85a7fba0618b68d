"""A save is one write of the whole picture file, whatever the number of rows, in the explorer
and in the tool (seen through strace, which names the file each write goes to)."""

import os
import re
import subprocess
import tempfile
import unittest

from test_signals import TRACED_ENV, strace_works

BUILD = os.path.abspath(os.environ.get("CARDIOID_BUILD", "build"))
RECORD = 360


@unittest.skipUnless(strace_works(), "strace is missing (scripts/install-deps) or may not trace")
class OneWriteASave(unittest.TestCase):
    def writes_into(self, folder, command, keys=b""):
        """The sizes of the writes `command` makes into files of `folder`."""
        log = os.path.join(folder, "..", os.path.basename(folder) + ".strace")
        self.addCleanup(lambda: os.path.exists(log) and os.remove(log))
        done = subprocess.run(["strace", "-f", "-qq", "-y", "-o", log, "-e",
                               "trace=write,writev,pwrite64,pwritev,pwritev2", *command],
                              input=keys, cwd=folder, capture_output=True, timeout=600,
                              env=TRACED_ENV)
        self.assertEqual(done.returncode, 0, done.stderr)
        sizes = []
        with open(log) as f:
            for line in f:
                found = re.search(r"write\w*\(\d+<" + re.escape(folder) + r"/[^>]*>.*= (\d+)$",
                                  line)
                if found:
                    sizes.append(int(found.group(1)))
        return sizes

    def test_the_explorer_saves_a_whole_picture_in_one_write(self):
        with tempfile.TemporaryDirectory() as folder:
            folder = os.path.realpath(folder)
            keys = b"N-2 1\n-1.125 1.125\n100\nwhole\n Yall.pic\nN"
            self.assertEqual(self.writes_into(folder, [os.path.join(BUILD, "cardioid")], keys),
                             [RECORD * 351])

    def test_the_tool_saves_a_whole_picture_in_one_write(self):
        with tempfile.TemporaryDirectory() as folder:
            folder = os.path.realpath(folder)
            command = [os.path.join(BUILD, "cardioid-pic"), "new", "--re", "-2", "1", "--im",
                       "-1.125", "1.125", "--iter", "100", "-o", "all.pic"]
            self.assertEqual(self.writes_into(folder, command), [RECORD * 351])


if __name__ == "__main__":
    unittest.main()

"""Sessions through a pipe whose transcripts and saved pictures must be the same bit for bit in
every build: the x87 unit's, the software arithmetic's, and the ARM64 build under qemu. The
expected values were recorded from the x87 build; CARDIOID_RUNNER (for instance "qemu-aarch64
-L /usr/aarch64-linux-gnu") runs the explorer under an emulator.

Recording anew (only from an x87 build whose suite passes):
    CARDIOID_BUILD=build python3 tests/e2e/test_stream_golden.py --record
"""

import hashlib
import json
import os
import pathlib
import shlex
import subprocess
import sys
import tempfile
import unittest

CARDIOID = os.path.abspath(os.path.join(os.environ.get("CARDIOID_BUILD", "build"), "cardioid"))
RUNNER = shlex.split(os.environ.get("CARDIOID_RUNNER", ""))
GOLDEN = pathlib.Path(__file__).with_name("golden_sessions.json")

# Each session: its keys; what it saves. Regions that exercise the renderer (the classic view,
# a zoom, a deep view where plain doubles differ from the extended model), the number text form
# (texts that read as subnormal, huge, negative zero, or not at all) and the fitting.
SESSIONS = {
    "classic view, then its centre cell": (
        "N-2 1\n-1.125 1.125\n300\nClassic view\n Yclassic.pic\n"
        "YY3EnCentre cell\n Ycentre.pic\nN"),
    "a deep view near the seahorse valley": (
        "N-0.743644786 -0.743644785\n0.131825253 0.131825254\n600\nDeep\n Ydeep.pic\nN"),
    "a tall region and a 5 x 5 zoom": (
        "N-0.2 0.1\n-1.2 -0.6\n200\nTall\n Ytall.pic\nYY5My250\nZoomed\n Yzoomed.pic\nN"),
    "number texts at the ends of the ranges": (
        "Nx 1\n1E4933 1\n-1E300 1.00000000000000E+0126\n-0 1E300\n20\nHuge\n Yhuge.pic\n"
        "YNN4.9E-324 1E-320\n-0 1E-320\n$14\nTiny\n Ytiny.pic\nN"),
}


def run_session(keys):
    """(exit code, transcript, {saved name: sha256}) of one session in a fresh folder."""
    with tempfile.TemporaryDirectory() as folder:
        done = subprocess.run(RUNNER + [CARDIOID], input=keys.encode("latin-1"), cwd=folder,
                              capture_output=True, timeout=1200, check=False)
        saved = {}
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), "rb") as f:
                saved[name] = hashlib.sha256(f.read()).hexdigest()
        return done.returncode, done.stdout.decode("latin-1"), saved


class GoldenSessions(unittest.TestCase):
    def test_every_session_gives_the_recorded_transcript_and_pictures(self):
        golden = json.loads(GOLDEN.read_text())
        self.assertEqual(sorted(golden), sorted(SESSIONS))
        for name, keys in SESSIONS.items():
            with self.subTest(name):
                code, transcript, saved = run_session(keys)
                self.assertEqual(code, golden[name]["exit code"])
                self.assertEqual(transcript, golden[name]["transcript"])
                self.assertEqual(saved, golden[name]["pictures"])


def record():
    golden = {}
    for name, keys in SESSIONS.items():
        code, transcript, saved = run_session(keys)
        golden[name] = {"exit code": code, "transcript": transcript, "pictures": saved}
    GOLDEN.write_text(json.dumps(golden, indent=2, ensure_ascii=True) + "\n")


if __name__ == "__main__":
    if sys.argv[1:] == ["--record"]:
        record()
    else:
        unittest.main()

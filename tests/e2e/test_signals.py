"""Signals in the middle of a save and of a long render: the picture file on disk is always the
old one or the complete new one, and nothing half written is left beside it, in every host."""

import os
import random
import re
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import unittest

BUILD = os.environ.get("CARDIOID_BUILD", "build")
CARDIOID = os.path.abspath(os.path.join(BUILD, "cardioid"))
PIC = os.path.abspath(os.path.join(BUILD, "cardioid-pic"))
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


# Runs a program with every rename held up for three seconds before it is made: the moment a
# replacement's new file has its name but is not yet in place lasts long enough to be hit.
DELAYED_RENAME = ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=/^rename",
                  "-e", "inject=/^rename:delay_enter=3000000"]


# LeakSanitizer cannot work under ptrace: a sanitizer build checks for leaks elsewhere.
TRACED_ENV = dict(os.environ, ASAN_OPTIONS=":".join(
    filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_leaks=0"])))


def strace_works():
    """strace is installed and may trace a child here (some containers forbid ptrace)."""
    if shutil.which("strace") is None:
        return False
    return subprocess.run(["strace", "-qq", "-o", "/dev/null", "true"],
                          capture_output=True).returncode == 0


def wait_for_named_copy(test, folder, process, seconds=60):
    """The process id in the name of the first new file of a save that is about to replace its
    target; fails when the process ends or the time runs out first."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        for name in os.listdir(folder):
            found = re.fullmatch(r"\.cardioid-save-(\d+)-\d+", name)
            if found:
                return int(found.group(1))
        test.assertIsNone(process.poll(), "the program ended before it saved")
        time.sleep(0.01)
    test.fail("no save began")


def wait_for_end(pid, seconds=60):
    deadline = time.monotonic() + seconds
    while os.path.exists(f"/proc/{pid}") and time.monotonic() < deadline:
        try:
            with open(f"/proc/{pid}/stat") as f:
                if f.read().split()[2] == "Z":
                    return
        except OSError:
            return
        time.sleep(0.01)


class SignalsDuringAReplacement(unittest.TestCase):
    """A signal that ends the run while a saved file is being put in place: every host lets the
    replacement finish first, so the new file is in place and no named copy is left."""

    @classmethod
    def setUpClass(cls):
        if not strace_works():
            raise unittest.SkipTest("strace is missing (scripts/install-deps) or may not trace")

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="cardioid-signals-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def end_during_the_rename(self, process, signal_number):
        pid = wait_for_named_copy(self, self.folder, process)
        os.kill(pid, signal_number)
        wait_for_end(pid)
        process.wait(timeout=60)
        self.assertEqual(sorted(os.listdir(self.folder)), ["out.pic"])
        return check_picture_file(self, os.path.join(self.folder, "out.pic"))

    def test_the_stream_host(self):
        explorer = subprocess.Popen(DELAYED_RENAME + [CARDIOID], stdin=subprocess.PIPE,
                                    stdout=subprocess.DEVNULL, cwd=self.folder, env=TRACED_ENV)
        explorer.stdin.write(FIRST_TURN.encode())
        explorer.stdin.flush()
        self.end_during_the_rename(explorer, signal.SIGTERM)
        explorer.stdin.close()

    def test_the_terminal_host(self):
        if shutil.which("tmux") is None:
            self.skipTest("tmux is missing (scripts/install-deps installs it)")
        socket = os.path.join(self.folder, "..", os.path.basename(self.folder) + ".tmux")
        tmux = ["tmux", "-S", socket]
        command = " ".join(DELAYED_RENAME + [CARDIOID]).replace("/^rename", "'/^rename'")
        subprocess.run(tmux + ["-f", "/dev/null", "new-session", "-d", "-x", "100", "-y", "30",
                               "-c", self.folder, "env -u DISPLAY -u WAYLAND_DISPLAY TERM=xterm "
                               + command], check=True)
        self.addCleanup(lambda: subprocess.run(tmux + ["kill-server"], capture_output=True))
        self.addCleanup(lambda: os.path.exists(socket) and os.remove(socket))
        deadline = time.monotonic() + 60
        while b"Load a picture file? (Y/N)" not in subprocess.run(
                tmux + ["capture-pane", "-p", "-t", "0"], capture_output=True).stdout:
            self.assertLess(time.monotonic(), deadline, "the explorer did not start")
            time.sleep(0.05)
        # A key during the picture stops it and is taken by the end signal; the keys before the
        # picture are all read by the set-up, so no other wait is needed.
        for text in ["N-2 2\r0 0.01\r10\rflat\r", " Yout.pic\r"]:
            subprocess.run(tmux + ["send-keys", "-t", "0", "-l", "--", text], check=True)

        class InThePane:
            def poll(self):
                return None

            def wait(self, timeout):
                pass
        self.end_during_the_rename(InThePane(), signal.SIGTERM)

    def test_the_window_host(self):
        for tool in ("Xvfb", "xdotool", "import"):
            if shutil.which(tool) is None:
                self.skipTest(f"{tool} is missing (scripts/install-deps installs it)")
        import test_window_session as window
        xvfb, display = window.start_xvfb()
        self.addCleanup(xvfb.wait)
        self.addCleanup(xvfb.terminate)
        self.assertTrue(display, "Xvfb did not start")
        env = dict(TRACED_ENV, DISPLAY=display, SDL_AUDIODRIVER="dummy")
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("SDL_VIDEODRIVER", None)
        explorer = subprocess.Popen(DELAYED_RENAME + [CARDIOID], stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                    cwd=self.folder, env=env)
        self.addCleanup(lambda: explorer.poll() is None and explorer.kill())

        def xdotool(*args):
            return subprocess.run(["xdotool", *args], env=env, capture_output=True,
                                  text=True).stdout.split()
        deadline = time.monotonic() + 60
        # Keys go to the focused window only: focus it until it has the focus. The window is
        # looked for each time, since SDL may replace the first window it maps with another.
        while True:
            found = xdotool("search", "--onlyvisible", "--name", "^Cardioid$")
            if found and xdotool("getwindowfocus") == found[:1]:
                break
            self.assertLess(time.monotonic(), deadline, "the window did not take the focus")
            if found:
                xdotool("windowfocus", found[0])
            time.sleep(0.05)
        window.wait_until_the_screen_shows_something(self, env, deadline + 60)
        for text in ["N-2 2", "0 0.01", "10", "flat", " Yout.pic"]:
            xdotool("type", "--delay", "20", "--", text)
            xdotool("key", "Return")
        # Hang-up and quit are the signals the window host ends the run on itself.
        self.end_during_the_rename(explorer, signal.SIGHUP)

    def test_the_picture_tool(self):
        for signal_number in (signal.SIGHUP, signal.SIGINT):
            with self.subTest(signal=signal_number):
                tool = subprocess.Popen(DELAYED_RENAME + [PIC, "new", "--re", "-2", "2", "--im",
                                                          "0", "0.01", "--iter", "10", "-o",
                                                          "out.pic"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        cwd=self.folder, env=TRACED_ENV)
                self.end_during_the_rename(tool, signal_number)
                os.remove(os.path.join(self.folder, "out.pic"))


if __name__ == "__main__":
    unittest.main()

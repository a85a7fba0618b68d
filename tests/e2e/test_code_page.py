"""Code page 437 inside, UTF-8 outside, through the built programs: a name typed into a pipe in
UTF-8 (or as the code page's own byte) names the file in UTF-8, the transcript is UTF-8, a note
typed with bytes that are not UTF-8 keeps them, cardioid-pic shows notes in Unicode, and a
carriage return on a live pipe is Enter at once."""

import json
import os
import select
import subprocess
import tempfile
import time
import unittest

BUILD = os.path.abspath(os.environ.get("CARDIOID_BUILD", "build"))
CARDIOID = os.path.join(BUILD, "cardioid")
PIC = os.path.join(BUILD, "cardioid-pic")
RECORD = 360
NOTE = 132  # offset of the note's length byte in the header

# A one-row picture (a very flat region) is computed in no time.
FLAT = b"N-2 2\n0 0.01\n10\n"


def run_cardioid(keys, folder):
    """Runs the explorer in `folder` with the bytes `keys` as its whole input."""
    return subprocess.run([CARDIOID], input=keys, cwd=folder, capture_output=True, timeout=600,
                          check=False)


def note_of(path):
    with open(path, "rb") as f:
        data = f.read(RECORD)
    return data[NOTE + 1:NOTE + 1 + data[NOTE]]


class ThroughAPipe(unittest.TestCase):
    def setUp(self):
        self._folder = tempfile.TemporaryDirectory()
        self.folder = self._folder.name

    def tearDown(self):
        self._folder.cleanup()

    def test_a_name_typed_in_utf8_or_as_the_code_page_byte_names_one_file_in_utf8(self):
        done = run_cardioid(FLAT + "Gr\u00f6\u00dfe\n Yb\u00e4r.pic\nN".encode(), self.folder)
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertEqual(os.listdir(self.folder), ["b\u00e4r.pic"])
        transcript = done.stdout.decode("utf-8")
        self.assertIn("Enter note:  Gr\u00f6\u00dfe\n", transcript)
        self.assertIn("Enter filename to save it in:  b\u00e4r.pic\n", transcript)
        self.assertEqual(note_of(os.path.join(self.folder, "b\u00e4r.pic")), b"Gr\x94\xe1e")

        # The code page's own byte names the same file.
        done = run_cardioid(b"Yb\x84r.pic\nAnzoomed\n Yb\x84r.pic\nN", self.folder)
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertIn("Enter name of file:  b\u00e4r.pic\n", done.stdout.decode("utf-8"))
        self.assertEqual(os.listdir(self.folder), ["b\u00e4r.pic"])
        self.assertEqual(note_of(os.path.join(self.folder, "b\u00e4r.pic")), b"zoomed")

    def test_a_file_the_tool_names_in_utf8_is_the_one_the_explorer_types(self):
        done = subprocess.run([PIC, "new", "--re", "-2", "1", "--im", "-1", "1", "--iter", "10",
                               "--stop-after", "0", "-o", "b\u00e4r.pic"], cwd=self.folder,
                              capture_output=True, check=False)
        self.assertEqual(done.returncode, 0, done.stderr)
        # Taken up unfinished, the picture is resumed and offered to be saved under its name.
        done = run_cardioid("Yb\u00e4r.pic\n YyN".encode(), self.folder)
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertIn("Save as b\u00e4r.pic? (Y/N) y\n", done.stdout.decode("utf-8"))
        self.assertEqual(os.listdir(self.folder), ["b\u00e4r.pic"])
        with open(os.path.join(self.folder, "b\u00e4r.pic"), "rb") as f:
            self.assertEqual(len(f.read()), RECORD * 312)  # complete: 311 rows

    def test_bytes_that_are_not_utf8_are_the_code_page_characters_of_their_values(self):
        # E2 82 without its last byte, and FF: each byte is a key of its own value.
        done = run_cardioid(FLAT + b"a\xe2\x82q\xff!\n Yn.pic\nN", self.folder)
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertEqual(note_of(os.path.join(self.folder, "n.pic")), b"a\xe2\x82q\xff!")
        self.assertIn("Enter note:  a\u0393\u00e9q\u00a0!\n", done.stdout.decode("utf-8"))
        shown = subprocess.run([PIC, "info", "n.pic"], cwd=self.folder, capture_output=True,
                               check=True).stdout.decode("utf-8")
        self.assertIn("  note               a\u0393\u00e9q\u00a0!\n", shown)

    def test_a_character_the_code_page_lacks_is_not_typed(self):
        done = run_cardioid(FLAT + "5\u20ac \U0001F600ok\n Yeuro.pic\nN".encode(), self.folder)
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertEqual(note_of(os.path.join(self.folder, "euro.pic")), b"5 ok")


class TheToolsNotes(unittest.TestCase):
    def setUp(self):
        self._folder = tempfile.TemporaryDirectory()
        self.folder = self._folder.name

    def tearDown(self):
        self._folder.cleanup()

    def pic(self, *args):
        return subprocess.run([PIC, *args], cwd=self.folder, capture_output=True, timeout=600,
                              check=False)

    def test_a_note_is_taken_in_utf8_stored_in_the_code_page_and_shown_in_unicode(self):
        note = "\u00c7a va? \u00bd \u03c0r\u00b2 \u2500\u2500"
        done = self.pic("new", "--re", "-2", "1", "--im", "-1", "1", "--iter", "10", "--note",
                        note, "--stop-after", "1", "-o", "n.pic")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(note_of(os.path.join(self.folder, "n.pic")),
                         b"\x80a va? \xab \xe3r\xfd \xc4\xc4")
        shown = self.pic("info", "n.pic").stdout.decode("utf-8")
        self.assertIn(f"  note               {note}\n", shown)
        entry = json.loads(self.pic("info", "--json", "n.pic").stdout.decode("utf-8"))[0]
        self.assertEqual(entry["note"], note)

    def test_a_note_from_a_file_shows_every_code_page_byte_as_its_character(self):
        done = self.pic("new", "--re", "-2", "1", "--im", "-1", "1", "--iter", "10",
                        "--stop-after", "0", "-o", "all.pic")
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(os.path.join(self.folder, "all.pic"), "r+b") as f:
            f.seek(NOTE)
            f.write(bytes([128]) + bytes(range(128, 256)))
        entry = json.loads(self.pic("info", "--json", "all.pic").stdout.decode("utf-8"))[0]
        self.assertEqual(entry["note"], bytes(range(128, 256)).decode("cp437"))


class ALivePipe(unittest.TestCase):
    def test_a_carriage_return_is_enter_without_waiting_for_more_input(self):
        with tempfile.TemporaryDirectory() as folder:
            explorer = subprocess.Popen([CARDIOID], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, cwd=folder)
            try:
                explorer.stdin.write(b"N-2 1\r")
                explorer.stdin.flush()
                # The pipe stays open with nothing more in it: the next prompt must come anyway.
                wanted = b"Enter range for the imaginary (vert.) axis:  "
                seen = b""
                deadline = time.monotonic() + 60
                while wanted not in seen and time.monotonic() < deadline:
                    ready, _, _ = select.select([explorer.stdout], [], [], 1)
                    if ready:
                        chunk = os.read(explorer.stdout.fileno(), 4096)
                        if not chunk:
                            break
                        seen += chunk
                self.assertIn(wanted, seen)
                self.assertIn(b"axis:  -2 1\n", seen)
                # A line feed right after the CR is part of the same Enter.
                explorer.stdin.write(b"\n-1 1\r\n10\r\n")
                explorer.stdin.close()
                rest = explorer.stdout.read()
                explorer.stdout.close()
                self.assertEqual(explorer.wait(timeout=60), 255)
                self.assertIn(b"axis:  -1 1\nEnter maximum iteration count:  10\n", seen + rest)
            finally:
                if explorer.poll() is None:
                    explorer.kill()
                    explorer.wait()


if __name__ == "__main__":
    unittest.main()

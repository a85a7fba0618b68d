#!/usr/bin/env python3
"""The checked-in power-of-ten table is exactly what its generator writes."""

import os
import pathlib
import subprocess
import sys
import unittest

SOURCE = pathlib.Path(os.environ.get("CARDIOID_SOURCE", pathlib.Path(__file__).resolve().parents[2]))


class PowerOfTenTable(unittest.TestCase):
    def test_the_checked_in_table_is_what_the_generator_writes(self):
        generated = subprocess.run(
            [sys.executable, str(SOURCE / "scripts" / "generate-power-of-ten-table")],
            check=True, capture_output=True, text=True).stdout
        checked_in = (SOURCE / "src" / "picture" / "power_of_ten_table.h").read_text()
        self.assertEqual(generated, checked_in,
                         "run scripts/generate-power-of-ten-table > src/picture/power_of_ten_table.h")


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""Tests of check_floors.py on copies of the source tree."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SCRIPT = os.path.join(HERE, "check_floors.py")
sys.path.insert(0, HERE)
import check_floors  # noqa: E402


class CheckFloorsTest(unittest.TestCase):
    def setUp(self):
        self.tree = tempfile.mkdtemp(prefix="floors_")  # under TMPDIR
        for floor in check_floors.FLOORS:
            shutil.copytree(os.path.join(ROOT, floor), os.path.join(self.tree, floor))

    def tearDown(self):
        shutil.rmtree(self.tree)

    def run_check(self):
        r = subprocess.run([sys.executable, SCRIPT, self.tree], capture_output=True, text=True)
        return r.returncode, r.stdout

    def add_line(self, rel, line):
        with open(os.path.join(self.tree, rel), "a", encoding="utf-8") as f:
            f.write(line + "\n")

    def test_the_tree_as_it_is_passes(self):
        self.assertEqual(self.run_check(), (0, ""))

    def test_an_include_of_a_floor_above_fails(self):
        cases = [
            ("core/strings.cc", '#include "driver/startup.h"', "core/ includes driver/startup.h"),
            ("core/diag.h", '#include "make/update.h"', "core/ includes make/update.h"),
            ("sys/os.cc", '# include "reader/input.h"', "sys/ includes reader/input.h"),
            ("make/update.cc", '#include "driver/options.h"', "make/ includes driver/options.h"),
            # A named back edge is allowed for its own file only.
            ("expand/expand.cc", '#include "make/recipe.h"', "expand/ includes make/recipe.h"),
        ]
        for rel, line, message in cases:
            with self.subTest(rel=rel, line=line):
                path = os.path.join(self.tree, rel)
                with open(path, encoding="utf-8") as f:
                    saved = f.read()
                self.add_line(rel, line)
                status, out = self.run_check()
                with open(path, "w", encoding="utf-8") as f:
                    f.write(saved)
                self.assertEqual(status, 1, out)
                self.assertIn(rel + ":", out)
                self.assertIn(message, out)

    def test_includes_below_and_in_tests_pass(self):
        self.add_line("driver/main.cc", '#include "core/strings.h"')
        self.add_line("core/strings_test.cc", '#include "driver/startup.h"')
        self.assertEqual(self.run_check(), (0, ""))

    def test_a_platform_header_outside_sys_fails(self):
        self.add_line("make/update.cc", "#include <unistd.h>")
        self.add_line("core/strings.cc", "#include <sys/stat.h>")
        self.add_line("sys/os.cc", "#include <sys/wait.h>")  # sys/ may
        self.add_line("core/strings.cc", "#include <cstdio>")  # the standard library may
        status, out = self.run_check()
        self.assertEqual(status, 1)
        self.assertIn("make/update.cc:", out)
        self.assertIn("<unistd.h>: only sys/", out)
        self.assertIn("core/strings.cc:", out)
        self.assertNotIn("sys/os.cc", out)
        self.assertNotIn("<cstdio>", out)

    def test_a_folder_of_sources_on_no_floor_fails(self):
        os.mkdir(os.path.join(self.tree, "engine"))
        self.add_line("engine/run.cc", '#include "core/diag.h"')
        status, out = self.run_check()
        self.assertEqual(status, 1)
        self.assertIn("engine/ holds sources but is on no floor", out)

    def test_an_unknown_folder_fails(self):
        self.add_line("make/child.cc", '#include "engine/child.h"')
        status, out = self.run_check()
        self.assertEqual(status, 1)
        self.assertIn("engine/child.h of no floor", out)

    def test_a_named_edge_no_longer_used_fails(self):
        path = os.path.join(self.tree, "reader/line_reader.cc")
        with open(path, encoding="utf-8") as f:
            text = f.read()
        with open(path, "w", encoding="utf-8") as f:
            f.write(text.replace('#include "make/child.h"\n', ""))
        status, out = self.run_check()
        self.assertEqual(status, 1)
        self.assertIn("reader/line_reader.cc -> make/child.h is no longer used", out)


if __name__ == "__main__":
    unittest.main()

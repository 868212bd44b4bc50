#!/usr/bin/env python3
"""The status line, seen from a terminal: vorel runs under a pseudo-terminal
with -P4 and a few dozen short recipes. Usage: progress_test.py VOREL."""

import os
import pty
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

VOREL = None
STATUS = re.compile(r"\r(vorel: [^\r\n\033]*)\033\[K")
ESCAPES = re.compile(r"\r[^\r\n\033]*\033\[K")

MAKEFILE = "".join(
    ["all : " + " ".join("t%02d" % i for i in range(40)) + "\n"]
    + ["t%02d :\n\t@sleep 0.15; echo done $@\n" % i for i in range(40)]
)


def run_on_terminal(workdir, args, env, stderr_file=None):
    """Runs vorel with a pseudo-terminal as its terminal; returns what the
    terminal showed and the exit status."""
    pid, fd = pty.fork()
    if pid == 0:
        try:
            import fcntl
            import struct
            import termios

            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 100, 0, 0))
            os.chdir(workdir)
            if stderr_file is not None:
                err = os.open(stderr_file, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
                os.dup2(err, 2)
            os.execve(VOREL, [VOREL] + args, env)
        finally:
            os._exit(127)
    chunks = []
    while True:
        try:
            data = os.read(fd, 65536)
        except OSError:
            break
        if not data:
            break
        chunks.append(data)
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return b"".join(chunks).decode("utf-8", "replace"), os.waitstatus_to_exitcode(status)


class StatusLine(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vorel-progress-")
        with open(os.path.join(self.dir, "makefile"), "w") as f:
            f.write(MAKEFILE)
        self.env = {k: v for k, v in os.environ.items() if k not in ("VOREL_PROGRESS", "MAKEFLAGS")}
        self.env["TERM"] = "xterm"

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def done_lines(self, text):
        plain = ESCAPES.sub("", text).replace("\r\n", "\n")
        return sorted(line for line in plain.split("\n") if line)

    def test_shown_while_making_and_cleared_at_the_end(self):
        out, status = run_on_terminal(self.dir, ["-P4"], self.env)
        self.assertEqual(status, 0, out)
        lines = STATUS.findall(out)
        self.assertTrue(lines, "no status line in %r" % out)
        for line in lines:
            self.assertRegex(line, r"^vorel: \d+ made, \d+ running( \([^)]*\))?(, \d+ to go)?, \d+:\d\d$")
            self.assertLess(len(line), 100)
        self.assertTrue(any(re.search(r"[1-4] running \(t\d\d", line) for line in lines), lines)
        # The last thing on the terminal is the line being cleared.
        self.assertTrue(out.endswith("\r\033[K"), repr(out[-80:]))
        # The commands' own output is whole.
        self.assertEqual(self.done_lines(out), sorted("done t%02d" % i for i in range(40)))

    def test_absent_when_not_wanted(self):
        cases = [
            ("dumb terminal", ["-P4"], {"TERM": "dumb"}),
            ("macro off", ["-P4", ".PROGRESS=no"], {}),
            ("environment off", ["-P4"], {"VOREL_PROGRESS": "no"}),
        ]
        for name, args, extra in cases:
            with self.subTest(name):
                env = dict(self.env, **extra)
                out, status = run_on_terminal(self.dir, args, env)
                self.assertEqual(status, 0, out)
                self.assertNotIn("\033", out)
                self.assertEqual(self.done_lines(out), sorted("done t%02d" % i for i in range(40)))

    def test_never_in_a_file(self):
        err = os.path.join(self.dir, "err.txt")
        out, status = run_on_terminal(self.dir, ["-P4"], self.env, stderr_file=err)
        self.assertEqual(status, 0, out)
        with open(err) as f:
            self.assertEqual(f.read(), "")
        self.assertNotIn("\033", out)


if __name__ == "__main__":
    VOREL = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)

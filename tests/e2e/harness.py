"""Shared helpers for the end-to-end tests: run the built program in a fresh
temporary directory per case and compare exact standard output, standard
error and exit status, printing both sides on a mismatch."""

import os
import pty
import select
import shutil
import subprocess
import tempfile
import unittest

QUORVANE = os.environ.get("QUORVANE_BIN", "")
BUILD_DIR = os.environ.get("QUORVANE_BUILD_DIR", "")
SOURCE_DIR = os.environ.get("QUORVANE_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
# The Windows build under Wine: QUORVANE_BIN runs quorvane.exe through the
# emulator; a copy of the .exe that a test makes is run through it too.
TARGET = os.environ.get("QUORVANE_TARGET", "")
EMULATOR = os.environ.get("QUORVANE_EMULATOR", "")


class Result:
    def __init__(self, status, out, err):
        self.status = status
        self.out = out
        self.err = err

    def __repr__(self):
        return "status=%r\nstdout=%r\nstderr=%r" % (self.status, self.out, self.err)


class CliTestCase(unittest.TestCase):
    """Each test gets its own temporary working directory, self.dir."""

    maxDiff = None

    def setUp(self):
        if not QUORVANE:
            self.skipTest("QUORVANE_BIN is not set; run through ctest")
        self.dir = tempfile.mkdtemp(prefix="quorvane-e2e-")

    def tearDown(self):
        for root, dirs, _ in os.walk(self.dir):
            for d in dirs:  # tests may leave unreadable directories behind
                try:
                    os.chmod(os.path.join(root, d), 0o755)
                except OSError:
                    pass
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def write(self, name, content):
        """Writes bytes or text (UTF-8) to a file under the test directory."""
        full = os.path.join(os.fsencode(self.dir), os.fsencode(name))
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(content if isinstance(content, bytes) else content.encode("utf-8"))
        return full

    def read(self, name):
        with open(os.path.join(os.fsencode(self.dir), os.fsencode(name)), "rb") as f:
            return f.read()

    def run_cli(self, *args, program=None, cwd=None, timeout=600, env=None):
        """Runs the program with byte or text arguments; stdout and stderr are
        pipes (not terminals). Returns a Result with bytes."""
        argv = [program or QUORVANE] + [a if isinstance(a, bytes) else a.encode("utf-8") for a in args]
        if EMULATOR and program and os.fsdecode(program).lower().endswith(".exe"):
            argv.insert(0, EMULATOR)
        proc = subprocess.run(argv, cwd=cwd or self.dir, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=timeout, env=env)
        return Result(proc.returncode, proc.stdout, proc.stderr)

    def run_tty(self, *args, cwd=None, timeout=120):
        """Runs the program with stdout and stderr on one pseudo-terminal.
        Returns (status, bytes seen on the terminal, with the terminal's LF->CRLF
        translation undone)."""
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(cwd or self.dir)
            argv = [QUORVANE] + list(args)
            os.execv(QUORVANE, argv)
        chunks = []
        while True:
            ready, _, _ = select.select([fd], [], [], timeout)
            if not ready:
                break
            try:
                data = os.read(fd, 65536)
            except OSError:
                break
            if not data:
                break
            chunks.append(data)
        _, status = os.waitpid(pid, 0)
        os.close(fd)
        return os.waitstatus_to_exitcode(status), b"".join(chunks).replace(b"\r\n", b"\n")

    def assertRun(self, result, status, out=None, err=None):
        """Compares the parts given (bytes or str); shows everything on a mismatch."""
        def b(x):
            return x if isinstance(x, bytes) or x is None else x.encode("utf-8")
        msg = "\n--- actual ---\n%r" % (result,)
        if out is not None:
            self.assertEqual(b(out), result.out, "stdout differs" + msg)
        if err is not None:
            self.assertEqual(b(err), result.err, "stderr differs" + msg)
        self.assertEqual(status, result.status, "exit status differs" + msg)

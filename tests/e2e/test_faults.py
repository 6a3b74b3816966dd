"""Fault injection, end to end with the built program: a CSV file that cannot
be written, documents that vanish or change between the scan and their
analysis, documents that are FIFOs, sockets or devices, the size limit in a
batch, directory trees deeper than the path length limit, file names that are
not valid UTF-8, a vocabulary of a million pieces, model files that are not
ONNX and libraries that are not shared libraries. Each case checks the
messages, the counters, the exit status and the CSV file.

Cases already covered elsewhere are not repeated here: the CSV row or header
that cannot be written in single-file mode (test_cli), a FIFO inside a batch
and unreadable directories (test_batch), the size limit in single-file mode
(test_cli), a vocabulary that announces a million pieces but is cut short
(test_tokens), libraries without the API (test_neural)."""

import os
import resource
import shutil
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import unittest

from harness import BUILD_DIR, QUORVANE, SOURCE_DIR, CliTestCase

sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "neural"))

HEADER = (b"filename,verdict,final_score,onnx_used,onnx_min,onnx_mean,onnx_max,"
          b"onnx_weighted,stat_score,word_count,sentence_count,chunks\n")
# stat_score 0.75: AI. Nine words in one sentence: exactly 0.5, human under
# --threshold 0.51, which every batch here uses.
REPEATED = b"word " * 150
NEUTRAL = b"Extraordinarily " * 6 + b"comprehensive interdisciplinary considerations."
THRESHOLD = ["--threshold", "0.51"]
FALLBACK = b"[warn] ONNX init failed; falling back to stat-only mode.\n"
CPU_LINE = b"[onnx] --cpu: DirectML EP skipped, using CPU (deterministic).\n"
NO_LIBRARY = b"[onnx] libonnxruntime.so.1 not found in app dir\n"
CREATE_SESSION = b"[onnx] g_ort.api->CreateSession(g_ort.env, widen(model_path), g_ort.opts, &g_ort.session): "
NOBODY = 65534


def b(text):
    return text if isinstance(text, bytes) else text.encode("utf-8")


def line(path, text):
    """The result line on redirected standard output."""
    verdict = b"AI-generated   score=0.7500  " if text == REPEATED else b"Human-written  score=0.5000  "
    return verdict + b(path) + b"\n"


def row(field, text, words=None):
    """The CSV row of a Tier 1 score; field is the file name as written."""
    if text == REPEATED:
        tail = b",AI,0.7500,0,0.0000,0.0000,0.0000,0.0000,0.7500,%d,1,0\n" % (words or 150)
    else:
        tail = b",HUMAN,0.5000,0,0.0000,0.0000,0.0000,0.0000,0.5000,9,1,0\n"
    return b(field) + tail


def batch_err(typed, files, counts, before=b""):
    """Standard error of a batch on a pipe. files: [(path, what the analysis
    printed)]; counts: total, AI, human, errors, short, resumed."""
    err = before + b"[batch] Found %d candidate file(s) in %s\n" % (len(files), b(typed))
    for i, (path, own) in enumerate(files, 1):
        err += b"\r[%d/%d] %s\r%s\r" % (i, len(files), b(path), b(own))
    return err + b"\n[batch] Done: total=%d  AI=%d  human=%d  errors=%d  short=%d  resumed=%d\n" % counts


def as_nobody():
    os.setgroups([])
    os.setgid(NOBODY)
    os.setuid(NOBODY)


def spmu(pieces):
    """A vocabulary file: (piece, score, type) triples after the header."""
    out = bytearray(b"SPMU" + struct.pack("<IIiiiii", 1, len(pieces), 3, 1, 2, 0, 0))
    for piece, score, kind in pieces:
        data = b(piece)
        out += struct.pack("<H", len(data)) + data + struct.pack("<fB", score, kind)
    return bytes(out)


SPECIALS = [("<pad>", 0.0, 3), ("[CLS]", 0.0, 3), ("[SEP]", 0.0, 3), ("[UNK]", -100.0, 2)]


class FaultCase(CliTestCase):
    @classmethod
    def setUpClass(cls):
        if not QUORVANE:
            raise unittest.SkipTest("QUORVANE_BIN is not set; run through ctest")
        if os.environ.get("QUORVANE_TARGET") == "windows":
            raise unittest.SkipTest("these faults are POSIX file-system and loader faults; "
                                    "the Windows build under an emulator is not a place for them")

    def run_program(self, *args, program=None, env=None, preexec_fn=None, timeout=600):
        """Like run_cli, with a hook that runs in the child before the program."""
        argv = [program or QUORVANE] + [b(a) for a in args]
        proc = subprocess.run(argv, cwd=self.dir, stdin=subprocess.DEVNULL, capture_output=True,
                              env=env, preexec_fn=preexec_fn, timeout=timeout)
        return proc.returncode, proc.stdout, proc.stderr

    def batch(self, *args, **kw):
        return self.run_program(*(list(args) + ["--no-onnx"] + THRESHOLD), **kw)

    def assertOutcome(self, got, status, out, err):
        self.assertEqual((status, out, err), got)

    def require_nobody(self):
        """Root reads and writes everything: permission faults need an
        unprivileged user, who must reach the program and the test directory."""
        if os.geteuid() != 0:
            return None
        os.chmod(self.dir, 0o755)
        try:
            probe = subprocess.run([QUORVANE, "--about"], cwd=self.dir, capture_output=True, preexec_fn=as_nobody)
            reason = "" if probe.returncode == 0 else probe.stderr.decode(errors="replace")
        except (OSError, subprocess.SubprocessError) as e:
            reason = str(e)
        if reason:
            self.skipTest("cannot run the program as nobody: %s" % reason)
        return as_nobody


class CsvThatCannotBeWritten(FaultCase):
    def test_full_device_loses_every_row_of_a_batch(self):
        self.write("docs/a.txt", REPEATED)
        self.write("docs/b.md", NEUTRAL)
        self.write("docs/c.txt", "short")
        lost = "[err ] CSV row lost for %s: cannot write /dev/full: No space left on device\n"
        # /dev/full exists, so it is appended to and no header is attempted.
        self.assertOutcome(
            self.batch("docs", "--csv", "/dev/full"), 3,
            line("docs/a.txt", REPEATED) + line("docs/b.md", NEUTRAL),
            batch_err("docs", [("docs/a.txt", lost % "docs/a.txt"), ("docs/b.md", lost % "docs/b.md"),
                               ("docs/c.txt", "[skip] Too short (5 bytes < 100): docs/c.txt\n")],
                      (3, 1, 1, 0, 1, 0)))

    def test_csv_path_that_is_a_directory(self):
        self.write("doc.txt", REPEATED)
        os.mkdir(self.path("out.csv"))
        self.assertOutcome(self.run_program("doc.txt", "--no-onnx", "--csv", "out.csv"), 0,
                           line("doc.txt", REPEATED), b"[err ] Cannot open CSV: out.csv\n")
        self.assertEqual([], os.listdir(self.path("out.csv")))

    def test_no_write_permission(self):
        unprivileged = self.require_nobody()
        self.write("doc.txt", REPEATED)
        os.chmod(self.path("doc.txt"), 0o644)
        os.mkdir(self.path("locked"), 0o555)
        os.chmod(self.path("locked"), 0o555)
        # An existing file that cannot be written: it opens for reading, so
        # the resume set is read from it, and then cannot be appended to.
        self.write("kept.csv", HEADER + row("other.txt", REPEATED))
        os.chmod(self.path("kept.csv"), 0o444)
        cases = [
            ("new file in a read-only directory", ["--csv", "locked/out.csv"],
             b"[err ] Cannot open CSV: locked/out.csv\n"),
            ("read-only file", ["--csv", "kept.csv"], b"[err ] Cannot open CSV: kept.csv\n"),
            ("read-only file given to --resume", ["--resume", "kept.csv"],
             b"[resume] 1 paths in resume set\n[err ] Cannot open CSV: kept.csv\n"),
        ]
        for label, options, err in cases:
            with self.subTest(label):
                got = self.run_program("doc.txt", "--no-onnx", *options, preexec_fn=unprivileged)
                self.assertOutcome(got, 0, line("doc.txt", REPEATED), err)
                self.assertFalse(os.path.exists(self.path("locked/out.csv")))
                self.assertEqual(HEADER + row("other.txt", REPEATED), self.read("kept.csv"))


class DocumentsThatChange(FaultCase):
    """A preloaded shim (tests/faults/fault_shim.c) changes the file system at
    one exact moment: after a given path was opened, or before the first read
    from it. No timing is involved."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        compiler = shutil.which("cc") or shutil.which("gcc")
        if compiler is None:
            raise unittest.SkipTest("no C compiler to build the fault shim")
        cls.shim_dir = tempfile.mkdtemp(prefix="quorvane-shim-")
        os.chmod(cls.shim_dir, 0o755)
        cls.shim = os.path.join(cls.shim_dir, "fault_shim.so")
        source = os.path.join(SOURCE_DIR, "tests", "faults", "fault_shim.c")
        # Never instrumented: it is preloaded ahead of a sanitized program too.
        subprocess.run([compiler, "-shared", "-fPIC", "-O1", "-o", cls.shim, source, "-ldl"], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.shim_dir, ignore_errors=True)

    def with_fault(self, trigger, when, action, target):
        preload = " ".join(filter(None, [self.shim, os.environ.get("LD_PRELOAD", "")]))
        env = dict(os.environ, LD_PRELOAD=preload, QUORVANE_FAULT_TRIGGER=trigger, QUORVANE_FAULT_WHEN=when,
                   QUORVANE_FAULT_ACTION=action, QUORVANE_FAULT_TARGET=target)
        # A shim ahead of the sanitizer's run time is fine: it only forwards.
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS", ""), "verify_asan_link_order=0"]))
        return env

    def make_batch(self):
        for name, text in (("a.txt", REPEATED), ("b.txt", REPEATED), ("c.md", NEUTRAL)):
            self.write("docs/" + name, text)
            os.chmod(self.path("docs", name), 0o644)
        os.chmod(self.path("docs"), 0o755)

    def expect_b_lost(self, got):
        self.assertOutcome(
            got, 3, line("docs/a.txt", REPEATED) + line("docs/c.md", NEUTRAL),
            batch_err("docs", [("docs/a.txt", ""), ("docs/b.txt", "[skip] Empty/unreadable: docs/b.txt\n"),
                               ("docs/c.md", "")], (3, 1, 1, 1, 0, 0)))
        self.assertEqual(HEADER + row("docs/a.txt", REPEATED) + row("docs/c.md", NEUTRAL), self.read("out.csv"))

    def test_document_replaced_after_the_scan(self):
        # While docs/a.txt is analysed, docs/b.txt (already a candidate)
        # disappears or turns into something that is not a regular file.
        cases = [("unlink", lambda m: m is None), ("fifo", stat.S_ISFIFO), ("dir", stat.S_ISDIR)]
        for action, became in cases:
            with self.subTest(action):
                shutil.rmtree(self.path("docs"), ignore_errors=True)
                if os.path.exists(self.path("out.csv")):
                    os.remove(self.path("out.csv"))
                self.make_batch()
                env = self.with_fault("docs/a.txt", "open", action, "docs/b.txt")
                self.expect_b_lost(self.batch("docs", "--csv", "out.csv", env=env, timeout=120))
                mode = os.lstat(self.path("docs/b.txt")).st_mode if os.path.lexists(self.path("docs/b.txt")) else None
                self.assertTrue(became(mode), "the fault did not happen: mode %r" % (mode,))

    def test_document_made_unreadable_after_the_scan(self):
        unprivileged = self.require_nobody()
        self.make_batch()
        if unprivileged is not None:
            os.chown(self.path("docs/b.txt"), NOBODY, NOBODY)  # the shim runs as nobody too
        self.write("out.csv", HEADER)
        os.chmod(self.path("out.csv"), 0o666)
        env = self.with_fault("docs/a.txt", "open", "chmod000", "docs/b.txt")
        self.expect_b_lost(self.batch("docs", "--csv", "out.csv", env=env, preexec_fn=unprivileged))
        self.assertEqual(0, stat.S_IMODE(os.stat(self.path("docs/b.txt")).st_mode))

    def test_document_changed_between_size_and_read(self):
        # Larger than the C library's stream buffer, so the read after the
        # size query really goes to the file.
        text = REPEATED * 30
        cases = [
            # Shorter than its size said: the read comes up short, the text is
            # refused without a load message.
            ("truncate", 3, b"", b"[skip] Empty/unreadable: doc.txt\n", b""),
            # Longer: only the bytes that the size query counted are read.
            ("grow", 0, line("doc.txt", REPEATED), b"", row("doc.txt", REPEATED, words=4500)),
            # Removed: the open handle still reads it.
            ("unlink", 0, line("doc.txt", REPEATED), b"", row("doc.txt", REPEATED, words=4500)),
        ]
        for action, status, out, err, csv_row in cases:
            with self.subTest(action):
                self.write("doc.txt", text)
                self.write("out.csv", HEADER)
                env = self.with_fault("doc.txt", "read", action, "doc.txt")
                self.assertOutcome(self.run_program("doc.txt", "--no-onnx", "--csv", "out.csv", env=env),
                                   status, out, err)
                self.assertEqual(HEADER + csv_row, self.read("out.csv"))
                size = os.path.getsize(self.path("doc.txt")) if os.path.exists(self.path("doc.txt")) else None
                self.assertNotEqual(len(text), size, "the fault did not happen")


class SpecialFiles(FaultCase):
    def make_specials(self, directory):
        """A FIFO, a socket and a character device, each named like a
        document; the device falls back to a link to /dev/zero when this
        machine does not allow creating device nodes. Returns the names."""
        os.makedirs(self.path(directory), exist_ok=True)
        os.mkfifo(self.path(directory, "fifo.txt"))
        self.sock = socket.socket(socket.AF_UNIX)
        self.addCleanup(self.sock.close)
        self.sock.bind(self.path(directory, "socket.md"))
        try:
            os.mknod(self.path(directory, "zero.txt"), 0o644 | stat.S_IFCHR, os.makedev(1, 5))
            self.device_node = True
        except OSError:
            os.symlink("/dev/zero", self.path(directory, "zero.txt"))
            self.device_node = False
        return ["fifo.txt", "socket.md", "zero.txt"]

    def test_given_as_the_single_file(self):
        names = self.make_specials("dev")
        # Links to devices are followed for the single file.
        for device in ("/dev/null", "/dev/full", "/dev/urandom"):
            name = os.path.basename(device) + ".txt"
            os.symlink(device, self.path("dev", name))
            names.append(name)
        for name in names:
            with self.subTest(name):
                self.write("out.csv", HEADER)
                path = "dev/" + name
                # A FIFO without a writer must not block the run.
                got = self.run_program(path, "--no-onnx", "--csv", "out.csv", timeout=60)
                self.assertOutcome(got, 3, b"", b"[skip] Empty/unreadable: %s\n" % b(path))
                self.assertEqual(HEADER, self.read("out.csv"))

    def test_inside_a_batch_they_are_no_candidates(self):
        self.make_specials("docs")
        self.write("docs/ok.txt", REPEATED)
        for flags in ([], ["-r"]):
            with self.subTest(flags=flags):
                self.write("out.csv", HEADER)
                got = self.batch("docs", "--csv", "out.csv", *flags, timeout=60)
                self.assertOutcome(got, 0, line("docs/ok.txt", REPEATED),
                                   batch_err("docs", [("docs/ok.txt", "")], (1, 1, 0, 0, 0, 0)))
                self.assertEqual(HEADER + row("docs/ok.txt", REPEATED), self.read("out.csv"))


class SizeLimitInABatch(FaultCase):
    def test_largest_document_and_one_byte_more(self):
        os.makedirs(self.path("docs"))
        # Sparse files: only the size counts. NUL bytes hold no words, so
        # every measure is absent and the score is 0.5.
        for name, size in (("edge.txt", 104857600), ("over.txt", 104857601)):
            with open(self.path("docs", name), "wb") as f:
                f.truncate(size)
        self.write("docs/small.md", REPEATED)
        got = self.batch("docs", "--csv", "out.csv")
        self.assertOutcome(
            got, 3, b"Human-written  score=0.5000  docs/edge.txt\n" + line("docs/small.md", REPEATED),
            batch_err("docs", [("docs/edge.txt", ""),
                               ("docs/over.txt", "[load] file too large (104857601 bytes > 104857600): docs/over.txt\n"
                                                 "[skip] Empty/unreadable: docs/over.txt\n"),
                               ("docs/small.md", "")], (3, 1, 1, 1, 0, 0)))
        self.assertEqual(HEADER + b"docs/edge.txt,HUMAN,0.5000,0,0.0000,0.0000,0.0000,0.0000,0.5000,0,0,0\n"
                         + row("docs/small.md", REPEATED), self.read("out.csv"))


class DeepTrees(FaultCase):
    def chain(self, top, levels, name, files):
        """Builds top/name/name/... levels deep through directory handles, so
        that no path is ever longer than one name; files: {level: [file
        names]}. Returns the path of each file as the scan forms it."""
        made = {}
        fd = os.open(self.dir, os.O_RDONLY)
        try:
            for part in top.split("/"):
                os.mkdir(part, dir_fd=fd)
                inner = os.open(part, os.O_RDONLY, dir_fd=fd)
                os.close(fd)
                fd = inner
            for level in range(levels + 1):
                for file_name in files.get(level, []):
                    handle = os.open(file_name, os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
                    os.write(handle, REPEATED)
                    os.close(handle)
                    made[(level, file_name)] = top + ("/" + name) * level + "/" + file_name
                if level < levels:
                    os.mkdir(name, dir_fd=fd)
                    inner = os.open(name, os.O_RDONLY, dir_fd=fd)
                    os.close(fd)
                    fd = inner
        finally:
            os.close(fd)
        return made

    def enough_descriptors(self):
        """The recursive scan holds one directory handle per level."""
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        want = 4096
        if hard != resource.RLIM_INFINITY and hard < want:
            self.skipTest("the descriptor limit (%d) is below the depth of the tree" % hard)
        return lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (want, hard))

    def tearDown(self):
        # shutil.rmtree recurses once per level: go bottom-up by handle instead.
        subprocess.run(["rm", "-rf", "--", self.dir], check=False)
        super().tearDown()

    def test_two_thousand_levels(self):
        made = self.chain("t", 2000, "d", {0: ["top.txt"], 1000: ["mid.txt"], 2000: ["bottom.md"]})
        paths = sorted(made.values(), key=b)
        self.assertEqual(1 + 2000 * 2 + 10, len(made[(2000, "bottom.md")]))
        got = self.batch("t", "-r", "--csv", "out.csv", preexec_fn=self.enough_descriptors())
        self.assertOutcome(got, 0, b"".join(line(p, REPEATED) for p in paths),
                           batch_err("t", [(p, "") for p in paths], (3, 3, 0, 0, 0, 0)))
        self.assertEqual(HEADER + b"".join(row(p, REPEATED) for p in paths), self.read("out.csv"))

    def test_paths_beyond_the_length_limit(self):
        # Level 1360 of t/dd/dd/...: 4082 bytes up to the file name, so a
        # 13-byte name makes a 4095-byte path, the longest the system opens,
        # and a 14-byte name one byte too many. Deeper files are longer still.
        made = self.chain("t", 2000, "dd", {0: ["top.txt"], 1360: ["x" * 9 + ".txt", "y" * 10 + ".txt"],
                                            2000: ["bottom.txt"]})
        longest = made[(1360, "x" * 9 + ".txt")]
        too_long = made[(1360, "y" * 10 + ".txt")]
        self.assertEqual((4095, 4096), (len(longest), len(too_long)))
        # An entry whose path is too long to examine is passed over with a
        # warning naming it, and a directory that is one is not descended
        # into, so the files below it are not lost without a word.
        got = self.batch("t", "-r", "--csv", "out.csv", preexec_fn=self.enough_descriptors())
        found = [longest, "t/top.txt"]
        first_long_dir = "t" + "/dd" * next(k for k in range(1, 2001) if len("t" + "/dd" * k) >= 4096)
        warnings = sorted(b"[warn] Cannot examine %s: File name too long; skipped\n" % b(p)
                          for p in (too_long, first_long_dir))
        status, out, err = got
        head, found_line, rest = err.partition(b"[batch] Found")
        self.assertEqual(warnings, sorted(head.splitlines(keepends=True)))
        self.assertOutcome((status, out, found_line + rest), 0, b"".join(line(p, REPEATED) for p in found),
                           batch_err("t", [(p, "") for p in found], (2, 2, 0, 0, 0, 0)))
        self.assertEqual(HEADER + b"".join(row(p, REPEATED) for p in found), self.read("out.csv"))
        # Given as the single file, the path that is too long cannot be opened.
        got = self.run_program(too_long, "--no-onnx", "--csv", "one.csv")
        self.assertOutcome(got, 3, b"", b"[skip] Empty/unreadable: %s\n" % b(too_long))
        self.assertEqual(HEADER, self.read("one.csv"))


class NamesThatAreNotUtf8(FaultCase):
    NAMES = [b"caf\xe9.txt", b"\xff\xfe.md", b"cut\xe2\x82.txt", b"\xc0\xaf.txt", b"\xed\xa0\x80.htm"]

    def test_single_file_batch_and_resume(self):
        for name in self.NAMES:
            self.write(b"docs/" + name, REPEATED)
        with self.subTest("single file"):
            got = self.run_program(b"docs/" + self.NAMES[0], "--no-onnx", "--csv", "one.csv")
            self.assertOutcome(got, 0, line(b"docs/" + self.NAMES[0], REPEATED), b"")
            self.assertEqual(HEADER + row(b"docs/caf\xe9.txt", REPEATED), self.read("one.csv"))
        paths = sorted(b"docs/" + n for n in self.NAMES)
        # The bytes pass through unchanged: to the console, to the CSV file
        # and back from it.
        with self.subTest("batch"):
            got = self.batch("docs", "--csv", "out.csv")
            self.assertOutcome(got, 0, b"".join(line(p, REPEATED) for p in paths),
                               batch_err("docs", [(p, "") for p in paths], (5, 5, 0, 0, 0, 0)))
            self.assertEqual(HEADER + b"".join(row(p, REPEATED) for p in paths), self.read("out.csv"))
        with self.subTest("resume"):
            got = self.batch("docs", "--resume", "out.csv")
            self.assertOutcome(got, 4, b"", batch_err("docs", [(p, "") for p in paths], (0, 0, 0, 0, 0, 5),
                                                      before=b"[resume] 5 paths in resume set\n"))


class MillionPieceVocabulary(FaultCase):
    PIECES = 1000000

    @staticmethod
    def word(i):
        """A distinct lower-case word for every id, written in base 26."""
        letters = ""
        while True:
            letters = chr(ord("a") + i % 26) + letters
            i //= 26
            if i == 0:
                return letters

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.vocab_dir = tempfile.mkdtemp(prefix="quorvane-vocab-")
        cls.vocab = os.path.join(cls.vocab_dir, "million.spm.bin")
        # Every piece is a whole word; scores fall with the id, so no word
        # is cheaper in parts, and the unknown step costs far more.
        pieces = SPECIALS + [("\u2581" + cls.word(i), -1.0 - i / cls.PIECES, 1) for i in range(4, cls.PIECES)]
        with open(cls.vocab, "wb") as f:
            f.write(spmu(pieces))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.vocab_dir, ignore_errors=True)

    def test_loads_and_segments(self):
        ids = [4, 25, 26, 999999, 500000, 4, 123456, 999998]
        # Upper-case letters start no piece: one unknown id for the word.
        text = " ".join(self.word(i) for i in ids) + " ZZ " + self.word(77)
        self.write("doc.txt", text)
        shutil.copy(self.vocab, self.path("million.spm.bin"))
        got = self.run_program("doc.txt", "model.onnx", "million.spm.bin", "--dump-tokens")
        self.assertOutcome(got, 0, (" ".join(map(str, ids + [3, 77])) + "\n").encode(),
                           b"[vocab] Loaded 1000000 pieces from million.spm.bin\n")

    def test_full_run_without_the_library(self):
        # A copy of the program without ONNX Runtime beside it: the
        # vocabulary loads, Tier 2 falls back, Tier 1 scores the file.
        os.mkdir(self.path("bin"))
        program = self.path("bin", "quorvane")
        shutil.copy(QUORVANE, program)
        shutil.copy(self.vocab, self.path("million.spm.bin"))
        self.write("doc.txt", REPEATED)
        got = self.run_program("doc.txt", "model.onnx", "million.spm.bin", "--csv", "out.csv", program=program)
        self.assertOutcome(got, 0, line("doc.txt", REPEATED),
                           b"[vocab] Loaded 1000000 pieces from million.spm.bin\n" + NO_LIBRARY + FALLBACK)
        self.assertEqual(HEADER + row("doc.txt", REPEATED), self.read("out.csv"))


class BrokenNeuralFiles(FaultCase):
    """Model files that are not ONNX models and libraries that are not
    shared libraries: Tier 2 does not start, and Tier 1 scores the file."""

    def setUp(self):
        super().setUp()
        self.write("vocab.spm.bin", spmu(SPECIALS + [("\u2581word", -1.0, 1)]))
        self.write("doc.txt", REPEATED)
        self.library = os.path.join(BUILD_DIR, "libonnxruntime.so.1")
        if not os.path.exists(self.library):
            self.skipTest("no libonnxruntime.so.1 in the build directory")

    def stat_only(self, got, err):
        import test_neural  # the library's own time-stamped log lines
        status, out, stderr = got
        self.assertEqual((0, line("doc.txt", REPEATED), err), (status, out, test_neural.ORT_LOG.sub(b"", stderr)))
        self.assertEqual(HEADER + row("doc.txt", REPEATED), self.read("out.csv"))
        os.remove(self.path("out.csv"))

    def test_model_that_is_not_onnx(self):
        import make_models
        make_models.bag_model(self.path("real.onnx"))
        real = self.read("real.onnx")
        os.remove(self.path("real.onnx"))
        protobuf = b"Protobuf parsing failed.\n"
        cases = [
            ("text.onnx", b"this is not a model\n", protobuf),
            ("zeros.onnx", bytes(1000), protobuf),
            ("cut.onnx", real[:len(real) // 2], protobuf),
            ("vocab.onnx", self.read("vocab.spm.bin"), protobuf),
            ("empty.onnx", b"", b"/onnxruntime_src/onnxruntime/core/graph/model.cc:187 onnxruntime::Model::Model("
             b"onnx::ModelProto&&, const onnxruntime::PathString&, const onnxruntime::IOnnxRuntimeOpSchemaRegistryList*, "
             b"const onnxruntime::logging::Logger&, const onnxruntime::ModelOptions&) ModelProto does not have a graph.\n\n"),
        ]
        for name, data, reason in cases:
            with self.subTest(name):
                self.write(name, data)
                got = self.run_program("doc.txt", name, "vocab.spm.bin", "--cpu", "--csv", "out.csv")
                message = CREATE_SESSION + b"Load model from %s failed:" % b(name) + reason
                self.stat_only(got, b"[vocab] Loaded 5 pieces from vocab.spm.bin\n" + CPU_LINE + message + FALLBACK)
        with self.subTest("directory"):
            os.mkdir(self.path("dir.onnx"))
            got = self.run_program("doc.txt", "dir.onnx", "vocab.spm.bin", "--cpu", "--csv", "out.csv")
            message = (CREATE_SESSION + b"The model path is a directory. Loading a model package from a directory "
                       b"path is not supported. Use the model package API (CreateModelPackageContext, "
                       b"SelectComponent, CreateSession) instead.\n")
            self.stat_only(got, b"[vocab] Loaded 5 pieces from vocab.spm.bin\n" + CPU_LINE + message + FALLBACK)

    def program_copy(self, library_bytes):
        os.makedirs(self.path("bin"), exist_ok=True)
        program = self.path("bin", "quorvane")
        if not os.path.exists(program):
            shutil.copy(QUORVANE, program)
        target = self.path("bin", "libonnxruntime.so.1")
        if os.path.isdir(target):
            os.rmdir(target)
        elif os.path.exists(target):
            os.remove(target)
        if library_bytes is None:
            os.mkdir(target)
        else:
            with open(target, "wb") as f:
                f.write(library_bytes)
        return program

    def test_library_that_is_not_a_shared_library(self):
        with open(self.library, "rb") as f:
            elf_header = f.read(64)
        cases = [
            ("text", b"not a library\n"),
            ("empty", b""),
            ("ELF header alone", elf_header),
            ("a vocabulary", self.read("vocab.spm.bin")),
            ("a directory", None),
        ]
        for label, data in cases:
            with self.subTest(label):
                program = self.program_copy(data)
                got = self.run_program("doc.txt", "model.onnx", "vocab.spm.bin", "--csv", "out.csv", program=program)
                self.stat_only(got, b"[vocab] Loaded 5 pieces from vocab.spm.bin\n" + NO_LIBRARY + FALLBACK)

    def test_truncated_library(self):
        # Copies of the real library cut short: ELF files whose loadable
        # segments run past their end. The loader would map them and touch the
        # missing pages (SIGBUS inside dlopen); such a copy is refused as not
        # loadable instead.
        with open(self.library, "rb") as f:
            data = f.read()
        for fraction in (0.01, 0.5, 0.999):
            with self.subTest(fraction=fraction):
                program = self.program_copy(data[:int(len(data) * fraction)])
                got = self.run_program("doc.txt", "model.onnx", "vocab.spm.bin", "--csv", "out.csv",
                                       program=program)
                self.stat_only(got, b"[vocab] Loaded 5 pieces from vocab.spm.bin\n" + NO_LIBRARY + FALLBACK)


if __name__ == "__main__":
    unittest.main()

"""The Windows build as a user meets it, run under Wine: arguments and file
names beyond ASCII, the about screen and usage written without CR bytes,
C99 formatting, a scored file with its CSV row, a directory batch in byte-wise
order with backslash-joined paths, the DirectML request that falls back to
the CPU where no adapter serves it, --cpu, a model path beyond ASCII, and a
program with no onnxruntime.dll beside it. Skips itself on any other build."""

import os
import re
import shutil
import sys
import tempfile
import unittest

from harness import BUILD_DIR, SOURCE_DIR, TARGET, CliTestCase

sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "neural"))

HEADER = ("filename,verdict,final_score,onnx_used,onnx_min,onnx_mean,onnx_max,"
          "onnx_weighted,stat_score,word_count,sentence_count,chunks\n")
USAGE_FIRST = "Usage: Quorvane <file|dir> [model.onnx] [vocab.spm.bin] [opts]\n"
# stat_score 0.75 (see test_cli.py); NEUTRAL scores exactly 0.5.
REPEATED = "word " * 150
NEUTRAL = "Extraordinarily " * 6 + "comprehensive interdisciplinary considerations."
CPU_LINE = "[onnx] --cpu: DirectML EP skipped, using CPU (deterministic).\n"
FALLBACK = "[warn] ONNX init failed; falling back to stat-only mode.\n"
# ONNX Runtime's own time-stamped log lines are not the program's output, nor
# the line its DirectML build prints when loaded where no GPU answers (under
# Wine without a display), in its own run time's text mode.
ORT_LOG = re.compile(rb"^(?:(?:\x1b\[[0-9;]*m)?\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d+ \[[VIWEF]:onnxruntime:.*\n"
                     rb"|Failed to create DXGI factory\.\r\n)", re.MULTILINE)
# The library's reason is its own text; the program's frame around it is fixed.
DML_UNAVAILABLE = re.compile(
    rb"\A\[onnx\] DirectML adapter (\d+) unavailable: [^\n]+\n"
    rb"       falling back to CPU; pass a valid --gpu <id> or --cpu to silence this\.\n\Z")


def windows_build():
    return TARGET == "windows"


def ai_line(path):
    return "AI-generated   score=0.7500  %s\n" % path


def human_line(path):
    return "Human-written  score=0.5000  %s\n" % path


def ai_row(field):
    return "%s,AI,0.7500,0,0.0000,0.0000,0.0000,0.0000,0.7500,150,1,0\n" % field


def human_row(field):
    return "%s,HUMAN,0.5000,0,0.0000,0.0000,0.0000,0.0000,0.5000,9,1,0\n" % field


class WindowsCase(CliTestCase):
    def setUp(self):
        if not windows_build():
            self.skipTest("not the Windows build (QUORVANE_TARGET=windows under Wine)")
        super().setUp()


class ArgumentsAndNames(WindowsCase):
    NAMES = [
        "cr\u00e8me br\u00fbl\u00e9e.txt",   # Latin-1 range
        "\u6587\u6863.md",                  # CJK, outside every ANSI code page here
        "\u0394\u03bf\u03ba\u03b9\u03bc\u03ae \u20ac.txt",  # Greek and the euro sign
        "emoji \U0001F600.txt",             # beyond the BMP: a surrogate pair in UTF-16
    ]

    def test_non_ascii_file_names_open_and_print_as_utf8(self):
        for name in self.NAMES:
            with self.subTest(name=name):
                self.write(name, REPEATED)
                self.assertRun(self.run_cli(name, "--no-onnx"), 0, out=ai_line(name), err="")

    def test_non_ascii_names_in_the_csv_file_and_its_path(self):
        name = self.NAMES[0]
        csv = "r\u00e9sultats \u6587.csv"
        self.write(name, REPEATED)
        self.assertRun(self.run_cli(name, "--no-onnx", "--csv", csv), 0, out=ai_line(name), err="")
        self.assertEqual((HEADER + ai_row(name)).encode("utf-8"), self.read(csv))

    def test_missing_non_ascii_file_is_reported_in_utf8(self):
        name = "\u00e9t\u00e9 \u6587.txt"
        self.assertRun(self.run_cli(name, "--no-onnx"), 3, out="",
                       err="[skip] Empty/unreadable: %s\n" % name)

    def test_option_value_beyond_ascii_is_echoed_in_utf8(self):
        self.assertRun(self.run_cli("doc.txt", "--threshold", "\u00bd"), 1, out="",
                       err="[err ] --threshold needs a number in [0.0, 1.0], got: \u00bd\n")


class AboutUsageAndFormatting(WindowsCase):
    def test_usage_and_about_have_no_carriage_returns(self):
        usage = self.run_cli()
        self.assertEqual(1, usage.status, repr(usage))
        self.assertEqual(b"", usage.out)
        self.assertTrue(usage.err.startswith(USAGE_FIRST.encode()), repr(usage))
        self.assertTrue(usage.err.endswith(b"  --about           : about this tool\n"), repr(usage))
        about = self.run_cli("--about")
        self.assertRun(about, 0, err="")
        lines = about.out.decode("utf-8").split("\n")
        self.assertEqual("-" * 43, lines[0])
        self.assertTrue(lines[1].startswith("Quorvane v0.3.0.7"), lines[1])
        self.assertEqual(["-" * 43, ""], lines[-2:])
        for stream in (usage.err, about.out):
            self.assertNotIn(b"\r", stream)
            self.assertNotIn(b"\x1b", stream)

    def test_c99_formats_for_64_bit_sizes(self):
        # %lld and %zu in one message: MinGW's C99 printf, not msvcrt's.
        with open(self.path("big.txt"), "wb") as f:
            f.truncate(104857601)
        self.assertRun(self.run_cli("big.txt", "--no-onnx"), 3, out="",
                       err="[load] file too large (104857601 bytes > 104857600): big.txt\n"
                           "[skip] Empty/unreadable: big.txt\n")

    def test_scored_file_with_csv(self):
        self.write("doc.txt", REPEATED)
        self.write("n.md", NEUTRAL)
        self.assertRun(self.run_cli("doc.txt", "--no-onnx", "--csv", "out.csv"), 0, out=ai_line("doc.txt"), err="")
        self.assertRun(self.run_cli("n.md", "--no-onnx", "--threshold", "0.51", "--csv", "out.csv"), 0,
                       out=human_line("n.md"), err="")
        self.assertEqual((HEADER + ai_row("doc.txt") + human_row("n.md")).encode(), self.read("out.csv"))


class DirectoryBatch(WindowsCase):
    def make_tree(self):
        # Upper case before lower case, a space before a full stop before the
        # backslash that joins a subdirectory's entries.
        for name, text in [("b.txt", NEUTRAL), ("a.txt", REPEATED), ("A.txt", NEUTRAL),
                           ("sub .md", REPEATED), ("sub.txt", NEUTRAL), ("skip.pdf", REPEATED),
                           ("sub/f.txt", REPEATED), ("sub/deeper/g.htm", NEUTRAL),
                           ("\u00e9t\u00e9.txt", REPEATED)]:
            self.write(os.path.join("docs", name), text)

    def run_batch(self, typed, *extra):
        return self.run_cli(typed, "--no-onnx", "--threshold", "0.51", "--csv", "out.csv", *extra)

    def expected(self, typed, files):
        ai = sum(1 for _, text in files if text == REPEATED)
        out = "".join((ai_line if t == REPEATED else human_line)(p) for p, t in files)
        err = "[batch] Found %d candidate file(s) in %s\n" % (len(files), typed)
        for i, (p, _) in enumerate(files, 1):
            err += "\r[%d/%d] %s\r\r" % (i, len(files), p)
        err += "\n[batch] Done: total=%d  AI=%d  human=%d  errors=0  short=0  resumed=0\n" % (
            len(files), ai, len(files) - ai)
        csv = HEADER + "".join((ai_row if t == REPEATED else human_row)('"%s"' % p if "," in p else p)
                               for p, t in files)
        return out, err, csv

    def test_plain_batch_joins_with_a_backslash_in_byte_order(self):
        self.make_tree()
        files = [("docs\\A.txt", NEUTRAL), ("docs\\a.txt", REPEATED), ("docs\\b.txt", NEUTRAL),
                 ("docs\\sub .md", REPEATED), ("docs\\sub.txt", NEUTRAL), ("docs\\\u00e9t\u00e9.txt", REPEATED)]
        out, err, csv = self.expected("docs", files)
        self.assertRun(self.run_batch("docs"), 0, out=out, err=err)
        self.assertEqual(csv.encode("utf-8"), self.read("out.csv"))

    def test_recursive_batch_in_byte_order(self):
        self.make_tree()
        files = [("docs\\A.txt", NEUTRAL), ("docs\\a.txt", REPEATED), ("docs\\b.txt", NEUTRAL),
                 ("docs\\sub .md", REPEATED), ("docs\\sub.txt", NEUTRAL),
                 ("docs\\sub\\deeper\\g.htm", NEUTRAL), ("docs\\sub\\f.txt", REPEATED),
                 ("docs\\\u00e9t\u00e9.txt", REPEATED)]
        out, err, csv = self.expected("docs", files)
        self.assertRun(self.run_batch("docs", "--recursive"), 0, out=out, err=err)
        self.assertEqual(csv.encode("utf-8"), self.read("out.csv"))

    def test_no_separator_added_after_one_that_is_typed(self):
        os.makedirs(self.path("d"))
        self.write("d/x.txt", REPEATED)
        for typed in ("d/", "d\\", self.path("d") + "/"):
            with self.subTest(typed=typed):
                if os.path.exists(self.path("out.csv")):
                    os.remove(self.path("out.csv"))
                out, err, csv = self.expected(typed, [(typed + "x.txt", REPEATED)])
                self.assertRun(self.run_batch(typed), 0, out=out, err=err)

    def test_non_ascii_directory_name(self):
        top = "\u6587\u4ef6\u5939"
        self.write(os.path.join(top, "caf\u00e9.txt"), REPEATED)
        out, err, _ = self.expected(top, [(top + "\\caf\u00e9.txt", REPEATED)])
        self.assertRun(self.run_batch(top), 0, out=out, err=err)


class NeuralTier(WindowsCase):
    """The real onnxruntime.dll (a DirectML build) beside the program, small
    models made for the run."""

    @classmethod
    def setUpClass(cls):
        if not windows_build():
            raise unittest.SkipTest("not the Windows build")
        import make_models  # noqa: E402  (numpy, onnx, sentencepiece)
        cls.make_models = make_models
        cls.models = tempfile.mkdtemp(prefix="quorvane-win-models-")
        make_models.write_vocab(os.path.join(cls.models, "vocab.spm.bin"))
        make_models.bag_model(os.path.join(cls.models, "bag.onnx"))
        words = make_models.single_piece_words()
        text = " ".join(w for w, _ in (words * 4)[:600]) + "\n"
        cls.text = text
        cls.ids = make_models.encode(text)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.models, ignore_errors=True)

    def setUp(self):
        super().setUp()
        shutil.copy(os.path.join(self.models, "vocab.spm.bin"), self.path("vocab.spm.bin"))
        shutil.copy(os.path.join(self.models, "bag.onnx"), self.path("bag.onnx"))
        self.write("doc.txt", self.text)

    def vocab_line(self):
        return "[vocab] Loaded %d pieces from vocab.spm.bin\n" % self.make_models.VOCAB_SIZE

    def loaded(self, model="bag.onnx"):
        return "[onnx] Loaded %s on CPU (ids=input_ids, mask=attention_mask; out=probability)\n" % model

    def assert_scored(self, result, doc="doc.txt"):
        """The neural score decides: the line and the row carry the weighted
        mean of the windows, as numpy computes it."""
        figures = self.make_models.expected_figures(self.make_models.window_probabilities(self.ids))
        low, mean, high, weighted = figures
        verdict = weighted >= 0.5
        line = "%-13s  score=%.4f  %s\n" % ("AI-generated" if verdict else "Human-written", weighted, doc)
        self.assertEqual(0, result.status, repr(result))
        self.assertEqual(line.encode("utf-8"), result.out, repr(result))
        data = self.read("out.csv").decode("utf-8")
        self.assertTrue(data.startswith(HEADER), data)
        row = data[len(HEADER):].rstrip("\n").split(",")
        self.assertEqual(["1"] + ["%.4f" % v for v in (low, mean, high, weighted)], row[3:8], repr(row))

    def program_err(self, result):
        return ORT_LOG.sub(b"", result.err)

    def test_directml_request_falls_back_to_the_cpu(self):
        for args, adapter in [((), 0), (("--gpu", "7"), 7)]:
            with self.subTest(args=args):
                if os.path.exists(self.path("out.csv")):
                    os.remove(self.path("out.csv"))
                result = self.run_cli("doc.txt", "bag.onnx", "vocab.spm.bin", "--csv", "out.csv", *args)
                err = self.program_err(result)
                head, tail = self.vocab_line().encode(), self.loaded().encode()
                self.assertTrue(err.startswith(head) and err.endswith(tail), repr(result))
                middle = DML_UNAVAILABLE.match(err[len(head):len(err) - len(tail)])
                self.assertIsNotNone(middle, repr(result))
                self.assertEqual(str(adapter).encode(), middle.group(1))
                self.assert_scored(result)

    def test_cpu_skips_directml(self):
        result = self.run_cli("doc.txt", "bag.onnx", "vocab.spm.bin", "--cpu", "--csv", "out.csv")
        self.assertEqual((self.vocab_line() + CPU_LINE + self.loaded()).encode(), self.program_err(result),
                         repr(result))
        self.assert_scored(result)

    def test_model_path_beyond_ascii_is_widened(self):
        model = "mod\u00e8le \u6587.onnx"
        os.rename(self.path("bag.onnx"), self.path(model))
        result = self.run_cli("doc.txt", model, "vocab.spm.bin", "--cpu", "--csv", "out.csv")
        self.assertEqual((self.vocab_line() + CPU_LINE + self.loaded(model)).encode("utf-8"),
                         self.program_err(result), repr(result))
        self.assert_scored(result)

    def test_no_library_beside_the_program(self):
        # A copy of the program alone in its directory; the real library in the
        # working directory must not be picked up.
        os.mkdir(self.path("bin"))
        program = self.path("bin", "quorvane.exe")
        shutil.copy(os.environ["QUORVANE_EXE"], program)
        shutil.copy(os.path.join(BUILD_DIR, "onnxruntime.dll"), self.path("onnxruntime.dll"))
        result = self.run_cli("doc.txt", "bag.onnx", "vocab.spm.bin", "--csv", "out.csv", program=program)
        self.assertRun(result, 0, err=self.vocab_line() + "[onnx] onnxruntime.dll not found in app dir\n" + FALLBACK)
        # The statistical tier alone decides, and the Tier 2 columns stay zero.
        row = self.read("out.csv").decode("utf-8")[len(HEADER):].rstrip("\n").split(",")
        self.assertEqual(["0", "0.0000", "0.0000", "0.0000", "0.0000"], row[3:8], repr(row))
        self.assertEqual(row[8], row[2], repr(row))
        verdict = "AI-generated" if row[1] == "AI" else "Human-written"
        self.assertEqual(("%-13s  score=%s  doc.txt\n" % (verdict, row[2])).encode(), result.out)

    def test_library_beside_a_copy_of_the_program(self):
        os.mkdir(self.path("bin"))
        program = self.path("bin", "quorvane.exe")
        shutil.copy(os.environ["QUORVANE_EXE"], program)
        for dll in ("onnxruntime.dll", "DirectML.dll"):
            shutil.copy(os.path.join(BUILD_DIR, dll), self.path("bin", dll))
        result = self.run_cli("doc.txt", "bag.onnx", "vocab.spm.bin", "--cpu", "--csv", "out.csv", program=program)
        self.assertEqual((self.vocab_line() + CPU_LINE + self.loaded()).encode(), self.program_err(result),
                         repr(result))
        self.assert_scored(result)


if __name__ == "__main__":
    unittest.main()

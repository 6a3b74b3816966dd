"""The command line as a user meets it: usage, about, option errors, single
files scored by the statistical tier, the --details block, CSV files, exit
statuses, and colours on a terminal but not in redirected output."""

import os
import unittest

from harness import CliTestCase

USAGE = (
    "Usage: Quorvane <file|dir> [model.onnx] [vocab.spm.bin] [opts]\n"
    "  file|dir          : .txt/.md/.html file, or directory for batch\n"
    "  model.onnx        : ONNX model path (default: desklib_academic.onnx)\n"
    "  vocab.spm.bin     : flat-binary vocab (default: desklib_academic.spm.bin)\n"
    "  --details         : full feature breakdown (default: one-line)\n"
    "  --recursive, -r   : (batch) recurse into subdirectories\n"
    "  --threshold <f>   : score threshold 0.0-1.0 (default: 0.50)\n"
    "  --no-stat         : skip Tier 1 entirely (don't compute or display)\n"
    "  --no-onnx         : skip Tier 2 (stat tier becomes the score)\n"
    "  --cpu             : force CPU execution provider (deterministic)\n"
    "  --gpu <id>        : DirectML adapter index, DXGI order (default: 0; ignored with --cpu)\n"
    "  --blend-stat      : mix Tier 1 into final score (0.85*ONNX + 0.15*stat)\n"
    "                      default: stat tier is diagnostic-only, doesn't\n"
    "                      affect the verdict\n"
    "  --csv <file>      : write results to CSV\n"
    "  --resume <file>   : skip files already in CSV (implies --csv)\n"
    "  --utf8            : set console codepage to UTF-8\n"
    "  --about           : about this tool\n"
)

HEADER = ("filename,verdict,final_score,onnx_used,onnx_min,onnx_mean,onnx_max,"
          "onnx_weighted,stat_score,word_count,sentence_count,chunks\n")

# 150 times one word in one sentence: MATTR 0.01 -> 1, burstiness and Zipf
# absent -> 0.5 each, one trigram throughout -> 1; stat_score 0.75. Five
# equally frequent printable bytes give an entropy of log2(5).
REPEATED = "word " * 150
REPEATED_LINE = "AI-generated   score=0.7500  doc.txt\n"
REPEATED_ROW = "doc.txt,AI,0.7500,0,0.0000,0.0000,0.0000,0.0000,0.7500,150,1,0\n"

# Nine words in one sentence, over 100 bytes: every measure absent, so every
# sub-score and stat_score is exactly 0.5.
NEUTRAL = "Extraordinarily " * 6 + "comprehensive interdisciplinary considerations."

DETAILS = (
    "\n========================================================\n"
    "File           : doc.txt\n"
    "Text bytes     : 750\n"
    "Words / sents  : 150 / 1\n"
    "--------------------------------------------------------\n"
    "Statistical tier (Tier 1)\n"
    "  MATTR-100           : 1.0000         [blended]\n"
    "  Burstiness          : 0.5000         [blended]  (avg sent len 0.0)\n"
    "  Zipf deviation      : 0.5000         [blended]\n"
    "  Repetition (3-gram) : 1.0000         [blended]\n"
    "  Char entropy        : 2.3219 bits/c  [diagnostic only]\n"
    "  -> stat_score       : 0.7500         [blended]\n"
    "--------------------------------------------------------\n"
    "ONNX tier           : not used\n"
    "--------------------------------------------------------\n"
    "FINAL SCORE         : 0.7500\n"
    "VERDICT             : AI-generated  (threshold 0.50)\n"
    "========================================================\n\n"
)


class UsageAndAbout(CliTestCase):
    def test_no_arguments_prints_usage(self):
        self.assertRun(self.run_cli(), 1, out="", err=USAGE)

    def test_about_screen(self):
        for args in (["--about"], ["doc.txt", "--about"], ["doc.txt", "m.onnx", "v.bin", "--details", "--about"]):
            with self.subTest(args=args):
                r = self.run_cli(*args)
                self.assertRun(r, 0, err="")
                lines = r.out.decode().split("\n")
                self.assertEqual("-" * 43, lines[0])
                self.assertTrue(lines[1].startswith("Quorvane v0.3.0.7"), lines[1])
                self.assertEqual("", lines[-1])
                self.assertEqual("-" * 43, lines[-2])
                self.assertIn("DeBERTa-v3-large", r.out.decode())
                self.assertNotIn(b"\x1b", r.out)

    def test_bad_gpu_value_ends_before_about(self):
        self.assertRun(self.run_cli("doc.txt", "--gpu", "-1", "--about"), 1, out="",
                       err="[err ] --gpu needs a non-negative integer DXGI adapter index, got: -1\n")


class OptionErrors(CliTestCase):
    def test_rejected_values(self):
        gpu = "[err ] --gpu needs a non-negative integer DXGI adapter index, got: %s\n"
        thr = "[err ] --threshold needs a number in [0.0, 1.0], got: %s\n"
        cases = [
            (["--gpu", "1025"], gpu % "1025"),
            (["--gpu", "-1"], gpu % "-1"),
            (["--gpu", "3x"], gpu % "3x"),
            (["--gpu", ""], gpu % ""),
            (["--gpu", "99999999999"], gpu % "99999999999"),
            (["--threshold", "1.0001"], thr % "1.0001"),
            (["--threshold", "nan"], thr % "nan"),
            (["--threshold", ""], thr % ""),
            (["--threshold", "0.5x"], thr % "0.5x"),
            (["--threshold", "-0.1"], thr % "-0.1"),
            (["--no-stat", "--no-onnx"], "[err ] --no-stat and --no-onnx leaves nothing.\n"),
            (["--no-onnx", "--utf8", "--no-stat"], "[err ] --no-stat and --no-onnx leaves nothing.\n"),
        ]
        self.write("doc.txt", REPEATED)
        for args, err in cases:
            with self.subTest(args=args):
                self.assertRun(self.run_cli("doc.txt", *args), 1, out="", err=err)

    def test_accepted_values_and_unknown_options(self):
        self.write("doc.txt", REPEATED)
        cases = [
            (["--gpu", "1024"], ""),
            (["--gpu", " +7"], ""),
            (["--threshold", "0"], ""),
            (["--threshold", "1"], ""),
            (["--utf8", "--cpu", "--blend-stat"], ""),
            (["--bogus"], "[warn] Unknown option: --bogus\n"),
            (["-"], "[warn] Unknown option: -\n"),
            (["--csv"], "[warn] Unknown option: --csv\n"),
            (["--threshold"], "[warn] Unknown option: --threshold\n"),
            (["--details", "extra.onnx"], None),
        ]
        for args, err in cases:
            with self.subTest(args=args):
                r = self.run_cli("doc.txt", "--no-onnx", *args)
                if err is None:
                    err = "[warn] Unknown option: extra.onnx\n"
                self.assertRun(r, 0, err=err)
        r = self.run_cli("doc.txt", "--no-onnx", "--threshold", "1")
        self.assertRun(r, 0, out="Human-written  score=0.7500  doc.txt\n")

    def test_csv_value_may_look_like_an_option(self):
        self.write("doc.txt", REPEATED)
        r = self.run_cli("doc.txt", "--no-onnx", "--csv", "--details")
        self.assertRun(r, 0, out=REPEATED_LINE, err="")
        self.assertEqual((HEADER + REPEATED_ROW).encode(), self.read("--details"))

    def test_lone_details_is_the_input_path(self):
        self.assertRun(self.run_cli("--details", "--no-onnx"), 3, out="",
                       err="[skip] Unknown extension: --details\n")


class SingleFile(CliTestCase):
    def test_result_line_and_details(self):
        self.write("doc.txt", REPEATED)
        self.assertRun(self.run_cli("doc.txt", "--no-onnx"), 0, out=REPEATED_LINE, err="")
        self.assertRun(self.run_cli("doc.txt", "--no-onnx", "--details"), 0, out=DETAILS, err="")

    def test_threshold_boundary(self):
        self.write("n.md", NEUTRAL)
        self.assertRun(self.run_cli("n.md", "--no-onnx"), 0, out="AI-generated   score=0.5000  n.md\n")
        self.assertRun(self.run_cli("n.md", "--no-onnx", "--threshold", "0.51"), 0,
                       out="Human-written  score=0.5000  n.md\n")

    def test_files_without_a_score(self):
        self.write("short.txt", "x" * 99)
        self.write("exact.txt", "Hundred bytes " * 7 + "xx")
        self.write("empty.txt", "")
        self.write("notes.pdf", REPEATED)
        self.write("bom.txt", b"\xef\xbb\xbf")
        cases = [
            ("short.txt", 4, "", "[skip] Too short (99 bytes < 100): short.txt\n"),
            ("exact.txt", 0, None, ""),
            ("empty.txt", 3, "", "[skip] Empty/unreadable: empty.txt\n"),
            ("bom.txt", 3, "", "[skip] Empty/unreadable: bom.txt\n"),
            ("missing.txt", 3, "", "[skip] Empty/unreadable: missing.txt\n"),
            ("notes.pdf", 3, "", "[skip] Unknown extension: notes.pdf\n"),
        ]
        for name, status, out, err in cases:
            with self.subTest(name=name):
                self.assertRun(self.run_cli(name, "--no-onnx"), status, out=out, err=err)

    def test_missing_vocabulary_ends_with_status_2_before_the_csv(self):
        self.write("doc.txt", REPEATED)
        r = self.run_cli("doc.txt", "--csv", "out.csv", "--resume", "in.csv")
        self.assertRun(r, 2, out="", err="[vocab] Cannot open: desklib_academic.spm.bin\n"
                                         "[err ] Failed to load vocab: desklib_academic.spm.bin\n")
        self.assertFalse(os.path.exists(self.path("out.csv")))


class BadInput(CliTestCase):
    def test_size_limit_is_inclusive(self):
        # Sparse files: the size is what counts, not what the disk holds.
        for name, size in (("edge.txt", 104857600), ("big.txt", 104857601)):
            with open(self.path(name), "wb") as f:
                f.truncate(size)
        self.assertRun(self.run_cli("big.txt", "--no-onnx", "--csv", "out.csv"), 3, out="",
                       err="[load] file too large (104857601 bytes > 104857600): big.txt\n"
                           "[skip] Empty/unreadable: big.txt\n")
        # NUL bytes hold no words: every measure is absent.
        self.assertRun(self.run_cli("edge.txt", "--no-onnx", "--csv", "out.csv"), 0,
                       out="AI-generated   score=0.5000  edge.txt\n", err="")
        self.assertEqual((HEADER + "edge.txt,AI,0.5000,0,0.0000,0.0000,0.0000,0.0000,0.5000,0,0,0\n").encode(),
                         self.read("out.csv"))

    def test_bytes_that_are_not_text_still_get_a_score(self):
        cases = {
            "binary.txt": bytes((i * 97 + 13) % 256 for i in range(3000)),
            "invalid.md": b"caf\xe9 \xff\xfe na\xc3\xafve \x80\x80 " + b"plain words follow here " * 5,
            "truncated.txt": b"tail of a document cut inside a character " * 3 + b"\xe2\x82",
            "utf16.txt": "text saved as UTF-16 by an editor".encode("utf-16") * 4,
        }
        for name, data in cases.items():
            with self.subTest(name=name):
                self.write(name, data)
                r = self.run_cli(name, "--no-onnx", "--csv", "out.csv")
                self.assertEqual((0, b""), (r.status, r.err))
                self.assertRegex(r.out.decode(), r"^(AI-generated |Human-written)  score=[01]\.\d{4}  %s\n$" % name)
        rows = self.read("out.csv").decode("utf-8", "replace").splitlines()
        self.assertEqual([HEADER.strip()] + sorted(cases), [rows[0]] + sorted(r.split(",")[0] for r in rows[1:]))


class CsvFiles(CliTestCase):
    def test_created_then_appended(self):
        self.write("doc.txt", REPEATED)
        self.assertRun(self.run_cli("doc.txt", "--no-onnx", "--csv", "out.csv"), 0)
        self.assertRun(self.run_cli("doc.txt", "--no-onnx", "--csv", "out.csv"), 0)
        self.assertEqual((HEADER + REPEATED_ROW * 2).encode(), self.read("out.csv"))

    def test_existing_empty_file_gets_no_header(self):
        self.write("doc.txt", REPEATED)
        self.write("out.csv", "")
        self.assertRun(self.run_cli("doc.txt", "--no-onnx", "--csv", "out.csv"), 0)
        self.assertEqual(REPEATED_ROW.encode(), self.read("out.csv"))

    def test_no_stat_row(self):
        # --no-stat needs Tier 2, which cannot start without a vocabulary: the
        # file then has no score at all.
        self.write("doc.txt", REPEATED)
        r = self.run_cli("doc.txt", "--no-stat", "--csv", "out.csv")
        self.assertEqual(2, r.status)

    def test_awkward_file_names_are_escaped(self):
        names = [
            ("-notes.txt", "'-notes.txt"),
            ("=sum.md", "'=sum.md"),
            ("+plus.txt", "'+plus.txt"),
            ("@at.txt", "'@at.txt"),
            (" lead.txt", " lead.txt"),
            ("a,b.txt", '"a,b.txt"'),
            ('say "hi".txt', '"say ""hi"".txt"'),
            ("=x,y.txt", "\"'=x,y.txt\""),
            ("line\nbreak.txt", '"line\nbreak.txt"'),
            ("tab\tin.txt", "tab\tin.txt"),
            ("ünïcödé.txt", "ünïcödé.txt"),
        ]
        for name, field in names:
            with self.subTest(name=name):
                self.write(name, REPEATED)
                r = self.run_cli(name, "--no-onnx", "--csv", "out.csv")
                self.assertRun(r, 0, out="AI-generated   score=0.7500  %s\n" % name, err="")
        expected = HEADER + "".join(
            "%s,AI,0.7500,0,0.0000,0.0000,0.0000,0.0000,0.7500,150,1,0\n" % field for _, field in names)
        self.assertEqual(expected.encode(), self.read("out.csv"))

    def test_csv_that_cannot_be_opened(self):
        self.write("doc.txt", REPEATED)
        r = self.run_cli("doc.txt", "--no-onnx", "--csv", "no/such/dir/out.csv")
        self.assertRun(r, 0, out=REPEATED_LINE, err="[err ] Cannot open CSV: no/such/dir/out.csv\n")

    def test_row_that_cannot_be_written_is_reported(self):
        self.write("doc.txt", REPEATED)
        r = self.run_cli("doc.txt", "--no-onnx", "--csv", "/dev/full")
        self.assertRun(r, 3, out=REPEATED_LINE,
                       err="[err ] CSV row lost for doc.txt: cannot write /dev/full: No space left on device\n")


    def test_header_that_cannot_be_written_is_reported(self):
        # A file-size limit of 0 makes every write to a file fail (EFBIG) while
        # the pipes to the test stay usable.
        import resource, signal, subprocess

        def no_file_growth():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (0, 0))

        self.write("doc.txt", REPEATED)
        proc = subprocess.run([os.environ["QUORVANE_BIN"], "doc.txt", "--no-onnx", "--csv", "out.csv"],
                              cwd=self.dir, capture_output=True, preexec_fn=no_file_growth)
        self.assertEqual(
            (3, REPEATED_LINE.encode(),
             b"[err ] Cannot write CSV header to out.csv: File too large\n"
             b"[err ] CSV row lost for doc.txt: cannot write out.csv: File too large\n"),
            (proc.returncode, proc.stdout, proc.stderr))


class Terminal(CliTestCase):
    def test_colours_on_a_terminal_only(self):
        self.write("doc.txt", REPEATED)
        self.write("n.md", NEUTRAL)
        status, seen = self.run_tty("doc.txt", "--no-onnx")
        self.assertEqual(0, status)
        self.assertEqual(b"\x1b[31mAI-generated \x1b[0m  score=0.7500  doc.txt\n", seen)
        status, seen = self.run_tty("n.md", "--no-onnx", "--threshold", "0.52")
        self.assertEqual(b"\x1b[33mHuman-written\x1b[0m  score=0.5000  n.md\n", seen)
        status, seen = self.run_tty("doc.txt", "--no-onnx", "--threshold", "0.9")
        self.assertEqual(b"\x1b[32mHuman-written\x1b[0m  score=0.7500  doc.txt\n", seen)

    def test_details_colours(self):
        self.write("doc.txt", REPEATED)
        status, seen = self.run_tty("doc.txt", "--no-onnx", "--details")
        self.assertEqual(0, status)
        expected = DETAILS.replace("\n====", "\n\x1b[36m====", 1)
        expected = expected.replace("FINAL SCORE         : 0.7500\n", "FINAL SCORE         : \x1b[31m0.7500\x1b[0m\n")
        expected = expected.replace("VERDICT             : AI-generated",
                                    "VERDICT             : \x1b[31mAI-generated\x1b[0m")
        expected = expected.replace("=\n\n", "=\x1b[0m\n\n")
        self.assertEqual(expected.encode(), seen)

    def test_usage_keeps_its_colours_on_a_terminal(self):
        status, seen = self.run_tty()
        self.assertEqual(1, status)
        self.assertTrue(seen.endswith(b"  \x1b[96m--about           : \x1b[92mabout this tool\x1b[0m\n"), seen)


if __name__ == "__main__":
    unittest.main()

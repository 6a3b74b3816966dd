"""The neural tier end to end, with the real ONNX Runtime library and small
models made for the run: window figures against numpy's own computation of
the same classifier, the inputs the binding accepts and refuses, outputs of
the wrong kind, a model that fails in Run for one window, and libraries that
are missing or do not serve the API."""

import os
import random
import re
import shutil
import sys
import tempfile
import unittest

import numpy as np

from harness import BUILD_DIR, QUORVANE, SOURCE_DIR, CliTestCase

sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "neural"))
import make_models  # noqa: E402

HEADER = ("filename,verdict,final_score,onnx_used,onnx_min,onnx_mean,onnx_max,"
          "onnx_weighted,stat_score,word_count,sentence_count,chunks\n")
VOCAB_LINE = "[vocab] Loaded %d pieces from vocab.spm.bin\n" % make_models.VOCAB_SIZE
NO_DML = ("[onnx] OrtSessionOptionsAppendExecutionProvider_DML missing from libonnxruntime.so.1;\n"
          "       this is not a DirectML build of ORT -- using CPU.\n")
CPU_LINE = "[onnx] --cpu: DirectML EP skipped, using CPU (deterministic).\n"
FALLBACK = "[warn] ONNX init failed; falling back to stat-only mode.\n"
# The library's own log lines (it logs warnings and errors itself, coloured
# and time-stamped); they are not the program's output and are taken out
# before the program's lines are compared.
ORT_LOG = re.compile(rb"^(?:\x1b\[[0-9;]*m)?\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d+ \[[VIWEF]:onnxruntime:.*\n",
                     re.MULTILINE)


def loaded(model, ids="input_ids", mask="attention_mask", out="probability"):
    return "[onnx] Loaded %s on CPU (ids=%s, mask=%s; out=%s)\n" % (model, ids, mask, out)


def verdict_of(score):
    return np.float32(score) >= np.float32(0.5)


class NeuralCase(CliTestCase):
    @classmethod
    def setUpClass(cls):
        if not QUORVANE:
            raise unittest.SkipTest("QUORVANE_BIN is not set; run through ctest")
        cls.models = tempfile.mkdtemp(prefix="quorvane-models-")
        make_models.make_all(cls.models)
        weights = make_models.bag_weights()
        words = make_models.single_piece_words()
        # Pools of words that push a window towards AI, towards human, or
        # nowhere in particular, so the windows of one document differ.
        cls.pools = {
            "ai": [w for w in words if weights[w[1]] > 0.05],
            "human": [w for w in words if weights[w[1]] < -0.05],
            "any": words,
        }

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.models, ignore_errors=True)

    def setUp(self):
        super().setUp()
        self.random = random.Random(self.id())

    def copy_fixture(self, name, as_name=None):
        shutil.copy(os.path.join(self.models, name), self.path(as_name or name))

    def make_tokens(self, segments):
        """segments: (pool, count) pairs; returns the (word, id) list. A
        leaning pool supplies only a few words in 25, enough to move a window's
        probability without pinning it to 0 or 1, where the figures would
        show little of how the windows were cut."""
        out = []
        for pool, count in segments:
            for _ in range(count):
                lean = pool != "any" and self.random.random() < 0.04
                out.append(self.random.choice(self.pools[pool if lean else "any"]))
        return out

    def write_doc(self, tokens, name="doc.txt"):
        # Line breaks now and then: whitespace runs must read as one space.
        text = ""
        for i, (word, _) in enumerate(tokens):
            text += word + ("\n" if i % 17 == 16 else "  " if i % 5 == 4 else " ")
        self.write(name, text)
        ids = [i for _, i in tokens]
        self.assertEqual(ids, make_models.encode(text), "the fixture text is not the intended tokens")
        return ids

    def program_lines(self, result):
        return ORT_LOG.sub(b"", result.err)

    def csv_rows(self, name="out.csv"):
        data = self.read(name).decode("utf-8")
        self.assertTrue(data.startswith(HEADER), data)
        return [row.split(",") for row in data[len(HEADER):].splitlines()]

    def assert_scored(self, result, probabilities, doc="doc.txt", stderr=None):
        """The run printed the line and wrote the row that the window
        probabilities give; stderr, when given, is compared without the
        library's own log lines."""
        want = make_models.expected_figures(probabilities)
        self.assertIsNotNone(want)
        low, mean, high, weighted = want
        verdict = verdict_of(weighted)
        line = "%-13s  score=%.4f  %s\n" % ("AI-generated" if verdict else "Human-written", weighted, doc)
        self.assertEqual(0, result.status, repr(result))
        self.assertEqual(line.encode(), result.out, repr(result))
        if stderr is not None:
            self.assertEqual(stderr.encode(), self.program_lines(result), repr(result))
        (row,) = self.csv_rows()
        figures = ["%.4f" % v for v in (weighted, low, mean, high, weighted)]
        self.assertEqual([doc, "AI" if verdict else "HUMAN", figures[0], "1"] + figures[1:],
                         row[:8], "CSV row %r" % (row,))
        self.assertEqual(str(len(probabilities)), row[11], "chunks of CSV row %r" % (row,))

    def assert_stat_only(self, result, chunks, stderr):
        """Tier 2 gave nothing: the statistical score decides, the Tier 2
        columns are zero and the chunk count is what was cut."""
        self.assertEqual(0, result.status, repr(result))
        self.assertEqual(stderr.encode(), self.program_lines(result), repr(result))
        (row,) = self.csv_rows()
        self.assertEqual(row[8], row[2], "final score is the statistical score: %r" % (row,))
        self.assertEqual(["0", "0.0000", "0.0000", "0.0000", "0.0000"], row[3:8], repr(row))
        self.assertEqual(str(chunks), row[11], repr(row))
        verdict = "AI-generated" if row[1] == "AI" else "Human-written"
        self.assertEqual(("%-13s  score=%s  doc.txt\n" % (verdict, row[2])).encode(), result.out)


class WindowFigures(NeuralCase):
    """Documents of one window, exactly 766 and 767 tokens, and many windows:
    the program's figures equal numpy's over the same framed windows."""

    def test_window_counts(self):
        cases = [
            ("one short window", [("ai", 150)], 1),
            ("exactly 766 tokens", [("human", 300), ("any", 466)], 1),
            ("767 tokens", [("ai", 383), ("human", 384)], 2),
            ("1149 tokens", [("any", 1149)], 2),
            ("1150 tokens", [("human", 575), ("ai", 575)], 3),
            ("many windows", [("ai", 700), ("human", 900), ("any", 600), ("ai", 1300), ("human", 500)], 10),
        ]
        self.copy_fixture("bag.onnx")
        self.copy_fixture("vocab.spm.bin")
        for label, segments, windows in cases:
            with self.subTest(label):
                if os.path.exists(self.path("out.csv")):
                    os.remove(self.path("out.csv"))
                ids = self.write_doc(self.make_tokens(segments))
                probabilities = make_models.window_probabilities(ids)
                self.assertEqual(windows, len(probabilities))
                result = self.run_cli("doc.txt", "bag.onnx", "vocab.spm.bin", "--csv", "out.csv")
                self.assert_scored(result, probabilities,
                                   stderr=VOCAB_LINE + NO_DML + loaded("bag.onnx"))

    def test_details_and_cpu_line(self):
        self.copy_fixture("bag.onnx")
        self.copy_fixture("vocab.spm.bin")
        ids = self.write_doc(self.make_tokens([("ai", 500), ("human", 500)]))
        low, mean, high, weighted = make_models.expected_figures(make_models.window_probabilities(ids))
        result = self.run_cli("doc.txt", "bag.onnx", "vocab.spm.bin", "--cpu", "--details")
        self.assertRun(result, 0, err=VOCAB_LINE + CPU_LINE + loaded("bag.onnx"))
        block = ("ONNX tier (Tier 2)  : CPU\n"
                 "  Chunks              : 2\n"
                 "  ONNX min / mean / max: %.4f / %.4f / %.4f\n"
                 "  ONNX weighted mean   : %.4f\n" % (low, mean, high, weighted))
        self.assertIn(block.encode(), result.out)
        self.assertIn(b"FINAL SCORE         : %.4f\n" % weighted, result.out)

    def test_gpu_index_without_directml_runs_on_the_cpu(self):
        self.copy_fixture("bag.onnx")
        self.copy_fixture("vocab.spm.bin")
        ids = self.write_doc(self.make_tokens([("ai", 300)]))
        result = self.run_cli("doc.txt", "bag.onnx", "vocab.spm.bin", "--gpu", "7", "--csv", "out.csv")
        self.assert_scored(result, make_models.window_probabilities(ids),
                           stderr=VOCAB_LINE + NO_DML + loaded("bag.onnx"))

    def test_no_stat_scores_by_tier_2_alone(self):
        self.copy_fixture("bag.onnx")
        self.copy_fixture("vocab.spm.bin")
        ids = self.write_doc(self.make_tokens([("human", 700), ("ai", 200)]))
        result = self.run_cli("doc.txt", "bag.onnx", "vocab.spm.bin", "--no-stat", "--cpu", "--csv", "out.csv")
        self.assert_scored(result, make_models.window_probabilities(ids),
                           stderr=VOCAB_LINE + CPU_LINE + loaded("bag.onnx"))
        self.assertEqual(["0.5000", "0", "0"], self.csv_rows()[0][8:11])

    def test_batch_of_files_shares_one_session(self):
        self.copy_fixture("bag.onnx")
        self.copy_fixture("vocab.spm.bin")
        os.mkdir(self.path("docs"))
        expected = []
        for name, segments in [("a.txt", [("ai", 200)]), ("b.txt", [("human", 900)])]:
            ids = self.write_doc(self.make_tokens(segments), os.path.join("docs", name))
            expected.append(make_models.expected_figures(make_models.window_probabilities(ids)))
        result = self.run_cli("docs", "bag.onnx", "vocab.spm.bin", "--cpu", "--csv", "out.csv")
        self.assertEqual(0, result.status, repr(result))
        self.assertEqual(1, self.program_lines(result).count(b"[onnx] Loaded"), repr(result))
        rows = self.csv_rows()
        self.assertEqual(2, len(rows))
        for row, (low, mean, high, weighted) in zip(rows, expected):
            self.assertEqual(["1"] + ["%.4f" % v for v in (low, mean, high, weighted)], row[3:8], repr(row))


class InputBinding(NeuralCase):
    """Which model inputs are bound, and which models are refused."""

    def setUp(self):
        super().setUp()
        self.copy_fixture("vocab.spm.bin")
        self.ids = self.write_doc(self.make_tokens([("ai", 400), ("any", 500)]))

    def test_accepted_names_keep_their_case(self):
        cases = [
            ("upper_case.onnx", ("INPUT_IDS", "Attention_Mask", "Score")),
            ("input_mask.onnx", ("input_ids", "input_mask", "probability")),
        ]
        probabilities = make_models.window_probabilities(self.ids)
        for model, names in cases:
            with self.subTest(model):
                if os.path.exists(self.path("out.csv")):
                    os.remove(self.path("out.csv"))
                self.copy_fixture(model)
                result = self.run_cli("doc.txt", model, "vocab.spm.bin", "--csv", "out.csv")
                self.assert_scored(result, probabilities, stderr=VOCAB_LINE + NO_DML + loaded(model, *names))

    def test_refused_models_fall_back_to_the_statistical_tier(self):
        three = ("[onnx] model exposes 3 inputs, expected exactly 2 (input_ids + attention_mask); "
                 "refusing to guess the binding\n")
        unnamed = ("[onnx] could not identify input_ids / attention_mask by name; "
                   "refusing to guess the binding\n")
        missing = ("[onnx] g_ort.api->CreateSession(g_ort.env, widen(model_path), g_ort.opts, &g_ort.session): "
                   "Load model from missing.onnx failed:Load model missing.onnx failed. File doesn't exist\n")
        cases = [
            ("three_inputs.onnx", [], NO_DML + three),
            ("x_y.onnx", [], NO_DML + unnamed),
            ("two_masks.onnx", ["--cpu"], CPU_LINE + unnamed),
            ("missing.onnx", ["--cpu"], CPU_LINE + missing),
        ]
        for model, options, messages in cases:
            with self.subTest(model):
                if os.path.exists(self.path("out.csv")):
                    os.remove(self.path("out.csv"))
                if model != "missing.onnx":
                    self.copy_fixture(model)
                result = self.run_cli("doc.txt", model, "vocab.spm.bin", "--csv", "out.csv", *options)
                self.assert_stat_only(result, 0, VOCAB_LINE + messages + FALLBACK)

    def test_non_ascii_model_path(self):
        self.copy_fixture("bag.onnx", "modèle ü.onnx")
        result = self.run_cli("doc.txt", "modèle ü.onnx", "vocab.spm.bin", "--csv", "out.csv")
        self.assert_scored(result, make_models.window_probabilities(self.ids),
                           stderr=VOCAB_LINE + NO_DML + loaded("modèle ü.onnx"))


class WindowFailures(NeuralCase):
    def setUp(self):
        super().setUp()
        self.copy_fixture("vocab.spm.bin")

    def test_wrong_outputs_fail_every_window(self):
        ids = self.write_doc(self.make_tokens([("any", 800)]))
        self.assertEqual(2, len(make_models.window_spans(len(ids))))
        cases = [
            ("two_logits.onnx", "logits", "[onnx] unexpected output: dtype=1 count=2 (want FLOAT, 1)\n"),
            ("double_output.onnx", "probability", "[onnx] unexpected output: dtype=11 count=1 (want FLOAT, 1)\n"),
        ]
        for model, out, message in cases:
            with self.subTest(model):
                if os.path.exists(self.path("out.csv")):
                    os.remove(self.path("out.csv"))
                self.copy_fixture(model)
                result = self.run_cli("doc.txt", model, "vocab.spm.bin", "--csv", "out.csv")
                self.assert_stat_only(result, 2, VOCAB_LINE + NO_DML + loaded(model, out=out) + message * 2)

    def test_second_of_three_windows_fails_in_run(self):
        low = [w for w in self.pools["any"] if w[1] < make_models.SMALL_TABLE]
        high = [w for w in self.pools["any"] if w[1] >= make_models.SMALL_TABLE]
        tokens = self.make_tokens([("ai", 600), ("human", 600)])
        # Windows start at tokens 0, 383 and 766: only the second starts with
        # an id past the failing model's small table.
        for position in (0, 766):
            if tokens[position][1] >= make_models.SMALL_TABLE:
                tokens[position] = self.random.choice(low)
        tokens[383] = self.random.choice(high)
        ids = self.write_doc(tokens)
        bad = tokens[383][1]
        probabilities = make_models.window_probabilities(ids, fails=lambda start, _: start == 383)
        self.assertEqual(3, len(probabilities))
        self.copy_fixture("fails_on_first_token.onnx")
        result = self.run_cli("doc.txt", "fails_on_first_token.onnx", "vocab.spm.bin", "--cpu", "--csv", "out.csv")
        run_failed = ("[onnx] Run: Non-zero status code returned while running Gather node. Name:'' "
                      "Status Message: indices element out of data bounds, idx=%d must be within the "
                      "inclusive range [-%d,%d]\n" % (bad, make_models.SMALL_TABLE, make_models.SMALL_TABLE - 1))
        self.assert_scored(result, probabilities,
                           stderr=VOCAB_LINE + CPU_LINE + loaded("fails_on_first_token.onnx") + run_failed)

    def test_whitespace_only_text_gives_no_tokens(self):
        self.copy_fixture("bag.onnx")
        self.write("doc.txt", " \t\r\n" * 40)
        result = self.run_cli("doc.txt", "bag.onnx", "vocab.spm.bin", "--csv", "out.csv")
        self.assertRun(result, 3, out="",
                       err=VOCAB_LINE + NO_DML + loaded("bag.onnx")
                       + "[err ] tokenisation produced no tokens: doc.txt\n")
        self.assertEqual([], self.csv_rows())


class VocabularyConverter(NeuralCase):
    """The fixtures' vocabulary is written here from the SentencePiece model;
    the project's own converter, once built, must write the same file."""

    def test_converter_writes_the_same_vocabulary(self):
        converter = os.path.join(BUILD_DIR, "quorvane-vocab")
        if not os.path.exists(converter):
            self.skipTest("quorvane-vocab is not built in %s" % BUILD_DIR)
        result = self.run_cli(make_models.SMALL_MODEL, "converted.bin", program=converter)
        self.assertEqual(0, result.status, repr(result))
        with open(os.path.join(self.models, "vocab.spm.bin"), "rb") as f:
            want = f.read()
        got = self.read("converted.bin")
        # Bytes 28 to 31 are reserved and may hold anything.
        self.assertEqual(want[:28], got[:28])
        self.assertEqual(want[32:], got[32:])


class LibraryLoading(NeuralCase):
    """The library is looked for beside the program (then in the system's
    library directories), never in the working directory."""

    def setUp(self):
        super().setUp()
        self.copy_fixture("bag.onnx")
        self.copy_fixture("vocab.spm.bin")
        self.write_doc(self.make_tokens([("ai", 300)]))
        os.mkdir(self.path("bin"))
        self.program = self.path("bin", "quorvane")
        shutil.copy(QUORVANE, self.program)

    def test_refused_libraries(self):
        fakes = os.path.join(BUILD_DIR, "tests", "neural", "fakes")
        cases = [
            ("no library beside the program", None, "[onnx] libonnxruntime.so.1 not found in app dir\n"),
            ("no OrtGetApiBase", "libfake_ort_no_base.so", "[onnx] OrtGetApiBase missing in DLL\n"),
            ("GetApi gives null", "libfake_ort_no_api.so", "[onnx] GetApi(ORT_API_VERSION) failed\n"),
        ]
        # The real library in the working directory must not be picked up.
        shutil.copy(os.path.join(BUILD_DIR, "libonnxruntime.so.1"), self.path("libonnxruntime.so.1"))
        for label, fake, message in cases:
            with self.subTest(label):
                if os.path.exists(self.path("out.csv")):
                    os.remove(self.path("out.csv"))
                target = self.path("bin", "libonnxruntime.so.1")
                if os.path.exists(target):
                    os.remove(target)
                if fake is not None:
                    shutil.copy(os.path.join(fakes, fake), target)
                env = dict(os.environ, LD_LIBRARY_PATH=self.dir)
                result = self.run_cli("doc.txt", "bag.onnx", "vocab.spm.bin", "--csv", "out.csv",
                                      program=self.program, env=env)
                self.assert_stat_only(result, 0, VOCAB_LINE + message + FALLBACK)

    def test_no_onnx_opens_neither_vocabulary_nor_model_nor_library(self):
        # A library that would refuse to start, and no vocabulary or model:
        # with --no-onnx none of them is looked at.
        shutil.copy(os.path.join(BUILD_DIR, "tests", "neural", "fakes", "libfake_ort_no_base.so"),
                    self.path("bin", "libonnxruntime.so.1"))
        result = self.run_cli("doc.txt", "absent.onnx", "absent.spm.bin", "--no-onnx", "--csv", "out.csv",
                              program=self.program)
        self.assert_stat_only(result, 0, "")

    def test_missing_vocabulary_ends_the_run_before_the_csv_file(self):
        result = self.run_cli("doc.txt", "bag.onnx", "absent.spm.bin", "--csv", "out.csv", program=self.program)
        self.assertRun(result, 2, out="",
                       err="[vocab] Cannot open: absent.spm.bin\n[err ] Failed to load vocab: absent.spm.bin\n")
        self.assertFalse(os.path.exists(self.path("out.csv")))

    def test_library_beside_the_program_copy(self):
        shutil.copy(os.path.join(BUILD_DIR, "libonnxruntime.so.1"), self.path("bin", "libonnxruntime.so.1"))
        result = self.run_cli("doc.txt", "bag.onnx", "vocab.spm.bin", "--cpu", program=self.program)
        self.assertRun(result, 0, err=VOCAB_LINE + CPU_LINE + loaded("bag.onnx"))


if __name__ == "__main__":
    unittest.main()

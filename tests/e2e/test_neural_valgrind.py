"""Full scorings with the real ONNX Runtime library under valgrind memcheck:
no invalid access and no leak in the program's own code, on the path where
every window scores, where one window fails in Run, where every output is of
the wrong kind, and where a built session is refused and torn down. Reports
that start inside the library or the dynamic loader are suppressed by
tests/neural/valgrind.supp. Skipped when valgrind is not installed."""

import os
import shutil
import sys
import tempfile
import unittest

from harness import QUORVANE, SOURCE_DIR, CliTestCase

sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "neural"))
import make_models  # noqa: E402
from test_neural import ORT_LOG  # noqa: E402

VALGRIND = shutil.which("valgrind")
SUPPRESSIONS = os.path.join(SOURCE_DIR, "tests", "neural", "valgrind.supp")
ERROR_STATUS = 99


@unittest.skipIf(VALGRIND is None, "valgrind is not installed (apt-get install valgrind)")
@unittest.skipIf(os.environ.get("QUORVANE_SANITIZED") == "1",
                 "the program is built with AddressSanitizer, which valgrind cannot run; "
                 "the sanitized run checks the same errors and leaks")
class UnderValgrind(CliTestCase):
    @classmethod
    def setUpClass(cls):
        if not QUORVANE:
            raise unittest.SkipTest("QUORVANE_BIN is not set; run through ctest")
        cls.models = tempfile.mkdtemp(prefix="quorvane-models-")
        make_models.make_all(cls.models)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.models, ignore_errors=True)

    def setUp(self):
        super().setUp()
        shutil.copy(os.path.join(self.models, "vocab.spm.bin"), self.path("vocab.spm.bin"))
        words = make_models.single_piece_words()
        low = [w for w, i in words if i < make_models.SMALL_TABLE]
        high = [w for w, i in words if i >= make_models.SMALL_TABLE]
        # 1200 tokens: three windows, the second starting with an id that
        # the failing model's table does not hold.
        tokens = [low[(7 * k) % len(low)] for k in range(1200)]
        tokens[383] = high[0]
        self.write("doc.txt", " ".join(tokens))

    def memcheck(self, model, *options):
        shutil.copy(os.path.join(self.models, model), self.path(model))
        plain = self.run_cli("doc.txt", model, "vocab.spm.bin", "--cpu", *options)
        log = self.path("valgrind.log")
        checked = self.run_cli("--keep-debuginfo=yes", "--error-exitcode=%d" % ERROR_STATUS,
                               "--leak-check=full", "--errors-for-leak-kinds=definite,indirect,possible",
                               "--suppressions=" + SUPPRESSIONS, "--num-callers=40", "--log-file=" + log,
                               QUORVANE, "doc.txt", model, "vocab.spm.bin", "--cpu", *options,
                               program=VALGRIND)
        with open(log, "rb") as f:
            report = f.read().decode("utf-8", "replace")
        both = "\n--- without valgrind ---\n%r\n--- under valgrind ---\n%r\n--- valgrind log ---\n%s" % (
            plain, checked, report)
        self.assertNotEqual(ERROR_STATUS, checked.status, both)
        self.assertIn("ERROR SUMMARY: 0 errors", report, both)
        # Same behaviour with and without valgrind, the library's own
        # time-stamped log lines aside.
        self.assertEqual(plain.status, checked.status, both)
        self.assertEqual(plain.out, checked.out, both)
        self.assertEqual(ORT_LOG.sub(b"", plain.err), ORT_LOG.sub(b"", checked.err), both)
        return checked

    def test_every_window_scores(self):
        result = self.memcheck("bag.onnx", "--csv", "out.csv")
        self.assertEqual(0, result.status)
        self.assertTrue(self.read("out.csv").endswith(b",3\n"), self.read("out.csv"))

    def test_one_window_fails_in_run(self):
        result = self.memcheck("fails_on_first_token.onnx")
        self.assertIn(b"[onnx] Run: ", result.err, repr(result))

    def test_every_output_of_the_wrong_kind(self):
        result = self.memcheck("two_logits.onnx")
        self.assertEqual(3, result.err.count(b"[onnx] unexpected output: dtype=1 count=2 (want FLOAT, 1)\n"),
                         repr(result))

    def test_refused_model_is_torn_down(self):
        result = self.memcheck("three_inputs.onnx")
        self.assertIn(b"[warn] ONNX init failed; falling back to stat-only mode.\n", result.err, repr(result))


if __name__ == "__main__":
    unittest.main()

"""The token dump (--dump-tokens): which arguments name the document and the
vocabulary, the exit statuses, the exact output line, refused vocabulary
files, and how broken or unusual documents are segmented. A hand-made
vocabulary makes every id predictable."""

import os
import struct
import subprocess
import unittest

from harness import BUILD_DIR, QUORVANE, SOURCE_DIR, CliTestCase

# ---- helpers, also used by test_tokens_parity.py and test_vocab.py ----

CONVERTER = os.path.join(BUILD_DIR, "quorvane-vocab")
FIXTURES = os.path.join(SOURCE_DIR, "tests", "tokenizer", "fixtures")
DEFAULT_VOCAB = "desklib_academic.spm.bin"
B = "\u2581"


def model_path(name):
    return os.path.join(FIXTURES, name + ".model")


def convert(model, out):
    """Runs the built converter; fails loudly, since every later step needs its file."""
    proc = subprocess.run([CONVERTER, model, out], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if proc.returncode != 0:
        raise AssertionError("quorvane-vocab failed: %r" % (proc.stderr,))


def spmu_header(vocab_size, magic=b"SPMU", version=1, unk=3, cls=1, sep=2, pad=0):
    return magic + struct.pack("<IIiiiiI", version, vocab_size, unk, cls, sep, pad, 0xDEADBEEF)


def spmu_entry(piece, score, kind=1):
    raw = piece if isinstance(piece, bytes) else piece.encode("utf-8")
    return struct.pack("<H", len(raw)) + raw + struct.pack("<fB", score, kind)


SPECIALS = [("[PAD]", 0.0, 3), ("[CLS]", 0.0, 3), ("[SEP]", 0.0, 3), ("[UNK]", 0.0, 2)]


def spmu_file(pieces):
    return spmu_header(len(pieces)) + b"".join(spmu_entry(*p) for p in pieces)


# ids: 4 "▁", 5 "a", 6 "b", 7 "▁ab", 8 "é", 9 "e"; [UNK] is 3.
HAND_PIECES = SPECIALS + [(B, -2.0), ("a", -1.0), ("b", -1.0), (B + "ab", -1.0), ("\u00e9", -1.0), ("e", -1.0)]
LOADED = "[vocab] Loaded 10 pieces from %s\n"


class DumpArguments(CliTestCase):
    def setUp(self):
        super().setUp()
        self.write("doc.txt", "ab ab\n")
        self.vocab = spmu_file(HAND_PIECES)

    def test_default_vocabulary_from_the_working_directory(self):
        self.write(DEFAULT_VOCAB, self.vocab)
        self.assertRun(self.run_cli("doc.txt", "--dump-tokens"), 0, "7 7\n", LOADED % DEFAULT_VOCAB)

    def test_vocabulary_at_position_three_model_ignored(self):
        self.write("sub/v.bin", self.vocab)
        self.assertRun(self.run_cli("doc.txt", "no-such-model.onnx", "sub/v.bin", "--dump-tokens"), 0, "7 7\n",
                       LOADED % "sub/v.bin")

    def test_path_after_the_flag_is_not_a_vocabulary(self):
        self.write("v.bin", self.vocab)
        self.assertRun(self.run_cli("doc.txt", "--dump-tokens", "v.bin"), 2, "",
                       "[vocab] Cannot open: desklib_academic.spm.bin\n"
                       "[dump] vocab load failed: desklib_academic.spm.bin\n")

    def test_dash_at_position_three_keeps_the_default(self):
        self.write(DEFAULT_VOCAB, self.vocab)
        self.assertRun(self.run_cli("doc.txt", "model.onnx", "-v.bin", "--dump-tokens"), 0, "7 7\n",
                       LOADED % DEFAULT_VOCAB)

    def test_flag_alone_is_the_document(self):
        self.write(DEFAULT_VOCAB, self.vocab)
        self.assertRun(self.run_cli("--dump-tokens"), 2, "",
                       LOADED % DEFAULT_VOCAB + "[dump] empty/unreadable: --dump-tokens\n")
        self.write("--dump-tokens", "a")
        self.assertRun(self.run_cli("--dump-tokens"), 0, "4 5\n", LOADED % DEFAULT_VOCAB)

    def test_options_take_no_effect(self):
        self.write(DEFAULT_VOCAB, self.vocab)
        result = self.run_cli("doc.txt", "--csv", "--dump-tokens", "--no-stat", "--no-onnx", "--threshold", "x",
                              "--resume", "r.csv", "--about")
        self.assertRun(result, 0, "7 7\n", LOADED % DEFAULT_VOCAB)
        self.assertEqual(sorted(os.listdir(self.dir)), sorted([DEFAULT_VOCAB, "doc.txt"]))

    def test_every_kind_is_dumped(self):
        self.write(DEFAULT_VOCAB, self.vocab)
        cases = [
            ("doc.pdf", "ab ab", "7 7\n"),
            ("doc", "ab", "7\n"),
            ("page.html", "<html><body><p>ab <b>ab</b></p><script>b</script></body></html>", "7 7\n"),
            ("notes.md", "# ab\n\n**ab**\n", "7 7\n"),
        ]
        for name, content, ids in cases:
            with self.subTest(name=name):
                self.write(name, content)
                self.assertRun(self.run_cli(name, "--dump-tokens"), 0, ids, LOADED % DEFAULT_VOCAB)

    def test_documents_without_text(self):
        self.write(DEFAULT_VOCAB, self.vocab)
        self.write("empty.txt", b"")
        os.mkdir(self.path("folder.txt"))
        for name in ("empty.txt", "missing.txt", "folder.txt"):
            with self.subTest(name=name):
                self.assertRun(self.run_cli(name, "--dump-tokens"), 2, "",
                               LOADED % DEFAULT_VOCAB + "[dump] empty/unreadable: %s\n" % name)

    def test_whitespace_only_prints_an_empty_line(self):
        self.write(DEFAULT_VOCAB, self.vocab)
        self.write("blank.txt", " \t\r\n ")
        self.assertRun(self.run_cli("blank.txt", "--dump-tokens"), 0, "\n", LOADED % DEFAULT_VOCAB)

    def test_redirected_output_holds_only_the_ids(self):
        self.write(DEFAULT_VOCAB, self.vocab)
        with open(self.path("out.txt"), "wb") as out:
            status = subprocess.run([QUORVANE, "doc.txt", "--dump-tokens"], cwd=self.dir, stdout=out,
                                    stderr=subprocess.DEVNULL).returncode
        self.assertEqual(status, 0)
        self.assertEqual(self.read("out.txt"), b"7 7\n")

    def test_trained_vocabulary_from_the_converter(self):
        convert(model_path("small"), self.path(DEFAULT_VOCAB))
        self.write("prose.txt", "The program reads the file.")
        result = self.run_cli("prose.txt", "--dump-tokens")
        self.assertRun(result, 0, err="[vocab] Loaded 4000 pieces from desklib_academic.spm.bin\n")
        self.assertRegex(result.out.decode(), r"^\d+( \d+)*\n$")


class DumpSegmentation(CliTestCase):
    """Documents of broken, decomposed or unusual text on the hand-made vocabulary."""

    CASES = [
        ("two words", b"ab ab", "7 7"),
        ("whitespace runs of every kind", b"  ab\t\tb\r\n\r\na\n", "7 4 6 4 5"),
        ("decomposed e-acute is composed", "e\u0301".encode(), "4 8"),
        ("precomposed e-acute", "\u00e9".encode(), "4 8"),
        # One invalid byte anywhere leaves the whole text unnormalised, so
        # the combining accent stays apart and is unknown.
        ("invalid byte blocks normalisation", b"e\xcc\x81 \xff", "4 9 3 4 3"),
        ("lone continuation bytes", b"a\x80\x80b", "4 5 3 6"),
        ("truncated final character", b"ab\xc3", "7 3"),
        ("NUL byte", b"a\x00b", "4 5 3 6"),
        ("unknown characters in a row", "\u65e5\u672c\u8a9e".encode(), "4 3"),
        ("emoji", "ab \U0001F600\U0001F600".encode(), "7 4 3"),
        # E4 announces three bytes; the unknown step takes them unseen (E4, a
        # and the first byte of the next word mark), the rest of the mark
        # follows as stray bytes and b loses its word start.
        ("broken lead byte before a word", b"\xe4a b", "4 3 6"),
        ("no-break space inside a word", b"a\xc2\xa0b", "4 5 3 6"),
        ("byte-order mark is dropped", b"\xef\xbb\xbfab", "7"),
    ]

    def test_segmentation(self):
        self.write(DEFAULT_VOCAB, spmu_file(HAND_PIECES))
        for name, content, ids in self.CASES:
            with self.subTest(name=name):
                self.write("doc.txt", content)
                self.assertRun(self.run_cli("doc.txt", "--dump-tokens"), 0, ids + "\n", LOADED % DEFAULT_VOCAB)


class DumpRefusedVocabulary(CliTestCase):
    """Every refusal of the loader ends the dump with its own message and status 2."""

    def test_refusals(self):
        specials = b"".join(spmu_entry(*p) for p in SPECIALS)
        whole = spmu_file(HAND_PIECES)
        cases = [
            ("31 bytes", whole[:31], "[vocab] Header read failed\n"),
            ("bad magic", spmu_header(4, magic=b"SPMX") + specials, "[vocab] Bad magic (expected SPMU)\n"),
            ("version 2", spmu_header(4, version=2) + specials, "[vocab] Unsupported version 2\n"),
            ("too many pieces", spmu_header(1000001) + specials,
             "[vocab] Implausible vocab_size 1000001 (max 1000000)\n"),
            ("swapped specials", spmu_header(4, unk=0, pad=3) + specials,
             "[vocab] Special-token mismatch: PAD=3 CLS=1 SEP=2 UNK=0 (expected 0/1/2/3)\n"),
            ("no pieces", spmu_header(0), "[vocab] Too few pieces: 0 (need at least 4 for PAD, CLS, SEP, UNK)\n"),
            ("a million announced", spmu_header(1000000) + specials, "[vocab] Truncated at entry 4\n"),
            ("length 65,535 past the end", spmu_header(5) + specials + b"\xff\xff" + b"q" * 100,
             "[vocab] Truncated piece 4\n"),
            ("zero length, no score", spmu_header(5) + specials + b"\x00\x00\x01", "[vocab] Truncated tail at entry 4\n"),
            ("cut inside the score of entry 5", whole[:len(spmu_file(HAND_PIECES[:5])) + 2 + 1 + 2],
             "[vocab] Truncated tail at entry 5\n"),
            ("cut right after entry 4", whole[:len(spmu_file(HAND_PIECES[:5]))], "[vocab] Truncated at entry 5\n"),
        ]
        self.write("doc.txt", "ab")
        for name, content, message in cases:
            with self.subTest(name=name):
                self.write(DEFAULT_VOCAB, content)
                self.assertRun(self.run_cli("doc.txt", "--dump-tokens"), 2, "",
                               message + "[dump] vocab load failed: desklib_academic.spm.bin\n")

    def test_vocabulary_is_checked_before_the_document(self):
        self.write(DEFAULT_VOCAB, b"SPMU")
        self.assertRun(self.run_cli("missing.txt", "--dump-tokens"), 2, "",
                       "[vocab] Header read failed\n[dump] vocab load failed: desklib_academic.spm.bin\n")


if __name__ == "__main__":
    unittest.main()

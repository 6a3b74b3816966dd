"""The token dump against the reference SentencePiece encoder (spm_encode) on
the two trained fixture models, converted by the built quorvane-vocab.

The reference gets the same text the way our pipeline sees it before
segmentation: NFC when the text is valid UTF-8 (the fixtures were trained
with the identity normaliser, so the reference does not compose by itself;
ours is all or nothing and skips invalid text), every run of tab, LF, CR and
space turned into one space, on a single line.

The ids are equal except where the two tokenizers differ by design; each
difference is pinned by a test in TokenDifferences:
- sums and comparisons: ours adds and compares in single precision; the
  reference adds a piece's score in double precision, compares that double
  with the stored single-precision total and only then rounds. Segmentations
  whose totals are equal but for rounding ("(iii)" as i+ii or ii+i) can
  therefore go either way;
- an unknown character scores with the [UNK] piece's own score (0 in these
  models), where the reference charges the lowest piece score minus 10, and
  the totals carried past it differ from there on;
- the unknown step covers as many bytes as a broken lead byte announces,
  where the reference replaces each invalid byte by U+FFFD on its own;
- the [UNK] piece is a piece like any other here, so the literal text
  "[UNK]" is segmented as id 3; the reference keeps it out of its trie;
- decomposed text is composed here, so its ids are those the reference gives
  for the composed text, not for the decomposed bytes.
Where a corpus document comes out differently, the test requires the
difference to be exactly one of these: a transcription of our rules in
Python must reproduce our ids and a transcription of the reference's rules
its ids, for the same text."""

import os
import random
import re
import shutil
import struct
import subprocess
import unicodedata
import unittest

import numpy
import sentencepiece
from sentencepiece import sentencepiece_model_pb2

from harness import CliTestCase
from test_tokens import DEFAULT_VOCAB, convert, model_path

WHITESPACE_RUN = re.compile(rb"[\t\n\r ]+")

PROSE = [
    "The committee met on Tuesday to review the budget. After a long discussion, "
    "they agreed to postpone the decision until the next quarter's figures were available.",
    "It was the best of times, it was the worst of times; it was the age of wisdom, "
    "it was the age of foolishness...",
    "She said: \"Don't forget to bring the umbrella!\" (It rained all afternoon, as usual.)",
    "Version 2.4.1 fixes a crash in parse_config() when the file ends in a backslash; "
    "see https://example.org/issues/1234 for details. Thanks to J. R. Smith & co.",
    "1. Install the package.\n2. Run `make check`.\n3. Report any failure to the mailing list <dev@example.org>.",
    "  Leading spaces,\ttabs\t\tand\r\nWindows line ends\rand lone carriage returns   between words  \n\n",
    "THIS SOFTWARE IS PROVIDED \"AS IS\" AND ANY EXPRESS OR IMPLIED WARRANTIES ARE DISCLAIMED.",
    "a b c d e f g h i j k l m n o p q r s t u v w x y z 0 1 2 3 4 5 6 7 8 9 ! ? . , ; : - _ = + * / \\ | @ # $ % ^ & ~",
    "Supercalifragilisticexpialidocious antidisestablishmentarianism floccinaucinihilipilification.",
    "x" * 300 + " " + "ab" * 200,
]

ACCENTED = [
    "Caf\u00e9 na\u00efve r\u00e9sum\u00e9 fa\u00e7ade \u00c5ngstr\u00f6m Z\u00fcrich S\u00e3o Paulo Espa\u00f1a",
    "The \u00e9lite co\u00f6perate in the na\u00efve r\u00f4le of a d\u00e9b\u00fbtante.",
    "\u1e9b\u0323 and \u212b and \u2126: canonical singletons and a long s with dot.",
]

SCRIPTS = [
    "\u039a\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1 \u03ba\u03cc\u03c3\u03bc\u03b5",  # Greek
    "\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440!",  # Cyrillic
    "\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645",  # Arabic
    "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd",  # Hebrew
    "\u0928\u092e\u0938\u094d\u0924\u0947 \u0926\u0941\u0928\u093f\u092f\u093e",  # Devanagari
    "\u65e5\u672c\u8a9e\u306e\u6587\u7ae0\u3067\u3059\u3002\u4e2d\u6587 text \ud55c\uad6d\uc5b4",
    "\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35 mixed with English words",
]

EMOJI = [
    "Great job \U0001F600\U0001F44D\U0001F3FD! \U0001F468\u200D\U0001F469\u200D\U0001F467 family \U0001F1E9\U0001F1EA flag",
    "\u2764\ufe0f love \u2728 sparkles \U0001F680launch",
]

UNKNOWN = [
    "private \ue000\ue001 use and \U0010FFFD plane sixteen",
    "control \x01\x02 bytes, form\x0cfeed, vertical\x0btab, no-break\u00a0space, ideographic\u3000space",
    "NUL\x00inside and \u2581 the document's own boundary mark \u2581\u2581twice",
    "zero\u200bwidth and soft\u00adhyphen and \ufeffword joiner",
]

# Invalid UTF-8 of the kinds that the announced-length rule and U+FFFD
# replacement treat alike: a stray byte, lone continuations, a surrogate
# form, an overlong form and a truncated last character.
INVALID = [
    b"Stray \xff byte and \xfe another",
    b"lone \x80\x80 continuation \xbf bytes",
    b"surrogate \xed\xa0\x80 form",
    b"overlong \xc0\xaf slash",
    b"caf\xc3",
    b"e\xcc\x81 decomposed beside an invalid \xff byte stays decomposed",
    b"ends in a cut character \xe4\xb8",
]


def random_documents(count, seed):
    """Random mixtures of words, accented and foreign letters, emoji and whitespace."""
    rng = random.Random(seed)
    # Without the long repetitive words of PROSE: they are near-ties by
    # construction and pinned once in the fixed corpus and TokenDifferences.
    words = [w for w in re.findall(r"\S+", " ".join(PROSE)) if len(w) < 40]
    extras = list("\u00e9\u00fc\u00f1\u03a9\u65e5\u0416") + ["\U0001F600", "e\u0301", "\u00a0", "-", "'"]
    docs = []
    for _ in range(count):
        parts = []
        for _ in range(rng.randrange(5, 60)):
            roll = rng.random()
            parts.append(rng.choice(words) if roll < 0.7 else rng.choice(extras) if roll < 0.9
                         else "".join(rng.choice(words)[:3] for _ in range(3)))
            parts.append(rng.choice([" ", " ", " ", "", "\n", "\t", "  "]))
        docs.append("".join(parts))
    return docs


def as_bytes(doc):
    return doc if isinstance(doc, bytes) else doc.encode("utf-8")


def reference_line(raw):
    """The text as the reference should see it: NFC if valid, whitespace runs as one space."""
    try:
        raw = unicodedata.normalize("NFC", raw.decode("utf-8")).encode("utf-8")
    except UnicodeDecodeError:
        pass
    return WHITESPACE_RUN.sub(b" ", raw).strip(b" ")


def reference_unknown_score(model):
    """What the reference charges for an unknown character: the lowest normal piece score minus 10."""
    processor = sentencepiece.SentencePieceProcessor(model_file=model)
    return min(processor.get_score(i) for i in range(processor.get_piece_size())
               if not (processor.is_control(i) or processor.is_unknown(i))) - 10.0


def set_unknown_score(vocab_path, score):
    """Rewrites the score of entry 3 ([UNK]) of a vocabulary file in place."""
    with open(vocab_path, "r+b") as f:
        data = bytearray(f.read())
        at = 32
        for _ in range(3):
            at += 2 + struct.unpack_from("<H", data, at)[0] + 5
        length = struct.unpack_from("<H", data, at)[0]
        assert data[at + 2:at + 2 + length] == b"[UNK]"
        struct.pack_into("<f", data, at + 2 + length, score)
        f.seek(0)
        f.write(data)


class Transcription:
    """Both segmentation rule sets written out plainly over code points, for
    explaining a difference; far too slow for anything but a check."""

    def __init__(self, model):
        processor = sentencepiece.SentencePieceProcessor(model_file=model)
        self.ours, self.reference = {}, {}
        for i in range(processor.get_piece_size()):
            piece, score = processor.id_to_piece(i), numpy.float32(processor.get_score(i))
            if not processor.is_control(i):
                self.ours.setdefault(piece, (i, score))
            if not (processor.is_control(i) or processor.is_unknown(i)):
                self.reference.setdefault(piece, (i, score))
        self.longest = max(len(p) for p in self.ours)
        self.ours_unknown = numpy.float32(processor.get_score(3))
        self.reference_unknown = numpy.float32(reference_unknown_score(model))

    def ids(self, line, rule):
        text = "\u2581" + line.replace(" ", "\u2581")
        pieces = self.ours if rule == "ours" else self.reference
        n = len(text)
        best, back = [None] * (n + 1), [None] * (n + 1)
        best[0] = numpy.float32(0)

        def relax(i, length, piece_id, score):
            if rule == "ours":  # single precision throughout
                total = numpy.float32(best[i] + score)
                better = best[i + length] is None or total > best[i + length]
            else:  # double sum, compared with the stored float, then rounded
                exact = float(best[i]) + float(score)
                better = best[i + length] is None or exact > float(best[i + length])
                total = numpy.float32(exact)
            if better:
                best[i + length], back[i + length] = total, (piece_id, length)

        for i in range(n):
            if best[i] is None:
                continue
            any_piece = single = False
            for length in range(1, min(self.longest, n - i) + 1):
                found = pieces.get(text[i:i + length])
                if found:
                    any_piece, single = True, single or length == 1
                    relax(i, length, *found)
            if rule == "ours" and not any_piece:
                relax(i, 1, 3, self.ours_unknown)
            if rule == "reference" and not single:
                relax(i, 1, 3, self.reference_unknown)
        ids, k = [], n
        while k > 0:
            ids.append(back[k][0])
            k -= back[k][1]
        collapsed = []
        for piece_id in reversed(ids):
            if not (piece_id == 3 and collapsed and collapsed[-1] == 3):
                collapsed.append(piece_id)
        return " ".join(map(str, collapsed))


def spm_ids(model, lines, cwd):
    """One spm_encode run over all lines; returns one id string per line."""
    source = os.path.join(cwd, "reference-input.txt")
    with open(source, "wb") as f:
        f.write(b"".join(line + b"\n" for line in lines))
    out = subprocess.run(["spm_encode", "--model=" + model, "--output_format=id", "--input=" + source],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True).stdout
    return out.decode().split("\n")[:len(lines)]


class ReferenceTestCase(CliTestCase):
    def setUp(self):
        super().setUp()
        if not shutil.which("spm_encode"):
            self.skipTest("spm_encode (Debian package sentencepiece) is not installed")


class TokenParity(ReferenceTestCase):
    def dump(self, raw):
        self.write("doc.txt", raw)
        result = self.run_cli("doc.txt", "--dump-tokens")
        self.assertEqual(result.status, 0, repr(result))
        return result.out.decode().rstrip("\n")

    def check_corpus(self, name, docs):
        model = model_path(name)
        convert(model, self.path(DEFAULT_VOCAB))
        raws = [as_bytes(d) for d in docs]
        lines = [reference_line(r) for r in raws]
        expected = spm_ids(model, lines, self.dir)
        transcription = None
        differing = 0
        for raw, line, ids in zip(raws, lines, expected):
            with self.subTest(model=name, doc=raw[:60]):
                got = self.dump(raw)
                if got == ids:
                    continue
                # Valid text only: invalid bytes have no code points to transcribe.
                differing += 1
                text = line.decode("utf-8")
                transcription = transcription or Transcription(model)
                self.assertEqual(transcription.ids(text, "reference"), ids, "the reference's rules explain its ids")
                self.assertEqual(transcription.ids(text, "ours"), got, "our rules explain ours")
        # The differences stay exceptions: near-ties and unknown characters.
        self.assertLessEqual(differing * 10, len(raws), "%d of %d documents differ" % (differing, len(raws)))

    def test_fixed_corpus(self):
        corpus = PROSE + ACCENTED + [unicodedata.normalize("NFD", t) for t in ACCENTED] + SCRIPTS + EMOJI + \
            UNKNOWN + INVALID
        for name in ("small", "large"):
            self.check_corpus(name, corpus)

    def test_licence_texts(self):
        # Paragraph by paragraph: many documents of real prose.
        texts = []
        for path in ("/usr/share/common-licenses/GPL-3", "/usr/share/common-licenses/Apache-2.0"):
            if os.path.exists(path):
                with open(path, "rb") as f:
                    texts += [p for p in re.split(rb"\n\s*\n", f.read()) if p.strip()][:60]
        if not texts:
            self.skipTest("no licence texts on this machine")
        for name in ("small", "large"):
            self.check_corpus(name, texts)

    def test_random_mixtures(self):
        for name in ("small", "large"):
            self.check_corpus(name, random_documents(100, seed=1216))


class TokenDifferences(ReferenceTestCase):
    """Where the reference and this tokenizer part by design."""

    def test_unknown_step_scores_with_the_unknown_piece(self):
        # small.model plus one piece that spans the unknown letter Omega. Here
        # the path through [UNK] (score 0) costs less than that piece (-15);
        # the reference charges min_score - 10 (about -21) for the unknown
        # character and takes the spanning piece.
        model = sentencepiece_model_pb2.ModelProto()
        with open(model_path("small"), "rb") as f:
            model.ParseFromString(f.read())
        added = model.pieces.add()
        added.piece = "\u2581\u03a9s"
        added.score = -15.0
        crafted = self.path("crafted.model")
        with open(crafted, "wb") as f:
            f.write(model.SerializeToString())
        convert(crafted, self.path(DEFAULT_VOCAB))
        processor = sentencepiece.SentencePieceProcessor(model_file=crafted)
        boundary, s = processor.piece_to_id("\u2581"), processor.piece_to_id("s")
        self.assertEqual(spm_ids(crafted, ["\u03a9s".encode()], self.dir), ["4000"])
        self.write("doc.txt", "\u03a9s")
        self.assertRun(self.run_cli("doc.txt", "--dump-tokens"), 0, "%s 3 %s\n" % (boundary, s))

    def test_unknown_score_moves_later_near_ties(self):
        # "b"+"aba" repeated against one "ba" somewhere: equal sums but for
        # rounding, and the rounding depends on the total carried from the
        # unknown character at the start. Kept short: on a longer run a tie
        # further on also parts by precision alone, whatever the unknown score.
        model = model_path("large")
        raw = ("\u65e5 " + "ab" * 50).encode()
        (reference,) = spm_ids(model, [raw], self.dir)
        self.write("doc.txt", raw)
        convert(model, self.path(DEFAULT_VOCAB))
        as_converted = self.run_cli("doc.txt", "--dump-tokens")
        self.assertEqual(as_converted.status, 0)
        self.assertNotEqual(as_converted.out.decode(), reference + "\n")
        self.assertEqual(sorted(as_converted.out.split()), sorted(reference.encode().split()),
                         "the same pieces, one of them placed elsewhere")
        set_unknown_score(self.path(DEFAULT_VOCAB), reference_unknown_score(model))
        self.assertRun(self.run_cli("doc.txt", "--dump-tokens"), 0, reference + "\n")

    def test_near_ties_follow_single_precision(self):
        # "(iii)" as i+ii or ii+i: the same pieces, totals equal but for
        # rounding. Which way the rounding goes depends on the total carried
        # into the tie: after this lead our single-precision comparison and
        # the reference's double-precision one part, while the same words
        # with a shorter lead agree.
        model = model_path("small")
        convert(model, self.path(DEFAULT_VOCAB))
        processor = sentencepiece.SentencePieceProcessor(model_file=model)
        i, ii = processor.piece_to_id("i"), processor.piece_to_id("ii")
        line = b"percent (50%) or more of the outstanding shares, or (iii) beneficial ownership."
        short = b"or (iii) beneficial ownership."
        reference, short_reference = spm_ids(model, [line, short], self.dir)
        self.assertIn("%d %d" % (ii, i), reference)
        self.write("doc.txt", line)
        result = self.run_cli("doc.txt", "--dump-tokens")
        self.assertRun(result, 0, reference.replace("%d %d" % (ii, i), "%d %d" % (i, ii)) + "\n")
        transcription = Transcription(model)
        self.assertEqual(transcription.ids(line.decode(), "reference"), reference)
        self.assertEqual(transcription.ids(line.decode(), "ours") + "\n", result.out.decode())
        self.assertIn("%d %d" % (i, ii), short_reference)
        self.write("doc.txt", short)
        self.assertRun(self.run_cli("doc.txt", "--dump-tokens"), 0, short_reference + "\n")

    def test_literal_unknown_piece_text(self):
        model = model_path("small")
        convert(model, self.path(DEFAULT_VOCAB))
        processor = sentencepiece.SentencePieceProcessor(model_file=model)
        boundary = processor.piece_to_id("\u2581")
        self.write("doc.txt", "[UNK] [CLS]")
        # [UNK] is a normal candidate here (only control pieces are left out);
        # [CLS] is a control piece and never matches.
        expected = [boundary, 3] + spm_ids(model, [b"[CLS]"], self.dir)[0].split()
        self.assertRun(self.run_cli("doc.txt", "--dump-tokens"), 0, " ".join(map(str, expected)) + "\n")
        self.assertNotIn(" 3 ", " %s " % spm_ids(model, [b"[UNK]"], self.dir)[0])

    def test_broken_lead_byte_covers_what_it_announces(self):
        model = model_path("large")
        convert(model, self.path(DEFAULT_VOCAB))
        processor = sentencepiece.SentencePieceProcessor(model_file=model)
        x, ab, c = (processor.piece_to_id(p) for p in ("\u2581x", "ab", "\u2581c"))
        self.assertNotIn(3, (x, ab, c), "all three are pieces of the model")
        raw = b"x\xe4ab c"
        # The reference: x, U+FFFD, "ab", c. Here E4 takes "a" and "b" into the unknown step.
        self.assertEqual(spm_ids(model, [raw], self.dir), ["%d 3 %d %d" % (x, ab, c)])
        self.write("doc.txt", raw)
        self.assertRun(self.run_cli("doc.txt", "--dump-tokens"), 0, "%d 3 %d\n" % (x, c))

    def test_decomposed_text_is_composed_first(self):
        convert(model_path("large"), self.path(DEFAULT_VOCAB))
        decomposed = unicodedata.normalize("NFD", "Caf\u00e9 na\u00efve").encode()
        composed, raw = spm_ids(model_path("large"), [reference_line(decomposed), decomposed], self.dir)
        self.assertNotEqual(composed, raw)
        self.write("doc.txt", decomposed)
        self.assertRun(self.run_cli("doc.txt", "--dump-tokens"), 0, composed + "\n")


if __name__ == "__main__":
    unittest.main()

"""quorvane-vocab, the converter from a SentencePiece model to the flat
vocabulary file: usage, refusals with their messages, and an output file that
is either complete or absent."""

import os
import resource
import signal
import struct
import subprocess
import unittest

from sentencepiece import sentencepiece_model_pb2

from harness import CliTestCase, Result
from test_tokens import CONVERTER, model_path

USAGE = ("Usage: quorvane-vocab MODEL.model OUT.bin\n"
         "  Converts a SentencePiece Unigram model into quorvane's vocabulary file.\n")


def varint(data, at):
    value, shift = 0, 0
    while True:
        byte = data[at]
        value |= (byte & 0x7F) << shift
        at, shift = at + 1, shift + 7
        if not byte & 0x80:
            return value, at


def payload_past_cut(data, cut):
    """Where a reader of data[:cut] finds its first length-delimited field cut
    short: the offset of that field's payload. A model's top level is its
    pieces, each a length-delimited message, so the walk meets nothing else
    before the cut."""
    at = 0
    while True:
        assert at < cut, "the cut falls between two fields"
        key, at = varint(data, at)
        assert key & 7 == 2, "a length-delimited field"
        length, at = varint(data, at)
        assert at <= cut, "the cut falls inside a field's key or length"
        if at + length > cut:
            return at
        at += length


class Converter(CliTestCase):
    def convert(self, *args):
        return self.run_cli(*args, program=CONVERTER)

    def small_model(self):
        model = sentencepiece_model_pb2.ModelProto()
        with open(model_path("small"), "rb") as f:
            model.ParseFromString(f.read())
        return model

    def save(self, name, model):
        return self.write(name, model.SerializeToString())

    def test_usage(self):
        for args in ((), ("a.model",), ("a.model", "b.bin", "c")):
            with self.subTest(args=args):
                self.assertRun(self.convert(*args), 1, "", USAGE)

    def test_converts_and_replaces(self):
        self.write("out.bin", "an older vocabulary")
        self.assertRun(self.convert(model_path("small"), "out.bin"), 0,
                       "quorvane-vocab: wrote 4000 pieces to out.bin\n", "")
        data = self.read("out.bin")
        magic, version, size, unk, cls, sep, pad = struct.unpack_from("<4sIIiiii", data)
        self.assertEqual((magic, version, size, unk, cls, sep, pad), (b"SPMU", 1, 4000, 3, 1, 2, 0))
        self.assertEqual(data[32:32 + 2 + 5 + 5], struct.pack("<H", 5) + b"[PAD]" + struct.pack("<fB", 0.0, 3))
        self.assertEqual(os.listdir(self.dir), ["out.bin"])
        self.assertEqual(os.stat(self.path("out.bin")).st_mode & 0o777, 0o644)

    def test_refusals_leave_no_file(self):
        self.write("notes.txt", "Just some text.\n")
        self.write("empty.model", b"")
        swapped = self.small_model()
        swapped.pieces[0].piece, swapped.pieces[1].piece = "[CLS]", "[PAD]"
        self.save("swapped.model", swapped)
        renamed = self.small_model()
        renamed.pieces[3].piece = "<unk>"
        self.save("renamed.model", renamed)
        short = sentencepiece_model_pb2.ModelProto()
        for text in ("[PAD]", "[CLS]", "[SEP]"):
            short.pieces.add().piece = text
        self.save("short.model", short)
        long_piece = self.small_model()
        long_piece.pieces[10].piece = "x" * 70000
        self.save("long.model", long_piece)
        with open(model_path("small"), "rb") as f:
            whole = f.read()
        self.write("cut.model", whole[:1000])
        cases = [
            ("missing.model", "quorvane-vocab: cannot open missing.model\n"),
            (".", "quorvane-vocab: cannot open .\n"),
            ("notes.txt", "quorvane-vocab: notes.txt is not a SentencePiece model (field runs past the end at byte 2)\n"),
            ("empty.model", "quorvane-vocab: empty.model is not a SentencePiece model (no pieces)\n"),
            ("cut.model", "quorvane-vocab: cut.model is not a SentencePiece model (field runs past the end at byte %d)\n"
             % payload_past_cut(whole, 1000)),
            ("swapped.model", 'quorvane-vocab: swapped.model: piece 0 is "[CLS]", expected "[PAD]"\n'),
            ("renamed.model", 'quorvane-vocab: renamed.model: piece 3 is "<unk>", expected "[UNK]"\n'),
            ("short.model", "quorvane-vocab: short.model has 3 pieces; ids 0 to 3 must be [PAD], [CLS], [SEP], [UNK]\n"),
            ("long.model", "quorvane-vocab: long.model: piece 10 is 70000 bytes long (at most 65535 fit)\n"),
        ]
        before = sorted(os.listdir(self.dir))
        for name, message in cases:
            with self.subTest(name=name):
                self.assertRun(self.convert(name, "out.bin"), 2, "", message)
                self.assertEqual(sorted(os.listdir(self.dir)), before)

    def test_unwritable_target_leaves_nothing(self):
        self.assertRun(self.convert(model_path("small"), "no-dir/out.bin"), 2, "",
                       "quorvane-vocab: cannot create a temporary file beside no-dir/out.bin: "
                       "No such file or directory\n")
        os.mkdir(self.path("taken"))
        self.assertRun(self.convert(model_path("small"), "taken"), 2, "",
                       "quorvane-vocab: cannot write taken: Is a directory\n")
        self.assertEqual(sorted(os.listdir(self.dir)), ["taken"])
        self.assertEqual(os.listdir(self.path("taken")), [])

    def test_failed_write_keeps_the_old_file(self):
        # A file size limit makes the write fail halfway through (SIGXFSZ
        # ignored, so write() reports EFBIG instead of killing the process).
        self.write("out.bin", "the previous vocabulary")

        def limit():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (10000, 10000))

        proc = subprocess.run([CONVERTER, model_path("small"), "out.bin"], cwd=self.dir, preexec_fn=limit,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertRun(Result(proc.returncode, proc.stdout, proc.stderr), 2, "",
                       "quorvane-vocab: cannot write out.bin: File too large\n")
        self.assertEqual(os.listdir(self.dir), ["out.bin"])
        self.assertEqual(self.read("out.bin"), b"the previous vocabulary")

if __name__ == "__main__":
    unittest.main()

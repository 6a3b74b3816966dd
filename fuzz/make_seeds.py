#!/usr/bin/python3
"""Writes the seed corpora under fuzz/corpus/: small real inputs of each kind.

Run again after changing it; files are named by content so reruns are stable.
"""
import hashlib
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
CORPUS = os.path.join(HERE, "corpus")
HEADER = (b"filename,verdict,final_score,onnx_used,onnx_min,onnx_mean,onnx_max,onnx_weighted,"
          b"stat_score,word_count,sentence_count,chunks\n")


def put(target, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    name = hashlib.sha1(data).hexdigest()[:16]
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


def example(path):
    with open(os.path.join(ROOT, "examples", path), "rb") as f:
        return f.read()


def spmu(pieces, version=1, ids=(3, 1, 2, 0), count=None):
    """pieces: (bytes, score, type) in id order; ids: unk, cls, sep, pad."""
    count = len(pieces) if count is None else count
    out = b"SPMU" + struct.pack("<IIiiii", version, count, *ids) + b"\0" * 4
    for text, score, kind in pieces:
        out += struct.pack("<H", len(text)) + text + struct.pack("<fB", score, kind)
    return out


HTML = [
    example("field-notes.html"),
    b"<p>Hi</p> a<br/>b",
    b"x<!-- note -->y <SCRIPT>var a = 1 < 2;</Script> after",
    b"<style>p > a {}</STYLE>x text <unclosed",
    b"<script>a</scripts>b </p>stray",
    b"&amp; &lt;b&gt; &#65;&#x42; &#x10FFFF; &#1114112; &nbsp;&copy;&hellip; &bogus; & ;",
    b"&#xD800; &#0; &#x; &#; &ampamp; &AMP; &hellip &mdash;x",
]
MARKDOWN = [
    example("essay-human.md"),
    example("letters/thank-you.md"),
    b"# Title\n## Sub ##\n* item\n- item\n+ item\n> quote\n",
    b"**bold** __b__ *i* _i_ snake_case 2*3",
    b"[link](http://x) ![img](y.png) ![alt] (z) [a](b",
    b"```\ncode\n``` ~~~x~~~ `inline` ` open",
]
TEXT = [
    example("report-generated.txt"),
    example("letters/to-the-council.txt"),
    b"\xEF\xBB\xBFline one\r\nline two\rline three\n",
    "Caf\u00e9 na\u0131ve \u00c5ngstr\u00f6m e\u0301 \ud55c\uad6d\uc5b4 \u2581 \U0001F600".encode(),
    b"bad \xC3 utf-8 \xFF\xFE and \xE2\x82 cut \xF0\x9F\x98",
    b"The quick brown fox jumps over the lazy dog.\n\tTabs  and   spaces.",
]


def main():
    for data in HTML:
        put("fuzz_strip_html_tags", data)
        put("fuzz_decode_html_entities", data)
    for data in MARKDOWN:
        put("fuzz_strip_markdown", data)
    # load_document: the first byte picks the kind (0 text, 1 Markdown, 2 HTML, 3 unknown).
    for data in TEXT:
        put("fuzz_load_document", b"\x00" + data)
        put("fuzz_load_document", b"\x03" + data)
    for data in MARKDOWN:
        put("fuzz_load_document", b"\x01" + data)
    for data in HTML:
        put("fuzz_load_document", b"\x02" + data)
    put("fuzz_load_document", b"\x00")
    put("fuzz_load_document", b"\x02\xEF\xBB\xBF")

    for data in TEXT + MARKDOWN[2:]:
        put("fuzz_encode_unigram", data)

    base = [(b"<pad>", 0.0, 3), (b"<cls>", 0.0, 3), (b"<sep>", 0.0, 3), (b"<unk>", -10.0, 2)]
    words = [(w.encode(), -float(i + 1), 1) for i, w in enumerate(
        ["\u2581", "\u2581the", "th", "e", "\u2581a", "a", "b", "ab", "abc", "\u00e9", "x"])]
    put("fuzz_load_vocab", spmu(base))
    put("fuzz_load_vocab", spmu(base + words))
    # Duplicates (lowest id wins), a control piece shadowing a normal one,
    # an empty piece, a long piece, equal scores for ties.
    put("fuzz_load_vocab", spmu(base + [(b"ab", -1.0, 1), (b"ab", -0.5, 1), (b"c", -1.0, 3),
                                        (b"c", -1.0, 1), (b"", 0.0, 1), (b"a" * 40, -2.0, 1),
                                        (b"a", -1.0, 1), (b"b", -1.0, 1)]))
    put("fuzz_load_vocab", spmu(base + words, count=len(base) + len(words) + 1))  # truncated
    put("fuzz_load_vocab", spmu(base, version=2))
    put("fuzz_load_vocab", spmu(base, ids=(0, 1, 2, 3)))
    put("fuzz_load_vocab", spmu(base + [(b"x", float("nan"), 1), (b"y", float("-inf"), 1)]))
    put("fuzz_load_vocab", b"SPMU")

    rows = [b"a.txt,HUMAN,0.1000,0,0.0000,0.0000,0.0000,0.0000,0.1000,120,8,0\n",
            b"'=sum.md,AI,0.9000,1,0.8000,0.9000,0.9500,0.9100,0.4000,300,20,2\n",
            b"\"dir/a,b \"\"q\"\".txt\",AI,0.9000,1,0.8,0.9,0.95,0.91,0.4,300,20,2\n",
            b"\"'-x\r\ny\",HUMAN,0.2\n"]
    put("fuzz_read_resume_set", HEADER)
    put("fuzz_read_resume_set", HEADER + b"".join(rows))
    put("fuzz_read_resume_set", HEADER + rows[0] + rows[0] + b"\n\nfilename,verdict\n")
    put("fuzz_read_resume_set", HEADER + rows[1] + b"cut.txt,AI,0.9")
    put("fuzz_read_resume_set", HEADER[:17])
    put("fuzz_read_resume_set", HEADER.replace(b"\n", b"\r\n") + rows[0].replace(b"\n", b"\r\n"))
    put("fuzz_read_resume_set", b"not,a,csv")
    put("fuzz_read_resume_set", HEADER + b"b" * 8190 + b"," + b"c" * 100 + b"\n" + rows[0])

    for name in [b"a.txt", b"-notes.txt", b"=x,y.txt", b"say \"hi\".md", b"'=x", b"dir/sub/\xc3\xa9.md",
                 b"C:\\docs\\a.txt", b" notes.txt", b"@home\ttab.html", b"line\nfeed.txt",
                 # At the limits: a 4096-byte key, the guard apostrophe on top
                 # of one, a quoted field that just fills one 8191-byte read.
                 b"d/" + b"a" * 4094, b"=" + b"a" * 4095, b'"' * 4094 + b",x"]:
        put("fuzz_csv_roundtrip", name)

    for args in [[b"doc.txt"], [b"--about"], [b"dir", b"-r", b"--details", b"--threshold", b"0.75"],
                 [b"doc.md", b"m.onnx", b"v.bin", b"--cpu", b"--gpu", b"3", b"--blend-stat"],
                 [b"doc.txt", b"--no-stat", b"--no-onnx"], [b"doc.txt", b"--csv", b"out.csv", b"--resume", b"r.csv"],
                 [b"doc.txt", b"--threshold", b"nan"], [b"doc.txt", b"--gpu", b"-1"], [b"doc.txt", b"--dump-tokens"],
                 [b"doc.txt", b"--bogus", b"--utf8", b"--threshold"]]:
        put("fuzz_read_options", b"\0".join(args))
    return 0


if __name__ == "__main__":
    sys.exit(main())

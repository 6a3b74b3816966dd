#!/usr/bin/python3
"""Writes a varied text of a given size for the tokenizer benchmark: English
from the machine's own documentation (change logs, copyright files) in runs,
interleaved with generated lines of accented Latin (composed and
decomposed), Greek, Cyrillic, CJK, emoji and code. Deterministic.

    make_corpus.py OUT.txt MEGABYTES"""

import glob
import gzip
import random
import sys
import unicodedata

WORDS = {
    "latin": "café naïve résumé façade Ångström Zürich São Paulo España über größer déjà vu crème brûlée".split(),
    "greek": "Καλημέρα κόσμε η γλώσσα μου έδωσαν ελληνική".split(),
    "cyrillic": "Привет мир съешь же ещё этих мягких французских булок".split(),
    "cjk": "日本語の文章です 中文文本 한국어 텍스트 東京 北京".split(),
    "emoji": ["\U0001F600", "\U0001F44D\U0001F3FD", "\U0001F468\u200D\U0001F469\u200D\U0001F467", "\u2764\ufe0f",
              "\U0001F1E9\U0001F1EA", "\U0001F680"],
    "code": "for (int i = 0; i < n; ++i) { sum += x[i]; } return std::move(result); // TODO: fix".split(),
}


def english():
    paths = sorted(glob.glob("/usr/share/doc/*/changelog*.gz")) + sorted(glob.glob("/usr/share/doc/*/copyright"))
    for path in paths:
        try:
            opener = gzip.open if path.endswith(".gz") else open
            with opener(path, "rb") as f:
                yield f.read().decode("utf-8", errors="ignore")
        except OSError:
            continue


def generated_line(rng):
    kind = rng.choice(list(WORDS))
    words = [rng.choice(WORDS[kind]) for _ in range(rng.randrange(5, 25))]
    line = " ".join(words)
    if kind == "latin" and rng.random() < 0.5:
        line = unicodedata.normalize("NFD", line)
    return line


def main():
    out_path, megabytes = sys.argv[1], float(sys.argv[2])
    budget = int(megabytes * 1_000_000)
    rng = random.Random(10)
    written = 0
    with open(out_path, "w", encoding="utf-8") as out:
        while written < budget:
            for text in english():
                for line in text.splitlines():
                    if rng.random() < 0.2:
                        extra = generated_line(rng) + "\n"
                        out.write(extra)
                        written += len(extra.encode())
                    out.write(line + "\n")
                    written += len(line.encode()) + 1
                    if written >= budget:
                        return


if __name__ == "__main__":
    main()

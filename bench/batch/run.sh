#!/bin/bash
# Whole-program cost of a directory batch: 10,000 small documents (1 to 4 KB
# of varied prose) in nested directories, analysed with
#   quorvane DIR -r --no-onnx --csv out.csv
# beside `find DIR -type f -exec cat {} +` over the same files, which reads
# every byte once and is the floor for any tool that opens them all. Prints
# the median wall time of each, files per second, and the ratio to the target
# (batch at most 10x cat).
#
#   bench/batch/run.sh [quorvane-binary] [runs]
#
# The corpus is generated once, deterministically (a fixed seed drawing spans
# of the licence texts every Debian system carries), and cached beside the
# binary in bench-cache/. Figures only: the script never fails on a ratio.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bin=${1:-$root/build/quorvane}
runs=${2:-7}
[ -x "$bin" ] || { echo "no program at $bin (give the path as the first argument)" >&2; exit 1; }
bin=$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")

FILES=10000
cache=$(dirname "$bin")/bench-cache
corpus=$cache/batch_corpus
stamp=$corpus/.complete-$FILES
mkdir -p "$cache"

build_corpus() {
  rm -rf "$corpus"
  /usr/bin/python3 - "$corpus" "$FILES" <<'PY'
import glob, os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
words = []
for name in sorted(glob.glob("/usr/share/common-licenses/*")):
    if os.path.isfile(name):
        with open(name, encoding="utf-8", errors="replace") as f:
            words.extend(f.read().split())
rng = random.Random(20261216)
kinds = [".txt", ".txt", ".md", ".html"]
for i in range(count):
    folder = os.path.join(root, "part%02d" % (i % 20), "sec%d" % (i % 7), "box%d" % (i % 3))
    os.makedirs(folder, exist_ok=True)
    size = rng.randint(1024, 4096)
    sentences, have = [], 0
    while have < size:
        start = rng.randrange(len(words) - 40)
        s = " ".join(words[start:start + rng.randint(4, 36)]).rstrip(".") + "."
        sentences.append(s)
        have += len(s) + 1
    text = " ".join(sentences)[:size]
    kind = kinds[i % len(kinds)]
    if kind == ".html":
        text = "<html><body><p>" + text.replace(". ", ".</p>\n<p>") + "</p></body></html>\n"
    elif kind == ".md":
        text = "# Note %d\n\n" % i + text.replace(". ", ".\n\n", 3)
    with open(os.path.join(folder, "doc%05d%s" % (i, kind)), "w", encoding="utf-8") as f:
        f.write(text)
PY
  touch "$stamp"
}

if [ ! -f "$stamp" ]; then
  echo "building $corpus ..." >&2
  build_corpus
fi
files=$(find "$corpus" -type f ! -name '.complete-*' | wc -l)
bytes=$(find "$corpus" -type f ! -name '.complete-*' -printf '%s\n' | awk '{ s += $1 } END { print s }')

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One run: wall microseconds (nanosecond clock), output discarded.
measure() {
  local start end
  start=$(date +%s%N)
  "$@" > /dev/null 2>&1
  end=$(date +%s%N)
  echo $(( (end - start) / 1000 ))
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

run_batch() { rm -f "$work/out.csv"; measure "$bin" "$corpus" -r --no-onnx --csv "$work/out.csv"; }
run_cat() { measure find "$corpus" -type f -exec cat {} +; }

# Warm the page cache and the directory cache for both alike, then alternate
# the two commands so that drifting load touches both the same way.
find "$corpus" -type f -exec cat {} + > /dev/null
q_times=() c_times=()
for ((k = 0; k < runs; ++k)); do
  q_times+=("$(run_batch)")
  c_times+=("$(run_cat)")
done
q_us=$(printf '%s\n' "${q_times[@]}" | median)
c_us=$(printf '%s\n' "${c_times[@]}" | median)
rows=$(($(wc -l < "$work/out.csv") - 1))

echo "corpus  : $corpus ($files files, $bytes bytes)"
echo "program : $bin"
echo "runs    : $runs per command, alternating; medians below"
echo "batch   : $rows CSV rows in the last run"
echo
awk -v q="$q_us" -v c="$c_us" -v n="$files" 'BEGIN {
  printf "%-46s %10s %12s\n", "command", "time (s)", "files/s"
  printf "%-46s %10.3f %12.0f\n", "quorvane DIR -r --no-onnx --csv out.csv", q / 1e6, n / (q / 1e6)
  printf "%-46s %10.3f %12.0f\n", "find DIR -type f -exec cat {} + (reference)", c / 1e6, n / (c / 1e6)
  printf "\n"
  printf "time ratio batch / cat : %.2f   (target <= 10.00)\n", q / c
}'
echo "all runs (us): batch ${q_times[*]}"
echo "all runs (us): cat   ${c_times[*]}"

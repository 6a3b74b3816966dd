#!/bin/sh
# Tokenizer benchmark: normalise + pre-tokenise + segment over >= 10 MB of
# varied text with large.model's vocabulary, beside the reference encoder
# (spm_encode) on the same text and model in the same run; then load time and
# memory of a synthesised 128,000-piece vocabulary. Prints medians and ratios.
#   bench/tokenizer/run.sh [BUILD_DIR] [MEGABYTES] [RUNS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=${1:-$source_dir/build}
megabytes=${2:-12}
runs=${3:-5}
bench=$build/bench/tokenizer/tokenizer_bench
model=$source_dir/tests/tokenizer/fixtures/large.model
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 "$here/make_corpus.py" "$work/corpus.txt" "$megabytes"
"$build/quorvane-vocab" "$model" "$work/large.bin" >/dev/null
bytes=$(wc -c < "$work/corpus.txt")
echo "corpus: $bytes bytes; model: large.model (32,000 pieces); $runs runs each"

# Wall-clock seconds of one command, output discarded.
wall() {
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN {printf "%.6f\n", b - a}'
}
median() { sort -g | awk '{v[NR]=$1} END {if (NR%2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2}'; }

echo
echo "== in-process: normalize_nfc + pretokenize + encode_unigram"
"$build/bench/tokenizer/tokenizer_bench" text "$work/large.bin" "$work/corpus.txt" "$runs"

echo
echo "== whole programs, same text and model (load, read, segment, print ids)"
cp "$work/large.bin" "$work/desklib_academic.spm.bin"
: > "$work/empty.txt"
ours=""; ref=""; ref_idle=""
for i in $(seq "$runs"); do
  ours="$ours $(cd "$work" && wall "$build/quorvane" corpus.txt --dump-tokens)"
  ref="$ref $(wall spm_encode --model="$model" --output_format=id --input="$work/corpus.txt")"
  ref_idle="$ref_idle $(wall spm_encode --model="$model" --output_format=id --input="$work/empty.txt")"
done
ours_median=$(echo $ours | tr ' ' '\n' | median)
ref_median=$(echo $ref | tr ' ' '\n' | median)
idle_median=$(echo $ref_idle | tr ' ' '\n' | median)
awk -v n="$bytes" -v o="$ours_median" -v r="$ref_median" -v i="$idle_median" 'BEGIN {
  printf "  quorvane --dump-tokens  median %.3f s  = %.1f MB/s\n", o, n / 1e6 / o
  printf "  spm_encode              median %.3f s  = %.1f MB/s (start-up on an empty file: %.3f s)\n", r, n / 1e6 / r, i
  printf "  ratio spm_encode / quorvane: %.2f (target >= 1.0)\n", r / o
}'

echo
echo "== vocabulary of 128,000 synthetic pieces"
"$bench" synth "$work/synthetic.bin" 128000
"$bench" load "$work/synthetic.bin" "$runs"
"$bench" load "$work/large.bin" "$runs" | sed 's/^load:/large.model load:/'

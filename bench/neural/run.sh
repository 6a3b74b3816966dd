#!/bin/bash
# Tier 2 on a document of well over 100,000 tokens with the small test model:
# prints windows per second and the share of the stage spent outside the
# library's Run (normalising, pre-tokenising, segmenting, framing, tensor
# creation, reading the output, releases), as medians over REPEATS runs. Then
# times a dense model of known work per window to measure this machine's
# rate, and projects the same share for a full-size DeBERTa-v3-large
# classifier. Figures only: the script never fails on a ratio.
#
#   bench/neural/run.sh [build-dir] [repeats]
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
repeats=${2:-5}
python=(/usr/bin/python3 -B)  # -B: no bytecode files in the source tree
build=$(cd "$build" && pwd) || { echo "no build directory $build" >&2; exit 1; }

cmake --build "$build" --target neural_bench >/dev/null || { echo "building neural_bench failed" >&2; exit 1; }
bench=$build/neural_bench

cache=$build/bench-cache/neural
mkdir -p "$cache"
"${python[@]}" "$root/tests/neural/make_models.py" "$cache" || exit 1

# English prose every Debian system carries, in sorted path order so that the
# same machine always builds the same bytes.
doc=$cache/prose.txt
if [ ! -s "$doc" ]; then
  {
    find /usr/share/common-licenses -type f | LC_ALL=C sort
    find /usr/share/doc -name copyright -type f | LC_ALL=C sort
  } | while read -r f; do cat -- "$f"; printf '\n'; done | head -c 600000 > "$doc.part"
  mv "$doc.part" "$doc"
fi
# About twenty windows for the dense model, whose windows are slow.
head -c 35000 "$doc" > "$cache/prose_short.txt"

LAYERS=8
dense=$cache/dense_$LAYERS.onnx
[ -s "$dense" ] || "${python[@]}" "$here/make_dense_model.py" "$dense" "$("${python[@]}" -c "
import sys; sys.path.insert(0, '$root/tests/neural'); import make_models; print(make_models.VOCAB_SIZE)")" "$LAYERS" || exit 1

echo "== small model (bag of pieces), $(stat -c %s "$doc") bytes of prose, $repeats repeats, --cpu (one thread)"
small_out=$("$bench" "$cache/bag.onnx" "$cache/vocab.spm.bin" "$doc" "$repeats" 2>/dev/null)
echo "$small_out"

echo
echo "== dense model: $LAYERS layers of 1024x1024 over 768 positions, 3 repeats"
dense_out=$("$bench" "$dense" "$cache/vocab.spm.bin" "$cache/prose_short.txt" 3 2>/dev/null)
echo "$dense_out"

own_us=$(echo "$small_out" | sed -n 's/^median own work per window, all *: \([0-9.]*\) us.*/\1/p')
dense_run_us=$(echo "$dense_out" | sed -n 's/^median Run per window *: \([0-9.]*\) us.*/\1/p')
echo
awk -v own="$own_us" -v run="$dense_run_us" -v layers="$LAYERS" 'BEGIN {
  dense_flop = layers * 2 * 768 * 1024 * 1024
  rate = dense_flop / (run * 1e-6)
  # DeBERTa-v3-large over one window of 768: 24 layers of width 1024 with a
  # 4096-wide feed-forward part (about 302 million weights, 2 FLOP per weight
  # per position, 464 GFLOP) plus attention with its disentangled position
  # terms (about 90 GFLOP).
  large_flop = 554e9
  large_run = large_flop / rate * 1e6
  printf "machine rate from the dense model          : %.1f GFLOP/s (one thread)\n", rate / 1e9
  printf "projected Run per window, DeBERTa-v3-large : %.2f s\n", large_run / 1e6
  printf "projected share outside Run at that size   : %.4f %%\n", own / (own + large_run) * 100
}'

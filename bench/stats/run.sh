#!/bin/bash
# Whole-program cost of Tier 1 on a 100 MiB prose document, against `wc -w`
# on the same file: prints the median wall time and peak RSS of each and the
# ratios to the targets (time at most 2x wc -w, RSS at most 3x the document).
#
#   bench/stats/run.sh [quorvane-binary] [runs]
#
# When the stats_bench program was built beside the binary, it then prints
# the time of each Tier 1 step on the document held in memory.
#
# The document is assembled once from text that every Debian system carries
# (licences, copyright files, package changelogs), in sorted path order so
# that the same machine always builds the same bytes, and cached beside the
# binary in bench-cache/. Figures only: the script never fails on a ratio.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bin=${1:-$root/build/quorvane}
runs=${2:-5}
[ -x "$bin" ] || { echo "no program at $bin (give the path as the first argument)" >&2; exit 1; }
bin=$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")

DOC_BYTES=104857600   # the largest document the program accepts
cache=$(dirname "$bin")/bench-cache
doc=$cache/stats_prose_100mib.txt
mkdir -p "$cache"

build_document() {
  local tmp=$doc.part
  : > "$tmp"
  # Sorted lists keep the byte sequence independent of directory order.
  {
    find /usr/share/common-licenses -type f | LC_ALL=C sort
    find /usr/share/doc -name copyright -type f | LC_ALL=C sort
    find /usr/share/doc \( -name 'changelog*' -o -name 'NEWS*' -o -name 'README*' \) -type f | LC_ALL=C sort
  } | while read -r f; do
    zcat -f -- "$f" 2>/dev/null
    printf '\n'
  done | head -c "$DOC_BYTES" > "$tmp"
  local got
  got=$(stat -c %s "$tmp")
  if [ "$got" -lt "$DOC_BYTES" ]; then
    # A small system: repeat what there is. Trigram repetition rises, but the
    # work per byte, which is what is measured here, does not change.
    echo "note: only $got bytes of text found; repeating it to fill 100 MiB" >&2
    local src=$tmp.src
    mv "$tmp" "$src"
    while :; do cat "$src"; done | head -c "$DOC_BYTES" > "$tmp"
    rm -f "$src"
  fi
  mv "$tmp" "$doc"
}

if [ ! -f "$doc" ] || [ "$(stat -c %s "$doc")" -ne "$DOC_BYTES" ]; then
  echo "building $doc ..." >&2
  build_document
fi
doc_bytes=$(stat -c %s "$doc")

# One run: "seconds kib" of wall time (nanosecond clock) and peak RSS.
measure() {
  local rss_file
  rss_file=$(mktemp)
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f %M -o "$rss_file" "$@" > /dev/null 2>&1
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 )) $(tail -n 1 "$rss_file")"
  rm -f "$rss_file"
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "document : $doc ($doc_bytes bytes, $(LC_ALL=C wc -w < "$doc") words by LC_ALL=C wc -w)"
echo "program  : $bin"
echo "runs     : $runs rounds of the three commands, medians below; wc locale: ${LC_ALL:-${LANG:-C}}"
echo

# The three commands take turns in every round, so that load from other
# processes on the machine falls on all of them alike.
cat "$doc" > /dev/null   # the page cache holds the document for every run
q_runs=() w_runs=() c_runs=()
for ((k = 0; k < runs; ++k)); do
  q_runs+=("$(measure "$bin" "$doc" --no-onnx)")
  w_runs+=("$(measure wc -w "$doc")")
  c_runs+=("$(measure env LC_ALL=C wc -w "$doc")")
done
times_of() { printf '%s\n' "$@" | cut -d' ' -f1 | median; }
rss_of() { printf '%s\n' "$@" | cut -d' ' -f2 | median; }
q_us=$(times_of "${q_runs[@]}"); q_kib=$(rss_of "${q_runs[@]}")
w_us=$(times_of "${w_runs[@]}"); w_kib=$(rss_of "${w_runs[@]}")
c_us=$(times_of "${c_runs[@]}"); c_kib=$(rss_of "${c_runs[@]}")

awk -v q="$q_us" -v qk="$q_kib" -v w="$w_us" -v wk="$w_kib" -v c="$c_us" -v ck="$c_kib" \
    -v bytes="$doc_bytes" 'BEGIN {
  printf "%-34s %10s %12s\n", "command", "time (s)", "peak RSS (MiB)"
  printf "%-34s %10.3f %12.1f\n", "quorvane doc --no-onnx", q / 1e6, qk / 1024
  printf "%-34s %10.3f %12.1f\n", "wc -w doc (ambient locale)", w / 1e6, wk / 1024
  printf "%-34s %10.3f %12.1f\n", "LC_ALL=C wc -w doc (reference)", c / 1e6, ck / 1024
  printf "\n"
  printf "time ratio quorvane / wc -w          : %.2f   (target <= 2.00)\n", q / w
  printf "time ratio quorvane / LC_ALL=C wc -w : %.2f   (for information)\n", q / c
  printf "peak RSS / document size             : %.2f   (target <= 3.00)\n", qk * 1024 / bytes
}'

# Tier 1 alone, the document already in memory: where the time goes.
tier_bench=$(dirname "$bin")/bench/stats/stats_bench
if [ -x "$tier_bench" ]; then
  echo
  echo "Tier 1 steps in memory ($tier_bench):"
  "$tier_bench" "$doc" "$runs"
fi

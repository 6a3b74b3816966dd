#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs each for a bounded time.
#   scripts/run-fuzz.sh [seconds-per-target]     default 8: about a minute in all
# Before fuzzing, every input kept in fuzz/regressions/<target>/ is replayed.
# A finding fails the run; its input is copied to fuzz/regressions/<target>/
# so that every later run replays it.
# Environment:
#   QUORVANE_FUZZ_BUILD    build directory (default: build-fuzz in the source tree)
#   QUORVANE_FUZZ_TARGETS  space-separated subset of the targets (default: all)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-8}
case "$seconds" in
  ''|*[!0-9]*) echo "usage: scripts/run-fuzz.sh [seconds-per-target]" >&2; exit 2 ;;
esac
build=${QUORVANE_FUZZ_BUILD:-$root/build-fuzz}

# --- packages, installed only when missing ---------------------------------
packages=(clang-14 libclang-rt-14-dev cmake make pkg-config libutf8proc-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "[fuzz] installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# --- build --------------------------------------------------------------------
mkdir -p "$build"
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang-14 CXX=clang++-14 cmake -S "$root/fuzz" -B "$build" >"$build/configure.log" 2>&1 || {
    cat "$build/configure.log" >&2
    echo "[fuzz] FAILED: configuring the fuzz build" >&2
    exit 1
  }
fi
cmake --build "$build" -j"$(nproc)" >"$build/build.log" 2>&1 || {
  tail -n 40 "$build/build.log" >&2
  echo "[fuzz] FAILED: building the fuzz targets (log: $build/build.log)" >&2
  exit 1
}

targets=${QUORVANE_FUZZ_TARGETS:-$(cat "$build/fuzz-targets.txt")}

# Input size limits: longer than libFuzzer's default of 4096 bytes where the
# limits of the reader lie beyond it (names around the 4096-byte key limit,
# lines beyond the 8191-byte read, vocabularies with many pieces); shorter
# where the whole-text reference segmentation would dominate the time.
max_len_of() {
  case "$1" in
    fuzz_encode_unigram) echo 1024 ;;
    fuzz_csv_roundtrip) echo 8400 ;;
    fuzz_read_resume_set) echo 20000 ;;
    fuzz_load_vocab) echo 16384 ;;
    fuzz_read_options) echo 1024 ;;
    *) echo 4096 ;;
  esac
}

failed=()
summary=()
# The targets' own prints (usage, warnings, [vocab] lines) are dropped
# (-close_fd_mask=3); libFuzzer and the sanitizers still report on stderr.
common=(-timeout=10 -rss_limit_mb=2048 -close_fd_mask=3 -print_final_stats=1)
for target in $targets; do
  binary="$build/$target"
  [ -x "$binary" ] || { echo "[fuzz] FAILED: no such target: $target" >&2; exit 1; }
  regressions="$root/fuzz/regressions/$target"
  seeds="$root/fuzz/corpus/$target"
  corpus="$build/corpus/$target"
  artifacts="$build/artifacts/$target"
  log="$build/logs/$target.log"
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  dict=()
  [ -f "$root/fuzz/dict/$target.dict" ] && dict=(-dict="$root/fuzz/dict/$target.dict")

  # Replay: each kept input runs once; any report fails the run.
  if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
    if ! (cd "$build" && exec "$binary" "${common[@]}" "$regressions"/*) >"$log.replay" 2>&1 </dev/null; then
      grep -E "ERROR|BROKEN|SUMMARY|Running:" "$log.replay" | tail -n 20 >&2 || true
      echo "[fuzz] FAILED: $target: a kept regression input fails again (log: $log.replay)" >&2
      failed+=("$target")
      continue
    fi
    echo "[fuzz] $target: $(ls "$regressions" | wc -l) regression inputs pass"
  fi

  rm -f "$artifacts"/*
  status=0
  (cd "$build" && exec "$binary" "${common[@]}" "${dict[@]}" -max_len="$(max_len_of "$target")" \
      -max_total_time="$seconds" -artifact_prefix="$artifacts/" "$corpus" "$seeds") \
      >"$log" 2>&1 </dev/null || status=$?
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  corp=$(sed -n 's/.* corp: \([0-9]*\/[0-9A-Za-z]*\).*/\1/p' <<<"$last")
  if [ "$status" -ne 0 ]; then
    kept=""
    for found in "$artifacts"/*; do
      [ -f "$found" ] || continue
      mkdir -p "$regressions"
      cp "$found" "$regressions/"
      kept+=" fuzz/regressions/$target/$(basename "$found")"
    done
    grep -E "ERROR|BROKEN|SUMMARY|runtime error|cannot" "$log" | head -n 10 >&2 || true
    echo "[fuzz] FAILED: $target found a fault (exit $status); input kept:${kept:- none, it failed before any input}; log: $log" >&2
    failed+=("$target")
  fi
  summary+=("$(printf '%-28s %12s %8s %8s %14s %s' "$target" "${executions:-?}" "${cov:-?}" "${ft:-?}" \
    "${corp:-?}" "$([ "$status" -eq 0 ] && echo ok || echo FINDING)")")
done

printf '%-28s %12s %8s %8s %14s %s\n' target executions cov ft corpus result
for line in "${summary[@]}"; do echo "$line"; done
if [ ${#failed[@]} -gt 0 ]; then
  echo "[fuzz] FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "[fuzz] all targets ran ${seconds}s without a finding"

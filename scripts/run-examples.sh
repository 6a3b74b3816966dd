#!/usr/bin/env bash
# Builds Quorvane and runs it on the bundled example documents. With the
# default model and vocabulary files in the working directory it runs both
# tiers; without them, the statistical tier alone.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup-deps.sh build
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUORVANE_TESTS=OFF -DQUORVANE_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" >/dev/null

mode=()
if [ ! -f desklib_academic.onnx ] || [ ! -f desklib_academic.spm.bin ]; then
  echo "Model or vocabulary not found (desklib_academic.onnx, desklib_academic.spm.bin):"
  echo "running the statistical tier alone (--no-onnx). README.md, 'Model and vocabulary', says how to get them."
  echo
  mode=(--no-onnx)
fi

# A fresh file each time: --csv appends to an existing one.
rm -f build/examples.csv
status=0
build/quorvane examples -r "${mode[@]}" --csv build/examples.csv || status=$?
build/quorvane examples/essay-human.md "${mode[@]}" --details || true
echo "Results written to build/examples.csv (exit status $status)."

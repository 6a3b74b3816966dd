#!/usr/bin/env bash
# Builds Quorvane with warnings as errors and runs every test: unit tests,
# end-to-end tests of the built program, and the parity checks against the
# reference tokenizer; then the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer; a short run of every fuzz target; then the
# Windows build, cross-compiled and tested under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup-deps.sh test
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUORVANE_WERROR=ON -DQUORVANE_TESTS=ON -DQUORVANE_BENCH=ON >/dev/null
cmake --build build -j"$(nproc)"
(cd build && ctest --output-on-failure -j"$(nproc)" --timeout 1500)

scripts/run-sanitized-tests.sh
scripts/run-fuzz.sh 8
scripts/run-windows-tests.sh

#!/usr/bin/env bash
# Builds Quorvane with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan and runs the whole test suite there: unit tests and end-to-end
# tests of the sanitized program. Any invalid access, leak or undefined
# behaviour in the program's own code ends the process that found it, and the
# test that ran it fails.
#   scripts/run-sanitized-tests.sh [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build-asan

scripts/setup-deps.sh test
# Optimised with debug information: the sanitized suite runs several times
# faster than at -O0 and the reports still name files and lines.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_WERROR=ON -DQUORVANE_SANITIZE=ON \
      -DQUORVANE_TESTS=ON -DQUORVANE_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"

# ONNX Runtime is loaded at run time and built without sanitizers; it keeps a
# few allocations of its own until exit (with the pinned version, 14 bytes made
# inside CreateEnv and not given back by ReleaseEnv). Only stacks that pass
# through the library are suppressed. The program unloads the library before
# the leak check at exit, which would leave those stacks without a module
# name; a preloaded dlclose keeps that one library mapped
# (tests/faults/keep_onnxruntime_mapped.c) so that the suppression can name
# it. The preload is plain C, not instrumented: verify_asan_link_order=0.
keep_mapped=$build/keep_onnxruntime_mapped.so
cc -shared -fPIC -O1 -o "$keep_mapped" tests/faults/keep_onnxruntime_mapped.c -ldl
suppressions=$build/lsan.supp
cat >"$suppressions" <<'EOF'
leak:libonnxruntime.so.1
EOF
export LD_PRELOAD=$keep_mapped${LD_PRELOAD:+ $LD_PRELOAD}
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:verify_asan_link_order=0
export LSAN_OPTIONS=suppressions=$suppressions:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Stack traces with file and line in the reports.
if command -v llvm-symbolizer >/dev/null 2>&1; then
  export ASAN_SYMBOLIZER_PATH=$(command -v llvm-symbolizer)
fi

cd "$build"
# valgrind cannot run a program built with AddressSanitizer; its test skips
# itself here (QUORVANE_SANITIZED) and runs in the plain build.
ctest --output-on-failure -j"$(nproc)" --timeout 3000 "$@"

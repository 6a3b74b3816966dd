#!/usr/bin/env bash
# Installs the Debian packages a task needs, and nothing when they are all
# there already (so a second run costs a few dpkg queries).
#   scripts/setup-deps.sh build   what building and running quorvane needs
#   scripts/setup-deps.sh test    that, plus what the tests and benchmarks need
set -euo pipefail

build_packages=(cmake make g++ pkg-config libutf8proc-dev ca-certificates)
test_packages=(libgtest-dev libbenchmark-dev python3 python3-numpy python3-onnx
               sentencepiece python3-sentencepiece valgrind time)

packages=("${build_packages[@]}")
[ "${1:-build}" = test ] && packages+=("${test_packages[@]}")
# npm fetches the ONNX Runtime library; a machine that already has Node.js
# with npm keeps it, a bare Debian gets its npm package.
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "[setup] installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

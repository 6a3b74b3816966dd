#!/usr/bin/env bash
# Prepares everything the Windows x64 cross-build and its tests under Wine
# need, and does nothing that is already done (a second run costs a few
# dpkg queries and two checksums):
#   - Debian packages: the MinGW-w64 cross-compiler (posix threads), Wine,
#     dpkg-dev for apt-get source;
#   - utf8proc cross-compiled as a static library from Debian's own source
#     package, installed under $cache/windows/utf8proc;
#   - onnxruntime.dll and DirectML.dll from the npm package, verified by size
#     and sha256, kept under $cache/windows/.
# With DEST_DIR given, the two verified DLLs are also copied there; with
# --place, only that (fetching the DLLs when the cache lacks them): the build
# uses this form.
#   scripts/setup-windows-deps.sh [DEST_DIR]
#   scripts/setup-windows-deps.sh --place DEST_DIR
set -euo pipefail

PACKAGE=onnxruntime-node@1.30.0
MEMBER_DIR=package/bin/napi-v6/win32/x64
ORT_DLL=onnxruntime.dll
ORT_SHA256=508c362f5673483dd3a086379c392795b2e42d10d5e6f3f90ebd7ac21c97af67
ORT_SIZE=28754232
DML_DLL=DirectML.dll
DML_SHA256=234e8898778cdec88d3cb0539508273494082812c968699f3de665a018971625
DML_SIZE=18527584

cache_dir=${QUORVANE_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvane}
win_dir=${QUORVANE_WINDOWS_DEPS:-$cache_dir/windows}
mkdir -p "$win_dir"
place_only=0
if [ "${1:-}" = --place ]; then
  place_only=1
  shift
  [ $# -eq 1 ] || { echo "usage: $0 --place DEST_DIR" >&2; exit 2; }
fi
dest_dir=${1:-}

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

# --- Debian packages --------------------------------------------------------
if [ "$place_only" -eq 0 ]; then
packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine64 dpkg-dev googletest pkg-config
          cmake make python3 python3-numpy python3-onnx)
command -v npm >/dev/null 2>&1 || packages+=(npm)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# apt-get source needs the source indexes; add them only when no source
# entry for bookworm exists yet.
deb_src_file=/etc/apt/sources.list.d/quorvane-bookworm-src.sources
need_src=0
if ! grep -rqsE '^(Types:.*deb-src|deb-src .* bookworm )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  need_src=1
fi
if [ "$need_src" -eq 1 ] && [ ! -e "$deb_src_file" ]; then
  echo "[windows-deps] enabling bookworm source packages in $deb_src_file" >&2
  $sudo tee "$deb_src_file" >/dev/null <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
fi

utf8proc_prefix=$win_dir/utf8proc
need_utf8proc=0
[ -f "$utf8proc_prefix/lib/libutf8proc.a" ] && [ -f "$utf8proc_prefix/include/utf8proc.h" ] &&
  [ -f "$utf8proc_prefix/lib/pkgconfig/libutf8proc.pc" ] || need_utf8proc=1

if [ ${#missing[@]} -gt 0 ] || { [ "$need_utf8proc" -eq 1 ] && [ "$need_src" -eq 1 ]; }; then
  $sudo apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "[windows-deps] installing: ${missing[*]}" >&2
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# --- utf8proc from Debian's source package ------------------------------------
if [ "$need_utf8proc" -eq 1 ]; then
  work=$(mktemp -d "$win_dir/utf8proc-src.XXXXXX")
  trap 'rm -rf "$work"' EXIT INT TERM
  echo "[windows-deps] cross-compiling utf8proc from Debian's source package" >&2
  (cd "$work" && apt-get source -qq --download-only utf8proc >/dev/null 2>&1 || apt-get source -qq --download-only utf8proc)
  (cd "$work" && dpkg-source -x --no-check ./*.dsc src >/dev/null)
  # The library is one C file; compiling it directly avoids depending on the
  # upstream build system's cross-compilation support.
  x86_64-w64-mingw32-gcc-posix -O2 -std=c99 -DUTF8PROC_STATIC -c "$work/src/utf8proc.c" \
    -I"$work/src" -o "$work/utf8proc.o"
  x86_64-w64-mingw32-ar rcs "$work/libutf8proc.a" "$work/utf8proc.o"
  rm -rf "$utf8proc_prefix.tmp"
  mkdir -p "$utf8proc_prefix.tmp/lib" "$utf8proc_prefix.tmp/include"
  cp "$work/libutf8proc.a" "$utf8proc_prefix.tmp/lib/"
  cp "$work/src/utf8proc.h" "$utf8proc_prefix.tmp/include/"
  cp "$work/src/LICENSE.md" "$utf8proc_prefix.tmp/" 2>/dev/null || true
  version=$(sed -n 's/^Version: *//p' "$work"/*.dsc | head -n 1)
  # pkg-config reads this for the cross-build exactly as it reads Debian's own
  # file for the native one; UTF8PROC_STATIC keeps the header from declaring
  # the functions as DLL imports.
  mkdir -p "$utf8proc_prefix.tmp/lib/pkgconfig"
  cat > "$utf8proc_prefix.tmp/lib/pkgconfig/libutf8proc.pc" <<EOF
prefix=$utf8proc_prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: libutf8proc
Description: UTF8 processing (static, x86_64-w64-mingw32)
Version: ${version%%-*}
Libs: -L\${libdir} -lutf8proc
Cflags: -I\${includedir} -DUTF8PROC_STATIC
EOF
  rm -rf "$utf8proc_prefix"
  mv "$utf8proc_prefix.tmp" "$utf8proc_prefix"
  rm -rf "$work"
  trap - EXIT INT TERM
fi

fi  # place_only

# --- onnxruntime.dll and DirectML.dll from npm --------------------------------
# Prints nothing and succeeds only when $1 has size $2 and sha256 $3.
verified() {
  [ -f "$1" ] || return 1
  [ "$(wc -c < "$1" | tr -d ' ')" = "$2" ] || return 1
  [ "$(sha256sum "$1" | cut -d' ' -f1)" = "$3" ]
}

if ! verified "$win_dir/$ORT_DLL" "$ORT_SIZE" "$ORT_SHA256" ||
   ! verified "$win_dir/$DML_DLL" "$DML_SIZE" "$DML_SHA256"; then
  rm -f "$win_dir/$ORT_DLL" "$win_dir/$DML_DLL"
  work=$(mktemp -d "$win_dir/fetch.XXXXXX")
  trap 'rm -rf "$work"' EXIT INT TERM
  echo "[windows-deps] fetching $PACKAGE (install scripts are not run)" >&2
  # npm pack only downloads the tarball; nothing inside it is executed.
  (cd "$work" && npm pack --silent --ignore-scripts "$PACKAGE" > pack.name)
  tarball=$work/$(tail -n 1 "$work/pack.name")
  tar -x -f "$tarball" -C "$work" "$MEMBER_DIR/$ORT_DLL" "$MEMBER_DIR/$DML_DLL"
  if ! verified "$work/$MEMBER_DIR/$ORT_DLL" "$ORT_SIZE" "$ORT_SHA256"; then
    echo "error: $ORT_DLL from $PACKAGE does not match the expected size $ORT_SIZE and sha256 $ORT_SHA256; refusing it" >&2
    exit 1
  fi
  if ! verified "$work/$MEMBER_DIR/$DML_DLL" "$DML_SIZE" "$DML_SHA256"; then
    echo "error: $DML_DLL from $PACKAGE does not match the expected size $DML_SIZE and sha256 $DML_SHA256; refusing it" >&2
    exit 1
  fi
  mv "$work/$MEMBER_DIR/$ORT_DLL" "$win_dir/$ORT_DLL"
  mv "$work/$MEMBER_DIR/$DML_DLL" "$win_dir/$DML_DLL"
  rm -rf "$work"
  trap - EXIT INT TERM
fi

# --- copies beside the program --------------------------------------------------
# Copy under a temporary name and verify the copy, so that an interrupted or
# corrupted copy never sits at the destination under the real name.
place() {
  local name=$1 size=$2 sum=$3
  local tmp=$dest_dir/.$name.tmp.$$
  if verified "$dest_dir/$name" "$size" "$sum"; then return 0; fi
  cp "$win_dir/$name" "$tmp"
  if ! verified "$tmp" "$size" "$sum"; then
    rm -f "$tmp" "$dest_dir/$name"
    echo "error: the copy of $name at $dest_dir does not match sha256 $sum; refusing it" >&2
    exit 1
  fi
  chmod 0644 "$tmp"
  mv -f "$tmp" "$dest_dir/$name"
}
if [ -n "$dest_dir" ]; then
  mkdir -p "$dest_dir"
  place "$ORT_DLL" "$ORT_SIZE" "$ORT_SHA256"
  place "$DML_DLL" "$DML_SIZE" "$DML_SHA256"
fi

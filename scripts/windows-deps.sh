#!/usr/bin/env bash
# Builds the libraries the Windows program needs besides Qt from Debian's
# source packages with the mingw-w64 cross compiler: hidapi (its Windows
# back-end) and libjpeg-turbo, both static, installed into
#   build/windows-deps/prefix   (include/, lib/, lib/cmake/, lib/pkgconfig/)
# The Linux build takes the same libraries from Debian's binary packages.
# Nothing of them enters the repository. A library whose source version is
# already built is kept, so a second run costs a few seconds.
#
# apt-get source needs "deb-src" entries; the script makes them in a private
# apt configuration under build/windows-deps/apt (the twins of this machine's
# Debian "deb" entries), so the system's own sources stay as they are.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD/build/windows-deps
prefix=$top/prefix
mkdir -p "$top/apt/lists/partial" "$top/apt/cache/archives/partial" "$top/src" "$prefix"
apt_opts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$top/apt/sources"
          -o "Dir::State::Lists=$top/apt/lists" -o "Dir::Cache=$top/apt/cache")
jobs=${JOBS:-$(nproc)}

say() { echo "windows-deps: $*" >&2; }

for werkzeug in x86_64-w64-mingw32-gcc-posix dpkg-source cmake ninja; do
  command -v "$werkzeug" >/dev/null ||
    { say "$werkzeug is missing; run ./scripts/install-deps.sh" >&2; exit 1; }
done

# The deb-src twins of the machine's Debian entries (deb822 or one-line form).
apt_quellen() {
  [ -f "$top/apt/sources/debian-src.sources" ] || [ -f "$top/apt/sources/debian-src.list" ] && return 0
  mkdir -p "$top/apt/sources"
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -n '/^Types:/,/^$/p' /etc/apt/sources.list.d/debian.sources |
      sed 's/^Types: deb$/Types: deb-src/' >"$top/apt/sources/debian-src.sources"
  elif [ -f /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"$top/apt/sources/debian-src.list"
  else
    say "no Debian package sources found in /etc/apt to make deb-src entries from" >&2
    exit 1
  fi
  say "updating the private deb-src lists"
  apt-get "${apt_opts[@]}" update -q >/dev/null
}

# Unpacks the Debian source package $1 (with Debian's patches applied) into
# build/windows-deps/src and prints its folder.
quelle() {
  local paket=$1 ordner
  ordner=$(find "$top/src" -maxdepth 1 -mindepth 1 -type d -name "$paket-[0-9]*" | head -n 1)
  if [ -z "$ordner" ]; then
    apt_quellen
    say "fetching the Debian source package $paket" >&2
    (cd "$top/src" && apt-get "${apt_opts[@]}" source -q "$paket" >/dev/null 2>"$top/src/$paket.log") ||
      { cat "$top/src/$paket.log" >&2; exit 1; }
    ordner=$(find "$top/src" -maxdepth 1 -mindepth 1 -type d -name "$paket-[0-9]*" | head -n 1)
  fi
  echo "$ordner"
}

# cmake_bauen NAME SOURCE [cmake args]: configure, build and install a
# static library with the mingw-w64 toolchain, once per source version.
cmake_bauen() {
  local name=$1 src=$2; shift 2
  local marke
  marke="$prefix/.gebaut-$(basename "$src")"
  if [ -f "$marke" ]; then say "$(basename "$src") is built"; return 0; fi
  say "building $(basename "$src") for Windows"
  local b=$top/build/$name
  rm -rf "$b"
  cmake -S "$src" -B "$b" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF "$@" >"$top/$name-configure.log" 2>&1 ||
    { cat "$top/$name-configure.log" >&2; exit 1; }
  cmake --build "$b" -j "$jobs" >"$top/$name-build.log" 2>&1 || { tail -n 40 "$top/$name-build.log" >&2; exit 1; }
  cmake --install "$b" >"$top/$name-install.log" 2>&1 || { cat "$top/$name-install.log" >&2; exit 1; }
  touch "$marke"
}

# hidapi: only the Windows back-end (hid.dll is loaded at run time).
hidapi_src=$(quelle hidapi)
cmake_bauen hidapi "$hidapi_src" -DHIDAPI_BUILD_HIDTEST=OFF

# libjpeg-turbo: the libjpeg API, static, without the SIMD code (it would
# need nasm; the program decodes one small picture).
jpeg_src=$(quelle libjpeg-turbo)
cmake_bauen libjpeg-turbo "$jpeg_src" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF \
  -DWITH_SIMD=OFF -DWITH_CRT_DLL=ON

say "done: $prefix"

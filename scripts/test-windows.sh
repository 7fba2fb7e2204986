#!/usr/bin/env bash
# The Windows program: cross-built with mingw-w64 and the Qt SDK for Windows,
# its tests run under wine64, a complete flashing run through Qt SerialPort's
# Windows back-end (wine's COM port on the pseudo-terminal of the simulated
# bootloader), the demo program on a virtual X server with Qt's "windows"
# platform, and the installer installed, started and uninstalled under wine.
#   scripts/test-windows.sh [step...]
# Steps (default: all, in this order): sdk deps build tests flash screen installer
# Works on its own (it builds what it needs); in CI scripts/test.sh calls it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

tarball=${QUVA_QT_WINDOWS_TARBALL:-$root/../shared/toolchains/qt6-mingw-6.4.2.tar.xz}
sdk_dir=$root/build/windows-sdk
b=$root/build/windows
jobs=$(nproc)
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR="$root"
fi
# shellcheck source=scripts/windows-wine.sh
. "$root/scripts/windows-wine.sh"

step() { echo; echo "=== Windows: $* ($(date -u +%T)) ==="; }
t0=$(date +%s)

# The Qt SDK for Windows, unpacked once into the build tree; unpacked again
# only when the tarball's checksum changes.
schritt_sdk() {
  step "Qt SDK for Windows"
  if [ ! -f "$tarball" ]; then
    cat >&2 <<EOF
test-windows: the Qt SDK for Windows is missing: $tarball
  It is built from Debian's Qt 6.4.2 sources by
  ../shared/toolchains/qt6-mingw-src/build-qt6-mingw.sh (about an hour on 2 cores),
  or set QUVA_QT_WINDOWS_TARBALL to a copy of qt6-mingw-6.4.2.tar.xz. README: "Windows".
EOF
    exit 1
  fi
  local summe
  summe=$(sha256sum "$tarball" | cut -d' ' -f1)
  if [ -f "$tarball.sha256" ] && ! grep -q "^$summe " "$tarball.sha256"; then
    echo "test-windows: $tarball does not match $tarball.sha256" >&2
    exit 1
  fi
  if [ "$(cat "$sdk_dir/.sha256" 2>/dev/null)" = "$summe" ] && [ -d "$sdk_dir/qt6-mingw" ]; then
    echo "unpacked already ($summe)"
    return
  fi
  rm -rf "$sdk_dir"
  mkdir -p "$sdk_dir"
  tar -C "$sdk_dir" -xf "$tarball"
  echo "$summe" >"$sdk_dir/.sha256"
  echo "unpacked into $sdk_dir"
}

schritt_deps() {
  step "hidapi and libjpeg-turbo from Debian's source packages"
  ./scripts/windows-deps.sh
}

# The expert program, quva-flash, the demo program and the tests; the pty
# server of the simulated bootloader for the build machine (Linux).
schritt_build() {
  step "configure and build: windows"
  cmake --preset windows >/dev/null
  cmake --build --preset windows -j "$jobs"
  if [ ! -x build/expert/sim/bootloader_pty/quva_bootloader_pty ] ||
     [ -n "$(find sim/bootloader sim/bootloader_pty -newer build/expert/sim/bootloader_pty/quva_bootloader_pty -name '*.cpp' -o -newer build/expert/sim/bootloader_pty/quva_bootloader_pty -name '*.h' | head -n 1)" ]; then
    [ -f build/expert/CMakeCache.txt ] || cmake --preset expert >/dev/null
    cmake --build --preset expert --target quva_bootloader_pty -j "$jobs"
  fi
}

normal_pid=""
schritt_tests() {
  step "tests under wine64 (ctest --preset windows)"
  # The normal program for the installer builds meanwhile: the tests mostly
  # wait for wine.
  (cmake --preset windows-normal >/dev/null && nice cmake --build --preset windows-normal -j "$jobs") \
    >"$root/build/windows-normal.log" 2>&1 &
  normal_pid=$!
  wine_neu "$b/wineprefix"
  ctest --preset windows -j "$jobs"
}

schritt_flash() {
  step "flashing through wine's COM port on the simulated bootloader's pty"
  ./scripts/windows-flash-run.sh
}

schritt_screen() {
  step "the demo program on Xvfb with the windows platform"
  # The screenshots go to the build tree; docs/ holds the ones of record.
  tests/windows_bildschirm/bildschirm_test.sh "$b/app/demo" "$b/windows-demo.png"
}

schritt_installer() {
  step "installer: build, silent install, start, uninstall"
  if [ -n "$normal_pid" ] && ! wait "$normal_pid"; then
    tail -n 30 build/windows-normal.log >&2
    exit 1
  fi
  ./scripts/package-windows.sh
  tests/windows_installer/installer_test.sh build/package/QUVA-Setup-*.exe
}

schritte=("$@")
[ ${#schritte[@]} -eq 0 ] && schritte=(sdk deps build tests flash screen installer)
for s in "${schritte[@]}"; do
  "schritt_$s"
done
echo
echo "Windows steps passed in $(($(date +%s) - t0)) s."

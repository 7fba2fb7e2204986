#!/usr/bin/env bash
# Installs the Debian 12 packages the program needs, and only those that are
# missing. Run as root (or with sudo available). Says what it does.
#   install-deps.sh run    building and running the program (the demo)
#   install-deps.sh        that, and everything the test suite needs
set -euo pipefail

auswahl=${1:-test}
case "$auswahl" in
  run|test) ;;
  *) echo "usage: $0 [run|test]" >&2; exit 64 ;;
esac

packages=(
  # build tools
  cmake ninja-build g++ pkg-config
  # Qt 6: widgets, charts (its CMake config needs the OpenGL dev package),
  # serial port, SVG; the offscreen platform plugin for headless tests
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev qt6-serialport-dev qt6-svg-dev
  qt6-qpa-plugins
  # without a font, text drawn on the offscreen platform silently disappears
  fonts-dejavu-core
  # Wine's Tahoma and MS Sans Serif, with the metrics the windows were drawn
  # for; the program registers them itself (they lie outside the font path)
  fonts-wine
  # HID link, device-change monitor, JPEG decoding, INI file
  libhidapi-dev libudev-dev libjpeg-dev libsimpleini-dev
  # asking the X11 window manager for a window's frame before it is shown
  libxcb1-dev
)
if [ "$auswahl" = test ]; then
  packages+=(
    # the fuzzing build, and a German locale for the number-format test
    clang locales
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev umockdev libumockdev-dev stm32flash srecord
    # the GUI tests: a virtual X server, a window manager, input from outside
    # (xdotool) and another program to switch to (xmessage, in x11-utils)
    xvfb openbox xdotool x11-utils
    # the Windows build: the mingw-w64 cross compiler (GoogleTest is built
    # from its sources), wine64 for the tests, dpkg-dev for the source
    # packages of hidapi and libjpeg-turbo, the host Qt tools (moc, uic, rcc)
    # the Qt SDK for Windows uses, NSIS for the installer, and xwd with netpbm
    # for the screenshot of the Windows demo
    g++-mingw-w64-x86-64-posix googletest wine64 dpkg-dev qt6-base-dev-tools nsis x11-apps netpbm
    # the Debian package: its check
    lintian
  )
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages are already installed."
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
    echo "install-deps: these packages are missing and I am not root: ${missing[*]}" >&2
    exit 1
  fi
fi

echo "install-deps: installing ${#missing[@]} missing package(s): ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
echo "install-deps: done."

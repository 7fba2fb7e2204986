#!/usr/bin/env bash
# Builds the demo program (expert build with the simulated detector behind the
# HID link and the simulated bootloader behind the serial port) and starts it.
# Installs only what building and running need. The program is a desktop
# program: it needs a display (an X11 or Wayland session, or Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh run
cmake --preset demo >/dev/null
cmake --build --preset demo -j "$(nproc)"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run-demo: built, but there is no display to show the program on (DISPLAY is not set)." >&2
  echo "run-demo: start it from a desktop session (X11 or Wayland)." >&2
  exit 1
fi
cd build/demo/app
exec ./QUVA_Razezuvora_V2

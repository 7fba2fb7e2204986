#!/usr/bin/env bash
# Builds an installable package into build/package/:
#   package.sh deb       the Debian package quva_<version>_amd64.deb
#   package.sh windows   the Windows installer QUVA-Setup-<version>.exe
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in
  deb) shift; exec ./scripts/package-deb.sh "$@" ;;
  windows) shift; exec ./scripts/package-windows.sh "$@" ;;
  *) echo "usage: $0 deb|windows" >&2; exit 64 ;;
esac

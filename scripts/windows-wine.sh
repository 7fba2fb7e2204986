# Sourced by the Windows scripts: how this project runs Windows programs under
# wine64. Debian keeps the 64-bit loader outside PATH; wine passes no QT_*
# variables to Windows programs, only WINE-prefixed ones with the prefix cut
# off (WINEQT_QPA_PLATFORM becomes QT_QPA_PLATFORM).
wine64=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
_wine_wurzel=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# The Qt DLLs and the mingw runtime for programs run from the build tree.
export WINEPATH="Z:$_wine_wurzel/build/windows-sdk/qt6-mingw/bin;Z:/usr/lib/gcc/x86_64-w64-mingw32/12-posix;Z:/usr/x86_64-w64-mingw32/lib"

# wine_pfad /a/b -> Z:\a\b (wine's drive Z: is the Unix root)
wine_pfad() { local p; p=$(readlink -f "$1"); echo "Z:${p//\//\\}"; }

# wine_neu PREFIX: a fresh wine prefix, made before programs run in it
# side by side.
wine_neu() {
  export WINEPREFIX; WINEPREFIX=$(realpath -m "$1")
  rm -rf "$WINEPREFIX"
  "$wine64" wineboot --init >/dev/null 2>&1 || true
  "$wineserver" -w 2>/dev/null || true
  [ -d "$WINEPREFIX/drive_c" ] || { echo "wine: could not make the prefix $WINEPREFIX" >&2; return 1; }
}

# wine_prefix PREFIX: use PREFIX, making it when it is missing.
wine_prefix() {
  if [ -d "$1/drive_c" ]; then export WINEPREFIX; WINEPREFIX=$(realpath "$1"); else wine_neu "$1"; fi
}

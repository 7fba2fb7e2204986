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

# wine_schriften: the prefix's fonts as on Windows. Wine's own faces
# (Tahoma, the bitmap MS Sans Serif, the system faces) go into
# C:\windows\Fonts, where Windows keeps them: Debian's wine64 does not find
# them in the folder of fonts-wine by itself, and a program's Tahoma becomes
# the first face fontconfig knows (a serif). Text is smoothed as by Windows'
# default (ClearType, contrast 1400): with Wine's contrast 0 Qt drops thin
# stems.
wine_schriften() {
  local quelle ziel="$WINEPREFIX/drive_c/windows/Fonts" reg
  [ -f "$ziel/tahoma.ttf" ] && return 0
  for quelle in /usr/share/wine/fonts /usr/local/share/wine/fonts; do
    [ -d "$quelle" ] || continue
    mkdir -p "$ziel"
    cp "$quelle"/*.ttf "$quelle"/*.fon "$ziel"/
    reg=$(mktemp --suffix=.reg)
    cat >"$reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Control Panel\Desktop]
"FontSmoothing"="2"
"FontSmoothingType"=dword:00000002
"FontSmoothingGamma"=dword:00000578
"FontSmoothingOrientation"=dword:00000001
REG
    "$wine64" regedit /S "$(wine_pfad "$reg")" >/dev/null 2>&1 || true
    "$wineserver" -w 2>/dev/null || true
    rm -f "$reg"
    return 0
  done
  echo "wine: Wine's faces are missing (Debian package fonts-wine)" >&2
}

# wine_neu PREFIX: a fresh wine prefix, made before programs run in it
# side by side.
wine_neu() {
  export WINEPREFIX; WINEPREFIX=$(realpath -m "$1")
  rm -rf "$WINEPREFIX"
  "$wine64" wineboot --init >/dev/null 2>&1 || true
  "$wineserver" -w 2>/dev/null || true
  [ -d "$WINEPREFIX/drive_c" ] || { echo "wine: could not make the prefix $WINEPREFIX" >&2; return 1; }
  wine_schriften
}

# wine_prefix PREFIX: use PREFIX, making it when it is missing.
wine_prefix() {
  if [ -d "$1/drive_c" ]; then
    export WINEPREFIX; WINEPREFIX=$(realpath "$1")
    wine_schriften
  else
    wine_neu "$1"
  fi
}

# wine_fenster TITLE: the id of the shown window of exactly that title, on
# $DISPLAY; nothing when none shows within 90 s (the first start of a wine
# prefix is slow). xdotool's search ends at once with an X error when a window
# it looks at goes away meanwhile, as wine's windows of its start-up do: it
# searches again.
wine_fenster() {
  local id="" bis=$((SECONDS + 90))
  while [ -z "$id" ] && [ "$SECONDS" -lt "$bis" ]; do
    id=$(timeout 10 xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1) || true
    [ -n "$id" ] || sleep 0.5
  done
  echo "$id"
}

#!/usr/bin/env bash
# The Windows demo program under wine64 on a virtual X server (Xvfb with
# openbox) with Qt's "windows" platform: its main window "QUVA
# Analyseprogramm V2" appears and takes clicks: "Diagramm Anzeigen" opens the
# diagram window and "Prüfen" the test window. Optionally screenshots: the
# main window with the simulated detector's values as SCREENSHOT.png, the
# screen with the opened windows as SCREENSHOT-fenster.png.
#   bildschirm_test.sh DEMO-FOLDER [SCREENSHOT.png]
# DEMO-FOLDER holds the demo program (build/windows/app/demo).
set -euo pipefail
wurzel=$(cd "$(dirname "$0")/../.." && pwd)
if [ -z "${BILDSCHIRM_IN_SITZUNG:-}" ]; then
  BILDSCHIRM_IN_SITZUNG=1 exec "$wurzel/tests/gui_x11/x_sitzung.sh" "$0" "$@"
fi
demo=$(cd "$1" && pwd)
foto=${2:-}
. "$wurzel/scripts/windows-wine.sh"
wine_prefix "$wurzel/build/windows/wineprefix"
# A wine session that began without a display (the tests under wine a moment
# ago) keeps a desktop that cannot create windows: end it, so the program
# starts a new one on this display.
"$wineserver" -k 2>/dev/null || true
"$wineserver" -w 2>/dev/null || true
log=$(mktemp)

fehler() {
  echo "bildschirm_test: $*" >&2
  echo "--- program output:" >&2
  tail -n 30 "$log" >&2
  exit 1
}
programm_pid=""
ende() {
  [ -n "$programm_pid" ] && kill "$programm_pid" 2>/dev/null
  "$wineserver" -k 2>/dev/null || true
  rm -f "$log"
}
trap ende EXIT

# Qt's own messages to standard error rather than the debugger channel.
(cd "$demo" && WINEQT_FORCE_STDERR_LOGGING=1 exec "$wine64" QUVA_Razezuvora_V2.exe) >"$log" 2>&1 &
programm_pid=$!

# fenster NAME: the id of the shown window of that title.
fenster() {
  local id
  id=$(wine_fenster "$1")
  [ -n "$id" ] || fehler "no window \"$1\""
  echo "$id"
}
haupt=$(fenster "QUVA Analyseprogramm V2")
echo "main window: $haupt ($(xdotool getwindowgeometry "$haupt" | tr '\n' ' '))"
# The simulated detector's values come in with the first polls.
sleep 3
foto() { xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$1"; echo "screenshot: $1"; }
[ -n "$foto" ] && foto "$foto"

# klicken WINDOW X Y: a click at a point of the window's client area.
klicken() {
  xdotool windowactivate --sync "$1" 2>/dev/null || true
  xdotool mousemove --window "$1" "$2" "$3" click 1
}
klicken "$haupt" 764 271   # "Diagramm Anzeigen" (695,259; 138 x 25)
diagramm=$(fenster "Diagramm")
echo "diagram window: $diagramm"
klicken "$haupt" 628 391   # "Prüfen" (567,371; 122 x 41)
pruefen=$(fenster "Prüfen")
echo "test window: $pruefen"
sleep 2
kill -0 "$programm_pid" 2>/dev/null || fehler "the program ended"

[ -n "$foto" ] && foto "${foto%.png}-fenster.png"
echo "bildschirm_test: passed"

#!/usr/bin/env bash
# The Windows installer under wine64: a silent install (/S) for the current
# user into %LOCALAPPDATA%\Programs\QUVA, the installed expert program started
# to its main window (Qt's "windows" platform on Xvfb with openbox, with only
# the DLLs and plug-ins the installer brought), then a silent uninstall that
# removes the programs and their Start-menu entries and keeps a settings file
# and a log written in between.
#   installer_test.sh QUVA-Setup-<version>.exe
set -euo pipefail
wurzel=$(cd "$(dirname "$0")/../.." && pwd)
if [ -z "${INSTALLER_IN_SITZUNG:-}" ]; then
  INSTALLER_IN_SITZUNG=1 exec "$wurzel/tests/gui_x11/x_sitzung.sh" "$0" "$(readlink -f "$1")"
fi
setup=$1
. "$wurzel/scripts/windows-wine.sh"
# Nothing of the build tree on the DLL path: the installed folder must do.
unset WINEPATH
wine_neu "$wurzel/build/windows/wineprefix-installer"
fehler() { echo "installer_test: $*" >&2; exit 1; }
programm_pid=""
trap '[ -n "$programm_pid" ] && kill "$programm_pid" 2>/dev/null; "$wineserver" -k 2>/dev/null || true' EXIT

"$wine64" "$setup" /S
"$wineserver" -w
inst=$(find "$WINEPREFIX/drive_c/users" -maxdepth 5 -type d -path '*/AppData/Local/Programs/QUVA' | head -n 1)
[ -n "$inst" ] || fehler "nothing installed under %LOCALAPPDATA%\\Programs\\QUVA"
echo "installed into $inst"
for f in QUVA_Razezuvora_V2.exe QUVA_Razezuvora_V2_Experte.exe quva-flash.exe logo_100_200.bmp \
         Qt6Core.dll Qt6Widgets.dll libstdc++-6.dll platforms/qwindows.dll Deinstallieren.exe; do
  [ -f "$inst/$f" ] || fehler "$f was not installed"
done
startmenue=$(find "$WINEPREFIX/drive_c/users" -type d -path '*/Start Menu/Programs/QUVA' | head -n 1)
[ -n "$startmenue" ] && [ "$(find "$startmenue" -name '*.lnk' | wc -l)" -eq 3 ] ||
  fehler "the Start-menu entries are missing"

# The installed expert program up to its main window.
(cd "$inst" && exec "$wine64" QUVA_Razezuvora_V2_Experte.exe) >/dev/null 2>&1 &
programm_pid=$!
id=$(wine_fenster "QUVA Analyseprogramm V2")
[ -n "$id" ] || fehler "the installed expert program showed no main window"
echo "installed expert program: main window $id"
kill "$programm_pid" 2>/dev/null || true
wait "$programm_pid" 2>/dev/null || true
programm_pid=""
"$wineserver" -k 2>/dev/null || true

# What the user's work leaves beside the programs.
printf '[main]\r\nComport=3\r\nPr\374fplatz=2\r\n' >"$inst/QUVA_Razezuvora_V2_Experte.ini"
echo "Lese die Hexdatei" >"$inst/protokoll.log"

# The uninstaller copies itself away and runs from there: wait for it.
"$wine64" "$inst/Deinstallieren.exe" /S
"$wineserver" -w
for f in QUVA_Razezuvora_V2.exe QUVA_Razezuvora_V2_Experte.exe quva-flash.exe Qt6Core.dll \
         platforms/qwindows.dll Deinstallieren.exe; do
  [ ! -e "$inst/$f" ] || fehler "$f is still there after the uninstall"
done
[ ! -e "$startmenue" ] || fehler "the Start-menu entries are still there"
[ "$(cat "$inst/QUVA_Razezuvora_V2_Experte.ini")" = "$(printf '[main]\r\nComport=3\r\nPr\374fplatz=2\r\n')" ] ||
  fehler "the settings file did not survive the uninstall"
[ -f "$inst/protokoll.log" ] || fehler "the log did not survive the uninstall"
echo "uninstalled; kept: $(cd "$inst" && ls | tr '\n' ' ')"
echo "installer_test: passed"

#!/usr/bin/env bash
# A complete flashing run of the Windows quva-flash.exe under wine64 through
# Qt SerialPort's Windows back-end: wine's COM5 is a link to the
# pseudo-terminal on which the Linux program quva_bootloader_pty serves the
# simulated STM32 bootloader. "program" (without readout protection, so the
# flash can be read back) and "verify" must succeed, a "verify" of another
# image must fail with the compare code, and the simulator's flash must hold
# the image byte for byte (erased 0xFF elsewhere).
#
# Wine 8 cannot carry this (docs/reliability.md, "Windows"): Qt's Windows
# back-end calls WaitCommEvent with an OVERLAPPED without an event and learns
# of its end from an I/O completion port; wine 8 then waits inside the call
# and queues no completion packet, so Qt never issues a ReadFile. On a pty
# the wait ends at once (wine's wait reads the modem lines, TIOCMGET, which a
# pty refuses), the sync byte 0x7F goes out, reaches the simulator, and its
# ACK goes back unread (exit code 4, "Kein ACK vom STM32"). That outcome, with
# wine's trace showing that wait, and only that one, is accepted as wine's
# limit; the checks of the complete run apply as soon as wine carries it.
# Needs build/windows (preset windows) and build/expert's quva_bootloader_pty.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/windows-wine.sh
b=$PWD/build/windows
server=$PWD/build/expert/sim/bootloader_pty/quva_bootloader_pty
arbeit=$b/flash-run
for f in "$b/app/flasher/quva-flash.exe" "$b/app/demo/QUVA-1V0.hex" "$server"; do
  [ -e "$f" ] || { echo "windows-flash-run: $f is missing (build the windows and expert presets)" >&2; exit 1; }
done
rm -rf "$arbeit"
mkdir -p "$arbeit"
wine_prefix "$b/wineprefix"
cp "$b/app/demo/QUVA-1V0.hex" "$arbeit/"

server_pid=""
ende() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; wait 2>/dev/null || true; }
trap ende EXIT
"$server" --flash-out "$arbeit/flash.bin" >"$arbeit/pty.txt" 2>"$arbeit/server.log" &
server_pid=$!
for _ in $(seq 1 100); do [ -s "$arbeit/pty.txt" ] && break; sleep 0.1; done
pty=$(head -n 1 "$arbeit/pty.txt")
[ -c "$pty" ] || { echo "windows-flash-run: the server gave no pty" >&2; cat "$arbeit/server.log" >&2; exit 1; }
ln -sfn "$pty" "$WINEPREFIX/dosdevices/com5"
echo "COM5 -> $pty"

flash() {  # flash NAME EXPECTED-EXIT-CODE ARGS...
  local name=$1 soll=$2 rc=0; shift 2
  local t=$SECONDS
  (cd "$arbeit" && timeout 120 "$wine64" "$b/app/flasher/quva-flash.exe" "$@" --port 5) \
    >"$arbeit/$name.log" 2>"$arbeit/$name.err" || rc=$?
  echo "quva-flash.exe $* -> exit code $rc in $((SECONDS - t)) s"
  if [ "$rc" -ne "$soll" ]; then
    echo "windows-flash-run: expected exit code $soll" >&2
    tail -n 20 "$arbeit/$name.log" "$arbeit/$name.err" >&2
    exit 1
  fi
}
server_zaehler() {  # ends the server; its counters are in server.log
  kill -TERM "$server_pid"
  wait "$server_pid" || true
  server_pid=""
  cat "$arbeit/server.log"
}
rc=0
# With wine's trace of its serial calls: it tells wine's limit from a fault of ours.
(cd "$arbeit" && WINEDEBUG=-all,+comm timeout 120 "$wine64" "$b/app/flasher/quva-flash.exe" program \
  --unprotected --hex QUVA-1V0.hex --port 5) >"$arbeit/program.log" 2>"$arbeit/program.err" || rc=$?
echo "quva-flash.exe program --unprotected --hex QUVA-1V0.hex --port 5 -> exit code $rc"
if [ "$rc" -eq 4 ] && grep -q 'Kein ACK vom STM32' "$arbeit/program.log"; then
  server_zaehler
  if grep -q '^Bytes empfangen: 1, gesendet: 1,' "$arbeit/server.log" &&
     grep -q 'IOCTL_SERIAL_WAIT_ON_MASK' "$arbeit/program.err" &&
     grep -q 'wait_for_event get_modem_status failed' "$arbeit/program.err"; then
    grep -m 1 'IOCTL_SERIAL_WAIT_ON_MASK' "$arbeit/program.err"
    grep -m 1 'wait_for_event get_modem_status failed' "$arbeit/program.err"
    echo "windows-flash-run: wine's serial emulation stops at the first answer on a pty" \
         "(the sync byte went out through COM5, the ACK came back unread); see docs/reliability.md"
    exit 0
  fi
  echo "windows-flash-run: the run failed otherwise than wine's known limit" >&2
  cat "$arbeit/program.log" >&2
  exit 1
fi
[ "$rc" -eq 0 ] || { echo "windows-flash-run: expected exit code 0" >&2; cat "$arbeit/program.log" >&2; exit 1; }
flash verify 0 verify --hex QUVA-1V0.hex
# Another image: one data byte changed (and its line's checksum with it).
zeile=$(sed -n 3p "$arbeit/QUVA-1V0.hex" | tr -d '\r')
alt=${zeile:9:2}
neu=01; [ "$alt" = 01 ] && neu=00
summe=$(printf '%02X' $(((0x${zeile: -2} + 0x$alt - 0x$neu + 256) % 256)))
sed "3s/.*/${zeile:0:9}$neu${zeile:11:${#zeile}-13}$summe\r/" "$arbeit/QUVA-1V0.hex" >"$arbeit/anders.hex"
flash verify-anders 5 verify --hex anders.hex

server_zaehler
# The image as the hex file describes it, against the simulator's flash.
x86_64-w64-mingw32-objcopy -I ihex -O binary --gap-fill 0xff "$arbeit/QUVA-1V0.hex" "$arbeit/image.bin"
groesse=$(stat -c %s "$arbeit/image.bin")
cmp -n "$groesse" "$arbeit/image.bin" "$arbeit/flash.bin"
rest=$(tail -c +"$((groesse + 1))" "$arbeit/flash.bin" | head -c $((65536 - groesse)) | tr -d '\377' | wc -c)
[ "$rest" -eq 0 ] || { echo "windows-flash-run: flash beyond the image is not erased" >&2; exit 1; }
echo "simulator's flash holds the image ($groesse bytes, the rest erased)"

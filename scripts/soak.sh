#!/usr/bin/env bash
# Soak run of the demo program: starts it on a virtual X display, opens the
# diagram window and lets it record at 100 ms, opens the test window for the
# middle third of the run, and writes the resident memory and the CPU time of
# the process once a minute to a CSV file.
#
#   scripts/soak.sh [minutes] [output directory]
#
# Defaults: 60 minutes, build/soak. Environment: SOAK_DISPLAY (default :99),
# SOAK_NO_BUILD=1 to use the demo program as it is built. Needs Xvfb, openbox,
# xdotool and imagemagick (import) for a picture of the screen at each stage.
set -euo pipefail
cd "$(dirname "$0")/.."

minuten=${1:-60}
aus=${2:-build/soak}
display=${SOAK_DISPLAY:-:99}
programm=build/demo/app/QUVA_Razezuvora_V2

if [ "${SOAK_NO_BUILD:-0}" != 1 ]; then
  cmake --preset demo >/dev/null
  cmake --build --preset demo -j "$(nproc)"
fi
mkdir -p "$aus"
aus=$(cd "$aus" && pwd)

pids=()
aufraeumen() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
}
trap aufraeumen EXIT

Xvfb "$display" -screen 0 1920x1200x24 -nolisten tcp >"$aus/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >"$aus/openbox.log" 2>&1 &
pids+=($!)
sleep 1

# The program runs at normal priority; everything that watches it runs niced.
(cd "$(dirname "$programm")" && exec "./$(basename "$programm")") >"$aus/programm.log" 2>&1 &
pid=$!
pids+=("$pid")

fenster() {  # fenster <title regex>: id of the program's visible window with that title
  nice xdotool search --all --sync --onlyvisible --pid "$pid" --name "$1" 2>/dev/null | head -n 1
}
klick() {  # klick <window> <x> <y>: a click at a point inside a window
  nice xdotool mousemove --window "$1" "$2" "$3" click 1
  sleep 1
}
platzieren() {  # platzieren <window> <x> <y>, once the window manager has placed it
  sleep 2
  nice xdotool windowmove --sync "$1" "$2" "$3"
  sleep 1
}
bild() { nice import -window root "$aus/$1.png" 2>/dev/null || true; }

# The windows side by side, so that no click lands on another window.
haupt=$(fenster 'QUVA')
platzieren "$haupt" 0 0
sleep 3  # the first search for the detector and its connection
klick "$haupt" 764 271  # "Diagramm Anzeigen"
diagramm=$(fenster '^Diagramm$')
platzieren "$diagramm" 0 520
# "Abtastrate": the first entry is 100ms; choose it explicitly.
klick "$diagramm" 735 97
nice xdotool key --window "$diagramm" Home Return
sleep 1
# "Run" starts the recording. Every activation of the main window stops it
# (as a user's click there does), so after each step that activates the main
# window it is started again.
aufnahme_starten() { klick "$diagramm" 738 280; }
aufnahme_starten
bild start

clk=$(getconf CLK_TCK)
probe() {  # minute,rss_kib,cpu_s
  local rss cpu
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
  # utime and stime, fields 14 and 15 (the name in field 2 has no blanks here)
  cpu=$(awk -v t="$clk" '{printf "%.2f", ($14 + $15) / t}' "/proc/$pid/stat")
  echo "$1,$rss,$cpu" >>"$aus/soak.csv"
}

echo "minute,rss_kib,cpu_s" >"$aus/soak.csv"
oeffnen=$((minuten / 3))
schliessen=$((2 * minuten / 3))
beginn=$(date +%s)
probe 0
for ((m = 1; m <= minuten; m++)); do
  # sleep to the full minute counted from the start, whatever the steps cost
  rest=$((beginn + 60 * m - $(date +%s)))
  ((rest > 0)) && sleep "$rest"
  kill -0 "$pid" 2>/dev/null || { echo "soak: the program ended at minute $m" >&2; exit 1; }
  probe "$m"
  if ((m == oeffnen)); then
    klick "$haupt" 628 391  # "Prüfen"
    pruefen=$(fenster '^Prüfen$')
    platzieren "$pruefen" 900 0
    aufnahme_starten
    bild pruefen
  elif ((m == schliessen)); then
    nice xdotool windowactivate --sync "$pruefen" key --clearmodifiers alt+F4
    sleep 1
    nice xdotool windowactivate --sync "$haupt"
    sleep 1
    aufnahme_starten
    bild ohne_pruefen
  fi
done
bild ende
echo "soak: $minuten minutes, samples in $aus/soak.csv"
cat "$aus/soak.csv"

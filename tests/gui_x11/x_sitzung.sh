#!/usr/bin/env bash
# Runs a command on a virtual X server (Xvfb) of its own with the openbox
# window manager, as a user's desktop would have it: windows get frames,
# focus moves as the window manager decides. Both are ended afterwards.
#   x_sitzung.sh COMMAND [ARGS...]
set -u
for prog in Xvfb openbox; do
  command -v "$prog" >/dev/null || { echo "x_sitzung: $prog is not installed" >&2; exit 1; }
done

tmp=$(mktemp -d)
xvfb_pid="" wm_pid=""
aufraeumen() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap aufraeumen EXIT
trap 'exit 130' INT TERM

# Xvfb picks a free display number and writes it to the pipe (-displayfd),
# so sessions of tests running side by side never meet.
mkfifo "$tmp/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
if ! read -r -t 20 nummer <"$tmp/display"; then
  echo "x_sitzung: Xvfb did not start" >&2; cat "$tmp/xvfb.log" >&2; exit 1
fi
export DISPLAY=":$nummer"
unset WAYLAND_DISPLAY

# openbox announces itself on the root window once it manages the screen.
HOME="$tmp" openbox --sm-disable >"$tmp/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 1 100); do
  if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then break; fi
  sleep 0.1
done
if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
  echo "x_sitzung: openbox did not start" >&2; cat "$tmp/openbox.log" >&2; exit 1
fi

export QT_QPA_PLATFORM=xcb
"$@"

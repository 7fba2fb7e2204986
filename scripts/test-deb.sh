#!/usr/bin/env bash
# Tests the Debian package by installing it on this machine: builds it (from
# the build trees of scripts/test.sh), runs lintian, installs it with apt,
# then as a normal user (quvatest, made when missing) runs quva-flash against
# the package's simulated bootloader, and the installed normal and test
# station programs on a virtual X server until their main windows show and
# "Programmieren" has written the settings file; checks that the working
# folder and the settings file are where an installed program keeps them;
# finally purges the package and checks that nothing of it is left outside
# the user's folders.
# Needs root (apt, a second user); skipped with a message otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS

if [ "$(id -u)" -ne 0 ]; then
  echo "test-deb: skipped: installing the package needs root."
  exit 0
fi
for prog in lintian Xvfb openbox xdotool runuser; do
  command -v "$prog" >/dev/null || { echo "test-deb: $prog is missing (./scripts/install-deps.sh)" >&2; exit 1; }
done

fehler() { echo "test-deb: FAILED: $*" >&2; exit 1; }
step() { echo; echo "=== test-deb: $* ==="; }

step "build the package"
./scripts/package.sh deb
paket=$(ls build/package/quva_*.deb)
version=$(dpkg-deb -f "$paket" Version)

step "lintian"
lintian --fail-on error "$paket"

# Whatever of the program lies in system folders before, so that only what
# the package leaves behind counts after the purge.
spuren() { find /usr /etc /opt /var /srv -xdev \( -iname '*quva*' -o -iname '*pruefplatz*' \) 2>/dev/null | sort; }
if dpkg-query -W -f='${Status}' quva 2>/dev/null | grep -q installed; then
  echo "test-deb: removing the quva package installed before"
  apt-get -o DPkg::Lock::Timeout=600 purge -y quva >/dev/null
fi
vorher=$(spuren)

step "install with apt"
export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=600 install -y "./$paket"
for p in quva quva-pruefplatz quva-flash quva-bootloader-sim; do
  [ "$(command -v $p)" = "/usr/bin/$p" ] || fehler "$p is not installed in /usr/bin"
done

# A normal user with a fresh home, started with a clean environment as a
# desktop login would (no XDG variables: the defaults count).
benutzer=quvatest
id "$benutzer" >/dev/null 2>&1 || useradd -m -s /bin/sh "$benutzer"
home=$(getent passwd "$benutzer" | cut -d: -f6)
rm -rf "$home/.local/share/quva" "$home/.config/quva"
als_benutzer() {
  runuser -u "$benutzer" -- env -i HOME="$home" USER="$benutzer" LOGNAME="$benutzer" \
    PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 "$@"
}
arbeit=$home/.local/share/quva
einstellungen=$home/.config/quva

tmp=$(mktemp -d)
chmod 755 "$tmp"
chown "$benutzer" "$tmp"
sim_pid=""
aufraeumen() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap aufraeumen EXIT

step "as $benutzer: --version of every program"
for p in quva quva-pruefplatz quva-flash quva-bootloader-sim; do
  aus=$(als_benutzer "$p" --version) || fehler "$p --version"
  [ "$aus" = "$p $version" ] || fehler "$p --version says '$aus', not '$p $version'"
  echo "$aus"
done

step "as $benutzer: quva-flash program against quva-bootloader-sim"
# The simulator writes its pid before it becomes the simulator, so exactly
# this process is ended afterwards.
als_benutzer sh -c 'echo $$ > "$1"; exec quva-bootloader-sim' _ "$tmp/sim.pid" >"$tmp/sim.out" 2>&1 &
for _ in $(seq 1 100); do
  [ -s "$tmp/sim.out" ] && [ -s "$tmp/sim.pid" ] && break
  sleep 0.1
done
sim_pid=$(cat "$tmp/sim.pid" 2>/dev/null || true)
pty=$(head -n 1 "$tmp/sim.out")
[ -c "$pty" ] || fehler "quva-bootloader-sim printed no pseudo-terminal: $(cat "$tmp/sim.out")"
# Started in a folder the user cannot write to: the load log goes into the
# working folder all the same.
als_benutzer sh -c 'cd / && exec quva-flash program --port "$1" --hex /usr/share/quva/demo/QUVA-1V0.hex' \
  _ "$pty" >"$tmp/flash.log" 2>&1 || { cat "$tmp/flash.log"; fehler "quva-flash program ended with $?"; }
grep -v '^[ *]*$' "$tmp/flash.log" | tail -n 3
[ -f "$arbeit/protokoll.log" ] || fehler "no protokoll.log in $arbeit"
kill "$sim_pid"
sim_pid=""

step "as $benutzer: quva and quva-pruefplatz on Xvfb with openbox"
# The user's firmware file for the test station (here the demo firmware);
# "Programmieren" with a new settings file stops at the station check before
# any port is opened, and writes the settings file with its defaults.
install -o "$benutzer" -g "$(id -g "$benutzer")" -m 0644 /usr/share/quva/demo/QUVA-1V0.hex "$arbeit/QUVA-1V0.hex"
cp tests/gui_x11/x_sitzung.sh "$tmp/x_sitzung.sh"
cat >"$tmp/gui.sh" <<'EOF'
#!/bin/sh
# Runs inside the X session as the test user. $1: folder for the programs'
# output; $2: the settings file to wait for.
fenster() {  # fenster TITLE SECONDS: the id of the visible window, once it shows
  for _ in $(seq 1 $(($2 * 5))); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.2
  done
  return 1
}
ende() { kill "$pid"; wait "$pid" 2>/dev/null; }

# The normal program: its main window shows.
quva >"$1/quva.log" 2>&1 &
pid=$!
fenster "QUVA Analyseprogramm V2" 30 >/dev/null || { echo "quva: the main window did not show"; ende; exit 1; }
echo "quva: main window shown"
ende

# The test station: main window, "Prüfen" (567,371 122x41), then
# "Programmieren" (673,351 112x25) of the test window. A click that comes
# while the window is still busy starting is given another try.
quva-pruefplatz >"$1/gui.log" 2>&1 &
pid=$!
haupt=$(fenster "QUVA Analyseprogramm V2" 30) || { echo "quva-pruefplatz: the main window did not show"; ende; exit 1; }
echo "quva-pruefplatz: main window shown"
pruefen=""
for _ in 1 2 3; do
  sleep 1
  xdotool mousemove --window "$haupt" 628 391 click 1
  pruefen=$(fenster "Prüfen" 10) && break
done
[ -n "$pruefen" ] || { echo "the test window did not show"; ende; exit 1; }
for _ in 1 2 3; do
  sleep 1
  xdotool mousemove --window "$pruefen" 729 363 click 1
  for _ in $(seq 1 50); do
    [ -f "$2" ] && break 2
    sleep 0.2
  done
done
ende
[ -f "$2" ] || { echo "no settings file $2 after Programmieren"; exit 1; }
EOF
chmod 755 "$tmp/gui.sh" "$tmp/x_sitzung.sh"
als_benutzer "$tmp/x_sitzung.sh" "$tmp/gui.sh" "$tmp" "$einstellungen/quva-pruefplatz.ini" ||
  { cat "$tmp/quva.log" "$tmp/gui.log" 2>/dev/null; fehler "the installed programs on the X server"; }

step "the user's files"
[ -f "$arbeit/logo_100_200.bmp" ] || fehler "no logo in the working folder $arbeit"
[ "$(stat -c %U:%a "$arbeit")" = "$benutzer:700" ] || fehler "$arbeit is not the user's alone"
ini=$einstellungen/quva-pruefplatz.ini
grep -q '^LetzteSeriennummer=0x80000000' "$ini" || fehler "$ini lacks the last serial number"
grep -q '^Pr.fplatz=1' "$ini" || fehler "$ini lacks the station"
[ "$(stat -c %U "$ini")" = "$benutzer" ] || fehler "$ini does not belong to $benutzer"
[ ! -e /usr/bin/quva-pruefplatz.ini ] || fehler "a settings file beside the installed program"
ls -l "$arbeit" "$einstellungen"

step "purge"
apt-get -o DPkg::Lock::Timeout=600 purge -y quva
if dpkg-query -W -f='${Status}' quva 2>/dev/null | grep -q installed; then fehler "still installed"; fi
rest=$(comm -13 <(echo "$vorher") <(spuren))
[ -z "$rest" ] || fehler "left behind after the purge: $rest"
[ -f "$ini" ] || fehler "the purge took the user's settings file"

echo
echo "test-deb: the package installs, works for a normal user and purges cleanly ($((SECONDS - start)) s)."

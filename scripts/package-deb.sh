#!/usr/bin/env bash
# Builds the Debian package build/package/quva_<version>_<arch>.deb from the
# build trees build/normal and build/expert (the ones scripts/test.sh makes;
# configured here when missing). Only the programs the package holds are
# brought up to date, so after test.sh this builds nothing or little.
#
# The package: /usr/bin/quva (normal program), /usr/bin/quva-pruefplatz
# (expert program), /usr/bin/quva-flash, /usr/bin/quva-bootloader-sim, the
# logo and the demo firmware under /usr/share/quva, desktop entries, icon,
# man pages and the udev rule. Run-time dependencies come from
# dpkg-shlibdeps, by Debian package name.
set -euo pipefail
cd "$(dirname "$0")/.."

for prog in dpkg-deb dpkg-shlibdeps strip gzip cmake; do
  command -v "$prog" >/dev/null || { echo "package-deb: $prog is missing (dpkg-dev, binutils)" >&2; exit 1; }
done
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR="$PWD"
fi

jobs=$(nproc)
baue() {  # baue PRESET TARGET...
  local preset=$1; shift
  [ -f "build/$preset/CMakeCache.txt" ] || cmake --preset "$preset" >/dev/null
  cmake --build "build/$preset" -j "$jobs" --target "$@"
}
echo "package-deb: bringing the programs up to date"
baue normal QUVA_Razezuvora_V2
baue expert QUVA_Razezuvora_V2 quva-flash quva_bootloader_pty quva_demo_hex

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/expert/CMakeCache.txt)
[ -n "$version" ] || { echo "package-deb: no project version in build/expert" >&2; exit 1; }
arch=$(dpkg --print-architecture)
ziel=build/package
wurzel=$ziel/quva-root
rm -rf "$wurzel"
mkdir -p "$wurzel"
pkg=packaging/deb

# Files with their modes: 0755 for programs, 0644 for the rest; folders 0755
# whatever the umask says.
umask 022
datei() { install -D -m "$1" "$2" "$wurzel/$3"; }

datei 0755 build/normal/app/QUVA_Razezuvora_V2 usr/bin/quva
datei 0755 build/expert/app/QUVA_Razezuvora_V2 usr/bin/quva-pruefplatz
datei 0755 build/expert/app/flasher/quva-flash usr/bin/quva-flash
datei 0755 build/expert/sim/bootloader_pty/quva_bootloader_pty usr/bin/quva-bootloader-sim
# The debug information stays in the build trees; the version section that
# --version and the info window read is an allocated section and stays.
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$wurzel"/usr/bin/*

# The logo goes into every new working folder; the demo firmware stays in its
# subfolder (it is no detector firmware and must not be mistaken for one).
datei 0644 app/logo_100_200.bmp usr/share/quva/logo_100_200.bmp
mkdir -p "$wurzel/usr/share/quva/demo"
build/expert/sim/demo_firmware/quva_demo_hex "$wurzel/usr/share/quva/demo/QUVA-1V0.hex" >/dev/null
chmod 0644 "$wurzel/usr/share/quva/demo/QUVA-1V0.hex"

datei 0644 $pkg/quva.desktop usr/share/applications/quva.desktop
datei 0644 $pkg/quva-pruefplatz.desktop usr/share/applications/quva-pruefplatz.desktop
datei 0644 $pkg/quva.svg usr/share/icons/hicolor/scalable/apps/quva.svg
datei 0644 udev/70-quva-detector.rules usr/lib/udev/rules.d/70-quva-detector.rules

# Man pages and documentation, compressed as Debian keeps them; mtimes fixed
# so that the package's content does not depend on when it was built.
datum=$(date -R -d "@${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}")
einsetzen() { sed -e "s/@VERSION@/$version/g" -e "s/@DATUM@/$datum/g" "$1"; }
mkdir -p "$wurzel/usr/share/man/man1" "$wurzel/usr/share/doc/quva"
for seite in quva quva-flash quva-bootloader-sim; do
  einsetzen $pkg/$seite.1 | gzip -9n > "$wurzel/usr/share/man/man1/$seite.1.gz"
done
ln -s quva.1.gz "$wurzel/usr/share/man/man1/quva-pruefplatz.1.gz"
einsetzen $pkg/changelog | gzip -9n > "$wurzel/usr/share/doc/quva/changelog.gz"
install -m 0644 $pkg/copyright "$wurzel/usr/share/doc/quva/copyright"
chmod 0644 "$wurzel"/usr/share/man/man1/*.gz "$wurzel/usr/share/doc/quva/changelog.gz"

# Run-time dependencies of the four programs by package name; the fonts so
# that the windows have text on a system without a desktop's fonts.
shlib=$(mktemp -d)
trap 'rm -rf "$shlib"' EXIT
mkdir -p "$shlib/debian"
printf 'Source: quva\n\nPackage: quva\nArchitecture: any\n' > "$shlib/debian/control"
programme=()
for p in "$wurzel"/usr/bin/*; do programme+=("-e$(realpath "$p")"); done
depends=$(cd "$shlib" && dpkg-shlibdeps -O "${programme[@]}" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "package-deb: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
depends="$depends, fonts-dejavu-core, fonts-wine"

mkdir -p "$wurzel/DEBIAN"
install -m 0755 $pkg/postinst "$wurzel/DEBIAN/postinst"
groesse=$(du -sk --exclude=DEBIAN "$wurzel" | cut -f1)
sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@SIZE@/$groesse/" \
    -e "s/@DEPENDS@/$depends/" $pkg/control.in > "$wurzel/DEBIAN/control"
(cd "$wurzel" && find usr -type f -printf '%P\n' | sort | while read -r f; do
   md5sum "usr/$f"; done) > "$wurzel/DEBIAN/md5sums"
chmod 0644 "$wurzel/DEBIAN/control" "$wurzel/DEBIAN/md5sums"

paket="$ziel/quva_${version}_${arch}.deb"
rm -f "$ziel"/quva_*.deb
dpkg-deb --root-owner-group -Zxz --build "$wurzel" "$paket" >/dev/null
rm -rf "$wurzel"
echo "package-deb: $paket"

#!/usr/bin/env bash
# Builds the Windows installer build/package/QUVA-Setup-<version>.exe with
# NSIS (makensis, 64-bit installer). It installs for the current user without
# administrator rights into %LOCALAPPDATA%\Programs\QUVA, so the settings file
# beside each program stays writable:
#   QUVA_Razezuvora_V2.exe          normal program (settings QUVA_Razezuvora_V2.ini)
#   QUVA_Razezuvora_V2_Experte.exe  expert program (settings QUVA_Razezuvora_V2_Experte.ini)
#   quva-flash.exe                  command-line flasher
#   logo_100_200.bmp, the Qt DLLs, the mingw runtime and the Qt plug-ins
# with a Start-menu entry for each program and an uninstaller that removes
# exactly the installed files: settings files, production records, logs and
# hex files stay.
# Needs the Qt SDK for Windows and the Windows libraries in the build tree
# (scripts/test-windows.sh sdk deps); builds the presets windows and
# windows-normal as far as needed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
sdk=$root/build/windows-sdk/qt6-mingw
if [ ! -d "$sdk" ] || [ ! -d build/windows-deps/prefix ]; then
  echo "package-windows: the Qt SDK for Windows or the Windows libraries are missing;" \
       "run ./scripts/test-windows.sh sdk deps first" >&2
  exit 1
fi
command -v makensis >/dev/null || { echo "package-windows: makensis is missing (Debian: nsis)" >&2; exit 1; }
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
fi

version=$(sed -n 's/^project(QUVA_Razezuvora_V2 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "package-windows: no version in CMakeLists.txt" >&2; exit 1; }

jobs=$(nproc)
[ -f build/windows/CMakeCache.txt ] || cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs" --target QUVA_Razezuvora_V2 quva-flash
[ -f build/windows-normal/CMakeCache.txt ] || cmake --preset windows-normal >/dev/null
cmake --build --preset windows-normal -j "$jobs"

ziel=$root/build/package/windows
rm -rf "$ziel"
mkdir -p "$ziel/platforms" "$ziel/styles" "$ziel/imageformats" "$ziel/iconengines"
cp build/windows-normal/app/QUVA_Razezuvora_V2.exe "$ziel/QUVA_Razezuvora_V2.exe"
cp build/windows/app/QUVA_Razezuvora_V2.exe "$ziel/QUVA_Razezuvora_V2_Experte.exe"
cp build/windows/app/flasher/quva-flash.exe "$ziel/"
cp app/logo_100_200.bmp "$ziel/"
cp "$sdk/plugins/platforms/qwindows.dll" "$ziel/platforms/"
cp "$sdk"/plugins/styles/*.dll "$ziel/styles/"
cp "$sdk"/plugins/imageformats/*.dll "$ziel/imageformats/"
cp "$sdk"/plugins/iconengines/*.dll "$ziel/iconengines/" 2>/dev/null || true

# Every DLL the programs and plug-ins import, followed recursively, from the
# SDK and the mingw runtime; the rest (KERNEL32, USER32, ...) is Windows'.
suche=("$sdk/bin" /usr/lib/gcc/x86_64-w64-mingw32/12-posix /usr/x86_64-w64-mingw32/lib)
declare -A gesehen=()
importe() {
  local datei=$1 dll ort
  for dll in $(x86_64-w64-mingw32-objdump -p "$datei" | sed -n 's/^\s*DLL Name: //p'); do
    [ -n "${gesehen[$dll]:-}" ] && continue
    gesehen[$dll]=1
    for ort in "${suche[@]}"; do
      if [ -f "$ort/$dll" ]; then
        cp "$ort/$dll" "$ziel/"
        importe "$ort/$dll"
        break
      fi
    done
  done
}
while IFS= read -r -d '' datei; do importe "$datei"; done \
  < <(find "$ziel" \( -name '*.exe' -o -name '*.dll' \) -print0 | sort -z)
# The mingw runtime DLLs carry debug information.
for f in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
  [ -f "$ziel/$f" ] && x86_64-w64-mingw32-strip --strip-unneeded "$ziel/$f"
done
# One C++ runtime per process: every program uses the shared one.
for exe in "$ziel"/*.exe; do
  importiert=$(x86_64-w64-mingw32-objdump -p "$exe")
  grep -q 'DLL Name: libstdc++-6.dll' <<<"$importiert" ||
    { echo "package-windows: $exe does not use the shared C++ runtime" >&2; exit 1; }
done

# The file lists of the installer: every file to install and to remove.
installieren=$ziel.install.nsh
entfernen=$ziel.uninstall.nsh
: >"$installieren"
: >"$entfernen"
(cd "$ziel" && find . -type d ! -name . | sort) | while read -r d; do
  echo "CreateDirectory \"\$INSTDIR\\${d#./}\"" >>"$installieren"
done
(cd "$ziel" && find . -type f | sort) | while read -r f; do
  w=${f#./}
  w=${w//\//\\}
  echo "File \"/oname=$w\" \"$ziel/${f#./}\"" >>"$installieren"
  echo "Delete \"\$INSTDIR\\$w\"" >>"$entfernen"
done
(cd "$ziel" && find . -mindepth 1 -type d | sort -r) | while read -r d; do
  w=${d#./}
  echo "RMDir \"\$INSTDIR\\${w//\//\\}\"" >>"$entfernen"
done

mkdir -p build/package
makensis -V2 -DVERSION="$version" -DINSTALLIEREN="$installieren" -DENTFERNEN="$entfernen" \
  -DAUSGABE="$root/build/package/QUVA-Setup-$version.exe" scripts/windows-installer.nsi
echo "package-windows: build/package/QUVA-Setup-$version.exe"

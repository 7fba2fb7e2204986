#!/usr/bin/env bash
# Builds and runs every test: the normal and the expert program, the
# sanitizer build (ASan + UBSan), the Debian package installed and tried as a
# normal user, a short libFuzzer run, the tests with threads under
# ThreadSanitizer, and the Windows build (scripts/test-windows.sh: mingw-w64
# with the Qt SDK for Windows, tests, a flashing run, the demo on a screen and
# the installer under wine64). Installs missing packages first.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

# A German locale (decimal comma) lets the tests check that number texts keep
# their "." whatever the user's locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$' && command -v localedef >/dev/null; then
  echo "test: generating the de_DE.UTF-8 locale for the locale test"
  localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "test: could not generate it; that test is skipped"
fi

jobs=$(nproc)
# Where ccache is installed, repeated runs on the same machine reuse earlier
# compilations; it is optional, a fresh machine builds without it.
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR="$PWD"
fi
step() { echo; echo "=== $* === ($(date +%T), ${SECONDS} s)"; }

for preset in normal expert asan; do
  step "configure, build and test: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

step "Debian package: build, lintian, install, run as a normal user, purge"
./scripts/test-deb.sh

step "libFuzzer targets (short run)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
# Each target runs for a few seconds from its seed corpus in fuzz/corpus/<name>
# (when there is one); what it finds new goes to a scratch folder.
fuzz_sekunden=15
for f in build/fuzz/fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f"); name=${name#fuzz_}
  neu=$(mktemp -d)
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("$PWD/fuzz/corpus/$name")
  echo "running $f for ${fuzz_sekunden} s"
  "$f" -max_total_time="$fuzz_sekunden" -seed=1 "$neu" "${seeds[@]}" 2>&1 | tail -n 2
  rm -rf "$neu"
done

step "ThreadSanitizer: the tests with threads (tsan)"
# Older sanitizer runtimes do not know the address layout of kernels with
# more random bits; without address randomisation they always do. Where the
# container does not allow that, the tests run as they are.
norand=()
if setarch "$(uname -m)" -R true 2>/dev/null; then norand=(setarch "$(uname -m)" -R); fi
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
"${norand[@]}" ctest --preset tsan -j "$jobs"

step "Windows: the whole program cross-built for Windows, its tests under wine64"
./scripts/test-windows.sh

echo
echo "All builds and tests passed."

#!/usr/bin/env bash
# Installs what is missing, builds every configuration and runs every test:
# the unit and session tests (also under AddressSanitizer/UBSan), the fuzz
# targets for a short bounded time, the checks of the shipping 32-bit
# KRVConduit.dll, and the Wine sessions of both Windows builds: the shipping
# DLL under 32-bit Wine (label wine32), its 64-bit twin under wine64 (wine64).
# Tests that cannot run here (32-bit Wine on a kernel without 32-bit
# support, a tmpfs without root) are skipped; their reasons are printed at
# the end.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
scripts/setup-deps.sh

echo "== Windows builds (mingw-w64): the shipping DLL and its host pieces, the 64-bit twin"
cmake --preset mingw-i686 >/dev/null
cmake --build --preset mingw-i686 -j "$jobs"
cmake --preset mingw-x64 >/dev/null
cmake --build --preset mingw-x64 -j "$jobs"

echo "== fuzz targets (clang, libFuzzer)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"

echo "== AddressSanitizer and UBSan build"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -L 'unit|session' -j "$jobs"

echo "== native build: every test"
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"
status=0
ctest --preset native -j "$jobs" || status=$?

# Why each skipped test was skipped, where the reader of this output sees
# it: ctest itself only says "Skipped".  The Wine scripts print "SKIPPED:
# why", GoogleTest "FILE:LINE: Skipped" and the reason on the next line.
log=build/native/Testing/Temporary/LastTest.log
if [ -f "$log" ] && grep -qE '^SKIPPED: |: Skipped$' "$log"; then
  echo "== skipped tests and why"
  awk '/^[0-9]+\/[0-9]+ Test: / {name = $3}
       /^SKIPPED: / {sub(/^SKIPPED: /, ""); print $0 "\t" name}
       /: Skipped$/ {getline reason; print reason "\t" name}' "$log" | LC_ALL=C sort -u |
    awk -F '\t' '$1 != reason {if (reason != "") print ""; reason = $1; print "  " reason; printf "   "}
                 {printf " %s", $2}
                 END {print ""}'
fi
exit "$status"

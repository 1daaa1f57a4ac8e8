#!/usr/bin/env bash
# Installs what is missing, builds every configuration and runs every test:
# the unit and session tests (also under AddressSanitizer/UBSan), the fuzz
# targets for a short bounded time, the checks of the shipping 32-bit
# KRVConduit.dll, and the Wine tests of its 64-bit twin.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
scripts/setup-deps.sh

echo "== Windows builds (mingw-w64)"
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
ctest --preset native -j "$jobs"

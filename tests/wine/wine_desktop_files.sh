#!/usr/bin/env bash
# wine_desktop_files.sh: the Win32 backend's files against the contract of
# desktop_services.h under the build's Wine (replace keeping attributes,
# copy through a temporary, refusal of anything but disk files, close,
# move).  The program is built here from the backend's sources with the
# build's own mingw-w64 compiler, so it has the build's word size.
source "$(dirname "$0")/wine_common.sh"

src=$KRV_SOURCE
if ! "$KRV_MINGW_TRIPLET-g++" -std=c++17 -O1 -static -I"$src" -o "$scratch/contract.exe" \
    "$(dirname "$0")/desktop_files_contract.cpp" "$src/platform/desktop_services.cpp" "$src/platform/buffered_file.cpp" \
    "$src/platform/native/native_services.cpp" \
    "$src"/platform/win32/*.cpp -ladvapi32 2>"$scratch/build.log"; then
  cat "$scratch/build.log"
  echo "FAIL: cannot build the contract program"
  exit 1
fi
mkdir -p "$scratch/files"
(cd "$scratch/files" && "$WINE" "$scratch/contract.exe") >"$scratch/out.raw" 2>"$scratch/err"
status=$?
tr -d '\r' <"$scratch/out.raw"
[ "$status" -eq 0 ] || fail "the contract program found faults (status $status)"
finish

# Sourced by the Wine tests.  Needs, from ctest's environment:
#   KRV_WINE_BUILD      the build under test: wine64 (the 64-bit twin) or
#                       wine32 (the shipping 32-bit DLL)
#   KRV_WINE_BIN        that build's bin folder (hotsync.exe, the DLLs)
#   KRV_WINE_LOADER     the Wine loader that runs it
#   KRV_WINE_ARCH       the Wine prefix's architecture (win64 or win32)
#   KRV_MINGW_TRIPLET   the build's mingw-w64 target, for helper programs
#   KRV_WINE_WORK       a folder of this build for the prefixes and outputs
#   KRV_NATIVE_HOTSYNC  the native hotsync (reads handhelds back)
#   KRV_SEED_HANDHELD   the native seed_handheld tool
#   KRV_SOURCE          the source tree
# Exit status 77 means skipped (this build's Wine cannot run here); the
# reason is printed first, on a line of its own starting "SKIPPED:".
set -uo pipefail

WINE=${KRV_WINE_LOADER:?}
WINESERVER=${WINESERVER:-/usr/lib/wine/wineserver}
failures=0

skip() {
  echo "SKIPPED: $*"
  exit 77
}

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

ok() { echo "ok: $*"; }

# expect_equal WHAT EXPECTED ACTUAL
expect_equal() {
  if [ "$2" == "$3" ]; then
    ok "$1"
  else
    fail "$1"
    echo "--- expected"; printf '%s\n' "$2" | cat -A
    echo "--- actual"; printf '%s\n' "$3" | cat -A
  fi
}

# expect_file WHAT PATH EXPECTED_BYTES (compared byte for byte; CR LF shown)
expect_file() {
  if [ ! -f "$2" ]; then
    fail "$1: $2 is missing"
  elif cmp -s "$2" <(printf '%s' "$3"); then
    ok "$1"
  else
    fail "$1: $2 differs"
    echo "--- expected"; printf '%s' "$3" | cat -A
    echo "--- actual"; cat -A "$2"
  fi
}

finish() {
  "$WINESERVER" -k >/dev/null 2>&1
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "all checks passed"
  exit 0
}

# The Windows path of a Linux path (through drive Z:).
winpath() { printf 'Z:%s' "${1//\//\\}"; }

case "$KRV_WINE_BUILD" in
  wine32) preset=mingw-i686 wine_name="32-bit Wine" package="wine32:i386" ;;
  *) preset=mingw-x64 wine_name="wine64" package="wine64" ;;
esac
[ -x "$WINE" ] || skip "$wine_name is not installed ($WINE); scripts/setup-deps.sh installs $package"
# A kernel without 32-bit support refuses the 32-bit loader itself.
if ! "$WINE" --version >/dev/null 2>"$KRV_WINE_WORK/loader-$KRV_WINE_BUILD.err"; then
  if grep -q 'Exec format error' "$KRV_WINE_WORK/loader-$KRV_WINE_BUILD.err"; then
    skip "this kernel cannot run 32-bit programs (running $WINE: Exec format error), so $wine_name" \
      "cannot start; the DLL's tables are still checked by windows.KRVConduit_dll"
  fi
  skip "$wine_name cannot run here: $(head -n 3 "$KRV_WINE_WORK/loader-$KRV_WINE_BUILD.err")"
fi
for built in hotsync.exe KRVConduit.dll SYNC20.dll HSLOG20.dll; do
  if [ ! -f "$KRV_WINE_BIN/$built" ]; then
    echo "FAIL: $KRV_WINE_BIN/$built was not built (cmake --preset $preset && cmake --build --preset $preset)"
    exit 1
  fi
done

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX="$KRV_WINE_WORK/prefix-$KRV_WINE_BUILD" WINEARCH="$KRV_WINE_ARCH"
outputs="$KRV_WINE_WORK/output-$KRV_WINE_BUILD"
mkdir -p "$outputs"
scratch=$(mktemp -d)
trap '"$WINESERVER" -k >/dev/null 2>&1; rm -rf "$scratch"' EXIT

# The prefix is made once per build and shared by its Wine tests, which run
# one at a time (they share its registry and Windows folder).  Each test
# stops the wineserver when it ends, so the next one starts with its own
# display.
"$WINESERVER" -k >/dev/null 2>&1
if [ ! -f "$WINEPREFIX/.krv-ready" ]; then
  rm -rf "$WINEPREFIX"
  if ! "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
      >"$scratch/prefix.log" 2>&1; then
    cat "$scratch/prefix.log"
    skip "$wine_name cannot run here (making the prefix failed)"
  fi
  mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
  cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null
  "$WINESERVER" -w >/dev/null 2>&1
  touch "$WINEPREFIX/.krv-ready"
fi

# hotsync ARGS...: hotsync.exe under Wine; stdout without CRs in $scratch/out,
# stderr in $scratch/err, status in $status.
hotsync() {
  "$WINE" "$KRV_WINE_BIN/hotsync.exe" "$@" >"$scratch/out.raw" 2>"$scratch/err"
  status=$?
  tr -d '\r' <"$scratch/out.raw" >"$scratch/out"
}

# A fresh home folder with its user folder and a seeded handheld.
make_home() {
  home="${home_base:-$scratch}/home"
  rm -rf "$home"
  mkdir -p "$home/user" "$home/desktop" "$home/windows"
  "$KRV_SEED_HANDHELD" "$home/handheld" || { echo "FAIL: cannot seed the handheld"; exit 1; }
  whome=$(winpath "$home")
}

# Removes the desktop program's registry key and INI file from the prefix.
clear_desktop_settings() {
  "$WINE" reg delete 'HKCU\Software\Ormwell Software' /f >/dev/null 2>&1
  rm -f "$WINEPREFIX/drive_c/windows/KRVWIN.INI" "$WINEPREFIX/drive_c/windows/krvwin.ini"
}

CRLF=$'\r\n'
TAB=$'\t'

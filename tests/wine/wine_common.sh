# Sourced by the Wine tests.  Needs, from ctest's environment:
#   KRV_WINE_BIN        the mingw-x64 build's bin folder (hotsync.exe, the DLLs)
#   KRV_WINE_WORK       a folder of this build for the prefix and the outputs
#   KRV_NATIVE_HOTSYNC  the native hotsync (reads handhelds back)
#   KRV_SEED_HANDHELD   the native seed_handheld tool
#   KRV_SOURCE          the source tree
# Exit status 77 means skipped (wine64 cannot run here); the reason is
# printed first.
set -uo pipefail

WINE64=${WINE64:-/usr/lib/wine/wine64}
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

[ -x "$WINE64" ] || skip "wine64 is not installed ($WINE64); scripts/setup-deps.sh installs it"
for built in hotsync.exe KRVConduit.dll SYNC20.dll HSLOG20.dll; do
  if [ ! -f "$KRV_WINE_BIN/$built" ]; then
    echo "FAIL: $KRV_WINE_BIN/$built was not built (cmake --preset mingw-x64 && cmake --build --preset mingw-x64)"
    exit 1
  fi
done

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX="$KRV_WINE_WORK/prefix"
outputs="$KRV_WINE_WORK/output"
mkdir -p "$outputs"
scratch=$(mktemp -d)
trap '"$WINESERVER" -k >/dev/null 2>&1; rm -rf "$scratch"' EXIT

# The prefix is made once and shared by the Wine tests, which run one at a
# time (they share its registry and Windows folder).  Each test stops the
# wineserver when it ends, so the next one starts with its own display.
"$WINESERVER" -k >/dev/null 2>&1
if [ ! -f "$WINEPREFIX/.krv-ready" ]; then
  rm -rf "$WINEPREFIX"
  if ! "$WINE64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
      >"$scratch/prefix.log" 2>&1; then
    cat "$scratch/prefix.log"
    skip "wine64 cannot run here (making the prefix failed)"
  fi
  mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
  cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null
  "$WINESERVER" -w >/dev/null 2>&1
  touch "$WINEPREFIX/.krv-ready"
fi

# hotsync ARGS...: hotsync.exe under Wine; stdout without CRs in $scratch/out,
# stderr in $scratch/err, status in $status.
hotsync() {
  "$WINE64" "$KRV_WINE_BIN/hotsync.exe" "$@" >"$scratch/out.raw" 2>"$scratch/err"
  status=$?
  tr -d '\r' <"$scratch/out.raw" >"$scratch/out"
}

# A fresh home folder with its user folder and a seeded handheld.
make_home() {
  home="$scratch/home"
  rm -rf "$home"
  mkdir -p "$home/user" "$home/desktop" "$home/windows"
  "$KRV_SEED_HANDHELD" "$home/handheld" || { echo "FAIL: cannot seed the handheld"; exit 1; }
  whome=$(winpath "$home")
}

# Removes the desktop program's registry key and INI file from the prefix.
clear_desktop_settings() {
  "$WINE64" reg delete 'HKCU\Software\Ormwell Software' /f >/dev/null 2>&1
  rm -f "$WINEPREFIX/drive_c/windows/KRVWIN.INI" "$WINEPREFIX/drive_c/windows/krvwin.ini"
}

CRLF=$'\r\n'
TAB=$'\t'

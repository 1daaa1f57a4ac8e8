#!/usr/bin/env bash
# wine_network.sh: network HotSync over the Winsock sockets of hotsync.exe
# under the build's Wine, on the loopback, each way round:
#   - hotsync.exe sync --listen accepts the native `hotsync handheld serve`
#     (the Windows desktop listens, reads and writes);
#   - hotsync.exe handheld serve connects to the native `hotsync sync
#     --listen` (the Windows device connects and answers).
# Both sessions upload the seeded handheld's whole log and must end cleanly
# on both sides, with the session's log lines in the device's HotSync log.
source "$(dirname "$0")/wine_common.sh"

# port_of FILE: the port a listener printed in FILE (waits up to 30 s).
port_of() {
  local port
  for _ in $(seq 1 300); do
    port=$(tr -d '\r' <"$1" 2>/dev/null | sed -n 's/.*waiting for a handheld on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' |
      head -n 1)
    [ -n "$port" ] && { echo "$port"; return 0; }
    sleep 0.1
  done
  return 1
}

# check_session WHO DESKTOP_STATUS DEVICE_STATUS DESKTOP_OUT DEVICE_OUT
check_session() {
  expect_equal "$1: the desktop's exit status" 0 "$2"
  expect_equal "$1: the device's exit status" 0 "$3"
  local lines
  lines=$(tr -d '\r' <"$4")
  grep -q '^Korvalo - Uploaded 3 new entries to ' <<<"$lines" && ok "$1: the whole log was uploaded" ||
    fail "$1: no upload in: $lines"
  expect_equal "$1: the log lines reached the device's HotSync log" "$lines" "$(tr -d '\r' <"$5")"
}

clear_desktop_settings

# The Windows desktop listens.
make_home
device="$scratch/device"
rm -rf "$device"
cp -r "$home" "$device"
"$WINE" "$KRV_WINE_BIN/hotsync.exe" sync --listen 127.0.0.1:0 --timeout 30 --home "$whome" --action upload \
  >"$scratch/listen.out" 2>"$scratch/listen.err" &
listener=$!
if port=$(port_of "$scratch/listen.err"); then
  "$KRV_NATIVE_HOTSYNC" handheld serve --timeout 30 --home "$device" --connect "127.0.0.1:$port" \
    >"$scratch/serve.out" 2>"$scratch/serve.err"
  served=$?
  wait "$listener"
  listened=$?
  check_session "Windows desktop" "$listened" "$served" "$scratch/listen.out" "$scratch/serve.out"
else
  fail "hotsync.exe did not listen: $(cat "$scratch/listen.err")"
  kill "$listener" 2>/dev/null
fi

# The Windows device connects.
make_home
desktop="$scratch/desktop"
rm -rf "$desktop"
cp -r "$home" "$desktop"
"$KRV_NATIVE_HOTSYNC" sync --listen 127.0.0.1:0 --timeout 30 --home "$desktop" --action upload \
  >"$scratch/listen.out" 2>"$scratch/listen.err" &
listener=$!
if port=$(port_of "$scratch/listen.err"); then
  "$WINE" "$KRV_WINE_BIN/hotsync.exe" handheld serve --timeout 30 --home "$whome" --connect "127.0.0.1:$port" \
    >"$scratch/serve.out" 2>"$scratch/serve.err"
  served=$?
  wait "$listener"
  listened=$?
  check_session "Windows device" "$listened" "$served" "$scratch/listen.out" "$scratch/serve.out"
  [ "$served" -eq 0 ] || cat "$scratch/serve.err"
else
  fail "hotsync did not listen: $(cat "$scratch/listen.err")"
  kill "$listener" 2>/dev/null
fi
finish

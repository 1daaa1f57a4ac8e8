#!/usr/bin/env bash
# wine_dialog.sh: the action dialog of the build's conduit under its Wine on a
# virtual X display, opened by `hotsync.exe configure`.  A screenshot is kept
# in the test output folder; the four pictures must be drawn beside the
# radio buttons exactly as the bitmaps hold them; Enter keeps the choice
# (exit 0), a mnemonic selects another action, Esc changes nothing (exit 1).
source "$(dirname "$0")/wine_common.sh"

for tool in Xvfb xdotool /usr/bin/import /usr/bin/convert /usr/bin/compare; do
  command -v "$tool" >/dev/null || skip "$tool is not installed; scripts/setup-deps.sh installs it"
done

# Our own display, found free by Xvfb; stopped by its process id at the end.
exec 3>"$scratch/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >"$scratch/xvfb.log" 2>&1 &
xvfb=$!
exec 3>&-
trap '"$WINESERVER" -k >/dev/null 2>&1; kill "$xvfb" 2>/dev/null; rm -rf "$scratch"' EXIT
for _ in $(seq 1 50); do [ -s "$scratch/display" ] && break; sleep 0.1; done
[ -s "$scratch/display" ] || skip "Xvfb did not start: $(cat "$scratch/xvfb.log")"
export DISPLAY=":$(head -n1 "$scratch/display")"
"$WINESERVER" -k >/dev/null 2>&1  # a wineserver without this display would fail dialogs

make_home

# open_dialog: starts `hotsync.exe configure` in the background and waits for
# the dialog; sets $wid and $configure.
open_dialog() {
  "$WINE" "$KRV_WINE_BIN/hotsync.exe" configure --home "$whome" >"$scratch/out.raw" 2>"$scratch/err" &
  configure=$!
  wid=""
  for _ in $(seq 1 100); do
    wid=$(timeout 5 xdotool search --name '^Change HotSync Action$' 2>/dev/null | head -n1)
    [ -n "$wid" ] && break
    sleep 0.2
  done
  if [ -z "$wid" ]; then
    fail "the dialog did not appear"
    cat "$scratch/err"
    kill "$configure" 2>/dev/null
    finish
  fi
  sleep 0.5  # let it paint
}

# close_dialog: waits for hotsync.exe; sets $status and $scratch/out.
close_dialog() {
  wait "$configure"
  status=$?
  tr -d '\r' <"$scratch/out.raw" >"$scratch/out"
}

settings_header="# hotsync settings: the conduit's action and the desktop's date order"

# 1. Opened on "Download" (the default action 3): the pictures, then Enter.
printf 'default-action=3\n' >"$home/hotsync.conf"
open_dialog
/usr/bin/import -window "$wid" "$outputs/action_dialog.png"
echo "screenshot: $outputs/action_dialog.png"
# The client area starts 3 pixels right and 22 down in the window (frame
# and caption); picture i is at client (25, 32 + 30 i).
i=0
for picture in action_synchronize action_download action_upload action_nothing; do
  /usr/bin/convert "$outputs/action_dialog.png" -crop "48x24+28+$((54 + 30 * i))" +repage "$scratch/crop.png"
  differing=$(/usr/bin/compare -metric AE "$scratch/crop.png" "$KRV_SOURCE/conduit/resources/$picture.bmp" null: 2>&1)
  expect_equal "picture $((103 + i)) drawn exactly beside its button (pixels differing)" 0 "$differing"
  i=$((i + 1))
done
timeout 5 xdotool key Return
close_dialog
expect_equal "Enter: exit status" 0 "$status"
expect_equal "Enter keeps the opening action for the next session" \
  "Action for the next HotSync only: Download desktop log to handheld (3)" "$(cat "$scratch/out")"
expect_file "hotsync.conf after Enter" "$home/hotsync.conf" \
  "${settings_header}"$'\n'"default-action=3"$'\n'"next-action=3"$'\n'

# 2. Mnemonics: Alt+U selects Upload, Alt+A ticks Set As Default, then Enter.
open_dialog
timeout 5 xdotool key alt+u
timeout 5 xdotool key alt+a
sleep 0.3
/usr/bin/import -window "$wid" "$outputs/action_dialog_upload_default.png"
timeout 5 xdotool key Return
close_dialog
expect_equal "Alt+U, Alt+A, Enter: exit status" 0 "$status"
expect_file "hotsync.conf: Upload is the default, no next-session choice" "$home/hotsync.conf" \
  "${settings_header}"$'\n'"default-action=2"$'\n'

# 3. Esc after changing the selection: nothing changes.
cp "$home/hotsync.conf" "$scratch/before.conf"
open_dialog
timeout 5 xdotool key alt+n
timeout 5 xdotool key alt+a
timeout 5 xdotool key Escape
close_dialog
expect_equal "Esc: exit status" 1 "$status"
expect_equal "Esc: what hotsync says" "Cancelled: the action stays Upload handheld log to desktop" "$(cat "$scratch/out")"
cmp -s "$scratch/before.conf" "$home/hotsync.conf" && ok "Esc leaves hotsync.conf as it was" ||
  fail "Esc changed hotsync.conf"

finish

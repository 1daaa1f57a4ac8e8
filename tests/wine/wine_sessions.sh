#!/usr/bin/env bash
# wine_sessions.sh SCENARIO: whole HotSync sessions of the 64-bit conduit
# under wine64, with hotsync.exe, SYNC20.dll and HSLOG20.dll, so that the
# Win32 desktop backend runs for real.  Scenarios:
#   registry  upload and automerge, the desktop log named by "Merge Log" in
#             Wine's registry
#   ini       the same found through KRVWIN.INI in Wine's Windows folder,
#             which leaves a new MergeLog.txt
#   locale    a download under a month-first and a day-first user locale
#   sharing   a file held open without sharing by another Windows program
#             cannot be opened by the conduit
source "$(dirname "$0")/wine_common.sh"
scenario=${1:?scenario}

season_header="Sports List: 2${CRLF}Run${TAB}RMmpm${CRLF}Bike${TAB}BMmph${CRLF}Preferences: 1  1  1  1  1  1${CRLF}"
old_entries="11/01/26  R${TAB}5.20${TAB}0:44:05${TAB}River loop${TAB}Easy${CRLF}11/10/26  B${TAB}21.0${TAB}1:05:12${TAB}${TAB}Commute${CRLF}"
new_first="11/08/26  R${TAB}3.10${TAB}0:27:55${TAB}Hill repeats${TAB}Race${CRLF}"
new_second="11/09/26  B${TAB}30.5${TAB}1:30:20${TAB}${TAB}Long ride${CRLF}"
merged_entries="11/01/26  R${TAB}5.20${TAB}0:44:05${TAB}River loop${TAB}Easy${CRLF}${new_first}${new_second}11/10/26  B${TAB}21.0${TAB}1:05:12${TAB}${TAB}Commute${CRLF}"

# The checks shared by the two automerge scenarios, after the session.
check_upload_and_merge() {
  expect_file "PalmLog.dat holds the two changed entries" "$home/user/PalmLog.dat" "${new_first}${new_second}"
  expect_file "the desktop log has the new entries merged by date" "$home/desktop/Season.DAT" \
    "${season_header}${merged_entries}"
  expect_file "the desktop log's backup is the old log" "$home/desktop/Season.bak" "${season_header}${old_entries}"
}

case "$scenario" in
  registry)
    clear_desktop_settings
    make_home
    printf '%s' "${season_header}${old_entries}" >"$home/desktop/Season.DAT"
    target="$whome\\desktop\\Season.DAT"
    "$WINE64" reg add 'HKCU\Software\Ormwell Software\The Korvalo/Windows' /v "Merge Log" /t REG_SZ \
      /d "$target" /f >/dev/null 2>&1 || fail "reg add"
    hotsync sync --home "$whome" --action sync
    expect_equal "hotsync exit status" 0 "$status"
    expect_equal "HotSync log lines" \
      "Korvalo - Uploaded 2 new entries to \"$whome\\user\\PalmLog.dat\""$'\n'"Korvalo - Uploaded entries merged into \"$target\"" \
      "$(cat "$scratch/out")"
    check_upload_and_merge
    [ ! -e "$home/user/MergeLog.txt" ] && ok "no MergeLog.txt made" || fail "MergeLog.txt was made"
    # A second session has nothing new: the changed marks were cleared.
    hotsync sync --home "$whome" --action sync
    expect_equal "second session" "Korvalo - Uploaded 0 new entries to \"$whome\\user\\PalmLog.dat\""$'\n'"Korvalo - No new entries to automerge" \
      "$(cat "$scratch/out")"
    expect_file "the desktop log is left as merged" "$home/desktop/Season.DAT" "${season_header}${merged_entries}"
    clear_desktop_settings
    ;;

  ini)
    clear_desktop_settings
    make_home
    printf '%s' "${season_header}${old_entries}" >"$home/desktop/Season.DAT"
    printf '[Default Log]\r\nName=D:\\Old\\Season\r\n[Default Directory]\r\nName=%s\\desktop\r\n' "$whome" \
      >"$WINEPREFIX/drive_c/windows/KRVWIN.INI"
    target="$whome\\desktop\\Season.DAT"
    hotsync sync --home "$whome" --action sync
    expect_equal "hotsync exit status" 0 "$status"
    expect_equal "HotSync log lines" \
      "Korvalo - Uploaded 2 new entries to \"$whome\\user\\PalmLog.dat\""$'\n'"Korvalo - Created default \"MergeLog.txt\" file"$'\n'"Korvalo - Uploaded entries merged into \"$target\"" \
      "$(cat "$scratch/out")"
    expect_file "MergeLog.txt names the log built from the INI file" "$home/user/MergeLog.txt" "$target"
    check_upload_and_merge
    clear_desktop_settings
    ;;

  locale)
    command -v locale >/dev/null && locale -a 2>/dev/null | grep -qiE '^de_DE\.utf-?8$' ||
      skip "the de_DE.UTF-8 locale is not generated (scripts/setup-deps.sh generates it)"
    for case in "en_US.UTF-8 26/03/04 month-first" "de_DE.UTF-8 26/04/03 day-first"; do
      set -- $case
      make_home
      rm -rf "$home/handheld" && mkdir -p "$home/handheld"  # no database: the download makes it
      printf '03/04/26  R%s5.00%s0:40:00%s%sLocale test%s' "$TAB" "$TAB" "$TAB" "$TAB" "$CRLF" >"$home/user/Download.dat"
      "$WINESERVER" -k >/dev/null 2>&1
      LC_ALL=$1 LANG=$1 hotsync sync --home "$whome" --action download
      expect_equal "$1: exit status" 0 "$status"
      grep -q '^Korvalo - Downloaded 1 new entries$' "$scratch/out" && ok "$1: one entry downloaded" ||
        { fail "$1: no download line"; cat "$scratch/out"; }
      # The stored (packed) date, shown year first.
      KRVSYNC_DATE_ORDER=2 "$KRV_NATIVE_HOTSYNC" handheld show --json --home "$home" >"$scratch/show" 2>&1
      if grep -qF "\"date\": \"$2\"" "$scratch/show" && grep -qF '"line": "03/04/26  R' "$scratch/show"; then
        ok "$1: 03/04/26 read $3 as $2"
      else
        fail "$1: 03/04/26 not stored as $2"; cat "$scratch/show"
      fi
      [ -f "$home/user/Download.bak" ] && ok "$1: Download.dat kept as Download.bak" || fail "$1: no Download.bak"
    done
    ;;

  sharing)
    make_home
    previous="an older upload${CRLF}"
    printf '%s' "$previous" >"$home/user/PalmLog.dat"
    x86_64-w64-mingw32-gcc -O1 -o "$scratch/hold_file.exe" "$(dirname "$0")/hold_file.c" ||
      { echo "FAIL: cannot build hold_file.exe"; exit 1; }
    "$WINE64" "$scratch/hold_file.exe" "$(winpath "$home/user/PalmLog.dat")" "$(winpath "$scratch/ready")" \
      "$(winpath "$scratch/release")" >"$scratch/holder" 2>&1 &
    holder=$!
    for _ in $(seq 1 300); do [ -e "$scratch/ready" ] && break; sleep 0.1; done
    [ -e "$scratch/ready" ] || fail "the holding program did not start: $(cat "$scratch/holder")"
    hotsync sync --home "$whome" --action upload
    touch "$scratch/release"
    wait "$holder"
    tr -d '\r' <"$scratch/holder" >"$scratch/holder.txt"
    expect_equal "the holder's own second open" "second open refused: error 32"$'\n'"released" \
      "$(cat "$scratch/holder.txt")"
    expect_equal "hotsync exit status" 0 "$status"
    expect_equal "HotSync log lines" "Korvalo - Problem creating file on desktop" "$(cat "$scratch/out")"
    expect_file "the held PalmLog.dat is untouched" "$home/user/PalmLog.dat" "$previous"
    # Released, the same session goes through.
    hotsync sync --home "$whome" --action upload
    grep -q '^Korvalo - Uploaded 3 new entries to ' "$scratch/out" && ok "after release the upload runs" ||
      { fail "after release"; cat "$scratch/out"; }
    ;;

  *)
    echo "unknown scenario $scenario"; exit 2 ;;
esac
finish

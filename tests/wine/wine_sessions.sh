#!/usr/bin/env bash
# wine_sessions.sh SCENARIO: whole HotSync sessions of a Windows build under
# its Wine, with hotsync.exe, KRVConduit.dll, SYNC20.dll and HSLOG20.dll, so
# that the Win32 desktop backend runs for real.  Scenarios:
#   registry    upload and automerge, the desktop log named by "Merge Log" in
#               Wine's registry
#   ini         the same found through KRVWIN.INI in Wine's Windows folder,
#               which leaves a new MergeLog.txt
#   locale      a download under a month-first and a day-first user locale
#   sharing     a file held open without sharing by another Windows program
#               cannot be opened by the conduit
#   home_paths  `hotsync.exe init` and `demo` name the desktop log with one
#               kind of separator, and the session logs it so
#   actions     every action of the dialog, and the conduit's answer to an
#               action it does not know,
#   hard_reset  a session after a hard reset, restoring from PalmLog.dat or
#               from Download.dat,
#   faults      a fault at each Sync Manager operation, and
#   full_disk   a session on a full disk (needs root for a small tmpfs),
#               each run once by the native hotsync on the same home, and
#               the two must agree on the exit status, the HotSync log
#               lines, the Sync Manager calls and every file left behind
#   dates       a database changed after January 2038 is listed with its date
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

# --- The same session natively and under Wine ------------------------------

# A whole transfer file's header: sports, preferences, routes and keywords.
full_header="${season_header}Routes:  0${CRLF}Keywords:  0${CRLF}"
download_entries="11/12/26  R${TAB}6.00${TAB}0:50:00${TAB}Park${TAB}Tempo${CRLF}11/13/26  B${TAB}40.0${TAB}1:50:00${TAB}${TAB}Hills${CRLF}"

# prepare_home KIND WINDOWS: a fresh home for one row of the table, its
# desktop files named the way the side (native 0, Windows 1) names them.
#   plain     the seeded handheld, a desktop log named in MergeLog.txt and
#             Download.dat waiting
#   empty     the same with no database on the handheld
#   uploaded  the same with no entry marked changed on the handheld (a
#             full download replaces the records only then)
#   restore   an empty handheld after a hard reset, PalmLog.dat of a
#             whole upload (header and three entries) and no Download.dat
prepare_home() {
  make_home
  local target="$home/desktop/Season.DAT"
  [ "$2" = 1 ] && target="$whome\\desktop\\Season.DAT"
  printf '%s' "${season_header}${old_entries}" >"$home/desktop/Season.DAT"
  printf '%s' "$target" >"$home/user/MergeLog.txt"
  printf '%s' "${full_header}${download_entries}" >"$home/user/Download.dat"
  case "$1" in
    empty) rm -f "$home/handheld/"* ;;
    uploaded) "$KRV_NATIVE_HOTSYNC" handheld unmark --all --home "$home" >/dev/null 2>&1 ||
      fail "cannot clear the changed marks" ;;
    restore)
      rm -f "$home/handheld/"* "$home/user/Download.dat"
      printf '%s' "${full_header}${old_entries}${new_first}" >"$home/user/PalmLog.dat" ;;
  esac
}

# snapshot DIR: what a session left in the home, in DIR: the files of the
# user folder and desktop/ byte for byte, the names in handheld/, and the
# training log as the native hotsync reads it back.
snapshot() {
  mkdir -p "$1"
  (cd "$home" && find user desktop handheld -type f | LC_ALL=C sort) >"$1/files"
  for file in "$home"/user/* "$home"/desktop/*; do
    [ -f "$file" ] && cp "$file" "$1/$(basename "$(dirname "$file")").$(basename "$file")"
  done
  "$KRV_NATIVE_HOTSYNC" handheld show --json --home "$home" >"$1/handheld.json" 2>&1
}

# as_windows FILE: FILE with every path of the native home written as the
# Windows session writes it (through drive Z:, backslashes).
as_windows() {
  HOME_PATH="$home" WINDOWS_HOME="$whome" perl -pe \
    's{\Q$ENV{HOME_PATH}\E([^"\r\n]*)}{ (my $rest = $1) =~ tr{/}{\\}; "$ENV{WINDOWS_HOME}$rest" }ge' "$1"
}

# same_session NAME KIND ARGS...: runs `sync --trace ARGS` on a home
# prepared as KIND, natively and then under Wine, and checks that both
# agree.  Leaves the Windows side's output in $scratch/out and its Sync
# Manager journal in $scratch/journal.  With $disk_free_kib set, the home
# lives on a small tmpfs with that much room left.
same_session() {
  local name=$1 kind=$2
  shift 2
  # The desktop program's own settings (registry, INI) of an earlier test
  # would name another desktop log.
  [ -n "${settings_cleared:-}" ] || { clear_desktop_settings; settings_cleared=1; }
  local side
  for side in native windows; do
    rm -rf "$scratch/$side"
    mkdir -p "$scratch/$side"
    prepare_home "$kind" "$([ "$side" = windows ] && echo 1 || echo 0)"
    [ -n "${disk_free_kib:-}" ] && fill_disk "$disk_free_kib"
    if [ "$side" = native ]; then
      LC_ALL=en_US.UTF-8 "$KRV_NATIVE_HOTSYNC" sync --home "$home" --trace "$@" >"$scratch/out" 2>"$scratch/err"
      status=$?
    else
      LC_ALL=en_US.UTF-8 hotsync sync --home "$whome" --trace "$@"
      tr -d '\r' <"$scratch/err" >"$scratch/err.txt" && mv "$scratch/err.txt" "$scratch/err"
    fi
    [ -n "${disk_free_kib:-}" ] && rm -f "$disk/filler"
    echo "$status" >"$scratch/$side/status"
    cp "$scratch/out" "$scratch/$side/out"
    grep -v '^hotsync: ' "$scratch/err" >"$scratch/$side/journal"
    snapshot "$scratch/$side/home"
  done
  cp "$scratch/windows/journal" "$scratch/journal"
  expect_equal "$name: exit status as natively" "$(cat "$scratch/native/status")" "$(cat "$scratch/windows/status")"
  expect_equal "$name: HotSync log lines as natively" "$(as_windows "$scratch/native/out")" \
    "$(cat "$scratch/windows/out")"
  expect_equal "$name: Sync Manager calls as natively" "$(cat "$scratch/native/journal")" \
    "$(cat "$scratch/windows/journal")"
  local file
  for file in "$scratch/native/home"/*; do
    local base
    base=$(basename "$file")
    if [ "$base" = user.MergeLog.txt ]; then
      cmp -s <(as_windows "$file") "$scratch/windows/home/$base" && ok "$name: $base as natively" ||
        fail "$name: $base differs from the native session's"
    elif cmp -s "$file" "$scratch/windows/home/$base"; then
      ok "$name: $base as natively"
    else
      fail "$name: $base differs from the native session's"
      diff <(cat -A "$file") <(cat -A "$scratch/windows/home/$base" 2>&1) | head -20
    fi
  done
  [ "$(ls "$scratch/native/home" | wc -l)" = "$(ls "$scratch/windows/home" | wc -l)" ] ||
    fail "$name: the Windows session left other files: $(ls "$scratch/windows/home" | tr '\n' ' ')"
}

# expect_line NAME PATTERN: the Windows session logged a line matching the
# extended regular expression PATTERN.
expect_line() {
  grep -qE "$2" "$scratch/out" && ok "$1: logged $2" || { fail "$1: no line matching $2"; cat "$scratch/out"; }
}

case "$scenario" in
  registry)
    clear_desktop_settings
    make_home
    printf '%s' "${season_header}${old_entries}" >"$home/desktop/Season.DAT"
    target="$whome\\desktop\\Season.DAT"
    "$WINE" reg add 'HKCU\Software\Ormwell Software\The Korvalo/Windows' /v "Merge Log" /t REG_SZ \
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
    "$KRV_MINGW_TRIPLET-gcc" -O1 -o "$scratch/hold_file.exe" "$(dirname "$0")/hold_file.c" ||
      { echo "FAIL: cannot build hold_file.exe"; exit 1; }
    "$WINE" "$scratch/hold_file.exe" "$(winpath "$home/user/PalmLog.dat")" "$(winpath "$scratch/ready")" \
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

  home_paths)
    # The desktop log that init and demo name in MergeLog.txt (from the user
    # folder, so that a copied home merges into its own), and the session's
    # line about it, use the Windows separator throughout.
    for command in init demo; do
      make_home
      rm -rf "$home"
      hotsync "$command" --home "$whome"
      expect_equal "$command: exit status" 0 "$status"
      named=$(tr -d '\r' <"$home/user/MergeLog.txt")
      case "$named" in
        "..\\desktop\\"*.DAT) ok "$command: MergeLog.txt names $named" ;;
        *) fail "$command: MergeLog.txt names $named, not a file in ..\\desktop" ;;
      esac
      [[ "$named" != */* ]] || fail "$command: MergeLog.txt mixes separators: $named"
      # A new entry, so that there is something to merge.
      hotsync handheld add --home "$whome" --date 11/20/26 --sport R 5.20 0:44:05 'River loop' Easy
      hotsync sync --home "$whome" --action sync
      merged="$whome\\user\\$named"
      grep -qxF "Korvalo - Uploaded entries merged into \"$merged\"" "$scratch/out" &&
        ok "$command then sync: the merge line names $merged" || { fail "$command then sync: no merge line"; cat "$scratch/out"; }
      if grep -q '/' "$scratch/out"; then fail "$command then sync: a logged path holds a /"; cat "$scratch/out"; fi
    done
    ;;

  actions)
    # Each action of the dialog by name, action 1 (a second name for
    # Synchronize) and a number the conduit does not know.
    for row in "sync|sync" "upload|upload" "download|download" "nothing|nothing" "1|1" "unknown 9|9"; do
      same_session "action ${row%%|*}" plain --action "${row#*|}"
    done
    same_session "download onto an empty handheld" empty --action download
    same_session "download onto a handheld with nothing changed" uploaded --action download
    expect_line "full download" '^Korvalo - Downloaded 2 new entries$'
    # What each action must have done, beyond agreeing with the native run.
    same_session "sync" plain --action sync
    expect_line "sync" '^Korvalo - Uploaded 2 new entries to "Z:.*\\user\\PalmLog\.dat"$'
    expect_line "sync" '^Korvalo - Uploaded entries merged into "Z:.*\\desktop\\Season\.DAT"$'
    expect_line "sync" '^Korvalo - Downloaded 2 new entries$'
    same_session "nothing" plain --action nothing
    expect_equal "nothing: the one line" "Korvalo - sync configured to Do Nothing" "$(cat "$scratch/out")"
    ;;

  hard_reset)
    same_session "hard reset, restore from PalmLog.dat" restore --hard-reset --action sync
    expect_line "restore from PalmLog.dat" '^Korvalo - Restoring data from PalmLog\.dat after hard reset$'
    expect_line "restore from PalmLog.dat" '^Korvalo - Downloaded 3 new entries$'
    grep -qF '"River loop' "$scratch/windows/home/handheld.json" && ok "the handheld holds PalmLog.dat's entries" ||
      fail "the restored handheld lacks PalmLog.dat's entries"
    same_session "hard reset with Download.dat waiting" empty --hard-reset --action sync
    expect_line "restore from Download.dat" '^Korvalo - Downloaded 2 new entries$'
    ;;

  faults)
    # A fault (status 5) at the first call of each Sync Manager operation,
    # in a session whose action makes that call.
    for row in ConnectConduit:sync:plain DisconnectConduit:sync:plain OpenDatabase:sync:plain \
        CreateDatabase:download:empty SyncGetDBRecordCount:upload:plain ReadAppInfoBlock:upload:plain \
        WriteAppInfoBlock:download:uploaded ReadRecordByIndex:upload:plain ReadNextModifiedRecord:sync:plain \
        WriteRecord:download:uploaded DeleteAllRecords:download:uploaded FinishUpload:sync:plain \
        FinishPass:sync:plain SyncCloseDBEx:sync:plain; do
      IFS=: read -r operation action kind <<<"$row"
      same_session "$operation fails" "$kind" --action "$action" --fail "$operation=5"
      grep -q "^$operation(.*) = 5 \[planned fault\]" "$scratch/journal" && ok "$operation: the fault was made" ||
        { fail "$operation: the session made no $operation call to fail"; cat "$scratch/journal"; }
    done
    ;;

  full_disk)
    [ "$(id -u)" = 0 ] || skip "a full disk needs a small tmpfs, and mounting one needs root"
    disk="$scratch/disk"
    mkdir -p "$disk"
    mount -t tmpfs -o size=2m tmpfs "$disk" 2>"$scratch/mount.err" || skip "cannot mount a tmpfs: $(cat "$scratch/mount.err")"
    trap '"$WINESERVER" -k >/dev/null 2>&1; umount -l "$disk" 2>/dev/null; rm -rf "$scratch"' EXIT
    home_base=$disk
    # fill_disk KIB: leaves KIB KiB free on the tmpfs.
    fill_disk() {
      local free
      free=$(df -k --output=avail "$disk" | tail -n 1 | tr -d ' ')
      [ "$free" -gt "$1" ] && head -c "$(((free - $1) * 1024))" /dev/zero >"$disk/filler" 2>/dev/null
    }
    # Nothing free: nothing can be written, and nothing may be lost.
    for disk_free_kib in 0; do
      same_session "sync with $disk_free_kib KiB free" plain --action sync
      grep -qE '^Korvalo - (Problem|.*aborted)' "$scratch/out" && ok "$disk_free_kib KiB free: the log tells of the problem" ||
        { fail "$disk_free_kib KiB free: no problem logged"; cat "$scratch/out"; }
      cmp -s "$scratch/windows/home/desktop.Season.DAT" <(printf '%s' "${season_header}${old_entries}") &&
        ok "$disk_free_kib KiB free: the desktop log is as it was" ||
        { fail "$disk_free_kib KiB free: the desktop log changed"; cat -A "$scratch/windows/home/desktop.Season.DAT"; }
    done
    # Room for some of the session's writes only: the two builds must
    # still agree with the native run.
    for disk_free_kib in 4 8 12; do
      same_session "sync with $disk_free_kib KiB free" plain --action sync
    done
    unset disk_free_kib
    ;;

  dates)
    # A database last changed after January 2038 (the header's seconds since
    # 1904 reach into 2040) is listed with its own date, as natively.
    make_home
    # 2039-06-15 12:00 UTC: 4274596800 seconds since 1904, big-endian, the
    # header's modification date at offset 40.
    printf '\xfe\xc9\x2b\xc0' | dd of="$home/handheld/KRVLog.pdb" bs=1 seek=40 conv=notrunc status=none
    TZ=UTC hotsync handheld list --home "$whome"
    expect_equal "handheld list: exit status" 0 "$status"
    grep -qE '^KRVLog +DATA +KRVd .* 2039-06-15 12:00$' "$scratch/out" && ok "listed as changed 2039-06-15 12:00" ||
      { fail "the 2039 date is not listed as such"; cat "$scratch/out"; }
    TZ=UTC "$KRV_NATIVE_HOTSYNC" handheld list --home "$home" >"$scratch/native.out" 2>&1
    expect_equal "handheld list as natively" "$(cat "$scratch/native.out")" "$(cat "$scratch/out")"
    ;;

  *)
    echo "unknown scenario $scenario"; exit 2 ;;
esac
finish

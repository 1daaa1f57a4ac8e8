#!/usr/bin/env bash
# check_dll.sh DLL PE_RESOURCES EXPECTED_DIR SOURCE_DIR
#
# Reads the shipping KRVConduit.dll back with objdump and pe_resources and
# fails on any difference from what the HotSync Manager expects of it:
#   - a 32-bit (i386) PE library;
#   - exactly the five exports, by undecorated name;
#   - from SYNC20.dll exactly its ordinals and three names, from HSLOG20.dll
#     only ordinal 52, and otherwise only Windows system libraries (the C and
#     C++ runtimes are linked in: no mingw runtime DLLs);
#   - dialog 107, bitmaps 103-106 and the version 1.1.0.0, each bitmap byte
#     for byte the committed picture.
set -uo pipefail
dll=$1 pe_resources=$2 expected=$3 source=$4
objdump=${OBJDUMP:-objdump}

if [ ! -f "$dll" ]; then
  echo "FAIL: $dll was not built (cmake --preset mingw-i686 && cmake --build --preset mingw-i686)" >&2
  exit 1
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0

# compare WHAT EXPECTED ACTUAL: prints the difference and marks a failure.
compare() {
  if diff -u "$2" "$3" >"$scratch/diff"; then
    echo "ok: $1"
  else
    echo "FAIL: $1 differs (expected -, built +):"
    cat "$scratch/diff"
    failed=1
  fi
}

"$objdump" -f "$dll" >"$scratch/header" || { echo "FAIL: objdump cannot read $dll"; exit 1; }
if grep -q 'file format pei-i386' "$scratch/header" && grep -q '^architecture: i386' "$scratch/header"; then
  echo "ok: machine i386"
else
  echo "FAIL: not a 32-bit i386 PE library:"; cat "$scratch/header"; failed=1
fi

"$objdump" -p "$dll" >"$scratch/private" || { echo "FAIL: objdump -p failed"; exit 1; }

# Exports: the names of the [Ordinal/Name Pointer] table, and as many
# addresses as names (no export by ordinal only).
awk '/^\[Ordinal\/Name Pointer\] Table/ {on = 1; next}
     on && /^\t\[/ {print $NF; next}
     on {on = 0}' "$scratch/private" | LC_ALL=C sort >"$scratch/exports"
compare "export names" <(LC_ALL=C sort "$expected/expected_exports.txt") "$scratch/exports"
addresses=$(awk '/^Export Address Table -- Ordinal Base/ {on = 1; next}
                 on && /^\t\[/ {n++; next}
                 on {on = 0}
                 END {print n + 0}' "$scratch/private")
if [ "$addresses" = "$(wc -l <"$scratch/exports")" ]; then
  echo "ok: $addresses export addresses"
else
  echo "FAIL: $addresses export addresses for $(wc -l <"$scratch/exports") names"; failed=1
fi

# Imports: "DLL ordinal N" or "DLL name NAME" for each imported member.
awk '/^\tDLL Name: / {dll = $3; next}
     dll != "" && /^\t[0-9a-f]+\t/ {
       if ($3 == "<none>") print dll " ordinal " $2; else print dll " name " $3
       next }
     /^$/ {next}
     /^ [0-9a-f]+\t/ {dll = ""}' "$scratch/private" >"$scratch/imports"
grep -E '^(SYNC20|HSLOG20)\.dll ' "$scratch/imports" | LC_ALL=C sort >"$scratch/platform_imports"
compare "Sync Manager and HotSync log imports" <(LC_ALL=C sort "$expected/expected_imports.txt") \
  "$scratch/platform_imports"
cut -d' ' -f1 "$scratch/imports" | LC_ALL=C sort -u >"$scratch/libraries"
system='^(kernel32|user32|gdi32|advapi32|msvcrt|sync20|hslog20)\.dll$'
others=$(grep -viE "$system" "$scratch/libraries" || true)
if [ -z "$others" ]; then
  echo "ok: other imports only from system libraries ($(grep -viE '^(sync20|hslog20)\.dll$' "$scratch/libraries" | tr '\n' ' '))"
else
  echo "FAIL: imports from libraries that are not part of Windows: $others"; failed=1
fi

# Resources.
if "$pe_resources" "$dll" >"$scratch/resources"; then
  compare "resources (dialog 107, bitmaps 103-106, version)" "$expected/expected_resources.txt" \
    "$scratch/resources"
else
  echo "FAIL: pe_resources cannot read the resources"; failed=1
fi
id=103
for picture in action_synchronize action_download action_upload action_nothing; do
  # A BITMAP resource is the .bmp file without its 14-byte file header.
  if "$pe_resources" "$dll" --extract 2 "$id" >"$scratch/bitmap" &&
     tail -c +15 "$source/conduit/resources/$picture.bmp" | cmp -s - "$scratch/bitmap"; then
    echo "ok: bitmap $id is $picture.bmp"
  else
    echo "FAIL: bitmap $id is not $picture.bmp"; failed=1
  fi
  id=$((id + 1))
done

exit $failed

#!/usr/bin/env bash
# check_bitmaps.sh MAKE_BITMAPS RESOURCES_DIR: the committed pictures are
# what their generator draws today.
set -euo pipefail
generator=$1 resources=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$generator" "$scratch"
status=0
for picture in action_synchronize action_download action_upload action_nothing; do
  if cmp "$scratch/$picture.bmp" "$resources/$picture.bmp"; then
    echo "ok: $picture.bmp"
  else
    echo "FAIL: $picture.bmp differs from the generator's output (run make_bitmaps $resources)"
    status=1
  fi
done
exit $status

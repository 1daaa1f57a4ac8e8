#!/usr/bin/env bash
# run_fuzz.sh FUZZER SEED_DIR SECONDS: runs a libFuzzer target for a bounded
# time on a scratch copy of its seeds; fails on any finding or when the
# target was not built.
set -euo pipefail
fuzzer=$1 seeds=$2 seconds=$3
if [ ! -x "$fuzzer" ]; then
  echo "fuzz target $fuzzer was not built (cmake --preset fuzz && cmake --build --preset fuzz)" >&2
  exit 1
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/corpus" "$scratch/artifacts"
if [ -d "$seeds" ]; then cp -r "$seeds/." "$scratch/corpus/"; fi
set +e
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$scratch/artifacts/" "$scratch/corpus" >"$scratch/log" 2>&1
status=$?
set -e
tail -n 15 "$scratch/log"
if [ "$status" -ne 0 ] || [ -n "$(ls -A "$scratch/artifacts")" ]; then
  echo "fuzz target $(basename "$fuzzer") found a fault" >&2
  for f in "$scratch"/artifacts/*; do [ -f "$f" ] && xxd "$f" | head -n 20 >&2; done
  exit 1
fi

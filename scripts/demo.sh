#!/usr/bin/env bash
# Builds the conduit and the hotsync command, then runs the demo: a home with
# sample data (a handheld with sports, routes, keywords and changed entries,
# a desktop log with MergeLog.txt pointing to it, a Download.dat) and a
# "Synchronize new entries" session on it.  The home is ./demo-home unless
# KRVSYNC_HOME names another; run it again to see a second session.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup-deps.sh --build
cmake -S . -B build/demo -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKRV_BUILD_TESTS=OFF >/dev/null
cmake --build build/demo -j "$(nproc 2>/dev/null || echo 2)" --target hotsync KRVConduit
home="${KRVSYNC_HOME:-$PWD/demo-home}"
build/demo/bin/hotsync demo --home "$home"
echo
echo "The handheld now:"
build/demo/bin/hotsync handheld show --home "$home"
echo
echo "Next: build/demo/bin/hotsync --help (every command explains itself with --help);"
echo "      the README's build line now works too (the demo installed what it needs)."

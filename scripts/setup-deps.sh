#!/usr/bin/env bash
# Installs what building and testing KRVConduit needs on a Debian machine.
#   scripts/setup-deps.sh          everything (tests, Windows builds, Wine)
#   scripts/setup-deps.sh --build  only what the native build (with its tests) and the demo need
# Packages already installed are not fetched again; needs root (or sudo).
set -euo pipefail

# The native build: compiler, CMake, the command line and JSON libraries of
# hotsync, and GoogleTest, so that the README's build line (the native
# preset, which builds the tests) works after the demo.
build_packages=(g++ cmake make libcli11-dev nlohmann-json3-dev libgtest-dev)
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  wine64 wine32:i386 xvfb xdotool x11-apps imagemagick xauth fonts-wine locales
  libpalm-perl perl tmux
  nlohmann-json3-dev
)

packages=("${build_packages[@]}")
if [ "${1:-}" != "--build" ]; then
  packages+=("${test_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

# 32-bit Wine (wine32:i386), which runs the shipping 32-bit DLL, comes from
# the i386 architecture.  Installed even where the kernel cannot run 32-bit
# programs: the wine32 tests then say so and are skipped.
if [ "${1:-}" != "--build" ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "Adding the i386 architecture (for wine32:i386)"
  "${sudo_cmd[@]}" dpkg --add-architecture i386
fi

if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ "${1:-}" != "--build" ]; then
  # Locales for the date-order tests (day first, month first), native and under Wine.
  need_gen=0
  for l in en_US de_DE en_GB; do
    if ! locale -a 2>/dev/null | grep -qi "^${l}\.utf-\?8$"; then need_gen=1; fi
  done
  if [ "$need_gen" = 1 ]; then
    "${sudo_cmd[@]}" sed -i -E 's/^# *(en_US|de_DE|en_GB)\.UTF-8 UTF-8/\1.UTF-8 UTF-8/' /etc/locale.gen
    "${sudo_cmd[@]}" locale-gen >/dev/null
  fi
fi

#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the fuzzers need, if missing.
set -euo pipefail
packages=(build-essential cmake qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libudev-dev libx11-dev
          xvfb xauth x11-utils x11-apps xdotool clang-14 libclang-rt-14-dev dpkg-dev
          help2man lintian pkg-config umockdev libumockdev-dev universal-ctags
          libqcustomplot-dev libgsl-dev libmuparser-dev libxlsxwriter-dev qt6-svg-dev python3 xclip
          locales libqt6sql6-sqlite)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"

#!/usr/bin/env bash
# Installs the Debian packages a task needs that are missing. Idempotent.
#   setup.sh build   building the plug-in and installing it (scripts/build.sh)
#   setup.sh test    that, and building and running the tests and benchmarks (scripts/test.sh)
# The data tools name their own packages in tools/sound/README.md and tools/artwork/README.md.
set -euo pipefail

build_packages=(
  build-essential cmake pkg-config patch
  juce-modules-source libeigen3-dev
  libasound2-dev libfreetype-dev libcurl4-gnutls-dev
  libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev
  libjpeg-dev libpng-dev zlib1g-dev
)

test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  # The editor's and the VST3 view's tests run in a virtual X server.
  xvfb xauth
  # The network's tests again on an emulated CPU without AVX.
  qemu-user
  # The training tools' smoke run and the instruction-set checks (objdump comes with the compiler).
  python3 python3-numpy python3-scipy python3-torch
  # Number text under a decimal-comma locale, made with localedef.
  locales
  # The font folders the framework scans are listed in /etc/fonts/fonts.conf.
  fontconfig-config
)

case "${1:-}" in
  build) packages=("${build_packages[@]}") ;;
  test)  packages=("${build_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 build|test" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo_cmd apt-get -o DPkg::Lock::Timeout=600 update -qq
$sudo_cmd apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"

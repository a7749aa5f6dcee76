#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the
# project needs. Idempotent: when everything is present it only checks.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake g++ gcc-multilib g++-multilib clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev pkg-config
  # libraries the host and modules link
  libpng-dev zlib1g-dev libfreetype-dev fonts-dejavu-core
  # the font services: the font list, the standard faces, a CJK font
  libfontconfig-dev fonts-urw-base35 fonts-noto-cjk
  # TIFF files, and JPEG files outside the suite codec's subset
  libtiff-dev libturbojpeg0-dev
  libx11-dev libxt-dev libmotif-dev libxext-dev libxtst-dev libcairo2-dev
  # windows under test, and input injection
  xvfb xdotool x11-utils x11-apps xauth
  # Motif's fallback fonts on a bare Xvfb
  xfonts-base xfonts-75dpi
  # independent peers for tests
  imagemagick netpbm giflib-tools libjpeg-turbo-progs libtiff-tools ghostscript librsvg2-bin
  # 12-bit, lossless and arithmetic-coded JPEG files, written and decoded
  libjpeg-tools
  # peers of the benchmarks
  gdal-bin libvips-tools
  # the Python oracles of the tests (run as /usr/bin/python3)
  python3-numpy python3-pil
  # the Python package (python/): its binding, its tests, a virtual
  # environment it installs into offline
  pybind11-dev python3-pybind11 python3-pytest python3-venv python3-setuptools python3-wheel
  # real files no one here wrote, for the corpus test
  python3-skimage libtk8.6
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}" >&2
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# A stand-in 'convert' earlier on PATH would shadow ImageMagick's; the tests
# call the real one by absolute path, so check it is there.
if [[ ! -x /usr/bin/convert ]]; then
  echo "setup: /usr/bin/convert (ImageMagick) is missing after install" >&2
  exit 1
fi
echo "setup: all packages present" >&2

#!/usr/bin/env bash
# Installs the Debian packages Tarnwick needs:
#   scripts/install-deps.sh           building, running and testing (CI, run-tests.sh)
#   scripts/install-deps.sh --build   building and running only (run-example.sh)
set -euo pipefail
# What building the programs and running them needs.
packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-svg-dev libgmime-3.0-dev libglib2.0-dev libytnef0-dev
  python3
  libetpan-dev libgnutls28-dev libsecret-1-dev
  libpff-dev libbfio-dev
  # The archive PDF's embedded files and metadata.
  libqpdf-dev
  # libetpan.pc links with a spec file of libdpkg-perl (no-pie-link.specs).
  libdpkg-perl
  # The fonts the PDF writer embeds: Latin, Greek, Cyrillic; Arabic and
  # Hebrew; Chinese, Japanese, Korean; emoji in outlines (Symbola).
  fonts-dejavu-core fonts-noto-core fonts-noto-cjk fonts-symbola
)
# What the tests, the fuzz targets, the benchmarks and the package test need.
test_packages=(
  tnef
  googletest libgtest-dev libbenchmark-dev
  python3-olefile python3-html5lib libemail-outlook-message-perl libemail-address-perl unrtf openssl
  gnupg gpgsm strace mutt
  # Independent readers of the PDFs written.
  qpdf poppler-utils
  pst-utils
  dovecot-imapd isync
  clang libclang-rt-14-dev libgumbo-dev
  xvfb xauth dbus at-spi2-core python3-pyatspi
  # The export index page is checked in a real browser.
  chromium
  lintian mmdebstrap dpkg-dev
)
case "${1:-}" in
  --build) ;;
  "") packages+=("${test_packages[@]}")
      # npm fetches the public Outlook samples; a Node.js of its own brings one.
      command -v npm >/dev/null || packages+=(npm) ;;
  *) echo "Usage: scripts/install-deps.sh [--build]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""; [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

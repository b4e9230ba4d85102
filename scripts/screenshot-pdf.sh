#!/usr/bin/env bash
# Writes docs/screenshots/pdf-{newsletter,reply,japanese,arabic}.png: the
# first page of the PDF twk writes of each of the tests' real-shaped mails
# (tests/fixtures/pdf), drawn by pdftoppm at 60 dpi, A4 (the C locale).
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$repo/build}"
cmake --build "$build" -j2 --target twk TWKtools64 TWKpdf
scratch="$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-pdf.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" && mkdir -m 700 "$scratch/home/run"
for mail in newsletter reply japanese arabic; do
  # The newsletter's remote image points at a port nothing listens on.
  sed 's/{{PORT}}/9/' "$repo/tests/fixtures/pdf/$mail.eml" > "$scratch/$mail.eml"
  env -u TWK_PROFILE HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" XDG_RUNTIME_DIR="$scratch/home/run" \
    LC_ALL=C TZ=UTC "$build/bin/twk" convert "$scratch/$mail.eml" --to pdf -o "$scratch/$mail.pdf" >/dev/null
  pdftoppm -png -r 60 -f 1 -l 1 -singlefile "$scratch/$mail.pdf" "$repo/docs/screenshots/pdf-$mail"
  echo "$repo/docs/screenshots/pdf-$mail.png"
done

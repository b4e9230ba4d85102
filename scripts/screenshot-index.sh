#!/usr/bin/env bash
# Writes docs/screenshots/index-page.png: the index page of an export of the
# sample store (e-mails as .eml with their attachments beside them), drawn by
# headless Chromium, over a scratch copy of the store and a scratch home.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$repo/build}"
cmake --build "$build" -j2 --target twk TWKtools64
scratch="$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-index.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
cp -r "$repo/examples/sample-store/Maildir" "$scratch/Maildir"
# Git keeps no empty directories: every maildir needs its new/ and tmp/.
find "$scratch/Maildir" -type d -name cur -exec sh -c 'mkdir -p "$(dirname "$1")/new" "$(dirname "$1")/tmp"' _ {} \;
mkdir -p "$scratch/home"
mkdir -m 700 "$scratch/home/run"
twk() {
  env -u TWK_PROFILE HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" \
    XDG_RUNTIME_DIR="$scratch/home/run" MAILDIR="$scratch/Maildir" LC_ALL=C.UTF-8 TZ=UTC "$build/bin/twk" "$@"
}
twk export "$scratch/Maildir" --eml "$scratch/export" --print-job |
  /usr/bin/python3 -c 'import json, sys; j = json.load(sys.stdin); j["JobDef_ExportEmails"]["AttsAlso"] = True; json.dump(j, sys.stdout)' \
  > "$scratch/job.json"
twk index "$scratch/export" >/dev/null
twk run "$scratch/job.json" /quiet >/dev/null
/usr/bin/python3 "$repo/tests/tools/indexpage.py" "$scratch/export/index.html" "sort=0&desc=1" \
  --screenshot "$repo/docs/screenshots/index-page.png"
echo "$repo/docs/screenshots/index-page.png"

#!/usr/bin/env bash
# The README's first command: installs what building and running need, builds
# the programs the job runs (twk, TWKbat and the store component; not the
# desktop parts, not the tests), and runs the main job (export all e-mails
# with their attachments, logs on) with `twk run` on a scratch copy of the
# bundled sample store, then shows what it wrote.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
"$repo/scripts/install-deps.sh" --build
"$repo/scripts/build.sh" --programs twk TWKbat TWKtools64
exec "$repo/scripts/run-main-job.sh" "$repo/examples/jobs/export-all.json"

#!/usr/bin/env bash
# Configures and builds Tarnwick into build/ (programs in build/bin):
#   scripts/build.sh              everything: programs, tests, benchmarks
#   scripts/build.sh --programs   the programs only (no test tools needed)
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in
  "") tests=ON; target=all ;;
  --programs) tests=OFF; target=programs ;;
  *) echo "Usage: scripts/build.sh [--programs]" >&2; exit 2 ;;
esac
cmake -S . -B build -G Ninja -DTWK_BUILD_TESTS=$tests >/dev/null
cmake --build build -j"$(nproc)" --target $target

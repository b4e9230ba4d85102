#!/usr/bin/env bash
# Configures and builds Tarnwick into build/ (programs in build/bin):
#   scripts/build.sh                         everything: programs, tests, benchmarks
#   scripts/build.sh --programs [TARGET...]  the programs only (no test tools
#                                            needed), or only the ones named
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in
  "") tests=ON; targets=(all) ;;
  --programs) tests=OFF; shift; targets=("${@:-programs}") ;;
  *) echo "Usage: scripts/build.sh [--programs [TARGET...]]" >&2; exit 2 ;;
esac
cmake -S . -B build -G Ninja -DTWK_BUILD_TESTS=$tests >/dev/null
cmake --build build -j"$(nproc)" --target "${targets[@]}"

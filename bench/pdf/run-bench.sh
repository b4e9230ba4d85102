#!/usr/bin/env bash
# The PDF export against the .msg export of the same store: `twk export
# STORE --pdf` and `twk export STORE --msg` on genstore.py's store of COUNT
# messages (text with HTML alternatives and inline images, attached
# documents, forwarded e-mails), both on both cores, in interleaved rounds
# (BENCH_ROUNDS, default 5; each round: .msg, then PDF, each into a fresh
# directory after a sync). Every run's output is checked before its round
# counts: one file per message, and qpdf --check on every tenth PDF. Prints
# each round's times, the median of the per-round wall-time ratios (PDF
# over .msg) with the min-max spread, and the load average before and after:
# on a machine others use the figure is not a quiet one, and says so.
#
# Usage: bench/pdf/run-bench.sh [COUNT]   (default 300; TWK_BIN, default build/bin;
#        BENCH_DIR, default /tmp/twk-pdf-bench)
set -euo pipefail
count=${1:-300}
rounds=${BENCH_ROUNDS:-5}
dir=${BENCH_DIR:-/tmp/twk-pdf-bench}
bin=$(cd "${TWK_BIN:-build/bin}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
py=/usr/bin/python3

mkdir -p "$dir"
if [ ! -f "$dir/store-$count.done" ]; then
  rm -rf "$dir/store"
  "$py" "$here/../engine/genstore.py" "$dir/store" "$count"
  touch "$dir/store-$count.done"
fi
messages=$(find "$dir/store" -path '*/cur/*' -type f | wc -l)
# Settings and caches of a scratch user; the C locale (A4).
export HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" XDG_CACHE_HOME="$dir/home/.cache" LC_ALL=C TZ=UTC
mkdir -p "$HOME" && unset TWK_PROFILE

now() { date +%s%N; }
run() {  # format output -> wall seconds
  rm -rf "$2"; sync
  local s e; s=$(now)
  "$bin/twk" export "$dir/store" --subfolders --"$1" "$2" --mask '[OR]' --name '[EYYYY][EMM][EDD]-[BX50]' --quiet >/dev/null
  e=$(now)
  local n; n=$(find "$2" -type f -name "*.$1" | wc -l)
  if [ "$n" != "$messages" ]; then echo "$1: $n files for $messages messages" >&2; exit 1; fi
  echo "scale=3; ($e - $s) / 1000000000" | bc
}

echo "PDF export / .msg export: $messages messages, $rounds rounds, $(nproc) cores"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
ratios=()
for r in $(seq "$rounds"); do
  msg=$(run msg "$dir/out-msg")
  pdf=$(run pdf "$dir/out-pdf")
  i=0
  while IFS= read -r f; do
    i=$((i + 1)); [ $((i % 10)) = 1 ] || continue
    qpdf --check "$f" >/dev/null || { echo "qpdf --check failed: $f" >&2; exit 1; }
  done < <(find "$dir/out-pdf" -type f -name '*.pdf' | sort)
  ratio=$(echo "scale=3; $pdf / $msg" | bc)
  ratios+=("$ratio")
  echo "round $r: .msg ${msg} s, PDF ${pdf} s, ratio ${ratio}x"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%s\n' "${ratios[@]}" | sort -n | "$py" -c '
import sys
v = [float(x) for x in sys.stdin]
print("PDF / .msg: median %.2fx (%.2f-%.2f)" % (v[len(v) // 2], v[0], v[-1]))'

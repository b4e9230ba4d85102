#!/usr/bin/env bash
# Engine benchmark: TWKbat over a generated store against baselines and peers
# in interleaved rounds (bench/engine/bench.py: `cp -r` + `sync`, the export
# floor (bench_export_floor), the durable floor of the logs
# (bench_durable_floor), the "-%d" rule on shared subjects, grep -c and
# git mailsplit on the same
# messages as an mbox, readpst -e on an Outlook file); every output checked,
# each ratio printed as the median of its rounds with its spread and the
# load average, "noisy" when it cannot be trusted. Then one big message
# (BENCH_BIG_MIB, one attachment) exported as .eml, detached with a link and
# converted to .msg: its peak memory, its bytes verified.
#
# Usage: bench/engine/run-bench.sh [COUNT]   (messages; default 20000)
# Environment: TWK_BIN (default build/bin), BENCH_DIR (default
#              /tmp/tarnwick-bench), BENCH_ROUNDS (default 5), BENCH_ONLY
#              (comma-separated pairs: a1,a,b,d,c,t-a1,t-b,t-d,names,
#              mboxlist,mboxeml,pst; t-*: the job on every core against TWK_THREADS=1),
#              BENCH_PST (an Outlook file for the pst pair; none: skipped),
#              BENCH_UNTIL (Unix time after which no further pair starts),
#              BENCH_BIG_MIB (default 1024; 0 skips the big message).
# Needs git (mailsplit), pst-utils (readpst) and python3-olefile.
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
bin="${TWK_BIN:-$repo/build/bin}"
work="${BENCH_DIR:-/tmp/tarnwick-bench}"
big_mib="${BENCH_BIG_MIB:-1024}"
mkdir -p "$work"
export XDG_CONFIG_HOME="$work/config" HOME="$work/home"
unset TWK_PROFILE TWK_STORE
mkdir -p "$XDG_CONFIG_HOME" "$HOME"
out="$work/out"
bat=(env -u TWK_THREADS MAILDIR="$work/copy" "$bin/TWKbat")
fresh_copy() { rm -rf "$work/copy" "$out"; cp -r "$store" "$work/copy"; mkdir -p "$out"; }
job() {  # job NAME JSON-PARTS: a job file on the copy's Inbox with subfolders
  local name="$1" parts="$2"
  MAILDIR="$work/copy" "$bin/twk" folders --json > "$work/folders.json"
  /usr/bin/python3 - "$work/folders.json" "$parts" > "$work/$name.json" <<'PY'
import json, sys
inbox = next(f for f in json.load(open(sys.argv[1])) if f["path"].endswith("\\Inbox"))
job = {"SourceFilter": {"ProcessFolder": True, "InclSubFolders": True,
                        "FolderEntryID": inbox["entryId"], "FolderStoreID": inbox["storeId"]}}
job.update(json.loads(sys.argv[2]))
json.dump(job, sys.stdout)
PY
  "$bin/twk" job build "$work/$name.json" -o "$work/$name.twc" > /dev/null
}

TWK_BIN="$bin" BENCH_DIR="$work" /usr/bin/python3 "$repo/bench/engine/bench.py" "${1:-20000}"

# The big message: peak memory of each export, and its bytes checked.
big_check() {  # big_check KIND: 1 when the output is exact
  case "$1" in
    eml) cmp -s "$(find "$out" -name '*.eml')" "$work/big-store/INBOX/cur/"* && echo 1 || echo 0 ;;
    link) sha256sum "$out/scan.bin" | awk -v h="$big_sha" '{ print ($1 == h) ? 1 : 0 }' ;;
    msg) /usr/bin/python3 "$repo/tests/tools/fmt_cfb_read.py" "$(find "$out" -name '*.msg')" |
           awk -v h="$big_sha" '$1 ~ /37010102$/ { ok = ($3 == h) } END { print ok ? 1 : 0 }' ;;
  esac
}
big_results="$work/results-big.txt"; : > "$big_results"
if [ "$big_mib" != 0 ]; then
  rm -rf "$work/big-store"
  read -r _ big_size big_sha < <(/usr/bin/python3 "$repo/bench/engine/genbig.py" "$work/big-store" "$big_mib")
  store="$work/big-store"
  fresh_copy
  job big-eml '{"ExportEmails": true, "JobDef_ExportEmails": {"EmailFormat": "efEML", "DestFolder": "'$out'", "SubFolderMask": "[B]"}}'
  job big-link '{"ExportAtts": true, "JobDef_ExportAtts": {"DestFolder": "'$out'", "SubFolderMask": "[FE]", "ShortcutMode": "smTWK"}}'
  job big-msg '{"ExportEmails": true, "JobDef_ExportEmails": {"EmailFormat": "efMSGunicode", "DestFolder": "'$out'", "SubFolderMask": "[B]"}}'
  for kind in eml link msg; do
    fresh_copy
    /usr/bin/time -f "%e %M" -o "$work/time.out" "${bat[@]}" "$work/big-$kind.twc" /quiet /noprompt > "$work/big-$kind.log" 2>&1 || true
    echo "$kind $(tail -1 "$work/time.out") $(big_check "$kind")" >> "$big_results"
  done
  rm -rf "$work/copy" "$out"
fi

[ "$big_mib" = 0 ] || awk -v mib="$big_mib" '{ ok = $4 == 1 && $3 < 100 * 1024
  printf "%s MiB message, %-4s %6.1f s  peak %6.1f MiB  %s\n", mib, $1, $2, $3 / 1024,
    ok ? "bytes verified, under 100 MiB: met" : "NOT met" }' "$big_results"

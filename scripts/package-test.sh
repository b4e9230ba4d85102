#!/usr/bin/env bash
# The Debian package as users meet it: builds the .deb from a Release build
# (build-pkg/), checks it with lintian (no errors), makes a clean Debian 12
# root with mmdebstrap from this machine's Debian sources, installs the .deb
# there with `apt-get install ./tarnwick_*.deb` (apt pulls every dependency)
# and runs the programs inside: TWKbat on a copy of the sample store (the
# files it wrote checked), twk folders, twk convert to .msg, twk run,
# tarnwick --register, man twk; then removes the package and checks that no
# registration is left. Only the .deb, the sample store and the checks go
# into the root: nothing of the source or build tree is reachable there.
#
# Needs root, network access to the Debian mirror, mmdebstrap and lintian
# (scripts/install-deps.sh installs them). Environment: TWK_DEBIAN_SOURCES,
# an apt sources file for the root (default: the Debian ones of
# /etc/apt/sources.list.d); KEEP=1 keeps the scratch directory.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$repo/build-pkg"
started=$SECONDS
step() { echo "== [$((SECONDS - started))s] $*"; }

[ "$(id -u)" = 0 ] || { echo "package-test: needs root (mmdebstrap, chroot)" >&2; exit 1; }

step "Release build of the programs in $build"
if [ ! -f "$build/build.ninja" ]; then
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTWK_BUILD_TESTS=OFF "${launcher[@]}" >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target programs
rm -f "$build"/tarnwick_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb="$(ls "$build"/tarnwick_*.deb)"
echo "$deb: $(du -k "$deb" | cut -f1) kB, installed $(dpkg-deb -f "$deb" Installed-Size) kB"
dpkg-deb -f "$deb" Version Depends

scratch="$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-pkgtest.XXXXXX")"
cleanup() { [ "${KEEP:-0}" = 1 ] && echo "== kept $scratch" || rm -rf "$scratch"; }
trap cleanup EXIT

step "lintian"
lintian --fail-on error "$deb"
# The package refers to nothing of the build machine's trees.
dpkg-deb -x "$deb" "$scratch/unpacked"
if grep -rlF -e "$repo" -e "$build" "$scratch/unpacked"; then
  echo "package-test: the files above name the build tree" >&2; exit 1
fi

step "the clean root's inputs"
in="$scratch/pkgtest"
mkdir -p "$in"
cp "$deb" "$in/"
cp -r "$repo/examples/sample-store/Maildir" "$in/Maildir"
# Git keeps no empty directories: every maildir needs its new/ and tmp/.
find "$in/Maildir" -type d -name cur -exec sh -c 'mkdir -p "$(dirname "$1")/new" "$(dirname "$1")/tmp"' _ {} \;
messages="$(find "$in/Maildir/INBOX" -path '*/cur/*' -type f | wc -l)"
message="$(find "$in/Maildir/INBOX/cur" -type f | head -n 1)"
cp "$message" "$in/message.eml"
cat > "$in/check.sh" <<EOF
#!/bin/sh
# Runs inside the clean root.
set -eu
cd /root/pkgtest
fail() { echo "package-test: \$*" >&2; exit 1; }
[ ! -e "$repo" ] || fail "the source tree is reachable in the root"

echo "== apt-get install ./$(basename "$deb")"
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ./$(basename "$deb") >apt.log 2>&1 \
  || { tail -n 30 apt.log; fail "apt-get install failed"; }
conf=/etc/xdg/Quendal-Software/TarnwickHost.conf
# The add-in's entries in the host's settings for all users (INI of QSettings).
registrations() { grep -csF 'AddIns\\TWK.Tarnwick\\LoadBehavior=3' "\$conf" || true; }
[ "\$(registrations)" = 1 ] || { grep -i -A3 'tarnwick' apt.log | tail -n 20; fail "postinst registered no add-in"; }
for f in /usr/lib/tarnwick/*; do
  [ -f "\$f" ] && [ -x "\$f" ] || continue
  ! ldd "\$f" | grep 'not found' || fail "\$f misses a library"
done

export HOME=/root/home MAILDIR=/root/pkgtest/Maildir LC_ALL=C.UTF-8
mkdir -p "\$HOME"
echo "== twk folders"
twk folders | tee folders.txt
grep -q 'Inbox' folders.txt || fail "twk folders shows no Inbox"

echo "== TWKbat job.twc /noprompt"
cat > job.json <<'JSON'
{"SourceFilter": {"ProcessFolder": true, "InclSubFolders": true, "FolderPath": "\\\\\\\\Maildir\\\\Inbox"},
 "ExportEmails": true,
 "JobDef_ExportEmails": {"EmailFormat": "efEML", "DestFolder": "~/export", "SubFolderMask": "[OR]\\\\[B]",
                         "AttsAlso": true, "LogExport": true, "LogFolder": "~/logs"}}
JSON
twk job build job.json -o job.twc
TWKbat job.twc /noprompt </dev/null >bat.txt || { cat bat.txt; fail "TWKbat failed"; }
grep -v ' please wait' bat.txt
# Every item of the Inbox and its subfolders inspected; as many .eml files as
# the report counts exported e-mails.
emls() { find "\$HOME/export" -path '*/_Attachments' -prune -o -name '*.eml' -print | wc -l; }
[ "\$(sed -n 's/^Items inspected: //p' bat.txt)" = $messages ] || fail "TWKbat did not inspect the $messages items"
exported=\$(sed -n 's/^Emails exported: //p' bat.txt)
[ "\$exported" -gt 0 ] && [ "\$(emls)" = "\$exported" ] || fail "TWKbat wrote \$(emls) .eml files, reported \$exported"
[ -n "\$(find "\$HOME/export" -path '*/_Attachments/*' -type f)" ] || fail "TWKbat exported no attachments"
for log in Eml-u.log Att-u.log ID-u.log; do [ -s "\$HOME/logs/\$log" ] || fail "no \$log"; done
[ "\$(head -c 2 "\$HOME/logs/Eml-u.log" | od -An -tx1 | tr -d ' ')" = fffe ] || fail "Eml-u.log is not UTF-16LE"

echo "== twk run job.json /quiet /noprompt"
rm -rf "\$HOME/export"
twk run job.json /quiet /noprompt </dev/null
[ "\$(emls)" = "\$exported" ] || fail "twk run exported another number"

echo "== twk convert message.eml --to msg"
twk convert message.eml --to msg -o message.msg
[ "\$(head -c 8 message.msg | od -An -tx1 | tr -d ' ')" = d0cf11e0a1b11ae1 ] || fail "message.msg is no compound file"

echo "== tarnwick --register"
tarnwick --register /usr/lib/tarnwick/TWK.so </dev/null
[ "\$(registrations)" = 1 ] || fail "registered \$(registrations) times"

echo "== man twk"
MANPAGER=cat MANWIDTH=80 man twk > man.txt 2>&1 || { cat man.txt; fail "man twk failed"; }
grep -q 'companion' man.txt && grep -q 'twk run' man.txt || fail "man twk shows no page"

echo "== apt-get remove tarnwick"
apt-get remove -y tarnwick >apt.log 2>&1 || { tail -n 30 apt.log; fail "apt-get remove failed"; }
[ ! -s "\$conf" ] || { cat "\$conf"; fail "a registration is left after removal"; }
[ ! -e /usr/lib/tarnwick ] || fail "/usr/lib/tarnwick is left after removal"
echo "== apt-get purge tarnwick"
apt-get purge -y tarnwick >apt.log 2>&1 || { tail -n 30 apt.log; fail "apt-get purge failed"; }
[ ! -e "\$conf" ] || fail "\$conf is left after purge"
echo "== all checks passed in the clean root"
EOF

# The root's apt sources: this machine's Debian mirror.
sources="${TWK_DEBIAN_SOURCES:-}"
if [ -z "$sources" ]; then
  for f in /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list /etc/apt/sources.list; do
    [ -f "$f" ] && grep -qE '^[^#]*(URIs:|deb ).*/debian' "$f" && { sources="$f"; break; }
  done
fi
[ -n "$sources" ] || { echo "package-test: no Debian sources in /etc/apt; set TWK_DEBIAN_SOURCES" >&2; exit 1; }

step "mmdebstrap bookworm (sources $sources), install and run inside"
mmdebstrap --variant=apt --include=man-db --quiet \
  --customize-hook="copy-in $in /root" \
  --customize-hook='chroot "$1" sh /root/pkgtest/check.sh' \
  bookworm "$scratch/root" "$sources"
step "package test passed"

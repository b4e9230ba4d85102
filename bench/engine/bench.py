#!/usr/bin/python3
"""Engine benchmark in interleaved rounds.

Baselines: the export floor (bench_export_floor) for (a'), `cp -r` followed
by `sync` in one timed command for (b), the durable floor for (a) and (c).
Each pair (a baseline and a subject) runs ROUNDS rounds; a round is:
prepare, sync, baseline; prepare, sync, subject. Every run's output is
checked (files and bytes against the generated store, peers included) before
its round counts. Printed per pair: the median of the per-round wall-time
ratios with their min-max spread, the median CPU ratio, the subject's peak
memory, the 1-minute load average before and after, and "others": the cores
other processes kept busy meanwhile (the machine's busy time from /proc/stat
less the benchmark's own). The benchmark itself keeps one task busy, so its
own load average nears 1; a pair is "noisy" and gets no verdict when its
spread is wider than 20 % of its median, when others used more than a
quarter of a core, or when the load average before the benchmark began was
above 1; otherwise "met" or "NOT met" against its target. The thread pairs
(t-a1, t-b, t-d) run the same job with TWK_THREADS=1 and with the default
(every core) and print the speed-up, one thread's time over the default's,
with the default's wall and CPU time; they have no target. Every other run
leaves TWK_THREADS unset.

Usage: bench.py COUNT   (environment: see run-bench.sh)
"""
import email
import email.policy
import hashlib
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

REPO = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(REPO, "bench", "engine"))
import genstore  # noqa: E402

BIN = os.path.abspath(os.environ.get("TWK_BIN", os.path.join(REPO, "build", "bin")))
WORK = os.path.abspath(os.environ.get("BENCH_DIR", "/tmp/tarnwick-bench"))
ROUNDS = int(os.environ.get("BENCH_ROUNDS", "5"))
ONLY = set(filter(None, os.environ.get("BENCH_ONLY", "").split(",")))
START_LOAD = 0.0  # the load average before the first run
OTHERS_MAX = 0.25  # cores that other processes may use during a pair
UNTIL = float(os.environ.get("BENCH_UNTIL", "0"))  # Unix time after which no pair starts
MASK = "[OR]\\[EYYYY]\\[EYYYY][EMM][EDD]-[BX50]"
ATT_MASK = MASK + "-[FE]"
COPY, OUT, MBOX = WORK + "/copy", WORK + "/out", WORK + "/store.mbox"
ENV = dict(os.environ, XDG_CONFIG_HOME=WORK + "/config", HOME=WORK + "/home", XDG_CACHE_HOME=WORK + "/cache")
ENV.pop("TWK_PROFILE", None)
ENV.pop("TWK_STORE", None)
ENV.pop("TWK_THREADS", None)  # the default, every core, unless a pair sets it
CORES = len(os.sched_getaffinity(0))  # what nproc prints
ALL_CORES = "both cores" if CORES == 2 else "%d cores" % CORES


def loadavg():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def cpu_clock():
    """(CPU seconds the whole machine was busy, CPU seconds of this process and its children)."""
    with open("/proc/stat") as f:
        t = [int(v) for v in f.readline().split()[1:9]]
    busy = (t[0] + t[1] + t[2] + t[5] + t[6] + t[7]) / os.sysconf("SC_CLK_TCK")
    own = os.times()
    return busy, own.user + own.system + own.children_user + own.children_system


def files_bytes(root, skip=lambda rel: False):
    n = size = 0
    for d, _, names in os.walk(root):
        for name in names:
            path = os.path.join(d, name)
            if not skip(os.path.relpath(path, root)):
                n += 1
                size += os.path.getsize(path)
    return n, size


def ours(rel):
    """Our own bookkeeping in an export: logs, hidden and description files."""
    return rel.startswith("logs/") or os.path.basename(rel).startswith(".") or rel.endswith(".desc")


def rmtree(path):
    shutil.rmtree(path, ignore_errors=True)


class Run:
    """One command of a pair: prepare (untimed), the command, its check."""

    def __init__(self, label, cmd, prepare, check, env=None, cwd=None, then_sync=False):
        self.label, self.cmd, self.prepare, self.check = label, cmd, prepare, check
        self.env, self.cwd = env or ENV, cwd
        self.then_sync = then_sync  # also time the sync of what the command wrote
        self.synced = None

    def once(self):
        self.prepare()
        subprocess.run(["sync"], check=True)
        with open("%s/%s.log" % (WORK, self.label.split()[0]), "wb") as log:
            start = time.perf_counter()
            p = subprocess.Popen(self.cmd, env=self.env, cwd=self.cwd, stdout=log, stderr=subprocess.STDOUT)
            _, status, ru = os.wait4(p.pid, 0)
            wall = time.perf_counter() - start
            p.returncode = os.waitstatus_to_exitcode(status)
        if p.returncode not in (0, 2):  # TWKbat: 2 = finished with warnings
            raise SystemExit("%s failed (exit %d), see %s/%s.log" % (self.label, p.returncode, WORK, self.label.split()[0]))
        if self.then_sync:
            start = time.perf_counter()
            subprocess.run(["sync"], check=True)
            self.synced = wall + time.perf_counter() - start
        problem = self.check()
        return wall, ru.ru_utime + ru.ru_stime, ru.ru_maxrss / 1024.0, problem


def pair(key, title, base, subject, target=None):
    """Without a target: the subject is the baseline's job on every core; its speed-up, no verdict."""
    if ONLY and key not in ONLY:
        return None
    if UNTIL and time.time() > UNTIL:
        print("%-44s not run: BENCH_UNTIL has passed" % title, flush=True)
        return None
    before = loadavg()
    busy0, own0, start = *cpu_clock(), time.perf_counter()
    walls, cpus, durable, peak, problems, times = [], [], [], 0.0, [], []
    for _ in range(ROUNDS):
        b = base.once()
        s = subject.once()
        for run, res in ((base, b), (subject, s)):
            if res[3]:
                problems.append("%s: %s" % (run.label, res[3]))
        if b[3] or s[3]:
            continue
        walls.append(s[0] / b[0])
        if base.synced:
            durable.append(s[0] / base.synced)
        cpus.append(s[1] / max(b[1], 1e-3))
        times.append(s[:2])
        peak = max(peak, s[2])
    after = loadavg()
    busy1, own1 = cpu_clock()
    # The benchmark keeps one task busy itself, so its own load average nears
    # 1: what others ran is the machine's busy time less ours.
    others = max(0.0, (busy1 - busy0) - (own1 - own0)) / (time.perf_counter() - start)
    line = "%-44s" % title
    if not walls:
        verdict = "OUTPUT WRONG"
        line += " no valid round"
    else:
        med = statistics.median(walls)
        spread = max(walls) - min(walls)
        noisy = spread > 0.2 * med or others > OTHERS_MAX or START_LOAD > 1.0
        faster = statistics.median(1 / w for w in walls)  # one thread's time over every core's
        if target is None:
            verdict = "noisy" if noisy else "%.2fx faster" % faster
        else:
            verdict = "noisy" if noisy else ("met" if med <= target else "NOT met")
        line += " %5.2fx %s (%.2f-%.2f, %d rounds)  CPU %5.2fx  peak %5.1f MiB  load %.2f/%.2f  others %.2f  %.0f s" % (
            med, base.label, min(walls), max(walls), len(walls), statistics.median(cpus), peak, before, after, others,
            time.perf_counter() - start)
    if target is not None:
        print("%s\n    target <= %.2fx: %s" % (line, target, verdict), flush=True)
    elif not walls:
        print("%s\n    %s" % (line, verdict), flush=True)
    else:
        print("%s\n    speed-up of %s over one thread: %.2fx faster (%.2f-%.2f); %s: wall %.2f s, CPU %.2f s"
              " (medians); no target%s" % (
                  line, ALL_CORES, faster, 1 / max(walls), 1 / min(walls),
                  ALL_CORES, statistics.median(t[0] for t in times), statistics.median(t[1] for t in times),
                  ": noisy" if verdict == "noisy" else ""), flush=True)
    if walls and durable:
        # The export syncs what it wrote before it ends; the baseline with its own sync, for comparison.
        print("    beside %s followed by its sync: %.2fx (%.2f-%.2f)" % (
            base.label, statistics.median(durable), min(durable), max(durable)), flush=True)
    for p in sorted(set(problems)):
        print("    " + p, flush=True)
    return verdict


# --- the store, its copy and the jobs ---------------------------------------------------------------

def expected(count):
    """(attachment files, their bytes) that the attachment export writes for the generated store:
    every attached document, those of forwarded e-mails included; inline images stay."""
    atts = []
    for n in range(1, count + 1):
        m = genstore.spec(n)
        atts += m.get("atts", [])
        for inner in m.get("embedded", []):
            atts += inner.get("atts", [])
    return len(atts), sum(a["size"] for a in atts)


def job(name, parts, store_env):
    folders = json.loads(subprocess.run([BIN + "/twk", "folders", "--json"], env=store_env, check=True,
                                        capture_output=True).stdout)
    mail = [f for f in folders if f["mail"]]
    top = next((f for f in mail if f["path"].endswith("\\Inbox")), mail[0])
    spec = {"SourceFilter": {"ProcessFolder": True, "InclSubFolders": True,
                             "FolderEntryID": top["entryId"], "FolderStoreID": top["storeId"]}}
    spec.update(parts)
    path = "%s/%s" % (WORK, name)
    with open(path + ".json", "w") as f:
        json.dump(spec, f)
    subprocess.run([BIN + "/twk", "job", "build", path + ".json", "-o", path + ".twc"], env=store_env, check=True,
                   capture_output=True)
    return path + ".twc"


def write_mbox(store, path):
    """The store's messages as one mbox with LF line ends (as mail programs keep them); returns
    the SHA-256 of each message as a message file of its own would hold it."""
    hashes = []
    with open(path, "wb") as out:
        for d, dirs, names in sorted(os.walk(store)):
            dirs.sort()
            if os.path.basename(d) != "cur":
                continue
            for name in sorted(names):
                with open(os.path.join(d, name), "rb") as f:
                    data = f.read().replace(b"\r\n", b"\n")
                assert b"\nFrom " not in data
                out.write(b"From MAILER-DAEMON Sat Jan  3 12:34:56 2015\n" + data + b"\n")
                hashes.append(hashlib.sha256(data).hexdigest())
    return sorted(hashes)


def hashes_below(root):
    out = []
    for d, _, names in os.walk(root):
        for name in names:
            if not ours(os.path.relpath(os.path.join(d, name), root)):
                with open(os.path.join(d, name), "rb") as f:
                    out.append(hashlib.sha256(f.read()).hexdigest())
    return sorted(out)


def main():
    global START_LOAD
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 5000
    START_LOAD = loadavg()
    os.makedirs(WORK, exist_ok=True)
    for d in ("config", "home", "cache"):
        os.makedirs("%s/%s" % (WORK, d), exist_ok=True)
    store = "%s/store-%d" % (WORK, count)
    if not os.path.isdir(store):
        subprocess.run(["/usr/bin/python3", REPO + "/bench/engine/genstore.py", store + ".part", str(count)], check=True)
        os.rename(store + ".part", store)
    store_files, store_bytes = files_bytes(store)
    natts, att_bytes = expected(count)

    def fresh_out():
        rmtree(OUT)
        os.makedirs(OUT)

    def fresh_copy():
        rmtree(COPY)
        fresh_out()
        subprocess.run(["cp", "-r", store, COPY], check=True)

    def no_copy():
        rmtree(COPY)

    def want(got, files, size=None, what="files"):
        if got[0] != files or (size is not None and got[1] != size):
            return "%d %s, %d bytes; expected %d%s" % (got[0], what, got[1], files,
                                                        "" if size is None else ", %d bytes" % size)
        return None

    def emls(size=None):
        return lambda: want(files_bytes(OUT, ours), count, size)

    def atts():
        return want(files_bytes(OUT, ours), natts, att_bytes)

    def eml_and_atts():
        got = files_bytes(OUT, ours)
        return want(got, count + natts, None)

    fresh_copy()
    store_env = dict(ENV, MAILDIR=COPY)
    emails = {"ExportEmails": True, "JobDef_ExportEmails": {"EmailFormat": "efEML", "DestFolder": OUT,
                                                            "SubFolderMask": MASK}}
    logged = {"ExportEmails": True, "JobDef_ExportEmails": {"EmailFormat": "efEML", "DestFolder": OUT,
                                                            "SubFolderMask": MASK, "AttsAlso": True,
                                                            "LogExport": True, "LogFolder": OUT + "/logs"}}

    def attjob(mode):
        return {"ExportAtts": True, "JobDef_ExportAtts": {"DestFolder": OUT, "SubFolderMask": ATT_MASK,
                                                         "ShortcutMode": mode, "RecurseMsg": True}}

    msg = {"ExportEmails": True, "JobDef_ExportEmails": {"EmailFormat": "efMSGunicode", "DestFolder": OUT,
                                                         "SubFolderMask": MASK}}
    jobs = {k: job(k, v, store_env) for k, v in
            (("a1", emails), ("a", logged), ("b", attjob("smNothing")), ("c", attjob("smTWK")), ("d", msg))}

    def bat(key):
        return [BIN + "/TWKbat", jobs[key], "/quiet", "/noprompt"]

    cp_sync = Run("cp -r + sync", ["sh", "-c", 'cp -r "$1" "$2" && sync', "sh", store, COPY], no_copy,
                  lambda: want(files_bytes(COPY), store_files, store_bytes))
    store_hashes = hashes_below(store)

    def same_bytes_as_store():
        got = hashes_below(OUT)
        if got != store_hashes:
            return "%d files, %d differ from the store's %d" % (len(got), len(set(got) ^ set(store_hashes)),
                                                                 len(store_hashes))
        return None

    export_floor = Run("export floor", [BIN + "/bench_export_floor", store, OUT], fresh_out, same_bytes_as_store)
    floor = Run("floor", [BIN + "/bench_durable_floor", store, OUT], fresh_out,
                lambda: want(files_bytes(OUT, ours), count, store_bytes))
    a1 = Run("(a')", bat("a1"), fresh_copy, emls(store_bytes), store_env)
    print("%d messages, %d bytes; %d attachments, %d bytes; %d rounds per pair; mask %s; load average at the start %.2f"
          % (count, store_bytes, natts, att_bytes, ROUNDS, MASK, START_LOAD), flush=True)
    given = os.environ.get("TWK_THREADS")
    print("cores %d (os.cpu_count %s); TWK_THREADS unset (every core) except in the one-thread runs (1)%s" % (
        CORES, os.cpu_count(), "" if given is None else "; the caller's TWK_THREADS=%s not passed on" % given),
        flush=True)
    verdicts = {}
    verdicts["a1"] = pair("a1", "(a') e-mails as .eml, no logs", export_floor, a1, 1.2)
    verdicts["a"] = pair("a", "(a) .eml + attachments + logs", floor,
                         Run("(a)", bat("a"), fresh_copy, eml_and_atts, store_env), 1.15)
    verdicts["b"] = pair("b", "(b) attachments only", cp_sync, Run("(b)", bat("b"), fresh_copy, atts, store_env), 1.0)
    verdicts["d"] = pair("d", "(d) e-mails as .msg (Unicode)", a1,
                         Run("(d)", bat("d"), fresh_copy, emls(), store_env), 1.5)
    verdicts["c"] = pair("c", "(c) attachments replaced by links", floor,
                         Run("(c)", bat("c"), fresh_copy, atts, store_env), 1.15)
    # The same job on one thread and on every core, outputs checked as above.
    for key, what, check in (("a1", "(a') .eml", emls(store_bytes)), ("b", "(b) attachments", atts),
                             ("d", "(d) .msg", emls())):
        one = Run("TWK_THREADS=1", bat(key), fresh_copy, check, dict(store_env, TWK_THREADS="1"))
        verdicts["t-" + key] = pair("t-" + key, "%s, %s / one thread" % (what, ALL_CORES), one,
                                    Run(ALL_CORES, bat(key), fresh_copy, check, store_env))

    # The "-%d" rule: every e-mail into one directory, named by its subject alone where all share 70
    # subjects, against the same e-mails named by date and subject (a few share each name).
    if not ONLY or "names" in ONLY:
        shared = "%s/store-shared-%d" % (WORK, count)
        if not os.path.isdir(shared):
            subprocess.run(["/usr/bin/python3", REPO + "/bench/engine/genstore.py", shared + ".part", str(count),
                            "shared"], check=True)
            os.rename(shared + ".part", shared)
        shared_bytes = files_bytes(shared)[1]

        def fresh_shared():
            rmtree(COPY)
            fresh_out()
            subprocess.run(["cp", "-r", shared, COPY], check=True)

        fresh_shared()
        named = {}
        for key, mask in (("dated", "[EYYYY][EMM][EDD]-[B]"), ("subject", "[B]")):
            named[key] = job("names-" + key, {"ExportEmails": True, "JobDef_ExportEmails": {
                "EmailFormat": "efEML", "DestFolder": OUT, "SubFolderMask": mask}}, store_env)
        by_date, by_subject = (Run(label, [BIN + "/TWKbat", named[key], "/quiet", "/noprompt"], fresh_shared,
                                   emls(shared_bytes), store_env)
                               for label, key in (("date+subject", "dated"), ("([B])", "subject")))
        verdicts["names"] = pair("names", "[B], 70 subjects shared by all", by_date, by_subject, 1.2)

    # mbox: the first listing against grep, the .eml export against git mailsplit.
    if not ONLY or ONLY & {"mboxlist", "mboxeml"}:
        rmtree(COPY)
        want_hashes = write_mbox(store, MBOX)
        mbox_env = dict(ENV, TWK_STORE=MBOX)

        def no_cache():
            rmtree(WORK + "/cache")
            os.makedirs(WORK + "/cache")

        def grep_ok():
            with open(WORK + "/grep.log") as f:
                return want((int(f.read().split()[0]), 0), count, None, "separators")

        def listing_ok():
            items = sum(f["items"] for f in json.load(open(WORK + "/listing.log")) if f["mail"])
            return want((items, 0), count, None, "items")

        grep = Run("grep -c", ["grep", "-c", "^From ", MBOX], lambda: None, grep_ok)
        listing = Run("listing", [BIN + "/twk", "folders", "--json"], no_cache, listing_ok, mbox_env)
        verdicts["mboxlist"] = pair("mboxlist", "first listing of the mbox", grep, listing, 1.0)

        def same_as_messages(got=None):
            got = got or hashes_below(OUT)
            if got != want_hashes:
                return "%d files, %d differ from the messages" % (len(got), len(set(got) ^ set(want_hashes)))
            return None

        def split_ok():
            # mailsplit keeps each message's "From " line and the empty line after it.
            got = []
            for name in os.listdir(OUT):
                with open(os.path.join(OUT, name), "rb") as f:
                    data = f.read()
                data = data[data.index(b"\n") + 1:] if data.startswith(b"From ") else data
                got.append(hashlib.sha256(data[:-1] if data.endswith(b"\n\n") else data).hexdigest())
            return same_as_messages(sorted(got))

        mailsplit = Run("mailsplit", ["git", "mailsplit", "-o" + OUT, MBOX], fresh_out, split_ok)
        mbox_job = job("mboxeml", {"ExportEmails": True, "JobDef_ExportEmails": {
            "EmailFormat": "efEML", "DestFolder": OUT, "SubFolderMask": MASK}}, mbox_env)
        mbox_eml = Run("(mbox .eml)", [BIN + "/TWKbat", mbox_job, "/quiet", "/noprompt"], fresh_out, same_as_messages,
                       mbox_env)
        verdicts["mboxeml"] = pair("mboxeml", ".eml export of the mbox", mailsplit, mbox_eml, 1.0)

    # Outlook data file: every attachment against readpst -e, both outputs' attachments compared.
    pst = os.environ.get("BENCH_PST", "")
    if pst and (not ONLY or "pst" in ONLY):
        pst = os.path.abspath(pst)
        pst_env = dict(ENV, TWK_STORE=pst)

        def readpst_atts():
            out = []
            for d, _, names in os.walk(OUT):
                for name in names:
                    with open(os.path.join(d, name), "rb") as f:
                        m = email.message_from_binary_file(f, policy=email.policy.default)
                    for part in m.walk():
                        if part.get_content_disposition() == "attachment" and not part.is_multipart():
                            out.append(hashlib.sha256(part.get_payload(decode=True) or b"").hexdigest())
            return sorted(out)

        reference = []

        def peer_ok():
            reference[:] = readpst_atts()
            return None if reference else "no attachment written"

        def ours_ok():
            got = hashes_below(OUT)
            return None if got == reference else "%d attachments, %d differ from readpst's %d" % (
                len(got), len(set(got) ^ set(reference)), len(reference))

        readpst = Run("readpst -e", ["readpst", "-e", "-q", "-o", OUT, pst], fresh_out, peer_ok)
        pst_job = job("pst", {"ExportAtts": True, "JobDef_ExportAtts": {"DestFolder": OUT, "SubFolderMask": "[FE]"}},
                      pst_env)
        verdicts["pst"] = pair("pst", ".pst attachments", readpst,
                               Run("(pst)", [BIN + "/TWKbat", pst_job, "/quiet", "/noprompt"], fresh_out, ours_ok,
                                   pst_env), 1.0)
    rmtree(COPY)
    rmtree(OUT)
    shown = {k: v for k, v in verdicts.items() if v}
    print("summary: " + ", ".join("%s %s" % kv for kv in shown.items()), flush=True)


if __name__ == "__main__":
    main()

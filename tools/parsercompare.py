#!/usr/bin/python3
"""Reads each message file named on the command line with twk (converted to
every format, mask values, an attachment export by a job on a scratch
maildir) and with independent readers: Python's email package
(policy.default) for subject, sender, recipients, date, attachment names and
bytes, and what it reads back of the .eml, .mht and .mbox files; msgconvert
for the .msg files, unrtf for the .rtf; ripmime for attachment names and
bytes. Prints one line for every difference; exit status 1 when any differs.

Each difference is then judged by hand: a fault of twk, a quirk of the other
reader, or a choice twk makes on purpose (tests/fixtures/parsers/README.md
lists those found in the corpora tried).

usage: parsercompare.py [--twk PATH] [--json] [--no-ripmime] MESSAGE...
"""
import argparse
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import datetime
import html
import mailbox
from email import policy
from email.parser import BytesParser

# Characters the masks leave out of file names.
UNSAFE = re.compile(r'[\\/:*?"<>|\x00-\x1f]')


def norm(text):
    return " ".join((text or "").split())


def safe(text):
    # A mask writes "none" for an empty value and ends no name with dots.
    text = norm(UNSAFE.sub("", text or "")).rstrip(". ")
    return "" if text == "none" else text


def sha(data):
    return hashlib.sha256(data).hexdigest()


def python_view(path):
    with open(path, "rb") as f:
        msg = BytesParser(policy=policy.default).parse(f)
    view = {"subject": "", "from": None, "to": [], "parts": [], "named": []}
    try:
        view["subject"] = str(msg["subject"] or "")
    except Exception as e:  # a header Python cannot read is a finding too
        view["subject"] = "<python: %s>" % type(e).__name__
    for field, key in (("from", "from"), ("to", "to")):
        try:
            header = msg[field]
            addresses = [(a.display_name, a.addr_spec) for a in header.addresses] if header is not None else []
        except Exception as e:
            addresses = [("<python: %s>" % type(e).__name__, "")]
        # Python gives the null address "<>" as its address; it is none.
        addresses = [(n, "" if a == "<>" else a) for n, a in addresses]
        view[key] = addresses[0] if key == "from" and addresses else addresses if key == "to" else None

    try:
        when = msg["date"].datetime if msg["date"] is not None else None
        if when is not None and when.tzinfo is not None:
            when = when.astimezone(datetime.timezone.utc).replace(tzinfo=None)
        view["date"] = when.strftime("%Y-%m-%d %H:%M:%S") if when else ""
    except Exception:  # no date Python can read: twk falls back, nothing to compare
        view["date"] = ""
    # "addr (Name)": Python keeps no name; mail programs show the comment.
    raw = str(BytesParser(policy=policy.compat32).parse(open(path, "rb"), headersonly=True).get("from", "") or "")
    comment = re.fullmatch(r"\s*[^\s()<>]+@[^\s()<>]+\s*\((.*)\)\s*", raw)
    view["comment"] = comment.group(1) if comment and view["from"] and not view["from"][0] else ""

    def walk(part, top):
        ctype = part.get_content_type()
        # An attached mail is saved whole, as one .eml.
        if not top and ctype in ("message/rfc822", "message/global"):
            view["named"].append({"name": part.get_filename() or "", "sha": None, "type": ctype})
            return
        if not top and part.get_content_maintype() == "message":
            return  # a status report or an external body: no file of its own
        if part.is_multipart():
            for sub in part.iter_parts():
                walk(sub, False)
            return
        try:
            data = part.get_payload(decode=True) or b""
        except Exception:
            data = b""
        # Python reads a part without transfer encoding with its line
        # ends as LF; twk keeps the part's bytes (CR LF): both count.
        plain = str(part.get("content-transfer-encoding", "7bit")).strip().lower() in ("7bit", "8bit", "binary")
        view["parts"].append(sha(data))
        name = part.get_filename()
        if name or part.get_content_disposition() == "attachment":
            view["named"].append({"name": name or "", "sha": sha(data), "type": ctype, "lf": plain,
                                  "lfsha": sha(data.replace(b"\r\n", b"\n"))})

    walk(msg, True)
    view["report"] = msg.get_content_type() == "multipart/report"
    return view


def run(twk, args, env):
    r = subprocess.run([twk] + args, capture_output=True, env=env, timeout=60)
    return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")


def txt_headers(text):
    fields = {}
    for line in text.splitlines():
        if not line.strip():
            break
        key, _, value = line.partition(":")
        fields[key.strip()] = value.strip()
    return fields


def ripmime_files(path, scratch):
    """Files ripmime writes under a name the message gives (no made-up names)."""
    out = os.path.join(scratch, "rip")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    subprocess.run(["ripmime", "-i", path, "-d", out, "--no_nameless", "--overwrite"],
                   capture_output=True, timeout=60)
    files = {}
    for name in os.listdir(out):
        if re.fullmatch(r"textfile\d+|_headers_", name):
            continue
        files[name] = sha(open(os.path.join(out, name), "rb").read())
    return files


def unrtf_text(path):
    r = subprocess.run(["unrtf", "--html", path], capture_output=True, timeout=60)
    return html.unescape(re.sub(r"<[^>]*>", "", r.stdout.decode("utf-8", "replace")))


def msgconvert_view(path, scratch):
    back = os.path.join(scratch, "msg-back.eml")
    if os.path.exists(back):
        os.remove(back)
    r = subprocess.run(["msgconvert", "--outfile", back, path], capture_output=True, timeout=60)
    return python_view(back) if r.returncode == 0 and os.path.exists(back) else None


def compare(twk, paths, scratch, use_ripmime=True):
    env = dict(os.environ, TZ="UTC", HOME=scratch + "/home", XDG_CONFIG_HOME=scratch + "/config",
               XDG_RUNTIME_DIR=scratch + "/run", MAILDIR=scratch + "/Maildir")
    env.pop("TWK_PROFILE", None)
    for d in ("home", "config", "run", "Maildir/cur", "Maildir/new", "Maildir/tmp"):
        os.makedirs(os.path.join(scratch, d), exist_ok=True)
    os.chmod(scratch + "/run", 0o700)
    # One maildir folder a message, so the export's [ON] names the message.
    for i, path in enumerate(paths):
        folder = os.path.join(scratch, "Maildir", ".m%04d" % i)
        for sub in ("cur", "new", "tmp"):
            os.makedirs(os.path.join(folder, sub), exist_ok=True)
        shutil.copyfile(path, os.path.join(folder, "cur", "1.eml:2,S"))
    job = {"SourceFilter": {"ProcessFolder": True, "FolderPath": "\\\\Maildir", "InclSubFolders": True},
           "ExportAtts": True,
           "JobDef_ExportAtts": {"DestFolder": scratch + "/atts", "SubFolderMask": "[ON]\\[FE]"}}
    with open(scratch + "/job.json", "w") as f:
        json.dump(job, f)
    rc, out, err = run(twk, ["run", scratch + "/job.json", "/noprompt"], env)
    findings = []
    if rc != 0:
        findings.append(("*", "job", "exit %d: %s" % (rc, (out + err).strip()[-300:])))
    for i, path in enumerate(paths):
        def note(what, detail):
            findings.append((path, what, detail))
        py = python_view(path)
        name, addr = py["from"] or ("", "")
        rc, out, err = run(twk, ["mask", "list", "--message", path], env)
        values = dict(line.split("\t")[0::2] for line in out.splitlines()[1:] if line.count("\t") == 2)
        if rc != 0:
            note("mask list", "exit %d: %s" % (rc, err.strip()))
        for label, want in (("[B]", py["subject"]), ("[SN]", name or addr), ("[SE]", addr)):
            got = values.get(label, "")
            if safe(got) != safe(want) and not (label == "[SN]" and py["comment"] and safe(got) == safe(py["comment"])):
                note("mask " + label, "twk %r, python %r" % (got, want))
        if py["date"]:
            got = "%s-%s-%s %s:%s:%s" % tuple(values.get(k, "?") for k in
                                              ("[EYYYY]", "[EMM]", "[EDD]", "[EHH]", "[ENN]", "[ESS]"))
            if got != py["date"]:
                note("date", "twk %s, python %s (UTC)" % (got, py["date"]))
        # Python's attachments by bytes, to check what a format carries.
        # (line ends aside: Python gives an identity-encoded part with LF).
        py_atts = sorted(a["lfsha"] for a in py["named"] if a["sha"])
        for fmt in ("eml", "txt", "htm", "mht", "rtf", "msg", "msg-unicode", "mbox"):
            target = "%s/out.%s" % (scratch, fmt)
            rc, out, err = run(twk, ["convert", path, "--to", fmt, "-o", target, "--force"], env)
            if rc != 0:
                note("convert " + fmt, "exit %d: %s" % (rc, err.strip()))
                continue
            data = open(target, "rb").read()
            if fmt in ("eml", "mbox", "msg", "msg-unicode"):
                if fmt == "eml":
                    if data != open(path, "rb").read():
                        note("eml bytes", "the .eml is not the message's bytes")
                    back = python_view(target)
                elif fmt == "mbox":
                    box = mailbox.mbox(target, create=False)
                    keys = box.keys()
                    if len(keys) != 1:
                        note("mbox", "%d messages in Python's mailbox" % len(keys))
                        continue
                    one = os.path.join(scratch, "mbox-one.eml")
                    with open(one, "wb") as f:
                        f.write(box.get_bytes(keys[0]))
                    back = python_view(one)
                else:
                    back = msgconvert_view(target, scratch)
                    if back is None:
                        note(fmt, "msgconvert cannot read it")
                        continue
                for key in ("subject", "from", "to", "date"):
                    # msgconvert writes the sender and recipients from the item's
                    # display properties: compare addresses only there.
                    want, got = py[key], back[key]
                    if fmt.startswith("msg") and key in ("from", "to"):
                        want = [a for _, a in ([py[key]] if key == "from" else py[key]) if a] if py[key] else []
                        got = [a for _, a in ([back[key]] if key == "from" else back[key]) if a] if back[key] else []
                    if got != want and not (key == "date" and not py["date"]):
                        note(fmt + " " + key, "read back %r, python %r" % (got, want))
                got_atts = sorted(a["lfsha"] for a in back["named"] if a["sha"])
                lost = [h for h in py_atts if h not in got_atts]
                if lost and not py["report"]:
                    note(fmt + " attachments", "%d of python's %d attachments not in it by their bytes"
                         % (len(lost), len(py_atts)))
            elif fmt == "txt":
                fields = txt_headers(data.decode("utf-8", "replace"))
                if norm(fields.get("Subject", "")) != norm(py["subject"]):
                    note("txt Subject", "twk %r, python %r" % (fields.get("Subject", ""), py["subject"]))
                name, addr = py["from"] or ("", "")
                want_from = ("%s <%s>" % (name, addr) if name and addr else name or addr)
                if py["comment"]:
                    want_from = "%s <%s>" % (py["comment"], addr)
                if py["from"] is not None and norm(fields.get("From", "")) != norm(want_from):
                    note("txt From", "twk %r, python %r" % (fields.get("From", ""), want_from))
                want_to = [n or a for n, a in py["to"]]
                got_to = fields.get("To", "")
                for w in want_to:
                    if norm(w) not in norm(got_to):
                        note("txt To", "twk %r lacks python's %r" % (got_to, w))
            elif fmt in ("htm", "mht"):
                if fmt == "mht":
                    mht = BytesParser(policy=policy.default).parse(open(target, "rb"))
                    pages = [p.get_content() for p in mht.walk() if p.get_content_type() == "text/html"]
                    if not pages:
                        note("mht", "no text/html part")
                        continue
                    page = pages[0]
                else:
                    page = data.decode("utf-8", "replace")
                if "<html" not in page[:4096].lower():
                    note(fmt, "no <html> element")
                if norm(py["subject"]) and norm(py["subject"]) not in norm(html.unescape(page)):
                    note(fmt + " subject", "python's %r not in the page" % py["subject"])
            elif fmt == "rtf":
                text = unrtf_text(target)
                if not data.startswith(b"{\\rtf"):
                    note("rtf", "no {\\rtf header")
                elif norm(py["subject"]) and norm(py["subject"]) not in norm(text):
                    note("rtf subject", "python's %r not in unrtf's text" % py["subject"])
        # The export: every named part's bytes under a name, no bytes Python
        # does not see. A report (bounce, receipt) is no e-mail to a job.
        if py["report"]:
            continue
        folder = os.path.join(scratch, "atts", "m%04d" % i)
        files, lf = {}, {}
        if os.path.isdir(folder):
            for root, _, names in os.walk(folder):
                for n in names:
                    data = open(os.path.join(root, n), "rb").read()
                    files[n] = sha(data)
                    lf[n] = sha(data.replace(b"\r\n", b"\n"))
        by_sha = {}
        for n, h in files.items():
            by_sha.setdefault(h, []).append(n)
            if lf[n] != h:
                by_sha.setdefault(("lf", lf[n]), []).append(n)
        for att in py["named"]:
            if att["sha"] is None:
                if safe(att["name"]) not in [safe(n) for n in files] and not any(n.lower().endswith(".eml") for n in files):
                    note("attachment", "attached %s %r not exported" % (att["type"], att["name"]))
                continue
            names = by_sha.get(att["sha"]) or (att["lf"] and by_sha.get(("lf", att["sha"])))
            if not names:
                note("attachment bytes", "%r (%s): no exported file has python's bytes; exported %s"
                     % (att["name"], att["type"], sorted(files)))
            elif att["name"] and safe(att["name"]) not in [safe(n) for n in names]:
                note("attachment name", "python %r, twk %s" % (att["name"], names))
        if use_ripmime:
            exported = set(files.values()) | set(lf.values())
            for n, h in ripmime_files(path, scratch).items():
                if h in exported:
                    if safe(n) not in [safe(x) for x in by_sha.get(h, [])]:
                        note("ripmime name", "ripmime %r, twk %s" % (n, by_sha.get(h)))
                elif not any(n.lower().endswith(".eml") for n in files):
                    note("ripmime bytes", "ripmime's %r: no exported file has its bytes; exported %s"
                         % (n, sorted(files)))
        for n, h in files.items():
            mails = [safe(a["name"]) for a in py["named"] if a["sha"] is None]
            if h not in py["parts"] and lf[n] not in py["parts"] and not n.lower().endswith(".eml") and safe(n) not in mails:
                note("attachment extra", "%r: bytes of no part python reads" % n)
    return findings


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--twk", default=os.path.join(os.path.dirname(__file__), "..", "build", "bin", "twk"))
    ap.add_argument("--no-ripmime", action="store_true")
    ap.add_argument("--json", action="store_true")
    ap.add_argument("messages", nargs="+")
    args = ap.parse_args()
    scratch = tempfile.mkdtemp(prefix="parsercompare.")
    try:
        findings = compare(os.path.abspath(args.twk), args.messages, scratch, not args.no_ripmime)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for path, what, detail in findings:
        print(json.dumps({"file": path, "what": what, "detail": detail}, ensure_ascii=False) if args.json
              else "%s: %s: %s" % (path, what, detail))
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())

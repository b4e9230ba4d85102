#!/usr/bin/python3
"""Reads each message file named on the command line with twk (convert to
eml, txt and htm, a mask preview, an attachment export by a job on a scratch
maildir) and with Python's email package (policy.default, an independent
reader), and prints one line for every difference in subject, sender,
recipients, attachment names and attachment bytes. Exit status 1 when any
differs.

Each difference is then judged by hand: a fault of twk, a quirk of Python,
or a choice twk makes on purpose (tests/fixtures/parsers/README.md lists
those found in the corpora tried).

usage: parsercompare.py [--twk PATH] [--json] MESSAGE...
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
            view["named"].append({"name": name or "", "sha": sha(data), "type": ctype, "lf": plain})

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


def compare(twk, paths, scratch):
    env = dict(os.environ, HOME=scratch + "/home", XDG_CONFIG_HOME=scratch + "/config",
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
        for label, want in (("[B]", py["subject"]), ("[SN]", name or addr), ("[SE]", addr)):
            rc, out, err = run(twk, ["mask", "preview", label, "--message", path], env)
            got = out.rstrip("\n")
            if rc != 0:
                note("mask " + label, "exit %d: %s" % (rc, err.strip()))
            elif safe(got) != safe(want) and not (label == "[SN]" and py["comment"] and safe(got) == safe(py["comment"])):
                note("mask " + label, "twk %r, python %r" % (got, want))
        for fmt in ("eml", "txt", "htm"):
            target = "%s/out.%s" % (scratch, fmt)
            rc, out, err = run(twk, ["convert", path, "--to", fmt, "-o", target, "--force"], env)
            if rc != 0:
                note("convert " + fmt, "exit %d: %s" % (rc, err.strip()))
                continue
            data = open(target, "rb").read()
            if fmt == "eml":
                back = python_view(target)
                for key in ("subject", "from", "to"):
                    if back[key] != py[key]:
                        note("eml " + key, "twk's eml %r, python %r" % (back[key], py[key]))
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
            elif fmt == "htm" and b"<html" not in data[:4096].lower():
                note("convert htm", "no <html> element")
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
        for n, h in files.items():
            mails = [safe(a["name"]) for a in py["named"] if a["sha"] is None]
            if h not in py["parts"] and lf[n] not in py["parts"] and not n.lower().endswith(".eml") and safe(n) not in mails:
                note("attachment extra", "%r: bytes of no part python reads" % n)
    return findings


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--twk", default=os.path.join(os.path.dirname(__file__), "..", "..", "build", "bin", "twk"))
    ap.add_argument("--json", action="store_true")
    ap.add_argument("messages", nargs="+")
    args = ap.parse_args()
    scratch = tempfile.mkdtemp(prefix="parsercompare.")
    try:
        findings = compare(os.path.abspath(args.twk), args.messages, scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for path, what, detail in findings:
        print(json.dumps({"file": path, "what": what, "detail": detail}, ensure_ascii=False) if args.json
              else "%s: %s: %s" % (path, what, detail))
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())

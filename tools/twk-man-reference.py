#!/usr/bin/python3
"""Prints the JOB MEMBERS and PLACEHOLDERS sections of dist/man/twk.1 from
what the built twk says (`twk job schema --json`, `twk mask list`), to paste
over the old ones after a member or placeholder changed.

Usage: tools/twk-man-reference.py build/bin/twk
"""
import json
import subprocess
import sys


def roff(text):
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return ("\\&" + text) if text.startswith((".", "'")) else text


def main():
    twk = sys.argv[1]
    rows = json.loads(subprocess.run([twk, "job", "schema", "--json"], check=True,
                                     capture_output=True, text=True).stdout)
    out = [".SH JOB MEMBERS",
           "Every member of a job's JSON, as",
           ".B twk job schema",
           "lists it: its path, its type (with the values it takes) and default, and",
           "what it means. A member left out keeps its default."]
    for r in rows:
        kind = r["type"]
        if r.get("values"):
            kind += ", one of " + ", ".join(r["values"])
        if r.get("default"):
            kind += "; default " + r["default"]
        elif r.get("type") == "boolean":
            kind += "; left out unless true"
        out += [".TP", ".B " + r["member"], roff(kind) + ":", roff(r["meaning"]) + "."]
    lines = subprocess.run([twk, "mask", "list"], check=True, capture_output=True,
                           text=True).stdout.splitlines()[1:]
    out += [".SH PLACEHOLDERS",
            "The placeholders of a mask, as",
            ".B twk mask list",
            "lists them;",
            ".B twk mask list \\-\\-message",
            ".I FILE",
            "adds each one's value for that message."]
    for line in lines:
        name, meaning = line.split("\t", 1)
        out += [".TP", ".B " + name, roff(meaning) + "."]
    print("\n".join(out))


if __name__ == "__main__":
    main()

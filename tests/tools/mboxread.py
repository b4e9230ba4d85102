#!/usr/bin/python3
"""Reads an mbox file with Python's mailbox module, independently of the
component, and prints its messages in file order as JSON:
[{"sha256", "size", "subject"}], each over the message's bytes with the
mboxrd quoting undone (one '>' taken from every line matching ^>+From ).

  mboxread.py MBOX [LIMIT]   LIMIT: only the file's first LIMIT bytes
"""
import email
import email.policy
import hashlib
import json
import mailbox
import os
import re
import sys
import tempfile


def unquote(data):
    return re.sub(rb"(?m)^>(>*From )", rb"\1", data)


def read(path):
    box = mailbox.mbox(path, create=False)
    out = []
    for key in box.keys():
        data = unquote(box.get_bytes(key))
        msg = email.message_from_bytes(data, policy=email.policy.default)
        out.append({"sha256": hashlib.sha256(data).hexdigest(), "size": len(data),
                    "subject": str(msg["Subject"] or "")})
    return out


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: mboxread.py MBOX [LIMIT]")
    path = sys.argv[1]
    if len(sys.argv) == 3:
        with tempfile.TemporaryDirectory() as tmp, open(path, "rb") as f:
            part = os.path.join(tmp, "part")
            with open(part, "wb") as out:
                out.write(f.read(int(sys.argv[2])))
            print(json.dumps(read(part)))
        return
    print(json.dumps(read(path)))


if __name__ == "__main__":
    main()

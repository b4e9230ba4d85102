#!/usr/bin/python3
"""Generates the engine benchmark's Maildir store: N messages in 10 folders
below the Inbox, shaped like the mail people keep: half of them text with an
HTML alternative (some with inline images), half of them with attached
documents (PDF, Word, Excel; 20 KB to 200 KB, one in 200 of 1 to 2 MB),
one in ten a forwarded e-mail with its own attachment, subjects with
replies, forwards and non-ASCII words. Same store for the same N. With
"shared", the subjects leave out the item's number, so 70 subjects are
shared by all messages (threads of a mailing list), for the "-%d" rule.

Usage: genstore.py ROOT N [shared]
"""
import email.policy
import hashlib
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "tools"))
import engstore  # noqa: E402

TOPICS = ["Quarterly report", "Budget review", "Meeting notes", "Contract draft", "Travel plans",
          "Übersicht Angebote", "Project status", "Réunion de lundi", "Invoice", "Design proposal",
          "Customer feedback", "Release schedule", "Hiring plan", "Server maintenance"]
DOCS = [("pdf", "application/pdf"),
        ("docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"),
        ("xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"),
        ("pdf", "application/pdf"), ("pptx", "application/vnd.ms-powerpoint")]


def unit(*key):
    """A repeatable pseudo-random number in [0, 1) for the key."""
    digest = hashlib.sha256(repr(key).encode()).digest()
    return int.from_bytes(digest[:8], "big") / 2.0 ** 64


def doc(n, k):
    ext, ctype = DOCS[(n + k) % len(DOCS)]
    seed = n * 4 + k
    size = int(20480 * 10 ** (unit(n, k) ** 3))
    if seed % 200 == 0:
        size = 1024 * 1024 + int(unit(n, k, "big") * 1024 * 1024)
    return {"name": "%s %d-%d.%s" % (TOPICS[n % len(TOPICS)], n, k, ext), "size": size, "seed": seed, "ctype": ctype}


def spec(n, shared=False):
    topic = TOPICS[n % len(TOPICS)]
    prefix = ["", "Re: ", "RE: ", "Fwd: ", "Re: Re: "][n % 5]
    lines = ["Hello,", "", "about %s number %d, here is what we have so far." % (topic.lower(), n)]
    lines += ["Line %d of the discussion, with some detail on item %d." % (i, n) for i in range(5 + n % 30)]
    lines += ["", "Best regards", "Sender %d" % (n % 97)]
    subject = "%s%s %d" % (prefix, topic, 2020 + n % 5) if shared else "%s%s %d: %s" % (
        prefix, topic, 2020 + n % 5, "next steps for item %d" % n)
    m = {"subject": subject,
         "from": "Sender %d <s%d@bench.example>" % (n % 97, n % 97), "to": "Team <team@bench.example>",
         "time": 1600000000 + n * 600, "msgid": "<bench.%d@example>" % n, "body": "\n".join(lines) + "\n"}
    if n % 2 == 0:
        m["html"] = "<html><body>%s</body></html>" % "".join("<p>%s</p>" % line for line in lines)
        if n % 8 == 0:
            m["html"] = m["html"].replace("<body>", '<body><img src="cid:img1@engstore">')
            m["inline"] = ["logo.png"]
    if n % 4 in (1, 2):
        m["atts"] = [doc(n, k) for k in range(1 + (n % 7 == 1))]
    if n % 10 == 3:
        m["embedded"] = [{"subject": "%s (forwarded)" % topic, "time": 1500000000 + n * 60,
                          "body": "The original message %d.\n" % n, "atts": [doc(n, 9)]}]
    return m


def main():
    root, count = sys.argv[1], int(sys.argv[2])
    shared = sys.argv[3:] == ["shared"]
    folders = ["INBOX"] + ["INBOX/F%02d" % i for i in range(1, 10)]
    for f in folders:
        for sub in ("cur", "new", "tmp"):
            os.makedirs(os.path.join(root, f, sub), exist_ok=True)
    for n in range(1, count + 1):
        box = os.path.join(root, folders[n % len(folders)])
        data = engstore.build(spec(n, shared), n).as_bytes(policy=email.policy.SMTP)
        with open(os.path.join(box, "cur", "%010d.%06d.bench:2,S" % (1600000000 + n * 600, n)), "wb") as fh:
            fh.write(data)


if __name__ == "__main__":
    main()

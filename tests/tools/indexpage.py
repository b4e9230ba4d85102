#!/usr/bin/python3
"""Opens an export index page in headless Chromium and prints, as JSON, what
the page shows once its own script ran: the column heads (with their sort
state), the rendered rows' cell texts and link targets, the counters, the
elements an injection would add, and every link that does not lead to an
existing file.

    indexpage.py INDEX_HTML [FRAGMENT]          the page with its view in FRAGMENT
    indexpage.py INDEX_HTML FRAGMENT --screenshot PNG
"""
import html.parser
import json
import os
import subprocess
import sys
import tempfile
import urllib.parse
import urllib.request


def chromium(args):
    with tempfile.TemporaryDirectory() as profile:
        return subprocess.run(
            ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--user-data-dir=" + profile, "--virtual-time-budget=5000"] + args,
            check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=120).stdout


class Dom(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.heads, self.rows, self.texts = [], [], {}
        self.scripts = self.imgs = 0
        self.title = ""
        self.csp = ""
        self.stack = []
        self.cell = None
        self.id = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "meta" and a.get("http-equiv", "").lower() == "content-security-policy":
            self.csp = a.get("content", "")
        if tag == "script":
            self.scripts += 1
        if tag == "img":
            self.imgs += 1
        if tag == "th":
            self.heads.append({"text": "", "sort": a.get("aria-sort", "")})
            self.cell = self.heads[-1]
        if tag == "tr" and self.in_body():
            self.rows.append({"cells": [], "links": []})
        if tag == "td" and self.rows:
            self.rows[-1]["cells"].append("")
            self.cell = None
        if tag == "a" and self.rows and self.in_body():
            self.rows[-1]["links"].append(a.get("href", ""))
        if a.get("id") in ("count", "page"):
            self.id = a["id"]
            self.texts[self.id] = ""
        self.stack.append((tag, a.get("id")))

    def in_body(self):
        return any(i == "rows" for _, i in self.stack)

    def handle_endtag(self, tag):
        while self.stack:
            t, i = self.stack.pop()
            if i == self.id:
                self.id = None
            if t == tag:
                break
        if tag == "th":
            self.cell = None

    def handle_data(self, data):
        if self.stack and self.stack[-1][0] == "title":
            self.title += data
        if self.cell is not None:
            self.cell["text"] += data
        elif self.stack and self.stack[-1][0] in ("td", "a", "span") and self.rows and self.in_body():
            self.rows[-1]["cells"][-1] += data
        if self.id:
            self.texts[self.id] += data


def main():
    args = sys.argv[1:]
    shot = None
    if "--screenshot" in args:
        i = args.index("--screenshot")
        shot = args[i + 1]
        del args[i:i + 2]
    page = os.path.abspath(args[0])
    url = urllib.parse.urljoin("file:", urllib.request.pathname2url(page))
    if len(args) > 1:
        url += "#" + args[1]
    if shot:
        chromium(["--window-size=1400,600", "--hide-scrollbars", "--screenshot=" + os.path.abspath(shot), url])
        return
    dom = Dom()
    dom.feed(chromium(["--dump-dom", url]).decode("utf-8"))
    missing = []
    for row in dom.rows:
        for href in row["links"]:
            target = urllib.parse.urlparse(urllib.parse.urljoin(url, href))
            path = urllib.request.url2pathname(target.path)
            if target.scheme != "file" or not os.path.isfile(path):
                missing.append(href)
    json.dump({"title": dom.title, "heads": dom.heads, "rows": dom.rows, "count": dom.texts.get("count", ""),
               "page": dom.texts.get("page", ""), "scripts": dom.scripts, "csp": dom.csp, "imgs": dom.imgs,
               "missing": missing}, sys.stdout, ensure_ascii=False)


main()

#!/usr/bin/env python3
"""Checks the generated API reference.

check_links.py HTML_DIR [PAGE...]: every relative link of every page leads to a
file that exists; the links of the named pages (those written from our own
Markdown, index.html by default) also to an anchor that exists; every public
class is linked from the front page, and named there only as a link. Exits 1, naming each fault,
otherwise 0. (Doxygen's own pages link a few anchors of members it leaves
out, so their anchors are not checked.)
"""
import html.parser
import os
import re
import sys
import urllib.parse


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.links = []
        self.anchors = set()
        self.depth_a = 0
        self.plain = []  # text outside links and code listings

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        for key in ("id", "name"):
            if attrs.get(key):
                self.anchors.add(attrs[key])
        if tag == "a":
            self.depth_a += 1
            if attrs.get("href"):
                self.links.append(attrs["href"])

    def handle_endtag(self, tag):
        if tag == "a" and self.depth_a:
            self.depth_a -= 1

    def handle_data(self, data):
        if not self.depth_a:
            self.plain.append(data)


def parse(path):
    page = Page()
    with open(path, encoding="utf-8") as f:
        page.feed(f.read())
    return page


def main(root, classes, ours):
    pages = {}
    for name in os.listdir(root):
        if name.endswith(".html"):
            pages[name] = parse(os.path.join(root, name))
    faults = []
    for name, page in sorted(pages.items()):
        for href in page.links:
            url = urllib.parse.urlsplit(href)
            if url.scheme or href.startswith("//") or href.startswith("javascript:"):
                continue
            target = urllib.parse.unquote(url.path) or name
            path = os.path.normpath(os.path.join(root, target))
            if not os.path.exists(path):
                faults.append(f"{name}: dead link {href}")
                continue
            if url.fragment and name in ours and target.endswith(".html"):
                other = pages.get(target) or parse(path)
                if url.fragment not in other.anchors:
                    faults.append(f"{name}: no anchor #{url.fragment} in {target}")
    front = pages.get("index.html")
    if front is None:
        faults.append("no index.html")
    else:
        text = " ".join(front.plain)
        for cls, page in classes:
            if not any(urllib.parse.urlsplit(h).path == page for h in front.links):
                faults.append(f"index.html: no link to {cls} ({page})")
            if re.search(r"(?<![\w:])" + re.escape(cls) + r"(?![\w])", text):
                faults.append(f"index.html: {cls} is named without a link")
    for fault in faults:
        print("docs: " + fault)
    return 1 if faults else 0


if __name__ == "__main__":
    root = sys.argv[1]
    # The public classes are those that have a page of their own.
    # The public classes are those that have a page of their own; an inline
    # namespace shows in the page's name as "QORN__1__2_1_1".
    classes = sorted((m.group(1), n) for n in os.listdir(root)
                     for m in [re.fullmatch(r"class(?:\w+_1_1)?(QORN[A-Za-z]\w*)\.html", n)] if m)
    ours = set(sys.argv[2:]) or {"index.html"}
    sys.exit(main(root, classes, ours))

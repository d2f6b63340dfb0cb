#!/usr/bin/env python3
"""Every relative link of the project's Markdown guides resolves.

    check_links.py SOURCE_DIR

Reads README.md, CONTRIBUTING.md and docs/*.md. A link [text](target) or a reference definition
[label]: target whose target is not a URL must name a file or folder of the source tree, relative
to the guide; a "#fragment" must name a heading of the file it points into (GitHub's anchors:
lower case, punctuation dropped, blanks as hyphens). Links inside code blocks and code spans are
not links. Exits 1 with each broken link as FILE:LINE: TARGET (why).
"""
import os
import re
import sys

INLINE = re.compile(r"(?<!!)\[(?:[^\]\\]|\\.)*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
IMAGE = re.compile(r"!\[(?:[^\]\\]|\\.)*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE = re.compile(r"^\s{0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s+.*)?$")
SCHEME = re.compile(r"^[a-zA-Z][a-zA-Z0-9+.-]*:")


def guides(root):
    names = [n for n in ("README.md", "CONTRIBUTING.md") if os.path.isfile(os.path.join(root, n))]
    docs = os.path.join(root, "docs")
    if os.path.isdir(docs):
        names += sorted(os.path.join("docs", n) for n in os.listdir(docs) if n.endswith(".md"))
    return names


def prose_lines(text, blank_spans=True):
    """(line number, line) outside fenced code blocks, with code spans blanked out if asked."""
    fence = None
    for number, line in enumerate(text.splitlines(), 1):
        stripped = line.lstrip()
        marker = re.match(r"(`{3,}|~{3,})", stripped)
        if marker:
            if fence is None:
                fence = marker.group(1)[0] * len(marker.group(1))
                continue
            if stripped.startswith(fence):
                fence = None
                continue
        if fence is not None:
            continue
        if blank_spans:
            line = re.sub(r"(`+)(?:(?!\1).)+?\1", lambda m: " " * len(m.group(0)), line)
        yield number, line


def anchor(heading):
    text = re.sub(r"`|\*|_(?=\w)|(?<=\w)_", "", heading.strip().lower())
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path):
    seen = {}
    found = set()
    with open(path, encoding="utf-8") as f:
        for _, line in prose_lines(f.read(), blank_spans=False):
            m = re.match(r"^#{1,6}\s+(.*?)\s*#*\s*$", line)
            if m:
                a = anchor(m.group(1))
                n = seen.get(a, 0)
                seen[a] = n + 1
                found.add(a if n == 0 else "%s-%d" % (a, n))
    return found


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
    broken = []
    checked = 0
    for name in guides(root):
        path = os.path.join(root, name)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for number, line in prose_lines(text):
            targets = [m.group(1) for m in INLINE.finditer(line)] + [m.group(1) for m in IMAGE.finditer(line)]
            m = REFERENCE.match(line)
            if m:
                targets.append(m.group(1))
            for target in targets:
                if SCHEME.match(target) or target.startswith("//"):
                    continue
                checked += 1
                file_part, _, fragment = target.partition("#")
                where = "%s:%d: %s" % (name, number, target)
                dest = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) if file_part else path
                if not dest.startswith(root + os.sep) and dest != root:
                    broken.append(where + " (outside the source tree)")
                elif not os.path.exists(dest):
                    broken.append(where + " (no such file)")
                elif fragment and dest.endswith(".md") and fragment not in anchors(dest):
                    broken.append(where + " (no heading '%s' there)" % fragment)
    for b in broken:
        print(b)
    print("%d relative links checked in %d guides, %d broken" % (checked, len(guides(root)), len(broken)))
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())

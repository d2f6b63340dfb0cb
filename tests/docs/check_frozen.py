#!/usr/bin/env python3
"""What docs/frozen.md says fails when a frozen name or text changes, does.

    check_frozen.py SOURCE_DIR

- Every log text of camera/FrozenLogTexts.h is held by a test: its longest stretch of fixed text
  (between printf conversions) is in an expected log (tests/camera/expected/, which the session
  tests compare line by line), or, as written in C, in a camera suite (tests/camera/*.cpp).
- Every symbol of camera/exports.list and fileversion/exports.list, which the export tests pin,
  is named in docs/frozen.md (a C++ one by its bare name: `calc_pos`, a class's constructor,
  destructor and copy assignment by the class's), and so is each native method of the host's
  classes.
Exits 1 with each finding.
"""
import glob
import os
import re
import sys

CONVERSION = re.compile(r"%[-+ #0]*\d*(?:\.\d+)?(?:hh|h|ll|l)?[diouxXsScp]")


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def frozen_texts(header):
    """(macro, the C literal's body as written, the text it stands for)."""
    found = []
    for name, body in re.findall(r'^#define (NEMBREL_LOG_\w+) "((?:[^"\\]|\\.)*)"$', header, re.M):
        text = body.encode("utf-8").decode("unicode_escape")
        found.append((name, body, text))
    return found


def longest_fixed(text):
    parts = [p for p in CONVERSION.split(text) for p in p.splitlines() if p.strip()]
    return max(parts, key=len) if parts else ""


def bare_name(symbol):
    """The name a reader knows a symbol by: `calc_pos` for _ZN9LogFileUI8calc_posEi."""
    if not symbol.startswith("_Z"):
        return symbol
    rest = symbol[2:]
    nested = rest.startswith("N")
    if nested:
        rest = rest[1:]
    names = []
    while True:
        m = re.match(r"(\d+)", rest)
        if not m:
            break
        n = int(m.group(1))
        start = len(m.group(1))
        names.append(rest[start:start + n])
        rest = rest[start + n:]
        if not nested:
            break
    if nested and re.match(r"(C[12]|D[012]|aS)", rest):
        return names[-1]  # a constructor, destructor or copy assignment: the class
    return names[-1] if names else symbol


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
    found = []

    expected = [read(p) for p in sorted(glob.glob(os.path.join(root, "tests/camera/expected/*")))]
    lines = set(l for text in expected for l in text.splitlines())
    suites = "\n".join(read(p) for p in sorted(glob.glob(os.path.join(root, "tests/camera/*.cpp"))))
    texts = frozen_texts(read(os.path.join(root, "camera/FrozenLogTexts.h")))
    if not texts:
        found.append("camera/FrozenLogTexts.h: no texts")
    for name, body, text in texts:
        fixed = longest_fixed(text)
        in_log = any(fixed in l for l in lines)
        fixed_c = longest_fixed(body.replace("\\n", "\n").replace("\\r", "\n"))
        if not in_log and fixed_c not in suites:
            found.append("camera/FrozenLogTexts.h: %s (\"%s\") is in no expected log and no camera suite" %
                         (name, fixed))

    page = read(os.path.join(root, "docs/frozen.md"))
    named = set(re.findall(r"`([^`]+)`", page))
    words = set(w for n in named for w in re.findall(r"[\w~]+", n))
    for lst in ("camera/exports.list", "fileversion/exports.list"):
        for line in read(os.path.join(root, lst)).splitlines():
            symbol = line.strip()
            if not symbol or symbol.startswith("#"):
                continue
            bare = bare_name(symbol)
            # A family the page names once, as `Java_..._HIDWrapperW_<name>`, with each name listed.
            family = any(re.fullmatch(re.escape(n).replace(re.escape("<name>"), r"(\w+)"), symbol) and
                         re.fullmatch(re.escape(n).replace(re.escape("<name>"), r"(\w+)"), symbol).group(1) in words
                         for n in named if "<name>" in n)
            if symbol not in named and bare not in words and not family:
                found.append("docs/frozen.md: %s's %s (%s) is not named" % (lst, symbol, bare))
    for java in ("java/rizever_client_imaging/cam/HIDWrapperW.java", "java/rizever_client_imaging/cam/RadidOdiDLLDlg.java"):
        for method in re.findall(r"\bnative\s+[\w.]+\s+(\w+)\s*\(", read(os.path.join(root, java))):
            if method not in words:
                found.append("docs/frozen.md: the native method %s of %s is not named" % (method, java))

    for f in found:
        print(f)
    print("frozen texts held by tests, exports named on the page: %d findings" % len(found))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The manual page's generator fails the build, and leaves no page behind, when it cannot make a
whole page: a missing input, an output it cannot write, an input without one of its marker lines
or with one twice. Given every marker once, it copies the other lines and fills each section.
Usage: check_manpage_generator.py GENERATOR"""
import os
import re
import subprocess
import sys
import tempfile

generator = sys.argv[1]
MARKERS = [".\\\" nembrel-camera: %s\n" % s for s in ("commands", "options", "exit codes", "libraries")]
failures = []


def run(args):
    return subprocess.run([generator] + args, capture_output=True, text=True)


with tempfile.TemporaryDirectory() as tmp:
    def write(name, lines):
        path = os.path.join(tmp, name)
        with open(path, "w") as f:
            f.writelines(lines)
        return path

    whole = write("whole.in", [".TH TEST 1\n"] + [m + "kept %d\n" % i for i, m in enumerate(MARKERS)])
    one_missing = write("missing.in", MARKERS[:3])
    one_twice = write("twice.in", MARKERS + MARKERS[1:2])
    out = os.path.join(tmp, "page.1")
    # (what, arguments, exit status); none of them leaves a page.
    cases = [
        ("no arguments", [], 2),
        ("three arguments", [whole, out, out], 2),
        ("no input file", [os.path.join(tmp, "absent.in"), out], 1),
        ("output in a missing folder", [whole, os.path.join(tmp, "absent", "page.1")], 1),
        ("the libraries' marker missing", [one_missing, out], 1),
        ("the options' marker twice", [one_twice, out], 1),
    ]
    for what, args, status in cases:
        r = run(args)
        if r.returncode != status:
            failures.append(f"{what}: exit status {r.returncode}, not {status}")
        if not r.stderr.strip():
            failures.append(f"{what}: nothing said on stderr")
        if os.path.exists(out):
            failures.append(f"{what}: a page was left behind")
            os.unlink(out)

    r = run([whole, out])
    if r.returncode != 0:
        failures.append(f"a whole input: exit status {r.returncode}: {r.stderr.strip()}")
    else:
        page = open(out).read()
        for i, m in enumerate(MARKERS):
            if m in page:
                failures.append(f"marker {m.strip()} left in the page")
            if "kept %d\n" % i not in page:
                failures.append(f"the line after marker {i} was not copied")
        # Each marker's place gets its entries: a tagged paragraph at least.
        for i, text in enumerate(re.split(r"kept \d\n", page)[:4]):
            if ".TP\n" not in text:
                failures.append(f"section {i} has no entry")
        if not page.startswith(".TH TEST 1\n"):
            failures.append("the first line was not copied first")

for f in failures:
    print("FAIL", f)
sys.exit(1 if failures else 0)

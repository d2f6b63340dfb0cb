#!/usr/bin/env python3
"""The manual page tells what --help tells: every command, option and exit code that the tool's
--help lists has its entry in the page, and the page names the tool's version.
Usage: check_manpage.py TOOL MANPAGE"""
import re
import subprocess
import sys

tool, page_path = sys.argv[1], sys.argv[2]
help_text = subprocess.run([tool, "--help"], capture_output=True, text=True, check=True).stdout
version = subprocess.run([tool, "--version"], capture_output=True, text=True, check=True).stdout.split()[-1]
page = open(page_path, encoding="utf-8").read()
# Words of the page's tagged paragraphs (.TP then .B/.BI/.BR), with roff's "\-" as "-".
entries = set()
for m in re.finditer(r"^\.TP\n\.B[IR]? (\S+)", page, re.M):
    entries.add(m.group(1).replace("\\-", "-").split("=")[0])

failures = []
section = None
for line in help_text.splitlines():
    if re.match(r"^\S.*:$", line):
        section = line[:-1]
        continue
    m = re.match(r"^  (\S+)", line)
    if not m or section not in ("Commands", "Options", "Exit codes"):
        continue
    word = m.group(1).split("=")[0]
    if word not in entries:
        failures.append(f"--help lists {section.lower()} '{word}', the manual page does not")
if f'"nembrel-camera {version}"' not in page:
    failures.append(f"the manual page does not name version {version}")
for f in failures:
    print("FAIL", f)
print(f"{len(entries)} entries in the manual page" if not failures else "")
sys.exit(1 if failures else 0)

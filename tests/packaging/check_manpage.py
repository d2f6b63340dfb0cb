#!/usr/bin/env python3
"""The manual page tells what --help tells: every command, option and exit code that the tool's
--help lists has its entry in the page, each exit code with the same meaning, the page names the
tool's version, and groff reads it without a warning.
Usage: check_manpage.py TOOL MANPAGE"""
import re
import shutil
import subprocess
import sys

tool, page_path = sys.argv[1], sys.argv[2]
help_text = subprocess.run([tool, "--help"], capture_output=True, text=True, check=True).stdout
version = subprocess.run([tool, "--version"], capture_output=True, text=True, check=True).stdout.split("\n")[0].split()[-1]
page = open(page_path, encoding="utf-8").read()
# Words of the page's tagged paragraphs (.TP then .B/.BI/.BR), with roff's "\-" as "-".
entries = set()
for m in re.finditer(r"^\.TP\n\.B[IR]? (\S+)", page, re.M):
    entries.add(m.group(1).replace("\\-", "-").split("=")[0])

failures = []
section = None
for line in help_text.splitlines():
    if re.match(r"^\S.*:$", line):
        section = line[:-1].split(" (")[0]  # "Options (anywhere on the line; ...)"
        continue
    m = re.match(r"^  (\S+)", line)
    if not m or section not in ("Commands", "Options", "Exit codes"):
        continue
    word = m.group(1).split("=")[0]
    if word not in entries:
        failures.append(f"--help lists {section.lower()} '{word}', the manual page does not")
# Each exit code's meaning, word for word (the page's as a sentence: capital, full stop).
def words(text):
    return " ".join(text.replace("\\-", "-").replace("\\e", "\\").split())

help_codes = {}
code = None
for line in help_text.split("Exit codes:\n", 1)[-1].splitlines():
    m = re.match(r"^  (\d+)  (.*)", line)
    if m:
        code = m.group(1)
        help_codes[code] = m.group(2)
    elif code is not None and line.startswith("     "):
        help_codes[code] += " " + line.strip()
page_codes = dict(re.findall(r"^\.TP\n\.B (\d+)\n((?:[^.\n][^\n]*\n)+)", page.split(".SH EXIT STATUS", 1)[-1].split("\n.SH ", 1)[0] + "\n", re.M))
if not help_codes:
    failures.append("--help lists no exit codes")
for code, meaning in help_codes.items():
    said = words(page_codes.get(code, ""))
    if said[:1].lower() + said[1:].rstrip(".") != words(meaning):
        failures.append(f"exit code {code}: --help says '{words(meaning)}', the manual page '{said}'")
# A hyphen that starts a word (an option) is roff's "\-": a bare one is shown as a typographic
# hyphen, and an option copied from the page does not work.
for line in page.splitlines():
    if not line.startswith(('.\\"', ".TH")) and re.search(r"(^|[ (]|\\-)-", line.replace("\\\\", "")):
        failures.append(f"an unescaped hyphen starts a word: {line}")
# Each command's and option's entry: its argument as --help names it, and its help text as a
# sentence, word for word.
helps = {}
section = None
key = None
for line in help_text.splitlines():
    if re.match(r"^\S.*:$", line):
        section = line[:-1].split(" (")[0]  # "Options (anywhere on the line; ...)"
        key = None
        continue
    if section not in ("Commands", "Options"):
        continue
    m = re.match(r"^  (\S+(?: [A-Z]+)?)(?:\s{2,}(.*))?$", line)
    if m:
        name = m.group(1)
        key = name.split("=")[0].split(" ")[0]
        arg = name.split("=", 1)[1] if "=" in name else (name.split(" ", 1)[1] if " " in name else None)
        helps[key] = [arg, m.group(2) or ""]
    elif key is not None and line.startswith("     "):
        helps[key][1] += " " + line.strip()
tagged = {}
for m in re.finditer(r"^\.TP\n\.(B|BI) ([^\n]*)\n((?:[^.\n][^\n]*\n)*)", page, re.M):
    tag = m.group(2).replace("\\-", "-")
    word = tag.split("=")[0].split(" ")[0]
    arg = None
    if m.group(1) == "BI":
        arg = tag.split("= ", 1)[1] if "= " in tag else tag.split(" ", 1)[1].strip().strip('"').strip()
    tagged.setdefault(word, (arg, m.group(3)))
for key, (arg, text) in helps.items():
    if key not in tagged:
        continue  # said above
    page_arg, said = tagged[key]
    if page_arg != arg:
        failures.append(f"'{key}': --help names its argument {arg!r}, the manual page {page_arg!r}")
    said = words(said)
    if said[:1].lower() + said[1:].rstrip(".") != words(text):
        failures.append(f"'{key}': --help says '{words(text)}', the manual page '{said}'")
if shutil.which("groff"):
    warnings = subprocess.run(["groff", "-man", "-ww", "-z", page_path], capture_output=True, text=True).stderr
    if warnings.strip():
        failures.append(f"groff warns: {warnings.strip()}")
if f'"nembrel-camera {version}"' not in page:
    failures.append(f"the manual page does not name version {version}")
for f in failures:
    print("FAIL", f)
print(f"{len(entries)} entries in the manual page" if not failures else "")
sys.exit(1 if failures else 0)

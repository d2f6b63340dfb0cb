#!/usr/bin/env python3
"""The field engineer's guide holds doctor's tables of checks and messages as the tool makes them.
Usage: check_doctor_guide.py GUIDE_TOOL GUIDE.md"""
import subprocess
import sys

made = subprocess.run([sys.argv[1]], capture_output=True, text=True, check=True).stdout
text = open(sys.argv[2], encoding="utf-8").read()
start = "<!-- doctor tables: made by nembrel-camera-doctor-guide; do not edit by hand -->\n"
end = "<!-- end of doctor tables -->"
if start not in text or end not in text:
    sys.exit(f"{sys.argv[2]}: the markers of doctor's tables are missing")
held = text.split(start, 1)[1].split(end, 1)[0]
if held != made:
    import difflib
    sys.stdout.writelines(difflib.unified_diff(held.splitlines(True), made.splitlines(True), "guide", "tool"))
    sys.exit("doctor's tables in the guide differ from the tool's: paste the output of nembrel-camera-doctor-guide")
print("doctor's tables in the guide are the tool's")

#!/usr/bin/env python3
"""The generated udev rule, postinst and AppStream metainfo: hidraw nodes of exactly the cameras of
the table of camera models (cmake/CameraModels.cmake, their ids handed over as VENDOR:PRODUCT), uaccess and the plugdev group with
mode 0660 (for a host that runs as a service, with no seat), lowercase hex ids (udev compares the
sysfs text, which is lowercase), a file that sorts before 73-seat-late.rules, no placeholder left
unfilled; and the package's postinst, which applies the rule to plugged-in cameras, names the
same ids; the metainfo provides a modalias for each of them and no other (uppercase hex, as the
kernel writes modaliases and lintian expects), with a valid XML body.
Usage: check_udev_rule.py RULES_FILE POSTINST METAINFO VENDOR:PRODUCT..."""
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

rules_path, postinst_path, metainfo_path = sys.argv[1], sys.argv[2], sys.argv[3]
cameras = {tuple(i.split(":")) for i in sys.argv[4:]}
failures = []
if not cameras or len(cameras) != len(sys.argv[4:]):
    failures.append(f"expected each model's ids once, got {sys.argv[4:]}")

for path in (rules_path, postinst_path, metainfo_path):
    if re.search(r"@[A-Z_]+@", open(path, encoding="utf-8").read()):
        failures.append(f"{path}: a placeholder was left unfilled")

name = os.path.basename(rules_path)
number = re.match(r"(\d+)-.*\.rules$", name)
if not number or int(number.group(1)) >= 73:
    failures.append(f"{name}: the number must sort before 73 (73-seat-late.rules applies uaccess)")

pair = re.compile(r'\s*([A-Za-z]+(?:\{[^}]*\})?)\s*(==|!=|\+=|-=|:=|=)\s*"([^"]*)"\s*(?:,|$)')
matched = set()
for lineno, line in enumerate(open(rules_path, encoding="utf-8"), 1):
    line = line.strip()
    if not line or line.startswith("#"):
        continue
    keys, pos = {}, 0
    while pos < len(line):
        m = pair.match(line, pos)
        if not m:
            failures.append(f"line {lineno}: cannot parse from column {pos + 1}: {line[pos:]}")
            break
        keys[(m.group(1), m.group(2))] = m.group(3)
        pos = m.end()
    vendor = keys.get(("ATTRS{idVendor}", "=="))
    product = keys.get(("ATTRS{idProduct}", "=="))
    if keys.get(("SUBSYSTEM", "==")) != "hidraw":
        failures.append(f"line {lineno}: must match SUBSYSTEM==\"hidraw\"")
    if keys.get(("TAG", "+=")) != "uaccess":
        failures.append(f"line {lineno}: must add TAG+=\"uaccess\"")
    if keys.get(("GROUP", "=")) != "plugdev" or keys.get(("MODE", "=")) != "0660":
        failures.append(f"line {lineno}: must set GROUP=\"plugdev\", MODE=\"0660\" (no access for others)")
    for what, value in (("idVendor", vendor), ("idProduct", product)):
        if value is None or not re.fullmatch(r"[0-9a-f]{4}", value):
            failures.append(f"line {lineno}: {what} must be four lowercase hex digits, is {value!r}")
    if (vendor, product) not in cameras:
        failures.append(f"line {lineno}: {vendor}:{product} is not one of the cameras")
    matched.add((vendor, product))

for vendor, product in sorted(cameras - matched):
    failures.append(f"no rule for the camera {vendor}:{product}")
text = open(postinst_path, encoding="utf-8").read()
listed = re.search(r'^cameras="([^"]*)"', text, re.M)
ids_there = set(tuple(i.split(":")) for i in listed.group(1).split()) if listed else set()
if ids_there != cameras:
    failures.append(f"postinst triggers {sorted(ids_there)}, the cameras are {sorted(cameras)}")
# Harmless where udev does not run: guarded on udevadm and on a running udev.
if not re.search(r"command -v udevadm .*\[ -d /run/udev \]", text):
    failures.append("postinst: udevadm must be guarded (command -v udevadm, /run/udev)")
if not os.access(postinst_path, os.X_OK):
    failures.append("postinst: must be executable")

try:
    component = ET.parse(metainfo_path).getroot()
    aliases = [m.text for m in component.findall("./provides/modalias")]
except ET.ParseError as e:
    failures.append(f"{metainfo_path}: not XML: {e}")
    aliases = []
# appstreamcli, where installed, as lintian runs it (Debian 13's fails the package on a warning).
if shutil.which("appstreamcli"):
    said = subprocess.run(["appstreamcli", "validate", "--no-net", metainfo_path], capture_output=True, text=True)
    if said.returncode != 0:
        failures.append(f"appstreamcli validate: {said.stdout.strip()} {said.stderr.strip()}")
wanted = {f"usb:v{v.upper()}p{p.upper()}d*" for v, p in cameras}
if sorted(aliases) != sorted(wanted):
    failures.append(f"metainfo provides the modaliases {sorted(aliases)}, the cameras are {sorted(wanted)}")

for f in failures:
    print("FAIL", f)
sys.exit(1 if failures else 0)

#!/usr/bin/env python3
"""nembrel-camera doctor against fake systems: a sysfs, /dev, group database, seat sessions, udev
rules and records and a dpkg database under NEMBREL_DOCTOR_ROOT (read by the build tree's tool
only), one fake per cause of a camera that does nothing. Each row asserts the findings, the fix
printed and the exit code. The HID layer is the simulated camera, set up to match the fake.
Needs root: the fake nodes are given root's and other groups' ownership.
Usage: check_doctor.py TOOL INSTALLED_TOOL SIMCAMERA_LIB PAGE_ZERO_LIB RULE_FILE WORK FILE...   (FILE: the libraries and the jar
the tool loads, linked into each fake system at their own paths)"""
import errno
import glob
import json
import os
import shutil
import subprocess
import sys
import time

tool, installed_tool, simlib, page_zero_lib, rule_file, work = sys.argv[1:7]
loaded_files = [f for f in sys.argv[7:] if f.startswith("/")]
if os.geteuid() != 0:
    print("skipped: needs root to give the fake nodes other owners")
    sys.exit(77)

USER = "alice:4242:4242"  # the identity whose access is judged (NEMBREL_DOCTOR_USER)
PLUGDEV = 46
# The rows preload the simulated camera; a sanitizer build must let it come first.
ASAN_OPTIONS = (os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0").lstrip(":")
failures = []


def write(root, path, text, mode=None):
    full = os.path.join(root, path.lstrip("/"))
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(text if isinstance(text, bytes) else text.encode())
    if mode is not None:
        os.chmod(full, mode)
    return full


def usb_device(root, port, vendor, product, maker=b"Panasonic", name=b"DC-1", driver="usbhid", hidraw="hidraw1",
               attrs_missing=()):
    base = f"sys/bus/usb/devices/{port}"
    attrs = {"idVendor": vendor, "idProduct": product, "manufacturer": maker, "product": name}
    for key, value in attrs.items():
        if key not in attrs_missing:
            write(root, f"{base}/{key}", (value if isinstance(value, bytes) else value.encode()) + b"\n")
    iface = f"{base}/{port}:1.0"
    write(root, f"{iface}/bInterfaceClass", "03\n")
    if driver:
        os.symlink(f"../../../../bus/usb/drivers/{driver}", os.path.join(root, iface, "driver"))
    if hidraw:
        write(root, f"{iface}/0003:{vendor.upper()}:{product.upper()}.0001/hidraw/{hidraw}/dev", "243:1\n")


def system(root, camera=("04da", "091a"), node=(0, PLUGDEV, 0o660), groups="root:x:0:\nplugdev:x:46:alice\n",
           rule=True, tagged=True, session=None, **device):
    """A system where the camera works for alice (in plugdev), unless told otherwise."""
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(os.path.join(root, "sys/bus/usb/devices"))
    usb_device(root, "1-2", "046d", "c52b", b"Logitech", b"Receiver", hidraw=None)
    if camera:
        usb_device(root, "1-1", camera[0], camera[1], **device)
    if node:
        full = write(root, "/dev/hidraw1", "")
        os.chown(full, node[0], node[1])
        os.chmod(full, node[2])
    write(root, "/etc/group", groups)
    if rule:
        write(root, "/usr/lib/udev/rules.d/70-nembrel-camera.rules", rule if isinstance(rule, str) else
              open(rule_file).read())
    write(root, "/run/udev/data/c243:1", "E:ID_VENDOR=Panasonic\n" + ("G:uaccess\nQ:uaccess\n" if tagged else ""))
    if session:
        write(root, "/run/systemd/sessions/3", session)
    else:
        os.makedirs(os.path.join(root, "run/systemd/sessions"), exist_ok=True)
    for f in loaded_files:
        link = os.path.join(root, f.lstrip("/"))
        os.makedirs(os.path.dirname(link), exist_ok=True)
        os.symlink(f, link)
    return root


def doctor(root, simcam, *args, groups="4242,46", text=False, wrap=()):
    # "none+page0": no camera of SIMCAM's, then the camera with usage page 0.
    simcam, _, page0 = simcam.partition("+")
    env = dict(os.environ, NEMBREL_DOCTOR_ROOT=root, NEMBREL_DOCTOR_USER=f"{USER},{groups}" if groups else USER,
               LD_PRELOAD=simlib + (":" + page_zero_lib if page0 else ""), SIMCAM=simcam)
    env["ASAN_OPTIONS"] = ASAN_OPTIONS
    logdir = os.path.join(root, "logdir")
    os.makedirs(logdir, exist_ok=True)
    if not any(a.startswith("--log-dir") for a in args):
        args = (f"--log-dir={logdir}",) + args
    command = [*wrap, tool, "doctor", *args] + ([] if text else ["--json"])
    p = subprocess.run(command, env=env, capture_output=True, timeout=30, cwd=work)
    try:
        out = p.stdout.decode("utf-8", "strict" if not text else "replace")
    except UnicodeDecodeError as e:
        out = f"not UTF-8 ({e})"  # JSON is UTF-8, whatever the texts
    return p.returncode, out, p.stderr.decode("utf-8", "replace")


CHECKS = ["usb", "hid", "access", "rule", "discovery", "log", "files"]


def findings_of(report):
    """--json's findings, in order, each with the name of its check."""
    return [dict(f, check=c["check"]) for c in report["checks"] for f in c["findings"]]


def shape_faults(report, rc):
    """What is wrong with --json's shape: an object per check, in the checks' order, each with the
    status and exit code its findings give (that of the first problem, else 13 for a finding not
    seen); the whole with the tool's exit code."""
    faults = []
    if [c.get("check") for c in report.get("checks", [])] != CHECKS:
        return [f"the checks are {[c.get('check') for c in report.get('checks', [])]}, not {CHECKS}"]
    for c in report["checks"]:
        verdicts = [f["verdict"] for f in c["findings"]]
        problems = [f["exit_code"] for f in c["findings"] if f["verdict"] == "problem"]
        status = ("skipped" if not verdicts else "problem" if problems else
                  "not-seen" if "not-seen" in verdicts else "ok")
        code = problems[0] if problems else 13 if status == "not-seen" else 0
        if (c["status"], c["exit_code"]) != (status, code) or not c["looks_at"]:
            faults.append(f"check {c['check']}: status {c['status']} and exit code {c['exit_code']}, its findings "
                          f"give {status} and {code}")
    first = [f["exit_code"] for f in findings_of(report) if f["verdict"] == "problem"]
    whole = first[0] if first else 13 if any(c["status"] == "not-seen" for c in report["checks"]) else 0
    if report.get("exit_code") != rc or whole != rc or not report.get("meaning"):
        faults.append(f"the report's exit code is {report.get('exit_code')}, its findings give {whole}, the tool's {rc}")
    return faults


def expect(name, root, simcam, rc, findings, *args, fix=None, groups="4242,46", wrap=()):
    """findings: message names that must be among the problems and notes (all of them, in order of
    the checks); the others must be OK. fix: a text the first problem's fix holds. wrap: a command
    the tool is run under."""
    got, out, err = doctor(root, simcam, *args, groups=groups, wrap=wrap)
    try:
        report = json.loads(out)
        objects = findings_of(report)
    except (ValueError, KeyError, TypeError) as e:
        failures.append(f"{name}: --json gave no report of checks ({e!r}):\n{out}{err}")
        return []
    said = [o["message"] for o in objects if o["verdict"] != "ok"]
    if got != rc or said != findings:
        failures.append(f"{name}: exit code {got} and findings {said}, expected {rc} and {findings}\n"
                        + "\n".join(f"    {o['verdict']}: {o['text']} / {o['fix']}" for o in objects) + err)
    failures.extend(f"{name}: {f}" for f in shape_faults(report, got))
    problems = [o for o in objects if o["verdict"] == "problem"]
    if fix is not None and (not problems or fix not in problems[0]["fix"]):
        failures.append(f"{name}: the fix does not say {fix!r}: {problems[0]['fix'] if problems else None!r}")
    return objects


def doctor_as(who, root, log_dir, check, fields=("message",)):
    """doctor --json run as another user (setpriv's arguments in who): the findings of one check,
    each the tuple of fields (or the field alone), or None when the output is no JSON; and the run."""
    run = subprocess.run(["setpriv"] + who + [tool, "doctor", "--json", f"--log-dir={log_dir}"],
                         capture_output=True, timeout=30, cwd="/",
                         env=dict(os.environ, NEMBREL_DOCTOR_ROOT=root, LD_PRELOAD=simlib, SIMCAM="panasonic",
                                  ASAN_OPTIONS=ASAN_OPTIONS))
    try:
        said = [tuple(o[f] for f in fields) if len(fields) > 1 else o[fields[0]]
                for o in findings_of(json.loads(run.stdout)) if o["check"] == check]
    except (ValueError, KeyError, TypeError):
        said = None
    return said, run


def root_of(name):
    return os.path.join(work, name)


# WORK is emptied: refuse anything but a folder of the tests' own.
if os.path.basename(work) != "doctor" or (os.path.lexists(work) and not os.path.isdir(work)):
    sys.exit(f"{work}: WORK must be a folder named doctor")
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)

LONG_GROUP = "plugdev:x:46:" + ",".join(f"u{i:04}" for i in range(900))
GROUP_CUT_AT_ALICE = LONG_GROUP[:4089] + ",alicex," + LONG_GROUP[4089:] + "\n"

# One row per cause: the fake system, the simulated HID list that goes with it, the exit code, the
# findings that are not OK, and what the first problem's fix says.
rows = [
    ("all_ok", {}, "panasonic", 0, [], None, "4242,46"),
    ("somia_ok", {"camera": ("301c", "da11")}, "somia", 0, [], None, "4242,46"),
    ("ok_through_seat_acl", {"node": (0, 0, 0o660), "session": "UID=4242\nSEAT=seat0\nACTIVE=1\n"}, "panasonic", 0,
     [], None, "4242"),
    ("not_on_bus", {"camera": None, "node": None}, "none", 6, ["UsbNone", "DiscoveryNoDevices"], "not a hub", "4242"),
    ("unknown_model", {"camera": ("04da", "0999"), "node": None}, "other", 6, ["UsbUnknown", "DiscoveryNoCamera"],
     "newer version", "4242"),
    ("no_driver", {"driver": None}, "panasonic", 7, ["HidNoInterface"], "modprobe usbhid", "4242,46"),
    ("no_hidraw_node", {"hidraw": None}, "panasonic", 7, ["HidNoHidraw"], "modprobe hidraw", "4242,46"),
    # An entry of the interface's hidraw folder that names no node is passed over.
    ("hidraw_entry_no_node", {"hidraw": "hidrawx"}, "panasonic", 7, ["HidNoHidraw"], "modprobe hidraw", "4242,46"),
    ("node_missing_in_dev", {"node": None}, "panasonic", 7, ["HidNodeMissing"], "udevadm trigger", "4242,46"),
    ("rule_missing", {"node": (0, 0, 0o600), "rule": False, "tagged": False}, "panasonic", 8,
     ["AccessRuleMissing", "RuleMissing"], "sudo apt install nembrel-camera", "4242,46"),
    ("rule_not_applied", {"node": (0, 0, 0o600), "tagged": False}, "panasonic", 8,
     ["AccessRuleNotApplied", "RuleNotApplied"], "udevadm control --reload", "4242,46"),
    ("rule_lacks_a_model", {"rule": "# old\nSUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"04da\", "
                                    "ATTRS{idProduct}==\"091a\", TAG+=\"uaccess\"\n"}, "panasonic", 8,
     ["RuleLacksModel"], "--reinstall nembrel-camera", "4242,46"),
    ("user_not_in_group", {"groups": "plugdev:x:46:bob\n"}, "panasonic", 9, ["AccessNotInGroup"],
     'sudo usermod -aG plugdev "$USER"', "4242"),
    # The fix is pasted into a shell: a group named with a shell's characters is given by its number.
    ("user_not_in_a_group_named_for_a_shell", {"groups": "x;rm -rf ~:x:46:bob\n"}, "panasonic", 9,
     ["AccessNotInGroup"], 'sudo usermod -aG 46 "$USER"', "4242"),
    # So is one that usermod would take for an option.
    ("user_not_in_a_group_named_as_an_option", {"groups": "-G0:x:46:bob\n"}, "panasonic", 9,
     ["AccessNotInGroup"], 'sudo usermod -aG 46 "$USER"', "4242"),
    ("added_but_not_logged_in_again", {}, "panasonic", 9, ["AccessNotYet"], "log out and in", "4242"),
    # A group of many members, its line longer than a line is read: the name at the cut is part
    # of another ("alice" of "alicex"), not alice.
    ("user_not_in_a_long_group", {"groups": GROUP_CUT_AT_ALICE}, "panasonic", 9, ["AccessNotInGroup"],
     "sudo usermod", "4242"),
    # A NUL byte in a line of the group database ends that line's text, not the next line.
    ("group_line_after_a_nul", {"groups": "video:x:44:bob\x00x\nplugdev:x:46:alice\n"}, "panasonic", 9,
     ["AccessNotYet"], "log out and in", "4242"),
    ("seat_session_not_active", {"groups": "plugdev:x:46:\n", "session": "UID=4242\nSEAT=seat0\nACTIVE=0\n"},
     "panasonic", 9, ["AccessSeatNoAcl"], "active one", "4242"),
    ("owning_group_closed_by_acl", {"node": (0, PLUGDEV, 0o660)}, "panasonic", 9, ["AccessDenied"],
     "udevadm trigger", "4242,46"),
    ("hid_layer_lists_nothing", {}, "none", 10, ["DiscoveryNoDevices"], "pass the camera", "4242,46"),
    ("usage_page_zero", {}, "none+page0", 10, ["DiscoveryPassedOver"], "hidraw backend", "4242,46"),
    # alice's own entry, but a mask that lets it do nothing.
    ("user_entry_masked", {"node": (0, 0, 0o600)}, "panasonic", 9, ["AccessDenied"], "udevadm trigger", "4242"),
]
# The nodes' ACLs, as (tag, permissions, id): user_obj 1, user 2, group_obj 4, mask 0x10, other 0x20.
ANY = 0xFFFFFFFF
acls = {
    # The seat's ACL (what logind gives for uaccess): user alice rw, mask rw.
    "ok_through_seat_acl": [(1, 6, ANY), (2, 6, 4242), (4, 6, ANY), (0x10, 6, ANY), (0x20, 0, ANY)],
    # Another user's seat ACL on a node whose owning group has no rights: the mode's group bits
    # show the mask (rw), yet plugdev may not open it.
    "owning_group_closed_by_acl": [(1, 6, ANY), (2, 6, 4243), (4, 0, ANY), (0x10, 6, ANY), (0x20, 0, ANY)],
    "user_entry_masked": [(1, 6, ANY), (2, 6, 4242), (4, 0, ANY), (0x10, 0, ANY), (0x20, 0, ANY)],
}
# What a finding's text (or fix) must also say, where a row shows it.
says = {
    "ok_through_seat_acl": [("AccessOk", "through the ACL")],
    # The index the host's init() gives for the camera, as the support script compares it.
    "all_ok": [("DiscoveryChosen", "init() gives 2"), ("FileOk", "not from a package, as the tool (version ")],
    # The models looked for, listed as a sentence.
    "not_on_bus": [("UsbNone", "(looked for Panasonic (04da:091a) or Somia (301c:da11))")],
    "unknown_model": [("UsbUnknown", "this version drives Panasonic (04da:091a) or Somia (301c:da11);")],
}
for name, setup, simcam, rc, findings, fix, groups in rows:
    root = system(root_of(name), **setup)
    if name in acls:
        import struct
        acl = struct.pack("<I", 2) + b"".join(struct.pack("<HHI", t, p, i) for t, p, i in acls[name])
        try:
            os.setxattr(os.path.join(root, "dev/hidraw1"), "system.posix_acl_access", acl)
        except OSError as e:
            print(f"row {name} skipped: this file system takes no ACL ({e})")
            continue
    objects = expect(name, root, simcam, rc, findings, fix=fix, groups=groups)
    for message, part in says.get(name, ()):
        if not any(o["message"] == message and part in o["text"] + " / " + o["fix"] for o in objects):
            failures.append(f"{name}: {message} does not say {part!r}: "
                            f"{[o['text'] + ' / ' + o['fix'] for o in objects if o['message'] == message]}")
    # Never the log created, whatever the finding.
    if os.path.exists(os.path.join(root, "logdir", "HIDWrapperJ.log")):
        failures.append(f"{name}: doctor created the log")

# The log's folder: the library's own reasons, and the fix each kind of reason gets.
root = system(root_of("log"))
os.makedirs(os.path.join(root, "shared"))
with open(os.path.join(root, "shared", "other"), "w"):
    pass
os.link(os.path.join(root, "shared", "other"), os.path.join(root, "shared", "HIDWrapperJ.log"))
expect("log_hard_linked", root, "panasonic", 11, ["LogNotOurs"], f"--log-dir={root}/shared", fix="ls -l")
for slash in ("", "/"):
    said = [o["text"] for o in expect("log_folder_missing" + slash, root, "panasonic", 11, ["LogNoFolder"],
                                      f"--log-dir={root}/nowhere{slash}", fix="create the folder")
            if o["message"] == "LogNoFolder"]
    if not said or f"{root}/nowhere/HIDWrapperJ.log:" not in said[0]:
        failures.append(f"log_folder_missing{slash}: the log's path is not named: {said}")
# An empty --log-dir (a script's unset variable) names no folder: not "/", nor the working one.
got, out, err = doctor(root, "panasonic", "--log-dir=")
if got != 2 or "--log-dir" not in err:
    failures.append(f"log_dir_empty: exit code {got}, expected 2 and a usage message:\n{out}{err}")
os.mkfifo(os.path.join(root, "logdir", "HIDWrapperJ.log"))
expect("log_is_a_fifo", root, "panasonic", 11, ["LogNotOurs"])
os.unlink(os.path.join(root, "logdir", "HIDWrapperJ.log"))
with open(os.path.join(root, "logdir", "HIDWrapperJ.log"), "w") as f:
    f.write("a line\n")
objects = expect("log_exists", root, "panasonic", 0, [])
if open(os.path.join(root, "logdir", "HIDWrapperJ.log")).read() != "a line\n":
    failures.append("log_exists: doctor changed the log")
# A folder this user may not write, as another user (root may write anywhere).
os.makedirs(os.path.join(root, "logdir-closed"), mode=0o755, exist_ok=True)
nobody_ids = ["--reuid=65534", "--regid=65534", "--clear-groups"]
if not shutil.which("setpriv") or subprocess.run(["setpriv"] + nobody_ids + [tool, "--version"], capture_output=True, cwd="/",
                                                 env=dict(os.environ, ASAN_OPTIONS=ASAN_OPTIONS)).returncode != 0:
    print("row log_not_writable skipped: the tool cannot be run as nobody here")
else:
    said, nobody = doctor_as(nobody_ids, root, f"{root}/logdir-closed", "log")
    if said != ["LogNoAccess"]:
        failures.append(f"log_not_writable: {said}, expected ['LogNoAccess']\n{nobody.stdout.decode()}"
                        f"{nobody.stderr.decode()}")
    # A rule file that this user may not read (copied with a umask of 077): udev, as root, reads
    # it; this user cannot tell what lines it has.
    os.chmod(os.path.join(root, "usr/lib/udev/rules.d/70-nembrel-camera.rules"), 0o600)
    said, nobody = doctor_as(nobody_ids, root, f"{root}/logdir-closed", "rule", ("message", "verdict"))
    if said != [("RuleNotSeen", "not-seen")]:
        failures.append(f"rule_unreadable: {said}, expected [('RuleNotSeen', 'not-seen')]\n{nobody.stdout.decode()}")

# The rule by a link of root's, as udev follows it: to the file, read; to /dev/null, masked.
# Another user's link is not followed.
root = system(root_of("rule_linked"))
rule_path = os.path.join(root, "etc/udev/rules.d/70-nembrel-camera.rules")
os.makedirs(os.path.dirname(rule_path))
os.rename(os.path.join(root, "usr/lib/udev/rules.d/70-nembrel-camera.rules"), os.path.join(root, "etc/theirs.rules"))
os.symlink("../../theirs.rules", rule_path)
expect("rule_by_a_link_of_roots", root, "panasonic", 0, [])
os.lchown(rule_path, 4243, 4243)
expect("rule_by_a_link_of_another_user", root, "panasonic", 8, ["RuleLacksModel", "RuleLacksModel"])
os.unlink(rule_path)
os.symlink("/dev/null", rule_path)
expect("rule_masked", root, "panasonic", 8, ["RuleLacksModel", "RuleLacksModel"], fix="--reinstall")
# A link of root's to a FIFO is looked at, never opened: a writer waiting on it stays waiting.
os.unlink(rule_path)
os.mkfifo(os.path.join(root, "etc/fifo.rules"))
os.symlink("../../fifo.rules", rule_path)
writer = subprocess.Popen([sys.executable, "-c", "import sys; open(sys.argv[1], 'wb')", os.path.join(root, "etc/fifo.rules")])
time.sleep(0.2)  # for the writer to reach its open
expect("rule_by_a_link_to_a_fifo", root, "panasonic", 8, ["RuleLacksModel", "RuleLacksModel"])
try:
    writer.wait(timeout=1)
    failures.append("rule_by_a_link_to_a_fifo: doctor opened the FIFO")
except subprocess.TimeoutExpired:
    writer.kill()
    writer.wait()

# The user's own groups as the kernel has them, when there are more than a small list holds
# (a directory service's user): plugdev, the last of 80, still opens the node.
if shutil.which("setpriv"):
    root = system(root_of("many_groups"))
    many = ",".join(str(g) for g in list(range(1000, 1079)) + [PLUGDEV])
    said, p = doctor_as(["--reuid=4242", "--regid=4242", f"--groups={many}"], root, f"{root}/logdir", "access")
    if said != ["AccessOk"]:
        failures.append(f"many_groups: {said}, expected ['AccessOk']\n{p.stdout.decode()}{p.stderr.decode()}")

# The files the tool and the host load: one missing, one of another version, a copy in the
# Java runtime's library path.
def private_mounts():
    """Whether a mount namespace of our own can be made private: not without unshare, nor in a
    chroot (a package build), whose "/" is no mount point."""
    if not shutil.which("unshare"):
        return False
    return subprocess.run(["unshare", "--mount", "--propagation", "private", "true"],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


hidapi = [f for f in loaded_files if "hidapi" in f]
camera = [f for f in loaded_files if f.endswith("libNembrel.so")]
root = system(root_of("files"))
if hidapi:
    os.unlink(os.path.join(root, hidapi[0].lstrip("/")))
    expect("private_hidapi_missing", root, "panasonic", 12, ["FileMissing"], fix="--reinstall libnembrel-jni")
    # Gone from its folder for the tool itself too (hidden in a mount namespace of its own), with no
    # HID layer preloaded: discovery says it could not load one.
    if private_mounts():
        hide = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                'mount -t tmpfs none "$1" && shift && exec env -u LD_PRELOAD "$@"', "-", os.path.dirname(hidapi[0])]
        expect("hid_library_missing", root, "panasonic", 12, ["DiscoveryNoHidLayer", "FileMissing"], wrap=hide)
    else:
        print("row hid_library_missing skipped: no private mount namespace here (a chroot?)")
    os.symlink(hidapi[0], os.path.join(root, hidapi[0].lstrip("/")))
write(root, "/var/lib/dpkg/status", "Package: libnembrel-jni\nStatus: install ok installed\nVersion: 1.0.0-1\n\n")
write(root, "/var/lib/dpkg/info/libnembrel-jni:amd64.list", "\n".join(camera) + "\n")
# The package's list under its own name, or with its architecture.
for listed in ("libnembrel-jni.list", "libnembrel-jni:amd64.list"):
    os.replace(glob.glob(os.path.join(root, "var/lib/dpkg/info/libnembrel-jni*.list"))[0],
               os.path.join(root, "var/lib/dpkg/info", listed))
    expect("library_of_another_version in " + listed, root, "panasonic", 12, ["FileOtherVersion"],
           fix="all of one version")
# The database's texts are escaped like any other read: a version of control and invalid bytes.
write(root, "/var/lib/dpkg/status", b"Package: libnembrel-jni\nStatus: install ok installed\n"
      b"Version: 1.0\x1b[2J\xff-1\n\n")
expect("library_version_hostile", root, "panasonic", 12, ["FileOtherVersion"])
if "\x1b" in doctor(root, "panasonic", text=True)[1]:
    failures.append("library_version_hostile: a control character reached the terminal")
# Only the package's own list and an installed package count: a list of another package whose
# name begins with ours, or a package removed but for its configuration, makes no file its own.
lists = os.path.join(root, "var/lib/dpkg/info")
os.rename(os.path.join(lists, "libnembrel-jni:amd64.list"), os.path.join(lists, "libnembrel-jni-dbg.list"))
for other in ("libnembrel-jni.md5sums", "libnembrel-jni:amd64.conffiles", "libnembrel-jni.list~"):
    write(root, "/var/lib/dpkg/info/" + other, "\n".join(camera) + "\n")
expect("library_in_another_list", root, "panasonic", 0, [])
for other in ("libnembrel-jni-dbg.list", "libnembrel-jni.md5sums", "libnembrel-jni:amd64.conffiles", "libnembrel-jni.list~"):
    os.unlink(os.path.join(lists, other))
write(root, "/var/lib/dpkg/info/libnembrel-jni.list", "\n".join(camera) + "\n")
write(root, "/var/lib/dpkg/status", "Package: libnembrel-jni\nStatus: deinstall ok config-files\nVersion: 1.0.0-1\n\n")
expect("library_of_a_removed_package", root, "panasonic", 0, [])
os.unlink(os.path.join(root, "var/lib/dpkg/status"))
shutil.copy(camera[0], write(root, "/usr/java/packages/lib/libNembrel.so", ""))
expect("library_shadowed", root, "panasonic", 12, ["FileShadow"], fix="sudo rm /usr/java/packages/lib/libNembrel.so")

# Bad input: hostile device texts, an attribute gone mid-read, a FIFO for an attribute, an
# unreadable bus.
hostile = b'Pana\x1b[31m"sonic\\\n\xff\xfe' + b"x" * 600
root = system(root_of("hostile"), maker=hostile, name=b"\x07\x9b2J")
objects = expect("hostile_texts", root, "panasonic", 0, [])
found = [o["text"] for o in objects if o["message"] == "UsbFound"]
if not found or "\x1b" in found[0] or "\x07" in found[0] or "\\x1b[31m" not in found[0]:
    failures.append(f"hostile_texts: the device's texts are not shown escaped: {found!r}")
got, out, _ = doctor(root, "panasonic", text=True)
if "\x1b" in out or "\x07" in out or got != 0:
    failures.append(f"hostile_texts: a control character reached the terminal, or exit code {got}")
# The longest name a device can give (126 UTF-16 units), of three-byte characters: shown whole,
# and a longer one shortened before a character, never shown as bytes the device did not send.
for count in (126, 300):
    root = system(root_of(f"long_name_{count}"), name="\u30ab".encode() * count)
    found = [o["text"] for o in expect(f"long_name_{count}", root, "panasonic", 0, []) if o["message"] == "UsbFound"]
    shown = found[0].count("\u30ab") + found[0].count("\\u30ab") if found else 0
    if not found or "\\x" in found[0] or (count == 126 and shown != count):
        failures.append(f"long_name_{count}: {shown} of {count} characters, or one cut: {found!r}")
# A log folder whose name leaves no room for the log's: never judged by a shortened path (the
# folder holds a FIFO by the name such a cut would give).
def deep_folder(base, length, unit):
    """A folder under base whose path is length bytes (one less where unit's bytes do not divide
    it), made of names of at most 100 units (fewer where they would pass a name's 255 bytes)."""
    folder, size = base, len(unit.encode())
    per = min(100, 255 // size)
    while len(folder.encode()) + 1 + per * size < length:
        folder = os.path.join(folder, unit * per)
    rest = (length - len(folder.encode()) - 1) // size
    folder = os.path.join(folder, unit * rest) if rest > 0 else folder
    os.makedirs(folder, exist_ok=True)
    return folder


folder = deep_folder(os.path.join(root, "cut"), 4080, "d")
os.mkfifo(folder + "/HIDWrapperJ.log"[:4095 - len(folder)])
expect("log_dir_name_too_long", root, "panasonic", 11, ["LogNoFolder"], f"--log-dir={folder}")
# A log folder whose name fills the message, of two-byte characters cut at either parity: the
# message is shortened, never cut inside a character.
# Of characters shown as escapes (a format character, never printed), the message ends with a
# whole escape.
for pad, unit, end in (("", "\u00e9", None), ("p", "\u00e9", None), ("U", "\U000e0001", "\\U000e0001")):
    folder = deep_folder(os.path.join(root, "long" + pad), 4075, unit)
    said = [o["text"] for o in expect("log_dir_name_fills_the_message" + pad, root, "panasonic", 0, [],
                                      f"--log-dir={folder}") if o["message"] == "LogOk"]
    if end is not None and (not said or not said[0].endswith(end)):
        failures.append(f"log_dir_name_fills_the_message{pad}: the text does not end with {end!r}: {said[0][-40:]!r}")
root = system(root_of("gone"), attrs_missing=("idProduct",))
expect("unplugged_mid_read", root, "none", 6, ["UsbGone", "DiscoveryNoDevices"], fix="plug the camera in firmly")
# An id that is there but cannot be read, or is no id, is not seen: the device did not go away.
# The finding names the file and why it holds no id. A read that fails (an I/O error: the tool's
# own /proc/PID/mem, read at 0, bound over the file in a mount namespace of the run's own) gives
# the system's reason.
def bound_over_mem(path):
    return ["unshare", "--mount", "--propagation", "private", "sh", "-c",
            'mount --bind /proc/$$/mem "$1" && shift && exec "$@"', "-", path]


for case, make, why, wrap in (
        ("fifo", os.mkfifo, "not a regular file", None),
        ("garbage", lambda path: write("/", path, "zz\x1b\n"), "not a USB id", None),
        ("read_fails", lambda path: write("/", path, ""), os.strerror(errno.EIO), bound_over_mem)):
    if wrap is not None and not private_mounts():
        print(f"row product_id_{case} skipped: no private mount namespace here (a chroot?)")
        continue
    root = system(root_of(f"product_id_{case}"))
    attribute = os.path.join(root, "sys/bus/usb/devices/1-1/idProduct")
    os.unlink(attribute)
    make(attribute)
    said = [o["text"] for o in expect(f"product_id_{case}", root, "panasonic", 13, ["UsbNotSeen"],
                                      wrap=wrap(attribute) if wrap else ()) if o["message"] == "UsbNotSeen"]
    if said != [f"/sys/bus/usb/devices/1-1/idProduct cannot be read ({why})"]:
        failures.append(f"product_id_{case}: {said}, expected the path and {why!r}")
root = system(root_of("fifo"))
os.unlink(os.path.join(root, "sys/bus/usb/devices/1-1/manufacturer"))
os.mkfifo(os.path.join(root, "sys/bus/usb/devices/1-1/manufacturer"))
expect("attribute_is_a_fifo", root, "panasonic", 0, [])
root = system(root_of("unreadable"))
shutil.rmtree(os.path.join(root, "sys/bus/usb/devices"))
write(root, "/sys/bus/usb/devices", "not a folder")
expect("bus_unreadable", root, "panasonic", 13, ["UsbNotSeen"])

# A report that could not be written (a full disk) is a failure, whatever the findings: a script
# must not take the camera to work, or a cut report for a whole one.
root = root_of("all_ok")
for args in ((), ("--json",)):
    with open("/dev/full", "wb") as full:
        p = subprocess.run([tool, "doctor", f"--log-dir={root}/logdir", *args], stdout=full, stderr=subprocess.PIPE,
                           timeout=30, cwd=work, env=dict(os.environ, NEMBREL_DOCTOR_ROOT=root,
                                                          NEMBREL_DOCTOR_USER=f"{USER},46", LD_PRELOAD=simlib,
                                                          SIMCAM="panasonic", ASAN_OPTIONS=ASAN_OPTIONS))
    if p.returncode != 1 or b"could not be written" not in p.stderr:
        failures.append(f"report_not_written{args}: exit code {p.returncode}, expected 1 and a message: "
                        f"{p.stderr.decode()}")

# The installed tool takes no fake system: the same variables leave it looking at the real one.
root = system(root_of("installed"))
env = dict(os.environ, NEMBREL_DOCTOR_ROOT=root, NEMBREL_DOCTOR_USER=f"{USER},46", LD_PRELOAD=simlib,
           SIMCAM="panasonic", ASAN_OPTIONS=ASAN_OPTIONS)
p = subprocess.run([installed_tool, "doctor", "--json", f"--log-dir={root}/logdir"], env=env, capture_output=True,
                   timeout=30, cwd=work)
if b"DC-1" in p.stdout or b"alice" in p.stdout:
    failures.append(f"installed_tool: it read the fake system:\n{p.stdout.decode()}")
# Nor is the seams' code in it, to be reached some other way: not even their names.
with open(installed_tool, "rb") as f:
    if b"NEMBREL_DOCTOR_" in f.read():
        failures.append("installed_tool: it holds the test seams' names")

for f in failures:
    print("FAIL", f)
print(f"{len(failures)} failure(s)" if failures else "all doctor rows pass")
sys.exit(1 if failures else 0)

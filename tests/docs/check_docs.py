#!/usr/bin/env python3
"""The guides say what the code has: every name a reader looks up is in the guide written for it.

    check_docs.py SOURCE_DIR [BUILD_DIR]

Each table of the code is read where it lives, and each of its entries must appear, as a code
span, in the guide that documents it:

  the log's reasons            camera/LogProblem.h          docs/log-safety.md
  the version's reasons        fileversion/VersionProblem.h docs/field-engineer.md
  the tool's commands, options tools/Commands.cpp           docs/field-engineer.md
  the tool's exit codes        tools/ExitCodes.h            docs/field-engineer.md (a table row)
  the test labels              cmake/TestLabels.cmake       docs/testing.md
  the presets                  CMakePresets.json            docs/testing.md
  the camera models            cmake/CameraModels.cmake     docs/field-engineer.md (name, USB id)

The log's trim limit, kLogTrimSize in camera/LogTrim.h, is stated once, in docs/log-safety.md
("The limit is N bytes"), and must be the code's; no guide writes a number within 1,000 bytes of
it anywhere else (it says `kLogTrimSize`, so that a changed limit leaves no stale figure).

A label a test carries (ctest --print-labels in BUILD_DIR, when given) must also be in the
vocabulary of cmake/TestLabels.cmake. Every path of the source tree a Markdown file names in a
code span must exist, and every `scripts/X --option` that any tracked text names must be an
option the script has. Exits 1 with each finding as WHERE: WHAT.
"""
import fnmatch
import json
import os
import re
import shutil
import subprocess
import sys

# A code span's text: a path candidate starts with one of the tree's top folders or files.
SPAN = re.compile(r"(`+)((?:(?!\1).)+?)\1")
SCRIPT_OPTION = re.compile(r"\b(scripts/[\w.-]+)((?:\s+--[\w-]+(?:=\S*)?)+)")


def read(root, name):
    with open(os.path.join(root, name), encoding="utf-8") as f:
        return f.read()


def spans(text):
    """Every code span's text of a Markdown text, fenced blocks included (a command there counts)."""
    found = set()
    fence = False
    for line in text.splitlines():
        if re.match(r"\s*(```|~~~)", line):
            fence = not fence
            continue
        if fence:
            found.add(line.strip())
            found.update(line.split())
        for m in SPAN.finditer(line):
            found.add(m.group(2).strip())
    return found


def mentioned(text, word):
    """word appears in text as a code span of its own, or as a whole word inside one."""
    pattern = re.compile(r"(?<![\w-])" + re.escape(word) + r"(?![\w-])")
    return any(s == word or pattern.search(s) for s in spans(text))


# ---- the tables of the code -------------------------------------------------------------------


def x_macro_names(text):
    return [n for n in re.findall(r"^\s*X\((\w+),", text, re.M) if n != "None"]


def tool_commands(text):
    start = text.index("kCommands[] = {")
    table = text[start:text.index("kCommandCount", start)]
    return re.findall(r'^\s*\{"([\w-]+)",', table, re.M)


def tool_options(text):
    start = text.index("kToolOptions[] = {")
    table = text[start:text.index("kToolOptionCount", start)]
    return ["--" + n for n in re.findall(r'^\s*\{"([\w-]+)",', table, re.M)]


def exit_codes(text):
    return [int(v) for v in re.findall(r"^\s*kExit\w+\s*=\s*(\d+),", text, re.M)]


def label_vocabulary(text):
    """The labels the head of cmake/TestLabels.cmake lists: the two axes and the extra ones."""
    head = text.split("function(", 1)[0]
    words = set()
    axis = re.compile(r"^#\s+(?:the area it covers|what it needs)\s+([\w, -]+?)\s*(?:\(|$)", re.M)
    for m in axis.finditer(head):
        words.update(w.strip() for w in m.group(1).split(",") if w.strip())
    words.update(re.findall(r"^#   ([a-z][\w-]+)  +\S", head, re.M))
    return words


def presets(text):
    data = json.loads(text)
    names = set()
    for kind in ("configurePresets", "buildPresets", "testPresets"):
        names.update(p["name"] for p in data.get(kind, []) if not p.get("hidden"))
    return sorted(names)


def camera_models(text):
    """(name, USB id) of every record."""
    return re.findall(r"^nembrel_camera_model\((\w+)\s.*?^\s*USB_ID\s+([0-9a-fA-Fx:]+)", text, re.M | re.S)


def used_labels(build):
    run = subprocess.run(["ctest", "--test-dir", build, "--print-labels"], capture_output=True, text=True)
    if run.returncode != 0:
        return None
    lines = run.stdout.splitlines()
    if "All Labels:" not in [l.strip() for l in lines]:
        return set()
    start = [l.strip() for l in lines].index("All Labels:")
    return {l.strip() for l in lines[start + 1:] if l.strip()}


# ---- the checks -------------------------------------------------------------------------------


def number(text):
    return int(text.replace(",", ""))


def check_trim_limit(root, names):
    found = []
    m = re.search(r"kLogTrimSize\s*=\s*(\d+)", read(root, "camera/LogTrim.h"))
    if not m:
        return ["camera/LogTrim.h: no kLogTrimSize"]
    limit = int(m.group(1))
    stated = re.search(r"The limit is ([\d,]+) bytes", read(root, "docs/log-safety.md"))
    if not stated:
        found.append("docs/log-safety.md: the trim limit is not stated (\"The limit is N bytes\")")
    elif number(stated.group(1)) != limit:
        found.append("docs/log-safety.md: the trim limit is stated as %s, kLogTrimSize is %d" % (stated.group(1), limit))
    for name in names:
        if not name.endswith(".md"):
            continue
        for line_number, line in enumerate(read(root, name).splitlines(), 1):
            line = re.sub(r"The limit is [\d,]+ bytes", "", line)
            for n in re.findall(r"(?<![\w.])(?<!\d,)(?:\d{1,3}(?:,\d{3})+|\d{6,})(?!\w|,\d)", line):
                if abs(number(n) - limit) <= 1000:
                    found.append("%s:%d: %s is a figure of the trim limit: say `kLogTrimSize`" % (name, line_number, n))
    return found


def check_tables(root, build):
    found = []

    def expect(guide, what, words):
        text = read(root, guide)
        for w in words:
            if not mentioned(text, w):
                found.append("%s: %s `%s` is not there" % (guide, what, w))

    expect("docs/log-safety.md", "the log's reason", x_macro_names(read(root, "camera/LogProblem.h")))
    expect("docs/field-engineer.md", "the version's reason", x_macro_names(read(root, "fileversion/VersionProblem.h")))
    commands = read(root, "tools/Commands.cpp")
    expect("docs/field-engineer.md", "the tool's command", tool_commands(commands))
    expect("docs/field-engineer.md", "the tool's option", tool_options(commands))
    guide = read(root, "docs/field-engineer.md")
    rows = set(int(v) for v in re.findall(r"^\|\s*(\d+)\s*\|", guide, re.M))
    for code in exit_codes(read(root, "tools/ExitCodes.h")):
        if code not in rows:
            found.append("docs/field-engineer.md: the tool's exit code %d has no row" % code)

    vocabulary = label_vocabulary(read(root, "cmake/TestLabels.cmake"))
    expect("docs/testing.md", "the test label", sorted(vocabulary))
    if build:
        labels = used_labels(build)
        if labels is None:
            found.append("%s: ctest --print-labels failed" % build)
        else:
            for label in sorted(labels - vocabulary):
                found.append("cmake/TestLabels.cmake: the label `%s`, which a test carries, is not listed" % label)
    expect("docs/testing.md", "the preset", presets(read(root, "CMakePresets.json")))

    for name, usb_id in camera_models(read(root, "cmake/CameraModels.cmake")):
        expect("docs/field-engineer.md", "the camera model", [name, usb_id.lower()])
    return found


def tracked(root):
    # Outside a checkout, or without git (a source package's build), the tree's own files.
    try:
        run = subprocess.run(["git", "-C", root, "ls-files", "-z"], capture_output=True)
    except OSError:
        run = None
    if run is not None and run.returncode == 0 and run.stdout:
        return sorted(n for n in run.stdout.decode("utf-8", "replace").split("\0") if n)
    names = []
    for top, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if not d.startswith(".") and not d.startswith("build")]
        names += [os.path.relpath(os.path.join(top, f), root) for f in files]
    return sorted(names)


def path_candidate(span, tops):
    """The source-tree path a code span names, or None: its first word, if that starts with one of
    the tree's top entries and holds no placeholder or pattern."""
    word = span.split()[0] if span.split() else ""
    word = re.sub(r"[:,;.)]+$", "", word)
    word = re.sub(r":\d+$", "", word)
    first = word.split("/", 1)[0]
    if first not in tops or "/" not in word and not os.path.splitext(word)[1]:
        return None
    if re.search(r"[<>*?$@{}\[\]|]|\.\.\.", word):
        return None
    return word


def ignored_by_patterns(root, path):
    """.gitignore's patterns, read plainly, for a tree without git (a source package)."""
    try:
        patterns = [l.strip() for l in read(root, ".gitignore").splitlines() if l.strip() and not l.startswith("#")]
    except OSError:
        return False
    parts = path.strip("/").split("/")
    prefixes = ["/".join(parts[:i]) for i in range(1, len(parts) + 1)]
    for pattern in patterns:
        anchored = pattern.startswith("/") or "/" in pattern.rstrip("/")
        pattern = pattern.strip("/")
        for prefix in prefixes:
            if fnmatch.fnmatch(prefix if anchored else prefix.rsplit("/", 1)[-1], pattern):
                return True
    return False


def generated(root, path):
    """A path the build or the package build makes: git ignores it (as a file, or as a folder,
    which git can tell only by a name inside it)."""
    if not os.path.exists(os.path.join(root, ".git")) or shutil.which("git") is None:
        return ignored_by_patterns(root, path)
    for p in (path, path.rstrip("/") + "/-"):
        run = subprocess.run(["git", "-C", root, "check-ignore", "-q", "--no-index", p], capture_output=True)
        if run.returncode == 0:
            return True
    return False


def check_paths(root, names):
    found = []
    tops = {n.split("/", 1)[0] for n in names if not n.startswith(".")}
    for name in names:
        if not name.endswith(".md"):
            continue
        text = read(root, name)
        for number, line in enumerate(text.splitlines(), 1):
            for m in SPAN.finditer(line):
                path = path_candidate(m.group(2).strip(), tops)
                if path and not os.path.exists(os.path.join(root, path)) and not generated(root, path):
                    found.append("%s:%d: `%s` does not exist" % (name, number, path))
    return found


def check_script_options(root, names):
    found = []
    for name in names:
        # This check's own folder names made-up scripts and options on purpose.
        if name.startswith("tests/docs/"):
            continue
        full = os.path.join(root, name)
        if os.path.islink(full) or not os.path.isfile(full) or os.path.getsize(full) > 1 << 20:
            continue
        try:
            text = read(root, name)
        except UnicodeDecodeError:
            continue
        for number, line in enumerate(text.splitlines(), 1):
            for m in SCRIPT_OPTION.finditer(line):
                script = m.group(1)
                if not os.path.isfile(os.path.join(root, script)):
                    found.append("%s:%d: `%s` does not exist" % (name, number, script))
                    continue
                body = read(root, script)
                for option in re.findall(r"--[\w-]+", m.group(2)):
                    if option not in body:
                        found.append("%s:%d: `%s` has no option %s" % (name, number, script, option))
    return found


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
    build = sys.argv[2] if len(sys.argv) > 2 else None
    names = tracked(root)
    found = (check_tables(root, build) + check_trim_limit(root, names) + check_paths(root, names) +
             check_script_options(root, names))
    for f in found:
        print(f)
    print("the guides checked against the code's tables, paths and script options: %d findings" % len(found))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())

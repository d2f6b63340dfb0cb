#!/usr/bin/env python3
"""No two folders include each other, and no folder compiles another folder's sources.

    check_layout.py SOURCE_DIR BUILD_DIR

Reads BUILD_DIR/compile_commands.json, so it runs on a built tree (the JNI headers javac makes
are among what is included). A folder is a path's first two components under the source tree
(`camera`, `tests/camera`, `third_party/hidapi`). A file the build makes lies in the folder of its
place in the build tree (`java/testkit/jni/x.h` is java/testkit's); one in a place no source
folder has (`generated/`, the headers made from the table of camera models) belongs to no
folder: what it includes counts for the file that includes it. Folder A uses folder B when
  - a file of A includes a file of B: each #include "..." or <...>, resolved as the compiler
    would with that call's -iquote, -I and -isystem paths (what resolves outside both trees, the
    system's headers, is left out), followed through the headers it reaches;
  - A's CMakeLists.txt compiles a file of B, or compiles with -include a file of B.
A test folder (tests/...) may compile another folder's source to test it against stand-ins of
its own (a fake system header, say): what that source then includes from the test folder is the
test's doing, not a use by the source's folder.
Prints, for every folder, the folders it uses and the lines that make each use. Exits 1 when
folders use each other in a loop (each loop with the lines that make it), when a folder other
than a test compiles another folder's sources (it links that folder's library instead), or when
an #include "..." is found nowhere: a header the build makes is not there yet, and a use
through it would go unseen.
"""
import json
import os
import re
import shlex
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def folder_of(path, source, build):
    """The folder a file lies in; "" for a file the build makes outside any source folder; None
    for a file outside both trees."""
    path = os.path.normpath(path)
    # The build tree first: it may lie inside the source tree.
    for root in (build, source):
        rel = os.path.relpath(path, root)
        if rel.startswith(".."):
            continue
        parts = rel.split(os.sep)[:-1]
        if root == source:
            return "/".join(parts[:2]) if parts else "."
        for depth in (2, 1):
            if len(parts) >= depth and os.path.isdir(os.path.join(source, *parts[:depth])):
                return "/".join(parts[:depth])
        return "" if parts else "."
    return None


def parse_command(entry):
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    quote, angle, forced = [], [], []
    i = 0
    while i < len(args):
        a = args[i]
        for flag, into in (("-iquote", quote), ("-isystem", angle), ("-I", angle), ("-include", forced)):
            if a == flag and i + 1 < len(args):
                into.append(args[i + 1])
                i += 1
                break
            if a.startswith(flag) and len(a) > len(flag) and flag != "-include":
                into.append(a[len(flag):])
                break
        i += 1
    directory = entry["directory"]
    absolute = lambda p: os.path.normpath(os.path.join(directory, p))
    return [absolute(p) for p in quote], [absolute(p) for p in angle], [absolute(p) for p in forced]


def includes(path, cache):
    if path not in cache:
        found = []
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if m:
                        found.append((number, m.group(1), m.group(2), line.strip()))
        except OSError:
            pass
        cache[path] = found
    return cache[path]


def resolve(name, kind, here, quote, angle):
    dirs = ([here] + quote if kind == '"' else []) + angle
    for d in dirs:
        candidate = os.path.normpath(os.path.join(d, name))
        if os.path.isfile(candidate):
            return candidate
    return None


def uses(source, build):
    """{(A, B): {why}} for every folder A that uses another folder B, [(A, B, why)] for each
    source of B that A compiles (tests left out), and the #include "..." lines found nowhere."""
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    edges = {}
    lines = {}
    foreign = []
    missing = set()

    def rel(path):
        inside = os.path.relpath(path, build)
        return "$BUILD/" + inside if not inside.startswith("..") else os.path.relpath(path, source)

    def add(a, b, why):
        if a and b and a != b:
            edges.setdefault((a, b), set()).add(why)

    for entry in entries:
        quote, angle, forced = parse_command(entry)
        file = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        owner = folder_of(os.path.join(entry["directory"], "CMakeLists.txt"), source, build)
        cmake = "CMakeLists.txt" if owner == "." else owner + "/CMakeLists.txt"
        under_test = owner.startswith("tests/") and folder_of(file, source, build) != owner
        add(owner, folder_of(file, source, build),
            "%s: compiles %s%s" % (cmake, rel(file), " to test it" if under_test else ""))
        if owner != folder_of(file, source, build) and not under_test:
            foreign.append((owner, folder_of(file, source, build), "%s: compiles %s" % (cmake, rel(file))))
        for header in forced:
            add(owner, folder_of(header, source, build),
                "%s: compiles %s with -include %s" % (cmake, rel(file), rel(header)))
        # Each file with the folder its includes count for: its own, or, for a made file of no
        # folder, that of the file that included it.
        todo = [(path, folder_of(path, source, build) or owner) for path in forced + [file]]
        seen = set()
        while todo:
            path, user = todo.pop()
            if (path, user) in seen:
                continue
            seen.add((path, user))
            for number, kind, name, text in includes(path, lines):
                target = resolve(name, kind, os.path.dirname(path), quote, angle)
                if target is None and kind == '"':
                    missing.add("%s:%d: %s" % (rel(path), number, text))
                into = None if target is None else folder_of(target, source, build)
                if into is None or (under_test and into == owner):
                    continue
                add(user, into, "%s:%d: %s (%s)" % (rel(path), number, text, rel(target)))
                todo.append((target, into or user))
    return edges, sorted(foreign), sorted(missing)


def loops(edges):
    """The strongly connected sets of two or more folders (Tarjan's algorithm)."""
    graph = {}
    for a, b in edges:
        graph.setdefault(a, []).append(b)
        graph.setdefault(b, [])
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in sorted(graph[v]):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                found.append(sorted(group))

    for v in sorted(graph):
        if v not in index:
            visit(v)
    return sorted(found)


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip())
        return 2
    source, build = (os.path.realpath(p) for p in argv[1:])
    if not os.path.isfile(os.path.join(build, "compile_commands.json")):
        print("no %s/compile_commands.json: configure the build with CMAKE_EXPORT_COMPILE_COMMANDS=ON" % build)
        return 1
    edges, compiled, missing = uses(source, build)
    for a in sorted({a for a, _ in edges}):
        print("%s uses %s" % (a, ", ".join(sorted(b for x, b in edges if x == a))))
    failed = False
    for group in loops(edges):
        failed = True
        print("\nloop: %s" % " <-> ".join(group))
        for (a, b), whys in sorted(edges.items()):
            if a in group and b in group:
                print("  %s -> %s" % (a, b))
                for why in sorted(whys):
                    print("    %s" % why)
    if compiled:
        failed = True
        print("\nfolders that compile another folder's sources:")
        for a, b, why in compiled:
            print("  %s -> %s: %s" % (a, b, why))
    if missing:
        failed = True
        print("\nincludes found nowhere (is the tree built?):")
        for why in missing:
            print("  %s" % why)
    print("\n%s" % ("FAILED" if failed else "no loops; every folder compiles only its own sources"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

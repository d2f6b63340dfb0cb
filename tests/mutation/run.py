#!/usr/bin/python3
"""How many small faults the fast tests catch, on mutants a program chooses.

Every mutation of a fixed set of operators over the product code is enumerated from libclang's
syntax tree (Debian's python3-clang), a seeded random sample is drawn, and each mutant is built
and tested in a scratch copy of the tree: the mutated file's area (the table AREAS) names the
targets to rebuild and the tests to run, each with a time limit. The report folder gets one line
a mutant (results.tsv), each survivor's diff, and a summary.

A measurement for people, not a test: no pass runs it. Run it as root, as the log's rows need
(they place files of other owners); as another user those rows skip and what they alone catch
survives.

  tests/mutation/run.py [--seed N] [--count N] [--work DIR] [--report DIR] [--areas a,b]
                        [--jobs N] [--limit SECONDS] [--sanitize address,undefined] [--headers]
  tests/mutation/run.py --list [--seed N] [--count N]     the sample, nothing built
  tests/mutation/run.py --enumerate FILE...                every mutant of FILEs (no build)
  tests/mutation/run.py --summarize REPORT --seed N        a report's summary again, with the
                                                           survivors judged equivalent since
"""

import argparse
import difflib
import hashlib
import json
import os
import random
import re
import shlex
import shutil
import signal
import subprocess
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor
from fnmatch import fnmatch

try:
    import clang.cindex as ci
except ImportError:  # Debian's python3-clang lives under /usr/lib/python3/dist-packages
    sys.exit("python3-clang is missing: apt-get install python3-clang, run with /usr/bin/python3")

REPO = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))
# Folders of product code, as paths from the tree's top.
PRODUCT_DIRS = ("camera", "fileversion", "platform", "tools", "simulated-camera", "java/testkit")
OPERATORS = ("relational", "equality", "arith", "constant", "logical", "drop-call", "drop-return",
             "drop-check", "swap-return")


def gtest(binary, flt="*"):
    return ("gtest", binary, flt)


def ctest(regex):
    return ("ctest", regex)


# Each mutated file's area: the targets rebuilt and the tests run (a gtest binary of the scratch
# build with a filter, or ctest names). The first pattern that matches a file wins. The trim's
# races take seconds: only the files of the log run them.
CAMERA_FAST = "-Holders/TrimRace.*"
AREAS = [
    ("log", ["camera/Log*", "platform/*"],
     ["camera_tests", "camera_stress_tests", "path_walk_tests", "tool_unit_tests"],
     [gtest("tests/platform/path_walk_tests"), gtest("tests/camera/camera_tests"),
      gtest("tests/camera/camera_stress_tests", "KilledTrim*:LogStress*"),
      gtest("tests/tools/tool_unit_tests")]),
    ("text", ["camera/DeviceText.*", "camera/Discovery.*"], ["camera_tests", "tool_unit_tests"],
     [gtest("tests/camera/camera_tests", CAMERA_FAST), gtest("tests/tools/tool_unit_tests")]),
    # The test kit: its helpers called directly (milliseconds) first, then its JVM cases and its
    # JUnit runs (some seconds each) for what only a JVM shows.
    ("testkit", ["java/testkit/TestKitJni.cpp"],
     ["NembrelTestKit", "testkit_unit_tests", "testkit_tests", "testkit_junit_tests", "would_be_simulator",
      "stand_in_first", "stand_in_last", "simcamera"],
     [gtest("tests/java/testkit_unit_tests"), ctest(r"^java\.testkit_")]),
    # The manual page's generator runs at build time; its page is checked against the tool.
    ("manual", ["tools/ManualPage.cpp"], ["nembrel-camera-manual", "nembrel_manpage", "nembrel-camera"],
     [ctest(r"^packaging\.manpage")]),
    # The simulated camera's set-up from the environment (SIMCAM), and the state that asks for it
    # on the first call, are used by the tool's command line tests alone: the camera tests
    # configure it through its control functions.
    ("camera", ["simulated-camera/Environment.cpp", "simulated-camera/SimState.cpp"],
     ["camera_tests", "simulated_camera_model_tests", "nembrel-camera", "sim_open_fails", "sim_odd_strings"],
     [gtest("tests/simulated-camera/simulated_camera_model_tests"),
      gtest("tests/camera/camera_tests", CAMERA_FAST), ctest(r"^tool\.cli_")]),
    # The test kit's reset of the library is tested beside calls from several threads.
    ("camera", ["simulated-camera/LibraryReset.cpp"], ["camera_stress_tests"],
     [gtest("tests/camera/camera_stress_tests", "ControllerThreads.*")]),
    ("camera", ["camera/*", "simulated-camera/*"], ["camera_tests", "simulated_camera_model_tests"],
     [gtest("tests/simulated-camera/simulated_camera_model_tests"),
      gtest("tests/camera/camera_tests", CAMERA_FAST)]),
    ("fileversion", ["fileversion/*"], ["fileversion_unit_tests", "tool_unit_tests"],
     [gtest("tests/fileversion/fileversion_unit_tests"),
      gtest("tests/tools/tool_unit_tests", "FileVersion*:Utf8ToUtf16*")]),
    # The tool: its unit rows, then the command line, doctor against its fake systems, and the
    # libraries planted beside it (a second each); the installed build for the last two.
    ("tool", ["tools/*"],
     ["tool_unit_tests", "nembrel-camera", "nembrel-camera-installed", "sim_open_fails", "sim_odd_strings",
      "sim_page_zero", "planted_library", "Nembrel", "Pellimor", "simcamera"],
     [gtest("tests/tools/tool_unit_tests"), ctest(r"^tool\.(cli_|doctor$|planted_libraries_)")]),
]


def area_of(path):
    for area in AREAS:
        if any(fnmatch(path, p) for p in area[1]):
            return area
    return None


# ---------------------------------------------------------------------------------------------
# Enumeration


class Mutant:
    def __init__(self, path, start, end, new, op):
        self.path, self.start, self.end, self.new, self.op = path, start, end, new, op

    def key(self):
        return (self.path, self.start, self.end, self.new)

    def apply(self, text):
        return text[:self.start] + self.new + text[self.end:]

    def line(self, text):
        return text.count(b"\n", 0, self.start) + 1

    def ident(self):
        h = hashlib.sha1(repr(self.key()).encode()).hexdigest()[:10]
        return "%s-%s" % (os.path.basename(self.path).replace(".", "_"), h)


SWAPS = {
    "relational": {"<": ["<=", ">="], "<=": ["<", ">"], ">": [">=", "<="], ">=": [">", "<"]},
    "equality": {"==": ["!="], "!=": ["=="]},
    "logical": {"&&": ["||"], "||": ["&&"]},
    "arith": {"+": ["-"], "-": ["+"], "+=": ["-="], "-=": ["+="]},
}
EXITS = (ci.CursorKind.RETURN_STMT, ci.CursorKind.BREAK_STMT, ci.CursorKind.CONTINUE_STMT,
         ci.CursorKind.GOTO_STMT)
FUNCTIONS = (ci.CursorKind.FUNCTION_DECL, ci.CursorKind.CXX_METHOD, ci.CursorKind.CONSTRUCTOR,
             ci.CursorKind.DESTRUCTOR, ci.CursorKind.FUNCTION_TEMPLATE, ci.CursorKind.LAMBDA_EXPR,
             ci.CursorKind.CONVERSION_FUNCTION)
INT_RE = re.compile(rb"^(0[xX][0-9a-fA-F]+|0[0-7]*|[1-9][0-9]*)([uUlL]*)$")


class Enumerator:
    """Collects the mutants of the files it is given from every translation unit that includes
    them; a place reached from several units (a header) counts once."""

    def __init__(self, root):
        self.root = root
        self.index = ci.Index.create()
        self.found = {}
        self.texts = {}

    def rel(self, f):
        if f is None:
            return None
        p = os.path.realpath(f if isinstance(f, str) else f.name)
        if not p.startswith(self.root + os.sep):
            return None
        r = os.path.relpath(p, self.root)
        return r if any(r.startswith(d + os.sep) for d in PRODUCT_DIRS) else None

    def text(self, rel):
        if rel not in self.texts:
            with open(os.path.join(self.root, rel), "rb") as f:
                self.texts[rel] = f.read()
        return self.texts[rel]

    def add(self, rel, start, end, new, op):
        old = self.text(rel)[start:end]
        if isinstance(new, str):
            new = new.encode()
        if old == new or start >= end:
            return
        m = Mutant(rel, start, end, new, op)
        self.found.setdefault(m.key(), m)

    def span(self, cursor):
        """(file, start, end) of a cursor written out in one of our files, not in a macro."""
        ext = cursor.extent
        rel = self.rel(ext.start.file)
        if rel is None or ext.end.file is None or self.rel(ext.end.file) != rel:
            return None
        start, end = ext.start.offset, ext.end.offset
        if end <= start:
            return None
        return rel, start, end

    def parse(self, path, args):
        tu = self.index.parse(path, args=args)
        self.visit(tu.cursor, None, None)

    def visit(self, cursor, parent, function):
        for child in cursor.get_children():
            loc = child.location
            if loc.file is not None and self.rel(loc.file) is None:
                continue  # a system header's declarations, or another folder's
            fn = child if child.kind in FUNCTIONS else function
            try:
                self.mutate(child, cursor, fn)
            except ValueError:
                pass
            self.visit(child, cursor, fn)

    def mutate(self, c, parent, function):
        k = c.kind
        if k in (ci.CursorKind.BINARY_OPERATOR, ci.CursorKind.COMPOUND_ASSIGNMENT_OPERATOR):
            self.binary(c)
        elif k == ci.CursorKind.INTEGER_LITERAL:
            self.literal(c)
        elif k == ci.CursorKind.IF_STMT:
            self.drop_check(c)
        elif k == ci.CursorKind.COMPOUND_STMT:
            for s in c.get_children():
                self.drop_call(s)
        elif k in FUNCTIONS and c.is_definition():
            self.swap_returns(c)

    def binary(self, c):
        kids = list(c.get_children())
        sp = self.span(c)
        if sp is None or len(kids) != 2:
            return
        rel, start, end = sp
        left = self.span(kids[0])
        right = self.span(kids[1])
        if left is None or right is None:
            return
        text = self.text(rel)
        between = text[left[2]:right[1]]
        tok = between.strip().decode("latin-1")
        at = left[2] + (len(between) - len(between.lstrip()))
        for op, table in SWAPS.items():
            for new in table.get(tok, []):
                self.add(rel, at, at + len(tok), new, op)

    def literal(self, c):
        sp = self.span(c)
        if sp is None:
            return
        rel, start, end = sp
        tok = self.text(rel)[start:end]
        m = INT_RE.match(tok)
        if not m:
            return
        digits, suffix = m.group(1), m.group(2).decode()
        if digits[:2].lower() == b"0x":
            v = int(digits, 16)
        else:
            v = int(digits, 8 if len(digits) > 1 and digits.startswith(b"0") else 10)
        for w in (v + 1, v - 1):
            if w < 0:
                continue  # -1 in place of 0: an unsigned context makes it a huge value, or a build failure
            new = ("0x%X" % w if digits[:2].lower() == b"0x" else str(w)) + suffix
            self.add(rel, start, end, new, "constant")

    def drop_check(self, c):
        kids = list(c.get_children())
        if len(kids) != 2:
            return  # an else: not a check but a choice; an if with an initialiser
        cond, then = kids
        if cond.kind in (ci.CursorKind.VAR_DECL, ci.CursorKind.DECL_STMT):
            return
        sp = self.span(cond)
        if sp is None:
            return
        rel, start, end = sp
        # The condition is still evaluated (its calls may matter); only what it guards is dropped.
        # 0, not false: C has no false without a header.
        new = b"(" + self.text(rel)[start:end] + b") && 0"
        op = "drop-return" if self.exits(then) or self.exits_in_block(then) else "drop-check"
        self.add(rel, start, end, new, op)

    def exits(self, s):
        return s.kind in EXITS

    def exits_in_block(self, s):
        return s.kind == ci.CursorKind.COMPOUND_STMT and any(self.exits(x) for x in s.get_children())

    def call_of(self, s):
        """The call a statement is, when its result goes unused."""
        e = s
        while e.kind in (ci.CursorKind.UNEXPOSED_EXPR, ci.CursorKind.CSTYLE_CAST_EXPR):
            kids = list(e.get_children())
            if len(kids) != 1:
                return None
            e = kids[0]
        return e if e.kind == ci.CursorKind.CALL_EXPR else None

    def drop_call(self, s):
        call = self.call_of(s)
        if call is None:
            return
        sp = self.span(s)
        if sp is None:
            return
        rel, start, end = sp
        if not self.text(rel)[start:end].rstrip().endswith(b")"):
            return  # a macro's call, or a destructor's
        self.add(rel, start, end, "(void)0", "drop-call")

    def returns(self, c, out):
        for k in c.get_children():
            if k.kind in FUNCTIONS:
                continue  # a lambda's returns are its own
            if k.kind == ci.CursorKind.RETURN_STMT:
                kids = list(k.get_children())
                if len(kids) == 1:
                    sp = self.span(kids[0])
                    if sp is not None:
                        out.append(sp)
            self.returns(k, out)

    def swap_returns(self, fn):
        spans = []
        self.returns(fn, spans)
        texts = []
        for rel, s, e in spans:
            t = self.text(rel)[s:e]
            if t not in texts:
                texts.append(t)
        if len(texts) < 2:
            return
        for rel, s, e in spans:
            t = self.text(rel)[s:e]
            for other in texts:
                if other != t:
                    self.add(rel, s, e, other, "swap-return")


def default_args(path):
    lang = ["-x", "c", "-std=c11"] if path.endswith(".c") else ["-x", "c++", "-std=c++17"]
    return lang + ["-I" + os.path.dirname(path)]


def units(build):
    """(source, compiler arguments) of each product unit in the scratch build."""
    with open(os.path.join(build, "compile_commands.json")) as f:
        db = json.load(f)
    out, seen = [], set()
    for entry in db:
        src = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        args = entry.get("arguments") or shlex.split(entry["command"])
        args = [a for a in args[1:] if a not in ("-c",)]
        drop = set()
        for i, a in enumerate(args):
            if a in ("-o", "-MF", "-MT", "-MQ"):
                drop.update((i, i + 1))
            elif a == src or a.endswith(entry["file"]):
                drop.add(i)
        args = [a for i, a in enumerate(args) if i not in drop]
        if src in seen:
            continue
        seen.add(src)
        out.append((src, args))
    return out


def enumerate_tree(src_root, build, headers=False):
    en = Enumerator(src_root)
    for src, args in units(build):
        if en.rel(src) is None:
            continue
        en.parse(src, args)
    found = en.found.values()
    if not headers:
        # A header's mutant recompiles every test file that includes it: minutes, not seconds.
        found = [m for m in found if not m.path.endswith((".h", ".hpp"))]
    return sorted(found, key=lambda m: m.key()), en


# ---------------------------------------------------------------------------------------------
# Running


def mounts():
    """The mount points of this process's mount namespace."""
    out = set()
    with open("/proc/self/mountinfo") as f:
        for line in f:
            fields = line.split()
            if len(fields) > 4:
                out.add(fields[4].replace("\\040", " "))
    return out


def sh(cmd, log, cwd=None, timeout=None, env=None):
    """Runs cmd into log; "timeout" when it ran past timeout. It runs in a process group of its
    own, killed whole on the time limit: a test's helpers (a shell, a process in a mount
    namespace holding a tmpfs) do not outlive it."""
    with open(log, "ab") as f:
        f.write(("$ " + " ".join(cmd) + "\n").encode())
        f.flush()
        p = subprocess.Popen(cmd, stdout=f, stderr=subprocess.STDOUT, cwd=cwd, env=env, start_new_session=True)
        try:
            return p.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return "timeout"
        finally:
            try:
                os.killpg(p.pid, signal.SIGKILL)  # the group's leftovers, whether it ended or not
            except ProcessLookupError:
                pass
            p.wait()


def sync_copy(src, dst):
    """Copies the tree's files (tracked and new, not ignored) into the scratch source, writing only
    those that differ so that the scratch build rebuilds only what changed."""
    files = subprocess.run(["git", "ls-files", "-co", "--exclude-standard", "-z"], cwd=src,
                           capture_output=True, check=True).stdout.split(b"\0")
    for f in files:
        f = f.decode()
        if not f or f.startswith("build") or not os.path.isfile(os.path.join(src, f)):
            continue
        a, b = os.path.join(src, f), os.path.join(dst, f)
        with open(a, "rb") as fa:
            data = fa.read()
        if os.path.exists(b):
            with open(b, "rb") as fb:
                if fb.read() == data:
                    continue
        os.makedirs(os.path.dirname(b), exist_ok=True)
        with open(b, "wb") as fb:
            fb.write(data)
        shutil.copymode(a, b)


class Runner:
    """One scratch copy of the tree with its build: the mutants it runs, one at a time. Several
    run side by side (--jobs), each in its own folder, with its own log."""

    def __init__(self, work, report, limit, sanitize="", log="build-and-test.log", build_jobs=2):
        self.work, self.report, self.limit, self.sanitize = work, report, limit, sanitize
        self.build_jobs = build_jobs
        self.src = os.path.join(work, "src")
        self.build = os.path.join(work, "build")
        self.log = os.path.join(report, log)
        self.before = mounts()
        self.env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0:abort_on_error=1",
                        UBSAN_OPTIONS="halt_on_error=1", GTEST_COLOR="no",
                        TMPDIR=os.path.join(self.build, "tests", "camera", "work"))

    def configure(self):
        os.makedirs(self.src, exist_ok=True)
        # Other users' rows place files under the work folder: it must be reachable.
        os.chmod(self.work, 0o755)
        sync_copy(REPO, self.src)
        if not os.path.exists(os.path.join(self.build, "CMakeCache.txt")):
            # The normal build's flags without debug information: quicker to compile, and a
            # mutant whose object is byte for byte the original's needs no test.
            flags = ["-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG",
                     "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG"]
            if self.sanitize:
                # As the asan pass builds: an overrun of one byte fails even where no output shows it.
                flags = ["-DCMAKE_BUILD_TYPE=Debug", "-DCMAKE_C_FLAGS_DEBUG=-O1", "-DCMAKE_CXX_FLAGS_DEBUG=-O1",
                         "-DNEMBREL_SANITIZE=" + self.sanitize]
            rc = sh(["cmake", "-S", self.src, "-B", self.build, "-DNEMBREL_BUILD_TESTS=ON", "-DNEMBREL_WERROR=OFF",
                     "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"] + flags, self.log)
            if rc != 0:
                sys.exit("configuring the scratch build failed: see " + self.log)
        # Again for a kept folder: the tree's new test programs must be targets before the
        # targets are listed.
        elif sh(["cmake", self.build], self.log) != 0:
            sys.exit("configuring the scratch build failed: see " + self.log)

    def targets(self, area):
        return area[2]

    def build_targets(self, targets):
        if not hasattr(self, "known"):
            out = subprocess.run(["cmake", "--build", self.build, "--target", "help"],
                                 capture_output=True, text=True).stdout
            self.known = set(re.findall(r"^\.\.\. (\S+)", out, re.M))
        targets = [t for t in targets if t in self.known]  # a test binary a tree may not have
        return sh(["cmake", "--build", self.build, "-j%d" % self.build_jobs, "--target"] + targets, self.log,
                  timeout=1200)

    def object_times(self):
        out = {}
        for d, _, fs in os.walk(self.build):
            for f in fs:
                if f.endswith(".o"):
                    p = os.path.join(d, f)
                    out[p] = os.stat(p).st_mtime_ns
        return out

    def keep_objects(self):
        """A copy of every object of the unmutated build, put back after each mutant: the next
        build then relinks from them instead of compiling the original again."""
        self.cache = os.path.join(self.work, "objects")
        shutil.rmtree(self.cache, ignore_errors=True)
        for p in self.object_times():
            q = os.path.join(self.cache, os.path.relpath(p, self.build))
            os.makedirs(os.path.dirname(q), exist_ok=True)
            shutil.copyfile(p, q)

    def cached(self, p):
        return os.path.join(self.cache, os.path.relpath(p, self.build))

    def same_as_cached(self, paths):
        for p in paths:
            q = self.cached(p)
            if not os.path.exists(p) or not os.path.exists(q):
                return False
            with open(p, "rb") as a, open(q, "rb") as b:
                if a.read() != b.read():
                    return False
        return True

    def put_back(self, paths):
        for p in paths:
            q = self.cached(p)
            if os.path.exists(q):
                shutil.copyfile(q, p)  # now newer than what was linked from the mutant
            elif os.path.exists(p):
                os.unlink(p)

    def tests(self, area):
        for t in area[3]:
            if t[0] == "gtest":
                binary = os.path.join(self.build, t[1])
                if not os.path.exists(binary):
                    continue
                work = os.path.join(os.path.dirname(binary), "work")
                os.makedirs(work, exist_ok=True)
                rc = sh([binary, "--gtest_brief=1", "--gtest_fail_fast", "--gtest_filter=" + t[2]],
                        self.log, cwd=work, timeout=self.limit, env=self.env)
            else:
                rc = sh(["ctest", "--test-dir", self.build, "-R", t[1], "--stop-on-failure",
                         "--timeout", str(self.limit)], self.log, timeout=self.limit * 4, env=self.env)
            self.unmount_leftovers()
            if rc == "timeout":
                return "timeout"
            if rc != 0:
                return "killed"
        return "survived"

    def unmount_leftovers(self):
        """Unmounts what a test killed on its time limit left mounted in this copy (a tmpfs of a
        root-only row): the next mutant's tests would work on it, and the folder could not be
        removed."""
        for m in sorted(leftover_mounts(self.before, (self.src, self.build)), reverse=True):
            sh(["umount", "-l", m], self.log)


def leftover_mounts(before, roots):
    """Mount points under roots that were not mounted when the run began."""
    return [m for m in mounts() - before if any(m == r or m.startswith(r + os.sep) for r in roots)]


def judged_equivalent():
    """Survivors judged equivalent by hand (equivalent.tsv beside this script): id -> why."""
    out = {}
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "equivalent.tsv")
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                if line.strip() and not line.startswith("#"):
                    parts = line.rstrip("\n").split("\t")
                    out[parts[0]] = parts[-1]
    return out


def write_summary(report, rows, meta):
    equivalent = judged_equivalent()
    by = {}
    for r in rows:
        if r["result"] == "survived" and r["id"] in equivalent:
            r = dict(r, result="equivalent")
        by.setdefault(r["area"], {}).setdefault(r["result"], 0)
        by[r["area"]][r["result"]] += 1
    results = ("killed", "timeout", "survived", "equivalent", "build-failed", "not-built")
    lines = ["# Mutation run", "", "seed %(seed)s, sample %(count)s of %(total)s mutants, operators: %(ops)s" % meta, "",
             "| area | " + " | ".join(results) + " |", "|---|" + "---|" * len(results)]
    tot = {r: 0 for r in results}
    for area in sorted(by):
        lines.append("| %s | %s |" % (area, " | ".join(str(by[area].get(r, 0)) for r in results)))
        for r in results:
            tot[r] += by[area].get(r, 0)
    lines.append("| all | %s |" % " | ".join(str(tot[r]) for r in results))
    lines += ["", "equivalent: the same object code, or a survivor judged so in equivalent.tsv"]
    caught = tot["killed"] + tot["timeout"]
    judged = caught + tot["survived"]
    if judged:
        lines += ["", "killed (a timeout counts) %d of the %d not equivalent that built: %.1f%%"
                  % (caught, judged, 100.0 * caught / judged)]
    with open(os.path.join(report, "summary.md"), "w") as f:
        f.write("\n".join(lines) + "\n")
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--count", type=int, default=300)
    ap.add_argument("--work", default="/tmp/nembrel-mutation")
    ap.add_argument("--report", default=None, help="default: WORK/report-SEED")
    ap.add_argument("--limit", type=int, default=120, help="seconds each test binary may take")
    ap.add_argument("--jobs", type=int, default=1, help="mutants built and tested at once, each in a scratch "
                    "copy of its own (WORK, WORK/job-2, ...)")
    ap.add_argument("--areas", default=None, help="only these areas (comma-separated)")
    ap.add_argument("--sanitize", default="", help="e.g. address,undefined: the scratch build's sanitizers "
                    "(a work folder keeps the build it was first configured with)")
    ap.add_argument("--ids", default=None, help="only these mutants, sampled or not (comma-separated ids)")
    ap.add_argument("--headers", action="store_true", help="mutate headers too (each recompiles its includers)")
    ap.add_argument("--list", action="store_true", help="print the sample, build nothing")
    ap.add_argument("--enumerate", nargs="+", metavar="FILE", help="print every mutant of FILEs")
    ap.add_argument("--summarize", metavar="REPORT", help="the summary of a report folder's results.tsv again, "
                    "with the survivors judged since (equivalent.tsv)")
    a = ap.parse_args()

    if a.enumerate:
        for path in a.enumerate:
            path = os.path.realpath(path)
            en = Enumerator(os.path.dirname(path))
            en.rel = lambda f, p=path: os.path.basename(p) if f is not None and os.path.realpath(f.name) == p else None
            en.parse(path, default_args(path))
            for m in sorted(en.found.values(), key=lambda m: m.key()):
                print("%s:%d\t%s\t%s -> %s" % (m.path, m.line(en.text(m.path)), m.op,
                                               en.text(m.path)[m.start:m.end].decode(errors="replace"),
                                               m.new.decode(errors="replace")))
        return 0

    if a.summarize:
        with open(os.path.join(a.summarize, "results.tsv")) as f:
            rows = [dict(zip(("id", "area", "op", "where", "result"), line.split("\t")[:5]))
                    for line in list(f)[1:]]
        meta = {"seed": a.seed, "count": len(rows), "total": "?", "ops": ", ".join(OPERATORS)}
        print(write_summary(a.summarize, rows, meta))
        return 0

    work = os.path.realpath(a.work)
    report = os.path.realpath(a.report or os.path.join(work, "report-%d" % a.seed))
    os.makedirs(report, exist_ok=True)
    jobs = max(1, a.jobs)
    # The build of one file is single-threaded: the cores go to the copies, not to make's -j.
    build_jobs = max(1, (os.cpu_count() or 2) // jobs)
    runners = [Runner(work, report, a.limit, a.sanitize, build_jobs=build_jobs)]
    for k in range(2, jobs + 1):
        runners.append(Runner(os.path.join(work, "job-%d" % k), report, a.limit, a.sanitize,
                              "build-and-test-%d.log" % k, build_jobs))
    if a.list or a.enumerate:
        runners = runners[:1]
    runner = runners[0]
    # Every copy from the tree as it is now, before any is built: one edited meanwhile would
    # give copies that test differently.
    for r in runners:
        r.configure()
    mutants, en = enumerate_tree(runner.src, runner.build, a.headers)
    if a.areas:
        keep = a.areas.split(",")
        mutants = [m for m in mutants if area_of(m.path) and area_of(m.path)[0] in keep]
    sample = random.Random(a.seed).sample(mutants, min(a.count, len(mutants)))
    if a.ids:
        # Again, against the tree as it is now: the mutants named (e.g. a sample's survivors),
        # from all of them: a file edited since gives another sample, not other ids.
        wanted = set(a.ids.split(","))
        sample = [m for m in mutants if m.ident() in wanted]
    meta = {"seed": a.seed, "count": len(sample), "total": len(mutants), "ops": ", ".join(OPERATORS)}
    per_op = {}
    for m in mutants:
        per_op[m.op] = per_op.get(m.op, 0) + 1
    print("%d mutants (%s); sample of %d, seed %d" % (
        len(mutants), ", ".join("%s %d" % kv for kv in sorted(per_op.items())), len(sample), a.seed))
    if a.list:
        for m in sample:
            print("%s:%d\t%s\t%s" % (m.path, m.line(en.text(m.path)), m.op, m.new.decode(errors="replace")))
        return 0

    areas = sorted({area_of(m.path)[0] for m in sample if area_of(m.path)})
    all_targets = []
    for area in AREAS:
        if area[0] in areas:
            all_targets += [t for t in area[2] if t not in all_targets]

    def prepare(r):
        if r.build_targets(all_targets) != 0:
            return "the unmutated tree does not build: see " + r.log
        r.keep_objects()
        for area in AREAS:
            # Side by side, as the mutants will be: tests that disturb each other show here.
            if area[0] in areas and r.tests(area) != "survived":
                return "the unmutated tree does not pass the %s tests: see %s" % (area[0], r.log)
        return None

    with ThreadPoolExecutor(len(runners)) as pool:
        for problem in pool.map(prepare, runners):
            if problem:
                sys.exit(problem)

    rows = []
    results = os.path.join(report, "results.tsv")
    with open(results, "w") as f:
        f.write("id\tarea\top\tfile:line\tresult\tseconds\n")
    diffs = os.path.join(report, "survivors")
    shutil.rmtree(diffs, ignore_errors=True)  # an earlier run's into the same folder
    os.makedirs(diffs)
    done = threading.Lock()
    free = list(runners)
    t_start = time.time()

    def run_one(m):
        with done:
            r = free.pop()
        try:
            result, secs, diff = run_mutant(r, m, en.text(m.path))
        finally:
            with done:
                free.append(r)
        area = area_of(m.path)
        row = {"id": m.ident(), "area": area[0], "op": m.op, "where": "%s:%d" % (m.path, m.line(en.text(m.path))),
               "result": result}
        with done:
            rows.append(row)
            with open(results, "a") as f:
                f.write("%s\t%s\t%s\t%s\t%s\t%.0f\n" % (row["id"], row["area"], m.op, row["where"], result, secs))
            if result == "survived":
                with open(os.path.join(diffs, m.ident() + ".diff"), "w") as f:
                    f.write(diff)
            print("[%d/%d] %-12s %-12s %s (%.0f s)" % (len(rows), len(sample), result, m.op, row["where"], secs),
                  flush=True)
            write_summary(report, rows, meta)

    with ThreadPoolExecutor(len(runners)) as pool:
        for _ in pool.map(run_one, sample):
            pass
    minutes = (time.time() - t_start) / 60
    if sample and minutes > 0:
        print("%d mutants in %.1f min, %d at once: %.2f a minute" % (len(sample), minutes, len(runners),
                                                                     len(sample) / minutes))
    print(write_summary(report, rows, meta))
    return 0


def run_mutant(runner, m, original):
    """Builds and tests one mutant in runner's copy, which it leaves as it found it: (result,
    seconds, the mutant's diff)."""
    area = area_of(m.path)
    path = os.path.join(runner.src, m.path)
    mutated = m.apply(original)
    t0 = time.time()
    times = runner.object_times()
    try:
        with open(path, "wb") as f:
            f.write(mutated)
        built = runner.build_targets(area[2])
        changed = [p for p, t in runner.object_times().items() if times.get(p) != t]
        if built != 0:
            result = "build-failed"
        elif not changed:
            result = "not-built"  # the area's targets do not compile this file: a gap in AREAS
        elif runner.same_as_cached(changed):
            result = "equivalent"  # the compiler made the same code of it
        else:
            result = runner.tests(area)
    finally:
        with open(path, "wb") as f:
            f.write(original)
        os.utime(path, (t0 - 5, t0 - 5))
        runner.put_back([p for p, t in runner.object_times().items() if times.get(p) != t])
    diff = "".join(difflib.unified_diff(
        original.decode(errors="replace").splitlines(True), mutated.decode(errors="replace").splitlines(True),
        "a/" + m.path, "b/" + m.path, n=2))
    return result, time.time() - t0, diff


if __name__ == "__main__":
    sys.exit(main())

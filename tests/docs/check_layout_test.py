#!/usr/bin/env python3
"""The layout check itself, on a small tree and its compile commands: it must report the loop, the
foreign compile and the include found nowhere of the sample, and let pass what a test or a made
header does."""
import json
import os
import subprocess
import sys
import tempfile

FILES = {
    # lib and third_party/hid include each other: lib's header takes hid's, and hid's source (made
    # in the build tree) is compiled with lib's -include.
    "lib/lib.c": '#include "lib.h"\n',
    "lib/lib.h": "#include <hid.h>\n",
    "third_party/hid/hid/hid.h": "int hid_open(void);\n",
    "BUILD/third_party/hid/patched/hid.c": '#include "hid.h"\n',
    "lib/names.h": "#define hid_open lib_hid_open\n",
    # harness compiles a source of tests/support, and includes a header not made yet.
    "harness/main.c": '#include "support.h"\n#include "not-made-yet.h"\n',
    "tests/support/support.c": '#include "support.h"\n',
    "tests/support/support.h": "\n",
    # A test of lib's source against a stand-in of its own for a system header: no use by lib.
    "lib/os.c": '#include <sys/fake.h>\n#include "lib.h"\n',
    "tests/os/include/sys/fake.h": "\n",
    # A made header of no folder that includes lib: a use by whoever includes it, here tool.
    "tool/tool.c": '#include "models.h"\n#include <stdio.h>\n',
    "BUILD/generated/models.h": '#include "lib.h"\n',
}


def command(build, owner, file, flags):
    return {"directory": os.path.join(build, owner), "file": file,
            "command": "cc %s -o x.o -c %s" % (flags, file)}


EXPECTED = """harness uses tests/support
lib uses third_party/hid
tests/os uses lib
third_party/hid uses lib
tool uses lib

loop: lib <-> third_party/hid
  lib -> third_party/hid
    lib/lib.h:1: #include <hid.h> (third_party/hid/hid/hid.h)
  third_party/hid -> lib
    third_party/hid/CMakeLists.txt: compiles $BUILD/third_party/hid/patched/hid.c with -include lib/names.h

folders that compile another folder's sources:
  harness -> tests/support: harness/CMakeLists.txt: compiles tests/support/support.c

includes found nowhere (is the tree built?):
  harness/main.c:2: #include "not-made-yet.h"

FAILED
"""

with tempfile.TemporaryDirectory() as root:
    src = os.path.join(root, "src")
    build = os.path.join(src, "BUILD")
    for name, text in FILES.items():
        path = os.path.join(src, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    s = lambda p: os.path.join(src, p)
    commands = [
        command(build, "lib", s("lib/lib.c"), "-I%s" % s("third_party/hid/hid")),
        command(build, "third_party/hid", os.path.join(build, "third_party/hid/patched/hid.c"),
                "-I%s -include %s" % (s("third_party/hid/hid"), s("lib/names.h"))),
        command(build, "harness", s("harness/main.c"), "-I %s" % s("tests/support")),
        command(build, "harness", s("tests/support/support.c"), "-I %s" % s("tests/support")),
        command(build, "tests/os", s("lib/os.c"),
                "-I%s -I%s -I%s" % (s("tests/os/include"), s("lib"), s("third_party/hid/hid"))),
        command(build, "tool", s("tool/tool.c"), "-I%s -iquote %s -isystem %s" % (
            os.path.join(build, "generated"), s("lib"), s("third_party/hid/hid"))),
    ]
    with open(os.path.join(build, "compile_commands.json"), "w", encoding="utf-8") as f:
        json.dump(commands, f)
    checker = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layout.py")
    run = subprocess.run([sys.executable, checker, src, build], capture_output=True, text=True)
    if run.returncode != 1 or run.stdout != EXPECTED:
        print("exit code %d; reported:\n%s\nexpected:\n%s%s" % (run.returncode, run.stdout, EXPECTED,
                                                                 run.stderr))
        sys.exit(1)
print("the check reports the sample's loop, foreign compile and missing include, and no other use")

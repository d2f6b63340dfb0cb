#!/usr/bin/python3
"""The mutation run's enumerator on a small file: each operator is found where it applies, and
nothing in a comment, a string or a macro's body is mutated. Exit 77 without python3-clang."""
import os
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
try:
    import clang.cindex  # noqa: F401
except ImportError:
    print("python3-clang is not installed: skipped")
    sys.exit(77)

expected = """\
fixture.c:10	arith	+= -> -=
fixture.c:15	drop-return	v < lo -> (v < lo) && 0
fixture.c:15	relational	< -> <=
fixture.c:15	relational	< -> >=
fixture.c:16	swap-return	lo -> v
fixture.c:18	drop-check	v > hi && hi != LIMIT -> (v > hi && hi != LIMIT) && 0
fixture.c:18	relational	> -> <=
fixture.c:18	relational	> -> >=
fixture.c:18	logical	&& -> ||
fixture.c:18	equality	!= -> ==
fixture.c:21	drop-call	note(v + 1) -> (void)0
fixture.c:21	arith	+ -> -
fixture.c:21	constant	1 -> 0
fixture.c:21	constant	1 -> 2
fixture.c:22	swap-return	v -> lo
"""
got = subprocess.run([sys.executable, os.path.join(here, "run.py"), "--enumerate",
                      os.path.join(here, "fixture.c")], capture_output=True, text=True)
if got.returncode != 0 or got.stdout != expected:
    print("the enumerator's mutants of fixture.c differ from those expected:")
    print(got.stdout + got.stderr)
    sys.exit(1)
print("%d mutants, as expected" % len(expected.splitlines()))

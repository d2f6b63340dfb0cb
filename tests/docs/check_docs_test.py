#!/usr/bin/env python3
"""The docs check itself, on a small tree: each table's entry left out of its guide, a path that
is not there and a script option that is gone are reported, and nothing else."""
import os
import shutil
import subprocess
import sys
import tempfile

LOG_PROBLEM = '#define P(X) \\\n    X(None, "") \\\n    X(HardLinked, "x") \\\n    X(Replaced, "y")\n'
VERSION_PROBLEM = '#define P(X) \\\n    X(None, "") \\\n    X(NotPeFile, "x") \\\n    X(NoMemory, "y")\n'
COMMANDS = """int n = kCommandCount;
const Command kCommands[] = {
    {"list", nullptr, Loads::kHidLayer, "list", runList},
    {"zoom", nullptr, Loads::kCameraLibrary, "zoom", cameraZoom},
};
const size_t kCommandCount = 2;
const ToolOption kToolOptions[] = {
    {"simulate", 0, "MODEL", kOptionSimulate, "simulate"},
    {"verbose", 'v', nullptr, kOptionVerbose, "say more"},
};
const size_t kToolOptionCount = 2;
"""
EXIT_CODES = "enum ExitCode {\n    kExitOk = 0,\n    kExitFailed = 1,\n    kExitNoCamera = 3,\n};\n"
TEST_LABELS = """# Labels:
#   the area it covers   camera, docs
#   what it needs        needs-root (what the machine must give it)
# Besides those:
#   threads       several threads
function(nembrel_disable_tests_by_label)
endfunction()
"""
PRESETS = """{"configurePresets": [{"name": "tests", "hidden": true}, {"name": "normal"}, {"name": "asan"}],
 "testPresets": [{"name": "no-vm", "configurePreset": "normal"}]}
"""
MODELS = """nembrel_camera_model(panasonic
  TITLE Panasonic
  USB_ID 04da:091a)
nembrel_camera_model(somia
  TITLE Somia
  USB_ID 301c:da11)
"""
TRIM = "constexpr long kLogTrimSize = 1400000;\n"
DEPS = "#!/bin/sh\ncase $1 in --session) ;; esac\n"

TREE = {
    "camera/LogProblem.h": LOG_PROBLEM,
    "fileversion/VersionProblem.h": VERSION_PROBLEM,
    "tools/Commands.cpp": COMMANDS,
    "tools/ExitCodes.h": EXIT_CODES,
    "cmake/TestLabels.cmake": TEST_LABELS,
    "CMakePresets.json": PRESETS,
    "cmake/CameraModels.cmake": MODELS,
    "scripts/deps.sh": DEPS,
    "camera/LogTrim.h": TRIM,
    ".gitignore": "/build*/\n/debian/build/\n",
    "docs/log-safety.md": "| `HardLinked` | two names |\n\nThe limit is 1,300,000 bytes.\n",
    "docs/field-engineer.md": """# Tool

| command | |
|---|---|
| `list` | the devices |

`--simulate=panasonic` (`04da:091a`, `panasonic`, `301c:da11`), `-v` (`--verbose`); `NotPeFile`, `NoMemory`.

| exit code | meaning |
|---|---|
| 0 | done |
| 3 | no camera |

```sh
nembrel-camera zoom
```
""",
    "docs/testing.md": """Labels `camera`, `docs`, `needs-root`, `threads`; presets `normal`, `asan`,
`ctest --preset no-vm`. Paths: `tools/Commands.cpp`, `tools/Gone.cpp` (line 5), `camera/`,
`build/tests/x`, `debian/build`, `tests/camera/expected/<model>.txt`, `scripts/deps.sh --session`.
""",
    "README.md": "See `cmake/Missing.cmake:12`, `scripts/deps.sh --package` and `CMakePresets.json`.\n"
                 "A log of 1,400,100 bytes, or 1400000, is trimmed; 2,400,000 and 1.400000 are not the limit.\n",
    "java/CMakeLists.txt": "# (scripts/deps.sh --junit installs them)\n",
}
EXPECTED = [
    "docs/log-safety.md: the log's reason `Replaced` is not there",
    "docs/field-engineer.md: the tool's exit code 1 has no row",
    "docs/field-engineer.md: the camera model `somia` is not there",
    "README.md:1: `cmake/Missing.cmake` does not exist",
    "docs/testing.md:2: `tools/Gone.cpp` does not exist",
    "README.md:1: `scripts/deps.sh` has no option --package",
    "java/CMakeLists.txt:1: `scripts/deps.sh` has no option --junit",
    "docs/log-safety.md: the trim limit is stated as 1,300,000, kLogTrimSize is 1400000",
    "README.md:2: 1,400,100 is a figure of the trim limit: say `kLogTrimSize`",
    "README.md:2: 1400000 is a figure of the trim limit: say `kLogTrimSize`",
]

if shutil.which("git") is None:
    print("git is not installed: skipped")
    sys.exit(77)

with tempfile.TemporaryDirectory() as root:
    for name, text in TREE.items():
        os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
        with open(os.path.join(root, name), "w", encoding="utf-8") as f:
            f.write(text)
    # A repository, so that the check reads git's list of files and its ignore rules.
    subprocess.run(["git", "init", "-q", root], check=True)
    subprocess.run(["git", "-C", root, "add", "."], check=True)
    checker = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_docs.py")
    run = subprocess.run([sys.executable, checker, root], capture_output=True, text=True)
    reported = run.stdout.splitlines()[:-1]
    if run.returncode != 1 or sorted(reported) != sorted(EXPECTED):
        print("exit code %d; reported:\n  %s\nexpected:\n  %s%s" % (run.returncode, "\n  ".join(reported),
                                                                 "\n  ".join(EXPECTED), run.stderr))
        sys.exit(1)
print("the check reports the %d faults of the sample and no other" % len(EXPECTED))

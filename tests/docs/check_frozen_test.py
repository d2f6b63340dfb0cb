#!/usr/bin/env python3
"""The frozen check itself, on a small tree: a text no test holds and an export the page leaves
out are reported, and nothing else."""
import os
import subprocess
import sys
import tempfile

TREE = {
    "camera/FrozenLogTexts.h": "#define NEMBREL_LOG_HELD \"  getStatus()    #status bytes: %d\"\n"
                               "#define NEMBREL_LOG_IN_A_SUITE \"unable to open device\\n\"\n"
                               "#define NEMBREL_LOG_LOOSE \"setPowerOff()   ...\"\n",
    "tests/camera/expected/panasonic.txt": "  getStatus()    #status bytes: 64\n",
    "tests/camera/ConnectionTest.cpp": "EXPECT_EQ(t[3], \"unable to open device\\n\");\n",
    "camera/exports.list": "# the library\ninit\n_ZN9LogFileUI8calc_posEi\n_ZN9LogFileUIC1Ev\n"
                           "Java_rizever_1client_1imaging_cam_HIDWrapperW_init\n_ZN9LogFileUI8prn_timeEv\nhSemaphore\n",
    "fileversion/exports.list": "_ZN9CPellimoraSERKS_\n",
    "java/rizever_client_imaging/cam/HIDWrapperW.java": "public native long init();\npublic native long save();\n",
    "java/rizever_client_imaging/cam/RadidOdiDLLDlg.java": "",
    "docs/frozen.md": "`init`, `LogFileUI::calc_pos`, `CPellimor`, `Java_rizever_1client_1imaging_cam_HIDWrapperW_<name>`, "
                      "`hSemaphore`\n",
}
EXPECTED = [
    'camera/FrozenLogTexts.h: NEMBREL_LOG_LOOSE ("setPowerOff()   ...") is in no expected log and no camera suite',
    "docs/frozen.md: camera/exports.list's _ZN9LogFileUI8prn_timeEv (prn_time) is not named",
    "docs/frozen.md: the native method save of java/rizever_client_imaging/cam/HIDWrapperW.java is not named",
]

with tempfile.TemporaryDirectory() as root:
    for name, text in TREE.items():
        os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
        with open(os.path.join(root, name), "w", encoding="utf-8") as f:
            f.write(text)
    checker = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_frozen.py")
    run = subprocess.run([sys.executable, checker, root], capture_output=True, text=True)
    reported = run.stdout.splitlines()[:-1]
    if run.returncode != 1 or reported != EXPECTED:
        print("exit code %d; reported:\n  %s\nexpected:\n  %s%s" % (run.returncode, "\n  ".join(reported),
                                                                 "\n  ".join(EXPECTED), run.stderr))
        sys.exit(1)
print("the check reports the %d faults of the sample and no other" % len(EXPECTED))

#!/usr/bin/env python3
"""The link check itself, on a small tree of guides: it must report each broken link and no other."""
import os
import subprocess
import sys
import tempfile

GUIDES = {
    "README.md": """# Front door

[guide](docs/guide.md), [its section](docs/guide.md#the-tools---options), [a folder](camera/)
[gone](docs/missing.md) and [a heading that is not there](docs/guide.md#nowhere)
[outside](../elsewhere.md) [web](https://example.org/x.md) [here](#front-door)
`[in a code span](docs/missing.md)`

```sh
[in a code block](docs/missing.md)
```
[ref]: docs/also-missing.md
""",
    "CONTRIBUTING.md": "[back](README.md#front-door) [twice](docs/guide.md#step-1)\n",
    "docs/guide.md": "# Guide\n\n## The tool's `--options`\n\n## Step\n\n## Step\n\n[up](../README.md)\n",
    "camera/keep": "",
}
EXPECTED = [
    "README.md:4: docs/missing.md (no such file)",
    "README.md:4: docs/guide.md#nowhere (no heading 'nowhere' there)",
    "README.md:5: ../elsewhere.md (outside the source tree)",
    "README.md:11: docs/also-missing.md (no such file)",
]

with tempfile.TemporaryDirectory() as root:
    for name, text in GUIDES.items():
        os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
        with open(os.path.join(root, name), "w", encoding="utf-8") as f:
            f.write(text)
    checker = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_links.py")
    run = subprocess.run([sys.executable, checker, root], capture_output=True, text=True)
    reported = run.stdout.splitlines()[:-1]
    if run.returncode != 1 or reported != EXPECTED:
        print("exit code %d; reported:\n  %s\nexpected:\n  %s" % (run.returncode, "\n  ".join(reported),
                                                               "\n  ".join(EXPECTED)))
        sys.exit(1)
print("the check reports the %d broken links of the sample and no other" % len(EXPECTED))

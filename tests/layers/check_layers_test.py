#!/usr/bin/env python3
"""The layer check on small trees made here: references that the README's Layout table does not
allow are found, by include and by the symbols of the libraries (so that the check of the real
tree cannot pass because it read nothing), those it allows are not; an include is resolved as the
compiler resolves it, whatever its form and whatever C or C++ file holds it; each layer may use
only what its "may use" cell names, and graphics/qt only the layers that name it.

Usage: check_layers_test.py CHECK_SCRIPT
"""
import os
import subprocess
import sys
import tempfile

CHECK = os.path.abspath(sys.argv[1])
README = """# Tree

## Layout

Layers, lowest first.

| directory | what it holds | may use |
|---|---|---|
| `low/` | the lower layer | nothing |
| `low/part/` | a folder of it: no layer of its own | |
| not a directory | a row that names none | |
| `side/` | a layer beside the lower one | `low/` |
| `graphics/` | drawing; `graphics/qt/` the Qt library | `low/` |
| `high/` | the higher layer | `low/`, `graphics/` |
| `host/` | a host | `low/`, `side/`, `graphics/`, `graphics/qt/`, `high/` |

| directory | what it holds |
|---|---|
| `tests/` | a second table: no layer |
"""

HIGH_INLINE = "struct HighPair { int a, b; };\ninline int highSum(HighPair p) { return p.a + p.b; }\n"
LOW_USES_INLINE = "int lowValue() { HighPair p{1, 2}; return highSum(p); }\n"

# (name, {path: text} (README.md replaces the one above), expected exit status, text the output
# must hold)
CASES = [
    ("downward include and call", {
        "low/low.h": "int lowValue();\n",
        "low/low.cpp": '#include "low/low.h"\nint lowValue() { return 1; }\n',
        "high/high.cpp": '#include "low/low.h"\nint highValue() { return lowValue() + 1; }\n',
    }, 0, "0 references the layers may not make"),
    ("upward include", {
        "high/high.h": "int highValue();\n",
        "low/low.cpp": '#include "high/high.h"\nint lowValue() { return 1; }\n',
        "high/high.cpp": "int highValue() { return 2; }\n",
    }, 1, 'low/low.cpp:1: low includes high/high.h ("high/high.h"): high is not among the layers low may use'),
    ("upward call without an include", {
        "low/low.cpp": "int highValue();\nint lowValue() { return highValue(); }\n",
        "high/high.cpp": "int highValue() { return 2; }\n",
    }, 1, "low needs highValue(), defined only in high, which low may not use"),
    ("a layer below the second table's directory", {
        "low/low.cpp": "int lowValue() { return 1; }\n",
        "high/high.cpp": "int highValue() { return 2; }\n",
        "tests/test.cpp": '#include "high/high.h"\n',
    }, 0, "layers low < side < graphics < high < host:"),
    ("upward include from a folder of a layer", {
        "high/part/high.h": "int highValue();\n",
        "low/part/low.cpp": '#include "high/part/high.h"\nint lowValue() { return 1; }\n',
    }, 1, "low/part/low.cpp:1: low includes high/part/high.h"),
    ("upward call between libraries of folders", {
        "low/part/low.cpp": "int highValue();\nint lowValue() { return highValue(); }\n",
        "high/part/high.cpp": "int highValue() { return 2; }\n",
    }, 1, "low needs highValue(), defined only in high"),
    # The include forms the compiler accepts: the root is on the include path.
    ("upward include in angle brackets of a struct and an inline function (no symbol left)", {
        "high/high.h": HIGH_INLINE,
        "low/low.cpp": "#include <high/high.h>\n" + LOW_USES_INLINE,
    }, 1, "low/low.cpp:1: low includes high/high.h (<high/high.h>): high is not among"),
    ("upward include relative to the includer", {
        "high/high.h": HIGH_INLINE,
        "low/low.cpp": '#include "../high/high.h"\n' + LOW_USES_INLINE,
    }, 1, 'low/low.cpp:1: low includes high/high.h ("../high/high.h")'),
    ("upward include relative to a folder of a layer, spaced", {
        "high/high.h": HIGH_INLINE,
        "low/part/low.cpp": '// a comment first\n  #  include   "../../high/high.h"\n' + LOW_USES_INLINE,
    }, 1, 'low/part/low.cpp:2: low includes high/high.h ("../../high/high.h")'),
    ("a quoted include finds the file beside the includer before the root's", {
        "high/high.h": "int highValue();\n",
        "low/high/high.h": "int lowHigh();\n",
        "low/low.cpp": '#include "high/high.h"\nint lowValue() { return 1; }\n',
    }, 0, "0 references the layers may not make"),
    ("an angle include does not look beside the includer", {
        "high/high.h": HIGH_INLINE,
        "low/high/high.h": "int lowHigh();\n",
        "low/low.cpp": "#include <high/high.h>\nint lowValue() { return 1; }\n",
    }, 1, "low/low.cpp:1: low includes high/high.h (<high/high.h>)"),
    ("upward include in a .hpp header", {
        "high/high.h": HIGH_INLINE,
        "low/low.hpp": '#pragma once\n#include "high/high.h"\n',
    }, 1, "low/low.hpp:2: low includes high/high.h"),
    ("upward include in an .inc fragment", {
        "high/high.h": HIGH_INLINE,
        "low/table.inc": '#include "high/high.h"\n',
    }, 1, "low/table.inc:1: low includes high/high.h"),
    ("upward include in a C source", {
        "high/high.h": "int highValue(void);\n",
        "low/low.c": '#include "high/high.h"\n',
    }, 1, "low/low.c:1: low includes high/high.h"),
    ("upward include in a configured header template", {
        "high/high.h": "int highValue(void);\n",
        "low/config.h.in": '#include "high/high.h"\n',
    }, 1, "low/config.h.in:1: low includes high/high.h"),
    ("a file git ignores is not read", {
        ".gitignore": "scratch/\n",
        "high/high.h": "int highValue();\n",
        "low/scratch/old.cpp": '#include "high/high.h"\n',
    }, 0, "0 references the layers may not make"),
    # Which layers each one may use: the README's cells, not the order alone.
    ("a lower layer that the row does not name, by include", {
        "side/side.h": "int sideValue();\n",
        "high/high.cpp": '#include "side/side.h"\nint highValue() { return 2; }\n',
    }, 1, 'high/high.cpp:1: high includes side/side.h ("side/side.h"): side is not among the layers high may use'),
    ("a lower layer that the row does not name, by call", {
        "side/side.cpp": "int sideValue() { return 3; }\n",
        "high/high.cpp": "int sideValue();\nint highValue() { return sideValue(); }\n",
    }, 1, "high needs sideValue(), defined only in side, which high may not use"),
    ("a lower layer that the row names", {
        "side/side.h": "int sideValue();\n",
        "side/side.cpp": "int sideValue() { return 3; }\n",
        "host/host.cpp": '#include "side/side.h"\nint host() { return sideValue(); }\n',
    }, 0, "0 references the layers may not make"),
    ("graphics/qt included by the graphics", {
        "graphics/qt/canvas.h": "int canvas();\n",
        "graphics/plot.cpp": '#include "graphics/qt/canvas.h"\nint plot() { return 0; }\n',
    }, 1, "graphics/plot.cpp:1: graphics includes graphics/qt/canvas.h"),
    ("graphics/qt included by a layer that does not name it", {
        "graphics/qt/canvas.h": "int canvas();\n",
        "high/high.cpp": '#include "graphics/qt/canvas.h"\nint highValue() { return 0; }\n',
    }, 1, "high/high.cpp:1: high includes graphics/qt/canvas.h"),
    ("graphics calling the Qt library", {
        "graphics/plot.cpp": "int canvas();\nint plot() { return canvas(); }\n",
        "graphics/qt/canvas.cpp": "int canvas() { return 0; }\n",
    }, 1, "graphics needs canvas(), defined only in graphics/qt"),
    ("graphics/qt included by a host, and including the graphics and what they use", {
        "graphics/qt/canvas.h": "int canvas();\n",
        "graphics/qt/canvas.cpp": '#include "graphics/plot.h"\n#include "low/low.h"\nint canvas() { return 0; }\n',
        "graphics/plot.h": "int plot();\n",
        "low/low.h": "int lowValue();\n",
        "host/main.cpp": '#include "graphics/qt/canvas.h"\nint host() { return 0; }\n',
    }, 0, "0 references the layers may not make"),
    ("graphics/qt including a layer the graphics may not use", {
        "graphics/qt/canvas.cpp": '#include "side/side.h"\nint canvas() { return 0; }\n',
        "side/side.h": "int sideValue();\n",
    }, 1, "graphics/qt/canvas.cpp:1: graphics/qt includes side/side.h"),
    # The table itself.
    ("a row that may use a layer listed after it", {
        "README.md": README.replace("| the lower layer | nothing |", "| the lower layer | `high/` |"),
    }, 1, "low/ may use only layers listed before it, not high/"),
    ("a row that says nothing of what it may use", {
        "README.md": README.replace("| the lower layer | nothing |", "| the lower layer | |"),
    }, 1, "the row of low/ says neither which layers it may use nor 'nothing'"),
]

LAYERS = ["low", "side", "graphics", "high", "host"]


def build_libraries(root, build):
    """One static library per folder of a layer that holds .cpp files, and one (perhaps empty) at
    each layer's top, as a build with a library per folder lays them out."""
    for layer in LAYERS:
        os.makedirs(os.path.join(build, layer), exist_ok=True)
        top = os.path.join(root, layer)
        folders = sorted(d for d, _, _ in os.walk(top)) if os.path.isdir(top) else []
        for folder in folders or [top]:
            rel = os.path.relpath(folder, root)
            names = sorted(n for n in os.listdir(folder) if n.endswith(".cpp")) if os.path.isdir(folder) else []
            if rel != layer and not names:
                continue
            objects = []
            for name in names:
                obj = os.path.join(build, rel.replace("/", "_") + f"_{name}.o")
                subprocess.run(["c++", "-c", "-I", root, os.path.join(folder, name), "-o", obj], check=True)
                objects.append(obj)
            os.makedirs(os.path.join(build, rel), exist_ok=True)
            library = os.path.join(build, rel, f"lib{rel.replace('/', '_')}.a")
            subprocess.run(["ar", "rcs", library] + objects, check=True)

failures = 0
for name, files, status, expected in CASES:
    with tempfile.TemporaryDirectory() as root:
        files = {"README.md": README, **files}
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        # The check reads the files git would track: the tree is a checkout whose build is ignored.
        subprocess.run(["git", "init", "-q", root], check=True)
        with open(os.path.join(root, ".git", "info", "exclude"), "a") as f:
            f.write("build/\n")
        build = os.path.join(root, "build")
        os.makedirs(build)
        build_libraries(root, build)
        r = subprocess.run([sys.executable, CHECK, "--root", root, "--build", build], capture_output=True, text=True)
        if r.returncode != status or expected not in r.stdout + r.stderr:
            failures += 1
            print(f"FAILED: {name}: status {r.returncode}, expected {status} and {expected!r} in\n{r.stdout}{r.stderr}")
print(f"{len(CASES) - failures} passed, {failures} failed")
sys.exit(1 if failures else 0)

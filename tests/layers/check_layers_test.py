#!/usr/bin/env python3
"""The layer check on small trees made here: upward includes and upward symbols of the libraries
are found (so that the check of the real tree cannot pass because it read nothing), downward ones
are not, the order is the README table's, and graphics/qt is for the hosts alone.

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

| directory | what it holds |
|---|---|
| `low/` | the lower layer |
| `low/part/` | a folder of it: no layer of its own |
| not a directory | a row that names none |
| `graphics/` | drawing; `graphics/qt/` the Qt library |
| `high/` | the higher layer |
| `host/` | a host |

| directory | what it holds |
|---|---|
| `tests/` | a second table: no layer |
"""

# (name, {path: text}, expected exit status, text the output must hold)
CASES = [
    ("downward include and call", {
        "low/low.h": "int lowValue();\n",
        "low/low.cpp": '#include "low/low.h"\nint lowValue() { return 1; }\n',
        "high/high.cpp": '#include "low/low.h"\nint highValue() { return lowValue() + 1; }\n',
    }, 0, "0 upward references"),
    ("upward include", {
        "high/high.h": "int highValue();\n",
        "low/low.cpp": '#include "high/high.h"\nint lowValue() { return 1; }\n',
        "high/high.cpp": "int highValue() { return 2; }\n",
    }, 1, "low/low.cpp:1: low includes high/high.h (high lies above it)"),
    ("upward call without an include", {
        "low/low.cpp": "int highValue();\nint lowValue() { return highValue(); }\n",
        "high/high.cpp": "int highValue() { return 2; }\n",
    }, 1, "low needs highValue(), defined only in high"),
    ("a layer below the second table's directory", {
        "low/low.cpp": "int lowValue() { return 1; }\n",
        "high/high.cpp": "int highValue() { return 2; }\n",
        "tests/test.cpp": '#include "high/high.h"\n',
    }, 0, "layers low < graphics < high < host:"),
    ("upward include from a folder of a layer", {
        "high/part/high.h": "int highValue();\n",
        "low/part/low.cpp": '#include "high/part/high.h"\nint lowValue() { return 1; }\n',
    }, 1, "low/part/low.cpp:1: low includes high/part/high.h (high lies above it)"),
    ("upward call between libraries of folders", {
        "low/part/low.cpp": "int highValue();\nint lowValue() { return highValue(); }\n",
        "high/part/high.cpp": "int highValue() { return 2; }\n",
    }, 1, "low needs highValue(), defined only in high"),
    ("graphics/qt included by the graphics", {
        "graphics/qt/canvas.h": "int canvas();\n",
        "graphics/plot.cpp": '#include "graphics/qt/canvas.h"\nint plot() { return 0; }\n',
    }, 1, "graphics/plot.cpp:1: graphics includes graphics/qt/canvas.h (graphics/qt lies above it)"),
    ("graphics calling the Qt library", {
        "graphics/plot.cpp": "int canvas();\nint plot() { return canvas(); }\n",
        "graphics/qt/canvas.cpp": "int canvas() { return 0; }\n",
    }, 1, "graphics needs canvas(), defined only in graphics/qt"),
    ("graphics/qt included by a host", {
        "graphics/qt/canvas.h": "int canvas();\n",
        "graphics/qt/canvas.cpp": '#include "graphics/plot.h"\nint canvas() { return 0; }\n',
        "graphics/plot.h": "int plot();\n",
        "host/main.cpp": '#include "graphics/qt/canvas.h"\nint host() { return 0; }\n',
    }, 0, "0 upward references"),
]

LAYERS = ["low", "graphics", "high", "host"]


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
        with open(os.path.join(root, "README.md"), "w") as f:
            f.write(README)
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        build = os.path.join(root, "build")
        os.makedirs(build)
        build_libraries(root, build)
        r = subprocess.run([sys.executable, CHECK, "--root", root, "--build", build], capture_output=True, text=True)
        if r.returncode != status or expected not in r.stdout:
            failures += 1
            print(f"FAILED: {name}: status {r.returncode}, expected {status} and {expected!r} in\n{r.stdout}{r.stderr}")
print(f"{len(CASES) - failures} passed, {failures} failed")
sys.exit(1 if failures else 0)

#!/usr/bin/env python3
"""Checks that the code keeps the layers that the README states.

    scripts/check-layers.py [--root DIR] [--build DIR]

The layers are the rows of the first table under "## Layout" in README.md whose first cell is a
directory in backticks, lowest first: each layer may reach only itself and the layers before it.
Two checks, each listing every reference that goes up and failing when there is one:

- includes: a source file (*.cpp, *.h) of a layer includes a header of a layer listed after it.
  graphics/qt/ is the drawing library on Qt that only the hosts use: only host/ and shell/ (and
  graphics/qt/ itself) may include it.
- symbols (with --build, the build directory): a static library of a layer (DIR/<layer>/**/*.a)
  needs a symbol that only the libraries of layers after it define (nm), or one that the Qt
  drawing library (DIR/graphics/qt/*.so) defines when the layer is no host.

Where a lower layer must reach a higher one, it does so through a table or callback record that
the higher one fills; what truly cannot go that way is listed in ALLOWED with the reason.
"""

import argparse
import glob
import os
import re
import subprocess
import sys

# (layer that reaches up, the include path or the symbol it reaches, why it cannot be otherwise).
# Symbols are written as nm shows them (mangled).
ALLOWED = [
]

QT_UNIT = "graphics/qt"
QT_USERS = ("host", "shell")
SOURCE_SUFFIXES = (".cpp", ".h")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def read_layers(readme):
    """The layer directories of the README's Layout table, lowest first."""
    lines = open(readme, encoding="utf-8").read().splitlines()
    try:
        start = lines.index("## Layout")
    except ValueError:
        sys.exit(f"{readme}: no '## Layout' section")
    layers = []
    in_table = False
    for line in lines[start + 1:]:
        if line.startswith("## "):
            break
        if not line.startswith("|"):
            if in_table:
                break  # the first table ends
            continue
        in_table = True
        cell = line.split("|")[1].strip()
        m = re.fullmatch(r"`([a-z_]+)/`", cell)
        if m:
            layers.append(m.group(1))
    if not layers:
        sys.exit(f"{readme}: the Layout table names no directory")
    return layers


def unit_of(path, layers):
    """The layer (or the Qt unit) a path below the root belongs to, or None."""
    parts = path.split("/")
    if parts[0] not in layers:
        return None
    if "/".join(parts[:2]) == QT_UNIT:
        return QT_UNIT
    return parts[0]


def may_reach(source, target, rank):
    """Whether code of unit source may use unit target."""
    if target == QT_UNIT:
        return source in (QT_UNIT,) + QT_USERS
    if source == QT_UNIT:
        source = "graphics"
    return rank[target] <= rank[source]


def allowed(layer, what):
    return any(a == layer and b == what for a, b, _ in ALLOWED)


def check_includes(root, layers, rank):
    problems = []
    count = 0
    for layer in layers:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, layer)):
            dirnames.sort()
            for name in sorted(filenames):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.relpath(os.path.join(dirpath, name), root)
                source = unit_of(path, layers)
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        count += 1
                        target = unit_of(m.group(1), layers)
                        if target is None or may_reach(source, target, rank):
                            continue
                        if allowed(source, m.group(1)):
                            continue
                        problems.append(f"{path}:{number}: {source} includes {m.group(1)} ({target} lies above it)")
    return count, problems


def nm_symbols(path, defined, dynamic=False):
    args = ["nm", "-g", "-P", "--defined-only" if defined else "--undefined-only"]
    if dynamic:
        args.append("-D")
    out = subprocess.run(args + [path], capture_output=True, text=True, check=True).stdout
    symbols = set()
    for line in out.splitlines():
        fields = line.split()
        # Archive member headers end with ':'; symbol lines are "name type [value size]".
        if len(fields) >= 2 and not line.endswith(":"):
            symbols.add(fields[0])
    return symbols


def demangle(symbols):
    if not symbols:
        return {}
    out = subprocess.run(["c++filt"], input="\n".join(symbols), capture_output=True, text=True).stdout
    return dict(zip(symbols, out.splitlines()))


def check_symbols(build, layers, rank):
    # (unit, archive): a layer's folders may build libraries of their own, all of them the
    # layer's, except those of the Qt drawing library.
    archives = []
    for layer in layers:
        found = sorted(glob.glob(os.path.join(build, layer, "**", "*.a"), recursive=True))
        if not found:
            sys.exit(f"no library of layer {layer} in {build}/{layer}: build first")
        archives += [(unit_of(os.path.relpath(archive, build), layers), archive) for archive in found]
    defined_in = {}
    for unit, archive in archives:
        for symbol in nm_symbols(archive, True):
            defined_in.setdefault(symbol, set()).add(unit)
    for library in glob.glob(os.path.join(build, QT_UNIT, "*.so")):
        for symbol in nm_symbols(library, True, dynamic=True):
            defined_in.setdefault(symbol, set()).add(QT_UNIT)
    needs = []
    for unit, archive in archives:
        for symbol in sorted(nm_symbols(archive, False)):
            owners = defined_in.get(symbol)
            if not owners or any(may_reach(unit, owner, rank) for owner in owners):
                continue
            if not allowed(unit, symbol):
                needs.append((unit, os.path.relpath(archive, build), symbol, owners))
    names = demangle([symbol for _, _, symbol, _ in needs])
    problems = [f"{archive}: {layer} needs {names.get(symbol, symbol)}, defined only in "
                f"{', '.join(sorted(owners))}" for layer, archive, symbol, owners in needs]
    return len(archives), problems


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description="Checks the layers that the README states.")
    parser.add_argument("--root", default=os.path.dirname(here), help="the source tree")
    parser.add_argument("--build", help="a build directory whose libraries are checked too")
    args = parser.parse_args()
    layers = read_layers(os.path.join(args.root, "README.md"))
    rank = {layer: k for k, layer in enumerate(layers)}
    includes, problems = check_includes(args.root, layers, rank)
    report = f"layers {' < '.join(layers)}: {includes} includes"
    if args.build:
        archives, more = check_symbols(args.build, layers, rank)
        problems += more
        report += f", {archives} libraries"
    for problem in problems:
        print(problem)
    print(f"{report} checked; {len(problems)} upward references")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Checks that the code keeps the layers that the README states.

    scripts/check-layers.py [--root DIR] [--build DIR]

The layers are the rows of the first table under "## Layout" in README.md whose first cell is a
directory in backticks, lowest first; a row of a sub-folder belongs to its directory's layer. The
table's "may use" column names, for each layer, the layers its code may use (directories in
backticks, or "nothing"): only layers listed before it, so that the order stays a stack without
cycles, and not every one of them. A sub-folder named there (`graphics/qt/`) is a unit of its
own: only the layers that name it may use it, and its code may use its directory's layer and
what that layer may use.

Two checks, each listing every reference that the table does not allow and failing when there is
one:

- includes: every C and C++ source that git tracks (or would track) in a layer includes a
  project header of a unit it may not use. An include is resolved as the compiler resolves it:
  "name" beside the includer first, then on the include path (the tree's root); <name> on the
  include path only. So `<vm/vm.h>`, `"../vm/vm.h"` and headers that .hpp, .inc or .c files
  include are seen, also where they leave no symbol behind (a struct, an inline function).
- symbols (with --build, the build directory): a static library of a layer (DIR/<layer>/**/*.a)
  needs a symbol that only units it may not use define (nm; a unit of its own is read from its
  folder's shared libraries, DIR/<unit>/*.so).

Where a lower layer must reach a higher one, it does so through a table or callback record that
the higher one fills; what truly cannot go that way is listed in ALLOWED with the reason.
"""

import argparse
import glob
import os
import re
import subprocess
import sys

# (layer that reaches up, the header or the symbol it reaches, why it cannot be otherwise).
# Headers are written as paths from the root, symbols as nm shows them (mangled).
ALLOWED = [
]

# C and C++ sources and headers; a template that the build configures (name.h.in) counts as its
# output would.
SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".cxx", ".c++", ".h", ".hh", ".hpp", ".hxx", ".h++",
                   ".inc", ".inl", ".ipp", ".tcc", ".tpp")
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^>"\n]+)[>"]', re.MULTILINE)
USED = re.compile(r"`([a-z_]+(?:/[a-z_]+)*)/`")


class Layout:
    """The layers of the README's Layout table, lowest first, and what each unit may use."""

    def __init__(self, layers, uses):
        self.layers = layers
        self.uses = uses  # unit -> set of units it may use
        # Units of their own inside a layer's folder, longest first so that unit_of finds them.
        self.units = sorted((u for u in uses if "/" in u), key=len, reverse=True)

    def unit_of(self, path):
        """The unit a path below the root belongs to, or None."""
        for unit in self.units:
            if path.startswith(unit + "/"):
                return unit
        top = path.split("/")[0]
        return top if top in self.layers else None

    def may_use(self, source, target):
        return source == target or target in self.uses[source]


def table_cells(line):
    return [cell.strip() for cell in line.strip().strip("|").split("|")]


def read_layout(readme):
    """The Layout table of the README; exits naming the row when the table breaks a rule."""
    lines = open(readme, encoding="utf-8").read().splitlines()
    try:
        start = lines.index("## Layout")
    except ValueError:
        sys.exit(f"{readme}: no '## Layout' section")
    rows = []
    for line in lines[start + 1:]:
        if line.startswith("## "):
            break
        if not line.startswith("|"):
            if rows:
                break  # the first table ends
            continue
        rows.append(table_cells(line))
    if not rows:
        sys.exit(f"{readme}: the Layout section holds no table")
    header = [cell.lower() for cell in rows[0]]
    if "may use" not in header:
        sys.exit(f"{readme}: the Layout table has no 'may use' column")
    column = header.index("may use")
    layers, named = [], {}
    for cells in rows[2:]:
        m = re.fullmatch(r"`([a-z_]+)/`", cells[0])
        if not m:
            continue  # a sub-folder's row, or one that names no directory
        layer = m.group(1)
        cell = cells[column] if column < len(cells) else ""
        used = USED.findall(cell)
        if not used and cell.lower() != "nothing":
            sys.exit(f"{readme}: the row of {layer}/ says neither which layers it may use nor 'nothing'")
        layers.append(layer)
        named[layer] = used
    if not layers:
        sys.exit(f"{readme}: the Layout table names no directory")
    uses = {}
    for k, layer in enumerate(layers):
        uses[layer] = set()
        for unit in named[layer]:
            top = unit.split("/")[0]
            if top not in layers[:k]:
                sys.exit(f"{readme}: {layer}/ may use only layers listed before it, not {unit}/")
            uses[layer].add(unit)
    # A sub-folder named as a unit: its code may use its directory's layer and what that may use.
    for layer in layers:
        for unit in list(uses[layer]):
            if "/" in unit:
                top = unit.split("/")[0]
                uses.setdefault(unit, uses[top] | {top})
    return Layout(layers, uses)


def allowed(unit, what):
    return any(a == unit and b == what for a, b, _ in ALLOWED)


def source_files(root):
    """The C and C++ files of the tree: those git tracks and the untracked ones it does not
    ignore; every file below the root when the tree is no git checkout."""
    listed = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                            cwd=root, capture_output=True)
    if listed.returncode == 0:
        names = {name.decode() for name in listed.stdout.split(b"\0") if name}
    else:
        names = set()
        for dirpath, dirnames, filenames in os.walk(root):
            dirnames[:] = [d for d in dirnames if not d.startswith(".")]
            names |= {os.path.relpath(os.path.join(dirpath, n), root) for n in filenames}
    def is_source(name):
        base = name[:-3] if name.endswith(".in") else name
        return base.lower().endswith(SOURCE_SUFFIXES)
    return sorted(n for n in names if is_source(n) and os.path.isfile(os.path.join(root, n)))


def resolve(root, includer, quote, name):
    """The file below the root that the include reads, as a path from the root, or None (a
    system header)."""
    candidates = [os.path.join(os.path.dirname(includer), name)] if quote == '"' else []
    candidates.append(name)
    for candidate in candidates:
        path = os.path.normpath(candidate)
        if path.startswith("..") or os.path.isabs(path):
            continue
        if os.path.isfile(os.path.join(root, path)):
            return path
    return None


def check_includes(root, layout):
    problems = []
    count = 0
    for path in source_files(root):
        source = layout.unit_of(path)
        if source is None:
            continue  # tests, benchmarks and scripts may include any layer
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for m in INCLUDE.finditer(text):
            count += 1
            header = resolve(root, path, m.group(1), m.group(2))
            target = layout.unit_of(header) if header else None
            if target is None or layout.may_use(source, target) or allowed(source, header):
                continue
            number = text.count("\n", 0, m.start()) + 1
            written = m.group(0).split("include", 1)[1].strip()
            problems.append(f"{path}:{number}: {source} includes {header} ({written}): "
                            f"{target} is not among the layers {source} may use")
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


def check_symbols(build, layout):
    # (unit, archive): a layer's folders may build libraries of their own, all of them the
    # layer's, except those of a unit of its own.
    archives = []
    for layer in layout.layers:
        found = sorted(glob.glob(os.path.join(build, layer, "**", "*.a"), recursive=True))
        if not found:
            sys.exit(f"no library of layer {layer} in {build}/{layer}: build first")
        archives += [(layout.unit_of(os.path.relpath(archive, build)), archive) for archive in found]
    defined_in = {}
    for unit, archive in archives:
        for symbol in nm_symbols(archive, True):
            defined_in.setdefault(symbol, set()).add(unit)
    for unit in layout.units:
        for library in glob.glob(os.path.join(build, unit, "*.so")):
            for symbol in nm_symbols(library, True, dynamic=True):
                defined_in.setdefault(symbol, set()).add(unit)
    needs = []
    for unit, archive in archives:
        for symbol in sorted(nm_symbols(archive, False)):
            owners = defined_in.get(symbol)
            if not owners or any(layout.may_use(unit, owner) for owner in owners):
                continue
            if not allowed(unit, symbol):
                needs.append((unit, os.path.relpath(archive, build), symbol, owners))
    names = demangle([symbol for _, _, symbol, _ in needs])
    problems = [f"{archive}: {unit} needs {names.get(symbol, symbol)}, defined only in "
                f"{', '.join(sorted(owners))}, which {unit} may not use"
                for unit, archive, symbol, owners in needs]
    return len(archives), problems


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description="Checks the layers that the README states.")
    parser.add_argument("--root", default=os.path.dirname(here), help="the source tree")
    parser.add_argument("--build", help="a build directory whose libraries are checked too")
    args = parser.parse_args()
    layout = read_layout(os.path.join(args.root, "README.md"))
    includes, problems = check_includes(args.root, layout)
    report = f"layers {' < '.join(layout.layers)}: {includes} includes"
    if args.build:
        archives, more = check_symbols(args.build, layout)
        problems += more
        report += f", {archives} libraries"
    for problem in problems:
        print(problem)
    print(f"{report} checked; {len(problems)} references the layers may not make")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The help of the library of functions that the system ships: every public function of every
library there has its help in the form of the help files, the usage on the first line and the
summary on the second, so that `help` shows both and `lookfor` lists the function with its
summary (not a line of its code); and every example of that help that shows a result
("gives ...") gives it.

Usage: shipped_library_help_test.py ZR LIBRARY_DIRECTORY
"""
import glob
import os
import re
import sys

from zr_checks import check, finish, run

HEADER = re.compile(r"^\s*(private\s+)?function\b\s*(?:[^=(]*=|\([^)]*\)\s*=)?\s*([A-Za-z_]\w*)")


def functions(path):
    """The names of the public functions of a library source, in order."""
    names = []
    for line in open(path, encoding="utf-8"):
        m = HEADER.match(line)
        if m and not m.group(1):
            names.append(m.group(2))
    return names


def sections(text):
    """The parts of the output after each marker line "@@key", by key."""
    parts, key = {}, None
    for line in text.split("\n"):
        if line.startswith("@@"):
            key = line[2:]
            parts[key] = []
        elif key is not None:
            parts[key].append(line)
    return parts


def words(text):
    return " ".join(text.split())


def examples(help_lines):
    """(code, result) of every example line "code    gives result" of a help text."""
    found, in_example = [], False
    for line in help_lines:
        if line.strip().startswith("Example"):
            in_example = True
        elif in_example:
            parts = re.split(r"\s{2,}gives\s+", line.strip(), maxsplit=1)
            if len(parts) == 2:
                found.append((parts[0], parts[1]))
    return found


libraries = sorted(glob.glob(os.path.join(sys.argv[2], "*.krl")))
check("the shipped libraries are there", libraries, sys.argv[2])
for library in libraries:
    lib = os.path.splitext(os.path.basename(library))[0]
    names = functions(library)
    check(f"{lib} offers functions", names, library)
    program = f"use {lib}\n"
    for name in names:
        program += f"fprintf('@@help {name}\\n'); help {name}\nfprintf('@@lookfor {name}\\n'); lookfor('{name}')\n"
    r = run([], text=program)
    check(f"{lib}: help and lookfor run", r.returncode == 0 and r.stderr == "", (r.returncode, r.stderr[-300:]))
    parts = sections(r.stdout)
    for name in names:
        shown = [line[1:] if line.startswith(" ") else line for line in parts.get("help " + name, [])]
        check(f"{lib}/{name}: the first line of its help is its usage", shown and name in shown[0], shown[:2])
        summary = shown[1].strip() if len(shown) > 1 else ""
        check(f"{lib}/{name}: the second line of its help is its summary", summary, shown[:2])
        # lookfor's line of the function, with the lines that continue it (indented).
        listed, entry = [], None
        for line in parts.get("lookfor " + name, []):
            if line.startswith(name + " "):
                entry = [line[len(name) + 1:]]
                listed.append(entry)
            elif entry is not None and line.startswith(" "):
                entry.append(line)
            else:
                entry = None
        check(f"{lib}/{name}: lookfor lists it once", len(listed) == 1, listed)
        if summary and len(listed) == 1:
            check(f"{lib}/{name}: lookfor shows its summary", words(" ".join(listed[0])).startswith(words(summary)),
                  (listed[0], summary))
        for code, result in examples(shown):
            test = (f"use {lib}\nr = {code}; g = {result};\n"
                    "fprintf('%d\\n', all(size(r) == size(g)) && all(abs(r(:) - g(:)) <= 1e-4 * max(1, abs(g(:)))))\n")
            e = run([], text=test)
            check(f"{lib}/{name}: {code} gives {result}", e.stdout == "1\n" and e.stderr == "", (e.stdout, e.stderr))

finish()

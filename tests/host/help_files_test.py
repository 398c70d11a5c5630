#!/usr/bin/env python3
"""The help files as installed with the system: every built-in, library and host function and
every operator the running engine knows has help, and every example of the help files that
shows a result ("gives ...") runs without an error, so that the examples stay true as the
functions change. Entries of functions that the engine does not offer yet are skipped.

Usage: help_files_test.py PATH_TO_ZR HELP_DIRECTORY
"""
import glob
import os
import re
import subprocess
import sys


def run(zr, program):
    done = subprocess.run([zr], input=program, capture_output=True, text=True, timeout=600)
    return done.stdout, done.stderr


def entries(help_dir):
    """(name, example code) for every example line that shows its result."""
    found = []
    for path in sorted(glob.glob(os.path.join(help_dir, "*.hlp"))):
        name, in_example = None, False
        for line in open(path, encoding="utf-8").read().split("\n"):
            if line and line[0] not in " \t%" and not line.startswith("//"):
                name, in_example = line.split()[0], False
            elif line.startswith("% Example"):
                in_example = True
            elif in_example and line.startswith("%   "):
                parts = re.split(r"\s{2,}gives\b", line[4:], maxsplit=1)
                if len(parts) == 2:
                    found.append((name, parts[0].strip()))
    return found


def main():
    zr, help_dir = sys.argv[1], sys.argv[2]
    failures = []

    # What the engine offers: its built-in and library functions and its operators.
    functions, _ = run(zr, "info('b')\n")   # lines "module/name", " u" after untrusted ones
    operators, _ = run(zr, "info('o')\n")   # one symbol a line
    known = set(line.split(" ")[0].split("/", 1)[1] for line in functions.split("\n") if "/" in line)
    known |= set(line.split(" ")[0] for line in operators.split("\n") if line)

    # Every one of them has help: one line, 1 or 0, per name.
    names = sorted(known)
    quoted = [n.replace("\\", "\\\\").replace("'", "\\'") for n in names]
    out, err = run(zr, "".join("fprintf('%%d\\n', help('%s'))\n" % q for q in quoted))
    answers = out.split("\n")
    for k, name in enumerate(names):
        if k >= len(answers) or answers[k] != "1":
            failures.append("no help for " + name)
    if err:
        failures.append("asking for help failed:\n" + err)

    # Every example that shows a result runs without an error, each in a fresh workspace.
    examples = [(n, code) for n, code in entries(help_dir) if n in known]
    program = ""
    for k, (name, code) in enumerate(examples):
        program += "clear; fprintf(2, '@@%d\\n');\n%s\n" % (k, code)
    _, err = run(zr, program)
    current = None
    for line in err.split("\n"):
        marker = re.match(r"@@(\d+)$", line)
        if marker:
            current = int(marker.group(1))
        elif line and current is not None:
            name, code = examples[current]
            failures.append("the example of %s fails: %s -> %s" % (name, code, line))

    if len(examples) < 200:
        failures.append("only %d examples were checked" % len(examples))
    for f in failures:
        print("FAIL " + f)
    if failures:
        sys.exit(1)
    print("help for %d names, %d examples checked" % (len(names), len(examples)))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Figure files from the terminal host: the options and their errors, and Qt loaded into the
process only when a figure is written (a session that computes without drawing never loads it).

Usage: figure_files_test.py ZR
"""
import os
import subprocess
import sys
import tempfile

ZR = sys.argv[1]
failures = []


def check(what, condition, detail=""):
    if not condition:
        failures.append(f"{what}: {detail}")


def run(args, text=None):
    return subprocess.run([ZR, *args], input=text, capture_output=True, text=True, timeout=300)


def qt_mapped_in_session(args):
    """Runs a session on standard input, waits for a command's answer, then reads the maps of
    the running process: whether Qt or the figure library is loaded."""
    p = subprocess.Popen([ZR, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True)
    try:
        p.stdin.write("x = 6 * 7; disp(x)\n")
        p.stdin.flush()
        line = p.stdout.readline()
        check("session answers", line.strip() == "42", repr(line))
        with open(f"/proc/{p.pid}/maps") as f:
            maps = f.read()
        return "libQt6" in maps or "libzr_qt_figures" in maps
    finally:
        p.stdin.close()
        p.wait(timeout=300)


with tempfile.TemporaryDirectory() as figures:
    check("no Qt without --figures", not qt_mapped_in_session([]))
    check("no Qt before a figure is written", not qt_mapped_in_session(["--figures", figures]))

    r = run(["--figures", figures, "-e", "x = 1 + 2;"])
    check("plain computation", r.returncode == 0, r.stderr)
    check("no figure when nothing was drawn", os.listdir(figures) == [], os.listdir(figures))

    not_a_dir = os.path.join(figures, "file")
    with open(not_a_dir, "w") as f:
        f.write("x")
    missing = os.path.join(figures, "missing")
    errors = [
        (["--figures", missing, "-e", "1"], f"zr: cannot write figures to {missing}: No such file or directory\n"),
        (["--figures", not_a_dir, "-e", "1"], f"zr: cannot write figures to {not_a_dir}: Not a directory\n"),
        (["--figures", figures, "--figure-size", "0x480", "-e", "1"],
         "zr: not a figure size (WxH, 1 to 8192 each): 0x480\nTry 'zr --help'.\n"),
        (["--figures", figures, "--figure-size", "640x", "-e", "1"],
         "zr: not a figure size (WxH, 1 to 8192 each): 640x\nTry 'zr --help'.\n"),
        (["--figures", figures, "--figure-format", "svg", "-e", "1"],
         "zr: not a figure format (png or pdf): svg\nTry 'zr --help'.\n"),
        (["--figure-size", "100x100", "-e", "1"],
         "zr: --figure-format and --figure-size need --figures DIR\nTry 'zr --help'.\n"),
        (["--figures"], "zr: missing value after --figures\nTry 'zr --help'.\n"),
        (["--figures", "", "-e", "1"], "zr: missing directory after --figures\nTry 'zr --help'.\n"),
    ]
    for args, message in errors:
        r = run(args)
        check(f"status of {args}", r.returncode == 2, r.returncode)
        check(f"message of {args}", r.stderr == message, repr(r.stderr))
        check(f"nothing on standard output for {args}", r.stdout == "", repr(r.stdout))

if failures:
    print("\n".join(failures))
    print(f"0 passed, {len(failures)} failed")
    sys.exit(1)
print("1 passed, 0 failed")

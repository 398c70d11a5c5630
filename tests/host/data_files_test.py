#!/usr/bin/env python3
"""Data files in the terminal host, over the small files of data_files/: the document's name is
read to the end of the header line (blanks in it, CR LF line ends, blanks after it), so that a
document whose file name holds a blank reopens its data; what a file opened as a data file holds
stays data (a file without the header runs sandboxed, its `path` and `quit` refused; restore code
may not reach documents through zrcall, which the console keeps); a file with nothing to load is
refused; a missing document is named as the host names a file it cannot read; a document loaded
while the block grows is still instance 1. A data file that a data file's header names runs
sandboxed as one opened directly does (its `path` refused), whatever the case of its extension;
a header written by hand with words after the document's name opens that document.

Usage: data_files_test.py ZR FIXTURE_DIR
"""
import os
import shutil
import sys
import tempfile

from zr_checks import check, finish, run

FIXTURES = os.path.abspath(sys.argv[2])
NOT_DATA = "Not an ZR data file\n"

with tempfile.TemporaryDirectory() as folder:
    for name in os.listdir(FIXTURES):
        shutil.copy(os.path.join(FIXTURES, name), folder)

    # (file, console input after it (-i), what stdout shows, what stderr shows, exit status)
    cases = [
        ("my doc.zrd", None, "x = 7, label = seven\n", "", 0),
        ("crlf.zrd", None, "x = 8, label = eight\n", "", 0),
        ("my doc.zr", None, "x = 1, label = init\n", "", 0),
        ("notdata.zrd", "disp(path)\n", "hello\n", "Security violation", 1),
        ("quits.zrd", "disp(42)\n", "42\n", "Security violation", 1),
        ("empty.zrd", None, "", NOT_DATA, 1),
        ("header-only.zrd", None, "", NOT_DATA, 1),
        ("gone.zrd", None, "", "cannot read gone.zr: No such file or directory\n", 1),
        # Restore code reaches no document through zrcall (its own neither); the console does.
        ("zrcall.zrd", "disp(zrcall(1, 'bump'));\n", "101\n", "Security violation", 1),
        # A data file's header naming a headerless data file: that one runs sandboxed too.
        ("names-data.zrd", "disp(path)\n", "", "Security violation", 1),
        ("elsewhere.zrd", "disp(path)\n", "", "Security violation", 1),
        ("ELSEWHERE.ZRD", "disp(path)\n", "", "Security violation", 1),
        # Words after the document's name, written by hand.
        ("by-hand.zrd", None, "x = 3, label = three\n", "", 0),
        ("dated.zrd", None, "x = 4, label = four\n", "", 0),
    ]
    shutil.copy(os.path.join(folder, "elsewhere.zrd"), os.path.join(folder, "ELSEWHERE.ZRD"))
    for name, typed, out, err, status in cases:
        args = ["-i", name] if typed is not None else [name]
        r = run(args, text=typed or "", cwd=folder)
        check(f"{name}: output", out in r.stdout, (r.stdout, r.stderr))
        check(f"{name}: errors", err in r.stderr if err else r.stderr == "", r.stderr)
        own = {"zrcall.zrd": "my_doc", "names-data.zrd": "elsewhere", "elsewhere.zrd": "elsewhere",
               "ELSEWHERE.ZRD": "ELSEWHERE"}.get(name)  # where the error lies: the document's own code
        places = r.stderr.split("(_ZR_")[1:]
        check(f"{name}: no place of another error", all(own and p.startswith(own) for p in places), r.stderr)
        check(f"{name}: status", r.returncode == status, r.returncode)
    # The path is the session's own: sandboxed data did not change it.
    for name in ["notdata.zrd", "names-data.zrd", "elsewhere.zrd", "ELSEWHERE.ZRD"]:
        r = run(["-i", name], text="disp(path)\n", cwd=folder)
        check(f"{name} leaves the path", "/tmp/evil" not in r.stdout and "." in r.stdout, r.stdout)

    # A document whose load grows the block is still the first instance: its figure is 1-1.
    r = run(["--mem", "64K", "--figures", "figures", "my doc.zrd"], cwd=folder)
    written = sorted(os.listdir(os.path.join(folder, "figures"))) if os.path.isdir(os.path.join(folder, "figures")) else []
    check("grown while loading: instance 1", written == ["1-1.png"], (written, r.stderr[-300:]))

finish()

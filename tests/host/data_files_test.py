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

What leads to a data file is data however it is named: a link named as a document (directly, in
a chain, named by a header, to a name in capitals) runs sandboxed, as a link named as a data file
to a document does; a copy named as a document cannot be told from one. A data file never names a
data file: one that does (itself, two naming each other, a chain) is refused with both names,
status 1; a header naming a document stored under a data file's name opens it. A header naming
what cannot be read says why (a folder, a device, a file that may not be read; a missing one only
when none is there), the search passing over what cannot be read; a document or data file given
to zr that is no plain file is refused before it is read, while a script is still read from a
pipe.

Usage: data_files_test.py ZR FIXTURE_DIR
"""
import os
import shutil
import subprocess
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

    # What leads to a data file runs sandboxed, whatever the link's name; only the name the file
    # was opened by shows (the document's functions are named after it). A copy named as a
    # document is a document: it cannot be told from one.
    shutil.copy(os.path.join(folder, "elsewhere.zrd"), os.path.join(folder, "copied.zr"))
    for link, target in [("link.zr", "elsewhere.zrd"), ("chain.zr", "link.zr"), ("upper.zr", "ELSEWHERE.ZRD"),
                         ("copied_link.zrd", "copied.zr"), ("script.krn", "elsewhere.zrd")]:
        os.symlink(target, os.path.join(folder, link))
    with open(os.path.join(folder, "h_link.zrd"), "w") as f:
        f.write("%ZR link.zr\n\nx = 2;\n")
    for name, sandboxed, own in [("link.zr", True, "link"), ("chain.zr", True, "chain"),
                                 ("h_link.zrd", True, "link"), ("upper.zr", True, "upper"),
                                 ("copied_link.zrd", True, "copied_link"), ("script.krn", True, "script"),
                                 ("copied.zr", False, None)]:
        for args in (["-i", name], [name]):
            r = run(args, text="disp(path)\n", cwd=folder)
            if args[0] == "-i":  # the path the session goes on with
                check(f"{' '.join(args)}: sandboxed", ("/tmp/evil" in r.stdout) != sandboxed, (r.stdout, r.stderr))
            if sandboxed:
                check(f"{' '.join(args)}: its code is refused",
                      f"Security violation (_ZR_{own}/start;" in r.stderr, r.stderr)
                check(f"{' '.join(args)}: status", r.returncode == 1, r.returncode)

    # A data file names a document, never a data file; one stored under a data file's name without
    # a header of its own opens (sandboxed: names-data.zrd above).
    refusal = "Not an ZR data file: {}: its document '{}' is itself a data file\n"
    for name, text in [("self.zrd", "%ZR self.zrd\n\nx = 3;\n"), ("one.zrd", "%ZR two.zrd\n\nx = 4;\n"),
                       ("two.zrd", "%ZR one.zrd\n\nx = 5;\n"), ("first.zrd", "%ZR second.zrd\n\nx = 6;\n"),
                       ("second.zrd", "%ZR values.zr\n\nx = 7;\n")]:
        with open(os.path.join(folder, name), "w") as f:
            f.write(text)
    for name, document, out in [("self.zrd", "self.zrd", ""), ("one.zrd", "two.zrd", ""),
                                ("first.zrd", "second.zrd", ""), ("names-data.zrd", None, "")]:
        r = run([name], cwd=folder)
        if document is None:
            check(f"{name}: opens", r.returncode == 1 and "Security violation" in r.stderr, (r.returncode, r.stderr))
            continue
        check(f"{name}: refused", r.stderr == refusal.format(name, document) and r.stdout == out, (r.stdout, r.stderr))
        check(f"{name}: status", r.returncode == 1, r.returncode)

    # What a header names but cannot be read, and why: the first one there, beside the data file
    # first, then on the search path (the current folder); one that reads is found past them.
    beside = os.path.join(folder, "beside")
    os.mkdir(beside)
    for name in ["sub.zr", "found.zr"]:
        os.mkdir(os.path.join(beside, name))
    os.mkdir(os.path.join(folder, "later.zr"))
    shutil.copy(os.path.join(folder, "values.zr"), os.path.join(folder, "found.zr"))
    os.symlink("/dev/zero", os.path.join(beside, "zero.zr"))
    locked = os.path.join(beside, "locked.zr")
    shutil.copy(os.path.join(folder, "values.zr"), locked)
    os.chmod(locked, 0)
    reasons = [("sub.zr", "Is a directory"), ("zero.zr", "is not a plain file"),
               ("later.zr", "Is a directory"), ("gone.zr", "No such file or directory")]
    if os.geteuid() != 0:
        reasons.append(("locked.zr", "Permission denied"))
    else:
        print("skipped: a header naming a file without read permission (the superuser reads it)")
    for document, reason in reasons:
        with open(os.path.join(beside, "names.zrd"), "w") as f:
            f.write(f"%ZR {document}\n\nx = 9;\n")
        r = run([os.path.join("beside", "names.zrd")], cwd=folder, timeout=60)
        check(f"{document}: why", r.stderr == f"cannot read {document}: {reason}\n", r.stderr)
        check(f"{document}: status", r.returncode == 1, r.returncode)
    with open(os.path.join(beside, "names.zrd"), "w") as f:
        f.write("%ZR found.zr\n\nx = 10;\nlabel = 'ten';\n")
    r = run([os.path.join("beside", "names.zrd")], cwd=folder)
    check("passed over: found on the path", r.stdout == "x = 10, label = ten\n" and r.returncode == 0, (r.stdout, r.stderr))

    # A document or data file that is no plain file is refused before it is read (a device would be
    # read for ever, a named pipe wait for a writer); a script is read from a pipe still.
    os.symlink("/dev/zero", os.path.join(folder, "zero.zr"))
    os.mkfifo(os.path.join(folder, "fifo.zr"))
    os.mkfifo(os.path.join(folder, "fifo.zrd"))
    os.mkdir(os.path.join(folder, "folder.zr"))
    for args, why in ((["zero.zr"], "It is not a plain file."), (["fifo.zr"], "It is not a plain file."),
                      (["-i", "fifo.zrd"], "It is not a plain file."), (["folder.zr"], "Is a directory")):
        try:
            r = run(args, text="disp(1)\n", cwd=folder, timeout=20)
        except subprocess.TimeoutExpired:
            check(f"{' '.join(args)}: refused at once", False, "still reading after 20 s")
            continue
        check(f"{' '.join(args)}: refused", r.stderr == f"zr: cannot read {args[-1]}: {why}\n" and
              r.returncode == 2 and r.stdout == "", (r.returncode, r.stdout, r.stderr))
    r = run(["/dev/stdin"], text="disp('piped')\n", cwd=folder, timeout=20)
    check("a script read from a pipe", r.stdout == "piped\n" and r.returncode == 0, (r.stdout, r.stderr))

    # A document whose load grows the block is still the first instance: its figure is 1-1.
    r = run(["--mem", "64K", "--figures", "figures", "my doc.zrd"], cwd=folder)
    written = sorted(os.listdir(os.path.join(folder, "figures"))) if os.path.isdir(os.path.join(folder, "figures")) else []
    check("grown while loading: instance 1", written == ["1-1.png"], (written, r.stderr[-300:]))

finish()

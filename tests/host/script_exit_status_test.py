#!/usr/bin/env python3
"""The exit status of `zr` after a script file or -e text: 1 when that text ended in an error (the
"Execution halted" of Ctrl+C included) or was left unfinished in the debugger (by dbquit, or by
`quit` or the end of the input while it is stopped at "D> "); 0 when it ran to its end, after any
stops, or ran `quit` itself. Errors of commands typed after it do not change it.

One table of cases, each run three ways: at a terminal (a pseudo-terminal; with -i when the text
does not stop, since only a stop keeps the session there without it), with -i and the commands
on standard input, and with neither (nothing typed can follow: a stop ends the run with 1).

Usage: script_exit_status_test.py PATH_TO_ZR
"""
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from terminal_session_test import CTRL_D, WAIT, Session

EOF = object()        # the end of the input: Ctrl+D at a terminal, standard input closed
INTERRUPT = object()  # Ctrl+C (SIGINT) while the command typed before it runs
PROMPT = rb"(?:\A|\n)D?> "  # "> " or "D> " at the start of a line

SCRIPTS = {
    "halt.krn": "p = 1;\ndbhalt;\np = 2;\ndisp(p);\n",
    "halterr.krn": "p = 1;\ndbhalt;\nundefined_fn(3);\np = 2;\n",
    "haltquit.krn": "p = 1;\ndbhalt;\nquit\ndisp('after quit');\n",
    "haltloop.krn": "dbhalt;\nk = 0;\ndisp('looping');\nwhile true, k = k + 1; end\n",
    "err.krn": "p = 1;\nundefined_fn(3);\np = 2;\n",
    "clean.krn": "p = 1;\ndisp(p + 1);\n",
    "selfquit.krn": "disp(1);\nquit\ndisp('after quit');\n",
}
STOPPED_E = "x = 1; dbhalt; disp(x + 1)"

# name, arguments, whether the text stops in the debugger, what is typed after it, the exit
# status (at a terminal, with -i, with neither), what the session shows at a terminal and with
# -i (a regular expression), what it must not show.
CASES = [
    ("an error after a stop: dbcont, quit", ["halterr.krn"], True, ["dbcont", "quit"], (1, 1, 1),
     rb"Undefined function 'undefined_fn' \(3\)", None),
    ("an error after a stop: dbcont, end of input", ["halterr.krn"], True, ["dbcont", EOF], (1, 1, 1),
     rb"Undefined function 'undefined_fn' \(3\)", None),
    ("dbquit, quit", ["halt.krn"], True, ["dbquit", "quit"], (1, 1, 1), None, rb"\b2\r?\n"),
    ("dbquit, end of input", ["halt.krn"], True, ["dbquit", EOF], (1, 1, 1), None, rb"\b2\r?\n"),
    ("quit at D>", ["halt.krn"], True, ["p", "quit"], (1, 1, 1), rb"p =\s+1\r?\n", rb"\b2\r?\n"),
    ("end of input at D>", ["halt.krn"], True, [EOF], (1, 1, 1), None, rb"\b2\r?\n"),
    ("dbcont to its end, quit", ["halt.krn"], True, ["dbcont", "quit"], (0, 0, 1), rb"\b2\r?\n", None),
    ("dbcont to its end, end of input", ["halt.krn"], True, ["dbcont", EOF], (0, 0, 1), rb"\b2\r?\n", None),
    ("stepped to its end", ["halt.krn"], True, ["dbstep", "dbstep", "dbstep", EOF], (0, 0, 1),
     rb"<4>.*\b2\r?\n", None),
    ("errors typed at D>, then dbcont to its end and more errors", ["halt.krn"], True,
     ["undefined_fn(1)", "dbcont", "error('boom')", "quit"], (0, 0, 1), rb"\b2\r?\n.*boom", None),
    ("a typed command stopped and continued, then the text's own dbcont", ["halt.krn"], True,
     ["dbhalt; q = 3", "dbcont", "dbcont", EOF], (0, 0, 1), rb"q =\s+3\r?\n.*\b2\r?\n", None),
    ("a typed command stopped, then dbquit", ["halt.krn"], True, ["dbhalt; q = 3", "dbquit", EOF],
     (1, 1, 1), None, rb"\b2\r?\n"),
    ("its own quit after a stop", ["haltquit.krn"], True, ["dbcont"], (0, 0, 1), None, rb"after quit"),
    # The press may land before the loop's first turn: k is only known to be there.
    ("Ctrl+C halts it after dbcont", ["haltloop.krn"], True, ["dbcont", INTERRUPT, "disp(0 <= k)", EOF],
     (1, 1, 1), rb"Execution halted.*\btrue\r?\n", None),
    ("-e text stopped: quit", ["-e", STOPPED_E], True, ["quit"], (1, 1, 1), None, rb"\b2\r?\n"),
    ("-e text stopped: dbquit, end of input", ["-e", STOPPED_E], True, ["dbquit", EOF], (1, 1, 1), None,
     rb"\b2\r?\n"),
    ("-e text stopped: dbcont to its end, end of input", ["-e", STOPPED_E], True, ["dbcont", EOF],
     (0, 0, 1), rb"\b2\r?\n", None),
    ("an error without a stop, quit", ["err.krn"], False, ["quit"], (1, 1, 1),
     rb"Undefined function 'undefined_fn' \(2\)", None),
    ("an error without a stop, end of input", ["err.krn"], False, [EOF], (1, 1, 1), None, None),
    ("errors typed after a clean text", ["clean.krn"], False, ["undefined_fn(1)", "error('boom')", "quit"],
     (0, 0, 0), rb"\b2\r?\n.*boom", None),
    ("its own quit", ["selfquit.krn"], False, [], (0, 0, 0), rb"\b1\r?\n", rb"after quit"),
]


def at_terminal(zr, state, work, args, steps):
    """Types the steps at the prompts; returns the exit status and what was shown."""
    s = Session(zr, state, args=args, cwd=work)
    for step in steps:
        if step is INTERRUPT:
            s.interrupt()
            s.expect(rb"Execution halted")
            continue
        s.expect(PROMPT)
        s.send(CTRL_D if step is EOF else step.encode() + b"\r")
    return s.finish(), s.seen


def with_input(zr, work, args, steps):
    """Gives the steps on standard input (a pipe); returns the exit status and what was shown."""
    p = subprocess.Popen([zr, *args], cwd=work, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT)
    seen = b""

    def read_some(timeout):
        nonlocal seen
        if select.select([p.stdout], [], [], timeout)[0]:
            seen += os.read(p.stdout.fileno(), 65536)

    for step in steps:
        if step is EOF:
            break
        if step is INTERRUPT:  # once the loop runs, repeated until it lands
            deadline = time.monotonic() + WAIT
            while b"looping" not in seen and time.monotonic() < deadline:
                read_some(0.3)
            while b"Execution halted" not in seen and time.monotonic() < deadline:
                p.send_signal(signal.SIGINT)
                read_some(0.3)
            continue
        try:
            p.stdin.write(step.encode() + b"\n")
            p.stdin.flush()
        except BrokenPipeError:  # zr has ended: what it did not read is judged by its output
            break
    try:
        rest, _ = p.communicate(timeout=WAIT)  # closes standard input first
    except subprocess.TimeoutExpired:
        p.kill()
        rest, _ = p.communicate()
        raise AssertionError("zr did not end; shown:\n%r" % (seen + rest))
    return p.returncode, seen + rest


def main():
    zr = os.path.abspath(sys.argv[1])
    state = tempfile.mkdtemp(prefix="zr-status-")
    failures = []
    try:
        work = os.path.join(state, "work")
        os.makedirs(work)
        for name, text in SCRIPTS.items():
            with open(os.path.join(work, name), "w") as f:
                f.write(text)
        for name, args, stops, steps, statuses, shows, hides in CASES:
            runs = [
                ("at a terminal", lambda: at_terminal(zr, state, work, args if stops else ["-i", *args], steps)),
                ("with -i", lambda: with_input(zr, work, ["-i", *args], steps)),
                ("with neither", lambda: with_input(zr, work, args, [])),
            ]
            for (way, run), want in zip(runs, statuses):
                try:
                    status, seen = run()
                except AssertionError as e:
                    failures.append("%s, %s: %s" % (name, way, e))
                    continue
                if status != want:
                    failures.append("%s, %s: status %d, expected %d; shown:\n%r" % (name, way, status, want, seen))
                if way == "with neither":
                    continue
                if shows is not None and not re.search(shows, seen, re.S):
                    failures.append("%s, %s: %r not shown:\n%r" % (name, way, shows, seen))
                if hides is not None and re.search(hides, seen, re.S):
                    failures.append("%s, %s: %r shown:\n%r" % (name, way, hides, seen))
    finally:
        shutil.rmtree(state, ignore_errors=True)
    for f in failures:
        print("FAIL " + f)
    if failures:
        sys.exit(1)
    print("script exit status checks passed")


if __name__ == "__main__":
    main()

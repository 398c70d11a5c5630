#!/usr/bin/env python3
"""The terminal host at a real terminal (a pseudo-terminal): the prompt and the continuation
prompt of a command typed over several lines, the up arrow recalling earlier commands (a command
of several lines comes back whole), editing a recalled line, Ctrl+R search, Ctrl+C dropping the
line being typed, clc clearing the screen, `quit` ending with status 0, the history kept for
the next session, Ctrl+C suspending running code with dbstop('-interrupt') (halting it without),
Ctrl+C halting code that waits for console input (with the setting too), and a script that
stops in the debugger going on at the "D> " prompt.

Usage: terminal_session_test.py PATH_TO_ZR
"""
import os
import pty
import re
import select
import shutil
import signal
import sys
import tempfile
import termios
import time

UP = b"\x1b[A"
CTRL_C = b"\x03"
CTRL_D = b"\x04"
CTRL_R = b"\x12"
BACKSPACE = b"\x7f"
WAIT = 60.0  # seconds before a missing answer counts as a failure (a sanitizer build is slow)


class Session:
    def __init__(self, zr, state, args=(), cwd=None):
        env = dict(os.environ, TERM="xterm", XDG_STATE_HOME=state, COLUMNS="200", LINES="50")
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            if cwd is not None:
                os.chdir(cwd)
            os.execve(zr, [zr, *args], env)
        self.seen = b""  # everything shown so far
        self.mark = 0    # what expect() has consumed

    def send(self, data):
        """Types data once the line editor reads keys one by one: keys typed while the terminal
        is still in line mode (between a prompt being shown and the editor taking the terminal)
        are taken by the kernel's line discipline, where Ctrl+D is an end of file, not a key."""
        waited = 0.0
        while termios.tcgetattr(self.fd)[3] & termios.ICANON:
            if waited > WAIT:
                raise AssertionError("the line editor never took the terminal; shown:\n%r" % self.seen)
            time.sleep(0.01)
            waited += 0.01
        os.write(self.fd, data)

    def running(self):
        """Waits until the line editor has given the terminal back (the command has started), and
        a little longer."""
        waited = 0.0
        while not termios.tcgetattr(self.fd)[3] & termios.ICANON:
            if waited > WAIT:
                raise AssertionError("the command never started; shown:\n%r" % self.seen)
            time.sleep(0.01)
            waited += 0.01
        time.sleep(0.3)

    def interrupt(self, sig=None):
        """Ctrl+C (or the signal sig) while a command runs."""
        self.running()
        if sig is None:
            os.write(self.fd, CTRL_C)
        else:
            os.kill(self.pid, sig)

    def answer(self, data):
        """Types data for a running command that waits for console input (in the terminal's line
        mode, not the line editor's)."""
        self.running()
        os.write(self.fd, data)

    def expect(self, pattern):
        """Waits until pattern (a regular expression over bytes) appears after the mark."""
        regex = re.compile(pattern)
        while True:
            found = regex.search(self.seen, self.mark)
            if found:
                self.mark = found.end()
                return found
            ready, _, _ = select.select([self.fd], [], [], WAIT)
            if not ready:
                raise AssertionError("timed out waiting for %r; shown:\n%r" % (pattern, self.seen[self.mark:]))
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:
                chunk = b""
            if not chunk:
                raise AssertionError("zr ended while waiting for %r; shown:\n%r" % (pattern, self.seen[self.mark:]))
            self.seen += chunk

    def finish(self):
        """Reads what is left and returns the exit status; a session that does not end fails."""
        while True:
            ready, _, _ = select.select([self.fd], [], [], WAIT)
            if not ready:
                os.kill(self.pid, 9)
                os.waitpid(self.pid, 0)
                raise AssertionError("zr did not end; shown:\n%r" % self.seen[self.mark:])
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            self.seen += chunk
        _, status = os.waitpid(self.pid, 0)
        return os.waitstatus_to_exitcode(status)


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def first_session(zr, state):
    s = Session(zr, state)
    s.expect(rb"> ")
    s.send(b"x = 41 + 1\r")
    s.expect(rb"x =\s+42\r\n> ")

    # A loop over three lines: continuation prompts, then one command.
    s.send(b"for i = 1:2\r")
    s.expect(rb">> ")
    s.send(b"  disp(10 * i)\r")
    s.expect(rb">> ")
    s.send(b"end\r")
    s.expect(rb"10\r\n\s+20\r\n> ")

    # The up arrow brings the whole loop back, and it runs again.
    s.send(UP)
    s.expect(rb"for i = 1:2.*\n.*disp\(10 \* i\).*\n.*end")
    s.send(b"\r")
    s.expect(rb"10\r\n\s+20\r\n> ")

    # Two steps up is the first command; edit it before running it.
    s.send(UP + UP + BACKSPACE + b"2\r")
    s.expect(rb"x =\s+43\r\n> ")

    # Ctrl+R finds the newest command holding "41".
    s.send(CTRL_R + b"41")
    s.expect(rb"x = 41 \+ 2")
    s.send(b"\r")
    s.expect(rb"x =\s+43\r\n")
    s.expect(rb"> ")

    # Ctrl+C drops the line being typed, also in the middle of a command of several lines.
    s.send(b"if true\r")
    s.expect(rb">> ")
    s.send(b"disp(5)" + CTRL_C)
    s.expect(rb"> ")
    s.send(b"disp(7)\r")
    s.expect(rb"\b7\r\n> ")
    check(b"     5" not in s.seen, "a cancelled command ran")

    # Text typed in UTF-8 reaches the engine whole; backspace erases one character, not a byte.
    s.send("s = 'héllo'\r".encode())
    s.expect("s =\r\nhéllo\r\n".encode())
    s.expect(rb"> ")
    s.send("t = 'aé".encode() + BACKSPACE + b"b'\r")
    s.expect(rb"t =\r\nab\r\n> ")

    # A command holding a line that reads like the history file's separator.
    s.send(b"u = ['!!'\r")
    s.expect(rb">> ")
    s.send(b"'!x']\r")
    s.expect(rb"> ")

    # clc clears the terminal's screen with the clear control.
    s.send(b"clc\r")
    s.expect(rb"\x1b\[H\x1b\[2J")
    s.expect(rb"> ")

    s.send(b"quit\r")
    status = s.finish()
    check(status == 0, "quit ended with status %d; shown:\n%r" % (status, s.seen[s.mark:]))


def second_session(zr, state):
    s = Session(zr, state)
    s.expect(rb"> ")
    # The previous session's commands come back: quit, clc, then disp(7).
    s.send(UP)
    s.expect(rb"quit")
    s.send(UP)
    s.expect(rb"clc")
    s.send(UP)
    s.expect(rb"'!x'\]")  # the command with a "!!" line comes back whole
    check(b"u = ['!!'" in s.seen, "a line of a command was taken for the separator")
    s.send(UP + UP + UP)
    s.expect(rb"disp\(7\)")
    s.send(b"\r")
    s.expect(rb"\b7\r\n> ")
    s.send(CTRL_D)
    status = s.finish()
    check(status == 0, "Ctrl+D ended with status %d" % status)


def hangup_session(zr, state):
    """The terminal closes (SIGHUP) while the session waits for a command: the history is kept."""
    s = Session(zr, state)
    s.expect(rb"> ")
    s.send(b"hung = 1\r")
    s.expect(rb"hung =\s+1\r\n> ")
    s.send(b"disp(3)")  # typed but never entered
    time.sleep(0.2)
    os.kill(s.pid, signal.SIGHUP)
    s.finish()


def debugger_session(zr, state):
    """Errors typed at the debugger's prompt end only that command: the prompt stays "D> ", the
    stopped function keeps its variables and its result is assigned after dbcont."""
    s = Session(zr, state)
    s.expect(rb"> ")
    s.send(b"function y = f(x)\r")
    s.expect(rb">> ")
    s.send(b"a = x + 1;\r")
    s.expect(rb">> ")
    s.send(b"y = a * 2;\r")
    s.expect(rb">> ")
    s.send(b"endfunction\r")
    s.expect(rb"> ")
    s.send(b"dbstop('f', 3)\r")
    s.expect(rb"> ")
    s.send(b"r = f(3)\r")
    s.expect(rb"<f:3>.*\r\nD> ")
    for typo, message in [(b"qqq", rb"Undefined function 'qqq'"), (b"[1 2]*[3 4]", rb"Incompatible size"),
                          (b"error('boom')", rb"boom")]:
        s.send(typo + b"\r")
        s.expect(message + rb".*\r\nD> ")
    s.send(b"a\r")
    s.expect(rb"a =\s+4\r\nD> ")
    s.send(b"dbcont\r")
    s.expect(rb"r =\s+8\r\n> ")
    s.send(b"quit\r")
    status = s.finish()
    check(status == 0, "quit after debugging ended with status %d" % status)


LONG_BODY = (b"k = 0; while true, k = k + 1; s = sqrt(k) + sin(k) * cos(k) + exp(-k) + abs(k) + floor(k / 2) + "
             b"ceil(k / 3) + round(k / 5); end")
LIBRARY = ("function s = longloop(n)\n  s = 0;\n  k = 0;\n  while k < n\n    k = k + 1;\n    s = s + sqrt(k);\n"
           "  end\n  s = s + 0;\n")


def interrupt_session(zr, state, work):
    """Ctrl+C with dbstop('-interrupt'): each press suspends the running loop at "D> ", however long
    its body, also after dbcont, several times in a row; without the setting each press halts.
    SIGTERM, which ends the session, halts the loop even with the setting."""
    s = Session(zr, state, cwd=work)
    s.expect(rb"> ")
    s.send(b"dbstop('-interrupt')\r")
    s.expect(rb"> ")
    for command in (LONG_BODY, b"use lp; longloop(1e9)"):
        s.send(command + b"\r")
        for _ in range(3):
            s.interrupt()
            s.expect(rb"D> ")
            s.send(b"disp(k > 0)\r")
            s.expect(rb"true\r\nD> ")
            s.send(b"dbcont\r")
        s.interrupt()
        s.expect(rb"D> ")
        s.send(b"dbquit\r")
        s.expect(rb"\r\n> ")
    s.send(b"dbclear('-interrupt')\r")
    s.expect(rb"> ")
    for command in (LONG_BODY, b"longloop(1e9)"):
        for _ in range(2):
            s.send(command + b"\r")
            s.interrupt()
            s.expect(rb"Execution halted.*\r\n> ")
    check(b"D> " not in s.seen[s.seen.rfind(b"dbclear"):], "a cancel suspended without the setting")
    s.send(b"quit\r")
    status = s.finish()
    check(status == 0, "quit after the cancels ended with status %d" % status)
    # SIGTERM ends the session: the running code halts, even with the setting.
    s = Session(zr, state, cwd=work)
    s.expect(rb"> ")
    s.send(b"dbstop('-interrupt')\r")
    s.expect(rb"> ")
    s.send(LONG_BODY + b"\r")
    s.interrupt(signal.SIGTERM)
    s.expect(rb"Execution halted")
    s.finish()


# Each read of the console, with what it gives for the line "12" (shown as numbers).
READS = [(b"fgetl(0)", b"49 50"), (b"fgets(0)", b"49 50 10"), (b"fscanf(0, '%d')", b"12"), (b"fread(0, 3)", b"49 50 10")]


def input_wait_session(zr, state):
    """Ctrl+C while code waits for console input halts it ("Execution halted", never "D> "), the
    read's variable unchanged, with or without dbstop('-interrupt'), for every read of the
    console: a lone read, and a loop that counts its reads (one line typed, then Ctrl+C: it saw
    one). The line typed next is a command, and a later read takes the line typed for it."""
    s = Session(zr, state)
    s.expect(rb"> ")
    for setting in (b"dbclear('-interrupt')", b"dbstop('-interrupt')"):
        s.send(setting + b"\r")
        s.expect(rb"> ")
        for read, given in READS:
            s.send(b"n = 0; s = 'unset'; s = " + read + b"; n = 1;\r")
            s.interrupt()
            s.expect(rb"\^CExecution halted\r\n> ")
            s.send(b"k = 0; while true, t = " + read + b"; k = k + 1; end\r")
            s.answer(b"12\r")
            s.interrupt()
            s.expect(rb"\^CExecution halted\r\n> ")
            s.send(b"fprintf('%d %s %d |', n, s, k); fprintf('%d ', double(t)); disp('|')\r")
            s.expect(rb"0 unset 1 \|" + given + rb" \|\r\n> ")
        s.send(b"s = fgetl(0)\r")
        s.interrupt()
        s.expect(rb"Execution halted\r\n> ")
        s.send(b"abc\r")
        s.expect(rb"Undefined function 'abc'.*\r\n> ")
        s.send(b"s = fgetl(0)\r")
        s.answer(b"xyz\r")
        s.expect(rb"s =\r\nxyz\r\n> ")
    check(b"D> " not in s.seen, "a cancel of an input wait left the code in the debugger")
    s.send(b"quit\r")
    status = s.finish()
    check(status == 0, "quit after the cancelled reads ended with status %d" % status)


def stopped_script_session(zr, state, work):
    """A script or -e text that stops in the debugger at a terminal goes on at "D> " (the stop line
    ended before it), and the session stays after dbcont."""
    s = Session(zr, state, args=["sc4.krn"], cwd=work)
    s.expect(rb"D> ")
    check(b"> " not in s.seen[:s.mark - 3], "a prompt came before the stop: %r" % s.seen)
    s.send(b"p\r")
    s.expect(rb"p =\s+1\r\nD> ")
    s.send(b"dbcont\r")
    s.expect(rb"\b2\r\n> ")
    s.send(b"quit\r")
    check(s.finish() == 0, "quit after a stopped script ended with an error status")
    s = Session(zr, state, args=["-e", "use lp; dbstop('longloop'); disp(longloop(3)); disp('done')"], cwd=work)
    s.expect(rb"<longloop:2>   s = 0;\r\nD> ")
    s.send(b"dbcont\r")
    s.expect(rb"4\.1463\r\ndone\r\n> ")
    s.send(CTRL_D)
    check(s.finish() == 0, "Ctrl+D after a stopped -e text ended with an error status")


def main():
    zr = sys.argv[1]
    state = tempfile.mkdtemp(prefix="zr-terminal-")
    try:
        first_session(zr, state)
        history = os.path.join(state, "zr", "history")
        check(os.path.exists(history), "no history file at " + history)
        with open(history, "rb") as f:
            saved = f.read()
        check(b"for i = 1:2\n  disp(10 * i)\nend\n!!\n" in saved, "the loop is not one entry: %r" % saved)
        check(b"\0" not in saved, "the history file is not plain text: %r" % saved)
        check("s = 'héllo'\n!!\n".encode() in saved, "non-ASCII text not kept: %r" % saved)
        second_session(zr, state)
        hangup_session(zr, state)
        with open(history, "rb") as f:
            saved = f.read()
        check(saved.endswith(b"hung = 1\n!!\n"), "a closed terminal lost the history: %r" % saved)
        debugger_session(zr, state)
        work = os.path.join(state, "work")
        os.makedirs(work)
        with open(os.path.join(work, "lp.krl"), "w") as f:
            f.write(LIBRARY)
        with open(os.path.join(work, "sc4.krn"), "w") as f:
            f.write("p = 1;\ndbhalt;\np = 2;\ndisp(p);\n")
        interrupt_session(zr, state, work)
        input_wait_session(zr, state)
        stopped_script_session(zr, state, work)
    finally:
        shutil.rmtree(state, ignore_errors=True)
    print("terminal session checks passed")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""The desktop shell end to end: zr-desktop on a virtual display (Xvfb), commands typed with
xdotool, the window's text read back through its own "Save Command Window As" (and compared),
the error colour found in a screenshot, Escape stopping a loop, `quit` ending the program with
status 0, and the history there at the next start. On a D-Bus session bus (the test is run under
dbus-run-session when it is installed), other programs' calls with dbus-send: an expression
evaluated, a statement run in the window, Busy while a file panel of running code is open, a
second shell that finds the name taken saying so (and one started with --no-dbus not trying).

Usage: desktop_session_test.py ZR_DESKTOP WORKDIR
Screenshots are left in WORKDIR (session-1.png, session-busy.png, session-2.png, taken.png) to be
looked at."""
import os
import shutil
import subprocess
import sys
import time

SKIP = 77


def run(args, env, timeout=20):
    return subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout, text=True)


class Display:
    def __init__(self):
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                                        "-nolisten", "tcp"], pass_fds=(write_end,),
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read_end)
        self.name = ":" + number.decode().strip()

    def close(self):
        self.server.terminate()
        self.server.wait(timeout=10)


class Shell:
    def __init__(self, program, env, args=(), others=()):
        """Starts the shell and finds its command window (not one of the others' windows)."""
        self.env = env
        self.process = subprocess.Popen([program, *args], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True)
        deadline = time.time() + 60
        self.window = None
        while time.time() < deadline and self.window is None:
            found = run(["xdotool", "search", "--name", "ZR Command Window"], env)
            mine = [w for w in found.stdout.split() if w not in others] if found.returncode == 0 else []
            if mine:
                self.window = mine[0]
            else:
                time.sleep(0.3)
        if self.window is None:
            raise RuntimeError("the command window did not appear")
        time.sleep(1.0)
        run(["xdotool", "windowactivate", "--sync", self.window], env)
        run(["xdotool", "windowfocus", "--sync", self.window], env)

    def type(self, text):
        run(["xdotool", "type", "--delay", "15", text], self.env)

    def key(self, *names):
        run(["xdotool", "key", "--delay", "60", *names], self.env)
        time.sleep(0.3)

    def enter(self, text, wait=0.6):
        self.type(text)
        self.key("Return")
        time.sleep(wait)

    def save_text(self, path):
        """The window's text, through its own Save Command Window As."""
        self.key("ctrl+shift+s")
        time.sleep(1.0)
        self.key("ctrl+a")
        self.type(path)
        self.key("Return")
        deadline = time.time() + 10
        while not os.path.exists(path) and time.time() < deadline:
            time.sleep(0.2)
        if not os.path.exists(path):
            self.screenshot(path + ".png")  # what the screen showed instead
        with open(path, encoding="utf-8") as f:
            return f.read()

    def screenshot(self, path):
        run(["import", "-window", "root", path], self.env)

    def wait(self, timeout=30):
        try:
            out, err = self.process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            out, err = self.process.communicate()
            return None, err
        return self.process.returncode, err


def red_pixels(path, env):
    """Pixels of the error colour (pure red) in a screenshot."""
    ppm = subprocess.run(["convert", path, "ppm:-"], env=env, stdout=subprocess.PIPE, check=True).stdout
    # P6 header: magic, width, height, maximum, each followed by white space.
    fields, pos = [], 0
    while len(fields) < 4:
        while ppm[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not ppm[pos:pos + 1].isspace():
            pos += 1
        fields.append(ppm[start:pos])
    data = ppm[pos + 1:]
    return sum(1 for i in range(0, len(data) - 2, 3) if data[i] > 200 and data[i + 1] < 60 and data[i + 2] < 60)


def dbus(env, method, *args):
    """A call of the shell's scripting interface with dbus-send: (status, output, errors)."""
    done = run(["dbus-send", "--session", "--print-reply", "--dest=org.zr.Shell", "/Shell",
                "org.zr.Shell1." + method, *args], env, timeout=40)
    return done.returncode, done.stdout, done.stderr


def expect(condition, message, failures):
    if not condition:
        failures.append(message)


def main():
    program, work = sys.argv[1], sys.argv[2]
    for tool in ("Xvfb", "xdotool", "import", "convert"):
        if shutil.which(tool) is None:
            print(f"skipped: {tool} is not installed (scripts/setup.sh asan installs it)")
            return SKIP
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "config"))
    os.makedirs(os.path.join(work, "runtime"), mode=0o700)
    display = Display()
    env = dict(os.environ, DISPLAY=display.name, XDG_CONFIG_HOME=os.path.join(work, "config"),
               XDG_RUNTIME_DIR=os.path.join(work, "runtime"))
    env.pop("QT_QPA_PLATFORM", None)
    scripting = bool(env.get("DBUS_SESSION_BUS_ADDRESS")) and shutil.which("dbus-send") is not None
    if not scripting:
        # No bus of the test's own: the shell must not start one for the display.
        env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(work, "no-bus")
        print("D-Bus checks skipped: not run under dbus-run-session")
    failures = []
    try:
        # First session: results, an error, a command of several lines, a cancelled loop.
        shell = Shell(program, env)
        shell.enter("x = magic(4)")
        shell.enter("error('boom')")
        shell.enter("for k = 1:3")
        shell.enter("disp(k * 11)")
        shell.enter("end")
        shell.key("Up")
        shell.key("Escape")
        shell.enter("while true, end", wait=1.5)
        shell.key("Escape")
        time.sleep(1.0)
        if scripting:
            status, out, err = dbus(env, "Eval", "string:1+1")
            expect(status == 0 and 'string "         2' in out, f"Eval over D-Bus gave {status} {out!r} {err!r}",
                   failures)
            status, out, err = dbus(env, "ExecuteStatement", "string:fromBus = 6 * 7")
            expect(status == 0, f"ExecuteStatement over D-Bus gave {status} {err!r}", failures)
            shell.enter("f = getfile('Pick')", wait=2.0)
            status, out, err = dbus(env, "Eval", "string:1")
            expect(status != 0 and "org.zr.Shell1.Error.Busy" in err, f"a call during getfile gave {status} {err!r}",
                   failures)
            shell.screenshot(os.path.join(work, "session-busy.png"))
            # Cancel in the panel (it has the keyboard once focused; there is no window manager).
            panel = run(["xdotool", "search", "--name", "^Pick$"], env).stdout.split()
            expect(bool(panel), "no file panel titled Pick", failures)
            if panel:
                run(["xdotool", "windowfocus", "--sync", panel[0]], env)
            shell.key("Escape")
            time.sleep(1.0)
            run(["xdotool", "windowactivate", "--sync", shell.window], env)
            run(["xdotool", "windowfocus", "--sync", shell.window], env)
        shell.enter("y = 7")  # the last command before quit: the next session recalls it
        text = shell.save_text(os.path.join(work, "session-1.txt"))
        shell.screenshot(os.path.join(work, "session-1.png"))
        for part in ("KRN 5.1", "> x = magic(4)\nx =\n        16         2         3        13\n",
                     "> error('boom')\nboom\n", "> for k = 1:3\ndisp(k * 11)\nend\n        11\n        22\n        33\n",
                     "> while true, end\n", "> y = 7\ny =\n         7\n> "):
            expect(part in text, f"session 1 lacks {part!r}", failures)
        expect("halted" in text.lower(), "the loop was not stopped by Escape", failures)
        expect(red_pixels(os.path.join(work, "session-1.png"), env) > 20, "no text in the error colour", failures)
        if scripting:
            expect("> fromBus = 6 * 7\nfromBus =\n        42\n" in text, "the statement sent over D-Bus is not shown",
                   failures)
            expect("> f = getfile('Pick')\nf =\n ''\n" in text, "the file panel was not cancelled", failures)
            # Second shells on the same bus: with --no-dbus it does not try; without, it finds the
            # name taken and says so.
            for args, told in ((["--no-dbus"], False), ([], True)):
                other = Shell(program, env, args, others=(shell.window,))
                other_text = other.save_text(os.path.join(work, f"taken-{len(args)}.txt"))
                if told:
                    other.screenshot(os.path.join(work, "taken.png"))
                said = "Scripting is off: the D-Bus name org.zr.Shell is taken" in other_text
                expect(said == told, f"a second shell {args} told {said}: {other_text[:300]!r}", failures)
                other.enter("quit")
                status, err = other.wait()
                expect(status == 0, f"the second shell {args} ended with status {status}: {err}", failures)
            run(["xdotool", "windowactivate", "--sync", shell.window], env)
            run(["xdotool", "windowfocus", "--sync", shell.window], env)
            time.sleep(0.5)
            status, out, err = dbus(env, "Instances")
            expect(status == 0 and "int32 0" in out, f"the first shell lost its name: {status} {out!r} {err!r}",
                   failures)
        shell.enter("quit")
        status, err = shell.wait()
        expect(status == 0, f"quit ended with status {status}: {err}", failures)
        conf = open(os.path.join(work, "config", "ZR", "zr-desktop.conf"), encoding="utf-8").read()
        expect("y = 7" in conf and "FormatType=" in conf and "HistoryDrawerOpen=" in conf,
               "the settings file lacks the history or the display format", failures)

        # Second session: the history is there (quit, then y = 7).
        shell = Shell(program, env)
        shell.key("Up")
        shell.key("Up")
        shell.key("Return")
        time.sleep(0.6)
        text = shell.save_text(os.path.join(work, "session-2.txt"))
        shell.screenshot(os.path.join(work, "session-2.png"))
        expect("> y = 7\ny =\n         7\n" in text, "the history did not come back at the next start", failures)
        shell.enter("quit")
        status, err = shell.wait()
        expect(status == 0, f"the second session ended with status {status}: {err}", failures)
    except Exception as e:  # a step that could not be taken: reported with what failed before it
        failures.append(f"{type(e).__name__}: {e}")
    finally:
        display.close()
    for f in failures:
        print("FAILED:", f)
    print(f"{0 if failures else 1} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

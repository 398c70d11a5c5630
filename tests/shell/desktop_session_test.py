#!/usr/bin/env python3
"""The desktop shell end to end: zr-desktop on a virtual display (Xvfb), commands typed with
xdotool, the window's text read back through its own "Save Command Window As" (and compared),
the error colour found in a screenshot, Escape stopping a loop, `quit` ending the program with
status 0, and the history there at the next start.

Usage: desktop_session_test.py ZR_DESKTOP WORKDIR
Screenshots are left in WORKDIR (session-1.png, session-2.png) to be looked at."""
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
    def __init__(self, program, env):
        self.env = env
        self.process = subprocess.Popen([program], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        deadline = time.time() + 60
        self.window = None
        while time.time() < deadline and self.window is None:
            found = run(["xdotool", "search", "--name", "ZR Command Window"], env)
            if found.returncode == 0 and found.stdout.split():
                self.window = found.stdout.split()[0]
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
        shell.enter("y = 7")
        text = shell.save_text(os.path.join(work, "session-1.txt"))
        shell.screenshot(os.path.join(work, "session-1.png"))
        for part in ("KRN 5.1", "> x = magic(4)\nx =\n        16         2         3        13\n",
                     "> error('boom')\nboom\n", "> for k = 1:3\ndisp(k * 11)\nend\n        11\n        22\n        33\n",
                     "> while true, end\n", "> y = 7\ny =\n         7\n> "):
            expect(part in text, f"session 1 lacks {part!r}", failures)
        expect("halted" in text.lower(), "the loop was not stopped by Escape", failures)
        expect(red_pixels(os.path.join(work, "session-1.png"), env) > 20, "no text in the error colour", failures)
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
    finally:
        display.close()
    for f in failures:
        print("FAILED:", f)
    print(f"{0 if failures else 1} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

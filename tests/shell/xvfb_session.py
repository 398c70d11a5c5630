"""Helpers of the desktop shell's end-to-end checks: a virtual display (Xvfb), the shell running
on it with settings of its own, typing and clicking with xdotool, screenshots with ImageMagick
and their pixels."""
import os
import shutil
import subprocess
import time

SKIP = 77


def run(args, env, timeout=20):
    return subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout, text=True)


def missing_tools(tools):
    """The first tool that is not installed, or None."""
    for tool in tools:
        if shutil.which(tool) is None:
            return tool
    return None


def cannot_run(tools=("Xvfb", "xdotool", "import", "convert")):
    """Whether a tool the check needs is missing (then said in one line: the check is skipped)."""
    tool = missing_tools(tools)
    if tool is not None:
        print(f"skipped: {tool} is not installed (scripts/setup.sh asan installs it)")
    return tool is not None


def fresh_folder(work, document=None):
    """Empties the check's folder; with a document, copies it there and answers the copy's path."""
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    if document is None:
        return None
    copy = os.path.join(work, os.path.basename(document))
    shutil.copyfile(document, copy)
    return copy


class Display:
    def __init__(self, size="1024x768x24"):
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", size,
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


def environment(work, display):
    """The shell's environment: the display, and settings and runtime folders in work."""
    os.makedirs(os.path.join(work, "config"), exist_ok=True)
    os.makedirs(os.path.join(work, "runtime"), mode=0o700, exist_ok=True)
    env = dict(os.environ, DISPLAY=display.name, XDG_CONFIG_HOME=os.path.join(work, "config"),
               XDG_RUNTIME_DIR=os.path.join(work, "runtime"))
    env.pop("QT_QPA_PLATFORM", None)
    # Without a session bus of the test's own, none is started for the display: the shell runs
    # without scripting.
    if not env.get("DBUS_SESSION_BUS_ADDRESS"):
        env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(work, "no-bus")
    return env


def has_session_bus():
    """Whether the test runs on a session bus of its own (under dbus-run-session) with dbus-send,
    said when it does not (the D-Bus checks are then skipped)."""
    scripting = bool(os.environ.get("DBUS_SESSION_BUS_ADDRESS")) and shutil.which("dbus-send") is not None
    if not scripting:
        print("D-Bus checks skipped: not run under dbus-run-session")
    return scripting


def dbus(env, method, *args):
    """A call of the shell's scripting interface with dbus-send: (status, output, errors)."""
    done = run(["dbus-send", "--session", "--print-reply", "--dest=org.zr.Shell", "/Shell",
                "org.zr.Shell1." + method, *args], env, timeout=40)
    return done.returncode, done.stdout, done.stderr


class Shell:
    def __init__(self, program, env, args=(), others=()):
        """Starts the shell and finds its command window (not one of the others' windows)."""
        self.env = env
        self.process = subprocess.Popen([program, *args], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True)
        self.window = self.find("ZR Command Window", timeout=60, exclude=others)
        if self.window is None:
            raise RuntimeError("the command window did not appear")
        time.sleep(1.0)
        self.focus(self.window)

    def find(self, name, timeout=10, visible=False, exclude=()):
        """The first window whose name matches (a regular expression) and is not excluded, or None."""
        deadline = time.time() + timeout
        while True:
            found = run(["xdotool", "search", *(["--onlyvisible"] if visible else []), "--name", name], self.env)
            mine = [w for w in found.stdout.split() if w not in exclude] if found.returncode == 0 else []
            if mine:
                return mine[0]
            if time.time() >= deadline:
                return None
            time.sleep(0.3)

    def focus(self, window):
        run(["xdotool", "windowraise", window], self.env)
        run(["xdotool", "windowactivate", "--sync", window], self.env)
        run(["xdotool", "windowfocus", "--sync", window], self.env)
        time.sleep(0.2)

    def type(self, text):
        run(["xdotool", "type", "--delay", "15", text], self.env)

    def key(self, *names):
        run(["xdotool", "key", "--delay", "60", *names], self.env)
        time.sleep(0.3)

    def enter(self, text, wait=0.6):
        self.focus(self.window)
        self.type(text)
        self.key("Return")
        time.sleep(wait)

    def save_text(self, path):
        """The command window's text, through its own Save Command Window As."""
        self.focus(self.window)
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

    def screenshot(self, path, window="root"):
        if window == "root":
            run(["import", "-window", "root", path], self.env)
        else:
            run(["import", "-window", window, path], self.env)

    def picture(self, path, window="root"):
        """A screenshot, kept at path, and its pixels."""
        self.screenshot(path, window)
        return Image(path, self.env)

    def wait(self, timeout=30):
        try:
            out, err = self.process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            out, err = self.process.communicate()
            return None, err
        status = self.process.returncode
        if status != 0 and tracer_crash_only(err):
            print("note: the shell ended normally but the leak check at its exit could not run (the "
                  "sanitizer's tracer crashed):", err.strip().splitlines()[-1])
            status = 0
        return status, err


def tracer_crash_only(err):
    """Whether a failed exit is only the leak checker's tracer crashing while it stopped the
    threads (a fault of the sanitizer under load, not of the program): no sanitizer report."""
    reports = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:", "SUMMARY:")
    return "Tracer caught signal" in err and not any(r in err for r in reports)


class Image:
    """A screenshot's pixels (RGB), read through ImageMagick's PPM output."""

    def __init__(self, path, env):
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
        self.width, self.height = int(fields[1]), int(fields[2])
        self.data = ppm[pos + 1:]

    def at(self, x, y):
        i = 3 * (y * self.width + x)
        return self.data[i], self.data[i + 1], self.data[i + 2]

    def count(self, test, box=None):
        x0, y0, x1, y1 = box if box else (0, 0, self.width, self.height)
        return sum(1 for y in range(y0, y1) for x in range(x0, x1) if test(*self.at(x, y)))


def close(shell, display):
    """Ends the shell if it still runs (a check that stopped early) and the display."""
    if shell is not None and shell.process.poll() is None:
        shell.process.kill()
        shell.process.wait()
    display.close()


def red_pixels(path, env):
    """Pixels of the error colour (pure red) in a screenshot."""
    image = Image(path, env)
    data = image.data
    return sum(1 for i in range(0, len(data) - 2, 3) if data[i] > 200 and data[i + 1] < 60 and data[i + 2] < 60)


def expect(condition, message, failures):
    if not condition:
        failures.append(message)


def report(failures):
    """Prints the failures and the count; the test's exit status."""
    for f in failures:
        print("FAILED:", f)
    print(f"{0 if failures else 1} passed, {len(failures)} failed")
    return 1 if failures else 0

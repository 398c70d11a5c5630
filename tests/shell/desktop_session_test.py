#!/usr/bin/env python3
"""The desktop shell end to end: zr-desktop on a virtual display (Xvfb), commands typed with
xdotool, the window's text read back through its own "Save Command Window As" (and compared),
the error colour found in a screenshot, Escape stopping a loop, `quit` ending the program with
status 0, and the history there at the next start.

Usage: desktop_session_test.py ZR_DESKTOP WORKDIR
Screenshots are left in WORKDIR (session-1.png, session-2.png) to be looked at."""
import os
import shutil
import sys
import time

from xvfb_session import SKIP, Display, Shell, environment, expect, missing_tools, report, red_pixels


def main():
    program, work = sys.argv[1], sys.argv[2]
    tool = missing_tools(("Xvfb", "xdotool", "import", "convert"))
    if tool is not None:
        print(f"skipped: {tool} is not installed (scripts/setup.sh asan installs it)")
        return SKIP
    shutil.rmtree(work, ignore_errors=True)
    display = Display()
    env = environment(work, display)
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
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())

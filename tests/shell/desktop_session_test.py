#!/usr/bin/env python3
"""The desktop shell end to end: zr-desktop on a virtual display (Xvfb), commands typed with
xdotool, the window's text read back through its own "Save Command Window As" (and compared),
the error colour found in a screenshot, Escape stopping a loop, `quit` ending the program with
status 0, and the history there at the next start. On a D-Bus session bus (the test is run under
dbus-run-session when it is installed), other programs' calls with dbus-send: an expression
evaluated, a statement run in the window, Busy while a file panel of running code is open, a
second shell that finds the name taken saying so (and one started with --no-dbus not trying), and
a statement `quit` that ends the shell answering success.

Usage: desktop_session_test.py ZR_DESKTOP WORKDIR
Screenshots are left in WORKDIR (session-1.png, session-busy.png, session-2.png, taken.png) to be
looked at."""
import os
import sys
import time

from xvfb_session import (SKIP, Display, Shell, cannot_run, dbus, environment, expect, fresh_folder, has_session_bus,
                          red_pixels, report, run)


def main():
    program, work = sys.argv[1], sys.argv[2]
    if cannot_run():
        return SKIP
    fresh_folder(work)
    display = Display()
    scripting = has_session_bus()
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
            panel = shell.find("^Pick$")
            expect(panel is not None, "no file panel titled Pick", failures)
            if panel is not None:
                run(["xdotool", "windowfocus", "--sync", panel], env)
            shell.key("Escape")
            time.sleep(1.0)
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
        if scripting:  # a statement that ends the shell has done what was asked
            status, out, err = dbus(env, "ExecuteStatement", "string:quit")
            expect(status == 0, f"ExecuteStatement quit gave {status} {err!r}", failures)
        else:
            shell.enter("quit")
        status, err = shell.wait()
        expect(status == 0, f"the second session ended with status {status}: {err}", failures)
    except Exception as e:  # a step that could not be taken: reported with what failed before it
        failures.append(f"{type(e).__name__}: {e}")
    finally:
        display.close()
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())

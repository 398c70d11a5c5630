#!/usr/bin/env python3
"""The desktop shell end to end, on a virtual display (Xvfb) with xdotool, for what stops and
what ends:

- a slow 3-D figure (a large rough mesh) is stopped by Escape while it is drawn: the figure
  window soon says "Drawing stopped" and keeps what was drawn; covering and uncovering it does
  not draw it again (the shell answers at once); typing mistakes after it leaves it as it is (it
  is not drawn again: the shell answers at once); the next command runs whole;
- on a D-Bus session bus (the test runs under dbus-run-session when it is installed): Eval of an
  unknown name and of an incomplete expression answers their own errors, not an earlier one;
- with dbstop('-interrupt'), Escape and Ctrl+. suspend a loop with a long body at "D> ", at each
  press, also after dbcont; they halt a loop that waits for console input ("Execution halted"),
  the text typed for the input dropped;
- File > Quit (Ctrl+Q) while a loop without end runs, with the figure window and a document's
  window open, stops the loop and ends the shell with status 0, after the document's terminate
  handler, with the history and the settings stored;
- a second shell: Ctrl+Q while the slow figure is drawn stops the drawing and ends the shell
  promptly with status 0;
- a third shell: Ctrl+Q while a loop runs with dbstop('-interrupt') halts it and ends the shell
  promptly with status 0;
- a fourth shell: F1 shows the help window, and Ctrl+Q in it ends the shell with status 0;
- a fifth shell, given a data file whose data runs without end and a script: the command window
  shows while the file loads, Escape stops the load with an alert that says why, the script runs
  after it, and Ctrl+Q ends the shell.

Usage: stopping_session_test.py ZR_DESKTOP WORKDIR
Screenshots are left in WORKDIR (drawing.png, stopped.png, uncovered.png, typos.png,
before-quit.png, drawing-before-quit.png, loading.png, load-stopped.png) to be looked at."""
import os
import sys
import time

from xvfb_session import (SKIP, Display, Shell, cannot_run, close, dbus, environment, expect, fresh_folder,
                          has_session_bus, report)

DOCUMENT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gain.zr")
# Slow to draw whatever the painter's speed: hundreds of thousands of faces in no order.
SLOW_FIGURE = "mesh(rand(300))"
NOTICE = (255, 236, 140)  # the colour of the figure's "Drawing stopped" notice
# A loop whose body is much longer than the engine's steps between two looks for a cancel.
LONG_BODY = ("k = 0; while true, k = k + 1; s = sqrt(k) + sin(k) * cos(k) + exp(-k) + abs(k) + floor(k / 2) + "
             "ceil(k / 3) + round(k / 5); end")


def notice_pixels(image):
    return image.count(lambda r, g, b: (r, g, b) == NOTICE)


def main():
    program, work = sys.argv[1], sys.argv[2]
    if cannot_run():
        return SKIP
    document = fresh_folder(work, DOCUMENT)
    display = Display("1280x900x24")
    env = environment(work, display)
    scripting = has_session_bus()
    failures = []
    shell = None

    try:
        shell = Shell(program, env, [document])
        doc = shell.find("^Gain$", visible=True)
        expect(doc is not None, "the document's window did not appear", failures)

        if scripting:
            status, out, err = dbus(env, "ExecuteStatement", "string:error('marker-one')")
            expect(status != 0 and "marker-one" in err, f"the failing statement gave {status} {err!r}", failures)
            # (A name the engine has not met is refused as the expression is compiled.)
            for text, answer in (("qqq", "Unknown variable or function 'qqq'"), ("1+", "Incomplete expression")):
                status, out, err = dbus(env, "Eval", "string:" + text)
                expect(status == 0 and f'string "{answer}"' in out, f"Eval {text!r} gave {status} {out!r} {err!r}",
                       failures)

        # A slow figure, stopped by Escape while it is drawn.
        shell.enter("plot(1:3)", wait=1.5)
        figure = shell.find("^Figure$", visible=True)
        expect(figure is not None, "plot(1:3) showed no figure window", failures)
        shell.enter(SLOW_FIGURE, wait=0.2)
        time.sleep(2.0)
        if figure is not None:
            drawing = shell.picture(os.path.join(work, "drawing.png"), figure)
            expect(notice_pixels(drawing) == 0, "the figure says it was stopped before Escape", failures)
        shell.key("Escape")
        pressed = time.time()
        stopped_after = None
        while figure is not None and time.time() - pressed < 15:
            if notice_pixels(shell.picture(os.path.join(work, "stopped.png"), figure)) > 200:
                stopped_after = time.time() - pressed
                break
            time.sleep(0.3)
        expect(stopped_after is not None and stopped_after < 5,
               f"Escape did not stop the drawing promptly (stopped after {stopped_after} s)", failures)

        if stopped_after is not None:
            # Covered by the command window and uncovered: painted from what was drawn, at once.
            shell.focus(shell.window)
            shell.focus(figure)
            time.sleep(0.5)
            uncovered = shell.picture(os.path.join(work, "uncovered.png"), figure)
            expect(notice_pixels(uncovered) > 200, "the stopped figure was drawn again when uncovered", failures)
            if scripting:
                asked = time.time()
                status, out, err = dbus(env, "Eval", "string:6*7")
                expect(status == 0 and "42" in out and time.time() - asked < 5,
                       f"the shell answered {status} {out!r} after {time.time() - asked:.1f} s", failures)
            # Mistakes leave the figure as it was: it is not drawn again (its notice stays), and the
            # shell answers at once.
            for typo in ("qqq", "[1 2] * [3 4]"):
                shell.enter(typo, wait=0.2)
                if scripting:
                    asked = time.time()
                    status, out, err = dbus(env, "Eval", "string:6*7")
                    expect(status == 0 and "42" in out and time.time() - asked < 5,
                           f"after {typo!r} the shell answered {status} {out!r} after {time.time() - asked:.1f} s",
                           failures)
            time.sleep(0.5)
            typos = shell.picture(os.path.join(work, "typos.png"), figure)
            expect(notice_pixels(typos) > 200, "the stopped figure was drawn again after a typing mistake", failures)
            shell.enter("disp(6 * 7)")
            text = shell.save_text(os.path.join(work, "session.txt"))
            expect("> disp(6 * 7)\n        42\n" in text, "the command after the stopped drawing did not run whole",
                   failures)

        # With dbstop('-interrupt'), Escape and Ctrl+. suspend a loop with a long body at "D> ", each
        # press, again after dbcont.
        shell.enter("dbstop('-interrupt')")
        shell.enter(LONG_BODY, wait=1.0)
        for key in ("Escape", "ctrl+period", "Escape"):
            shell.key(key)
            time.sleep(1.0)
            shell.enter("disp(k > 0)")
            shell.enter("dbcont", wait=1.0)
        shell.key("Escape")
        time.sleep(1.0)
        shell.enter("dbquit")
        shell.enter("dbclear('-interrupt')")
        text = shell.save_text(os.path.join(work, "interrupted.txt"))
        expect(text.count("\nD> disp(k > 0)\ntrue\nD> dbcont\n") == 3 and "D> dbquit\n> " in text
               and "halted" not in text[text.find("dbstop('-interrupt')"):],
               "Escape and Ctrl+. did not suspend the loop at each press: " + text[-600:], failures)

        # Code that waits for console input: Escape and Ctrl+. halt it, with dbstop('-interrupt') too;
        # the text typed for the input goes, and the loop counted only the line typed.
        shell.enter("dbstop('-interrupt')")
        for key in ("Escape", "ctrl+period"):
            shell.enter("n = 0; while true, t = fgetl(0); n = n + 1; end")
            shell.enter("abc")
            shell.type("zz")
            shell.key(key)
            time.sleep(0.6)
            shell.enter("disp(n), disp(t)")
        shell.enter("dbclear('-interrupt')")
        text = shell.save_text(os.path.join(work, "input-halted.txt"))
        expect(text.count("\nabc\nExecution halted\n> disp(n), disp(t)\n         1\nabc\n> ") == 2 and "zz" not in text,
               "Escape and Ctrl+. did not halt code waiting for input: " + text[-600:], failures)

        # Quit while a loop without end runs, with the figure window and the document's window open.
        shell.enter("x = 0; while true, x = x + 1; end", wait=1.0)
        shell.screenshot(os.path.join(work, "before-quit.png"))
        shell.focus(figure if figure is not None else shell.window)
        shell.key("ctrl+q")
        status, err = shell.wait(timeout=150)
        expect(status == 0, f"Quit during a loop ended with status {status}: {err}", failures)
        conf_path = os.path.join(work, "config", "ZR", "zr-desktop.conf")
        conf = open(conf_path, encoding="utf-8").read() if os.path.exists(conf_path) else ""
        expect("disp(6 * 7)" in conf and "FormatType=" in conf, "Quit did not store the history and the settings",
               failures)

        # Quit while the slow figure is drawn: the drawing stops and the shell ends promptly.
        shell = Shell(program, env)
        shell.enter(SLOW_FIGURE, wait=0.2)
        time.sleep(2.0)
        shell.screenshot(os.path.join(work, "drawing-before-quit.png"))
        shell.key("ctrl+q")
        asked = time.time()
        status, err = shell.wait(timeout=150)
        took = time.time() - asked
        expect(status == 0 and took < 30, f"Quit during a drawing ended with status {status} after {took:.1f} s: {err}",
               failures)

        # Quit while a loop runs with dbstop('-interrupt'): the loop halts (it is not left in the
        # debugger) and the shell ends promptly.
        shell = Shell(program, env)
        shell.enter("dbstop('-interrupt')")
        shell.enter(LONG_BODY, wait=1.0)
        shell.key("ctrl+q")
        asked = time.time()
        status, err = shell.wait(timeout=150)
        took = time.time() - asked
        expect(status == 0 and took < 30,
               f"Quit during a loop with the interrupt setting ended with status {status} after {took:.1f} s: {err}",
               failures)

        # Ctrl+Q in the help window, which has no menus of its own.
        shell = Shell(program, env)
        shell.key("F1")
        help_window = shell.find("^ZR Help$", visible=True)
        expect(help_window is not None, "F1 showed no help window", failures)
        if help_window is not None:
            shell.focus(help_window)
            shell.key("ctrl+q")
            status, err = shell.wait(timeout=60)
            expect(status == 0, f"Ctrl+Q in the help window ended the shell with status {status}: {err}", failures)

        # A data file given at start whose data runs without end, then a script: the command window
        # shows during the load, Escape stops it and the alert says why; the script runs after the
        # alert; Ctrl+Q ends the shell.
        loop = os.path.join(work, "loop.zrd")
        with open(loop, "w", encoding="utf-8") as f:
            f.write("%ZR gain.zr\n\nwhile true\nend\n")
        after = os.path.join(work, "after.krn")
        with open(after, "w", encoding="utf-8") as f:
            f.write("disp('after ran')\n")
        shell = Shell(program, env, [loop, after])
        expect(shell.find("ZR Command Window", visible=True) is not None,
               "the command window was not shown while the file given at start loaded", failures)
        time.sleep(1.0)
        shell.screenshot(os.path.join(work, "loading.png"))
        shell.focus(shell.window)
        shell.key("Escape")
        alert = shell.find("^Cannot load the data of loop.zrd$", timeout=15, visible=True)
        expect(alert is not None, "Escape did not stop the load of the file given at start with an alert", failures)
        if alert is not None:
            shell.screenshot(os.path.join(work, "load-stopped.png"))
            shell.focus(alert)
            shell.key("Return")
        time.sleep(1.0)
        text = shell.save_text(os.path.join(work, "start-files.txt"))
        expect("after ran" in text, "the script given after the stopped file did not run", failures)
        shell.focus(shell.window)
        shell.key("ctrl+q")
        status, err = shell.wait(timeout=60)
        expect(status == 0, f"Ctrl+Q after the files given at start ended the shell with status {status}: {err}",
               failures)
    except Exception as e:  # a step that could not be taken: reported with what failed before it
        failures.append(f"{type(e).__name__}: {e}")
    finally:
        close(shell, display)
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())

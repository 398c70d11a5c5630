#!/usr/bin/env python3
"""Printing a slow figure to a PDF file in the desktop shell, end to end on a virtual display
(Xvfb) with xdotool, and stopping the print:

- Escape a while into the print to a new file: the shell is idle again within a few seconds (a
  stopped print drops its page: it does not write out what was drawn, nor draw the figure again),
  the message line says so at once, the figure keeps the picture it had, and no file is written;
  a copy (Ctrl+C) stopped alike leaves the clipboard as it was; the next command runs;
- Escape once the page of a print is drawn whole and is being written out (compressed, longer
  than the drawing took): the shell is idle within a few seconds, the message line says so, the
  figure keeps its picture, nothing is written and nothing is left writing; the next command
  runs, and a print of a small figure then completes: a PDF of one page showing the figure;
- a second shell: Ctrl+Q a while into the print over an existing file (its overwrite confirmed)
  stops the print as Escape does and ends the shell within a few seconds, with status 0; the file
  keeps its bytes and nothing is left beside it;
- a third shell: Ctrl+Q while the page of such a print is written out: the windows go within a
  few seconds, the shell ends with status 0, the file keeps its bytes, nothing is left beside it
  and nothing is left writing.

The figure takes ten seconds or more to draw and as long again to write out; the bounds are a
few seconds.

Usage: printing_session_test.py ZR_DESKTOP WORKDIR
Screenshots are left in WORKDIR (drawn.png, printing.png, stopped.png, writing-out.png,
written-out-stopped.png, complete.png (the small figure's print), quit-printing.png,
quit-writing-out.png) to be looked at."""
import os
import re
import subprocess
import sys
import time

from xvfb_session import SKIP, Display, Image, Shell, cannot_run, close, environment, expect, fresh_folder, report, run

SLOW_FIGURE = "clf; rand('seed', 1); surf(rand(800))"
BOUND = 2.5  # seconds: the shell's answer after Escape or Ctrl+Q
# seconds: the process's end after Ctrl+Q, its windows gone (the test build checks its memory for
# leaks as it ends, slower on a loaded machine)
END_BOUND = 4 * BOUND
NOTICE = (255, 236, 140)  # the colour of the figure's "Drawing stopped" notice


def cpu_seconds(pid):
    """The processor time the process has used so far."""
    with open(f"/proc/{pid}/stat", encoding="ascii") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def wait_idle(shell, timeout):
    """Waits until the shell uses less than a fifth of a processor over half a second: the seconds
    waited, or None when it was still busy at the timeout."""
    start = time.time()
    last = cpu_seconds(shell.process.pid)
    while time.time() - start < timeout:
        time.sleep(0.5)
        now = cpu_seconds(shell.process.pid)
        if now - last < 0.1:
            return time.time() - start
        last = now
    return None


def writing_out(work):
    """Whether a print is writing out its page: its new file beside the target (hidden, ending in
    ".part") holds more than the PDF's header. Until then it draws the figure on the page."""
    for name in os.listdir(work):
        try:
            if name.endswith(".part") and os.path.getsize(os.path.join(work, name)) > 4096:
                return True
        except OSError:  # gone meanwhile
            pass
    return False


def wait_writing_out(work, timeout):
    """Waits until a print writes out its page: the seconds waited, or None."""
    start = time.time()
    while time.time() - start < timeout:
        if writing_out(work):
            return time.time() - start
        time.sleep(0.1)
    return None


def processes_of(pid):
    """The processes that the process started and that are still there (ended but not collected
    too)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="ascii") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:  # gone meanwhile
            continue
        if int(fields[1]) == pid:
            found.append(int(entry))
    return found


def still_running(pids):
    """Those of the processes that still run (not ended, and not only waiting to be collected)."""
    running = []
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat", encoding="ascii") as f:
                if f.read().rsplit(")", 1)[1].split()[0] != "Z":
                    running.append(pid)
        except OSError:
            pass
    return running


def windows_gone(shell, timeout):
    """Waits until the shell shows no window: the seconds waited, or None."""
    start = time.time()
    while time.time() - start < timeout:
        shown = run(["xdotool", "search", "--onlyvisible", "--name", "^(Figure|ZR Command Window)$"], shell.env)
        if shown.returncode != 0 or not shown.stdout.split():
            return time.time() - start
        time.sleep(0.05)
    return None


def quit_within_bounds(shell, when, failures):
    """Ctrl+Q: the windows go within BOUND and the shell ends with status 0 within END_BOUND."""
    shell.key("ctrl+q")
    asked = time.time()
    gone = windows_gone(shell, 120)
    status, err = shell.wait(timeout=300)
    ended = time.time() - asked
    print(f"after Ctrl+Q {when} the windows went in {gone} s and the shell ended in {ended:.1f} s")
    expect(gone is not None and gone < BOUND, f"after Ctrl+Q {when} the windows went after {gone} s", failures)
    expect(status == 0 and ended < END_BOUND, f"Ctrl+Q {when} ended with status {status} after {ended:.1f} s: {err}",
           failures)


def message_pixels(image):
    """Dark pixels (text) in the strip at the bottom of the figure window: its message line."""
    box = (0, image.height - 24, image.width, image.height)
    return image.count(lambda r, g, b: r < 100 and g < 100 and b < 100, box)


def message_line(image):
    """The pixels of the message line (left of where the progress indicator may show)."""
    return [image.at(x, y) for y in range(image.height - 24, image.height) for x in range(0, image.width - 140)]


def plot_area(image):
    """The figure window's picture above its message line."""
    return [image.at(x, y) for y in range(40, image.height - 40, 3) for x in range(0, image.width, 3)]


def start_print(shell, figure, path, confirm):
    """File > Print of the figure (Ctrl+P) to the PDF file at path; with confirm, the overwrite of
    the file there is confirmed. True when the print dialog came."""
    shell.focus(figure)
    shell.key("ctrl+p")
    dialog = shell.find("^Print Figure$", timeout=20, visible=True)
    if dialog is None:
        return False
    shell.focus(dialog)
    shell.key("alt+f")  # the output file's field
    shell.key("ctrl+a")
    shell.type(path)
    time.sleep(0.5)
    shell.key("Tab")  # past the field's completions, to the default button
    shell.key("Return")
    if confirm:
        question = shell.find("^Print Figure$", timeout=20, visible=True, exclude=(dialog,))
        if question is None:
            return False
        shell.focus(question)
        shell.key("alt+y")
    return True


def drawn_figure(shell, work, failures):
    """The slow figure typed and drawn: its window, and the seconds the drawing took."""
    shell.enter(SLOW_FIGURE, wait=0.2)
    typed = time.time()
    figure = shell.find("^Figure$", timeout=60, visible=True)
    expect(figure is not None, "the slow figure showed no figure window", failures)
    drawn = wait_idle(shell, 120)
    expect(drawn is not None, "the slow figure was not drawn in two minutes", failures)
    return figure, time.time() - typed


KEPT = b"a file the print would replace\n"


def printing_over_a_file(program, env, work, failures):
    """A new shell with the slow figure drawn, printing it over a file (kept.pdf, its overwrite
    confirmed): the shell, the file (None when the figure did not show) and the seconds that the
    drawing took."""
    shell = Shell(program, env)
    figure, took = drawn_figure(shell, work, failures)
    if figure is None:
        return shell, None, took
    target = os.path.join(work, "kept.pdf")
    with open(target, "wb") as f:
        f.write(KEPT)
    expect(start_print(shell, figure, target, confirm=True), "no print dialog or question came", failures)
    return shell, target, took


def expect_left_as_it_was(target, what, failures):
    """The file printed over keeps its bytes, and nothing is left beside it."""
    with open(target, "rb") as f:
        expect(f.read() == KEPT, f"{what} replaced the file", failures)
    left = sorted(f for f in os.listdir(os.path.dirname(target)) if f.endswith(".part"))
    expect(left == [], f"{what} left {left}", failures)


def main():
    program, work = sys.argv[1], sys.argv[2]
    if cannot_run(("Xvfb", "xdotool", "import", "convert", "xclip", "pdfinfo", "pdftoppm")):
        return SKIP
    fresh_folder(work)
    display = Display("1280x900x24")
    env = environment(work, display)
    failures = []
    shell = None
    try:
        # Escape during a print to a new file.
        shell = Shell(program, env)
        figure, took = drawn_figure(shell, work, failures)
        print(f"the figure was drawn in {took:.1f} s")
        if figure is not None:
            before = shell.picture(os.path.join(work, "drawn.png"), figure)
            target = os.path.join(work, "new.pdf")
            expect(start_print(shell, figure, target, confirm=False), "no print dialog came", failures)
            # Well into the print, which draws the figure on the page about as long as the screen
            # took, then writes the page out.
            time.sleep(max(2.0, 0.6 * took))
            printing = shell.picture(os.path.join(work, "printing.png"), figure)
            expect(message_pixels(printing) == 0, "the message line spoke before Escape", failures)
            expect(not writing_out(work), "the print was written out before Escape (too fast to stop)", failures)
            shell.key("Escape")
            pressed = time.time()
            idle = wait_idle(shell, 120)
            print(f"after Escape the shell was busy for {idle} s")
            expect(idle is not None and idle < BOUND,
                   f"after Escape the shell was busy for {idle} s (the figure took {took:.0f} s to draw)", failures)
            answered = time.time() - pressed
            stopped = shell.picture(os.path.join(work, "stopped.png"), figure)
            expect(message_pixels(stopped) > 20, f"no message after the stopped print ({answered:.1f} s)", failures)
            expect(stopped.count(lambda r, g, b: (r, g, b) == NOTICE) == 0, "the figure was drawn again and stopped",
                   failures)
            expect(plot_area(stopped) == plot_area(before), "the figure's picture changed", failures)
            left = sorted(f for f in os.listdir(work) if f.endswith(".pdf") or f.endswith(".part"))
            expect(left == [], f"the stopped print left {left}", failures)
            # Copy (Ctrl+C) stopped alike: the clipboard keeps what it held.
            subprocess.run(["xclip", "-selection", "clipboard", "-i"], env=env, input="held before", text=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)
            shell.focus(figure)
            shell.key("ctrl+c")
            time.sleep(max(2.0, 0.6 * took))
            shell.key("Escape")
            idle = wait_idle(shell, 120)
            print(f"after Escape the copy was stopped in {idle} s")
            expect(idle is not None and idle < BOUND, f"after Escape the shell was busy for {idle} s (copying)",
                   failures)
            held = run(["xclip", "-selection", "clipboard", "-o"], env).stdout
            expect(held == "held before", f"the stopped copy left {held[:40]!r} on the clipboard", failures)
            # Escape once the page is drawn whole and is being written out.
            expect(start_print(shell, figure, target, confirm=False), "no print dialog came", failures)
            expect(wait_writing_out(work, 300) is not None, "the print's page was not written out", failures)
            writing = shell.picture(os.path.join(work, "writing-out.png"), figure)
            shell.key("Escape")
            idle = wait_idle(shell, 120)
            print(f"after Escape during the write-out the shell was busy for {idle} s")
            expect(idle is not None and idle < BOUND, f"after Escape during the write-out the shell was busy for {idle} s",
                   failures)
            stopped = shell.picture(os.path.join(work, "written-out-stopped.png"), figure)
            expect(message_pixels(stopped) > 20 and message_line(stopped) != message_line(writing),
                   "no message after the print stopped while written out", failures)
            expect(plot_area(stopped) == plot_area(before), "the figure's picture changed (write-out)", failures)
            left = sorted(f for f in os.listdir(work) if f.endswith(".pdf") or f.endswith(".part"))
            expect(left == [], f"the print stopped while written out left {left}", failures)
            writers = processes_of(shell.process.pid)
            expect(writers == [], f"processes {writers} of the stopped print are left", failures)
            # The shell takes a command at once.
            shell.enter("disp(6 * 7)")
            text = shell.save_text(os.path.join(work, "session.txt"))
            expect("> disp(6 * 7)\n        42\n" in text, "the command after the stopped print did not run", failures)
            # A print after the stopped ones completes: one page, which shows the figure.
            shell.enter("clf; mesh(rand(30))", wait=0.2)
            wait_idle(shell, 60)
            complete = os.path.join(work, "complete.pdf")
            expect(start_print(shell, figure, complete, confirm=False), "no print dialog came (small figure)", failures)
            deadline = time.time() + 120
            while (not os.path.exists(complete) or processes_of(shell.process.pid)) and time.time() < deadline:
                time.sleep(0.2)
            info = run(["pdfinfo", complete], env)
            expect(re.search(r"^Pages:\s+1$", info.stdout, re.M) is not None,
                   f"the complete print is no PDF of one page: {info.stdout} {info.stderr}", failures)
            run(["pdftoppm", "-png", "-r", "30", "-singlefile", complete, os.path.join(work, "complete")], env)
            drawn = Image(os.path.join(work, "complete.png"), env).count(lambda r, g, b: r < 100 and g < 100 and b < 100)
            expect(drawn > 500, f"the complete print shows {drawn} dark pixels", failures)
            left = sorted(f for f in os.listdir(work) if f.endswith(".part"))
            expect(left == [], f"the complete print left {left}", failures)
        shell.enter("quit", wait=0.2)
        status, err = shell.wait(timeout=60)
        expect(status == 0, f"quit ended with status {status}: {err}", failures)

        # Ctrl+Q during a print over an existing file.
        shell, target, took = printing_over_a_file(program, env, work, failures)
        if target is not None:
            time.sleep(max(2.0, 0.6 * took))
            shell.screenshot(os.path.join(work, "quit-printing.png"))
            expect(not writing_out(work), "the print was written out before Ctrl+Q (too fast to stop)", failures)
            quit_within_bounds(shell, "during a print", failures)
            expect_left_as_it_was(target, "the stopped print", failures)

        # Ctrl+Q while the page of a print over an existing file is written out.
        shell, target, took = printing_over_a_file(program, env, work, failures)
        if target is not None:
            expect(wait_writing_out(work, 300) is not None, "the print's page was not written out", failures)
            writers = processes_of(shell.process.pid)
            shell.screenshot(os.path.join(work, "quit-writing-out.png"))
            quit_within_bounds(shell, "during the write-out", failures)
            expect_left_as_it_was(target, "the print stopped while written out", failures)
            time.sleep(0.5)
            left = still_running(writers)
            expect(left == [], f"processes {left} of the stopped print still run", failures)
    except Exception as e:  # a step that could not be taken: reported with what failed before it
        failures.append(f"{type(e).__name__}: {e}")
    finally:
        close(shell, display)
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())

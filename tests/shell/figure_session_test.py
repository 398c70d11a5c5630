#!/usr/bin/env python3
"""The desktop shell's figure windows end to end, on a virtual display (Xvfb) with xdotool:

- plot(1:10) typed in the command window opens the main figure window with the axes and the
  line; its close button hides it; the next plot shows it again;
- a document given on the command line opens in its own window with its figures and menus; its
  slider, dragged, changes the plot, and Ctrl+Z gives the plot back;
- the key 2 chooses the zoom mode, where a dragged rectangle zooms; the key 4 the drag mode,
  where the wheel shifts the scale; the document's keydown, hover and double-click handlers run;
- the figure copied with Ctrl+C is on the clipboard as PDF and PNG;
- saving where no file can be written shows "Save Error"; closing the document's window runs its
  terminate handler once; `quit` ends the shell with status 0.

Usage: figure_session_test.py ZR_DESKTOP WORKDIR
Screenshots are left in WORKDIR (figure-*.png, document-*.png) to be looked at."""
import os
import subprocess
import sys
import time

from xvfb_session import SKIP, Display, Shell, cannot_run, close, environment, expect, fresh_folder, report, run

# The document of the figure tests: a curve, a slider, menus, keydown, hover, double-click and
# terminate handlers.
DOCUMENT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gain.zr")


def is_dark(r, g, b):
    return r < 90 and g < 90 and b < 90


def slider_row(image):
    """The slider: its row, and the first and last x of its track (light gray) on that row."""
    best = None
    for y in range(image.height // 2, image.height):
        run_start, longest = None, (0, 0, 0)
        for x in range(image.width):
            r, g, b = image.at(x, y)
            track = 180 <= r <= 225 and abs(r - g) < 6 and abs(r - b) < 6
            if track and run_start is None:
                run_start = x
            if (not track or x == image.width - 1) and run_start is not None:
                if x - run_start > longest[0]:
                    longest = (x - run_start, run_start, x - 1)
                run_start = None
        if longest[0] > 80 and (best is None or longest[0] > best[0][0]):
            best = (longest, y)
    if best is None:
        return None
    (length, x0, x1), y = best
    return y, x0, x1


def knob(image, y, x0, x1):
    """The x of the slider's knob (a dark mark on its track)."""
    darks = [x for x in range(max(0, x0 - 4), min(image.width, x1 + 5)) if is_dark(*image.at(x, y))]
    return sum(darks) / len(darks) if darks else None


def drag(shell, window, start, end, steps=8):
    run(["xdotool", "mousemove", "--window", window, str(start[0]), str(start[1])], shell.env)
    time.sleep(0.2)
    run(["xdotool", "mousedown", "1"], shell.env)
    for i in range(1, steps + 1):
        x = start[0] + (end[0] - start[0]) * i // steps
        y = start[1] + (end[1] - start[1]) * i // steps
        run(["xdotool", "mousemove", "--window", window, str(x), str(y)], shell.env)
        time.sleep(0.08)
    run(["xdotool", "mouseup", "1"], shell.env)
    time.sleep(0.8)


def main():
    program, work = sys.argv[1], sys.argv[2]
    if cannot_run(("Xvfb", "xdotool", "import", "convert", "xclip")):
        return SKIP
    document = fresh_folder(work, DOCUMENT)
    display = Display("1600x1000x24")
    env = environment(work, display)
    failures = []
    shell = None

    def shot(name, window):
        return shell.picture(os.path.join(work, name), window)

    try:
        shell = Shell(program, env, [document])
        doc = shell.find("^Gain$", visible=True)
        expect(doc is not None, "the document's window did not appear", failures)
        if doc is None:
            return 1

        # The console's figure: shown by a plot, hidden by its close button, shown again.
        shell.enter("plot(1:10)", wait=1.5)
        figure = shell.find("^Figure$", visible=True)
        expect(figure is not None, "plot(1:10) showed no figure window", failures)
        if figure is not None:
            image = shot("figure-1.png", figure)
            expect(image.count(is_dark) > 400, "the figure window shows no axes and line", failures)
            shell.focus(figure)
            shell.key("ctrl+w")
            time.sleep(0.5)
            expect(shell.find("^Figure$", timeout=1, visible=True) is None, "closing did not hide the figure", failures)
            shell.enter("plot(1:5)", wait=1.5)
            figure = shell.find("^Figure$", visible=True)  # a window shown again may have a new id
            expect(figure is not None, "the next plot did not show it again", failures)
            if figure is not None:
                shot("figure-2.png", figure)

        # The document: its slider dragged changes the plot, Ctrl+Z gives it back.
        shell.focus(doc)
        before = shot("document-1.png", doc)
        slider = slider_row(before)
        expect(slider is not None, "no slider found in the document's window", failures)
        if slider is not None:
            y, x0, x1 = slider
            start = knob(before, y, x0, x1)
            expect(start is not None, "no knob on the slider", failures)
            start = start or x0 + (x1 - x0) * 0.3
            drag(shell, doc, (int(start), y), (x0 + (x1 - x0) * 8 // 10, y))
            after = shot("document-2.png", doc)
            moved = knob(after, y, x0, x1)
            expect(moved is not None and moved > start + (x1 - x0) * 0.3, f"the knob did not move ({start} -> {moved})",
                   failures)
            curve = (0, 0, before.width, y - 40)
            expect(after.count(is_dark, curve) != before.count(is_dark, curve), "the plot did not change", failures)
            shell.focus(doc)
            shell.key("ctrl+z")
            time.sleep(0.8)
            undone = shot("document-3.png", doc)
            back = knob(undone, y, x0, x1)
            expect(back is not None and abs(back - start) < 2, f"Ctrl+Z did not bring the knob back ({back})", failures)
            expect(undone.count(is_dark, curve) == before.count(is_dark, curve), "Ctrl+Z did not restore the plot",
                   failures)
            middle = ((x0 + x1) // 2, y * 2 // 5)  # inside the curve's plot area

            # Keys, hover and double click reach the document's handlers.
            shell.key("k")
            run(["xdotool", "mousemove", "--window", doc, str(middle[0]), str(middle[1])], env)
            time.sleep(1.0)
            shot("document-4.png", doc)
            run(["xdotool", "click", "--repeat", "2", "--delay", "80", "1"], env)
            time.sleep(0.8)

            # Zoom mode: a dragged rectangle zooms. Drag mode: the wheel shifts the scale.
            shell.focus(doc)
            shell.key("2")
            zoom_before = shot("document-5.png", doc)
            # Around the lower left of the curve, which stays in view.
            drag(shell, doc, (before.width // 10, y * 9 // 20), (before.width * 6 // 10, y * 62 // 100))
            zoomed = shot("document-6.png", doc)
            expect(zoomed.count(is_dark, curve) != zoom_before.count(is_dark, curve), "the zoom changed nothing",
                   failures)
            shell.key("4")
            run(["xdotool", "mousemove", "--window", doc, str(middle[0]), str(middle[1])], env)
            run(["xdotool", "click", "--repeat", "3", "--delay", "100", "4"], env)
            time.sleep(0.8)
            shifted = shot("document-7.png", doc)
            expect(shifted.count(is_dark, curve) != zoomed.count(is_dark, curve), "the wheel did not shift the scale",
                   failures)
            shell.key("1")

        # Copied as PDF and PNG.
        shell.focus(doc)
        shell.key("ctrl+c")
        time.sleep(0.5)
        targets = run(["xclip", "-selection", "clipboard", "-t", "TARGETS", "-o"], env).stdout.split()
        expect("application/pdf" in targets and "image/png" in targets, f"the clipboard holds {targets}", failures)
        pdf = subprocess.run(["xclip", "-selection", "clipboard", "-t", "application/pdf", "-o"], env=env,
                             stdout=subprocess.PIPE, timeout=20).stdout
        expect(pdf.startswith(b"%PDF-"), "the clipboard's PDF is no PDF", failures)

        # Saving where no file can be: the error, shown.
        shell.focus(doc)
        shell.key("ctrl+shift+s")
        panel = shell.find("Save Data File", timeout=10, visible=True)
        expect(panel is not None, "Ctrl+Shift+S showed no save panel", failures)
        time.sleep(0.5)
        shell.key("ctrl+a")
        shell.type(os.path.join(document, "x.zrd"))  # under a file: never a folder
        shell.key("Return")
        error = shell.find("Save Error", timeout=10, visible=True)
        expect(error is not None, "saving where no file can be showed no error", failures)
        shell.screenshot(os.path.join(work, "save-error.png"))
        if error is not None:
            shell.focus(error)
            shell.key("Return")

        # Closing the document's window runs its terminate handler once.
        shell.focus(doc)
        shell.key("ctrl+w")
        time.sleep(0.8)
        expect(shell.find("^Gain$", timeout=1, visible=True) is None, "the document's window did not close", failures)
        shell.screenshot(os.path.join(work, "end.png"))
        text = shell.save_text(os.path.join(work, "session.txt"))
        for part in ("drawn 3.0", "key 107", "double click"):
            expect(part in text, f"the command window lacks {part!r}", failures)
        expect(text.count("terminated") == 1, f"terminated {text.count('terminated')} times", failures)
        shell.enter("quit")
        status, err = shell.wait()
        expect(status == 0, f"quit ended with status {status}: {err}", failures)
    finally:
        close(shell, display)
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())

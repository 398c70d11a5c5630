#!/usr/bin/env python3
"""Figure files from the terminal host: the options and their errors, Qt loaded into the process
only when a figure is written (a session that computes without drawing never loads it), and the
figures that plot commands and documents draw, written after each command line that changed
them (PNG of the size asked for with pixels drawn, or PDF), and only then. Every plot command
as a user types it draws its figure in its colours, with its tick labels whole inside the figure;
documents write theirs, subplots side by side, as PNG or PDF.

Usage: figure_files_test.py ZR
"""
import os
import signal
import struct
import subprocess
import tempfile
import time
import zlib

from zr_checks import ZR, check, finish, run


def run_document(figures, name, text, options=()):
    """Writes the document text as figures/name and runs it with its figures written there."""
    doc = os.path.join(figures, name)
    with open(doc, "w") as f:
        f.write(text)
    return run(["--figures", figures, *options, doc])


def read_png(path):
    """The size of a PNG image and its pixels as (r, g, b) rows (8-bit RGB or RGBA)."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG file"
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6), (depth, colour)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    step = 3 if colour == 2 else 4
    raw, rows, previous = zlib.decompress(idat), [], bytearray(width * step)
    stride = width * step
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - step] if i >= step else 0
            b, c = previous[i], previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * step:x * step + 3]) for x in range(width)])
        previous = line
    return width, height, rows


def dark_pixels(rows):
    return sum(1 for row in rows for (r, g, b) in row if r + g + b < 300)


def qt_mapped_in_session(args):
    """Runs a session on standard input, waits for a command's answer, then reads the maps of
    the running process: whether Qt or the figure library is loaded."""
    p = subprocess.Popen([ZR, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True)
    try:
        p.stdin.write("x = 6 * 7; disp(x)\n")
        p.stdin.flush()
        line = p.stdout.readline()
        check("session answers", line.strip() == "42", repr(line))
        with open(f"/proc/{p.pid}/maps") as f:
            maps = f.read()
        return "libQt6" in maps or "libzr_qt_figures" in maps
    finally:
        p.stdin.close()
        p.wait(timeout=300)


with tempfile.TemporaryDirectory() as figures:
    check("no Qt without --figures", not qt_mapped_in_session([]))
    check("no Qt before a figure is written", not qt_mapped_in_session(["--figures", figures]))

    r = run(["--figures", figures, "-e", "x = 1 + 2;"])
    check("plain computation", r.returncode == 0, r.stderr)
    check("no figure when nothing was drawn", os.listdir(figures) == [], os.listdir(figures))

    not_a_dir = os.path.join(figures, "file")
    with open(not_a_dir, "w") as f:
        f.write("x")
    # A directory that does not exist yet is made, with its missing parents.
    missing = os.path.join(figures, "missing", "deeper")
    r = run(["--figures", missing, "-e", "plot(1:3)"])
    check("a missing figure directory is made", r.returncode == 0 and os.listdir(missing) == ["0-0.png"],
          (r.returncode, r.stderr))
    below_file = os.path.join(not_a_dir, "sub")
    errors = [
        (["--figures", below_file, "-e", "1"], f"zr: cannot write figures to {below_file}: Not a directory\n"),
        (["--figures", not_a_dir, "-e", "1"], f"zr: cannot write figures to {not_a_dir}: Not a directory\n"),
        (["--figures", figures, "--figure-size", "0x480", "-e", "1"],
         "zr: not a figure size (WxH, 1 to 8192 each): 0x480\nTry 'zr --help'.\n"),
        (["--figures", figures, "--figure-size", "640x", "-e", "1"],
         "zr: not a figure size (WxH, 1 to 8192 each): 640x\nTry 'zr --help'.\n"),
        (["--figures", figures, "--figure-format", "svg", "-e", "1"],
         "zr: not a figure format (png or pdf): svg\nTry 'zr --help'.\n"),
        (["--figure-size", "100x100", "-e", "1"],
         "zr: --figure-format and --figure-size need --figures DIR\nTry 'zr --help'.\n"),
        (["--figures"], "zr: missing value after --figures\nTry 'zr --help'.\n"),
        (["--figures", "", "-e", "1"], "zr: missing directory after --figures\nTry 'zr --help'.\n"),
    ]
    for args, message in errors:
        r = run(args)
        check(f"status of {args}", r.returncode == 2, r.returncode)
        check(f"message of {args}", r.stderr == message, repr(r.stderr))
        check(f"nothing on standard output for {args}", r.stdout == "", repr(r.stdout))

# Figures drawn by commands: the console's figure is 0-0, after each command line that drew.
with tempfile.TemporaryDirectory() as figures:
    r = run(["--figures", figures, "-e", "plot(1:10); title('Ten');"])
    check("plot", r.returncode == 0 and r.stderr == "", r.stderr)
    check("plot writes the console figure", os.listdir(figures) == ["0-0.png"], os.listdir(figures))
    if os.listdir(figures) == ["0-0.png"]:
        w, h, rows = read_png(os.path.join(figures, "0-0.png"))
        check("default size", (w, h) == (640, 480), (w, h))
        check("axes, labels and line drawn", dark_pixels(rows) > 1000, dark_pixels(rows))
        check("on a white figure", rows[5][5] == (255, 255, 255), rows[5][5])
        # The line rises: dark pixels in the lower left and upper right quarters' inner parts.
        lower_left = dark_pixels([row[100:300] for row in rows[260:440]])
        upper_right = dark_pixels([row[400:600] for row in rows[40:220]])
        upper_left = dark_pixels([row[100:300] for row in rows[40:220]])
        check("the line from lower left to upper right", lower_left > 50 and upper_right > 50 and upper_left == 0,
              (lower_left, upper_right, upper_left))

# A million points at the default settings: the figure is drawn with its line, whole.
with tempfile.TemporaryDirectory() as figures:
    r = run(["--figures", figures, "-e", "x = 1:1e6; plot(x, x);"])
    check("a million points", r.returncode == 0 and r.stderr == "", (r.returncode, r.stderr))
    path = os.path.join(figures, "0-0.png")
    if os.path.exists(path):
        w, h, rows = read_png(path)
        lower_left = dark_pixels([row[100:300] for row in rows[260:440]])
        upper_right = dark_pixels([row[400:600] for row in rows[40:220]])
        upper_left = dark_pixels([row[100:300] for row in rows[40:220]])
        check("the line of a million points", lower_left > 50 and upper_right > 50 and upper_left == 0,
              (lower_left, upper_right, upper_left))

with tempfile.TemporaryDirectory() as figures:
    r = run(["--figures", figures, "--figure-format", "pdf", "--figure-size", "300x200",
             "-e", "bar([3 1 2]); label('x', 'y');"])
    check("pdf", r.returncode == 0 and r.stderr == "", r.stderr)
    path = os.path.join(figures, "0-0.pdf")
    pdf = open(path, "rb").read() if os.path.exists(path) else b""
    check("a PDF page of the size asked for", pdf.startswith(b"%PDF-") and b"/MediaBox [0 0 300" in pdf, pdf[:40])

# A figure that cannot be written (its name is taken by a directory) is told, and fails the run.
with tempfile.TemporaryDirectory() as figures:
    os.mkdir(os.path.join(figures, "0-0.png"))
    r = run(["--figures", figures, "-e", "plot(1:3); disp('seven')"])
    check("unwritable figure: status", r.returncode == 1, r.returncode)
    check("unwritable figure: the command ran", r.stdout == "seven\n", repr(r.stdout))
    check("unwritable figure: message",
          r.stderr == f"zr: cannot write figure {figures}/0-0.png: Is a directory\n", repr(r.stderr))
    check("no temporary file left", sorted(os.listdir(figures)) == ["0-0.png"], os.listdir(figures))

# A session: a figure is written after the lines that drew, never after the others, and Qt comes
# into the process with the first figure.
with tempfile.TemporaryDirectory() as figures:
    p = subprocess.Popen([ZR, "--figures", figures], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True)
    figure = os.path.join(figures, "0-0.png")

    # The answer comes from a line of its own: the figure of the line before is written by then.
    def line(command, answer):
        p.stdin.write(command + "\n")
        p.stdin.flush()
        got = p.stdout.readline().strip()
        check(f"answer to {command}", got == answer, repr(got))

    try:
        line("plot(1:3);\ndisp(1)", "1")
        check("written after the line that drew", os.path.exists(figure))
        with open(f"/proc/{p.pid}/maps") as f:
            check("Qt loaded by the first figure", "libQt6Gui" in f.read())
        os.unlink(figure)
        line("y = 2;\ndisp(y)", "2")
        check("not written after a line that drew nothing", not os.path.exists(figure))
        line("plot(1:4);\ndisp(3)", "3")
        check("written again after a line that drew", os.path.exists(figure))
    finally:
        p.stdin.close()
        p.wait(timeout=300)
    check("session ends cleanly", p.returncode == 0 and p.stderr.read() == "", p.returncode)

# A document: its figure is made at the files' size, once, and written as <instance>-1.
with tempfile.TemporaryDirectory() as figures:
    r = run_document(figures, "wave.zr",
                     'title "Wave"\nvariables a\ninit a = start\nfunctions {@\nfunction a = start\n  a = 2;\n'
                     "function show(a)\n  x = 0:0.05:10;\n  plot(x, sin(a*x), 'b');\n  disp('drawn');\n@}\n"
                     'figure "Wave"\ndraw show(a)\n', ["--figure-size", "400x300"])
    check("document", r.returncode == 0 and r.stderr == "", r.stderr)
    check("the draw handler runs once", r.stdout == "drawn\n", repr(r.stdout))
    pngs = [n for n in os.listdir(figures) if n.endswith(".png")]
    check("the document's figure", pngs == ["1-1.png"], pngs)
    if pngs == ["1-1.png"]:
        w, h, rows = read_png(os.path.join(figures, "1-1.png"))
        blue = sum(1 for row in rows for (r_, g, b) in row if b > 200 and r_ < 100 and g < 100)
        check("document figure size", (w, h) == (400, 300), (w, h))
        check("the blue curve drawn", blue > 300, blue)

def coloured(rows, want):
    """Pixels near the colour want (r, g, b), each channel within 60."""
    return sum(1 for row in rows for p in row if all(abs(a - b) <= 60 for a, b in zip(p, want)))


def inside_edges(rows, columns=3):
    """Dark pixels in the outermost columns: text or lines cut by the figure's edge."""
    return dark_pixels([row[:columns] + row[-columns:] for row in rows])


RED, BLUE, GREEN = (255, 0, 0), (0, 0, 255), (0, 255, 0)

# Each command as a user types it: a PNG of the default size, with what it draws in its colour.
# (name, command line, colour to find or None for black ink, least count of such pixels)
commands = [
    ("plot", "x = 0:0.1:10; plot(x, sin(x), 'r');", RED, 300),
    ("area", "x = (0:0.1:10)'; area(x, [sin(x) + 1, 0.5 + 0*x]);", BLUE, 20000),
    ("polar", "t = 0:0.05:2*pi; polar(t, abs(sin(2*t)), 'g');", GREEN, 300),
    ("quiver", "[x, y] = meshgrid(-2:0.5:2); quiver(x, y, -y, x, 1, 'b');", BLUE, 300),
    ("bar", "bar([3 1 2 7000]);", BLUE, 20000),
    ("barh", "barh([0.001 0.002 0.003], 'g', 'r');", RED, 20000),
    ("circle", "circle(0, 0, [1 2], 'r'); scale('equal', [-3 3 -3 3]);", RED, 300),
    ("line", "line([1 -1; 0 1], [0; 2], 'b'); scale([-1 3 -1 3]);", BLUE, 200),
    ("text", "plot(0:3); text(1.5, 2, 'hello', 'l');", None, 1500),
    ("legend", "x = 0:0.1:6; plot(x, [sin(x); cos(x)], 'rb'); legend('sin\\ncos', 'rb');", RED, 300),
    ("label and title", "plot(1:5); label('seconds', 'volts'); title('Run');", None, 1500),
    ("fplot", "fplot(@(x) sin(x) ./ x, [1 20], 'b');", BLUE, 300),
]
for name, command, colour, least in commands:
    with tempfile.TemporaryDirectory() as figures:
        r = run(["--figures", figures, "-e", command])
        check(f"{name} runs", r.returncode == 0 and r.stderr == "", r.stderr)
        path = os.path.join(figures, "0-0.png")
        check(f"{name} writes the figure", os.path.exists(path), os.listdir(figures))
        if not os.path.exists(path):
            continue
        w, h, rows = read_png(path)
        check(f"{name} figure size", (w, h) == (640, 480), (w, h))
        drawn = dark_pixels(rows) if colour is None else coloured(rows, colour)
        check(f"{name} draws", drawn >= least, drawn)
        check(f"{name} stays inside the figure", inside_edges(rows) == 0, inside_edges(rows))

# Four subplots: each quarter of the figure has its own axes and ink.
with tempfile.TemporaryDirectory() as figures:
    r = run(["--figures", figures, "--figure-size", "800x600", "-e",
             "subplot(2, 2, 1); plot(1:3, 'r'); subplot(2, 2, 2); bar(1:3); "
             "subplot(2, 2, 3); polar(0:0.1:6, 1:61); subplot(2, 2, 4); fplot(@cos, [0 10]);"])
    check("subplots run", r.returncode == 0 and r.stderr == "", r.stderr)
    w, h, rows = read_png(os.path.join(figures, "0-0.png"))
    check("subplots figure size", (w, h) == (800, 600), (w, h))
    quarters = [dark_pixels([row[x:x + 400] for row in rows[y:y + 300]]) for y in (0, 300) for x in (0, 400)]
    check("every subplot drawn", min(quarters) > 500, quarters)
    check("red line in the first subplot only", coloured([row[:400] for row in rows[:300]], RED) > 100)
    check("bars in the second subplot", coloured([row[400:] for row in rows[:300]], BLUE) > 5000)

# Wide tick labels ("-0.001", "15000") stand whole inside the figure, left and right.
for command in ("plot(1:5, [0.001 0.002 -0.0005 0.003 0.0025]);", "bar([3 1 2 15000]);",
                "barh([-0.0015 0.002 0.0015]);"):
    with tempfile.TemporaryDirectory() as figures:
        run(["--figures", figures, "-e", command])
        w, h, rows = read_png(os.path.join(figures, "0-0.png"))
        check(f"labels of {command} inside the figure", inside_edges(rows) == 0, inside_edges(rows))
        check(f"labels of {command} drawn", dark_pixels([row[3:60] for row in rows]) > 100)

# PDF pages of other commands and of a document: whole files, of the size asked for, with
# drawing in their page content.
with tempfile.TemporaryDirectory() as figures:
    r = run_document(figures, "bars.zr",
                     'title "Bars"\nvariables n\ninit n = start\nfunctions {@\nfunction n = start\n  n = 4;\n'
                     "function show(n)\n  bar(1:n);\n  title('Bars');\n@}\n"
                     'figure "Bars"\ndraw show(n)\n', ["--figure-format", "pdf", "--figure-size", "500x400"])
    check("document to PDF", r.returncode == 0 and r.stderr == "", r.stderr)
    pdfs = sorted(n for n in os.listdir(figures) if n.endswith(".pdf"))
    check("the document's PDF figure", pdfs == ["1-1.pdf"], pdfs)
    for name in pdfs:
        pdf = open(os.path.join(figures, name), "rb").read()
        check("a whole PDF file", pdf.startswith(b"%PDF-") and pdf.rstrip().endswith(b"%%EOF"), pdf[-20:])
        check("of the size asked for", b"/MediaBox [0 0 500" in pdf, pdf[:200])
        check("with page content", b"stream" in pdf and len(pdf) > 2000, len(pdf))

# A document that shows its two figures side by side (subplots in its init handler).
with tempfile.TemporaryDirectory() as figures:
    r = run_document(figures, "two.zr",
                     'title "Two"\nvariables a\ninit a = start\nfunctions {@\nfunction a = start\n  a = 3;\n'
                     "  subplots(sprintf('Signal\\tBars'));\nfunction show(a)\n  x = 0:0.05:10;\n"
                     "  plot(x, sin(a*x), 'b');\nfunction bars(a)\n  bar([a 1 2; 2 a 1]);\n@}\n"
                     'figure "Signal"\ndraw show(a)\nfigure "Bars"\ndraw bars(a)\n')
    check("document of two figures", r.returncode == 0 and r.stderr == "", r.stderr)
    w, h, rows = read_png(os.path.join(figures, "1-1.png"))
    left, right = [row[:320] for row in rows], [row[320:] for row in rows]
    check("the curve on the left", coloured(left, BLUE) > 300 and coloured(left, RED) == 0,
          (coloured(left, BLUE), coloured(left, RED)))
    check("the bars on the right", coloured(right, RED) > 10000, coloured(right, RED))

# A free layout (positions in grid steps of 8 pixels from the top left corner, y downward on the
# page): each subplot drawn in its own rectangle, nothing elsewhere, on the page in PDF too.
FREE_LAYOUT = ('title "Free"\nvariables a\ninit a = start\nfunctions {@\nfunction a = start\n  a = 2;\n'
               "  subplots(sprintf('F\\tG'));\n  subplotpos([2 20 2 15; 22 40 5 25]);\n"
               "function show(a)\n  plot(1:10, (1:10).^a, 'b');\n@}\n"
               'figure "F"\ndraw show(a)\nfigure "G"\ndraw show(a)\n')
with tempfile.TemporaryDirectory() as figures:
    r = run_document(figures, "free.zr", FREE_LAYOUT)
    check("free layout document", r.returncode == 0 and r.stderr == "", r.stderr)
    w, h, rows = read_png(os.path.join(figures, "1-1.png"))
    first = [row[16:160] for row in rows[16:120]]
    second = [row[176:320] for row in rows[40:200]]
    drawn = (dark_pixels(first), coloured(first, BLUE), dark_pixels(second), coloured(second, BLUE))
    elsewhere = dark_pixels([row[330:] for row in rows]) + dark_pixels(rows[210:])
    check("each free subplot in its rectangle", min(drawn) > 10 and elsewhere == 0, (drawn, elsewhere))
    r = run_document(figures, "free.zr", FREE_LAYOUT, ["--figure-format", "pdf"])
    check("free layout as PDF", r.returncode == 0 and r.stderr == "", r.stderr)

# Ctrl+C while a document's figure is drawn (a rough surface takes many seconds) stops the drawing:
# the file that was not written is named, status 1, no figure file.
ROUGH = ('title "Rough"\nvariables z\ninit z = start\nfunctions {@\nfunction z = start\n  z = rand(400);\n'
         "function pic(z)\n  mesh(z);\n@}\nfigure \"Pic\"\ndraw pic(z)\n")
def cpu_seconds(pid):
    """Processor time (user and system) that the process has used so far."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except (OSError, IndexError, ValueError):
        return 0.0

with tempfile.TemporaryDirectory() as figures:
    doc = os.path.join(figures, "rough.zr")
    with open(doc, "w") as f:
        f.write(ROUGH)
    p = subprocess.Popen([ZR, "--figures", figures, doc], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    # Interrupt once the drawing is under way: after a second of the process's own processor time
    # (the start and the document's init take a fraction of that), not after a wall-clock wait,
    # which a loaded machine can spend before the drawing begins.
    while p.poll() is None and cpu_seconds(p.pid) < 1.0:
        time.sleep(0.05)
    p.send_signal(signal.SIGINT)
    out, err = p.communicate(timeout=60)
    check("a document's figure stopped by Ctrl+C",
          p.returncode == 1 and err.endswith("Figure 1-1.png not written: the drawing was stopped\n")
          and not os.path.exists(os.path.join(figures, "1-1.png")),
          (p.returncode, err))

# At the prompt: the console's figure stopped names 0-0.png once; the file of the figure before
# stays whole, and the next command runs with nothing more said of it.
with tempfile.TemporaryDirectory() as figures:
    p = subprocess.Popen([ZR, "--figures", figures, "-i"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True)
    p.stdin.write("plot(1:3)\n")
    p.stdin.flush()
    first = os.path.join(figures, "0-0.png")
    deadline = time.time() + 60
    while not os.path.exists(first) and time.time() < deadline:
        time.sleep(0.05)
    with open(first, "rb") as f:
        before = f.read()
    start = cpu_seconds(p.pid)
    p.stdin.write("mesh(rand(400))\n")
    p.stdin.flush()
    while p.poll() is None and cpu_seconds(p.pid) < start + 1.0:
        time.sleep(0.05)
    p.send_signal(signal.SIGINT)
    out, err = p.communicate("disp(7)\n", timeout=60)
    with open(first, "rb") as f:
        after = f.read()
    check("the console's figure stopped by Ctrl+C",
          err.endswith("\nFigure 0-0.png not written: the drawing was stopped\n") and err.count("Figure") == 1
          and out.endswith("7\n") and after == before,
          (p.returncode, out, err))

finish()

#!/usr/bin/env python3
"""The terminal host's memory as a user meets it: documents and data files of realistic sizes,
and a draw handler with a large plot, load at the default settings and, through growth, from a
small block (saying nothing but the growth); large arrays at the default start and with --mem, and
the memory a large array takes at its peak; a handler's result that the variable store cannot hold
grows it, or leaves the variable as it was; a command that fails for memory says that it can be
entered again, or names the limit; a recursion without end says nothing about
memory; a plot too large for plot memory grows it, or fails with a clear error; a figure whose
drawing needs more scratch than free plot memory grows it, or leaves a part out and says so.

Usage: memory_growth_test.py ZR
"""
import os
import subprocess
import tempfile

from zr_checks import ZR, check, finish, run


def growth_only(stderr):
    """Whether standard error holds nothing but growth messages."""
    return all(line.startswith("ZR memory expanded to ") for line in stderr.splitlines())


def documents(folder):
    """Writes the documents; returns (file name, what it shows) pairs."""
    def write(name, text):
        with open(os.path.join(folder, name), "w") as f:
            f.write(text)

    # A variable of 50,000 elements made by init.
    write("big_variable.zr", "variables v\ninit v = start\nfunctions {@\nfunction v = start\n  v = 1:50000;\n"
          "function show(v)\n  disp(sum(v))\n@}\nfigure \"F\"\ndraw show(v)\n")
    # 401 variables.
    names = [f"v{i}" for i in range(401)]
    text = "variables " + ", ".join(names) + "\n" + "".join(f"init {n} = one\n" for n in names)
    text += "functions {@\nfunction v = one\n  v = 1;\nfunction show(v0, v400)\n  disp(v0 + v400)\n@}\n"
    write("many_variables.zr", text + "figure \"F\"\ndraw show(v0, v400)\n")
    # A document of 400 KB: many functions.
    parts = ["variables a\ninit a = start\nfunctions {@\nfunction a = start\n  a = f7(1);\n"]
    size, i = len(parts[0]), 0
    while size < 400 * 1024:
        part = f"function y = f{i}(x)\n  % function {i} of a large document\n  y = x + {i};\n"
        parts.append(part)
        size += len(part)
        i += 1
    parts.append("function show(a)\n  disp(a)\n@}\nfigure \"F\"\ndraw show(a)\n")
    write("large_document.zr", "".join(parts))
    # A data file of 600 KB naming a small document.
    write("data_doc.zr", "variables a\ninit a = start\nfunctions {@\nfunction a = start\n  a = 0;\n"
          "function show(a)\n  disp(numel(a))\n@}\nfigure \"F\"\ndraw show(a)\n")
    values, size, k = [], 0, 0
    while size < 600 * 1024:
        value = f"{k}.25, "
        values.append(value)
        size += len(value)
        k += 1
    write("large_data.zrd", "%ZR data_doc.zr\n\na = [" + "".join(values) + "0];\n")
    # A draw handler whose data and plot need the block to grow, several times from a small one.
    write("draw_grows.zr", "variables a\ninit a = start\nfunctions {@\nfunction a = start\n  a = 2e6;\n"
          "function show(a)\n  x = zeros(1, a);\n  plot(1:1e5, 1:1e5);\n  disp(numel(x))\n@}\n"
          "figure \"F\"\ndraw show(a)\n")
    return [("draw_grows.zr", "   2000000\n"), ("big_variable.zr", " 1250025000\n"), ("many_variables.zr", "         2\n"),
            ("large_document.zr", "         8\n"), ("large_data.zrd", f"{k + 1:10d}\n")]


with tempfile.TemporaryDirectory() as folder:
    for name, shown in documents(folder):
        for options in ([], ["--mem", "8M"]):
            r = run([*options, name], cwd=folder)
            what = f"{name} {' '.join(options) or 'at the defaults'}"
            check(f"{what}: status", r.returncode == 0, (r.returncode, r.stderr[-300:]))
            check(f"{what}: shown", r.stdout == shown, repr(r.stdout[-200:]))
            if options:
                check(f"{what}: only growth said", growth_only(r.stderr), repr(r.stderr[-300:]))
            else:
                check(f"{what}: nothing said", r.stderr == "", repr(r.stderr[-300:]))

# A data file of 10 MB whose values fill the 100 variables of its document, in a block of 128 MB
# that may grow to 256 MB (the default start and limit, scaled down): the compiled document, plot
# memory, the code and the variables run out in turn and each grows, by its own size (an area that
# ran out once took all the room the block had left, and the next one could not grow).
with tempfile.TemporaryDirectory() as folder:
    names = [f"v{i}" for i in range(100)]
    with open(os.path.join(folder, "values.zr"), "w") as f:
        f.write("variables " + " ".join(names) + "\ninit v0 = start\nfunctions {@\nfunction v0 = start\n"
                "  v0 = 0;\nfunction show(v0, v99)\n  disp(sum(v0) + sum(v99))\n@}\nfigure \"F\"\ndraw show(v0, v99)\n")
    with open(os.path.join(folder, "values.zrd"), "w") as f:
        f.write("%ZR values.zr\n\n")
        for i, name in enumerate(names):
            f.write(name + " = [" + ", ".join(f"{(i * 7919 + k) % 1000 / 8:.17g}" for k in range(5000)) + "];\n")
    r = run(["--mem", "128M", "--maxmem", "256M", "values.zrd"], cwd=folder)
    want = sum((i * 7919 + k) % 1000 / 8 for i in (0, 99) for k in range(5000))
    check("a large data file fills every area", r.returncode == 0 and r.stdout == f"{want:10g}\n" and
          growth_only(r.stderr), (r.returncode, r.stdout, r.stderr[-300:]))

# A handler's result that the variable store cannot hold: the store grows for it (zrcall's too),
# the handler that growth runs again starts from the values before it (both outputs stored, or
# neither), and where the block may not grow the variable keeps its value.
with tempfile.TemporaryDirectory() as folder:
    def write(name, text):
        with open(os.path.join(folder, name), "w") as f:
            f.write(text)

    write("grow.zr", "title \"Grow\"\nvariables f\ninit f = start\npublichandler \"grow\" f = grow(f)\n"
          "publichandler \"show\" showf(f)\nfunctions {@\nfunction f = start\n  f = 1:5;\nfunction f = grow(f)\n"
          "  f = [f, f, f, f];\nfunction showf(f)\n  fprintf('numel %d sum %g\\n', numel(f), sum(f));\n@}\n")
    write("grow.zrd", "%ZR grow.zr\n\nf = 0.5 * ones(1, 1e6);\n")
    write("t1.zr", "title \"T1\"\nvariables a big\ninit a = one\ninit (a, big) = step(a)\n"
          "publichandler \"peek\" peek(a, big)\nfunctions {@\nfunction a = one\n  a = 1;\n"
          "function (a, big) = step(a)\n  a = a + 1;\n  big = zeros(1, 3e6);\n  fprintf('step ran, a=%d\\n', a);\n"
          "function peek(a, big)\n  fprintf('a=%d numel(big)=%d\\n', a, numel(big));\n@}\n")
    write("ginit.zr", "variables f\ninit f = start\ninit f = grow(f)\npublichandler \"show\" showf(f)\n"
          "functions {@\nfunction f = start\n  f = ones(1, 1e6);\nfunction f = grow(f)\n"
          "  fprintf('grow ran on numel %d\\n', numel(f));\n  f = [f, f, f, f];\n"
          "function showf(f)\n  fprintf('numel %d\\n', numel(f));\n@}\n")
    show_grow = "zrcall(1, 'show')\nzrcall(1, 'grow')\nzrcall(1, 'show')\n"
    r = run(["--mem", "1024M", "--maxmem", "2047M", "-i", "grow.zrd"], text=show_grow, cwd=folder)
    check("zrcall's store grows the block", r.stdout == "numel 1000000 sum 500000\nnumel 4000000 sum 2000000\n"
          and growth_only(r.stderr), (r.stdout, r.stderr))
    r = run(["--mem", "1024M", "--maxmem", "1024M", "-i", "grow.zrd"], text=show_grow + show_grow, cwd=folder)
    check("a store that fails keeps the value", r.stdout == "numel 1000000 sum 500000\n" * 4 and
          r.stderr.count("Variable too large for the Undo buffer\n") == 2, (r.stdout, r.stderr))
    r = run(["--mem", "64M", "--maxmem", "512M", "-i", "t1.zr"], text="zrcall(1, 'peek')\n", cwd=folder)
    check("a handler run again after growth stores both outputs from its first input",
          r.stdout == "step ran, a=2\na=2 numel(big)=3000000\n" and growth_only(r.stderr), (r.stdout, r.stderr))
    r = run(["--mem", "64M", "--maxmem", "512M", "-i", "ginit.zr"], text="zrcall(1, 'show')\n", cwd=folder)
    lines = r.stdout.splitlines()
    check("an init handler run again after growth runs on the value before it",
          lines[-1:] == ["numel 4000000"] and set(lines[:-1]) == {"grow ran on numel 1000000"} and
          growth_only(r.stderr), (r.stdout, r.stderr))

# Large arrays: at the default start, and with --mem, which starts alike.
for options in ([], ["--mem", "256M"], ["--mem", "1024M"]):
    r = run([*options, "-e", "x = rand(1, 1e7); disp(size(x))"])
    check(f"rand(1, 1e7) {options}", r.returncode == 0 and r.stdout == "         1  10000000\n" and r.stderr == "",
          (r.returncode, r.stdout, r.stderr))


def peak_kb(args):
    """The most memory that zr with these arguments held at once (its largest resident size)."""
    child = subprocess.Popen([ZR, *args], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    return usage.ru_maxrss


# A large array made from a size alone is written once, in its variable: the session's peak is the
# array's size above the start's (it was once twice that, the array being made on the stack and
# copied by the store). 10^7 doubles are 78,125 KB.
start_kb = peak_kb(["-e", "x = 1;"])
for command in ("x = rand(1, 1e7);", "x = randn(1e7, 1);", "x = zeros(1, 1e7);", "x = ones(1e7, 1);",
                "rand(1, 1e7);"):
    grew = peak_kb(["-e", command]) - start_kb
    check(f"the peak of {command}", grew < 78125 * 1.25, f"{grew} KB above the start's {start_kb} KB")

# A command that failed for memory is not run again; the user is told it can be entered again.
r = run(["--mem", "8M", "-e", "x = zeros(1, 2e6);"])
check("growth after a failed command",
      r.returncode == 1 and r.stderr == "Data stack overflow 'zeros'\nZR memory expanded to 41.9 MB\n"
      "zr: the block has grown: the command can be entered again\n", (r.returncode, r.stderr))
# A block above 1638 MB still grows, to the maximum; at the maximum the limit is named.
r = run(["--mem", "1700M", "-e", "x = zeros(1, 1e8);"])
check("growth to the maximum", r.returncode == 1 and "ZR memory expanded to 2048.0 MB\n" in r.stderr, r.stderr)
r = run(["--mem", "2048M", "-e", "x = zeros(1, 3e8);"])
check("the limit named",
      r.returncode == 1 and r.stderr == "Data stack overflow 'zeros'\nzr: not enough memory for this command: the "
      "engine's block holds 2047 MB; 2047 MB is the most the engine can use\n", (r.returncode, r.stderr))
# A value larger than the block could ever hold fails at once (the start is the default), named by
# its size, without growing the block to no use.
r = run(["--maxmem", "2047M", "-e", "x = ones(2^31, 1);"])
check("a value no growth can hold",
      r.returncode == 1 and r.stderr == "Data stack overflow 'ones'\nzr: not enough memory for this command: it "
      "needs 16384 MB at once, more than the engine's block can ever hold; 2047 MB is the most the engine can use\n",
      (r.returncode, r.stderr))

# A recursion without end: the stack overflow, nothing about memory.
with tempfile.TemporaryDirectory() as folder:
    script = os.path.join(folder, "deep.krn")
    with open(script, "w") as f:
        f.write("z = f(1)\nfunction y = f(n)\n  y = f(n + 1);\n")
    r = run([script])
check("recursion without end", r.returncode == 1 and r.stderr.startswith("Stack overflow") and
      "memory" not in r.stderr and "zr:" not in r.stderr, r.stderr[-300:])

# A plot larger than plot memory grows it while the command runs, and draws; where the block
# cannot grow, the command fails with a clear error.
r = run(["--mem", "64M", "-e", "x = 1:1e6; plot(x, x); disp('drawn')"])
check("plot memory grows", r.returncode == 0 and r.stdout == "drawn\n" and growth_only(r.stderr) and r.stderr != "",
      (r.returncode, r.stdout, r.stderr))
# The control-design commands grow it alike (they once failed and asked to be entered again).
r = run(["--mem", "64M", "-e", "w = 1:1e6; bodemag(1, [1 1], w); nyquist(1, [1 1], w, 'r'); disp('drawn')"])
check("plot memory grows for control plots", r.returncode == 0 and r.stdout == "drawn\n" and growth_only(r.stderr)
      and r.stderr != "", (r.returncode, r.stdout, r.stderr))
r = run(["--mem", "64M", "--maxmem", "64M", "-e", "x = 1:1e6; plot(x, x); disp('drawn')"])
check("plot memory full", r.returncode == 1 and r.stdout == "" and
      r.stderr.startswith("Not enough memory for plot 'plot'\nzr: not enough memory for this command"),
      (r.returncode, r.stdout, r.stderr))

# A figure whose drawing needs more room than free plot memory (a contour3 of a rough surface is
# thousands of short pieces): plot memory grows after the command and the figure is drawn whole;
# where the block cannot grow, the curves are left out and the message says so.
with tempfile.TemporaryDirectory() as folder:
    r = run(["--mem", "64M", "--figures", folder, "-e", "contour3(rand(60))"])
    check("plot memory grows for a drawing", r.returncode == 0 and growth_only(r.stderr) and r.stderr != "" and
          os.path.exists(os.path.join(folder, "0-0.png")), (r.returncode, r.stderr))
    r = run(["--mem", "64M", "--maxmem", "64M", "--figures", folder, "-e", "contour3(rand(60))"])
    check("a drawing beyond the maximum", r.returncode == 0 and
          r.stderr == "Not enough memory to draw the curves and texts of subplot 1 of figure 0: left out\n",
          (r.returncode, r.stderr))

finish()

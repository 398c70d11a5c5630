#!/usr/bin/env python3
"""Every example document the system ships opens in the terminal host from any directory, its
figure written, with the shipped library of functions on the search path as the desktop shell
has it (waves.zr uses it); an installed program finds the library in share/zr/lib beside it.

Usage: shipped_examples_test.py ZR EXAMPLES_DIR
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile

from zr_checks import ZR, check, finish, run

examples = sorted(glob.glob(os.path.join(os.path.abspath(sys.argv[2]), "*.zr")))
check("the examples are there", len(examples) >= 3, examples)
for example in examples:
    name = os.path.basename(example)
    with tempfile.TemporaryDirectory() as folder:
        r = run(["--figures", "figures", example], cwd=folder)
        check(f"{name} opens", r.returncode == 0 and r.stderr == "", (r.returncode, r.stderr[-300:]))
        figures = os.path.join(folder, "figures")
        written = os.listdir(figures) if os.path.isdir(figures) else []
        check(f"{name} draws its figure", "1-1.png" in written, written)

# Installed: <prefix>/bin/zr beside <prefix>/share/zr/lib, searched before the source tree's.
with tempfile.TemporaryDirectory() as prefix:
    os.makedirs(os.path.join(prefix, "bin"))
    os.makedirs(os.path.join(prefix, "share", "zr", "lib"))
    program = os.path.join(prefix, "bin", "zr")
    shutil.copy(ZR, program)
    with open(os.path.join(prefix, "share", "zr", "lib", "installed_marker.krl"), "w") as f:
        f.write("function y = installed_marker\n  y = 42;\n")
    r = run(["-e", "use installed_marker; disp(installed_marker)"], cwd=prefix)  # the build's own: not there
    check("the source tree's library holds no marker", r.returncode == 1, (r.returncode, r.stdout, r.stderr))
    r = subprocess.run([program, "-e", "use installed_marker; disp(installed_marker)"], capture_output=True,
                       text=True, timeout=120, cwd=tempfile.gettempdir())
    check("an installed program uses share/zr/lib", r.returncode == 0 and r.stdout == "        42\n",
          (r.returncode, r.stdout, r.stderr))

finish()

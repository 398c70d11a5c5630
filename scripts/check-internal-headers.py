#!/usr/bin/env python3
"""Checks the rule of internal headers.

A header whose head comment (its first run of // lines) says "internal to FOLDER/", as in
"Internal to numerics/linalg/.", is included only by files inside FOLDER (its sub-folders count),
or by one of the tests and benchmarks allowed below; and it lies inside FOLDER itself. A header
whose head comment says nothing of the kind is public.

    scripts/check-internal-headers.py [FOLDER...]   the headers of these folders (default: all)

Prints every include that breaks the rule and exits with status 1 when there is one.
"""
import os
import re
import subprocess
import sys

# Tests and benchmarks that reach inside a folder to test or time its pieces directly, as
# (includer, header).
ALLOWED = {
    # The document engine's areas, store and reader, driven below its public interface.
    ("tests/document/document_fixture.h", "document/core/areas.h"),
    ("tests/document/document_fixture.h", "document/core/elements.h"),
    ("tests/document/document_fixture.h", "document/core/name_table.h"),
    ("tests/document/document_fixture.h", "document/core/variable_store.h"),
    ("tests/document/document_lexer_test.cpp", "document/reader/document_lexer.h"),
    ("tests/document/document_reader_test.cpp", "document/reader/document_lexer.h"),
    ("tests/document/document_reader_test.cpp", "document/reader/document_reader.h"),
    ("tests/document/exchange_entries_test.cpp", "document/handlers/exchange_text.h"),
    ("tests/document/variable_store_test.cpp", "document/core/variable_groups.h"),
    # The transform, interval-search, quadrature-rule and ODE kernels, tested and timed on their
    # own.
    ("bench/calculus_bench.cpp", "numerics/fourier/fourier.h"),
    ("tests/numerics/fourier_test.cpp", "numerics/fourier/fourier.h"),
    ("tests/numerics/interpolation_test.cpp", "numerics/geometry/interpolation.h"),
    ("tests/numerics/ode_test.cpp", "numerics/solvers/ode.h"),
    ("tests/numerics/quadrature_test.cpp", "numerics/solvers/quadrature.h"),
    # The quaternion element functions, timed beside the ways they were computed before.
    ("bench/quaternion_bench.cpp", "numerics/quaternion/quaternion.h"),
    # The painter's algorithm and the widget geometry, tested and timed without a renderer.
    ("bench/painter_bench.cpp", "graphics/painter.h"),
    ("tests/graphics/painter_test.cpp", "graphics/painter.h"),
    ("tests/graphics/render_3d_test.cpp", "graphics/painter.h"),
    # The renderer with the painter's comparisons for every scene, the reference of a grid's order.
    ("tests/graphics/render_3d_test.cpp", "graphics/render_state.h"),
    # The room a plot command reserves, compared with what its drawing stores.
    ("tests/graphics/scene_commands_test.cpp", "graphics/scratch_need.h"),
    ("tests/document/mouse_gestures_test.cpp", "graphics/widgets.h"),
    ("tests/graphics/pointer_conversion_test.cpp", "graphics/widgets.h"),
    ("tests/graphics/widget_rows_test.cpp", "graphics/widgets.h"),
    # The value display's page formatters, tested on buffers of their own.
    ("tests/builtins/display_fixture.h", "builtins/display.h"),
    # The XML parser's scanners.
    ("tests/text/xml_scan_test.cpp", "text/xml_scan.h"),
}

PHRASE = re.compile(r"\binternal to ((?:[a-z0-9_]+/)+)", re.IGNORECASE)
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.MULTILINE)
SOURCES = (".h", ".cpp", ".in")


def source_files(top):
    """The project's files: those git tracks and the untracked ones it does not ignore."""
    listed = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                            cwd=top, capture_output=True, check=True).stdout
    names = sorted({name.decode() for name in listed.split(b"\0") if name})
    return [name for name in names if name.endswith(SOURCES) and os.path.isfile(os.path.join(top, name))]


def read(top, name):
    with open(os.path.join(top, name), encoding="utf-8", errors="replace") as f:
        return f.read()


def scope_of(text):
    """The folder (ending in /) that a header's head comment keeps it in, or None."""
    lines = []
    for line in text.splitlines():
        if not line.startswith("//"):
            break
        lines.append(line[2:].strip())
    found = PHRASE.search(" ".join(lines))
    return found.group(1).lower() if found else None


def included_header(includer, name, headers):
    """The project header that `#include "name"` in includer reads, or None."""
    if name in headers:
        return name
    beside = os.path.normpath(os.path.join(os.path.dirname(includer), name))
    return beside if beside in headers else None


def main(folders):
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    files = source_files(top)
    texts = {name: read(top, name) for name in files}
    headers = {name for name in files if name.endswith(".h")}
    prefixes = tuple(folder.rstrip("/") + "/" for folder in folders)
    scopes = {}
    problems = []
    for header in sorted(headers):
        if prefixes and not header.startswith(prefixes):
            continue
        scope = scope_of(texts[header])
        if scope is None:
            continue
        scopes[header] = scope
        if not header.startswith(scope):
            problems.append(f"{header} says it is internal to {scope}, which does not hold it")
    for includer in files:
        for name in INCLUDE.findall(texts[includer]):
            header = included_header(includer, name, headers)
            scope = scopes.get(header)
            if scope is None or includer.startswith(scope) or (includer, header) in ALLOWED:
                continue
            problems.append(f"{includer} includes {header}, internal to {scope}")
    for problem in problems:
        print(problem)
    print(f"{len(scopes)} internal headers, {len(problems)} breaches of the rule")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/env python3
"""The help files as installed with the system: every built-in, library and host function and
every operator the running engine knows has help, and every example of the help files that
shows a result ("gives ...") runs without an error and gives what it shows: the class (number,
logical, string, list), the size and, where the text writes a value the test can read, the
value, to the digits shown. Entries of functions that the engine does not offer yet are skipped.

What follows "gives" is read as
  - a literal: a number (1, -2.5, 1e-10, Inf, NaN, 3-4i), true or false, a string ('abc'), a
    matrix in brackets ([1 2; 3 4], [true false], [1; 2-3i], []), a list in braces ({1, 'a'});
    optionally after a class ("uint8 [2 1]", "the uint16 value 97", "the cell array {1, 2}");
  - an expression of numbers and function calls ("eye(3)", "1 - exp(-10)"), computed by zr;
  - outputs by name, each one of the above ("q = [1 -1], r = 0").
Anything else is prose (it begins with a word, like "the bytes of 'Hi'") and is only run; a text
that begins like a literal but cannot be read is a failure, so that no literal is skipped.

The shown result is that of the variable the last statement assigns (its first output), else of
ans. Numbers written with decimals or an exponent hold to half a unit of their last digit;
numbers written as integers hold exactly (to 1e-9 relative).

Usage: help_files_test.py PATH_TO_ZR HELP_DIRECTORY
"""
import glob
import os
import re
import subprocess
import sys

CLASSES = ("double", "single", "int8", "uint8", "int16", "uint16", "int32", "uint32", "int64",
           "uint64", "char", "logical", "list", "cell")
NUMERIC = ("double", "single", "int8", "uint8", "int16", "uint16", "int32", "uint32", "int64",
           "uint64")
# The tables of functions that experimentalcommand adds.
OPTIONAL = "experimentalcommand('lisp');\n"
CONSTANTS = ("pi", "Inf", "inf", "NaN", "nan", "eps", "true", "false", "i", "j")

# Shows a value as lines "@@R<example> <path> <class> <dims> | <real parts> [| <imaginary parts>]",
# the elements of a list or cell array on lines of their own.
SHOW = r"""function help_example_show(k, tag, v)
fprintf('\n@@R%d %s %s', k, tag, class(v));
try
  fprintf(' %d', size(v));
catch
end
if isnumeric(v) || islogical(v) || ischar(v)
  d = double(v);
  fprintf(' |');
  fprintf(' %.17g', real(d));
  if ~same(d, real(d))
    fprintf(' |');
    fprintf(' %.17g', imag(d));
  end
elseif islist(v) || iscell(v)
  for e = 1:numel(v)
    help_example_show(k, [tag '{' sprintf('%d', e) '}'], v{e});
  end
end
fprintf('\n');
endfunction
"""


def run(zr, program):
    done = subprocess.run([zr], input=program, capture_output=True, text=True, timeout=600)
    return done.stdout, done.stderr


def entries(help_dir):
    """(name, place, example code, result text) for every example line that shows its result."""
    found = []
    for path in sorted(glob.glob(os.path.join(help_dir, "*.hlp"))):
        name, in_example = None, False
        lines = open(path, encoding="utf-8").read().split("\n")
        for number, line in enumerate(lines, 1):
            if line and line[0] not in " \t%" and not line.startswith("//"):
                name, in_example = line.split()[0], False
            elif line.startswith("% Example"):
                in_example = True
            elif in_example and line.startswith("%   "):
                parts = re.split(r"\s{2,}gives\b", line[4:], maxsplit=1)
                if len(parts) == 2:
                    place = "%s:%d" % (os.path.basename(path), number)
                    found.append((name, place, parts[0].strip(), parts[1].strip()))
    return found


# ---- Reading the shown result -------------------------------------------------------------------

class Unreadable(Exception):
    pass


def split_top(text, separators):
    """text split at the separators that are outside brackets, braces, parentheses and strings."""
    parts, depth, quote, start, doubled = [], 0, False, 0, False
    for k, c in enumerate(text):
        if doubled:
            doubled = False   # the second quote of '' inside a string
        elif quote:
            doubled = c == "'" and text[k + 1:k + 2] == "'"
            quote = c != "'" or doubled
        elif c == "'" and not (k > 0 and (text[k - 1].isalnum() or text[k - 1] in ")]}.'")):
            quote = True
        elif c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif depth == 0 and c in separators:
            parts.append(text[start:k])
            start = k + 1
    parts.append(text[start:])
    return parts


REAL = r"(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?"
NUMBER = re.compile(r"^([+-]?)(%s|Inf|NaN)$" % REAL)
IMAGINARY = re.compile(r"^([+-]?)(%s|Inf|NaN)?([ij])$" % REAL)
COMPLEX = re.compile(r"^([+-]?(?:%s|Inf|NaN))([+-])((?:%s|Inf|NaN)?)[ij]$" % (REAL, REAL))


def tolerance(digits, value):
    """Half a unit of the last digit written, or exact (1e-9 relative) for an integer."""
    if digits in ("Inf", "NaN"):
        return 0.0
    m = re.match(r"^(\d*)\.?(\d*)(?:[eE]([+-]?\d+))?$", digits)
    decimals, exponent = len(m.group(2)), int(m.group(3) or 0)
    if "." not in digits and m.group(3) is None:
        return 1e-9 * max(1.0, abs(value))
    return 0.5 * 10.0 ** (exponent - decimals) * (1 + 1e-9) + 1e-15 * abs(value)


def number(token):
    """(real, imaginary, real tolerance, imaginary tolerance) of a number as written, or None."""
    def part(sign, digits):
        value = float(digits if digits not in ("Inf", "NaN") else digits.lower())
        value = -value if sign == "-" else value
        return value, tolerance(digits, value)
    m = NUMBER.match(token)
    if m:
        re_, tr = part(m.group(1), m.group(2))
        return re_, 0.0, tr, 0.0
    m = IMAGINARY.match(token)
    if m:
        im, ti = part(m.group(1), m.group(2) or "1")
        return 0.0, im, 0.0, ti
    m = COMPLEX.match(token)
    if m:
        sign, digits = (m.group(1)[0], m.group(1)[1:]) if m.group(1)[0] in "+-" else ("", m.group(1))
        re_, tr = part(sign, digits)
        im, ti = part(m.group(2), m.group(3) or "1")
        return re_, im, tr, ti
    return None


def string(text):
    """The characters of a string literal 'like ''this''', or None."""
    if len(text) >= 2 and text[0] == "'" and text[-1] == "'" and "'" not in text[1:-1].replace("''", ""):
        return text[1:-1].replace("''", "'")
    return None


class Shown:
    """What a help text shows: the kind ("number", "logical", "char", "list"), an exact class or
    None, the size, and the elements (number tuples, or Shown values of a list)."""
    def __init__(self, kind, size, elements, cls=None):
        self.kind, self.size, self.elements, self.cls = kind, size, elements, cls


def scalar(token):
    """An element of a matrix: a number, true, false or a string."""
    if token in ("true", "false"):
        return "logical", [(1.0 if token == "true" else 0.0, 0.0, 0.0, 0.0)]
    s = string(token)
    if s is not None:
        return "char", [(float(ord(c)), 0.0, 0.0, 0.0) for c in s]
    n = number(token)
    if n is None:
        raise Unreadable(token)
    return "number", [n]


def literal(text):
    """The Shown value of a literal, or Unreadable."""
    text = text.strip()
    m = re.match(r"^(?:the\s+)?(%s)(?:\s+(?:array|value))?\s+(?=\S)" % "|".join(CLASSES), text)
    if m:
        shown = literal(text[m.end():])
        cls = m.group(1)
        if cls == "cell" and shown.kind != "list" or cls == "list" and shown.kind != "list":
            raise Unreadable(text)
        shown.cls = cls
        return shown
    if text.startswith("{") and text.endswith("}"):
        inner = text[1:-1].strip()
        items = [literal(part) for part in split_top(inner, ",")] if inner else []
        return Shown("list", (1, len(items)) if items else (0, 0), items)
    if text.startswith("[") and text.endswith("]"):
        rows, kinds, elements, width = [r for r in split_top(text[1:-1], ";")], set(), [], None
        if len(rows) == 1 and not rows[0].strip():
            return Shown("number", (0, 0), [])
        for row in rows:
            count = 0
            for token in (t.strip() for t in split_top(row, ", \t") if t.strip()):
                kind, values = scalar(token)
                kinds.add(kind)
                elements += values
                count += len(values)
            if count == 0 or width is not None and count != width:
                raise Unreadable(text)
            width = count
        kind = "char" if "char" in kinds else "logical" if kinds == {"logical"} else "number"
        return Shown(kind, (len(rows), width), elements)
    kind, values = scalar(text)
    if kind == "char":
        return Shown(kind, (1, len(values)) if values else (0, 0), values)   # '' is 0x0
    return Shown(kind, (1, 1), values)


def expression(text):
    """Whether text is an expression of numbers, operators, constants and function calls."""
    if not re.match(r"^[\w\s.+\-*/^()\[\];,']*$", text) or not re.search(r"\w", text):
        return False
    for m in re.finditer(r"(?<![\w.])([A-Za-z_]\w*)", text):
        follows = text[m.end():].lstrip()
        if m.group(1) not in CONSTANTS and not follows.startswith("("):
            return False
    return True


def looks_literal(text):
    """Whether a text begins as a literal would (then it must be readable)."""
    first = text.split()[0] if text.split() else ""
    return bool(re.match(r"^[\[{'0-9.+\-]", text)) or first in CLASSES + CONSTANTS


def expected(text):
    """[(output name or None, Shown value or expression text)], or None for prose."""
    parts = split_top(text, ",")
    named = [re.match(r"^\s*([A-Za-z_]\w*)\s*=(?!=)\s*(.+?)\s*$", p) for p in parts]
    if all(named):
        pairs = [(m.group(1), m.group(2)) for m in named]
    else:
        pairs = [(None, text)]
    out = []
    for name, value in pairs:
        try:
            out.append((name, literal(value)))
        except Unreadable:
            if expression(value):
                out.append((name, value))
            elif looks_literal(value) or name is not None:
                raise
            else:
                return None
    return out


def target(code):
    """The variable that holds the result of an example: the first output the last statement
    assigns, or the variable it names, else ans."""
    statements = [s for s in split_top(code, ";,") if s.strip()]
    last = statements[-1] if statements else ""
    m = re.match(r"^\s*(?:\[\s*)?([A-Za-z_]\w*)(?:\s*,[^\]=]*)?\s*\]?\s*=(?!=)", last)
    if m:
        return m.group(1)
    m = re.match(r"^\s*([A-Za-z_]\w*)\s*$", last)
    if m and any(target(s) == m.group(1) for s in statements[:-1]):
        return m.group(1)   # a variable shown by name
    return "ans"


# ---- The result as zr shows it ------------------------------------------------------------------

class Result:
    def __init__(self, fields):
        self.cls = fields[0]
        values = " ".join(fields[1:]).split("|")
        self.size = tuple(int(x) for x in values[0].split())
        self.real = [float(x) for x in values[1].split()] if len(values) > 1 else None
        self.imag = [float(x) for x in values[2].split()] if len(values) > 2 else None


def results(out):
    """{(example, path): Result} from the lines of help_example_show."""
    found = {}
    for line in out.split("\n"):
        if line.startswith("@@R"):
            fields = line[3:].split()
            found[(int(fields[0]), fields[1])] = Result(fields[2:])
    return found


def describe(r):
    if r is None:
        return "nothing"
    text = "%s %s" % (r.cls, "x".join(str(d) for d in r.size))
    if r.real is not None and len(r.real) <= 12:
        parts = ["%.6g" % x if r.imag is None else "%.6g%+.6gi" % (x, y)
                 for x, y in zip(r.real, r.imag or r.real)]
        cols = r.size[1] if len(r.size) > 1 and r.size[1] else 1
        text += " [" + "; ".join(" ".join(parts[k:k + cols]) for k in range(0, len(parts), cols)) + "]"
    return text


def close(a, b, tol):
    if a != a or b != b:
        return a != a and b != b
    if a in (float("inf"), float("-inf")) or b in (float("inf"), float("-inf")):
        return a == b
    return abs(a - b) <= tol


def agrees(shown, found, tag, key, tight=False):
    """Why the result at tag does not agree with what is shown, or None."""
    r = found.get((key, tag))
    if r is None:
        return "no result"
    if shown.kind == "list":
        if r.cls != (shown.cls or "list"):
            return "a %s, not a %s" % (r.cls, shown.cls or "list")
    elif shown.cls:
        if r.cls != shown.cls:
            return "of class %s, not %s" % (r.cls, shown.cls)
    elif shown.kind == "logical" and r.cls != "logical":
        return "of class %s, not logical" % r.cls
    elif shown.kind == "char" and r.cls != "char":
        return "of class %s, not char" % r.cls
    elif shown.kind == "number" and r.cls not in NUMERIC:
        if not (shown.size == (0, 0) and r.cls == "logical"):   # [] stands for any empty array
            return "of class %s, not a number" % r.cls
    if tuple(r.size) != tuple(shown.size):
        return "of size %s, not %s" % ("x".join(map(str, r.size)), "x".join(map(str, shown.size)))
    if shown.kind == "list":
        for e, element in enumerate(shown.elements, 1):
            why = agrees(element, found, "%s{%d}" % (tag, e), key, tight)
            if why:
                return "element %d: %s" % (e, why)
        return None
    imag = r.imag or [0.0] * len(r.real)
    for k, (re_, im, tr, ti) in enumerate(shown.elements):
        if tight:
            tr = ti = 1e-9 * max(1.0, abs(re_), abs(im))
        if not (close(r.real[k], re_, tr) and close(imag[k], im, ti)):
            return "element %d is %s" % (k + 1, "%.10g" % r.real[k] if not r.imag else
                                         "%.10g%+.10gi" % (r.real[k], imag[k]))
    return None


def shown_of(r, found, key, tag):
    """A Shown value made from a result (an expression computed by zr), exact to rounding."""
    if r.cls in ("list", "cell"):
        items = [shown_of(found[(key, "%s{%d}" % (tag, e))], found, key, "%s{%d}" % (tag, e))
                 for e in range(1, (r.size[0] * r.size[1] if r.size else 0) + 1)]
        return Shown("list", tuple(r.size), items, r.cls)
    imag = r.imag or [0.0] * len(r.real or [])
    kind = "logical" if r.cls == "logical" else "char" if r.cls == "char" else "number"
    return Shown(kind, tuple(r.size), [(x, y, 0.0, 0.0) for x, y in zip(r.real or [], imag)])


def main():
    zr, help_dir = sys.argv[1], sys.argv[2]
    failures = []

    # What the engine offers: its built-in and library functions, those of the tables that
    # experimentalcommand adds, and its operators.
    functions, _ = run(zr, OPTIONAL + "info('b')\n")   # lines "module/name", " u" after untrusted ones
    operators, _ = run(zr, "info('o')\n")   # one symbol a line
    known = set(line.split(" ")[0].split("/", 1)[1] for line in functions.split("\n") if "/" in line)
    known |= set(line.split(" ")[0] for line in operators.split("\n") if line)

    # Every one of them has help: one line, 1 or 0, per name.
    names = sorted(known)
    quoted = [n.replace("\\", "\\\\").replace("'", "\\'") for n in names]
    out, err = run(zr, OPTIONAL + "".join("fprintf('%%d\\n', help('%s'))\n" % q for q in quoted))
    answers = out.split("\n")
    for k, name in enumerate(names):
        if k >= len(answers) or answers[k] != "1":
            failures.append("no help for " + name)
    if err:
        failures.append("asking for help failed:\n" + err)

    # Every example that shows a result runs without an error, each in a fresh workspace, and
    # gives what it shows; all of them in one run of zr.
    examples = [e for e in entries(help_dir) if e[0] in known]
    # The Lisp interpreter is launched first, so that the message of its launch on stream 2
    # comes before the first example.
    program, checks, prose = SHOW + OPTIONAL + "lisp('nil');\n", [], 0
    for k, (name, place, code, text) in enumerate(examples):
        program += "clear; fprintf(2, '@@%d\\n');\n%s\n" % (k, code)
        try:
            wanted = expected(text)
        except Unreadable:
            failures.append("the result of the example of %s (%s) cannot be read: %s" % (name, place, text))
            continue
        if wanted is None:
            prose += 1
            continue
        for index, (output, value) in enumerate(wanted):
            variable = output or target(code)
            program += "help_example_show(%d, '%d', %s);\n" % (k, index, variable)
            if isinstance(value, str):
                program += "help_example_show(%d, 'e%d', %s);\n" % (k, index, value)
        checks.append((k, wanted))
    out, err = run(zr, program)
    current = None
    for line in err.split("\n"):
        marker = re.match(r"@@(\d+)$", line)
        if marker:
            current = int(marker.group(1))
        elif line and current is not None:
            name, place, code, _ = examples[current]
            failures.append("the example of %s (%s) fails: %s -> %s" % (name, place, code, line))

    found = results(out)
    for k, wanted in checks:
        name, place, code, text = examples[k]
        for index, (output, value) in enumerate(wanted):
            tight = isinstance(value, str)
            if tight:
                computed = found.get((k, "e%d" % index))
                if computed is None:
                    continue   # its failure is reported above
                value = shown_of(computed, found, k, "e%d" % index)
            why = agrees(value, found, str(index), k, tight)
            if why:
                got = describe(found.get((k, str(index))))
                failures.append("the example of %s (%s) does not give what it shows: %s gives %s; %s is %s (%s)"
                                % (name, place, code, text, output or "the result", got, why))

    if len(examples) < 200:
        failures.append("only %d examples were checked" % len(examples))
    if len(checks) < 0.9 * len(examples):
        failures.append("only %d of %d results were compared" % (len(checks), len(examples)))
    for f in failures:
        print("FAIL " + f)
    if failures:
        sys.exit(1)
    print("help for %d names, %d examples run, %d results compared, %d in prose"
          % (len(names), len(examples), len(checks), prose))


if __name__ == "__main__":
    main()

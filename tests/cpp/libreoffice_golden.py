"""What the golden-table generators share: LibreOffice as the oracle.

A generator writes its cases into a workbook with openpyxl, has LibreOffice
recalculate it (`soffice --headless --convert-to xlsx`), reads the values
back and writes them into a table beside itself. The tables encode a value
as n:<number>, s:<text>, b:TRUE|FALSE or e:<error literal>, and no value
as _ (or as the empty text, where every case gives one).

The generators import this module after putting its folder on sys.path:

    sys.path.insert(0, os.path.dirname(HERE))
    import libreoffice_golden as lo
"""
import ast
import datetime
import operator
import os
import re
import shutil
import subprocess
import sys
import tempfile

import openpyxl
from openpyxl.utils import column_index_from_string, get_column_letter
from openpyxl.utils.cell import coordinate_from_string
from openpyxl.worksheet.formula import ArrayFormula

ERRORS = ("#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A")


def need_soffice(what="results"):
    if shutil.which("soffice") is None:
        sys.exit("soffice (LibreOffice) is needed to compute the expected " + what)


def soffice_version():
    return subprocess.run(["soffice", "--version"], capture_output=True, text=True).stdout.strip()


# --- writing the workbook ------------------------------------------------------

def put_value(cell, value):
    """Sets an openpyxl cell; a text that is an error literal becomes that error."""
    cell.value = value
    if isinstance(value, str) and value in ERRORS:
        cell.data_type = "e"


def block(cell, shape=None):
    """The addresses of the rows x cols block whose top-left cell is `cell`."""
    col, row = coordinate_from_string(cell)
    c0 = column_index_from_string(col)
    rows, cols = shape or (1, 1)
    return [[get_column_letter(c0 + j) + str(row + i) for j in range(cols)] for i in range(rows)]


def put_formula(ws, cell, formula, shape=None):
    """Writes a formula; with a shape (rows, cols) as an array formula over that block."""
    if shape:
        cells = block(cell, shape)
        ws[cell] = ArrayFormula(cells[0][0] + ":" + cells[-1][-1], formula)
    else:
        ws[cell] = formula


def new_workbook(sheets, cells=()):
    """A workbook with the named sheets (the first the active one) holding
    `cells`, (sheet, address, value) triples."""
    wb = openpyxl.Workbook()
    wb.active.title = sheets[0]
    for name in sheets[1:]:
        wb.create_sheet(name)
    for sheet, cell, value in cells:
        wb[sheet][cell] = value
    return wb


def place_cases(cases, sheet, scalars, arrays):
    """Gives every case (a dict with "at", "shape") its "sheet" and "cell":
    one given as "at" ("Sheet!A1") stays there; the others go down `sheet`
    from the (column, first row) of `scalars`, or for an array result from
    `arrays`, each block a row below the last."""
    (scalar_col, next_scalar), (array_col, next_array) = scalars, arrays
    for c in cases:
        if c["at"]:
            c["sheet"], c["cell"] = c["at"].split("!")
        elif c["shape"]:
            c["sheet"], c["cell"] = sheet, "%s%d" % (array_col, next_array)
            next_array += c["shape"][0] + 1
        else:
            c["sheet"], c["cell"] = sheet, "%s%d" % (scalar_col, next_scalar)
            next_scalar += 1


def with_xlfn(formula, names):
    """The formula as a file stores it: the functions newer than the file
    format carry the "_xlfn." prefix, and LibreOffice reads them only so."""
    pattern = r"(?<![A-Z0-9_.])(" + "|".join(re.escape(n) for n in names) + r")\("
    return re.sub(pattern, lambda m: "_xlfn." + m.group(1) + "(", formula)


def parse_case(line):
    """A case line: a formula, or "(formula, rows, cols)" for an array result."""
    line = line.strip()
    if line.startswith("("):
        body, rows, cols = line[1:-1].rsplit(",", 2)
        return body.strip(), int(rows), int(cols)
    return line, 1, 1


# --- LibreOffice -----------------------------------------------------------------

# Recalculate every formula when a file is loaded, whatever it caches. (This
# also gives formula cells the number format of their function's result, a
# date's or a time's, which then read back as datetimes.)
RECALC_ON_LOAD = (
    '<?xml version="1.0" encoding="UTF-8"?>\n'
    '<oor:items xmlns:oor="http://openoffice.org/2001/registry" '
    'xmlns:xs="http://www.w3.org/2001/XMLSchema" '
    'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">\n'
    '<item oor:path="/org.openoffice.Office.Calc/Formula/Load">'
    '<prop oor:name="OOXMLRecalcMode" oor:op="fuse"><value>0</value></prop></item>\n'
    '</oor:items>\n')


def make_profile(root, recalc_on_load=False):
    """Makes `root` a LibreOffice user profile of its own (for soffice's
    -env:UserInstallation=file://<root>), so that a LibreOffice already
    running for someone else does not take a conversion over; with
    `recalc_on_load` it recalculates every formula on loading. Returns root."""
    os.makedirs(os.path.join(root, "user"))
    if recalc_on_load:
        with open(os.path.join(root, "user", "registrymodifications.xcu"), "w") as f:
            f.write(RECALC_ON_LOAD)
    return root


def recalculated(wb, name, recalc_on_load=False):
    """The workbook as LibreOffice computes it, read back with its values
    only; soffice runs in a profile of its own (make_profile)."""
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, name + ".xlsx")
        out = os.path.join(tmp, "out")
        profile = make_profile(os.path.join(tmp, "profile"), recalc_on_load)
        wb.save(src)
        subprocess.run(["soffice", "-env:UserInstallation=file://" + profile, "--headless",
                        "--convert-to", "xlsx", "--outdir", out, src],
                       check=True, capture_output=True, timeout=900)
        return openpyxl.load_workbook(os.path.join(out, name + ".xlsx"), data_only=True)


# --- encoding values ---------------------------------------------------------------

XML_ESCAPE = re.compile(r"_x([0-9A-Fa-f]{4})_")


def encode(value, data_type=None, empty="_", text=str):
    """A value in the tables' encoding.

    `data_type` is openpyxl's type of a cell read back from LibreOffice (an
    error cell's is "e"); without one, a value the generator wrote, a text
    that is an error literal stands for that error. `empty` is the code of
    no value; `text` escapes a text's characters the way the table needs."""
    if value is None:
        return empty
    # Cells LibreOffice formats as dates or times come back as datetimes.
    if isinstance(value, datetime.datetime):
        delta = value - datetime.datetime(1899, 12, 30)
        return "n:" + repr(delta.days + delta.seconds / 86400.0)
    if isinstance(value, datetime.time):
        return "n:" + repr((value.hour * 3600 + value.minute * 60 + value.second) / 86400.0)
    if isinstance(value, bool):
        return "b:" + ("TRUE" if value else "FALSE")
    if isinstance(value, (int, float)):
        return "n:" + repr(float(value))
    value = str(value)
    if data_type == "e" or (data_type is None and value in ERRORS):
        return "e:" + value
    if data_type is not None:
        # Characters XML cannot hold come back as _xHHHH_ escapes.
        value = XML_ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), value)
    return "s:" + text(value)


def encode_cell(cell, **options):
    """The code of a cell read back from LibreOffice (options as encode's)."""
    return encode(cell.value, cell.data_type, **options)


def encode_block(ws, cell, shape, **options):
    """The codes of a block of cells read back, row by row."""
    return [[encode_cell(ws[a], **options) for a in row] for row in block(cell, shape)]


def array_code(rows):
    """Rows of codes as one array code: {a,b;c,d}."""
    return "{" + ";".join(",".join(row) for row in rows) + "}"


def same(a, b):
    """Whether two codes agree, numbers to a relative 1e-13 (LibreOffice
    writes 15 significant digits)."""
    if a == b:
        return True
    if a.startswith("n:") and b.startswith("n:"):
        x, y = float(a[2:]), float(b[2:])
        return abs(x - y) <= 1e-13 * max(abs(x), abs(y))
    return False


# --- reading formula arguments -------------------------------------------------------

def split_top(text, sep=","):
    """Splits at `sep` outside quotes, parentheses and braces."""
    parts, depth, quoted, cur = [], 0, False, ""
    for ch in text:
        if ch == '"':
            quoted = not quoted
        elif not quoted and ch in "({":
            depth += 1
        elif not quoted and ch in ")}":
            depth -= 1
        if ch == sep and depth == 0 and not quoted:
            parts.append(cur)
            cur = ""
        else:
            cur += ch
    parts.append(cur)
    return parts


def split_call(formula):
    """The function name and top-level argument texts of NAME(arg, ...)."""
    name, rest = formula.split("(", 1)
    assert rest.endswith(")"), formula
    return name, split_top(rest[:-1])


ARITHMETIC = {ast.Add: operator.add, ast.Sub: operator.sub, ast.Mult: operator.mul,
              ast.Div: operator.truediv, ast.Pow: operator.pow, ast.USub: operator.neg,
              ast.UAdd: operator.pos}


def arithmetic(text):
    """The value of a numeric expression in formula syntax (+ - * / ^)."""
    def ev(node):
        if isinstance(node, ast.Expression):
            return ev(node.body)
        if isinstance(node, ast.Constant) and isinstance(node.value, (int, float)):
            return float(node.value)
        if isinstance(node, ast.BinOp) and type(node.op) in ARITHMETIC:
            return ARITHMETIC[type(node.op)](ev(node.left), ev(node.right))
        if isinstance(node, ast.UnaryOp) and type(node.op) in ARITHMETIC:
            return ARITHMETIC[type(node.op)](ev(node.operand))
        raise ValueError("not a numeric expression: " + text)
    return ev(ast.parse(text.replace("^", "**"), mode="eval"))

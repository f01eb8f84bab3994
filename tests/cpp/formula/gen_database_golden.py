#!/usr/bin/env python3
"""Golden table of the database functions (DSUM ... DVARP), with expected
results computed by LibreOffice.

The script writes a fixture workbook with openpyxl (a database in A1:E12,
criteria ranges from column G on, all on Sheet1), lets LibreOffice
recalculate one formula per case (`soffice --headless --convert-to xlsx`),
reads the results back and writes two tables beside this script:

  database_fixture.tsv  the input cells (cell, value), which the C++ test
                        rebuilds;
  database_golden.tsv   formula, LibreOffice's result, our result where it
                        deliberately differs, and the reason.

Encodings: n:<number>, s:<text>, b:TRUE|FALSE, e:<error literal>, _ for an
empty result.

Run: python3 tests/cpp/formula/gen_database_golden.py
"""
import math
import os
import re
import sys

import openpyxl

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import libreoffice_golden as lo  # noqa: E402

E = "_"  # an empty cell

# The database: a header row and eleven records (row 9 empty).
DATABASE = [
    ["Name", "Type", "Price", "Qty", "Note"],
    ["apple", "fruit", 1.5, 10, "x"],
    ["Apple pie", "baked", 4, 2, E],
    ["banana", "fruit", 0.25, 30, True],
    ["carrot", "veg", 0.8, E, "5"],
    [5, "veg", 2, 7, E],
    ["date", "fruit", 3, "#N/A", "b"],
    ["fig", "fruit", "n/a", 1, ""],
    [E, E, E, E, E],
    ["\u00e9gg", "dairy", 0.3, 12, "Z"],
    [True, "veg", 5, 5, 5.5],
    ["kiwi", "Fruit", 2.5, 4, "abc"],
]
DB = "$A$1:$E$12"

# Criteria ranges, each from row 1 down in its own columns: a name and its
# rows (the header row first).
CRITERIA = [
    ("type_fruit", [["Type"], ["fruit"]]),
    ("price_gt1", [["Price"], [">1"]]),
    ("fruit_cheap", [["Type", "Price"], ["fruit", "<2"]]),
    ("fruit_or_veg", [["Type"], ["fruit"], ["veg"]]),
    ("header_only", [["Type"]]),
    ("blank_row", [["Type"], ["fruit"], [E]]),
    ("unknown_header", [["Nope"], ["x"]]),
    ("unknown_beside", [["Nope", "Type"], [E, "veg"], ["x", "fruit"]]),
    ("price_2", [["Price"], [2]]),
    ("name_pattern", [["Name"], ["app*"]]),
    ("name_5_text", [["Name"], ["5"]]),
    ("qty_eq_empty", [["Qty"], ["="]]),
    ("qty_not_empty", [["Qty"], ["<>"]]),
    ("note_gt5", [["Note"], [">5"]]),
    ("qty_lt5", [["Qty"], ["<5"]]),
    ("name_true", [["Name"], [True]]),
    ("price_header_blanks", [[" price "], [">=3"]]),
    ("criteria_error", [["Type"], ["#DIV/0!"]]),
    ("name_eq_apple", [["Name"], ["=apple"]]),
    ("name_lt_b", [["Name"], ["<b"]]),
    ("price_1_5_text", [["Price"], ["1.50"]]),
    ("qty_ne_10", [["Qty"], ["<>10"]]),
    ("name_unicode", [["Name"], ["\u00c9GG"]]),
    ("name_question", [["Name"], ["?ate"]]),
    ("type_lower_header", [["TYPE"], ["veg"]]),
    ("qty_range", [["Qty", "Qty"], [">=5", "<=12"]]),
    ("price_eq_num", [["Price"], ["=0.25"]]),
    ("note_number", [["Note"], [5.5]]),
    ("name_carrot", [["Name"], ["carrot"]]),
]

FUNCTIONS = ["DSUM", "DAVERAGE", "DCOUNT", "DCOUNTA", "DGET", "DMAX", "DMIN", "DPRODUCT",
             "DSTDEV", "DSTDEVP", "DVAR", "DVARP"]


def column_letter(index):
    return openpyxl.utils.get_column_letter(index)


def layout():
    """The fixture cells and the address of every criteria range."""
    cells = {}
    for r, row in enumerate(DATABASE, 1):
        for c, value in enumerate(row, 1):
            if value is not E:
                cells[f"{column_letter(c)}{r}"] = value
    ranges = {}
    col = 7  # G
    for name, rows in CRITERIA:
        width = max(len(r) for r in rows)
        for r, row in enumerate(rows, 1):
            for c, value in enumerate(row):
                if value is not E:
                    cells[f"{column_letter(col + c)}{r}"] = value
        ranges[name] = f"${column_letter(col)}$1:${column_letter(col + width - 1)}${len(rows)}"
        col += width
    return cells, ranges


def cases(ranges):
    """(formula, (function, field, criteria name)) for the cases the model of
    the functions below computes, and (formula, None) for the others (their
    answers stand in SPECIAL)."""
    out = []
    for fn in FUNCTIONS:
        for name, _ in CRITERIA:
            field = "Qty" if name.startswith("qty") else "Price"
            out.append((f'{fn}({DB},"{field}",{ranges[name]})', (fn, field, name)))
    for field, spelled in [(" price ", '" price "'), (3, "3"), (1.9, "1.9"), (0, "0"), (6, "6"),
                           (5, "5"), ("", '""'), ("Nope", '"Nope"'), (True, "TRUE"),
                           ("Note", '"Note"'), ("Name", '"Name"'), (-1, "-1"), (1e300, "1E+300")]:
        for fn in ["DSUM", "DCOUNTA", "DGET"]:
            out.append((f"{fn}({DB},{spelled},{ranges['type_fruit']})", (fn, field, "type_fruit")))
    for fn, field in [("DSUM", "Qty"), ("DCOUNT", "Qty"), ("DCOUNTA", "Qty"), ("DCOUNT", "Note"),
                      ("DCOUNTA", "Note"), ("DGET", "Note")]:
        # The whole database walked: errors, texts and booleans in the field.
        out.append((f'{fn}({DB},"{field}",{ranges["header_only"]})', (fn, field, "header_only")))
    for fn, field, name in [("DGET", "Name", "name_eq_apple"), ("DGET", "Qty", "name_5_text"),
                            ("DGET", "Note", "name_question"), ("DGET", "Qty", "name_carrot")]:
        out.append((f'{fn}({DB},"{field}",{ranges[name]})', (fn, field, name)))
    crit = ranges["type_fruit"]
    every = ranges["header_only"]
    for formula in [
        # Arguments that are no ranges, a database of a header row alone,
        # single cells, and a database whose header row is a row of records.
        f"DSUM({DB},A1:B1,{crit})", f"DSUM({DB},#N/A,{crit})",
        f'DSUM(#REF!,"Price",{crit})', f'DSUM(5,"Price",{crit})',
        f'DSUM({DB},"Price",5)', f'DSUM({DB},"Price",#N/A)',
        f'DSUM($A$1:$E$1,"Price",{crit})', f'DGET($A$1:$E$1,"Price",{every})',
        f'DSUM($A$1,"Name",{every})', f'DSUM({DB},"Price",$G$1)',
        f'DSUM($A$4:$E$12,"banana",$G$1:$G$1)',
    ]:
        out.append((formula, None))
    return out


# --- our reading of the functions, to tell where LibreOffice answers otherwise -

ERRORS = {"#N/A", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#NULL!"}
NUMBER = re.compile(r"[+-]?(?:(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?|inf|infinity|nan)", re.I)


def is_error(v):
    return isinstance(v, str) and v in ERRORS


def is_number(v):
    return isinstance(v, (int, float)) and not isinstance(v, bool)


def text_of(v):
    if v is E:
        return ""
    if isinstance(v, bool):
        return "TRUE" if v else "FALSE"
    if is_number(v):
        return str(int(v)) if float(v).is_integer() and abs(v) < 1e15 else repr(float(v))
    return v


def numeric(v):
    if isinstance(v, bool):
        return 1.0 if v else 0.0
    return float(v) if is_number(v) else None


def ascii_fold(t):
    return "".join(c.lower() if "A" <= c <= "Z" else c for c in t)


def wildcard(pattern, subject):
    regex, i = "", 0
    while i < len(pattern):
        c = pattern[i]
        if c == "~" and i + 1 < len(pattern):
            regex += re.escape(pattern[i + 1])
            i += 2
            continue
        regex += ".*" if c == "*" else "." if c == "?" else re.escape(c)
        i += 1
    return re.fullmatch(regex, subject, re.S) is not None


def has_wildcards(pattern):
    i = 0
    while i < len(pattern):
        if pattern[i] == "~" and i + 1 < len(pattern):
            i += 2
            continue
        if pattern[i] in "*?":
            return True
        i += 1
    return False


def condition_matches(c, v):
    """One non-blank condition cell against a record value. A comparison with
    a number compares numbers only; wildcards match texts only."""
    if is_number(c) or isinstance(c, bool):
        n = numeric(v)
        return n is not None and abs(n - numeric(c)) < 1e-10
    s = c.strip()
    op = next((o for o in (">=", "<=", "<>") if len(s) >= 2 and s.startswith(o)), None)
    if op is None and s[0] in "<=>":
        op = s[0]
    subject = text_of(v).lower()
    text_value = isinstance(v, str) and not is_error(v)
    if op is None:
        return (text_value or not has_wildcards(s)) and wildcard(s.lower(), subject)
    operand = s[len(op):].strip()
    n = numeric(v)
    if NUMBER.fullmatch(operand):
        x = float(operand)
        if n is None:
            return op == "<>" and not math.isnan(x)
        return {"=": abs(n - x) < 1e-10, "<>": abs(n - x) >= 1e-10, "<": n < x, "<=": n <= x,
                ">": n > x, ">=": n >= x}[op]
    t = operand.lower()
    if op in ("=", "<>"):
        return ((text_value or not has_wildcards(t)) and wildcard(t, subject)) == (op == "=")
    a, b = subject.encode(), t.encode()
    return {"<": a < b, "<=": a <= b, ">": a > b, ">=": a >= b}[op]


def field_values(field, criteria):
    headers = [text_of(v) for v in DATABASE[0]]
    if isinstance(field, str):
        name = field.strip()
        index = next((i for i, h in enumerate(headers) if name and ascii_fold(h) == ascii_fold(name)), None)
    elif is_number(field):
        n = int(field) if abs(field) < 2 ** 63 else 2 ** 63
        index = n - 1 if 1 <= n <= len(headers) else None
    else:
        index = None
    if index is None:
        return "e:#VALUE!"
    for row in criteria:
        for c in row:
            if is_error(c):
                return "e:" + c
    columns = []
    for h in criteria[0]:
        name = text_of(h).strip()
        columns.append(next((i for i, d in enumerate(headers) if name and ascii_fold(d) == ascii_fold(name)), None))
    selected = []
    for record in DATABASE[1:]:
        accepted = len(criteria) == 1
        for row in criteria[1:]:
            ok = True
            for k in range(len(columns)):
                c = row[k] if k < len(row) else E
                if c is E or (isinstance(c, str) and not c.strip()):
                    continue
                if columns[k] is None or not condition_matches(c, record[columns[k]]):
                    ok = False
                    break
            if ok:
                accepted = True
                break
        if accepted:
            selected.append(record[index])
    return selected


def reduce(fn, values):
    if isinstance(values, str):
        return values
    if fn == "DCOUNTA":
        return "n:" + repr(float(sum(1 for v in values if v is not E and v != "")))
    if fn == "DGET":
        if not values:
            return "e:#VALUE!"
        if len(values) > 1:
            return "e:#NUM!"
        v = values[0]
        return "_" if v is E else "e:" + v if is_error(v) else "n:" + repr(float(v)) if is_number(v) \
            else "b:" + text_of(v) if isinstance(v, bool) else "s:" + v
    xs = []
    for v in values:
        if is_error(v):
            return "e:" + v
        if is_number(v):
            xs.append(float(v))
    n = len(xs)
    if fn in ("DVAR", "DSTDEV") and n < 2 or fn in ("DVARP", "DSTDEVP") and n < 1:
        return "e:#NUM!"
    if fn == "DAVERAGE" and n == 0:
        return "e:#DIV/0!"
    if fn in ("DVAR", "DSTDEV", "DVARP", "DSTDEVP"):
        mean = sum(xs) / n
        var = sum((x - mean) ** 2 for x in xs) / (n - 1 if fn in ("DVAR", "DSTDEV") else n)
        result = math.sqrt(var) if "STDEV" in fn else var
    else:
        product = 1.0
        for x in xs:
            product *= x
        result = {"DSUM": sum(xs), "DAVERAGE": sum(xs) / n if n else 0, "DCOUNT": n,
                  "DMAX": max(xs) if xs else 0, "DMIN": min(xs) if xs else 0,
                  "DPRODUCT": product if xs else 0}[fn]
    return "n:" + repr(float(result))


# Our answers to the cases the model does not compute.
SPECIAL = {
    f"DSUM($A$1,\"Name\",$L$1:$L$1)": "n:0.0",
    f"DSUM({DB},\"Price\",$G$1)": "n:19.35",
    "DSUM($A$4:$E$12,\"banana\",$G$1:$G$1)": "n:5.0",
}

# Why we answer otherwise than LibreOffice, by what the case shows.
BY_CRITERIA = {
    "blank_row": "a condition row without a condition accepts every record (OR across rows)",
    "unknown_header": "a condition under a header that names no column rejects its row; "
                      "LibreOffice refuses the criteria",
    "unknown_beside": "a condition under a header that names no column rejects its row; "
                      "LibreOffice refuses the criteria",
    "criteria_error": "an error in the criteria range is the result",
    "price_1_5_text": "a condition without an operator is text: 1.50 is not the text of 1.5",
    "note_gt5": "a comparison with a number compares numbers only",
    "qty_lt5": "a comparison with a number compares numbers only",
    "price_header_blanks": "a comparison with a number compares numbers only",
    "price_gt1": "a comparison with a number compares numbers only",
    "name_lt_b": "an ordering against text compares the text of every value, numbers included",
    "qty_eq_empty": "only empty values are selected, and they hold no number",
}
SINGLE_CELL = "a reference to one cell is a range: a header row alone"


def reason(formula, case, ours, got):
    if case is None:
        return SINGLE_CELL if "$A$4" not in formula else \
            "a header-only criteria range selects every record, whatever its header names"
    fn, field, crit = case
    if fn == "DGET" and ours == "e:#NUM!":
        return "several matching records give #NUM!"
    if fn == "DGET" and ours == "_":
        return "DGET gives the selected field value itself, an empty one included"
    if fn == "DCOUNTA" and got.startswith("e:"):
        return "DCOUNTA counts error values and returns none"
    if crit in BY_CRITERIA:
        return BY_CRITERIA[crit]
    if isinstance(field, bool) or field == 0:
        return "a field is a header's text or a column number from 1; a boolean is neither"
    if ours.startswith("e:#N/A"):
        return "an error among the selected field values is the result"
    return "booleans in the field column are no numbers"


def main():
    lo.need_soffice()
    cells, ranges = layout()
    listed = cases(ranges)
    formulas = [f for f, _ in listed]
    criteria_rows = dict(CRITERIA)
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Sheet1"
    for cell, value in cells.items():
        lo.put_value(ws[cell], value)
        if isinstance(value, str) and value not in lo.ERRORS:
            ws[cell].data_type = "s"  # a criterion such as "=x" is a text, no formula
    out_col = 60  # far from every input
    for i, formula in enumerate(formulas, 1):
        ws.cell(i, out_col).value = "=" + formula
    back = lo.recalculated(wb, "database").active
    results = [lo.encode_cell(back.cell(i, out_col)) for i in range(1, len(formulas) + 1)]
    with open(os.path.join(HERE, "database_fixture.tsv"), "w") as f:
        f.write("# Input cells of database_golden.tsv (Sheet1), written by gen_database_golden.py.\n")
        f.write("# cell\tvalue\n")
        for cell, value in cells.items():
            f.write(f"{cell}\t{lo.encode(value)}\n")
    with open(os.path.join(HERE, "database_golden.tsv"), "w") as f:
        f.write("# Database function cases evaluated on Sheet1 over database_fixture.tsv, with\n")
        f.write("# LibreOffice's results; written by gen_database_golden.py.\n")
        f.write("# formula\tLibreOffice\tours where deliberately different\treason\n")
        for (formula, case), got in zip(listed, results):
            if case is None:
                ours = SPECIAL.get(formula, got)
            else:
                fn, field, crit = case
                ours = reduce(fn, field_values(field, criteria_rows[crit]))
            diff = None if lo.same(ours, got) else (ours, reason(formula, case, ours, got))
            f.write("\t".join([formula, got] + (list(diff) if diff else [])) + "\n")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Differential table: generated formulas computed by LibreOffice.

A seeded generator writes formulas over the worksheet functions (nesting 1
to 4 deep) whose operands are numbers, texts, booleans, blank cells, error
values, ranges, whole columns, cells and ranges of another sheet, defined
names and array constants, typed by what each function reads. A second
batch, seeded apart, calls the statistical, lookup, text, date, financial,
engineering and database functions over arguments of the kinds they read
(probabilities, degrees of freedom, dates, bond terms, units, a database
with its criteria, sorted blocks; now and then a generic value). The script
writes them with a fixture workbook (openpyxl), lets LibreOffice recalculate
it (`soffice --headless --convert-to xlsx`) and reads the results back.

Every call and operator inside a case is also computed on its own, so that
a case can be judged at its innermost calls: LibreOffice departs from the
usual spreadsheet behaviour in known ways (it has no boolean type, reports
some domain errors as #VALUE!, ...), and a case in which any call or
operator meets one of those departures is dropped, for the reason listed in
DEPARTURES below. The cases left, where LibreOffice's answer is the usual
one, are written beside this script:

  differential_fixture.tsv  the fixture: sheets, cells and defined names;
  differential.tsv          cell, formula, LibreOffice's result.

The C++ test differential_test.cpp rebuilds the fixture, enters every
formula, calculates the workbook and compares each cell with the table.

Encodings: n:<number>, s:<text>, b:TRUE|FALSE, e:<error literal>, and in the
fixture _ for an empty cell. Texts escape a backslash, a tab and a line
break as \\\\, \\t and \\n.

Run: python3 tests/cpp/calc/gen_differential.py [--seed N] [--cases N]
With --compare (and the built module on PYTHONPATH) it also computes every
case and part with tabvell and prints, for each case kept that differs, its
innermost differing part; --keep-all prints them for the dropped cases too.
That is how each departure below was found and judged.
"""
import argparse
import math
import os
import random
import re
import sys

import openpyxl

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import libreoffice_golden as lo  # noqa: E402

# --- the fixture -------------------------------------------------------------
# Sheet1 holds the data in A1:H8 (F is blank throughout, G and H partly);
# the cases go into column Z, their parts (for LibreOffice only) to the
# right of it. Sheet2 holds a second block.
SHEET1 = {
    "A": [1, 2.5, -3, 0, 10, 0.001, 100, 7],
    "B": ["apple", "Banana", "cherry", "42", " 5 ", "1,000", "TRUE", "a*c"],
    "C": [True, False, True, None, 3, "x", False, 2],
    "D": ["#N/A", 5, "#DIV/0!", None, 8, "text", 1, "#VALUE!"],
    "E": [45000, 45031.5, 45292, 36526, 1, 60, 61, 45658.25],
    "F": [None] * 8,
    "G": [0.1, 0.2, 0.3, None, None, -0.5, 1e10, 1e-10],
    "H": [None, "b", None, "Apple", "APPLE", "ap*", None, "12"],
}
SHEET2 = {
    "A": [4, 8, 15, 16, 23],
    "B": ["red", "green", "blue", "red", None],
    # A database (D1:H9) and cash flows (D12:E17).
    "D": ["Name", "apple", "banana", "carrot", "date", "egg", "fig", "grape", "Apple pie", None, None,
          -1000, 300, "x", 400, "y", 500],
    "E": ["Type", "fruit", "fruit", "vegetable", "fruit", "dairy", "fruit", "fruit", "dessert", None, None,
          -500, 100, 200, None, 300, 100],
    "F": ["Qty", 10, 5, "n/a", 8, None, 3, 12, 1],
    "G": ["Price", 1.5, 0.25, 3, 55000, 2.5, "2", 60000, 4.75],
    "H": ["Note", "x", "yes", None, "a*c", "#N/A", 12, "x", "no"],
    # Criteria of the database functions, one block per column (J to R; P:Q
    # two conditions of one row).
    "J": ["Price", ">=3"],
    "K": ["Type", "fruit"],
    "L": ["Qty", "<5"],
    "M": ["Name", "a*"],
    "N": ["Note", "*"],
    "O": ["Price", "<>2.5", "<1"],
    "P": ["Type", "fruit"],
    "Q": ["Qty", ">4"],
    "R": ["Price", ">=55000"],
    "S": ["Qty"],
    # Sorted blocks for LOOKUP and HLOOKUP: U1:W6 taller than wide, U8:Z9 wider.
    "U": [10, 20, 30, 40, 50, 60, None, 1, "p"],
    "V": ["a", "b", "c", "d", "e", "f", None, 2, "q"],
    "W": [100, 200, 300, 400, 500, 600, None, 4, "r"],
    "X": [None] * 7 + [8, "s"],
    "Y": [None] * 7 + [16, "t"],
    "Z": [None] * 7 + [32, "u"],
}
NAMES = {
    "Records": "Sheet2!$D$1:$H$9",
    "Nums": "Sheet1!$A$1:$A$8",
    "Words": "Sheet1!$B$1:$B$8",
    "Rate": "0.05",
    "Top": "Sheet1!$A$1",
    "Block": "Sheet2!$A$1:$B$5",
}
ERRORS = set(lo.ERRORS)


def fixture_value(sheet, col, row):
    data = SHEET1 if sheet == "Sheet1" else SHEET2
    values = data.get(col)
    if values is None or row > len(values):
        return None
    return values[row - 1]


# --- expressions ---------------------------------------------------------------
class Node:
    """One expression: a leaf (kind 'num', 'str', 'bool', 'err', 'cell',
    'range', 'name', 'array') or a call or operator ('call', 'binop',
    'unop'), with the text it is written as."""

    def __init__(self, kind, text, children=(), name=None, value=None, shape="scalar"):
        self.kind = kind
        self.text = text
        self.children = list(children)
        self.name = name          # function name or operator
        self.value = value        # a leaf's own value (cells: the fixture's)
        self.shape = shape        # "scalar" or "area"
        self.lo = None            # LibreOffice's value computed on its own
        self.lo_kind = None       # and its cell's data type

    def walk(self):
        yield self
        for c in self.children:
            yield from c.walk()

    def is_operation(self):
        return self.kind in ("call", "binop", "unop")


def num_text(x):
    if isinstance(x, int):
        return str(x)
    r = repr(x)
    if "e" in r:
        mantissa, exponent = r.split("e")
        return mantissa.rstrip("0").rstrip(".") + "E" + ("+" if not exponent.startswith("-") else "") + exponent.lstrip("+")
    return r


def str_text(s):
    return '"' + s.replace('"', '""') + '"'


NUMBERS = [0, 1, 2, 3, -1, -2.5, 0.5, 2.5, 10, 0.1, 1.5, 100, -7, 0.25, 1e10, 1e-5, 7, 4, 45000, 36526.75, 44197]
SMALL_INTS = [0, 1, 2, 3, 4, 5, -1, 1.9, 2.5]
TEXTS = ["abc", "Apple", "", " 5 ", "12", "1,000", "$5", "50%", "TRUE", "a*c", "x", "hello world",
         "2024-01-15", "1:30", "(5)", "A-B-C", "b"]
CRITERIA = ['">2"', '"<=0"', '"apple"', '"a*"', '3', '"<>5"', '"TRUE"', '"?"', '">=b"', '"=x"', '"*"']
FORMATS = ['"0.00"', '"#,##0"', '"0%"', '"yyyy-mm-dd"', '"0"', '"hh:mm"', '"@"', '"0.0E+00"']
ARRAYS = [("{1,2,3}", [1, 2, 3]), ("{1;2;3}", [1, 2, 3]), ('{1,"a",3}', [1, "a", 3]),
          ("{2,4;6,8}", [2, 4, 6, 8]), ('{"x","y"}', ["x", "y"]), ("{-1,0,1}", [-1, 0, 1])]
COLUMNS = "ABCDEFGH"


class Gen:
    def __init__(self, rng):
        self.rng = rng

    def pick(self, seq):
        return self.rng.choice(seq)

    # Leaves ------------------------------------------------------------
    def number(self):
        x = self.pick(NUMBERS)
        return Node("num", num_text(x), value=x)

    def small_int(self):
        x = self.pick(SMALL_INTS)
        return Node("num", num_text(x), value=x)

    def text(self):
        s = self.pick(TEXTS)
        return Node("str", str_text(s), value=s)

    def boolean(self):
        b = self.rng.random() < 0.5
        return Node("bool", "TRUE" if b else "FALSE", value=b)

    def error(self):
        e = self.pick(["#N/A", "#DIV/0!", "#VALUE!", "#NUM!"])
        return Node("err", e, value=e)

    def cell(self, blank=False):
        if blank:
            col, row = "F", self.rng.randint(1, 8)
            return Node("cell", "%s%d" % (col, row), value=None, name=("Sheet1", col, row))
        if self.rng.random() < 0.15:
            col, row = self.pick("AB"), self.rng.randint(1, 5)
            return Node("cell", "Sheet2!%s%d" % (col, row), value=fixture_value("Sheet2", col, row),
                        name=("Sheet2", col, row))
        if self.rng.random() < 0.05:
            return Node("cell", "Top", value=1, name=("Sheet1", "A", 1))
        if self.rng.random() < 0.03:
            return Node("cell", "Rate", value=0.05)
        col, row = self.pick(COLUMNS), self.rng.randint(1, 8)
        return Node("cell", "%s%d" % (col, row), value=fixture_value("Sheet1", col, row), name=("Sheet1", col, row))

    def area(self, references_only=False):
        r = self.rng.random() * (0.85 if references_only else 1.0)
        if r < 0.45:
            col = self.pick(COLUMNS)
            a, b = sorted(self.rng.sample(range(1, 9), 2))
            text = "%s%d:%s%d" % (col, a, col, b)
            values = [fixture_value("Sheet1", col, i) for i in range(a, b + 1)]
        elif r < 0.55:
            c1, c2 = sorted(self.rng.sample(range(8), 2))
            a, b = sorted(self.rng.sample(range(1, 9), 2))
            text = "%s%d:%s%d" % (COLUMNS[c1], a, COLUMNS[c2], b)
            values = [fixture_value("Sheet1", COLUMNS[c], i) for i in range(a, b + 1) for c in range(c1, c2 + 1)]
        elif r < 0.65:
            col = self.pick(COLUMNS)
            text = "%s:%s" % (col, col)
            values = [fixture_value("Sheet1", col, i) for i in range(1, 9)]
        elif r < 0.75:
            col = self.pick("AB")
            text = "Sheet2!%s1:%s5" % (col, col)
            values = [fixture_value("Sheet2", col, i) for i in range(1, 6)]
        elif r < 0.85:
            name = self.pick(["Nums", "Words", "Block"])
            cols = {"Nums": "A", "Words": "B"}
            if name == "Block":
                values = [fixture_value("Sheet2", c, i) for i in range(1, 6) for c in "AB"]
            else:
                values = [fixture_value("Sheet1", cols[name], i) for i in range(1, 9)]
            return Node("name", name, value=values, shape="area")
        else:
            text, values = self.pick(ARRAYS)
            return Node("array", text, value=values, shape="area")
        return Node("range", text, value=values, shape="area")

    def leaf(self, kind):
        r = self.rng.random()
        if kind == "i":
            if r < 0.8:
                return self.small_int()
            kind = "n"
            r = self.rng.random()
        if r < 0.08:
            return self.error()
        if r < 0.16:
            return self.cell(blank=True)
        if r < 0.40:
            return self.cell()
        if kind == "n":
            if r < 0.85:
                return self.number()
            return self.text() if r < 0.93 else self.boolean()
        if kind == "t":
            if r < 0.85:
                return self.text()
            return self.number() if r < 0.93 else self.boolean()
        if kind == "b":
            if r < 0.75:
                return self.boolean()
            return self.number() if r < 0.9 else self.text()
        # any value
        return self.pick([self.number, self.text, self.boolean])()

    # Operations --------------------------------------------------------
    def expr(self, kind, depth):
        """An expression of `kind` ('n', 'i', 't', 'b', 'v', 'r', 'R', 'c',
        'f'; see FUNCTIONS) with calls nested at most `depth` deep."""
        if kind == "r":
            return self.area()
        if kind == "R":
            return self.area(references_only=True)
        if kind == "c":
            if self.rng.random() < 0.8:
                t = self.pick(CRITERIA)
                return Node("str" if t.startswith('"') else "num", t, value=t.strip('"'))
            return self.leaf("v")
        if kind == "f":
            t = self.pick(FORMATS)
            return Node("str", t, value=t.strip('"'))
        if depth <= 0 or self.rng.random() < 0.3:
            return self.leaf(kind)
        r = self.rng.random()
        if r < 0.2 and kind in ("n", "v", "i"):
            op = self.pick(["+", "-", "*", "/", "^"])
            a, b = self.expr("n", depth - 1), self.expr("n", depth - 1)
            if op == "^":
                b = self.small_int()
            return Node("binop", "(%s%s%s)" % (a.text, op, b.text), [a, b], name=op)
        if r < 0.27 and kind in ("t", "v"):
            a, b = self.expr("v", depth - 1), self.expr("v", depth - 1)
            return Node("binop", "(%s&%s)" % (a.text, b.text), [a, b], name="&")
        if r < 0.35 and kind in ("b", "v"):
            op = self.pick(["=", "<>", "<", ">", "<=", ">="])
            a, b = self.expr("v", depth - 1), self.expr("v", depth - 1)
            return Node("binop", "(%s%s%s)" % (a.text, op, b.text), [a, b], name=op)
        if r < 0.38 and kind in ("n", "v"):
            op = self.pick(["-", "%"])
            a = self.expr("n", depth - 1)
            # An error literal right after "-" crashes LibreOffice 7.4 while
            # it reads the file: the literal goes in parentheses.
            operand = "(%s)" % a.text if a.kind == "err" else a.text
            text = "(-%s)" % operand if op == "-" else "(%s%%)" % operand
            return Node("unop", text, [a], name=op)
        return self.call(kind, depth)

    def call(self, kind, depth):
        wanted = {"n": "n", "i": "n", "t": "t", "b": "b", "v": None}[kind]
        choices = [f for f in FUNCTIONS if wanted is None or f[1] == wanted or (wanted == "n" and f[1] == "b")]
        name, _, fixed, optional, repeat = self.pick(choices)
        kinds = list(fixed)
        for k in optional:
            if self.rng.random() < 0.5:
                kinds.append(k)
            else:
                break
        if repeat:
            for _ in range(self.rng.randint(0, 2)):
                kinds.append(repeat)
        args = [self.expr(k, depth - 1) for k in kinds]
        text = "%s(%s)" % (name, ",".join(a.text for a in args))
        node = Node("call", text, args, name=name)
        node.kinds = kinds
        return node


# (name, result kind, fixed argument kinds, optional kinds, repeated kind)
# Kinds: n number, i small whole number, t text, b truth value, v any value,
# r range or array, R range (a reference), c criterion, f number format.
FUNCTIONS = [
    ("ABS", "n", "n", "", ""), ("SIGN", "n", "n", "", ""), ("SQRT", "n", "n", "", ""),
    ("EXP", "n", "n", "", ""), ("LN", "n", "n", "", ""), ("LOG10", "n", "n", "", ""),
    ("LOG", "n", "n", "n", ""), ("POWER", "n", "nn", "", ""), ("MOD", "n", "nn", "", ""),
    ("QUOTIENT", "n", "nn", "", ""), ("INT", "n", "n", "", ""), ("TRUNC", "n", "n", "i", ""),
    ("ROUND", "n", "ni", "", ""), ("ROUNDUP", "n", "ni", "", ""), ("ROUNDDOWN", "n", "ni", "", ""),
    ("CEILING", "n", "nn", "", ""), ("FLOOR", "n", "nn", "", ""), ("MROUND", "n", "nn", "", ""),
    ("EVEN", "n", "n", "", ""), ("ODD", "n", "n", "", ""), ("FACT", "n", "i", "", ""),
    ("COMBIN", "n", "ii", "", ""), ("GCD", "n", "r", "", "n"), ("LCM", "n", "r", "", "n"),
    ("SIN", "n", "n", "", ""), ("COS", "n", "n", "", ""), ("TAN", "n", "n", "", ""),
    ("ATAN", "n", "n", "", ""), ("ATAN2", "n", "nn", "", ""), ("DEGREES", "n", "n", "", ""),
    ("PI", "n", "", "", ""), ("SUMSQ", "n", "r", "", "n"), ("SUM", "n", "r", "", "n"),
    ("PRODUCT", "n", "r", "", "n"), ("AVERAGE", "n", "r", "", "n"), ("MIN", "n", "r", "", "n"),
    ("MAX", "n", "r", "", "n"), ("COUNT", "n", "r", "", "v"), ("COUNTA", "n", "r", "", "v"),
    ("COUNTBLANK", "n", "r", "", ""), ("SUMPRODUCT", "n", "r", "r", ""),
    ("SUMX2MY2", "n", "rr", "", ""), ("SUMXMY2", "n", "rr", "", ""), ("SERIESSUM", "n", "nnnr", "", ""),
    ("MEDIAN", "n", "r", "", "n"), ("LARGE", "n", "ri", "", ""), ("SMALL", "n", "ri", "", ""),
    ("STDEV", "n", "r", "", "n"), ("VAR", "n", "r", "", "n"), ("AVEDEV", "n", "r", "", ""),
    ("IF", "v", "bv", "v", ""), ("IFERROR", "v", "vv", "", ""), ("IFNA", "v", "vv", "", ""),
    ("AND", "b", "r", "", "b"), ("OR", "b", "b", "", "b"), ("NOT", "b", "b", "", ""),
    ("XOR", "b", "b", "", "b"), ("SWITCH", "v", "vvv", "vv", ""), ("CHOOSE", "v", "iv", "v", "v"),
    ("ISNUMBER", "b", "v", "", ""), ("ISTEXT", "b", "v", "", ""), ("ISBLANK", "b", "v", "", ""),
    ("ISERROR", "b", "v", "", ""), ("ISNA", "b", "v", "", ""), ("ISEVEN", "b", "n", "", ""),
    ("ISODD", "b", "n", "", ""), ("ISLOGICAL", "b", "v", "", ""), ("N", "n", "v", "", ""),
    ("T", "t", "v", "", ""), ("ERROR.TYPE", "n", "v", "", ""),
    ("LEN", "n", "t", "", ""), ("LEFT", "t", "t", "i", ""), ("RIGHT", "t", "t", "i", ""),
    ("MID", "t", "tii", "", ""), ("UPPER", "t", "t", "", ""), ("LOWER", "t", "t", "", ""),
    ("PROPER", "t", "t", "", ""), ("TRIM", "t", "t", "", ""), ("EXACT", "b", "tt", "", ""),
    ("REPT", "t", "ti", "", ""), ("CONCATENATE", "t", "t", "", "t"), ("FIND", "n", "tt", "i", ""),
    ("SEARCH", "n", "tt", "i", ""), ("SUBSTITUTE", "t", "ttt", "i", ""), ("REPLACE", "t", "tiit", "", ""),
    ("TEXT", "t", "nf", "", ""), ("FIXED", "t", "n", "ib", ""), ("VALUE", "n", "t", "", ""),
    ("CHAR", "t", "i", "", ""), ("CODE", "n", "t", "", ""), ("TEXTJOIN", "t", "tbr", "", "t"),
    ("CONCAT", "t", "r", "", "t"),
    ("DATE", "n", "iii", "", ""), ("YEAR", "n", "n", "", ""), ("MONTH", "n", "n", "", ""),
    ("DAY", "n", "n", "", ""), ("WEEKDAY", "n", "n", "", ""), ("EDATE", "n", "ni", "", ""),
    ("EOMONTH", "n", "ni", "", ""), ("DAYS360", "n", "nn", "", ""),
    ("INDEX", "v", "rii", "", ""), ("MATCH", "n", "vr", "i", ""), ("VLOOKUP", "v", "vri", "b", ""),
    ("ROWS", "n", "r", "", ""), ("COLUMNS", "n", "r", "", ""),
    ("COUNTIF", "n", "Rc", "", ""), ("SUMIF", "n", "Rc", "R", ""), ("AVERAGEIF", "n", "Rc", "R", ""),
]

# --- the families of the second batch ---------------------------------------
# Statistics, lookup, text, dates, finance, engineering and the database
# functions, over arguments of the kinds they read (named below, each a list
# of literals written as formula text; a numeric kind is now and then given a
# generic number, text, cell or error instead).

def lit(*texts):
    return list(texts)


FAMILY_KINDS = {
    # kind: (argument class for the departures, literals)
    "prob": ("n", lit("0.05", "0.1", "0.25", "0.5", "0.75", "0.9", "0.975", "0.001", "0.3")),
    "dof": ("n", lit("1", "2", "2.7", "3", "5", "10", "0.5", "4.9", "30")),
    "spread": ("n", lit("0.5", "1", "2", "3.5", "10")),
    "size": ("n", lit("1", "5", "10", "30", "2.5")),
    "pos": ("n", lit("0", "0.5", "1", "2.5", "10", "3.84")),
    "tails": ("n", lit("1", "2")),
    "quart": ("n", lit("0", "1", "2", "3", "4", "1.5")),
    "kth": ("n", lit("1", "2", "3")),
    "time": ("n", lit("0.0625", "0.5", "45306.75", '"12:30"', '"18:45:30"', "1.999", '"6:05 PM"', "0")),
    "date": ("n", lit("45000", "45306", "45412", "46188", "44197", "45657", '"2024-01-15"', '"2025-06-30"')),
    "datetext": ("t", lit('"2024-01-15"', '"15-Jan-2024"', '"2024-02-30"', '"x"', '"2024-1-5"')),
    "basis": ("n", lit("0", "2", "3", "4")),
    "days": ("n", lit("1", "5", "-3", "20", "0")),
    "rate": ("n", lit("0.05", "0.1", "0", "0.004", "-0.02")),
    "nper": ("n", lit("12", "5", "1", "36")),
    "pmt": ("n", lit("-100", "50", "-250.5")),
    "pv": ("n", lit("1000", "-5000", "0")),
    "ptype": ("n", lit("0", "1")),
    "flows": ("r", lit("Sheet2!D12:D17", "Sheet2!E12:E17", '{-100,30,"a",TRUE,80}', "{-200,50,60,70,80}",
                       "Sheet2!D12:E17")),
    "coupon": ("n", lit("0.03", "0.0575", "0.08", "0")),
    "yield": ("n", lit("0.04", "0.065", "0.02", "0.1")),
    "price": ("n", lit("95", "102.5", "100")),
    "redemption": ("n", lit("100", "105", "98")),
    "freq": ("n", lit("1", "2", "4")),
    "settle": ("n", lit("45412", "39493", "45306")),
    "mature": ("n", lit("46188", "43054", "47000")),
    "cost": ("n", lit("2400", "10000", "500")),
    "bought": ("n", lit("45306", "39679")),
    "firstper": ("n", lit("45671", "39813")),
    "salvage": ("n", lit("300", "0", "1000")),
    "period": ("n", lit("0", "1", "2", "3", "4", "6")),
    "amorrate": ("n", lit("0.15", "0.3", "0.1", "0.5")),
    "life": ("n", lit("5", "10", "3")),
    "unit": ("t", lit('"m"', '"km"', '"ft"', '"s"', '"sec"', '"ms"', '"hr"', '"mn"', '"g"', '"kg"', '"lbm"', '"C"',
                      '"F"', '"K"', '"J"', '"cal"', '"byte"', '"bit"', '"l"', '"gal"', '"us"', '"ks"', '"day"')),
    "bits": ("t", lit('"101"', '"1111111111"', '"0"', '"2"', '"1000000000"', '"11"')),
    "hex": ("t", lit('"FF"', '"1a"', '"FFFFFFFFFF"', '"G"', '"0"')),
    "places": ("n", lit("4", "8", "10", "0")),
    "roman": ("t", lit('"XIV"', '"mcmxc"', '"-X"', '"IC"', '"MMXXIV"', '"abc"', '" iv "', '"-mm"')),
    "form": ("n", lit("0", "1", "4")),
    "delims": ("r", lit('{"-","+"}', '{",",";"}', '"-"', "Sheet1!B1:B3", '{"a";"b"}')),
    "reftext": ("t", lit('"Nums"', '"words"', '"Top"', '"A1"', '"B2:B4"', '"Rate"', '"Block"', '"nosuch"',
                         '"Sheet2!A1:A3"', '" Nums "')),
    "block": ("r", lit("Sheet2!U1:W6", "Sheet2!U8:Z9", "Sheet2!U1:V6", "Sheet2!U1:U6", "{1,2,4;10,20,40}",
                       "{1,10;2,20;4,40}")),
    "wide": ("r", lit("Sheet2!U8:Z9", "{1,2,4;10,20,40}")),
    "row2": ("n", lit("1", "2")),
    "db": ("r", lit("Sheet2!$D$1:$H$9", "Records")),
    "field": ("t", lit('"Price"', '"Qty"', '"Name"', "3", "4", '"Note"', '"price"')),
    "crit": ("r", lit("Sheet2!J1:J2", "Sheet2!K1:K2", "Sheet2!L1:L2", "Sheet2!M1:M2", "Sheet2!N1:N2",
                      "Sheet2!O1:O3", "Sheet2!P1:Q2", "Sheet2!R1:R2", "Sheet2!S1")),
    "stats": ("r", lit("Sheet1!A1:A8", "Sheet2!A1:A5", "Nums", "{-1,0.5,2}", "{1,2,3,4}", "{5,3,1,2,4}",
                       "Sheet2!G2:G9")),
    "bins": ("r", lit("{3;1}", "{2;4}", "{1;2;3}", "Sheet2!A1:A2", "{10}")),
}

# (name, result kind, fixed kinds, optional kinds): kinds of FAMILY_KINDS or
# the generic ones of FUNCTIONS.
FAMILY_FUNCTIONS = [
    ("NORMSINV", "n", ["prob"], []), ("NORM.S.INV", "n", ["prob"], []),
    ("NORMINV", "n", ["prob", "n", "spread"], []), ("NORM.INV", "n", ["prob", "n", "spread"], []),
    ("LOGINV", "n", ["prob", "n", "spread"], []), ("LOGNORM.INV", "n", ["prob", "n", "spread"], []),
    ("CONFIDENCE", "n", ["prob", "spread", "size"], []),
    ("CHIDIST", "n", ["pos", "dof"], []), ("CHIINV", "n", ["prob", "dof"], []),
    ("CHISQ.DIST", "n", ["pos", "dof", "b"], []), ("CHISQ.DIST.RT", "n", ["pos", "dof"], []),
    ("CHISQ.INV", "n", ["prob", "dof"], []),
    ("TDIST", "n", ["pos", "dof", "tails"], []), ("TINV", "n", ["prob", "dof"], []),
    ("T.DIST", "n", ["pos", "dof", "b"], []), ("T.DIST.RT", "n", ["pos", "dof"], []),
    ("T.DIST.2T", "n", ["pos", "dof"], []), ("T.INV", "n", ["prob", "dof"], []),
    ("T.INV.2T", "n", ["prob", "dof"], []),
    ("FDIST", "n", ["pos", "dof", "dof"], []), ("FINV", "n", ["prob", "dof", "dof"], []),
    ("F.DIST", "n", ["pos", "dof", "dof", "b"], []), ("F.DIST.RT", "n", ["pos", "dof", "dof"], []),
    ("F.INV", "n", ["prob", "dof", "dof"], []),
    ("BINOMDIST", "n", ["kth", "dof", "prob", "b"], []), ("BINOM.DIST", "n", ["kth", "dof", "prob", "b"], []),
    ("CRITBINOM", "n", ["dof", "prob", "prob"], []), ("BINOM.INV", "n", ["dof", "prob", "prob"], []),
    ("BETAINV", "n", ["prob", "spread", "spread"], []), ("BETA.INV", "n", ["prob", "spread", "spread"], []),
    ("PERCENTILE", "n", ["stats", "prob"], []), ("PERCENTILE.EXC", "n", ["stats", "prob"], []),
    ("QUARTILE", "n", ["stats", "quart"], []), ("QUARTILE.EXC", "n", ["stats", "quart"], []),
    ("FREQUENCY", "n", ["stats", "bins"], []),
    ("LOOKUP", "v", ["v", "block"], []), ("HLOOKUP", "v", ["v", "wide", "row2"], []),
    ("INDIRECT", "v", ["reftext"], []),
    ("TEXTJOIN", "t", ["delims", "b", "r"], ["t", "t"]), ("ARABIC", "n", ["roman"], []),
    ("ROMAN", "t", ["kth"], ["form"]),
    ("HOUR", "n", ["time"], []), ("MINUTE", "n", ["time"], []), ("SECOND", "n", ["time"], []),
    ("TIME", "n", ["i", "i", "i"], []), ("DATEVALUE", "n", ["datetext"], []),
    ("YEAR", "n", ["date"], []), ("WEEKDAY", "n", ["date"], []), ("EOMONTH", "n", ["date", "days"], []),
    ("NETWORKDAYS", "n", ["date", "date"], []), ("WORKDAY", "n", ["date", "days"], []),
    ("YEARFRAC", "n", ["date", "date"], ["basis"]), ("DAYS360", "n", ["date", "date"], []),
    ("PV", "n", ["rate", "nper", "pmt"], ["pv", "ptype"]), ("FV", "n", ["rate", "nper", "pmt"], ["pv", "ptype"]),
    ("PMT", "n", ["rate", "nper", "pv"], []), ("NPER", "n", ["rate", "pmt", "pv"], []),
    ("NPV", "n", ["rate", "flows"], ["flows", "n"]), ("IRR", "n", ["flows"], []),
    ("MIRR", "n", ["flows", "rate", "rate"], []),
    ("PRICE", "n", ["settle", "mature", "coupon", "yield", "redemption", "freq"], ["basis"]),
    ("YIELD", "n", ["settle", "mature", "coupon", "price", "redemption", "freq"], ["basis"]),
    ("AMORDEGRC", "n", ["cost", "bought", "firstper", "salvage", "period", "amorrate"], ["basis"]),
    ("AMORLINC", "n", ["cost", "bought", "firstper", "salvage", "period", "amorrate"], ["basis"]),
    ("SLN", "n", ["cost", "salvage", "life"], []), ("SYD", "n", ["cost", "salvage", "life", "period"], []),
    ("DDB", "n", ["cost", "salvage", "life", "period"], []),
    ("CONVERT", "n", ["n", "unit", "unit"], []), ("BIN2DEC", "n", ["bits"], []),
    ("DEC2BIN", "t", ["kth"], ["places"]), ("DEC2HEX", "t", ["n"], ["places"]), ("HEX2DEC", "n", ["hex"], []),
    ("BITAND", "n", ["nper", "nper"], []), ("DELTA", "n", ["n"], ["n"]), ("GESTEP", "n", ["n"], ["n"]),
    ("ERF", "n", ["n"], []),
] + [(name, "v" if name == "DGET" else "n", ["db", "field", "crit"], [])
     for name in ("DSUM", "DAVERAGE", "DCOUNT", "DCOUNTA", "DMAX", "DMIN", "DGET", "DPRODUCT")]


def literal_node(text, klass):
    """A literal of FAMILY_KINDS as a leaf."""
    if text.startswith('"'):
        return Node("str", text, value=text[1:-1].replace('""', '"'))
    if text.startswith("{"):
        values = [v.strip('"') if v.startswith('"') else (v == "TRUE" if v in ("TRUE", "FALSE") else float(v))
                  for v in re.split(r"[,;]", text[1:-1])]
        return Node("array", text, value=values, shape="area")
    if klass == "r":
        target = NAMES.get(text, text)
        ref = target.split("!")[-1].replace("$", "")
        sheet = "Sheet2" if target.startswith("Sheet2") else "Sheet1"
        a, _, b = ref.partition(":")
        b = b or a
        c1, r1 = a[0], int(a[1:])
        c2, r2 = b[0], int(b[1:])
        values = [fixture_value(sheet, chr(c), r) for r in range(r1, r2 + 1) for c in range(ord(c1), ord(c2) + 1)]
        return Node("name" if text in NAMES else "range", text, value=values, shape="area")
    x = float(text)
    return Node("num", text, value=int(x) if x == int(x) else x)


class FamilyGen(Gen):
    """The generator of the second batch: one call of FAMILY_FUNCTIONS over
    arguments of its kinds, which may themselves be generic expressions."""

    def family_arg(self, kind, depth):
        if kind not in FAMILY_KINDS:
            return self.expr(kind, depth), kind
        klass, literals = FAMILY_KINDS[kind]
        if klass == "n" and self.rng.random() < 0.12:
            return self.leaf("n"), "n"
        return literal_node(self.pick(literals), klass), klass

    def family_call(self, depth):
        name, result, fixed, optional = self.pick(FAMILY_FUNCTIONS)
        kinds = list(fixed)
        for k in optional:
            if self.rng.random() < 0.5:
                kinds.append(k)
            else:
                break
        args, classes = [], []
        for k in kinds:
            a, klass = self.family_arg(k, depth - 1)
            args.append(a)
            classes.append(klass)
        text = "%s(%s)" % (name, ",".join(a.text for a in args))
        node = Node("call", text, args, name=name)
        node.kinds = classes
        if name == "FREQUENCY":
            # One element of the array result: INDEX(FREQUENCY(...),k).
            k = self.pick([1, 2, 3])
            index = Node("num", str(k), value=k)
            outer = Node("call", "INDEX(%s,%d)" % (text, k), [node, index], name="INDEX")
            outer.kinds = ["r", "i"]
            return outer
        if name == "INDIRECT":
            # A reference of several cells as one value: its sum or rows.
            outer_name = self.pick(["SUM", "ROWS"])
            outer = Node("call", "%s(%s)" % (outer_name, text), [node], name=outer_name)
            outer.kinds = ["r"]
            return outer
        if name in ("YIELD", "IRR"):
            # Found by iteration: agreement to ten places is what can be asked.
            places = Node("num", "10", value=10)
            outer = Node("call", "ROUND(%s,10)" % text, [node, places], name="ROUND")
            outer.kinds = ["n", "i"]
            return outer
        return node


# Names that files store with the "_xlfn." prefix; LibreOffice reads them
# only in that form.
XLFN = {"IFNA", "XOR", "SWITCH", "TEXTJOIN", "CONCAT", "DAYS", "IFS", "ARABIC", "BITAND", "BETA.INV",
        "NORM.S.INV", "NORM.INV", "LOGNORM.INV", "CHISQ.DIST", "CHISQ.DIST.RT", "CHISQ.INV", "T.DIST",
        "T.DIST.RT", "T.DIST.2T", "T.INV", "T.INV.2T", "F.DIST", "F.DIST.RT", "F.INV", "BINOM.DIST",
        "BINOM.INV", "PERCENTILE.EXC", "QUARTILE.EXC", "PERCENTILE.INC"}


def stored(formula):
    return "=" + lo.with_xlfn(formula, XLFN)


# --- departures ------------------------------------------------------------------
# Each departure is a test on one call or operator of a case, given its
# arguments (leaves as written, calls and operators with LibreOffice's value
# of them computed on their own); a case with any call or operator that
# meets one is dropped. Two kinds are listed: where LibreOffice departs from
# the usual spreadsheet behaviour, and where this library departs from it
# on purpose (each such choice named).

class ErrorValue(str):
    pass


def arg_value(node):
    """An argument's value as LibreOffice sees it: a leaf's own value, a
    cell's fixture value, a call's or operator's value computed on its own;
    None for an area."""
    if node.kind in ("num", "bool", "str"):
        return node.value
    if node.kind == "err":
        return ErrorValue(node.value)
    if node.kind == "cell":
        v = node.value
        return ErrorValue(v) if isinstance(v, str) and v in ERRORS else v
    if node.shape == "area":
        return None
    if node.lo_kind == "e":
        return ErrorValue(node.lo)
    return node.lo


def area_values(node):
    return [ErrorValue(v) if isinstance(v, str) and v in ERRORS else v for v in (node.value or [])]


def is_text(v):
    return isinstance(v, str) and not isinstance(v, ErrorValue)


def is_error(v):
    return isinstance(v, ErrorValue)


def is_bool(v):
    return isinstance(v, bool)


def is_number(v):
    return isinstance(v, (int, float)) and not isinstance(v, bool)


PLAIN_NUMBER = re.compile(r"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$")


def plain_number(text):
    """A text that reads as a number everywhere: a plain decimal literal."""
    return bool(PLAIN_NUMBER.match(text))


TYPED_TIME = re.compile(r"(\d{1,2}):(\d{2})(?::(\d{2}))?$")
TYPED_DATE = re.compile(r"(\d{4})-(\d{1,2})-(\d{1,2})$")


def typed_number(text):
    """The number a text stands for as arithmetic and function arguments
    read it (typed input: blanks around it, thousands separators, a
    currency sign, a percent sign, parentheses for a negative number, times
    and ISO dates); None for any other text. Enough for the texts the
    generator writes."""
    t = text.strip()
    if plain_number(t):
        return float(t)
    negative = t.startswith("(") and t.endswith(")")
    if negative:
        t = t[1:-1]
    percent = t.endswith("%")
    if percent:
        t = t[:-1]
    if t.startswith("$"):
        t = t[1:]
    if re.fullmatch(r"\d{1,3}(,\d{3})+(\.\d*)?|\d+(\.\d*)?", t):
        x = float(t.replace(",", ""))
        return -x if negative else x / 100 if percent else x
    if negative or percent:
        return None
    m = TYPED_TIME.match(t)
    if m:
        return (int(m.group(1)) * 3600 + int(m.group(2)) * 60 + int(m.group(3) or 0)) / 86400
    m = TYPED_DATE.match(t)
    if m:
        import datetime
        try:
            return float((datetime.date(*map(int, m.groups())) - datetime.date(1899, 12, 30)).days)
        except ValueError:
            return None
    return None


def number_of(v):
    """A direct argument as a number (None when it is none)."""
    if is_bool(v):
        return 1.0 if v else 0.0
    if is_number(v):
        return float(v)
    if v is None:
        return 0.0
    if is_text(v):
        return typed_number(v)
    return None


def args_of(node):
    return [arg_value(c) for c in node.children]


def kind_of(node, i):
    kinds = getattr(node, "kinds", None)
    return kinds[i] if kinds and i < len(kinds) else "v"


def call(node, *names):
    return node.kind == "call" and node.name in names


def numbers_or_none(node):
    if any(c.shape == "area" for c in node.children):
        return None
    nums = [number_of(v) for v in args_of(node)]
    return None if any(x is None for x in nums) else nums


# LibreOffice's departures ----------------------------------------------------

def is_boolean_source(node):
    """Whether the node gives a truth value in a spreadsheet (and the
    number 1 or 0 in LibreOffice)."""
    if node.kind == "bool":
        return True
    if node.kind == "cell":
        return is_bool(node.value)
    if node.kind == "binop":
        return node.name in ("=", "<>", "<", ">", "<=", ">=")
    if node.kind == "call":
        if node.name in ("AND", "OR", "NOT", "XOR", "EXACT", "ISNUMBER", "ISTEXT", "ISBLANK", "ISERROR",
                         "ISNA", "ISEVEN", "ISODD", "ISLOGICAL"):
            return True
        if node.name in ("IF", "IFERROR", "IFNA", "SWITCH", "CHOOSE", "INDEX", "VLOOKUP"):
            return any(is_boolean_source(c) or holds_boolean(c) for c in node.children[1:])
    return False


def holds_boolean(node):
    return node.shape == "area" and any(is_bool(v) for v in area_values(node))


# Where a truth value and its number read alike.
NUMERIC_OPERATORS = {"+", "-", "*", "/", "^", "%"}
CONDITIONS = {"IF": {0}, "NOT": {0}, "FIXED": {2}, "VLOOKUP": {3}, "AND": None, "OR": None, "XOR": None}
PASSED_ON = {"IF": {1, 2}, "IFERROR": {0, 1}, "IFNA": {0, 1}, "CHOOSE": None}
TYPED_NUMBER_FUNCTIONS = {"ISEVEN", "ISODD", "N", "T"}


def boolean_meets_its_type(node):
    for i, c in enumerate(node.children):
        if not (is_boolean_source(c) or holds_boolean(c)):
            continue
        if node.kind in ("binop", "unop") and node.name in NUMERIC_OPERATORS and c.shape == "scalar":
            continue
        if node.kind == "call":
            cond = CONDITIONS.get(node.name, set())
            if cond is None or i in cond:
                continue
            passed = PASSED_ON.get(node.name, set())
            if (i > 0) if passed is None else (i in passed):
                continue
            if kind_of(node, i) in "ni" and c.shape == "scalar" and node.name not in TYPED_NUMBER_FUNCTIONS:
                continue
        return True
    # A criterion TRUE or FALSE matches truth values, which LibreOffice
    # holds as 1 and 0.
    if call(node, "COUNTIF", "SUMIF", "AVERAGEIF"):
        crit = arg_value(node.children[1])
        if is_bool(crit) or is_text(crit) and crit.strip().lstrip("<>=").upper() in ("TRUE", "FALSE"):
            return True
    if call(node, "VALUE") and is_text(arg_value(node.children[0])) and \
            arg_value(node.children[0]).strip().upper() in ("TRUE", "FALSE"):
        return True
    # LibreOffice also carries the boolean type through arithmetic.
    return node.lo_kind == "b" and not is_boolean_source(node)


def plain(test):
    """A test on the numbers of a call's direct arguments (all of them
    numbers, truth values, blanks or plain numeric texts)."""
    def check(node):
        nums = numbers_or_none(node)
        if nums is None:
            return False
        try:
            return test(node, nums)
        except (IndexError, ZeroDivisionError, OverflowError, ValueError):
            return False
    return check


def whole(x):
    return x == int(x)


CIRCULAR = {"SIN", "COS", "TAN"}


@plain
def outside_the_domain(node, a):
    """Arguments outside a function's domain or range, where LibreOffice
    answers #VALUE! or a value of its own."""
    n = node.name
    if node.kind == "binop" and n == "^" or call(node, "POWER"):
        base, exponent = a
        if base == 0:
            return exponent <= 0
        # A negative base to a fractional power, or a result beyond the
        # double range (LibreOffice also refuses an underflow).
        return (base < 0 and not whole(exponent)) or abs(exponent * math.log(abs(base))) > 700
    if node.kind != "call":
        return False
    if n in CIRCULAR:
        return abs(a[0]) >= 2 ** 27
    if n in ("SQRT",):
        return a[0] < 0
    if n in ("LN", "LOG10"):
        return a[0] <= 0
    if n == "LOG":
        return a[0] <= 0 or (len(a) > 1 and (a[1] <= 0 or a[1] == 1))
    if n == "EXP":
        return a[0] > 709
    if n == "FACT":
        return a[0] < 0 or a[0] >= 171
    if n == "COMBIN":
        return a[0] < 0 or a[1] < 0 or int(a[1]) > int(a[0])
    if n == "ATAN2":
        return a[0] == 0 and a[1] == 0
    if n in ("QUOTIENT", "MOD") and a[1] == 0:
        return True
    if n in ("CEILING", "FLOOR"):
        return a[1] == 0 or (a[0] != 0 and (a[0] < 0) != (a[1] < 0))
    if n == "MROUND":
        return a[1] == 0 or a[0] * a[1] < 0
    if n in ("DATE",):
        return a[0] < 1900 or a[0] > 9999
    if n in ("YEAR", "MONTH", "DAY", "WEEKDAY", "EDATE", "EOMONTH", "DAYS360"):
        dates = a[:2] if n == "DAYS360" else a[:1]
        return any(d < 61 or d > 2958465 for d in dates) or (n in ("EDATE", "EOMONTH") and abs(a[1]) > 120000)
    if n in ("FIXED",):
        return len(a) > 1 and abs(a[1]) > 127
    if n in ("ROUND", "ROUNDUP", "ROUNDDOWN", "TRUNC") and len(a) > 1:
        # Digits beyond the range of a double, or places past the 15th
        # significant digit, where LibreOffice rounds its own way.
        digits = int(a[1])
        whole_digits = len(str(int(abs(a[0])))) if a[0] else 0
        return abs(digits) > 300 or whole_digits + digits > 15
    if n in ("QUOTIENT", "INT", "TRUNC", "MOD", "EVEN", "ODD", "ISEVEN", "ISODD"):
        # A quotient within binary rounding of a whole number, or a number
        # beyond 2^53 whose units a double does not hold.
        q = a[0] / a[1] if n in ("QUOTIENT", "MOD") else a[0]
        return abs(q) >= 2 ** 53 or (q != round(q) and abs(q - round(q)) < 1e-9 * max(1.0, abs(q)))
    return False


def date_result_before_march_1900(node):
    """LibreOffice counts serial numbers from 30 December 1899 and gives no
    29 February 1900, so the serials before 61 (1 March 1900) name other
    days than in the spreadsheets' 1900 date system; dates beyond 9999
    are its own too."""
    if call(node, "DATE", "EDATE", "EOMONTH") and is_number(node.lo):
        return node.lo < 61 or node.lo > 2958465
    if call(node, "TEXT"):
        fmt = arg_value(node.children[1])
        x = number_of(arg_value(node.children[0]))
        return is_text(fmt) and ("y" in fmt or "d" in fmt) and x is not None and (x < 61 or x > 2958465)
    return False


def large_k(node):
    """LARGE and SMALL: spreadsheets differ in how they round a fractional
    k, and LibreOffice refuses k outside the data with #VALUE!."""
    if not call(node, "LARGE", "SMALL"):
        return False
    k = number_of(arg_value(node.children[1]))
    count = sum(1 for v in area_values(node.children[0]) if is_number(v))
    return k is None or not whole(k) or k < 1 or k > count


def first_failing_argument(node):
    """The error that decides a call here and in spreadsheets: the first
    argument that is an error value, or a text that spells no number where
    a number is read."""
    for i, c in enumerate(node.children):
        if c.shape == "area":
            if kind_of(node, i) in "rR" or node.kind != "call":
                for v in area_values(c):
                    if is_error(v):
                        return v
            continue
        v = arg_value(c)
        if is_error(v):
            return v
        if node.kind == "call" and kind_of(node, i) in "ni" and is_text(v) and typed_number(v) is None:
            return "#VALUE!"
    return None


def error_precedence(node):
    """LibreOffice decides between several failing arguments in its own
    order (it may give its own error before passing an error value on)."""
    if node.lo_kind != "e" or node.kind not in ("call", "binop", "unop"):
        return False
    if call(node, "IFERROR", "IFNA", "IF", "CHOOSE", "SWITCH", "ISERROR", "ISNA", "ERROR.TYPE", "COUNT",
            "COUNTA", "COUNTBLANK", "COUNTIF"):
        return False
    first = first_failing_argument(node)
    return first is not None and first != node.lo


def text_in_arithmetic(node):
    """LibreOffice reads text in arithmetic by its own locale rules;
    spreadsheets read it as typed input ("1,000", "$5", "50%", "(5)",
    times and dates)."""
    if node.kind not in ("binop", "unop") or node.name not in NUMERIC_OPERATORS:
        return False
    return any(is_text(arg_value(c)) and not plain_number(arg_value(c)) for c in node.children)


def text_as_truth_value(node):
    """LibreOffice reads a text given as a truth value through its number
    ("2024-01-15" is TRUE); spreadsheets take only TRUE and FALSE."""
    if node.kind != "call":
        return False
    for i, c in enumerate(node.children):
        v = arg_value(c)
        truth = kind_of(node, i) == "b" or (node.name in ("AND", "OR", "XOR") and c.shape == "scalar")
        if truth and is_text(v) and v.upper() not in ("TRUE", "FALSE"):
            return True
    return False


def truth_text_as_number(node):
    """LibreOffice reads the texts TRUE and FALSE given as a number as 1 and
    0; spreadsheets give #VALUE!, as arithmetic on them does."""
    if node.kind != "call":
        return False
    for i, c in enumerate(node.children):
        v = arg_value(c)
        if kind_of(node, i) in "ni" and is_text(v) and v.strip().upper() in ("TRUE", "FALSE"):
            return True
    return False


def switch_number_against_text(node):
    """SWITCH comparing a number with a text: LibreOffice gives #VALUE! where
    spreadsheets find no match."""
    if not call(node, "SWITCH") or not is_number(arg_value(node.children[0])):
        return False
    pairs = (len(node.children) - 1) // 2
    return any(is_text(arg_value(node.children[1 + 2 * k])) for k in range(pairs))


def logical_over_texts(node):
    """AND, OR and XOR: LibreOffice skips text given directly, and refuses
    an argument that holds no truth value."""
    if not call(node, "AND", "OR", "XOR"):
        return False
    for c in node.children:
        if c.shape == "area":
            if not any(is_number(v) or is_bool(v) or is_error(v) for v in area_values(c)):
                return True
        elif is_text(arg_value(c)) or arg_value(c) is None:
            return True
    return False


def lookups(node):
    """MATCH over a block, a match type other than -1, 0 and 1, and a
    position beyond the range: LibreOffice gives #VALUE! (spreadsheets #N/A
    and #REF!). An approximate lookup over unsorted data has no defined
    answer at all."""
    if call(node, "MATCH"):
        area = node.children[1]
        t = number_of(arg_value(node.children[2])) if len(node.children) > 2 else 1
        if t is None or t not in (-1, 0, 1):
            return True
        values = area_values(area)
        if is_block(area):
            return True
        return t != 0 and not sorted_numbers(values, t)
    if call(node, "VLOOKUP"):
        col = number_of(arg_value(node.children[2]))
        approx = True if len(node.children) < 4 else arg_value(node.children[3]) not in (False, 0)
        return col is None or col < 1 or col > width_of(node.children[1]) or approx
    if call(node, "INDEX"):
        inner = node.children[0]
        if call(inner, "FREQUENCY"):
            bins = inner.children[1]
            rows = len(area_values(bins)) if bins.shape == "area" else 1
            r = number_of(arg_value(node.children[1]))
            return r is None or r < 1 or r > rows + 1
        if inner.shape != "area":
            return False
        r = number_of(arg_value(node.children[1]))
        c = number_of(arg_value(node.children[2])) if len(node.children) > 2 else 1
        return r is None or c is None or r < 1 or c < 1 or r > height_of(node.children[0]) or \
            c > width_of(node.children[0])
    return False


def shape_of(area):
    t = area.text
    if area.kind == "array":
        rows = t.strip("{}").split(";")
        return len(rows), len(rows[0].split(","))
    if area.kind == "name":
        return {"Nums": (8, 1), "Words": (8, 1), "Block": (5, 2)}[t]
    ref = t.split("!")[-1]
    a, b = ref.split(":")
    if a.isalpha():
        return 1048576, 1
    ca, ra = a[0], int(a[1:])
    cb, rb = b[0], int(b[1:])
    return rb - ra + 1, ord(cb) - ord(ca) + 1


def height_of(area):
    return shape_of(area)[0]


def width_of(area):
    return shape_of(area)[1]


def is_block(area):
    h, w = shape_of(area)
    return h > 1 and w > 1


def sorted_numbers(values, t):
    if any(not is_number(v) for v in values):
        return False
    return values == sorted(values, reverse=(t < 0))


def code_points(node):
    """CHAR below 1 gives a NUL character in LibreOffice; CODE of the empty
    text gives 0 there (#VALUE! in spreadsheets)."""
    if call(node, "CHAR"):
        x = number_of(arg_value(node.children[0]))
        return x is not None and x < 1
    if call(node, "CODE"):
        v = arg_value(node.children[0])
        return v is None or v == ""
    return False


def empty_find_text(node):
    """FIND and SEARCH of the empty text match at start_num in spreadsheets;
    LibreOffice refuses them."""
    return call(node, "FIND", "SEARCH") and arg_value(node.children[0]) in ("", None)


def numbers_written_as_text(node):
    """LibreOffice writes three exponent digits (1E+020) where a General
    cell writes two, and shows a negative number that rounds to zero
    without its sign."""
    if is_text(node.lo) and re.search(r"E[+-]\d{3}", node.lo):
        return True
    if call(node, "TEXT", "FIXED"):
        x = number_of(arg_value(node.children[0]))
        return x is not None and x < 0 and is_text(node.lo) and not node.lo.startswith("-")
    return False


def list_readings(node):
    """Lists read by LibreOffice's own rules: SUMPRODUCT passes over error
    values, SERIESSUM over texts; GCD and LCM count blank cells as 0, refuse
    texts, negative and fractional numbers with #VALUE! (spreadsheets:
    #NUM!) and compute multiples beyond 2^53; the paired sums refuse lists
    of different sizes with #VALUE! (spreadsheets: #N/A), read texts and
    give 0 where no position holds two numbers (spreadsheets: #DIV/0!);
    statistics of no number are #VALUE! (spreadsheets: #NUM!); a text in an
    array constant counts as 0; XOR miscounts."""
    if node.kind != "call":
        return False
    areas = [c for c in node.children if c.shape == "area"]
    if node.name == "SUMPRODUCT":
        return any(is_error(v) for c in areas for v in area_values(c))
    if node.name == "SERIESSUM":
        return any(not is_number(v) for c in areas for v in area_values(c))
    if node.name in ("GCD", "LCM"):
        values = [v for c in areas for v in area_values(c)]
        values += [number_of(arg_value(c)) for c in node.children if c.shape == "scalar"]
        if any(not is_number(v) or v < 0 or not whole(v) for v in values):
            return True
        if node.name == "LCM":
            l = 1
            for v in values:
                l = 0 if v == 0 or l == 0 else l * int(v) // math.gcd(l, int(v))
            return l > 2 ** 53
        return False
    if node.name in ("SUMX2MY2", "SUMXMY2"):
        a, b = node.children
        if shape_of(a) != shape_of(b) or any(is_text(v) for c in areas for v in area_values(c)):
            return True
        return not any(is_number(x) and is_number(y) for x, y in zip(area_values(a), area_values(b)))
    if node.name in ("MEDIAN", "STDEV", "VAR", "AVEDEV", "LARGE", "SMALL"):
        if not any(is_number(v) for c in areas for v in area_values(c)):
            return True
    if node.name == "XOR" and any(c.kind == "call" and c.name.startswith("IS") for c in node.children[1:]):
        return True  # LibreOffice 7.4 miscounts an IS test after the first argument
    # TEXTJOIN's delimiters are texts by nature.
    areas = areas[1:] if node.name == "TEXTJOIN" and node.children[0].shape == "area" else areas
    return any(c.kind == "array" and any(is_text(v) for v in area_values(c)) for c in areas)


LIST_FUNCTIONS = {"SUM", "PRODUCT", "AVERAGE", "MIN", "MAX", "SUMSQ", "MEDIAN", "STDEV", "VAR", "GCD", "LCM"}


def text_in_lists(node):
    """LibreOffice refuses a numeric text given directly to SUM and the
    other lists of numbers; spreadsheets read it as its number."""
    if not call(node, *LIST_FUNCTIONS):
        return False
    return any(c.shape == "scalar" and is_text(arg_value(c)) for c in node.children)


TEXT_COUNTS = {"LEFT": (1,), "RIGHT": (1,), "MID": (1, 2), "REPLACE": (1, 2), "REPT": (1,), "FIND": (2,),
               "SEARCH": (2,)}


def text_counts(node):
    """Counts and positions of 2^31 and more, or between -1 and 0: LibreOffice
    refuses them; here they saturate or truncate toward zero."""
    if node.kind != "call" or node.name not in TEXT_COUNTS:
        return False
    for i in TEXT_COUNTS[node.name]:
        if i < len(node.children):
            x = number_of(arg_value(node.children[i]))
            if x is not None and (abs(x) >= 2 ** 31 or -1 < x < 0):
                return True
    return False


def long_texts(node):
    """A text longer than 32,767 characters is #VALUE! in spreadsheets (a
    cell cannot hold it); LibreOffice builds it."""
    return is_text(node.lo) and len(node.lo) > 32767


def conditional_shapes(node):
    """SUMIF and AVERAGEIF with a sum range of another shape: spreadsheets
    take the criteria range's shape from its top-left cell; LibreOffice
    gives #VALUE! or reads it as given."""
    if call(node, "SUMIF", "AVERAGEIF") and len(node.children) > 2:
        return shape_of(node.children[0]) != shape_of(node.children[2])
    return False


FAMILY_NAMES = {f[0] for f in FAMILY_FUNCTIONS}
DISTRIBUTIONS = {"CHIDIST", "CHIINV", "CHISQ.DIST", "CHISQ.DIST.RT", "CHISQ.INV", "TDIST", "TINV", "T.DIST",
                 "T.DIST.RT", "T.DIST.2T", "T.INV", "T.INV.2T", "FDIST", "FINV", "F.DIST", "F.DIST.RT", "F.INV",
                 "BINOMDIST", "BINOM.DIST", "CRITBINOM", "BINOM.INV"}
DATE_FUNCTIONS = {"YEAR", "WEEKDAY", "EOMONTH", "NETWORKDAYS", "WORKDAY", "YEARFRAC", "DAYS360", "HOUR",
                  "MINUTE", "SECOND"}


def numbers_of_call(node):
    """The numbers of a call's direct arguments of the number class (None for
    one that spells none); areas and text arguments as None too."""
    out = []
    for i, c in enumerate(node.children):
        out.append(number_of(arg_value(c)) if c.shape == "scalar" and kind_of(node, i) in "ni" else None)
    return out


def value_for_domain(node):
    """LibreOffice reports an argument outside a function's domain as
    #VALUE! (and units of different kinds in CONVERT), where spreadsheets
    give #NUM! or #N/A: dropped where every number argument is a number."""
    if node.kind != "call" or (node.name not in FAMILY_NAMES and node.name != "SERIESSUM"):
        return False
    if node.lo_kind != "e" or node.lo != "#VALUE!":
        return False
    for i, c in enumerate(node.children):
        if c.shape == "area":
            continue
        v = arg_value(c)
        if is_error(v) or is_array_like(c):
            return False
        if kind_of(node, i) in "ni" and is_text(v) and typed_number(v) is None:
            return False
    return True


def is_array_like(node):
    return node.shape == "area"


def family_precision(node):
    """LibreOffice loses digits for huge degrees of freedom, shape
    parameters and lives, and for the t distribution near 0."""
    if not call(node, *DISTRIBUTIONS, "DDB", "BETAINV", "BETA.INV"):
        return False
    nums = numbers_of_call(node)
    if node.name.startswith("T") and nums and nums[0] is not None and 0 < abs(nums[0]) < 1e-3:
        return True
    return any(x is not None and abs(x) >= 1e3 for x in nums[1:])


def family_dates_before_march_1900(node):
    """Dates before 1 March 1900 (serials below 61) are other days in
    LibreOffice's count."""
    if not call(node, *DATE_FUNCTIONS, "PRICE", "YIELD", "AMORDEGRC", "AMORLINC"):
        return False
    if is_number(node.lo) and node.name in ("WORKDAY", "EOMONTH") and node.lo < 61:
        return True
    return any(x is not None and x < 61 and (node.name not in ("HOUR", "MINUTE", "SECOND") or x < 0)
               for x in numbers_of_call(node)[:2])


def time_parts(node):
    """TIME: LibreOffice keeps the fractions of the hours, minutes and
    seconds and takes parts beyond 32,767 or below 0; spreadsheets truncate
    and refuse them."""
    if not call(node, "TIME"):
        return False
    return any(x is None or x != int(x) or x < 0 or x > 32767 for x in numbers_of_call(node))


def empty_distribution_flag(node):
    """(this library) An empty cell is no truth value for the cumulative
    flag of the distributions (#VALUE!); LibreOffice reads FALSE."""
    return call(node, *DISTRIBUTIONS) and any(kind_of(node, i) == "b" and arg_value(c) is None
                                              for i, c in enumerate(node.children))


def depreciation_limits(node):
    """(this library) SLN refuses a life of 0 or below, SYD a period outside
    1 to life, DDB a cost of 0 or below but has no limit on the period; the
    first period of AMORLINC and AMORDEGRC is at most cost - salvage."""
    nums = numbers_of_call(node)
    if call(node, "SLN"):
        return nums[2] is None or nums[2] <= 0
    if call(node, "SYD"):
        return nums[2] is None or nums[3] is None or not (1 <= int(nums[3]) <= nums[2])
    if call(node, "DDB"):
        return nums[0] is None or nums[0] <= 0 or nums[3] is None or nums[2] is None or nums[3] > nums[2]
    if call(node, "AMORLINC", "AMORDEGRC"):
        if any(x is None for x in nums[:6]) or nums[2] - nums[1] > 366 or nums[1] > nums[2]:
            return True
        cost, salvage, rate = nums[0], nums[3], nums[5]
        life = 1 / rate if rate > 0 else 0
        c = 1 if node.name == "AMORLINC" or life < 3 else 1.5 if life <= 4 else 2 if life <= 6 else 2.5
        return (nums[2] - nums[1]) / 360 * rate * c * cost >= cost - salvage - 0.5
    return False


def payment_type(node):
    """(this library) The payment type is truncated and must be 0 or 1;
    LibreOffice takes any other number as 1. NPER without payment and
    present value is #NUM!; LibreOffice answers 0."""
    periods = numbers_of_call(node)[:2]
    if call(node, "PV", "FV", "PMT", "NPER") and any(x is not None and abs(x) > 1000 for x in periods):
        return True  # a growth factor over so many periods leaves the double range here
    if call(node, "PV", "FV") and len(node.children) > 4:
        x = numbers_of_call(node)[4]
        return x not in (0, 1)
    if call(node, "NPER"):
        nums = numbers_of_call(node)
        return nums[1] == 0
    return False


def cash_flow_blanks(node):
    """(this library) An empty cell among cash flows is a zero flow in its
    period; LibreOffice passes it over."""
    return call(node, "NPV", "IRR", "MIRR") and any(
        c.shape == "area" and any(v is None for v in area_values(c)) for c in node.children)


def days360_reversed(node):
    """(this library) DAYS360 exchanges dates given in reverse order before
    the US rule for day 31; LibreOffice applies it as given."""
    if not call(node, "DAYS360"):
        return False
    a, b = numbers_of_call(node)[:2]
    return a is None or b is None or a > b


def yearfrac_actual(node):
    """(this library) YEARFRAC's actual/actual splits the span at year
    boundaries; LibreOffice divides by an average year length."""
    if not call(node, "YEARFRAC") or len(node.children) < 3:
        return False
    x = numbers_of_call(node)[2]
    return x is not None and int(x) == 1


def lookup_text_among_numbers(node):
    """LOOKUP and HLOOKUP with a text lookup value over numbers: LibreOffice
    orders the text among them its own way (and this library compares a
    numeric text by its value); an empty lookup value it finds anywhere."""
    return call(node, "LOOKUP", "HLOOKUP") and (is_text(arg_value(node.children[0])) or
                                                arg_value(node.children[0]) is None)


def empty_text_as_number(node):
    """LibreOffice reads the empty text given as a number as 0; spreadsheets
    give #VALUE!."""
    return node.kind == "call" and any(kind_of(node, i) in "ni" and arg_value(c) == ""
                                       for i, c in enumerate(node.children))


def negative_fraction_to_base(node):
    """DEC2BIN, DEC2HEX of a negative fraction: LibreOffice rounds it down,
    spreadsheets truncate it toward zero."""
    if not call(node, "DEC2BIN", "DEC2HEX"):
        return False
    x = numbers_of_call(node)[0]
    return x is not None and x < 0 and x != int(x)


def inverse_tails(node):
    """F.INV and FINV far in a tail: LibreOffice loses digits."""
    if call(node, "F.INV", "FINV"):
        p = numbers_of_call(node)[0]
        return p is not None and (p < 0.01 or p > 0.99)
    return False


def lookup_error_value(node):
    """(this library) LOOKUP compares an error lookup value like any value
    (#N/A); LibreOffice returns the error."""
    return call(node, "LOOKUP") and is_error(arg_value(node.children[0]))


ROMAN_VALUES = {"I": 1, "V": 5, "X": 10, "L": 50, "C": 100, "D": 500, "M": 1000}
CLASSIC_PAIRS = {("I", "V"), ("I", "X"), ("X", "L"), ("X", "C"), ("C", "D"), ("C", "M")}


def arabic_reading(node):
    """(this library) ARABIC ignores blanks around the text, reads a leading
    minus and only the six classic subtractive pairs; LibreOffice refuses
    the first two and reads any smaller letter before a larger one."""
    if not call(node, "ARABIC"):
        return False
    v = arg_value(node.children[0])
    if not is_text(v):
        return False
    t = v.strip().upper()
    if t != v.upper() or t.startswith("-"):
        return True
    return any(ROMAN_VALUES.get(a, 0) < ROMAN_VALUES.get(b, 0) and (a, b) not in CLASSIC_PAIRS
               for a, b in zip(t, t[1:]))


def indirect_blanks(node):
    """(this library) INDIRECT ignores blanks around its text."""
    return call(node, "INDIRECT") and is_text(arg_value(node.children[0])) and \
        arg_value(node.children[0]) != arg_value(node.children[0]).strip()


# This library's deliberate departures --------------------------------------------

def date_of_text(node):
    """DATE counts a text that spells no number as 0 (its parts are read
    after every error and array among them); spreadsheets give #VALUE!."""
    return call(node, "DATE") and any(is_text(arg_value(c)) and typed_number(arg_value(c)) is None
                                      for c in node.children)


def substitute_empty_instance(node):
    """SUBSTITUTE with an empty instance_num replaces every occurrence, as
    when it is left off; spreadsheets give #VALUE!."""
    return call(node, "SUBSTITUTE") and len(node.children) > 3 and arg_value(node.children[3]) is None


def value_of_empty(node):
    """VALUE of an empty cell is #VALUE! (the empty text is no number);
    spreadsheets give 0."""
    return call(node, "VALUE") and arg_value(node.children[0]) is None


def proper_digits(node):
    """PROPER counts digits as part of a word (2nd stays 2nd); spreadsheets
    capitalise a letter after a digit (2Nd)."""
    if not call(node, "PROPER"):
        return False
    v = arg_value(node.children[0])
    text = v if is_text(v) else str(v)
    return bool(re.search(r"\d[^\W\d_]", text))


def empty_truth_value(node):
    """An empty cell is no truth value for FIXED's no_commas and TEXTJOIN's
    ignore_empty (#VALUE!); spreadsheets read FALSE."""
    if call(node, "FIXED") and len(node.children) > 2:
        return arg_value(node.children[2]) is None
    if call(node, "TEXTJOIN"):
        return arg_value(node.children[1]) is None
    return False


def unicode_code_points(node):
    """CHAR and CODE work on Unicode code points; spreadsheets use a code
    page (CHAR above 255 is #VALUE! there), LibreOffice its own encoding."""
    if call(node, "CHAR"):
        x = number_of(arg_value(node.children[0]))
        return x is not None and x >= 128
    if call(node, "CODE"):
        v = arg_value(node.children[0])
        return is_text(v) and v != "" and ord(v[0]) >= 128
    return False


def statistics_as_specified(node):
    """The sample variance and deviation of fewer than two numbers are
    #NUM! here (spreadsheets: #DIV/0!), and text and truth values given
    directly to a statistical function are passed over (spreadsheets read
    them)."""
    if not call(node, "STDEV", "VAR", "AVEDEV", "MEDIAN", "LARGE", "SMALL"):
        return False
    count = 0
    for c in node.children:
        if c.shape == "area":
            count += sum(1 for v in area_values(c) if is_number(v))
        else:
            v = arg_value(c)
            if is_text(v) or is_bool(v):
                return True
            count += 1 if is_number(v) or v is None else 0
    return node.name in ("STDEV", "VAR") and count < 2


def criteria_as_specified(node):
    """An error value or an empty cell as the criterion is a blank one."""
    if not call(node, "COUNTIF", "SUMIF", "AVERAGEIF"):
        return False
    crit = arg_value(node.children[1])
    return is_error(crit) or crit is None


DATABASE_FUNCTIONS = ("DSUM", "DAVERAGE", "DCOUNT", "DCOUNTA", "DMAX", "DMIN", "DGET", "DPRODUCT")


def database_wildcards_over_values(node):
    """The same in the conditions of the database functions."""
    if not call(node, *DATABASE_FUNCTIONS) or node.children[2].shape != "area":
        return False
    crit = node.children[2].text.split("!")[-1]
    headers = {SHEET2[col][0]: SHEET2["DEFGH"[i]][1:9] for i, col in enumerate("DEFGH")}
    col = crit[0]
    values = SHEET2.get(col, [])
    if not any(is_text(v) and ("*" in v or "?" in v) for v in values[1:]):
        return False
    return any(v is not None and not is_text(v) or v in ERRORS for v in headers.get(values[0], []))


def wildcards_over_values(node):
    """LibreOffice matches a wildcard criterion against numbers, truth
    values and errors through their text; spreadsheets match texts only."""
    if database_wildcards_over_values(node):
        return True
    if not call(node, "COUNTIF", "SUMIF", "AVERAGEIF"):
        return False
    crit = arg_value(node.children[1])
    if not (is_text(crit) and ("*" in crit or "?" in crit)):
        return False
    return any(v is not None and not is_text(v) for v in area_values(node.children[0]))


DEPARTURES = [
    ("LibreOffice has no boolean type: a truth value is the number 1 or 0 wherever spreadsheets "
     "tell it from a number (joined as text, compared with numbers, counted in lists, type tests)",
     boolean_meets_its_type),
    ("an argument outside a function's domain or range (a negative square root, 0^0, SIN of 2^27 "
     "and beyond, a date before 1 March 1900, ...): LibreOffice answers #VALUE! or a value of its own "
     "where spreadsheets give #NUM!, #DIV/0! or their own date", outside_the_domain),
    ("LibreOffice counts serial numbers from 30 December 1899, so dates before 1 March 1900 differ",
     date_result_before_march_1900),
    ("LibreOffice decides between several failing arguments in its own order", error_precedence),
    ("LibreOffice reads text in arithmetic by its own locale rules", text_in_arithmetic),
    ("LibreOffice reads a text given as a truth value through its number", text_as_truth_value),
    ("LibreOffice reads the texts TRUE and FALSE given as a number as 1 and 0", truth_text_as_number),
    ("LibreOffice's SWITCH refuses to compare a number with a text", switch_number_against_text),
    ("LibreOffice skips text given directly to AND, OR and XOR and refuses an argument holding no "
     "truth value", logical_over_texts),
    ("LARGE and SMALL with k not a whole number or outside the data: spreadsheets differ in rounding k, "
     "and LibreOffice refuses an outside k with #VALUE! (spreadsheets: #NUM!)", large_k),
    ("lookups: LibreOffice gives #VALUE! for a block, a bad match type or a position beyond the range "
     "(spreadsheets: #N/A, #REF!); an approximate lookup over unsorted data has no defined answer",
     lookups),
    ("CHAR below 1 and CODE of the empty text give a character and 0 in LibreOffice (#VALUE! in "
     "spreadsheets)", code_points),
    ("FIND and SEARCH of the empty text: LibreOffice refuses them", empty_find_text),
    ("LibreOffice writes three exponent digits and drops the sign of a negative number rounded to zero",
     numbers_written_as_text),
    ("LibreOffice's own list readings (SUMPRODUCT over errors, SERIESSUM over texts, GCD and LCM "
     "over blanks and texts, texts in array constants)", list_readings),
    ("SUMIF and AVERAGEIF with a sum range of another shape: LibreOffice does not resize it",
     conditional_shapes),
    ("LibreOffice refuses a numeric text given directly to SUM and the other lists of numbers",
     text_in_lists),
    ("text counts and positions of 2^31 and more, or between -1 and 0: LibreOffice refuses them",
     text_counts),
    ("texts longer than 32,767 characters: LibreOffice builds them", long_texts),
    ("(this library) DATE counts a text that spells no number as 0", date_of_text),
    ("an argument outside a financial, statistical or engineering function's domain: LibreOffice answers "
     "#VALUE! (spreadsheets: #NUM!, or #N/A for units of different kinds)", value_for_domain),
    ("LibreOffice loses digits for huge degrees of freedom and lives", family_precision),
    ("dates before 1 March 1900 in the date and financial functions: LibreOffice counts other days",
     family_dates_before_march_1900),
    ("TIME: LibreOffice keeps fractional parts and takes parts below 0 or beyond 32,767", time_parts),
    ("(this library) an empty cell is no truth value for a distribution's cumulative flag",
     empty_distribution_flag),
    ("(this library) the limits of SLN, SYD, DDB and of the first period of AMORLINC and AMORDEGRC",
     depreciation_limits),
    ("(this library) the payment type must be 0 or 1, and NPER without payments is #NUM!", payment_type),
    ("(this library) an empty cell among cash flows is a zero flow in its period", cash_flow_blanks),
    ("(this library) DAYS360 exchanges dates in reverse order before the US rule", days360_reversed),
    ("(this library) YEARFRAC's actual/actual splits the span at year boundaries", yearfrac_actual),
    ("(this library) LOOKUP compares an error lookup value like any value", lookup_error_value),
    ("LOOKUP and HLOOKUP of a text among numbers: LibreOffice orders it its own way", lookup_text_among_numbers),
    ("LibreOffice reads the empty text given as a number as 0", empty_text_as_number),
    ("DEC2BIN and DEC2HEX of a negative fraction: LibreOffice rounds it down", negative_fraction_to_base),
    ("F.INV far in a tail: LibreOffice loses digits", inverse_tails),
    ("(this library) ARABIC trims, reads a minus and only the classic subtractive pairs", arabic_reading),
    ("(this library) INDIRECT ignores blanks around its text", indirect_blanks),
    ("(this library) an empty cell is no truth value for FIXED and TEXTJOIN", empty_truth_value),
    ("(this library) VALUE of an empty cell is #VALUE!", value_of_empty),
    ("(this library) SUBSTITUTE with an empty instance_num replaces every occurrence",
     substitute_empty_instance),
    ("(this library) PROPER counts digits as part of a word", proper_digits),
    ("(this library) CHAR and CODE beyond ASCII work on Unicode code points (spreadsheets: a code page, "
     "LibreOffice: its own encoding)", unicode_code_points),
    ("(this library) VAR and STDEV of fewer than two numbers are #NUM!, and statistical functions pass "
     "over text and truth values given directly", statistics_as_specified),
    ("LibreOffice matches wildcard criteria against numbers, truth values and errors through their text",
     wildcards_over_values),
    ("(this library) an error criterion is a blank one", criteria_as_specified),
]


def departure_of(case):
    for node in case.walk():
        if not node.is_operation():
            continue
        for reason, test in DEPARTURES:
            if test(node):
                return reason
    return None


# --- writing and reading -------------------------------------------------------

def escape(s):
    return s.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")


def encode(value, data_type):
    # A formula whose result is the empty text comes back without a value.
    return lo.encode(value, data_type, empty="s:", text=escape)


def fixture_code(v):
    return lo.encode(v, text=escape)


def put_fixture(wb):
    s1 = wb.active
    s1.title = "Sheet1"
    s2 = wb.create_sheet("Sheet2")
    for ws, data in ((s1, SHEET1), (s2, SHEET2)):
        for col, values in data.items():
            for i, v in enumerate(values, start=1):
                if v is None:
                    continue
                lo.put_value(ws["%s%d" % (col, i)], v)
    for name, refers in NAMES.items():
        wb.defined_names[name] = openpyxl.workbook.defined_name.DefinedName(name, attr_text=refers)


def column_letters(index):
    return openpyxl.utils.get_column_letter(index)


ERROR_FORMULAS = {"#N/A": "NA()", "#DIV/0!": "1/0", "#VALUE!": "\"a\"+0", "#NUM!": "SQRT(-1)"}


def ours_code(v):
    if v.is_error:
        return "e:" + v.as_error()
    if v.is_text:
        return "s:" + escape(v.as_text())
    if v.is_boolean:
        return "b:" + ("TRUE" if v.as_boolean() else "FALSE")
    if v.is_number:
        return "n:" + repr(float(v.as_number()))
    return "n:0.0"


def compare_with_ours(cases, places, keep_all):
    """Triage: our value of every case and part beside LibreOffice's."""
    import tabvell
    wb = tabvell.Workbook()
    wb.add_sheet("Sheet2")
    for sheet, data in ((wb.get_sheet(0), SHEET1), (wb.get_sheet(1), SHEET2)):
        for col, values in data.items():
            for i, v in enumerate(values, start=1):
                if v is None:
                    continue
                if isinstance(v, str) and v in ERRORS:
                    sheet.set_formula("%s%d" % (col, i), "=" + ERROR_FORMULAS[v])
                else:
                    sheet.set_cell("%s%d" % (col, i), v)
    for name, refers in NAMES.items():
        wb.define_name(name, refers)
    ws = wb.get_sheet(0)
    for node, row, col in places:
        ws.set_formula("%s%d" % (column_letters(col), row), "=" + node.text)
    wb.calculate()
    for node, row, col in places:
        node.ours = ours_code(ws.get_calculated_value("%s%d" % (column_letters(col), row)))
    for row, case in enumerate(cases, start=1):
        if lo.same(case.ours, encode(case.lo, case.lo_kind)):
            continue
        reason = departure_of(case)
        if reason and not keep_all:
            continue
        inner = case
        while True:
            deeper = [c for c in inner.children if c.is_operation() and
                      not lo.same(c.ours, encode(c.lo, c.lo_kind))]
            if not deeper:
                break
            inner = deeper[0]
        print("Z%d\t%s\n\tinnermost %s: LibreOffice %.120s, ours %.120s%s" % (
            row, case.text, inner.text, encode(inner.lo, inner.lo_kind), inner.ours,
            "\n\tdropped: " + reason if reason else ""))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seed", type=int, default=20240618)
    parser.add_argument("--cases", type=int, default=6000)
    parser.add_argument("--family-cases", type=int, default=4000,
                        help="cases of the second batch, over the statistics, lookup, text, date, financial, "
                             "engineering and database families (seeded from --seed + 1)")
    parser.add_argument("--keep-all", action="store_true", help="drop no case (to study the differences)")
    parser.add_argument("--compare", action="store_true",
                        help="also compute every case and part with the built tabvell module (on PYTHONPATH) "
                             "and print, for each case that differs, its innermost differing part")
    args = parser.parse_args()
    lo.need_soffice()
    gen = Gen(random.Random(args.seed))
    cases = []
    seen = set()
    while len(cases) < args.cases:
        depth = gen.rng.randint(1, 4)
        case = gen.call(gen.pick(["n", "t", "b", "v"]), depth)
        if case.text in seen or len(case.text) > 400:
            continue
        seen.add(case.text)
        cases.append(case)
    family = FamilyGen(random.Random(args.seed + 1))
    wanted = len(cases) + args.family_cases
    for _ in range(50 * args.family_cases):
        if len(cases) >= wanted:
            break
        case = family.family_call(2)
        if case.text in seen or len(case.text) > 400:
            continue
        seen.add(case.text)
        cases.append(case)

    wb = openpyxl.Workbook()
    put_fixture(wb)
    ws = wb["Sheet1"]
    first_col = 26  # Z
    places = []  # (node, row, column)
    for row, case in enumerate(cases, start=1):
        col = first_col
        for node in case.walk():
            if not node.is_operation():
                continue
            ws.cell(row=row, column=col, value=stored(node.text))
            places.append((node, row, col))
            col += 1
    back = lo.recalculated(wb, "differential")["Sheet1"]
    for node, row, col in places:
        c = back.cell(row=row, column=col)
        node.lo = c.value
        node.lo_kind = c.data_type

    if args.compare:
        compare_with_ours(cases, places, args.keep_all)

    kept, dropped = [], {}
    for row, case in enumerate(cases, start=1):
        reason = None if args.keep_all else departure_of(case)
        if reason:
            dropped[reason] = dropped.get(reason, 0) + 1
            continue
        kept.append((row, case))

    with open(os.path.join(HERE, "differential_fixture.tsv"), "w", encoding="utf-8") as f:
        f.write("# The fixture of differential.tsv, written by gen_differential.py.\n")
        f.write("# sheet\tcell\tvalue; 'name' lines: name\tformula.\n")
        for sheet, data in (("Sheet1", SHEET1), ("Sheet2", SHEET2)):
            for col, values in data.items():
                for i, v in enumerate(values, start=1):
                    if v is not None:
                        f.write("%s\t%s%d\t%s\n" % (sheet, col, i, fixture_code(v)))
        for name, refers in NAMES.items():
            f.write("name\t%s\t%s\n" % (name, refers))
    version = lo.soffice_version()
    with open(os.path.join(HERE, "differential.tsv"), "w", encoding="utf-8") as f:
        f.write("# Generated formulas with LibreOffice's results where they are the usual ones;\n")
        f.write("# written by gen_differential.py (seed %d, %d generated, %d kept) with %s.\n"
                % (args.seed, len(cases), len(kept), version))
        f.write("# cell (Sheet1)\tformula\tlibreoffice\n")
        for row, case in kept:
            f.write("Z%d\t%s\t%s\n" % (row, case.text, encode(case.lo, case.lo_kind)))
    print("%d cases, %d kept" % (len(cases), len(kept)))
    for reason, n in sorted(dropped.items(), key=lambda x: -x[1]):
        print("  %5d dropped: %s" % (n, reason))


if __name__ == "__main__":
    main()

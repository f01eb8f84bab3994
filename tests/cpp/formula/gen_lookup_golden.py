#!/usr/bin/env python3
"""Builds the golden table of the classic lookup and reference functions
(VLOOKUP, HLOOKUP, LOOKUP, MATCH, INDEX, CHOOSE, ROW, COLUMN, OFFSET,
INDIRECT, ADDRESS) with LibreOffice as the oracle.

Writes a fixture workbook with openpyxl, has LibreOffice recalculate it on
load and save it again (the recalculation of gen_eval_golden.py), reads the
computed values back with openpyxl and writes beside this script:

  lookup_golden_fixture.tsv  the fixture's cells, which the C++ test builds;
  lookup_golden.tsv          one line per formula: where it stands, its
                             result's shape, LibreOffice's values and, where
                             the evaluator deliberately computes something
                             else, its own values with the reason.

Run it again after changing the cases: python3 gen_lookup_golden.py
"""

import os
import sys

from openpyxl.utils import get_column_letter

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))
import libreoffice_golden as lo  # noqa: E402
from gen_eval_golden import case_fields, encode  # noqa: E402

SHEETS = ["Data", "Other Sheet", "It's"]


def cells():
    """(sheet, cell, value) of the fixture; None leaves a cell empty."""
    out = []
    put = lambda sheet, cell, v: out.append((sheet, cell, v))
    # A1:C10 an ascending key column with labels and amounts.
    for i in range(1, 11):
        put("Data", "A%d" % i, i)
        put("Data", "B%d" % i, "item%d" % i)
        put("Data", "C%d" % i, i * 10)
    # E1:F6 sorted texts with prices.
    for i, (name, price) in enumerate([("apple", 1.5), ("banana", 0.25), ("cherry", 4), ("date", 7),
                                       ("fig", 2), ("grape", 3)], 1):
        put("Data", "E%d" % i, name)
        put("Data", "F%d" % i, price)
    # H1:H7 values of every kind (H7 is left empty), I1:I7 their positions.
    for i, v in enumerate([1, "2", True, "abc", 3.5, "\u00c9cole", None], 1):
        if v is not None:
            put("Data", "H%d" % i, v)
        put("Data", "I%d" % i, i)
    # J1:Q2 a row of ascending keys over a row of labels; J3:Q3 amounts.
    for k in range(8):
        col = get_column_letter(10 + k)
        put("Data", "%s1" % col, (k + 1) * 5)
        put("Data", "%s2" % col, "h%d" % (k + 1))
        put("Data", "%s3" % col, k * 100)
    # S1:T5 an unsorted key column.
    for i, (key, label) in enumerate([(5, "five"), (3, "three"), (9, "nine"), (1, "one"), (7, "seven")], 1):
        put("Data", "S%d" % i, key)
        put("Data", "T%d" % i, label)
    # U1:V6 ascending keys with blanks between and after them.
    for i, key in enumerate([1, 3, None, 5, None, 9], 1):
        if key is not None:
            put("Data", "U%d" % i, key)
        put("Data", "V%d" % i, "u%d" % i)
    # W1:W5 texts in mixed letter case; X1:X5 descending numbers.
    for i, (w, x) in enumerate([("Alpha", 50), ("beta", 40), ("GAMMA", 30), ("delta", 20), ("Echo", 10)], 1):
        put("Data", "W%d" % i, w)
        put("Data", "X%d" % i, x)
    # Y1:Y6 a key column with repeats.
    for i, y in enumerate([1, 2, 2, 2, 3, 3], 1):
        put("Data", "Y%d" % i, y)
    put("Other Sheet", "A1", 1)
    put("Other Sheet", "A2", 2)
    put("Other Sheet", "A3", 3)
    put("Other Sheet", "B1", "one")
    put("Other Sheet", "B2", "two")
    put("Other Sheet", "B3", "three")
    put("It's", "A1", 7)
    put("It's", "B2", "quoted")
    return out


CELLS = cells()


def case(formula, at=None, shape=None):
    return dict(formula=formula, at=at, shape=shape)


CASES = [
    # VLOOKUP: exact
    case("=VLOOKUP(3,A1:C10,2,FALSE)"), case("=VLOOKUP(3,A1:C10,3,FALSE)"), case("=VLOOKUP(3,A1:C10,1,FALSE)"),
    case("=VLOOKUP(11,A1:C10,2,FALSE)"), case("=VLOOKUP(3,A1:C10,0,FALSE)"), case("=VLOOKUP(3,A1:C10,4,FALSE)"),
    case("=VLOOKUP(3,A1:C10,\"2\",FALSE)"), case("=VLOOKUP(3,A1:C10,2.9,FALSE)"), case("=VLOOKUP(3,A1:C10,TRUE,FALSE)"),
    case("=VLOOKUP(3,A1:C10,-1,FALSE)"), case("=VLOOKUP(\"cherry\",E1:F6,2,FALSE)"),
    case("=VLOOKUP(\"CHERRY\",E1:F6,2,FALSE)"), case("=VLOOKUP(\"ch*\",E1:F6,2,FALSE)"),
    case("=VLOOKUP(\"?ig\",E1:F6,2,FALSE)"), case("=VLOOKUP(\"*e\",E1:F6,2,FALSE)"),
    case("=VLOOKUP(\"kiwi\",E1:F6,2,FALSE)"), case("=VLOOKUP(\"alpha\",W1:X5,2,FALSE)"),
    case("=VLOOKUP(\"Gamma\",W1:X5,2,0)"), case("=VLOOKUP(9,S1:T5,2,FALSE)"), case("=VLOOKUP(5,U1:V6,2,FALSE)"),
    case("=VLOOKUP(1,H1:I7,2,FALSE)"), case("=VLOOKUP(\"abc\",H1:I7,2,FALSE)"), case("=VLOOKUP(3.5,H1:I7,2,FALSE)"),
    case("=VLOOKUP(TRUE,H1:I7,2,FALSE)"), case("=VLOOKUP(\"ab?\",H1:I7,2,FALSE)"),
    case("=VLOOKUP(5,A:C,3,FALSE)"), case("=VLOOKUP(2,'Other Sheet'!A1:B3,2,FALSE)"),
    case("=VLOOKUP(2,{1,\"a\";2,\"b\";3,\"c\"},2,FALSE)"), case("=VLOOKUP(\"B\",{\"a\",1;\"b\",2},2,FALSE)"),
    case("=VLOOKUP(#N/A,A1:C10,2,FALSE)"), case("=VLOOKUP(3,A1:C10,#DIV/0!,FALSE)"),
    case("=VLOOKUP(3,A1:C10,2,0)"), case("=VLOOKUP(3,A1:C10,2,\"FALSE\")"),
    case("=VLOOKUP(\"date\",E1:F6,2,FALSE)*2"), case("=VLOOKUP(A4,A1:C10,3,FALSE)"),
    # VLOOKUP: approximate
    case("=VLOOKUP(3.5,A1:C10,2)"), case("=VLOOKUP(3.5,A1:C10,2,TRUE)"), case("=VLOOKUP(0.5,A1:C10,2)"),
    case("=VLOOKUP(100,A1:C10,3)"), case("=VLOOKUP(10,A1:C10,3,1)"), case("=VLOOKUP(1,A1:C10,2,TRUE)"),
    case("=VLOOKUP(\"c\",E1:F6,2)"), case("=VLOOKUP(\"zzz\",E1:F6,2)"), case("=VLOOKUP(\"a\",E1:F6,2)"),
    case("=VLOOKUP(\"Banana\",E1:F6,2,TRUE)"), case("=VLOOKUP(4,U1:V6,2)"), case("=VLOOKUP(10,U1:V6,2)"),
    case("=VLOOKUP(0,U1:V6,2)"), case("=VLOOKUP(2,Y1:Y6,1)"), case("=VLOOKUP(2.5,{1,\"a\";2,\"b\";3,\"c\"},2)"),
    case("=VLOOKUP(5,A:C,2)"), case("=VLOOKUP(25,A1:C10,3,TRUE)"),
    # HLOOKUP
    case("=HLOOKUP(15,J1:Q3,2,FALSE)"), case("=HLOOKUP(15,J1:Q3,3,FALSE)"), case("=HLOOKUP(16,J1:Q3,2,FALSE)"),
    case("=HLOOKUP(16,J1:Q3,2)"), case("=HLOOKUP(16,J1:Q3,2,TRUE)"), case("=HLOOKUP(1,J1:Q3,2)"),
    case("=HLOOKUP(99,J1:Q3,3)"), case("=HLOOKUP(40,J1:Q3,1)"), case("=HLOOKUP(15,J1:Q3,4,FALSE)"),
    case("=HLOOKUP(15,J1:Q3,0,FALSE)"), case("=HLOOKUP(15,J1:Q3,\"2\",FALSE)"), case("=HLOOKUP(\"h3\",J2:Q3,2,FALSE)"),
    case("=HLOOKUP(\"H*\",J2:Q3,2,FALSE)"), case("=HLOOKUP(\"h?\",J2:Q3,2,FALSE)"),
    case("=HLOOKUP(2,{1,2,3;\"a\",\"b\",\"c\"},2,FALSE)"), case("=HLOOKUP(2.5,{1,2,3;\"a\",\"b\",\"c\"},2)"),
    case("=HLOOKUP(#N/A,J1:Q3,2)"), case("=HLOOKUP(\"apple\",E1:F6,2,FALSE)"), case("=HLOOKUP(20,J1:Q1,1,FALSE)"),
    # LOOKUP
    case("=LOOKUP(4,A1:A10,B1:B10)"), case("=LOOKUP(4.5,A1:A10,C1:C10)"), case("=LOOKUP(0,A1:A10,B1:B10)"),
    case("=LOOKUP(99,A1:A10,B1:B10)"), case("=LOOKUP(\"c\",E1:E6,F1:F6)"), case("=LOOKUP(\"date\",E1:E6,F1:F6)"),
    case("=LOOKUP(5,A1:A10)"), case("=LOOKUP(4,U1:U6,V1:V6)"), case("=LOOKUP(20,J1:Q1,J3:Q3)"),
    case("=LOOKUP(3,{1,2,3,4},{\"a\",\"b\",\"c\",\"d\"})"), case("=LOOKUP(2.5,{1,2,3})"),
    case("=LOOKUP(\"b\",{\"a\",\"b\",\"c\"})"), case("=LOOKUP(10,U1:U6,V1:V6)"), case("=LOOKUP(0.5,{1,2,3})"),
    case("=LOOKUP(3,Y1:Y6,A1:A6)"),
    # MATCH
    case("=MATCH(4,A1:A10,0)"), case("=MATCH(4,A1:A10)"), case("=MATCH(4.5,A1:A10,1)"), case("=MATCH(0,A1:A10,1)"),
    case("=MATCH(11,A1:A10,0)"), case("=MATCH(\"cherry\",E1:E6,0)"), case("=MATCH(\"CHERRY\",E1:E6,0)"),
    case("=MATCH(\"b*\",E1:E6,0)"), case("=MATCH(\"*a*\",E1:E6,0)"), case("=MATCH(\"?????\",E1:E6,0)"),
    case("=MATCH(\"c\",E1:E6,1)"), case("=MATCH(\"z\",E1:E6)"), case("=MATCH(25,J1:Q1,0)"), case("=MATCH(27,J1:Q1,1)"),
    case("=MATCH(\"h4\",J2:Q2,0)"), case("=MATCH(35,X1:X5,-1)"), case("=MATCH(30,X1:X5,-1)"),
    case("=MATCH(60,X1:X5,-1)"), case("=MATCH(5,X1:X5,-1)"), case("=MATCH(2,Y1:Y6,1)"), case("=MATCH(2,Y1:Y6,0)"),
    case("=MATCH(3,Y1:Y6)"), case("=MATCH(2.5,Y1:Y6)"), case("=MATCH(4,U1:U6)"), case("=MATCH(10,U1:U6)"),
    case("=MATCH(5,U1:U6,0)"), case("=MATCH(9,S1:S5,0)"), case("=MATCH(1,A1:B2,0)"), case("=MATCH(1,H1:H7,0)"),
    case("=MATCH(\"abc\",H1:H7,0)"), case("=MATCH(TRUE,H1:H7,0)"), case("=MATCH(\"alpha\",W1:W5,0)"),
    case("=MATCH(2,{1,2,3},0)"), case("=MATCH(\"b\",{\"a\",\"b\",\"c\"},0)"), case("=MATCH(2.5,{1,2,3})"),
    case("=MATCH(2,{3,2,1},-1)"), case("=MATCH(#N/A,A1:A10,0)"), case("=MATCH(3,A1:A10,#DIV/0!)"),
    case("=MATCH(3,A1:A10,0.5)"), case("=MATCH(3,A1:A10,-0.5)"), case("=MATCH(5,A:A,0)"),
    case("=MATCH(\"three\",'Other Sheet'!B1:B3,0)"), case("=MATCH(1,Z1:Z5,0)"),
    # INDEX
    case("=INDEX(A1:C10,3,2)"), case("=INDEX(A1:C10,10,3)"), case("=INDEX(A1:C10,11,1)"), case("=INDEX(A1:C10,1,4)"),
    case("=INDEX(A1:A10,4)"), case("=INDEX(J1:Q1,4)"), case("=INDEX(J1:Q3,2,3)"), case("=INDEX(A1:C10,2,0)", shape=(1, 3)),
    case("=INDEX(A1:C10,0,2)", shape=(10, 1)), case("=INDEX(A1:C3,0,0)", shape=(3, 3)), case("=INDEX(A1:C10,-1,1)"),
    case("=INDEX(A1:C10,\"2\",\"3\")"), case("=INDEX(A1:C10,2.7,1.2)"), case("=INDEX(A1:C10,TRUE,TRUE)"),
    case("=INDEX(A:C,5,3)"), case("=INDEX('Other Sheet'!A1:B3,2,2)"), case("=INDEX({1,2;3,4},2,1)"),
    case("=INDEX({1,2;3,4},1,2)"), case("=INDEX({5,6,7},3)"), case("=INDEX({5;6;7},2)"), case("=INDEX({1,2;3,4},3,1)"),
    case("=INDEX({1,2;3,4},0,1)", shape=(2, 1)), case("=INDEX({1,2;3,4},2,0)", shape=(1, 2)),
    case("=INDEX(A1:C10,#N/A,1)"), case("=SUM(INDEX(A1:C10,0,3))"), case("=INDEX((A1:B2,E1:F2),1,2,2)"),
    case("=INDEX(A1:A10,MATCH(7,A1:A10,0))"),
    # CHOOSE
    case("=CHOOSE(2,\"a\",\"b\",\"c\")"), case("=CHOOSE(3,\"a\",\"b\",\"c\")"), case("=CHOOSE(4,\"a\",\"b\",\"c\")"),
    case("=CHOOSE(0,\"a\",\"b\")"), case("=CHOOSE(1.9,\"a\",\"b\")"), case("=CHOOSE(\"2\",\"a\",\"b\")"),
    case("=CHOOSE(TRUE,\"a\",\"b\")"), case("=CHOOSE(2,A1,A2,A3)"), case("=SUM(CHOOSE(2,A1:A3,C1:C3))"),
    case("=CHOOSE(#N/A,1,2)"), case("=CHOOSE(1,\"x\",1/0)"), case("=CHOOSE(2,\"x\",1/0)"),
    case("=CHOOSE(\"x\",1,2)"), case("=CHOOSE(2,E1,E2)&\"!\""),
    # ROW and COLUMN
    case("=ROW()", at="Data!Z40"), case("=COLUMN()", at="Data!Z41"), case("=ROW(B7)"), case("=COLUMN(D7)"),
    case("=ROW(B3:B6)", shape=(4, 1)), case("=COLUMN(C1:E1)", shape=(1, 3)), case("=ROW(C3:E3)"),
    case("=COLUMN(B2:B9)"), case("=ROW('Other Sheet'!A9)"), case("=ROW(INDIRECT(\"B5:B7\"))", shape=(3, 1)),
    case("=COLUMN(INDIRECT(\"C1:D1\"))", shape=(1, 2)), case("=ROW(OFFSET(A1,4,0,2,1))", shape=(2, 1)),
    case("=SUM(ROW(A1:A4))"), case("=ROWS(A1:C10)"), case("=COLUMNS(A1:C10)"),
    # OFFSET
    case("=OFFSET(A1,2,1)"), case("=OFFSET(A1,0,0)"), case("=OFFSET(C3,-2,-1)"), case("=OFFSET(A1,-1,0)"),
    case("=OFFSET(A1,0,-1)"), case("=OFFSET(A1,1,0,3,1)", shape=(3, 1)), case("=SUM(OFFSET(A1,0,0,10,1))"),
    case("=SUM(OFFSET(A1,2,0,3,3))"), case("=OFFSET(A1,0,0,0,1)"), case("=OFFSET(A1,0,0,1,0)"),
    case("=OFFSET(A1,\"2\",\"1\")"), case("=OFFSET(A1,2.9,1.9)"), case("=OFFSET(A1,TRUE,TRUE)"),
    case("=OFFSET(A1,\"x\",0)"), case("=OFFSET(A1,#N/A,0)"), case("=OFFSET(A1:B2,1,1)", shape=(2, 2)),
    case("=OFFSET(A1:B2,1,1,1,1)"), case("=OFFSET('Other Sheet'!A1,2,1)"), case("=ROWS(OFFSET(A1,0,0,5,2))"),
    case("=COLUMNS(OFFSET(A1,0,0,5,2))"), case("=OFFSET(A1,1048575,0)"), case("=OFFSET(A1,1048576,0)"),
    # INDIRECT
    case("=INDIRECT(\"A3\")"), case("=INDIRECT(\"a3\")"), case("=INDIRECT(\"$B$4\")"), case("=INDIRECT(\"B\"&5)"),
    case("=INDIRECT(\"'Other Sheet'!B2\")"), case("=INDIRECT(\"'It''s'!A1\")"), case("=INDIRECT(\"'It''s'!$B$2\")"),
    case("=SUM(INDIRECT(\"A1:A10\"))"), case("=SUM(INDIRECT(\"C1:C3\"))"), case("=INDIRECT(\"A1:A3\")", shape=(3, 1)),
    case("=INDIRECT(\"'Other Sheet'!A1:B2\")", shape=(2, 2)), case("=INDIRECT(\"B2\",TRUE)"),
    case("=INDIRECT(\"R2C2\",FALSE)"), case("=INDIRECT(\"NoSheet!A1\")"), case("=INDIRECT(\"A0\")"),
    case("=INDIRECT(\"\")"), case("=INDIRECT(\"1A\")"), case("=INDIRECT(\"A1:\")"), case("=INDIRECT(#N/A)"),
    case("=INDIRECT(\"XFD1\")"), case("=INDIRECT(\"XFE1\")"), case("=INDIRECT(\"A1048577\")"),
    case("=INDIRECT(ADDRESS(3,2))"), case("=INDIRECT(\"E\"&MATCH(\"fig\",E1:E6,0))"),
    case("=ROWS(INDIRECT(\"A2:C5\"))"), case("=MATCH(7,INDIRECT(\"A1:A10\"),0)"),
    case("=VLOOKUP(4,INDIRECT(\"A1:C10\"),3,FALSE)"),
    # ADDRESS
    case("=ADDRESS(1,1)"), case("=ADDRESS(1,1,2)"), case("=ADDRESS(1,1,3)"), case("=ADDRESS(1,1,4)"),
    case("=ADDRESS(5,3,1,FALSE)"), case("=ADDRESS(5,3,2,FALSE)"), case("=ADDRESS(5,3,3,FALSE)"),
    case("=ADDRESS(5,3,4,FALSE)"), case("=ADDRESS(1,26)"), case("=ADDRESS(1,27)"), case("=ADDRESS(1,702)"),
    case("=ADDRESS(1,703)"), case("=ADDRESS(1,16384)"), case("=ADDRESS(1048576,1)"),
    case("=ADDRESS(1,1,1,TRUE,\"Data\")"), case("=ADDRESS(1,1,1,TRUE,\"Other Sheet\")"),
    case("=ADDRESS(2,2,4,TRUE,\"Data\")"), case("=ADDRESS(1,1,1,TRUE,\"\")"), case("=ADDRESS(0,1)"),
    case("=ADDRESS(1,0)"), case("=ADDRESS(1,1,5)"), case("=ADDRESS(1,1,0)"), case("=ADDRESS(2.9,3.9)"),
    case("=ADDRESS(\"2\",\"3\")"), case("=ADDRESS(\"x\",1)"), case("=ADDRESS(#N/A,1)"),
    case("=ADDRESS(3,2,1,\"x\")"), case("=ADDRESS(ROW(C7),COLUMN(C7))"), case("=ADDRESS(2,2,1,1)"),
    case("=ADDRESS(1,1,1,TRUE,\"It's\")"), case("=ADDRESS(1,1,,FALSE)"),
    # where the rules of this library decide
    case("=VLOOKUP(6,S1:T5,2)"), case("=VLOOKUP(3,S1:T5,2,TRUE)"), case("=MATCH(6,S1:S5)"),
    case("=LOOKUP(6,S1:S5,T1:T5)"), case("=MATCH(\"5\",A1:A10,0)"), case("=VLOOKUP(\"3\",A1:C10,2,FALSE)"),
    case("=MATCH(2,H1:H7,0)"), case("=VLOOKUP(\"\u00e9cole\",H1:I7,2,FALSE)"), case("=MATCH(Z99,H1:H7,0)"),
    case("=INDEX({1,2;3,4},0,0)", shape=(2, 2)), case("=INDEX(A1:C3,0)", shape=(3, 3)),
    case("=ROW({1;2;3})", at="Data!AK1", shape=(3, 1)), case("=COLUMN({1,2})", at="Data!AK5", shape=(1, 2)),
    case("=OFFSET(INDEX(A1:C10,2,2),1,1)"), case("=INDIRECT(\" A3 \")"), case("=INDIRECT(\"Data!A3\")"),
case("=INDIRECT(\"B3:A1\")", shape=(3, 2)), case("=CHOOSE(2,1,)"),
    case("=MATCH(4,A1:A10,\"x\")"), case("=VLOOKUP(3,A1:C10,2,\"yes\")"), case("=VLOOKUP(3.5,A1:C10,2,\"true\")"),
    case("=HLOOKUP(17,J1:Q3,3,2)"), case("=MATCH(1,5,0)"), case("=VLOOKUP(1,5,1,FALSE)"),
    case("=INDEX(5,1)"), case("=LOOKUP(5,U1:U6)"),
]

# Where the evaluator deliberately differs from LibreOffice: formula ->
# (our values, encoded as in the table, and the reason).
BEYOND = "a position beyond the table or sheet is #REF!, as in Excel (LibreOffice: #VALUE!)"
ERROR_FIRST = "an error value given as the lookup value is the result, as in Excel (LibreOffice: #VALUE!)"
BOOLEANS = "a boolean never equals a number, as in Excel (LibreOffice booleans are numbers)"
NUMBER_TEXT = "an exact match never takes a number for numeric text or the reverse, with or without the index"
OURS = {
    "=VLOOKUP(3,A1:C10,4,FALSE)": ("e:#REF!", BEYOND),
    "=HLOOKUP(15,J1:Q3,4,FALSE)": ("e:#REF!", BEYOND),
    "=INDEX(A1:C10,11,1)": ("e:#REF!", BEYOND),
    "=INDEX(A1:C10,1,4)": ("e:#REF!", BEYOND),
    "=INDEX({1,2;3,4},3,1)": ("e:#REF!", BEYOND),
    "=OFFSET(A1,-1,0)": ("e:#REF!", BEYOND),
    "=OFFSET(A1,0,-1)": ("e:#REF!", BEYOND),
    "=OFFSET(A1,1048576,0)": ("e:#REF!", BEYOND),
    "=OFFSET(A1,0,0,0,1)": ("e:#REF!", "a height of 0 is #REF!, as in Excel (LibreOffice: #VALUE!)"),
    "=OFFSET(A1,0,0,1,0)": ("e:#REF!", "a width of 0 is #REF!, as in Excel (LibreOffice: #VALUE!)"),
    "=VLOOKUP(#N/A,A1:C10,2,FALSE)": ("e:#N/A", ERROR_FIRST),
    "=HLOOKUP(#N/A,J1:Q3,2)": ("e:#N/A", ERROR_FIRST),
    "=MATCH(#N/A,A1:A10,0)": ("e:#N/A", ERROR_FIRST),
    "=VLOOKUP(TRUE,H1:I7,2,FALSE)": ("n:3.0", BOOLEANS),
    "=MATCH(TRUE,H1:H7,0)": ("n:3.0", BOOLEANS),
    "=MATCH(\"5\",A1:A10,0)": ("e:#N/A", NUMBER_TEXT),
    "=VLOOKUP(\"3\",A1:C10,2,FALSE)": ("e:#N/A", NUMBER_TEXT),
    "=MATCH(1,A1:B2,0)": ("e:#N/A", "a two-dimensional lookup array is #N/A, as in Excel (LibreOffice: #VALUE!)"),
    "=MATCH(3,A1:A10,-0.5)": ("n:3.0", "the match type is truncated before its sign is taken: -0.5 is an exact match"),
    "=MATCH(4,A1:A10,\"x\")": ("n:4.0", "a match type that is no number counts as 1"),
    "=VLOOKUP(3,A1:C10,2,\"yes\")": ("s:item3", "a range_lookup that reads as no truth value searches exactly"),
    "=INDIRECT(\"R2C2\",FALSE)": ("e:#REF!", "INDIRECT reads A1 references only"),
    "=INDIRECT(\" A3 \")": ("n:3.0", "INDIRECT trims blanks around the reference text"),
    "=ADDRESS(1,1,5)": ("e:#VALUE!", "abs_num outside 1 to 4 is #VALUE!, as in Excel (LibreOffice reads 5 as 1)"),
    "=ADDRESS(1,1,1,TRUE,\"It's\")": ("s:'It's'!$A$1", "an apostrophe in the sheet name is not doubled (INDIRECT reads both forms)"),
    "=ROW({1;2;3})": ("n:1.0|n:2.0|n:3.0", "ROW of an array counts from the formula's own row (LibreOffice: #VALUE!)"),
    "=COLUMN({1,2})": ("n:37.0|n:38.0", "COLUMN of an array counts from the formula's own column (LibreOffice: #VALUE!)"),
}


def place_cases():
    """Scalars from Data!AA1 down, arrays from Data!AE1 down."""
    lo.place_cases(CASES, "Data", ("AA", 1), ("AE", 1))


def fixture_workbook():
    wb = lo.new_workbook(SHEETS, CELLS)
    for c in CASES:
        lo.put_formula(wb[c["sheet"]], c["cell"], c["formula"], c["shape"])
    return wb


def main():
    lo.need_soffice("values")
    place_cases()
    result = lo.recalculated(fixture_workbook(), "lookup", recalc_on_load=True)

    with open(os.path.join(HERE, "lookup_golden_fixture.tsv"), "w") as f:
        f.write("# Generated by gen_lookup_golden.py: the fixture of the lookup golden table.\n")
        f.write("sheets\t" + "\t".join(SHEETS) + "\n")
        for sheet, cell, value in CELLS:
            f.write("cell\t%s\t%s\t%s\n" % (sheet, cell, encode(value)))

    with open(os.path.join(HERE, "lookup_golden.tsv"), "w") as f:
        f.write("# Generated by gen_lookup_golden.py: formulas with the values LibreOffice computed.\n")
        f.write("# id\tsheet\tcell\tformula\trows\tcols\texpected (row-major, |)\tours\treason\n")
        for i, c in enumerate(CASES, 1):
            ours, reason = OURS.get(c["formula"], ("", ""))
            f.write("\t".join(case_fields(i, c, result) + [ours, reason]) + "\n")
    print("%d cases written" % len(CASES))


if __name__ == "__main__":
    main()

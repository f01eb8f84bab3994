#!/usr/bin/env python3
"""Golden table of worksheet-function cases (math, rounding, aggregation,
SUBTOTAL/AGGREGATE, matrices, combinatorics, random, constants, logical and
information functions), with expected results computed by LibreOffice.

The script writes a fixture workbook with openpyxl (input cells on Sheet1,
one formula per case in column K, array formulas spanning their result),
lets LibreOffice recalculate it (`soffice --headless --convert-to xlsx`),
reads the results back and writes two tables beside this script:

  functions1_fixture.tsv  the input cells (cell, kind, value, formula) and
                          hidden rows, which the C++ test rebuilds;
  functions1_golden.tsv   cell, formula, LibreOffice's result, our result
                          where it deliberately differs, and the reason.

Encodings: n:<number>, s:<text>, b:TRUE|FALSE, e:<error literal>, _ for
an empty result, {x,y;z,w} for arrays of those.

Run: python3 tests/cpp/formula/gen_functions1_golden.py
"""
import os
import sys

import openpyxl
from openpyxl.utils import get_column_letter

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import libreoffice_golden as lo  # noqa: E402

# --- fixture inputs ---------------------------------------------------------
# (cell, value); strings starting with '#' are error values, ('f', text) a
# formula whose cached value LibreOffice computes.
INPUTS = [
    ("A1", 1), ("A2", 2), ("A3", 3), ("A4", 4), ("A5", 5),
    ("B1", "5"), ("B2", True), ("B4", "abc"), ("B5", "#DIV/0!"),
    ("C1", 10), ("C2", 20), ("C3", 30), ("C4", 40),
    ("E1", 4), ("F1", 7), ("E2", 2), ("F2", 6),
    ("G1", 1), ("H1", 2), ("G2", 2), ("H2", 4),
    ("E3", 1), ("F3", 2), ("E4", 3), ("F4", 4),
    ("A7", "#N/A"), ("A8", "TRUE"), ("A9", 2.5), ("B9", -2.5),
    ("B7", 1e300), ("B8", -7),
    # SUBTOTAL block: row 12 hidden, D15 a subtotal of the block itself.
    ("D10", 1), ("D11", 2), ("D12", 3), ("D13", 4), ("D14", 5),
    ("D15", ("f", "SUBTOTAL(9,D10:D14)")),
    ("D16", ("f", "2*AGGREGATE(9,0,D10:D14)")),
    ("E10", 1), ("E11", "#N/A"), ("E12", 3), ("E13", "x"), ("E14", True),
    ("I1", 1), ("I2", 2), ("I3", 3), ("J1", 4), ("J2", 5), ("J3", 6),
    ("I5", 1), ("I6", 2), ("I7", 2), ("I8", 3), ("I9", 7), ("I10", 9),
]
HIDDEN_ROWS = [12]

# --- cases -------------------------------------------------------------------
# A formula, or (formula, rows, cols) for an array result.
CASES = r"""
ABS(-3.5)
ABS(A1:A2)
ABS("-2")
ABS(TRUE)
ABS(B4)
ABS(B5)
SIGN(-0.001)
SIGN(0)
SIGN(7)
SQRT(16)
SQRT(-1)
SQRT("4")
SQRT(TRUE)
SQRT(B1)
SQRT("inf")
SQRT("nan")
SQRT(" 4")
SQRT("1,000")
SQRT(A8)
SQRTPI(1)
SQRTPI(-1)
POWER(2,10)
POWER(0,0)
POWER(0,-1)
POWER(-8,1/3)
POWER(-8,3)
POWER(10,400)
POWER(2,0.5)
EXP(1)
EXP(710)
EXP(-800)
LN(0)
LN(-1)
LN(EXP(2))
LOG(8,2)
LOG(100)
LOG(5,1)
LOG(-1,10)
LOG(10,-2)
LOG10(1000)
LOG10(0)
PI()
SIN(PI()/2)
COS(0)
TAN(PI()/4)
ASIN(1)
ASIN(1.5)
ACOS(-1)
ACOS(2)
ATAN(1)
ATAN2(1,1)
ATAN2(-1,0)
ATAN2(0,0)
ATAN2(0,1)
DEGREES(PI())
RADIANS(180)
SINH(1)
COSH(1)
TANH(0.5)
ASINH(1)
ACOSH(1)
ACOSH(0.5)
ATANH(0.5)
ATANH(1)
ACOT(0)
ACOT(-1)
ACOT(2)
ACOTH(2)
ACOTH(1)
ACOTH(0.5)
COT(1)
COT(0)
CSC(0)
CSC(1)
SEC(0)
SEC(1)
COTH(0)
COTH(1)
CSCH(0)
CSCH(1)
SECH(0)
SECH(1)
COSH(710)
COSH(711)
SINH(711)
MOD(-7,3)
MOD(7,-3)
MOD(5,0)
MOD(5.5,2)
MOD(-0.5,1)
MOD(10,2.5)
MOD("7",2)
QUOTIENT(-7,2)
QUOTIENT(7,0)
QUOTIENT(9,2.5)
ROUND(2.5,0)
ROUND(-2.5,0)
ROUND(1234.5678,-2)
ROUND(1.005,2)
ROUND(2.675,2)
ROUND(1.0049999,2)
ROUND(0.285,2)
ROUND(1.45,1)
ROUND(-1.005,2)
ROUND(3.7,)
ROUND(3.14159,2.9)
ROUND(123.456,-5)
ROUND(1E+300,-301)
ROUND(5E-324,0)
ROUND(0.1+0.2,15)
ROUND(12345678901234.5,0)
ROUND("2.5",0)
ROUND(B9,0)
ROUNDUP(-2.1,0)
ROUNDUP(2.1,0)
ROUNDUP(0.1+0.2,1)
ROUNDUP(1.001,2)
ROUNDUP(3.2,-1)
ROUNDUP(0.001,1)
ROUNDDOWN(-2.9,0)
ROUNDDOWN(2.675,2)
ROUNDDOWN(1.1-1,1)
ROUNDDOWN(4.35,1)
TRUNC(8.9)
TRUNC(-8.9)
TRUNC(3.14159,3)
TRUNC(1234,-2)
INT(-8.9)
INT(8.9)
INT("3.5")
MROUND(10,3)
MROUND(-10,-3)
MROUND(10,-3)
MROUND(5,0)
MROUND(1.3,0.1)
MROUND(7.5,5)
MROUND(6.05,0.1)
EVEN(1.5)
EVEN(3)
EVEN(-1)
EVEN(0)
EVEN(2)
ODD(1.5)
ODD(2)
ODD(-2)
ODD(0)
ODD(3)
CEILING.MATH(-2.5,2)
CEILING.MATH(-2.5,2,1)
CEILING.MATH(2.5)
CEILING.MATH(2.5,0)
CEILING.MATH(0.3,0.1)
CEILING.MATH(4.2,-2)
FLOOR.MATH(-2.5,2)
FLOOR.MATH(-2.5,2,1)
FLOOR.MATH(2.5,2,"x")
FLOOR.MATH(0.3,0.1)
FLOOR.MATH(7.9)
CEILING.PRECISE(-4.5,-2)
CEILING.PRECISE(4.1)
FLOOR.PRECISE(-4.5,2)
FLOOR.PRECISE(4.9)
ISO.CEILING(4.1)
ISO.CEILING(-4.1,2)
SUM(1,2,3)
SUM(A1:A5)
SUM("5",TRUE,2)
SUM(A1:B5)
SUM(B1:B4)
SUM("abc")
SUM(A1:A5,A7)
SUM(C1:C4,10)
SUM(1E+308,1E+308)
SUM(A1:A5*2)
AVERAGE(A1:A5)
AVERAGE(B1:B4)
AVERAGE(1,2,"3")
AVERAGE(A1:A5,B5)
MIN(A1:A5)
MAX(A1:A5)
MAX(-5,-3)
MAX(B1:B4)
MIN(B1:B4)
MIN(A3)
MAX(A1:A5,100)
MIN(0.5,TRUE)
PRODUCT(A1:A5)
PRODUCT(B1:B4)
PRODUCT(2,"3")
PRODUCT(A1:A3,B5)
COUNT(A1:A5)
COUNT(A1:B5)
COUNT("5",TRUE,2)
COUNT(B1:B5,A7)
COUNT("x",1)
SUMSQ(1,2,3)
SUMSQ(A1:A3)
SUMSQ(A1:A3,B5)
SUMX2MY2(A1:A3,C1:C3)
SUMX2PY2(A1:A3,C1:C3)
SUMXMY2(A1:A3,C1:C3)
SUMXMY2({1,2,3},{1,2,3})
SUMXMY2(A1:A3,A1:A4)
SUMXMY2(B1:B3,A1:A3)
SUMXMY2(A1:A3,B5:B7)
SUMXMY2({1,2;3,4},{1,2,3,4})
SERIESSUM(2,1,2,{1,1})
SERIESSUM(2,1.9,2,{1})
SERIESSUM(0.5,0,1,A1:A3)
SERIESSUM(2,1,2,B1:B2)
SUMPRODUCT({1,2},{3,4})
SUMPRODUCT({1,2},{3;4})
SUMPRODUCT(A1:A3,C1:C3)
SUMPRODUCT(A1:A5)
SUMPRODUCT(2,3)
SUMPRODUCT({1,2},3)
SUMPRODUCT(A1:A2,B1:B2)
SUMPRODUCT(A4:A5,B4:B5)
SUMPRODUCT("a")
SUMPRODUCT(A1:A3*2,C1:C3)
SUBTOTAL(9,A1:A5)
SUBTOTAL(109,A1:A5)
SUBTOTAL(9,D10:D14)
SUBTOTAL(109,D10:D14)
SUBTOTAL(9,D10:D16)
SUBTOTAL(101,D10:D14)
SUBTOTAL(102,D10:D14)
SUBTOTAL(105,D10:D14)
SUBTOTAL(1,A1:A5)
SUBTOTAL(2,A1:B5)
SUBTOTAL(3,A1:B4)
SUBTOTAL(4,A1:A5)
SUBTOTAL(5,A1:A5)
SUBTOTAL(6,A1:A5)
SUBTOTAL(7,A1:A5)
SUBTOTAL(8,A1:A5)
SUBTOTAL(10,A1:A5)
SUBTOTAL(11,A1:A5)
SUBTOTAL(0,A1)
SUBTOTAL(12,A1)
SUBTOTAL(9,A1:A5,C1:C4)
SUBTOTAL(9,E10:E14)
SUBTOTAL(9,B1:B4)
SUBTOTAL(1,B1:B4)
SUBTOTAL(7,A1)
AGGREGATE(20,0,A1)
AGGREGATE(20,0,B5)
AGGREGATE(9,6,E10:E14)
AGGREGATE(9,0,E10:E14)
AGGREGATE(9,8,E10:E14)
AGGREGATE(9,5,D10:D14)
AGGREGATE(9,4,D10:D16)
AGGREGATE(9,0,D10:D16)
AGGREGATE(3,6,E10:E14)
AGGREGATE(14,6,A1:A5,2)
AGGREGATE(14,6,A1:A5,0)
AGGREGATE(15,6,A1:A5,2)
AGGREGATE(12,0,I5:I10)
AGGREGATE(12,0,A1:A4)
AGGREGATE(13,0,I5:I10)
AGGREGATE(13,0,A1:A5)
AGGREGATE(16,0,A1:A4,0.5)
AGGREGATE(16,0,A1:A5,0.3)
AGGREGATE(17,0,A1:A5,1)
AGGREGATE(18,0,A1:A3,0.25)
AGGREGATE(18,0,A1:A5,0.5)
AGGREGATE(19,0,I5:I10,1)
AGGREGATE(7,0,A1)
AGGREGATE(7,0,A1:A5)
AGGREGATE(8,0,A1:A5)
AGGREGATE(10,0,A1:A5)
AGGREGATE(11,0,A1:A5)
AGGREGATE(1,6,E10:E14)
AGGREGATE(2,6,E10:E14)
AGGREGATE(4,6,E10:E14)
AGGREGATE(6,6,E10:E14)
AGGREGATE(14,6,E10:E14,1)
(MMULT(E1:F2,E3:F4), 2, 2)
(MMULT({1,2;3,4},{5;6}), 2, 1)
MMULT({1,2},{1,2})
MMULT(A1:A2,B4:B5)
MMULT(E1:F2,B5)
MDETERM(E1:F2)
MDETERM({1,2;3,4})
MDETERM({1,2;2,4})
MDETERM({1,2,3;4,5,6})
MDETERM(5)
MDETERM(A3:A3)
MDETERM(A1:B2)
MDETERM({2,0,0;0,3,0;0,0,4})
(MINVERSE(E1:F2), 2, 2)
(MINVERSE({4,7;2,6}), 2, 2)
MINVERSE({1,2;2,4})
MINVERSE({1,2,3})
(MUNIT(3), 3, 3)
(MUNIT(2.9), 2, 2)
MUNIT(0)
MUNIT(-1)
FACT(5)
FACT(3.9)
FACT(0)
FACT(-1)
FACT(170)
FACT(171)
FACT("4")
FACTDOUBLE(6)
FACTDOUBLE(7)
FACTDOUBLE(1)
FACTDOUBLE(0)
FACTDOUBLE(-1)
FACTDOUBLE(300)
COMBIN(8,2)
COMBIN(8.9,2.1)
COMBIN(2,8)
COMBIN(8,0)
COMBIN(60,30)
COMBIN(1030,515)
COMBIN(-1,0)
COMBINA(4,3)
COMBINA(0,0)
COMBINA(-1,2)
COMBINA(10,3)
MULTINOMIAL(2,3,4)
MULTINOMIAL(2,"3")
MULTINOMIAL(A1:A3)
MULTINOMIAL(A3:A4,B3)
MULTINOMIAL(100,100)
MULTINOMIAL(-1,2)
MULTINOMIAL(A1:A2,B5)
GCD(24,36)
GCD(5.9,10)
GCD("6",9)
GCD(0,0)
GCD(A1:A5)
GCD(C1:C4)
GCD(12,B5)
GCD(1E+20,4)
LCM(4,6)
LCM(4,0)
LCM(0,1E+300)
LCM(A1:A5)
LCM(C1:C4,7)
LCM(2,"3")
LCM(B5,2)
AND(RAND()>=0,RAND()<1)
AND(RANDBETWEEN(2,3)>=2,RANDBETWEEN(2,3)<=3)
MOD(RANDBETWEEN(-5,5),1)
RANDBETWEEN(1.5,1.7)
RANDBETWEEN(5,1)
RANDBETWEEN(4,4)
RANDBETWEEN("a",5)
RANDBETWEEN(B5,5)
TRUE()
FALSE()
N(TRUE)
N("7")
N(A1:A2)
N(5)
N(B5)
N(B3)
N(A3)
ROWS(A1:C5)
COLUMNS(A1:C5)
ROWS(A1)
COLUMNS("text")
ROWS({1,2;3,4;5,6})
COLUMNS({1,2;3,4;5,6})
ROWS(B5)
IF(0,"a","b")
IF(2,"a")
IF(FALSE,"a")
IF(B3,"a","b")
IF(A7,1,2)
IF("TRUE",1,2)
IF(A1>2,"big","small")
IFS(FALSE,1,"true",2)
IFS(1>2,"a",2>1,"b")
IFS(FALSE,1)
IFS(B5,1)
SWITCH("ABC","abc",1)
SWITCH(1,TRUE,"x")
SWITCH("a","b",1)
SWITCH("a","b",1,"none")
SWITCH(2,1,"one",2,"two")
SWITCH(1,2,3,B5,4)
SWITCH(2,2,3,B5,4)
IFERROR(B5,0)
IFERROR(1,0)
IFNA(B5,0)
IFNA(A7,0)
AND(TRUE,"x")
AND(TRUE,FALSE)
AND(A1:A5)
AND(1,0)
OR(FALSE,0)
OR(TRUE,A7)
OR(A1:A3>2)
XOR(TRUE,TRUE,TRUE)
XOR(TRUE,TRUE)
XOR(A1:A2)
NOT(0)
NOT(1)
NOT(B5)
NOT(A1>3)
ISBLANK(B3)
ISBLANK(A1)
ISBLANK(A1:A2)
ISERR(A7)
ISERR(B5)
ISNA(A7)
ISERROR(A7)
ISERROR(A1)
ISNUMBER(B1)
ISNUMBER(A1)
ISNUMBER(B2)
ISTEXT(B1)
ISTEXT(A1)
ISNONTEXT(B1)
ISNONTEXT(B3)
ISLOGICAL(B2)
ISLOGICAL(1)
ISODD(TRUE)
ISODD(B1)
ISEVEN(0)
ISODD(-1)
ISEVEN(2.9)
ISODD(-3.5)
TYPE(B3)
TYPE(B5)
TYPE(A1)
TYPE(B4)
TYPE(B2)
TYPE({1,2})
ERROR.TYPE(B5)
ERROR.TYPE(A7)
ERROR.TYPE(5)
ERROR.TYPE(1/0)
ERROR.TYPE(SQRT(-1))
CELL("ROW",A100:A100)
CELL("col",C5:D6)
CELL("address",AB1:AB1)
CELL("row")
CELL("contents",B4:B5)
CELL("contents",A3)
CELL("type",B4)
CELL("type",A1)
CELL("type",B3)
CELL(" row")
CELL(5)
CELL("bogus",B5:B5)
CELL("width",A1)
ISREF(A1:B2)
ISREF(5)
ISFORMULA(D15)
ISFORMULA(A1)
GETPIVOTDATA("x",A1)
""".strip().splitlines()

# Deliberate differences: formula -> (our result, reason).
LO_DOMAIN = "LibreOffice gives #VALUE! for an argument outside the domain; the function's own error is kept"
LO_BOOL = "LibreOffice stores booleans (and reads empty cells) as numbers; here a boolean cell is no number"
MEND_TEXT = "a direct numeric text or boolean counts as its number, as spreadsheets read it; LibreOffice refuses it in lists"
TEXT_TRUE = "text is read as arithmetic reads it, and the text TRUE is no number there; LibreOffice reads it as 1"
RANGE_ARG = "a range given where one value is read computes the function element by element (an array that spills)"
DYNAMIC = "array operations evaluate element by element without array entry"
OVERRIDES = {
    "ABS(A1:A2)": ("{n:1;n:2}", RANGE_ARG),
    "ISBLANK(A1:A2)": ("{b:FALSE;b:FALSE}", RANGE_ARG),
    "SQRT(-1)": ("e:#NUM!", LO_DOMAIN),
    "SQRTPI(-1)": ("e:#NUM!", LO_DOMAIN),
    "LN(0)": ("e:#NUM!", LO_DOMAIN),
    "LN(-1)": ("e:#NUM!", LO_DOMAIN),
    "LOG(5,1)": ("e:#DIV/0!", "the logarithm to base 1 divides by log(1) = 0: #DIV/0!, as spreadsheets give (LibreOffice: #VALUE!)"),
    "LOG(-1,10)": ("e:#NUM!", LO_DOMAIN),
    "LOG(10,-2)": ("e:#NUM!", LO_DOMAIN),
    "LOG10(0)": ("e:#NUM!", LO_DOMAIN),
    "ACOSH(0.5)": ("e:#NUM!", LO_DOMAIN),
    "ATANH(1)": ("e:#NUM!", LO_DOMAIN),
    "ACOTH(1)": ("e:#NUM!", LO_DOMAIN),
    "ACOTH(0.5)": ("e:#NUM!", LO_DOMAIN),
    "QUOTIENT(7,0)": ("e:#DIV/0!", "a zero divisor is #DIV/0!; LibreOffice gives #VALUE!"),
    "FACT(-1)": ("e:#NUM!", LO_DOMAIN),
    "FACT(171)": ("e:#NUM!", LO_DOMAIN),
    "FACTDOUBLE(-1)": ("e:#NUM!", LO_DOMAIN),
    "COMBIN(2,8)": ("e:#NUM!", LO_DOMAIN),
    "COMBIN(-1,0)": ("e:#NUM!", LO_DOMAIN),
    "COMBINA(-1,2)": ("e:#NUM!", LO_DOMAIN),
    "MULTINOMIAL(-1,2)": ("e:#NUM!", LO_DOMAIN),
    "MINVERSE({1,2;2,4})": ("e:#NUM!", LO_DOMAIN),
    "RANDBETWEEN(5,1)": ("e:#NUM!", LO_DOMAIN),
    "AGGREGATE(14,6,A1:A5,0)": ("e:#NUM!", LO_DOMAIN),
    "ERROR.TYPE(SQRT(-1))": ("n:6.0", LO_DOMAIN),
    "SQRT(A8)": ("e:#VALUE!", TEXT_TRUE),
    "POWER(0,0)": ("e:#NUM!", "0 to the power 0 is undefined: #NUM! as spreadsheets give"),
    "POWER(-8,1/3)": ("e:#NUM!", "a negative base to a fractional power is #NUM!, as spreadsheets give; LibreOffice takes the odd root"),
    "ATAN2(0,0)": ("e:#DIV/0!", "the angle of the origin is #DIV/0!, as spreadsheets give; LibreOffice gives 0"),
    "COT(0)": ("e:#DIV/0!", "a reciprocal of zero is #DIV/0!, as spreadsheets give"),
    "CSC(0)": ("e:#DIV/0!", "a reciprocal of zero is #DIV/0!, as spreadsheets give"),
    "COTH(0)": ("e:#DIV/0!", "a reciprocal of zero is #DIV/0!, as spreadsheets give"),
    "CSCH(0)": ("e:#DIV/0!", "a reciprocal of zero is #DIV/0!, as spreadsheets give"),
    "ROUND(5E-324,0)": ("n:0.0", "LibreOffice fails on a subnormal number"),
    "MROUND(10,-3)": ("e:#NUM!", "a multiple of the other sign is #NUM!, as spreadsheets give"),
    "MROUND(6.05,0.1)": ("n:6.1", "rounding acts on the decimal value shown (6.05 / 0.1 is 60.5, not 60.49999999999999)"),
    "FLOOR.MATH(2.5,2,\"x\")": ("n:2.0", "a text mode counts as not set"),
    "SUM(\"5\",TRUE,2)": ("n:8.0", MEND_TEXT),
    "AVERAGE(1,2,\"3\")": ("n:2.0", MEND_TEXT),
    "PRODUCT(2,\"3\")": ("n:6.0", MEND_TEXT),
    "SUM(B1:B4)": ("n:0.0", LO_BOOL),
    "AVERAGE(B1:B4)": ("e:#DIV/0!", LO_BOOL),
    "MAX(B1:B4)": ("n:0.0", LO_BOOL),
    "MIN(B1:B4)": ("n:0.0", LO_BOOL),
    "PRODUCT(B1:B4)": ("n:0.0", LO_BOOL),
    "COUNT(A1:B5)": ("n:5.0", LO_BOOL),
    "COUNT(B1:B5,A7)": ("n:0.0", LO_BOOL),
    "SUBTOTAL(2,A1:B5)": ("n:5.0", LO_BOOL),
    "SUBTOTAL(9,B1:B4)": ("n:0.0", LO_BOOL),
    "SUBTOTAL(1,B1:B4)": ("e:#DIV/0!", LO_BOOL),
    "AGGREGATE(9,6,E10:E14)": ("n:4.0", LO_BOOL),
    "AGGREGATE(1,6,E10:E14)": ("n:2.0", LO_BOOL),
    "AGGREGATE(2,6,E10:E14)": ("n:2.0", LO_BOOL),
    "SUMXMY2(B1:B3,A1:A3)": ("n:0.0", "the pairs where either value is a text, a boolean or blank are skipped, as spreadsheets do (LibreOffice reads them as numbers)"),
    "SERIESSUM(2,1,2,B1:B2)": ("e:#VALUE!", LO_BOOL + "; every coefficient must be a number"),
    "MULTINOMIAL(A3:A4,B3)": ("e:#VALUE!", LO_BOOL + "; an empty argument is no whole number"),
    "ISNUMBER(B2)": ("b:FALSE", LO_BOOL),
    "ISODD(TRUE)": ("e:#VALUE!", LO_BOOL),
    "TYPE(B2)": ("n:4.0", LO_BOOL),
    "SUM(A1:A5*2)": ("n:30.0", DYNAMIC),
    "OR(A1:A3>2)": ("b:TRUE", DYNAMIC),
    "SUMXMY2({1,2;3,4},{1,2,3,4})": ("n:0.0", "only the counts of the two lists are compared"),
    "SUMPRODUCT(\"a\")": ("e:#VALUE!", "a text argument is #VALUE!"),
    "AGGREGATE(20,0,A1)": ("e:#NUM!", "an unknown function number is #NUM!"),
    "AGGREGATE(20,0,B5)": ("e:#DIV/0!", "an error among the values wins over a bad function number"),
    "AGGREGATE(9,8,E10:E14)": ("e:#N/A", "options outside 0 to 7 skip nothing and are not refused"),
    "AGGREGATE(13,0,A1:A5)": ("e:#N/A", "no repeated number: #N/A, as MODE.SNGL gives (LibreOffice gives #VALUE! for both)"),
    "MDETERM(5)": ("e:#VALUE!", "a scalar is no matrix"),
    "COMBINA(0,0)": ("n:1.0", "COMBINA(0, 0) is 1: one empty selection"),
    "GCD(1E+20,4)": ("e:#NUM!", "values beyond 2^63 are refused"),
    "LCM(0,1E+300)": ("e:#NUM!", "every value is tested, also after a zero"),
    "RANDBETWEEN(1.5,1.7)": ("e:#NUM!", "no whole number lies between the bounds"),
    "COLUMNS(\"text\")": ("n:1.0", "any scalar has one column"),
    "CELL(\"width\",A1)": ("n:8.0", "the width is reported as 8"),
    "N(A1:A2)": ("n:1.0", "N of a range or an array is N of its first value"),
    "SUMXMY2(A1:A3,A1:A4)": ("e:#N/A", "arrays of different sizes give #N/A, as spreadsheets document (LibreOffice: #VALUE!)"),
    "SUMPRODUCT(A1:A2,B1:B2)": ("n:0.0", "booleans and texts in the arrays count as 0, as spreadsheets do (LibreOffice counts TRUE as 1 and reads numeric text)"),
    "GETPIVOTDATA(\"x\",A1)": ("e:#N/A", "no pivot table is consulted: #N/A"),
}


# Names that workbooks store with the "_xlfn." prefix.
XLFN = ["ACOTH", "ACOT", "COTH", "COT", "CSCH", "CSC", "SECH", "SEC", "CEILING.MATH",
        "FLOOR.MATH", "CEILING.PRECISE", "FLOOR.PRECISE", "AGGREGATE",
        "COMBINA", "MUNIT", "IFS", "SWITCH", "XOR", "IFNA", "ISFORMULA", "PERCENTOF"]
RESULT_COLUMN = 11  # K


def stored(formula):
    return "=" + lo.with_xlfn(formula, XLFN)


def main():
    lo.need_soffice()
    cases = [lo.parse_case(c) for c in CASES if c.strip()]
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Sheet1"
    for cell, value in INPUTS:
        lo.put_value(ws[cell], stored(value[1]) if isinstance(value, tuple) else value)
    for r in HIDDEN_ROWS:
        ws.row_dimensions[r].hidden = True
    placed = []
    row = 1
    for formula, rows, cols in cases:
        anchor = "%s%d" % (get_column_letter(RESULT_COLUMN), row)
        shape = None if rows == 1 and cols == 1 else (rows, cols)
        lo.put_formula(ws, anchor, stored(formula), shape)
        placed.append((anchor, formula, shape))
        row += rows
    back = lo.recalculated(wb, "functions1")["Sheet1"]

    with open(os.path.join(HERE, "functions1_fixture.tsv"), "w") as f:
        f.write("# Input cells of functions1_golden.tsv (Sheet1), written by gen_functions1_golden.py.\n")
        f.write("# cell\tkind\tvalue\tformula; 'hidden' lines name hidden rows (1-based).\n")
        for r in HIDDEN_ROWS:
            f.write("hidden\t%d\n" % r)
        for cell, value in INPUTS:
            if isinstance(value, tuple):
                line = (cell, "formula", lo.encode_cell(back[cell]), value[1])
            else:
                line = (cell, "value", lo.encode(value), "")
            f.write("\t".join(line) + "\n")

    with open(os.path.join(HERE, "functions1_golden.tsv"), "w") as f:
        f.write("# Worksheet-function cases evaluated in Sheet1 at the given cell, with\n")
        f.write("# LibreOffice's results; written by gen_functions1_golden.py.\n")
        f.write("# cell\tformula\tlibreoffice\tours (deliberate difference)\treason\n")
        for anchor, formula, shape in placed:
            if shape:
                got = lo.array_code(lo.encode_block(back, anchor, shape))
            else:
                got = lo.encode_cell(back[anchor])
            ours, reason = OVERRIDES.get(formula, ("", ""))
            f.write("\t".join([anchor, formula, got, ours, reason]) + "\n")
    formulas = {p[1] for p in placed}
    for f in OVERRIDES:
        if f not in formulas:
            print("override for a formula that is no case:", f)
    print("%d cases" % len(placed))


if __name__ == "__main__":
    main()

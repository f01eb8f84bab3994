"""The functions real workbooks use most, called with edge arguments, against
the results LibreOffice computed and cached for the same formulas
(tests/fixtures/calc/gen_function_crosscheck_libreoffice.py writes the
cases and lists the values they read). Where LibreOffice departs from the
functions' documentation, KNOWN holds the documented result and why."""
import datetime
from pathlib import Path

import pytest

from support import plain
from tabvell import Workbook

FIXTURES = Path(__file__).resolve().parents[1] / "fixtures" / "calc"
NAME = "function_crosscheck_libreoffice"
COLUMN = 12  # column M

# LibreOffice has no truth-value cells (a TRUE in a cell is the number 1
# there), reads numeric text typed into a function's arguments as an error,
# and saves its "invalid argument" error as #VALUE! where the functions'
# documentation gives #NUM! or #DIV/0!.
BOOLEAN_CELLS = "a truth value in a cell is no number to a range read (LibreOffice stores it as 1 or 0)"
TRUTH_TEXT = "TRUE joined to text is the text TRUE (LibreOffice gives 1)"
TYPED_TEXT = "numeric text and truth values typed as arguments are numbers (LibreOffice gives #VALUE!)"
INVALID = "the documented error (LibreOffice saves its invalid-argument error as #VALUE!)"
CALENDAR = "the 1900 calendar before March 1900, its day 60 and day 0 as the date functions keep them"
EXPONENT = "an exponent of two digits, as a General cell shows it (LibreOffice writes three)"
BLANK_KEY = "a blank key finds nothing (LibreOffice takes it for an empty text, above every number)"

# formula (as LibreOffice saved it): (expected, reason), where LibreOffice
# gives another result.
KNOWN = {
    "=SUM(B1:B6)": (2.0, BOOLEAN_CELLS),
    "=SUM(A1:A3,B2)": (6.0, BOOLEAN_CELLS),
    "=SUM(A1:B6)": (9.5, BOOLEAN_CELLS),
    '=COUNTIF(B1:B12,"<1")': (2.0, BOOLEAN_CELLS),
    "=COUNT(B1:B12)": (4.0, BOOLEAN_CELLS),
    "=COUNT(A1:E12)": (30.0, BOOLEAN_CELLS),
    "=PRODUCT(B1:B6)": (2.0, BOOLEAN_CELLS),
    "=SUMSQ(B1:B6)": (4.0, BOOLEAN_CELLS),
    "=SUMPRODUCT(B1:B6)": (2.0, BOOLEAN_CELLS),
    "=MIN(B1:B6)": (2.0, BOOLEAN_CELLS),
    "=MEDIAN(B1:B6)": (2.0, BOOLEAN_CELLS),
    "=AVERAGE(B1:B6)": (2.0, BOOLEAN_CELLS),
    "=AVERAGE(B2)": ("#DIV/0!", BOOLEAN_CELLS),
    "=SUBTOTAL(2,B1:B12)": (4.0, BOOLEAN_CELLS),
    "=A1=TRUE()": (False, "a number never equals a truth value (LibreOffice's TRUE is 1)"),
    "=B2=1": (False, "a number never equals a truth value (LibreOffice's TRUE is 1)"),
    '="z"<TRUE()': (True, "truth values sort above texts (LibreOffice's TRUE is 1)"),
    "=LEFT(TRUE(),2)": ("TR", TRUTH_TEXT),
    "=LEN(TRUE())": (4.0, TRUTH_TEXT),
    '=CONCATENATE(C1,"-",A1,TRUE())': ("apple-1TRUE", TRUTH_TEXT),
    '=TRUE()&""': ("TRUE", TRUTH_TEXT),
    '=B6&"!"': ("FALSE!", TRUTH_TEXT),
    '=SUM(1,"2",TRUE())': (4.0, TYPED_TEXT),
    '=SUMSQ(A1:A3,"2")': (18.0, TYPED_TEXT),
    '=NPV(0.1,1,"2",TRUE())': (3.313298271975958, TYPED_TEXT),
    '=MAX(-1,"5")': (5.0, TYPED_TEXT),
    '=STDEV(1,"2",TRUE())': (0.5773502691896257, TYPED_TEXT),
    "=IF(C7,1,2)": ("#VALUE!", "a text is no condition, even one of digits (LibreOffice reads it as a number)"),
    "=IF(B4,1,2)": ("#VALUE!", "a text is no condition, even one of digits (LibreOffice reads it as a number)"),
    "=CEILING(4.2,-2)": ("#NUM!", INVALID),
    "=FLOOR(4.2,0)": ("#DIV/0!", INVALID),
    "=QUOTIENT(7,0)": ("#DIV/0!", INVALID),
    "=SQRT(-1)": ("#NUM!", INVALID),
    "=LN(0)": ("#NUM!", INVALID),
    "=LOG(1,1)": ("#DIV/0!", INVALID),
    "=FACT(171)": ("#NUM!", INVALID),
    "=FACT(-1)": ("#NUM!", INVALID),
    "=COMBIN(2,5)": ("#NUM!", INVALID),
    "=DATE(-1,1,1)": ("#NUM!", INVALID),
    "=NETWORKDAYS.INTL(D1,D3,8)": ("#NUM!", INVALID),
    '=DATEDIF(D3,D1,"y")': ("#NUM!", INVALID),
    '=DATEDIF(D1,D3,"x")': ("#NUM!", INVALID),
    "=WEEKDAY(D7,4)": ("#NUM!", INVALID),
    "=TIME(-1,0,0)": ("#NUM!", INVALID),
    "=TIME(0,-1,0)": ("#NUM!", INVALID),
    "=RATE(0,-100,1000)": ("#NUM!", INVALID),
    "=IPMT(0.05,11,10,1000)": ("#NUM!", INVALID),
    "=LARGE(A1:A12,0)": ("#NUM!", INVALID),
    "=LARGE(A1:A12,12)": ("#NUM!", INVALID),
    "=SMALL(A1:A12,-1)": ("#NUM!", INVALID),
    "=QUARTILE(A1:A12,5)": ("#NUM!", INVALID),
    "=PERCENTILE(A1:A12,1.1)": ("#NUM!", INVALID),
    "=GEOMEAN(A1:A6)": ("#NUM!", INVALID),
    "=MODE({1,2,3})": ("#N/A", "no value repeats (LibreOffice gives #VALUE!)"),
    "=MODE(F1:F6)": ("#N/A", "no value repeats (LibreOffice gives #VALUE!)"),
    "=IRR({1,2,3})": ("#NUM!", "no rate is found (LibreOffice gives #N/A)"),
    "=IRR({-1000,100,100,100})": ("#NUM!", "the iteration from 10% does not converge (LibreOffice gives #N/A)"),
    "=RATE(10,100,1000)": ("#NUM!", "no rate is found (LibreOffice gives #N/A)"),
    "=STANDARDIZE(1,2,0)": ("#NUM!", "a standard deviation of 0 (LibreOffice gives #DIV/0!)"),
    "=RANK(100,A1:A12)": ("#N/A", "a number not in the list has no rank"),
    "=CORREL(A1:A3,C1:C3)": ("#N/A", "no pair of numbers: fewer pairs than two"),
    '=COUNTIF(B1:B12,"*")': (4.0, "a pattern matches texts only (LibreOffice matches numbers as their text)"),
    '=COUNTIF(C1:C12,123)': (1.0, "a numeric criterion matches numeric text, as the author program's stored values show"),
    '=VLOOKUP("5",F1:G6,2,FALSE())': ("#N/A", "a text never equals a number (LibreOffice converts it)"),
    "=VLOOKUP(5,F1:G6,3)": ("#REF!", "a column beyond the table"),
    "=HLOOKUP(3,F14:K15,3)": ("#REF!", "a row beyond the table"),
    "=INDEX(F1:G6,7,1)": ("#REF!", "a row beyond the reference"),
    "=INDEX(F1:G6,2,3)": ("#REF!", "a column beyond the reference"),
    "=LOOKUP(7,F1:F6,I1:I5)": ("#N/A", "a result vector shorter than the lookup vector"),
    '=VLOOKUP(A8,{0,"z";1,"y"},2)': ("#N/A", BLANK_KEY),
    '=HLOOKUP(A8,{0,1;"z","y"},2)': ("#N/A", BLANK_KEY),
    "=VLOOKUP(A8,A8,A8,3)": ("#N/A", "a blank key finds nothing, before the index is read, as the author program's "
                             "stored results show"),
    "=MATCH(A8,{0,1})": (1.0, "an approximate MATCH takes a blank key as 0"),
    "=LOOKUP(A8,{0,1})": (0.0, "LOOKUP takes a blank key as 0"),
    "=MROUND(-10,3)": ("#NUM!", "a number and a multiple of different signs"),
    "=MOD(3.3,1.1)": (1.0999999999999996, "the binary values divide, as the author program's MOD does (LibreOffice "
                      "rounds the quotient)"),
    "=MOD(1.2,0.1)": (0.09999999999999987, "the binary values divide, as the author program's MOD does"),
    "=POWER(-8,1/3)": ("#NUM!", "a negative base and a fractional power (LibreOffice takes the odd root)"),
    "=(-8)^(1/3)": ("#NUM!", "a negative base and a fractional power (LibreOffice takes the odd root)"),
    "=POWER(0,0)": ("#NUM!", "0 to the power 0 is undefined"),
    "=0^0": ("#NUM!", "0 to the power 0 is undefined"),
    '=TEXT(-0.4,"0")': ("-0", "a negative number keeps its sign when it rounds to 0"),
    '=FIND("",C1)': (1.0, "an empty text is found at the start position"),
    '=SEARCH("",C1)': (1.0, "an empty text is found at the start position"),
    "=CHAR(0)": ("#VALUE!", "character codes run from 1"),
    '=CODE("")': ("#VALUE!", "an empty text has no first character"),
    "=LEN(1E+020)": (5.0, EXPONENT),
    '=1E+021&""': ("1E+21", EXPONENT),
    '=1.23456789012346E+017&""': ("1.23456789012346E+17", EXPONENT),
    '=1E+020&""': ("1E+20", EXPONENT),
    "=DATE(1900,1,1)": (1.0, CALENDAR),
    "=DATE(1899,12,31)": (693962.0, "a year below 1900 is counted from 1900"),
    "=DATE(10000,1,1)": ("#NUM!", "past the year 9999"),
    "=DAY(0)": (31.0, CALENDAR),
    "=DAY(60)": (29.0, CALENDAR),
    "=DAY(59.9)": (28.0, CALENDAR),
    "=EOMONTH(-1,0)": (0.0, CALENDAR),
    "=EOMONTH(A8,0)": (0.0, CALENDAR),
    "=EOMONTH(D3,-1000000)": (-30392315.0, CALENDAR),
    "=EDATE(D6,-1)": (32.0, CALENDAR),
    "=WEEKDAY(0)": (1.0, CALENDAR),
    "=WEEKDAY(60)": (5.0, CALENDAR),
    "=WEEKDAY(-1)": (7.0, CALENDAR),
    "=NETWORKDAYS(D9,D10,B1)": ("#VALUE!", "a holiday that is a text of no date"),
    '=DATEDIF(D2,DATE(2021,3,1),"yd")': (1.0, "from the anniversary on 28 February"),
    "=DAYS360(D2,D3)": (662.0, "the US method has no rule for the end of February"),
    "=WEEKNUM(D3,1)": (53.0, "the week of 31 December 2021 from Sunday"),
    "=HOUR(1.9999999)": (0.0, "a time is taken to the nearest second"),
    "=MINUTE(0.999999)": (0.0, "a time is taken to the nearest second"),
    "=SECOND(-1)": ("#NUM!", "a negative time"),
    '=TIMEVALUE("25:00")': ("#VALUE!", "no hour 25"),
    '=DATEVALUE("15 January 2020")': (43845.0, "a full month name (LibreOffice reads only its short form)"),
    "=PMT(0.05,10,1000,100,2)": ("#NUM!", "a payment type other than 0 or 1"),
    "=LARGE(A1:A12,1.5)": (10.0, "a k between counts is taken up"),
    "=RATE(10,-100,1000)": (0.0, "ten payments of 100 repay 1000 at no interest (LibreOffice stops at 6e-11)"),
}
# What LibreOffice wrote differently into the XLS file.
KNOWN_XLS = {
    "=PERCENTRANK(F1:F6,4,2)": ("#N/A", "LibreOffice saves this call as the constant #N/A"),
}


def _number(value):
    """openpyxl gives dates and times for numbers shown as such."""
    if isinstance(value, (datetime.datetime, datetime.date, datetime.time, datetime.timedelta)):
        from openpyxl.utils.datetime import to_excel
        return float(to_excel(value))
    return value


def libreoffice_results(kind):
    """(formula, value LibreOffice cached) down column M, read by an
    independent reader: openpyxl for XLSX, xlrd for XLS."""
    openpyxl = pytest.importorskip("openpyxl")
    path = FIXTURES / f"{NAME}.xlsx"
    texts = [c.value for c in openpyxl.load_workbook(path).active["M"]]
    if kind == "xlsx":
        values = [_number(c.value) for c in openpyxl.load_workbook(path, data_only=True).active["M"]]
    else:
        xlrd = pytest.importorskip("xlrd")
        sheet = xlrd.open_workbook(str(FIXTURES / f"{NAME}.xls")).sheet_by_index(0)
        values = [xlrd.error_text_from_code[c.value] if c.ctype == xlrd.XL_CELL_ERROR
                  else bool(c.value) if c.ctype == xlrd.XL_CELL_BOOLEAN else c.value
                  for c in sheet.col(COLUMN)]
    return list(zip(texts, values))


def same(expected, got):
    if expected in (None, "") and got in (None, ""):
        return True
    if isinstance(expected, bool) or isinstance(got, bool):
        return expected is got
    if isinstance(expected, (int, float)) and isinstance(got, float):
        return got == pytest.approx(expected, rel=1e-9, abs=1e-12)
    return expected == got


@pytest.mark.parametrize("kind", ["xlsx", "xls"])
def test_functions_agree_with_libreoffice(kind):
    expected = libreoffice_results(kind)
    wb = Workbook.open(str(FIXTURES / f"{NAME}.{kind}"))
    wb.calculate()
    sheet = wb.get_sheet(0)
    known = dict(KNOWN, **KNOWN_XLS) if kind == "xls" else KNOWN
    differ = []
    for row, (formula, value) in enumerate(expected):
        if formula in known:
            value = known[formula][0]
        got = plain(sheet.get_calculated_value_at(row, COLUMN))
        if not same(value, got):
            differ.append((formula, value, got))
    assert differ == []

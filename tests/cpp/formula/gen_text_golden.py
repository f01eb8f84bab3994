#!/usr/bin/env python3
"""Golden table of the text worksheet functions (measuring, cutting, case,
cleaning, joining, search and replace, code points, character width) and of
the conversions between numbers and text (TEXT, FIXED, DOLLAR, VALUE,
NUMBERVALUE, and numbers joined to text), with the expected results computed
by LibreOffice.

Every case is a call with literal arguments. The script writes one formula
per case into a workbook with openpyxl, lets LibreOffice recalculate it
(`soffice --headless --convert-to xlsx`), reads the results back and writes
text_golden.tsv beside this script:

  formula   the formula text (without "="), as a workbook stores it;
  expected  LibreOffice's result;
  ours      our result where it deliberately differs, else empty;
  reason    why it differs.

The test text_golden_test.cpp evaluates each formula in an empty workbook.
Encodings of results: n:<number>, s:<text>, b:TRUE|FALSE, e:<error
literal>, a:<rows> for an array (rows separated by ";", elements by ",",
each element encoded as above). In texts a backslash escapes: \\t tab, \\n line
feed, \\r carriage return, \\xHH another control character, \\\\ backslash,
\\, comma and \\; semicolon.

Run: python3 tests/cpp/formula/gen_text_golden.py
"""
import os
import sys

import openpyxl

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import libreoffice_golden as lo  # noqa: E402


class E:
    """An error value given as an argument."""
    FORMULA = {"#N/A": "NA()", "#DIV/0!": "(1/0)", "#VALUE!": "(\"a\"+0)", "#NUM!": "SQRT(-1)"}

    def __init__(self, literal):
        self.literal = literal


class A:
    """An array constant."""

    def __init__(self, rows):
        self.rows = rows


def C(function, *args):
    return (function, list(args))


# --- cases --------------------------------------------------------------------
CASES = [
    # LEN and the cutting functions count characters.
    C("LEN", "héllo"), C("LEN", "😀"), C("LEN", ""), C("LEN", True), C("LEN", 1 / 3),
    C("LEN", 12345), C("LEN", -2.5), C("LEN", None), C("LEN", E("#N/A")),
    C("LEN", A([["a", "b"]])), C("LENB", "abc"), C("LEN", "a\tb"),
    C("LEFT", "abc", 10), C("LEFT", "abc", 0), C("LEFT", "abc", -1), C("LEFT", "abc", "x"),
    C("LEFT", "abc", True), C("LEFT", 12345, 2), C("LEFT", "abc"), C("LEFT", "héllo", 2),
    C("LEFT", "abc", "2"), C("LEFT", "abc", 1.9), C("LEFT", E("#DIV/0!"), 1),
    C("LEFT", "abc", E("#N/A")), C("LEFTB", "abc", 2),
    C("RIGHT", "abc", 0), C("RIGHT", "abc", 2), C("RIGHT", "abc", 5), C("RIGHT", "abc"),
    C("RIGHT", "abc", -1), C("RIGHT", "naïve", 3), C("RIGHTB", "abc", 2),
    C("MID", "abcdef", 3, 2), C("MID", "abc", 5, 2), C("MID", "abcdef", 0, 2),
    C("MID", "abc", 1.9, 2.9), C("MID", "abc", 2, -1), C("MID", "abc", "x", 1),
    C("MID", "abc", 2, "x"), C("MID", "héllo", 2, 3), C("MID", 3.14159, 3, 3),
    C("MID", "abc", 1, 1e300), C("MIDB", "abcdef", 2, 3),
    # Case and cleaning.
    C("LOWER", "HeLLo WORLD"), C("LOWER", "ÀÉÎ"), C("LOWER", "ΟΔΟΣ"), C("LOWER", True),
    C("UPPER", "straße"), C("UPPER", "héllo"), C("UPPER", 1.5), C("UPPER", A([["a"]])),
    C("PROPER", "hello WORLD"), C("PROPER", "o'neil 2ND-place"), C("PROPER", "élan vital"),
    C("PROPER", "abc123def"), C("PROPER", "x-y_z"), C("PROPER", "ǆ"),
    C("TRIM", "  a  b  "), C("TRIM", "  a \t\nb  "), C("TRIM", "\u00a0"), C("TRIM", ""),
    C("TRIM", "a\u3000b"), C("TRIM", "   "),
    C("CLEAN", "a\x1fb\x7fc"), C("CLEAN", "a\tb\nc"), C("CLEAN", "ok"),
    C("EXACT", "a", "A"), C("EXACT", "abc", "abc"), C("EXACT", 1, "1"), C("EXACT", True, "TRUE"),
    C("EXACT", "", None), C("EXACT", A([["a"]]), "a"),
    # Repeating and joining.
    C("REPT", "ab", 3), C("REPT", "ab", 0), C("REPT", "", 5), C("REPT", "ab", -1),
    C("REPT", "ab", 2.9), C("REPT", "ab", 16383), C("REPT", "ab", 16384), C("REPT", "é", 16384),
    C("REPT", "ab", None), C("REPT", "ab", "3"), C("REPT", "x", 1e300), C("REPT", 7, 3),
    C("CONCATENATE", "a", 1, True), C("CONCATENATE", "x", None, "y"),
    C("CONCAT", A([[1, 2], [3, 4]]), "x"), C("CONCAT", A([["a", E("#N/A")]])),
    C("CONCAT", "a", 0.1 + 0.2), C("CONCAT", 1e-300, "|"), C("CONCAT", 1 / 3),
    C("CONCAT", 1e15), C("CONCAT", 123456789012345678), C("CONCAT", 1e20), C("CONCAT", -0.5),
    C("CONCAT", 1e-15), C("CONCAT", 0.0001234), C("CONCAT", 1e-10), C("CONCAT", 999999999999999),
    C("TEXTJOIN", "-", True, "a", "", None, "b"), C("TEXTJOIN", "-", False, "a", "", None, "b"),
    C("TEXTJOIN", ", ", True, A([[1, 2], [3, 4]])), C("TEXTJOIN", "-", "yes", "a"),
    C("TEXTJOIN", "-", 1, "a", "b"), C("TEXTJOIN", A([["-", "+"]]), True, "a", "b"),
    C("TEXTJOIN", "", True, "a", "b"), C("TEXTJOIN", "-", True, A([["a", E("#DIV/0!")]])),
    C("TEXTJOIN", "-", "true", "a", "b"), C("TEXTJOIN", "-", None, "a"),
    # Code points.
    C("CHAR", 65), C("CHAR", 65.9), C("CHAR", 0), C("CHAR", 960), C("CHAR", "65"), C("CHAR", 97),
    C("CHAR", 55296), C("CHAR", 1114112), C("CHAR", -1), C("CHAR", True),
    C("CODE", "A"), C("CODE", "abc"), C("CODE", ""), C("CODE", True), C("CODE", "π"),
    C("CODE", 5), C("UNICODE", "AB"), C("UNICODE", ""), C("UNICODE", True), C("UNICODE", "😀"),
    C("UNICHAR", 65), C("UNICHAR", 0), C("UNICHAR", -1), C("UNICHAR", 55296),
    C("UNICHAR", 1114112), C("UNICHAR", 128512), C("UNICHAR", 65.9), C("UNICHAR", "65"),
    C("UNICHAR", True), C("UNICHAR", "x"), C("UNICHAR", 4294967361),
    C("T", "abc"), C("T", 5), C("T", True), C("T", E("#N/A")), C("T", None),
    # Search and replace.
    C("FIND", "b", "abcb"), C("FIND", "b", "abcb", 3), C("FIND", "B", "abc"), C("SEARCH", "B", "abc"),
    C("FIND", "", "abc"), C("FIND", "", "abc", 3), C("FIND", "", "abc", 4), C("FIND", "", ""),
    C("FIND", "b", "abc", 0), C("FIND", "b", "abc", -1), C("FIND", "c", "abc", "2"),
    C("FIND", "c", "abc", 2.9), C("FIND", "a", "abc", None), C("FIND", "x", "éx"),
    C("FIND", "a", A([["abc"]])), C("FIND", 1, 21), C("FINDB", "c", "abc"),
    C("SEARCH", "a?c", "abc"), C("SEARCH", "?", "a?c"), C("SEARCH", "~?", "a?c"),
    C("SEARCH", "b*d", "abcde"), C("SEARCH", "*c", "abc"), C("SEARCH", "É", "xé"),
    C("SEARCH", "b", "ABCB", 3), C("SEARCH", "~*", "a*b"), C("SEARCH", "x?z", "abc"),
    C("SEARCH", "", "abc", 2), C("SEARCHB", "C", "abc"),
    C("SUBSTITUTE", "aaaa", "aa", "b"), C("SUBSTITUTE", "aaaa", "aa", "b", 2),
    C("SUBSTITUTE", "aaaa", "aa", "b", 3), C("SUBSTITUTE", "aaaa", "aa", "b", 0),
    C("SUBSTITUTE", "aaaa", "aa", "b", 1.7), C("SUBSTITUTE", "abc", "", "x"),
    C("SUBSTITUTE", "abc", "", "x", 1), C("SUBSTITUTE", "a-b-c", "-", ""),
    C("SUBSTITUTE", "abc", "b", "xyz"), C("SUBSTITUTE", "abc", "B", "x"),
    C("SUBSTITUTE", A([["abc"]]), "b", "x"), C("SUBSTITUTE", "abc", "b", "x", "1"),
    C("SUBSTITUTE", "abc", "b", "x", None), C("SUBSTITUTE", 1234, 2, 9),
    C("REPLACE", "abcdef", 3, 2, "X"), C("REPLACE", "abcdef", 10, 2, "X"),
    C("REPLACE", "abcdef", 2, 0, "X"), C("REPLACE", "abcdef", 0, 1, "X"),
    C("REPLACE", "abcdef", "two", 1, "X"), C("REPLACE", "abcdef", "2", 1, "X"),
    C("REPLACE", "abcdef", 0, 1, E("#N/A")), C("REPLACE", "abc", 2, -1, "X"),
    C("REPLACE", "héllo", 2, 1, "e"), C("REPLACE", "abc", True, 1, "X"),
    C("REPLACEB", "abcdef", 3, 2, "X"),
    # Numbers as text: FIXED and DOLLAR.
    C("FIXED", 1234.567), C("FIXED", 1234.567, 1), C("FIXED", 1234.567, -2),
    C("FIXED", 1234.567, 2, True), C("FIXED", -1234.5, 0), C("FIXED", 1.005, 2),
    C("FIXED", 0.125, 2), C("FIXED", 2.5, 0), C("FIXED", -2.5, 0), C("FIXED", 1e20, 2),
    C("FIXED", "1234.5", 1), C("FIXED", "x"), C("FIXED", 1234.5, "x"), C("FIXED", 1234.5, 1, None),
    C("FIXED", 1234.5, 1, "TRUE"), C("FIXED", True), C("FIXED", -0.4, 0), C("FIXED", -0.001),
    C("FIXED", 999.995, 2), C("FIXED", 0.5, 0), C("FIXED", 123456789, -3), C("FIXED", 1234.5, 1.9),
    C("DOLLAR", -1234.567), C("DOLLAR", 1234.567, 0), C("DOLLAR", -0.001), C("DOLLAR", 1234.5, "x"),
    C("DOLLAR", 1234.567, -2), C("DOLLAR", 0.5, 0), C("DOLLAR", 1234567.891), C("DOLLAR", "12"),
    C("DOLLAR", 0), C("DOLLAR", -5, 1),
    # VALUE: text read as a spreadsheet reads typed input.
    C("VALUE", " 12 "), C("VALUE", "1e3"), C("VALUE", "1,000"), C("VALUE", True), C("VALUE", None),
    C("VALUE", "50%"), C("VALUE", "$5"), C("VALUE", "(5)"), C("VALUE", "1:30"), C("VALUE", "inf"),
    C("VALUE", "nan"), C("VALUE", "-$1,234.50"), C("VALUE", "($1,234.50)"), C("VALUE", "1,2,3"),
    C("VALUE", "1,23"), C("VALUE", "12,345.6%"), C("VALUE", "%50"), C("VALUE", "$ 5"),
    C("VALUE", "-(5)"), C("VALUE", "( 5 )"), C("VALUE", "1 000"), C("VALUE", "+5"), C("VALUE", ".5"),
    C("VALUE", "5."), C("VALUE", ""), C("VALUE", "25:00"), C("VALUE", "1:30:45"),
    C("VALUE", "1:30:45.5"), C("VALUE", "10 AM"), C("VALUE", "1:30 PM"), C("VALUE", "12:00 AM"),
    C("VALUE", "12:30 am"), C("VALUE", "13:00 PM"), C("VALUE", "1:60"), C("VALUE", "1:30.5"),
    C("VALUE", "1,000,000"), C("VALUE", "1,0000"), C("VALUE", "€5"), C("VALUE", "5%%"),
    C("VALUE", "1E400"), C("VALUE", "-0"), C("VALUE", 12), C("VALUE", "abc"), C("VALUE", "1.5e"),
    C("VALUE", "$-5"), C("VALUE", "-50%"), C("VALUE", "1,000.5e2"), C("VALUE", E("#N/A")),
    C("VALUE", "0x10"), C("VALUE", "1:30:60"),
    # NUMBERVALUE.
    C("NUMBERVALUE", "1.234,5", ",", "."), C("NUMBERVALUE", "1 234.5"), C("NUMBERVALUE", "1.2.3"),
    C("NUMBERVALUE", "1.5", ".", "."), C("NUMBERVALUE", "1.5", ""), C("NUMBERVALUE", " 5 "),
    C("NUMBERVALUE", "9%%"), C("NUMBERVALUE", "5 %"), C("NUMBERVALUE", "1e3"),
    C("NUMBERVALUE", "$5"), C("NUMBERVALUE", "inf"), C("NUMBERVALUE", 1234.5, ",", "."),
    C("NUMBERVALUE", "12,5", ","), C("NUMBERVALUE", "1,234.5"), C("NUMBERVALUE", "%5"),
    C("NUMBERVALUE", "1'234.5", ".", "'"),
    # TEXT through number-format codes.
    C("TEXT", 1234.567, "0.00"), C("TEXT", 1234.567, "#,##0"), C("TEXT", 1234.567, "0%"),
    C("TEXT", 0.1234, "0.0%"), C("TEXT", 0.75, "hh:mm"), C("TEXT", 0.999999, "hh:mm:ss"),
    C("TEXT", 45000, "yyyy-mm-dd"), C("TEXT", 45000, "m/d/yy"), C("TEXT", 60, "mm/dd/yyyy"),
    C("TEXT", 1234.5, "General"), C("TEXT", 1e20, "General"), C("TEXT", 1234.5, "#,##0.00"),
    C("TEXT", 1234.5, "0.000"), C("TEXT", 45000, "d-mmm-yy"), C("TEXT", "abc", "0.00"),
    C("TEXT", True, "0"), C("TEXT", 0.75, "HH:MM"), C("TEXT", 12345.678, "0.00e+00"),
    C("TEXT", 0.5, "h:mm AM/PM"), C("TEXT", 1234.5678, "$#,##0.00"),
    C("TEXT", -1234.5, "#,##0.00;(#,##0.00)"), C("TEXT", 45000, "dddd, mmmm d, yyyy"),
    C("TEXT", 1.5, "[h]:mm"), C("TEXT", "12", "0.00"), C("TEXT", 1234, "0,000.0"),
    C("TEXT", 5, "\"x\"0"), C("TEXT", 0, "0;-0;\"zero\""), C("TEXT", 12.5, "# ?/?"),
    C("TEXT", 45000.75, "yyyy-mm-dd hh:mm:ss"), C("TEXT", -5, "0"), C("TEXT", "abc", "@@"),
    C("TEXT", 1234, ""), C("TEXT", 1 / 3, "General"), C("TEXT", -0.25, "hh:mm"),
    C("TEXT", 0.000123, "0.00E+00"), C("TEXT", 1234.5, "00000"), C("TEXT", 7, "000"),
    C("TEXT", 45000, "mmm"), C("TEXT", 45000, "ddd"), C("TEXT", 0.5, "0.0"),
    C("TEXT", 1234567, "#,##0,"), C("TEXT", E("#N/A"), "0"), C("TEXT", 5, E("#DIV/0!")),
    C("TEXT", None, "0.00"), C("TEXT", 2.5, "0"), C("TEXT", -2.5, "0"), C("TEXT", 0.5, "#"),
    C("TEXT", 45000.5, "m/d/yyyy h:mm"), C("TEXT", 3.14159, "?.??"),
    # A negative span of time under an elapsed-time code shows with a minus.
    C("TEXT", -3.14159, "[h]:mm:ss.000"), C("TEXT", -0.5, "[h]:mm"), C("TEXT", -1.25, "[mm]:ss"),
    C("TEXT", -1.5, "[h] \"hours\""),
    # Literal text between the whole number and the fraction stays there.
    C("TEXT", 12.5, "# \"and\" ?/?"), C("TEXT", 12.5, "0-?/?"), C("TEXT", 7.125, "# \"in\" ?/8"),
    C("TEXT", 5.4, "0\" x \"#/#"),
    # A comma before the first digit placeholder is shown, not grouping.
    C("TEXT", 1234567, ",0"), C("TEXT", 1234567, ",##0"), C("TEXT", 1234.5, "$,0.00"),
    C("TEXT", -1234567, ",0"), C("TEXT", 0.5, ",0.0%"),
    # Character width.
    C("JIS", "Abc 1"), C("JIS", "ｶﾞｷﾞ"), C("JIS", "ﾜﾞ"), C("JIS", "ﾞ"), C("JIS", "ﾊﾟﾋﾟ"),
    C("ASC", "ガ"), C("ASC", "ひらがな"), C("ASC", "ＡＢＣ１２３"), C("ASC", "パ"),
    C("ASC", "ア\u3000イ"), C("ASC", "ヴ"),
]

BOOL_TEXT = "TRUE and FALSE have the texts TRUE and FALSE, as spreadsheets show them (LibreOffice uses 1 and 0)"
ARRAY = "an array where one text is read lifts the call: one result per element, as current spreadsheets spill it (LibreOffice takes the first element)"
CODE_POINTS = "characters are Unicode code points, not bytes of a code page"
SCIENTIFIC = "from 10^15 on, and below 10^-14, a number shows in scientific form with a two-digit exponent, as a General cell shows it (LibreOffice writes three digits and keeps 16-digit integers)"
EMPTY_FIND = "an empty find_text matches at start_num, as spreadsheets give (LibreOffice refuses it)"
EMPTY_TRUTH = "an empty cell is no truth value: #VALUE! (LibreOffice reads FALSE)"
MINUS_ZERO = "a negative number that rounds to zero keeps its sign, as number formats show it"
CELL_LIMIT = "a text result holds at most 32,767 UTF-16 units, as a cell does"
FRACTION_TEXT = ("literal text between the whole number and the fraction is shown where it stands, as the common "
                 "renderer's documentation has it (LibreOffice drops it, or reads the whole number as text)")
NUMBER_TEXT = "a number joined as text is written with at most 15 significant digits, as a General cell shows it"

OVERRIDES = {
    "LEN(TRUE)": ("n:4.0", BOOL_TEXT),
    "LOWER(TRUE)": ("s:true", BOOL_TEXT),
    "EXACT(TRUE,\"TRUE\")": ("b:TRUE", BOOL_TEXT),
    "CONCATENATE(\"a\",1,TRUE)": ("s:a1TRUE", BOOL_TEXT),
    "CODE(TRUE)": ("n:84.0", BOOL_TEXT),
    "UNICODE(TRUE)": ("n:84.0", BOOL_TEXT),
    "LEN({\"a\",\"b\"})": ("a:n:1.0,n:1.0", ARRAY),
    "UPPER({\"a\"})": ("a:s:A", ARRAY),
    "EXACT({\"a\"},\"a\")": ("a:b:TRUE", ARRAY),
    "FIND(\"a\",{\"abc\"})": ("a:n:1.0", ARRAY),
    "SUBSTITUTE({\"abc\"},\"b\",\"x\")": ("a:s:axc", ARRAY),
    "MID(\"abc\",1,1E+300)": ("s:abc", "counts saturate at the 64-bit range instead of failing"),
    "UPPER(\"straße\")": ("s:STRASSE", "full Unicode upper-casing: the sharp s becomes SS, as spreadsheets give"),
    "CLEAN((\"a\"&CHAR(31)&\"b\x7fc\"))": ("s:ab\x7fc", "CLEAN removes the characters below U+0020 only; U+007F stays"),
    "REPT(\"ab\",16384)": ("e:#VALUE!", CELL_LIMIT),
    "CONCAT(1000000000000000.0)": ("s:1E+15", SCIENTIFIC),
    "CONCAT(1.2345678901234568E+17)": ("s:1.23456789012346E+17", SCIENTIFIC),
    "CONCAT(1E+20)": ("s:1E+20", SCIENTIFIC),
    "CONCAT(1E-15)": ("s:1E-15", SCIENTIFIC),
    "TEXTJOIN(\"-\",TRUE,{\"a\",(1/0)})": ("e:#DIV/0!", "the first error among the texts is the result"),
    "TEXTJOIN(\"-\",$Z$1000,\"a\")": ("e:#VALUE!", EMPTY_TRUTH),
    "FIXED(1234.5,1,$Z$1000)": ("e:#VALUE!", EMPTY_TRUTH),
    "CHAR(0)": ("e:#VALUE!", "code point 0 is no character: #VALUE!, as spreadsheets give"),
    "UNICHAR(0)": ("e:#VALUE!", "code point 0 is no character: #VALUE!, as spreadsheets give"),
    "UNICHAR(55296)": ("e:#N/A", "half of a surrogate pair is no character: #N/A, as documented"),
    "CODE(\"π\")": ("n:960.0", CODE_POINTS),
    "CODE(\"\")": ("e:#VALUE!", "the empty text has no first character: #VALUE!, as spreadsheets give"),
    "FIND(\"\",\"abc\")": ("n:1.0", EMPTY_FIND),
    "FIND(\"\",\"abc\",3)": ("n:3.0", EMPTY_FIND),
    "SEARCH(\"\",\"abc\",2)": ("n:2.0", EMPTY_FIND),
    "FIXED(-0.4,0)": ("s:-0", MINUS_ZERO),
    "FIXED(-0.001)": ("s:-0.00", MINUS_ZERO),
    "DOLLAR(-0.001)": ("s:-$0.00", MINUS_ZERO),
    "VALUE(TRUE)": ("e:#VALUE!", "VALUE of a truth value is #VALUE!, as spreadsheets give"),
    "VALUE($Z$1000)": ("e:#VALUE!", "the empty text is no number"),
    "VALUE(\"1E400\")": ("e:#VALUE!", "a number beyond the double range is no number"),
    "NUMBERVALUE(\"1 234.5\")": ("n:1234.5", "blanks inside the text are ignored"),
    "NUMBERVALUE(\"1,234.5\")": ("n:1234.5", "the default group separator is the comma (LibreOffice takes it from its locale)"),
    "NUMBERVALUE(\"12,5\",\",\")": ("e:#VALUE!", "the decimal separator given equals the default group separator: #VALUE!"),
    "NUMBERVALUE(1234.5,\",\",\".\")": ("n:12345.0", "a number is first turned into its text, whose point is then a group separator"),
    "TEXT(0.999999,\"hh:mm:ss\")": ("s:00:00:00", "times round to the nearest second, and a time that rounds up to midnight shows 00:00:00, as a cell shows it"),
    "TEXT(60,\"mm/dd/yyyy\")": ("s:02/29/1900", "serial 60 is 29 February 1900 in the 1900 date system, as stored files rely on"),
    "TEXT(1E+20,\"General\")": ("s:1E+20", "General as a cell shows it"),
    "TEXT(0.3333333333333333,\"General\")": ("s:0.333333333", "General as a cell shows it: eleven characters"),
    "TEXT(12345.678,\"0.00e+00\")": ("s:1.23e+04", "the exponent letter keeps the case the code gives it"),
    "TEXT(-0.25,\"hh:mm\")": ("e:#VALUE!", "a negative time cannot be shown (a cell shows #####): #VALUE!"),
    "TEXT(12.5,\"# \"\"and\"\" ?/?\")": ("s:12 and 1/2", FRACTION_TEXT),
    "TEXT(12.5,\"0-?/?\")": ("s:12-1/2", FRACTION_TEXT),
    "TEXT(7.125,\"# \"\"in\"\" ?/8\")": ("s:7 in 1/8", FRACTION_TEXT),
    "JIS(\"Abc 1\")": ("s:Ａｂｃ\u3000１", "the space becomes the ideographic space"),
    "JIS(\"ﾜﾞ\")": ("s:ワ\u309b", "only the letters with a voiced form in the half-width set combine with the sound mark"),
    "ASC(\"ア\u3000イ\")": ("s:ｱ ｲ", "the ideographic space becomes a space"),
}

# Names that workbooks store with the "_xlfn." prefix; LibreOffice reads
# them only in that form.
XLFN = {"CONCAT", "TEXTJOIN", "NUMBERVALUE", "UNICHAR", "UNICODE"}


def number_text(v):
    v = float(v)
    if v == int(v) and abs(v) < 1e15:
        return str(int(v))
    return repr(v).upper()


def string_literal(s):
    """A formula expression for the text: quoted runs joined with CHAR() for
    the control characters, which a quoted text cannot hold."""
    parts, run = [], ""
    for ch in s:
        if ord(ch) < 0x20:
            if run:
                parts.append('"' + run.replace('"', '""') + '"')
                run = ""
            parts.append("CHAR(%d)" % ord(ch))
        else:
            run += ch
    if run or not parts:
        parts.append('"' + run.replace('"', '""') + '"')
    return parts[0] if len(parts) == 1 else "(" + "&".join(parts) + ")"


# An empty cell: how a formula passes an Empty value (an omitted argument
# would mean the function's default to LibreOffice).
EMPTY_CELL = "$Z$1000"


def formula_arg(v):
    if v is None:
        return EMPTY_CELL
    if isinstance(v, bool):
        return "TRUE" if v else "FALSE"
    if isinstance(v, (int, float)):
        return number_text(v)
    if isinstance(v, str):
        return string_literal(v)
    if isinstance(v, E):
        return E.FORMULA.get(v.literal, v.literal)
    if isinstance(v, A):
        return "{" + ";".join(",".join(formula_arg(x) for x in row) for row in v.rows) + "}"
    raise TypeError(v)


def formula_of(case):
    name, args = case
    return "%s(%s)" % (name, ",".join(formula_arg(a) for a in args))


def escape(s):
    out = []
    for ch in s:
        special = {"\\": "\\\\", "\t": "\\t", "\n": "\\n", "\r": "\\r", ",": "\\,",
                   ";": "\\;"}.get(ch)
        if special is None and (ord(ch) < 0x20 or ord(ch) == 0x7F):
            special = "\\x%02x" % ord(ch)
        out.append(special or ch)
    return "".join(out)


def stored(formula):
    return "=" + lo.with_xlfn(formula, XLFN)


def main():
    lo.need_soffice()
    formulas = [formula_of(c) for c in CASES]
    if len(set(formulas)) != len(formulas):
        sys.exit("duplicate cases")
    wb = openpyxl.Workbook()
    ws = wb.active
    for row, f in enumerate(formulas, start=1):
        ws.cell(row=row, column=1, value=stored(f))
    back = lo.recalculated(wb, "text").active
    results = [back.cell(row=r, column=1) for r in range(1, len(formulas) + 1)]

    with open(os.path.join(HERE, "text_golden.tsv"), "w", encoding="utf-8") as f:
        f.write("# Text-function cases with LibreOffice's results; written by gen_text_golden.py.\n")
        f.write("# formula\texpected\tours (deliberate difference)\treason\n")
        for case, formula, cell in zip(CASES, formulas, results):
            # Every case gives one value: a missing one is the empty text.
            got = lo.encode_cell(cell, empty="s:", text=escape)
            ours, reason = OVERRIDES.get(formula, ("", ""))
            if ours.startswith("s:"):
                ours = "s:" + escape(ours[2:])
            fields = [escape(formula).replace("\\,", ",").replace("\\;", ";"), got, ours, reason]
            f.write("\t".join(fields) + "\n")
    for formula in OVERRIDES:
        if formula not in formulas:
            print("override for a formula that is no case:", formula)
    print("%d cases" % len(formulas))


if __name__ == "__main__":
    main()

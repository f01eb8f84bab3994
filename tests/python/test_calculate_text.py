"""Text functions and the conversions between text and numbers through
Workbook.calculate."""

import math

import pytest

from support import calculated


def value(sheet, address):
    v = sheet.get_calculated_value(address)
    if v.is_error:
        return v.as_error()
    if v.is_text:
        return v.as_text()
    if v.is_boolean:
        return v.as_boolean()
    return v.as_number()


CASES = [
    ("=LEN(A1)", 5),
    ("=MID(A1,2,3)", "éll"),
    ("=UPPER(A1)&\"!\"", "HÉLLO!"),
    ("=SUBSTITUTE(A2,\"a\",\"o\",2)", "banona"),
    ("=SEARCH(\"N*A\",A2)", 3),
    ("=TEXTJOIN(\"-\",TRUE,A1:A3)", "héllo-banana"),
    ("=TEXTJOIN(\"-\",FALSE,A1:A3)", "héllo-banana-"),
    ("=CONCAT(A1:A2,1/4)", "héllobanana0.25"),
    ("=TEXT(1234.567,\"#,##0.00\")", "1,234.57"),
    ("=VALUE(\"$1,234.50\")", 1234.5),
    ("=TEXTBEFORE(A2,\"n\",-1)", "bana"),
    ("=FIXED(-1234.5,0)", "-1,235"),
    ("=REPT(\"ab\",16384)", "#VALUE!"),
    ("=(0.1+0.2)&\"\"", "0.3"),
    ("=\"(5)\"+\"50%\"", -4.5),
]


@pytest.mark.parametrize("formula, expected", CASES, ids=[f for f, _ in CASES])
def test_text_functions(formula, expected):
    sheet = calculated({"A1": "héllo", "A2": "banana"}, {"B1": formula})
    got = value(sheet, "B1")
    if isinstance(expected, float):
        assert got == pytest.approx(expected, rel=1e-15)
    else:
        assert got == expected


def test_text_results_spill():
    sheet = calculated({"A1": "x"}, {"B1": "=TEXTSPLIT(\"1,2;3\",\",\",\";\")", "E1": "=LEN({\"a\";\"bcd\"})"})
    assert [value(sheet, a) for a in ("B1", "C1", "B2", "C2")] == ["1", "2", "3", "#N/A"]
    assert [value(sheet, a) for a in ("E1", "E2")] == [1, 3]


def test_negative_zero_is_stored_as_zero():
    sheet = calculated({}, {"A1": "=-0", "A2": "=0*-1"})
    for a in ("A1", "A2"):
        assert math.copysign(1, value(sheet, a)) == 1

"""Engineering, numeral, complex-number, unit-conversion and database
functions through Workbook.calculate."""

import cmath
import math

import pytest

from support import calculated


def value(sheet, address):
    v = sheet.get_calculated_value(address)
    if v.is_error:
        return v.as_error()
    if v.is_number:
        return v.as_number()
    return v.as_text()


def complex_of(text):
    return complex(text.replace("i", "j")) if text not in ("i", "-i") else complex(text.replace("i", "1j"))


CASES = [
    ("=IMPRODUCT(\"3+4i\",A1)", complex(3, 4) * complex(1, -1)),
    ("=IMEXP(\"1+2i\")", cmath.exp(complex(1, 2))),
    ("=IMSQRT(\"-4\")", 2j),
    ("=IMABS(\"3+4i\")", 5),
    ("=COMPLEX(2,-1,\"j\")", "2-j"),
    ("=HEX2DEC(\"FFFFFFFFFF\")", -1),
    ("=DEC2HEX(255,4)", format(255, "04X")),
    ("=BIN2OCT(\"1000000000\")", "7777777000"),
    ("=BITXOR(13,25)", 13 ^ 25),
    ("=BITLSHIFT(1,47)", 1 << 47),
    ("=ROMAN(1999,4)", "MIM"),
    ("=ARABIC(\"mcmxc\")", 1990),
    ("=BASE(35,36,3)", "00Z"),
    ("=DECIMAL(\"zap\",36)", int("zap", 36)),
    ("=CONVERT(100,\"C\",\"F\")", 212),
    ("=CONVERT(1,\"cm2\",\"m2\")", 1e-4),
    ("=CONVERT(1,\"kibyte\",\"bit\")", 8192),
    ("=BESSELJ(50,1)", -0.09751182812517514),  # beyond where the plain series fails
    ("=DELTA(1,TRUE)", 1),
    ("=GESTEP(-1)", 0),
    ("=CONVERT(1,\"J\",\"W\")", "#N/A"),
    ("=BIN2HEX(\"102\",\"x\")", "#VALUE!"),
]


@pytest.mark.parametrize("formula, expected", CASES, ids=[f for f, _ in CASES])
def test_engineering_functions(formula, expected):
    sheet = calculated({"A1": "1-i"}, {"B1": formula})
    got = value(sheet, "B1")
    if isinstance(expected, complex):
        assert isinstance(got, str)
        z = complex_of(got)
        assert abs(z - expected) <= 1e-14 * abs(expected)
    elif isinstance(expected, str):
        assert got == expected
    else:
        assert got == pytest.approx(expected, rel=1e-14, abs=1e-300)


def test_lifted_engineering_calls_spill():
    sheet = calculated({"A1": "101", "A2": "111", "A3": "2"},
                       {"B1": "=BIN2DEC(A1:A3)", "C1": "=IMREAL({\"3+4i\",\"-2-j\"})"})
    assert [value(sheet, a) for a in ("B1", "B2", "B3")] == [5, 7, "#NUM!"]
    assert [value(sheet, a) for a in ("C1", "D1")] == [3, -2]


DATABASE = {
    "A1": "Name", "B1": "Type", "C1": "Price",
    "A2": "apple", "B2": "fruit", "C2": 1.5,
    "A3": "carrot", "B3": "veg", "C3": 0.8,
    "A4": "banana", "B4": "fruit", "C4": 0.25,
    "A5": "kiwi", "B5": "Fruit", "C5": 2.5,
    "E1": "Type", "E2": "fruit",
    "F1": "Price", "F2": ">1",
    "G1": "Name", "G2": "=apple", "G3": "c*",
}
FRUIT = [1.5, 0.25, 2.5]

DATABASE_CASES = [
    ("=DSUM(A1:C5,\"Price\",E1:E2)", sum(FRUIT)),
    ("=DAVERAGE(A1:C5,3,E1:E2)", sum(FRUIT) / 3),
    ("=DCOUNT(A1:C5,\"price\",F1:F2)", 2),
    ("=DMAX(A1:C5,\"Price\",E1:E2)", 2.5),
    ("=DMIN(A1:C5,\"Price\",E1:E2)", 0.25),
    ("=DPRODUCT(A1:C5,\"Price\",E1:E2)", math.prod(FRUIT)),
    ("=DSTDEV(A1:C5,\"Price\",E1:E2)", math.sqrt(sum((x - sum(FRUIT) / 3) ** 2 for x in FRUIT) / 2)),
    ("=DVARP(A1:C5,\"Price\",E1:E2)", sum((x - sum(FRUIT) / 3) ** 2 for x in FRUIT) / 3),
    ("=DGET(A1:C5,\"Name\",G1:G2)", "apple"),
    ("=DSUM(A1:C5,\"Price\",G1:G3)", 1.5 + 0.8),  # OR across condition rows
    ("=DCOUNTA(A1:C5,\"Name\",E1)", 4),  # a header alone selects every record
    ("=DGET(A1:C5,\"Name\",E1:E2)", "#NUM!"),
    ("=DGET(A1:C5,\"Name\",F1)", "#NUM!"),
    ("=DSUM(A1:C5,\"Nope\",E1:E2)", "#VALUE!"),
]


@pytest.mark.parametrize("formula, expected", DATABASE_CASES, ids=[f for f, _ in DATABASE_CASES])
def test_database_functions(formula, expected):
    sheet = calculated(DATABASE, {"J1": formula})
    got = value(sheet, "J1")
    if isinstance(expected, str):
        assert got == expected
    else:
        assert got == pytest.approx(expected, rel=1e-14)

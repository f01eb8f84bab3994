"""Date, time and financial functions through Workbook.calculate."""

import datetime

import pytest

from support import calculated, number_or_error


def serial_1900(d):
    return (d - datetime.date(1899, 12, 30)).days


DATE_CASES = [
    ("=DATE(2024,2,29)", serial_1900(datetime.date(2024, 2, 29))),
    ("=DATE(2024,14,1)", serial_1900(datetime.date(2025, 2, 1))),
    ("=EOMONTH(A1,1)", serial_1900(datetime.date(2024, 2, 29))),
    ("=EDATE(A1,-13)", serial_1900(datetime.date(2022, 12, 31))),
    ("=DATEDIF(A1,A2,\"YM\")", 1),
    ("=YEARFRAC(A2,A1,3)", 30 / 365),
    ("=ISOWEEKNUM(A1)", datetime.date(2024, 1, 31).isocalendar()[1]),
    ("=NETWORKDAYS(A1,A2,A3:A4)", 22),  # as numpy's busday_count, A4 empty
    ("=WORKDAY.INTL(A1,5,\"0000110\")", serial_1900(datetime.date(2024, 2, 7))),
    ("=HOUR(A1+0.78125)", 18),
    ("=DATEVALUE(\"31-Jan-24\")", serial_1900(datetime.date(2024, 1, 31))),
    ("=WEEKDAY(A1,4)", "#NUM!"),
]


@pytest.mark.parametrize("formula, expected", DATE_CASES, ids=[f for f, _ in DATE_CASES])
def test_date_functions(formula, expected):
    cells = {"A1": serial_1900(datetime.date(2024, 1, 31)), "A2": serial_1900(datetime.date(2024, 3, 1)),
             "A3": serial_1900(datetime.date(2024, 2, 12))}
    sheet = calculated(cells, {"B1": formula})
    got = number_or_error(sheet, "B1")
    if isinstance(expected, str):
        assert got == expected
    else:
        assert got == pytest.approx(expected, rel=1e-12)


FINANCE_CASES = [
    ("=PMT(0.08/12,10,10000)", -1037.03208935915),
    ("=RATE(48,-200,8000)", 0.00770147248820165),
    ("=NPV(0.1,A1:A4)", -100 / 1.1 + 60 / 1.1 ** 2 + 70 / 1.1 ** 3),  # A2 empty: no period
    ("=IRR({-100,60,70})", 0.188819441731559),
    ("=SLN(30000,7500,10)", 2250),
    ("=DDB(2400,300,10,1)", 480),
    ("=PRICE(39493,43054,0.0575,0.065,100,2,0)", 94.6343616213221),
    ("=COUPNUM(39493,43054,2,1)", 20),
    ("=DOLLARFR(1.125,16)", 1.02),
    ("=EUROCONVERT(1,\"DEM\",\"FRF\")", 3.35),
    ("=COUPDAYS(39493,43054,3,#N/A)", "#NUM!"),
    ("=FV(1,2000,-1)", "#NUM!"),
]


@pytest.mark.parametrize("formula, expected", FINANCE_CASES, ids=[f for f, _ in FINANCE_CASES])
def test_financial_functions(formula, expected):
    sheet = calculated({"A1": -100, "A3": 60, "A4": 70}, {"B1": formula})
    got = number_or_error(sheet, "B1")
    if isinstance(expected, str):
        assert got == expected
    else:
        assert got == pytest.approx(expected, rel=1e-9)


def test_lifted_calls_spill():
    sheet = calculated({"A1": serial_1900(datetime.date(2024, 1, 31))},
                       {"B1": "=EDATE(A1,{1;2;3})", "C1": "=PMT({0.01,0.02},12,1000)"})
    assert [number_or_error(sheet, a) for a in ("B1", "B2", "B3")] == [
        serial_1900(datetime.date(2024, m, d)) for m, d in ((2, 29), (3, 31), (4, 30))]
    assert number_or_error(sheet, "C1") == pytest.approx(-88.8487886783417, rel=1e-12)
    assert number_or_error(sheet, "D1") == pytest.approx(-94.5595966229514, rel=1e-12)

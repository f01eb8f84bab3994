"""Workbook.calculate over the statistical, criteria and conditional functions:
a few formulas per family, array results spilling into the sheet."""

import math

import pytest

import tabvell


@pytest.fixture()
def sales():
    wb = tabvell.Workbook()
    sheet = wb.get_sheet(0)
    rows = [("east", 10, 1), ("West", 20, 2), ("east", 30, 3), ("north", 40, 4), ("EAST", 50, 5),
            ("west", 60, 6)]
    for i, (region, amount, qty) in enumerate(rows, start=1):
        sheet.set_cell(f"A{i}", region)
        sheet.set_cell(f"B{i}", amount)
        sheet.set_cell(f"C{i}", qty)
    return wb, sheet


def calculated(wb, sheet, formulas):
    for cell, text in formulas.items():
        sheet.set_formula(cell, text)
    wb.calculate()
    return {cell: sheet.get_calculated_value(cell).to_python() for cell in formulas}


def test_criteria_and_conditional_aggregation(sales):
    wb, sheet = sales
    got = calculated(wb, sheet, {
        "E1": '=COUNTIF(A1:A6,"east")',
        "E2": '=SUMIF(A1:A6,"w*",B1:B6)',
        "E3": '=SUMIF(A1:A6,"west",B1)',  # the sum range takes the criteria range's shape
        "E4": '=AVERAGEIFS(B1:B6,A1:A6,"east",C1:C6,">1")',
        "E5": '=COUNTIFS(A1:A6,"<>north",C1:C6,"<=4")',
        "E6": '=MAXIFS(B1:B6,A1:A6,"*st")',
        "E7": '=MINIFS(B1:B6,A1:A6,"nowhere")',
        "E8": '=COUNTIF(A1:A6,"*a")',
        "E9": '=COUNTIF(A1:A6,"<m")',
        "E10": '=COUNTA(A1:C6,D1:D3)',
        "E11": '=COUNTBLANK(D1:D3)',
        "E12": '=SUMIFS(B1:B6,A1:A5,"east")',
    })
    assert got == {"E1": 3.0, "E2": 80.0, "E3": 80.0, "E4": 40.0, "E5": 3.0, "E6": 60.0, "E7": 0.0, "E8": 0.0,
                   "E9": 3.0, "E10": 18.0, "E11": 3.0, "E12": "#VALUE!"}


def test_descriptive_statistics_and_ranks(sales):
    wb, sheet = sales
    got = calculated(wb, sheet, {
        "E1": "=STDEV.S(B1:B6)",
        "E2": "=MEDIAN(B1:B6,A1:A6)",
        "E3": "=PERCENTILE.INC(B1:B6,0.25)",
        "E4": "=QUARTILE.EXC(B1:B6,1)",
        "E5": "=RANK.EQ(30,B1:B6)",
        "E6": "=LARGE(B1:B6,2)",
        "E7": "=GEOMEAN(B1:B2,#N/A)",
        "E8": "=AVERAGEA(A1:B2)",
        "E9": "=TRIMMEAN(B1:B6,0.4)",
    })
    assert got["E1"] == pytest.approx(math.sqrt(350))
    assert got["E2"] == 35.0
    assert got["E3"] == 22.5
    assert got["E4"] == pytest.approx(17.5)
    assert got["E5"] == 4.0
    assert got["E6"] == 50.0
    assert got["E7"] == "#N/A"
    assert got["E8"] == 7.5
    assert got["E9"] == 35.0


def test_paired_samples_and_regression_spill(sales):
    wb, sheet = sales
    got = calculated(wb, sheet, {
        "E1": "=SLOPE(B1:B6,C1:C6)",
        "E2": "=CORREL(B1:B6,C1:C6)",
        "E3": "=FORECAST.LINEAR(7,B1:B6,C1:C6)",
        "G1": "=LINEST(B1:B6,C1:C6)",
        "G3": "=FREQUENCY(B1:B6,{25;45})",
        "G7": "=GROWTH({2;4;8},{1;2;3},{4;5})",
    })
    assert got["E1"] == pytest.approx(10)
    assert got["E2"] == pytest.approx(1)
    assert got["E3"] == pytest.approx(70)
    assert got["G1"] == pytest.approx(10)
    assert sheet.get_calculated_value("H1").to_python() == pytest.approx(0, abs=1e-9)
    assert [sheet.get_calculated_value(f"G{r}").to_python() for r in (3, 4, 5)] == [2.0, 2.0, 2.0]
    assert [sheet.get_calculated_value(f"G{r}").to_python() for r in (7, 8)] == [pytest.approx(16),
                                                                                pytest.approx(32)]

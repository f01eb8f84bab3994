"""Formulas that name a defined name local to another sheet. Spreadsheet
programs write such a name after its sheet ('My Other'!Loc, Sheet2!Tot) in
every file format; the formula means that sheet's own name and no other."""

import pytest

import tabvell

openpyxl = pytest.importorskip("openpyxl")
from openpyxl.workbook.defined_name import DefinedName  # noqa: E402

# cell of Main, formula, value (checked against LibreOffice, which shows the
# same values for this workbook).
CASES = [
    ("A1", "='My Other'!Loc*2", 10.0),  # quoted sheet, under an operator
    ("A2", "=SUM('My Other'!Span)", 8.0),  # inside a function, a range
    ("A3", "=sheet2!TOT+1", 8.0),  # sheet and name in another case
    ("A4", "=Dbl", 10.0),  # a workbook name whose formula names one
    ("A5", "=INDIRECT(\"'My Other'!Loc\")+1", 6.0),
    ("A6", "=Sheet2!Glob", "#NAME?"),  # the workbook's name is no sheet's own
    ("A7", "='My Other'!Nope", "#NAME?"),
    ("A8", "=NoSheet!Loc", "#NAME?"),
    ("A9", "=Loc", "#NAME?"),  # local to another sheet: not seen bare
]
# The formulas every format stores as written.
KEPT = ["A1", "A2", "A4", "A5"]


def value(sheet, address):
    return sheet.get_calculated_value(address).to_python()


@pytest.fixture
def book(tmp_path):
    wb = openpyxl.Workbook()
    main = wb.active
    main.title = "Main"
    other = wb.create_sheet("My Other")
    second = wb.create_sheet("Sheet2")
    other["B2"], other["B3"], other["B4"] = 5, 1, 2
    second["C3"] = 7
    main["Z1"] = 100
    other.defined_names["Loc"] = DefinedName("Loc", attr_text="'My Other'!$B$2")
    other.defined_names["Span"] = DefinedName("Span", attr_text="'My Other'!$B$2:$B$4")
    second.defined_names["Tot"] = DefinedName("Tot", attr_text="Sheet2!$C$3")
    wb.defined_names["Glob"] = DefinedName("Glob", attr_text="Main!$Z$1")
    wb.defined_names["Dbl"] = DefinedName("Dbl", attr_text="'My Other'!Loc*2")
    for cell, formula, _ in CASES:
        main[cell] = formula
    other["A1"] = "=Loc+1"  # its own sheet's name, bare
    path = tmp_path / "local_names.xlsx"
    wb.save(path)
    return path


def check_values(wb):
    main = wb.get_sheet(0)
    assert [value(main, c) for c, _, _ in CASES] == [v for _, _, v in CASES]
    assert value(wb.get_sheet(1), "A1") == 6.0


def test_names_local_to_another_sheet_evaluate(book):
    wb = tabvell.Workbook.open(str(book))
    wb.calculate()
    check_values(wb)


def test_a_change_of_the_names_cell_recalculates_what_uses_it(book):
    wb = tabvell.Workbook.open(str(book))
    wb.calculate()
    wb.get_sheet(1).set_cell("B2", 21)
    stats = wb.calculate(force_full_calculation=False)
    main = wb.get_sheet(0)
    assert [value(main, c) for c in ("A1", "A2", "A4", "A5")] == [42.0, 24.0, 42.0, 22.0]
    assert value(wb.get_sheet(1), "A1") == 22.0
    assert stats.errors == 0


@pytest.mark.parametrize("ext", ["xlsx", "xlsb", "xls"])
def test_formulas_and_values_survive_a_save(book, tmp_path, ext):
    wb = tabvell.Workbook.open(str(book))
    wb.calculate()
    path = tmp_path / f"again.{ext}"
    wb.save(str(path))
    back = tabvell.Workbook.open(str(path))
    main = back.get_sheet(0)
    for cell in KEPT:
        row, col = int(cell[1:]) - 1, 0
        assert main.get_formula_at(row, col) == dict((c, f) for c, f, _ in CASES)[cell], (ext, cell)
    assert back.get_sheet(1).get_formula_at(0, 0) == "=Loc+1"
    back.calculate()
    for cell in KEPT + ["A3"]:
        assert value(main, cell) == dict((c, v) for c, _, v in CASES)[cell], (ext, cell)
    assert value(back.get_sheet(1), "A1") == 6.0

"""Formulas read from files that do not mark them as dynamic arrays are
calculated as the programs that wrote them calculate them: a range where one
value is wanted is intersected with the formula's row or column, and a
legacy array formula fills its own range. Formulas set from Python, and
dynamic arrays read from files, spill."""
import sys
from pathlib import Path

import openpyxl
import pytest
from openpyxl.worksheet.formula import ArrayFormula

from tabvell import Workbook
from support import libreoffice_convert, require_soffice


def shown(sheet, address):
    v = sheet.get_calculated_value(address)
    if v.is_error:
        return v.as_error()
    if v.is_number:
        return v.as_number()
    if v.is_text:
        return v.as_text()
    return None


@pytest.fixture
def legacy_book(tmp_path):
    """A workbook as a program before dynamic arrays writes it: numbers in
    A1:A4, B1:B4 and G11:I11, formulas without dynamic-array marks."""
    wb = openpyxl.Workbook()
    ws = wb.active
    for r in range(1, 5):
        ws.cell(r, 1).value = r          # A: 1 2 3 4
        ws.cell(r, 2).value = 10 * r     # B: 10 20 30 40
    ws["G11"], ws["H11"], ws["I11"] = 7, 8, 9
    formulas = {
        "H12": "=-G11:I11",               # the column's cell of a row: -H11
        "J12": "=-G11:I11",               # outside the row's columns: #VALUE!
        "D2": "=A1:A4*2",                 # the row's cell of a column: A2*2
        "D6": "=A1:A4*2",                 # below the column: #VALUE!
        "E3": "=SUM(A1:A4*B1:B4)",        # the operator intersects inside SUM: A3*B3
        "E4": "=SUMPRODUCT((A1:A4>1)*B1:B4)",  # array arguments stay whole: 90
        "E5": "=LOOKUP(2,1/(A1:A4>2),B1:B4)",  # so do LOOKUP's: 40
        "E6": "=SUM(A1:A4)",              # a range argument is whole: 10
        "E1": "=ABS(-A1:A4)",             # a value argument: ABS(-A1)
        "E7": "=INDEX(B1:B4,0)",          # a reference result: #VALUE! (row 7 is outside)
        "E2": "=INDEX(B1:B4,0)",          # ... and B2 in row 2
        "E8": "={5,6,7}",                 # an array gives its first element
    }
    for address, text in formulas.items():
        ws[address] = text
    ws["F1"] = ArrayFormula("F1:F3", "=A1:A3*B1:B3")      # fills F1:F3
    ws["G1"] = ArrayFormula("G1:G5", "=A1:A3*2")          # rows past the result: #N/A
    ws["H1"] = ArrayFormula("H1:I2", "=A1:A2*10")         # one column repeats across
    ws["J1"] = ArrayFormula("J1", "=SUM(A1:A4*B1:B4)")    # one cell: the whole sum
    ws["K1"] = ArrayFormula("K1", "=A2:A4")               # one cell: the first element
    ws["L1"] = "=F2+G3"                                   # reads cells the arrays fill
    path = tmp_path / "legacy.xlsx"
    wb.save(path)
    return path


def test_legacy_formulas_intersect_ranges_where_one_value_is_wanted(legacy_book):
    wb = Workbook.open(str(legacy_book))
    wb.calculate()
    s = wb.get_sheet(0)
    expected = {
        "H12": -8.0, "J12": "#VALUE!", "D2": 4.0, "D6": "#VALUE!", "E3": 90.0, "E4": 90.0,
        "E5": 40.0, "E6": 10.0, "E1": 1.0, "E7": "#VALUE!", "E2": 20.0, "E8": 5.0,
    }
    assert {a: shown(s, a) for a in expected} == expected
    for address in ("H12", "D2", "E3", "E8"):
        assert not s.is_spill_source(*cell_position(address))


def cell_position(address):
    col = ord(address[0]) - ord("A")
    return int(address[1:]) - 1, col


def test_legacy_array_formulas_fill_their_own_range(legacy_book):
    wb = Workbook.open(str(legacy_book))
    wb.calculate()
    s = wb.get_sheet(0)
    assert [shown(s, f"F{r}") for r in (1, 2, 3)] == [10.0, 40.0, 90.0]
    assert [shown(s, f"G{r}") for r in (1, 2, 3, 4, 5)] == [2.0, 4.0, 6.0, "#N/A", "#N/A"]
    assert [[shown(s, f"{c}{r}") for c in "HI"] for r in (1, 2)] == [[10.0, 10.0], [20.0, 20.0]]
    assert shown(s, "J1") == 300.0
    assert shown(s, "K1") == 2.0
    assert shown(s, "L1") == 40.0 + 6.0
    # The formula stays one array formula over its range, and saves as one.
    assert s.get_formula_at(0, 5) == "{=A1:A3*B1:B3}"
    assert shown(s, "I3") is None  # nothing spilled beyond the range


def test_legacy_array_formula_keeps_its_range_through_saves(legacy_book, tmp_path):
    wb = Workbook.open(str(legacy_book))
    wb.calculate()
    again = tmp_path / "again.xlsx"
    wb.save(str(again))
    ws = openpyxl.load_workbook(again).active
    assert isinstance(ws["G1"].value, ArrayFormula) and ws["G1"].value.ref == "G1:G5"
    reopened = Workbook.open(str(again))
    reopened.calculate()
    s = reopened.get_sheet(0)
    assert [shown(s, f"G{r}") for r in (1, 4)] == [2.0, "#N/A"]
    assert shown(s, "D2") == 4.0


def test_python_formulas_and_dynamic_arrays_from_files_spill(legacy_book, tmp_path):
    wb = Workbook.open(str(legacy_book))
    s = wb.get_sheet(0)
    s.set_formula("N2", "=A1:A4*2")  # set from Python: spills
    wb.calculate()
    assert [shown(s, f"N{r}") for r in (2, 3, 4, 5)] == [2.0, 4.0, 6.0, 8.0]
    assert shown(s, "D2") == 4.0  # the file's own formula still intersects
    # Saved, the spilling formula is marked as a dynamic array and spills
    # again when the file is read back.
    path = tmp_path / "dynamic.xlsx"
    wb.save(str(path))
    back = Workbook.open(str(path))
    back.get_sheet(0).set_cell("A4", 40)
    back.calculate()
    assert [shown(back.get_sheet(0), f"N{r}") for r in (2, 5)] == [2.0, 80.0]


# Formulas set from Python that a program reading them without the
# dynamic-array mark would compute otherwise (a range where one value is
# wanted, an array result), and plain ones beside them.
MARKED = {"D1": "=SUM(A1:A3*B1:B3)", "D2": "=MAX(ABS(-A1:A4))", "D3": "=SUM(IF(A1:A4>2,B1:B4))",
          "D4": "=SUM(Nums*2)", "D6": "=A1:A2*10", "F1": "=INDEX(B1:B4,C1)+1"}
PLAIN = {"E1": "=SUM(A1:A4)", "E2": "=A1*2", "E3": "=SUMPRODUCT((A1:A4>1)*B1:B4)", "E4": "=VLOOKUP(2,A1:B4,2,FALSE)",
         "E5": "=INDEX(B1:B4,MATCH(3,A1:A4,0))*2", "E6": "=Rate*A2", "E7": "=SUM(Nums)"}


def python_book():
    wb = Workbook()
    s = wb.get_sheet(0)
    for r in range(1, 5):
        s.set_cell(f"A{r}", r)
        s.set_cell(f"B{r}", 10 * r)
    s.set_cell("C1", 0)
    wb.define_name("Nums", "Sheet1!$A$1:$A$4")
    wb.define_name("Rate", "0.5")
    for address, text in {**MARKED, **PLAIN}.items():
        s.set_formula(address, text)
    return wb


def values_of(sheet):
    return {a: shown(sheet, a) for a in [*MARKED, *PLAIN, "D7", "F4"]}


@pytest.mark.parametrize("calculated", [True, False])
def test_python_formulas_keep_their_values_through_saves(tmp_path, calculated):
    wb = python_book()
    if calculated:
        wb.calculate()
    path = tmp_path / "python.xlsx"
    wb.save(str(path))
    wb.calculate()
    expected = values_of(wb.get_sheet(0))
    assert expected["D1"] == 140.0 and expected["D7"] == 20.0 and expected["F4"] == 41.0
    back = Workbook.open(str(path))
    back.calculate()
    assert values_of(back.get_sheet(0)) == expected
    # Only the formulas the legacy way computes otherwise carry the mark: a
    # one-cell array formula (a spilling one over its spill).
    ws = openpyxl.load_workbook(path).active
    for address in MARKED:
        assert isinstance(ws[address].value, ArrayFormula), address
    assert ws["D1"].value.ref == "D1"
    assert ws["D6"].value.ref == ("D6:D7" if calculated else "D6")
    assert {a: ws[a].value for a in PLAIN} == PLAIN


def libreoffice_recalculated(path, tmp_path):
    """The file as LibreOffice computes it on loading, read back with its
    values."""
    sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "cpp"))
    import libreoffice_golden as lo
    profile = lo.make_profile(str(tmp_path / "profile"), recalc_on_load=True)
    out = tmp_path / "out"
    libreoffice_convert(path, "xlsx", out, profile, timeout=600)
    return openpyxl.load_workbook(out / path.name, data_only=True).active


def test_libreoffice_computes_the_marked_formulas_as_we_do(tmp_path):
    require_soffice()
    wb = python_book()
    path = tmp_path / "python.xlsx"
    wb.save(str(path))
    wb.calculate()
    ours = values_of(wb.get_sheet(0))
    # LibreOffice reads a marked formula as an array formula over its cell.
    ws = libreoffice_recalculated(path, tmp_path)
    assert {a: ws[a].value for a in [*MARKED, *PLAIN]} == {a: ours[a] for a in [*MARKED, *PLAIN]}

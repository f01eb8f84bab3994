"""XLSB formulas that name tables (structured references) and data tables'
results, in a workbook laid out as spreadsheet programs write one
(tests/fixtures/xlsb/structured_refs.xlsb, from make_structured_refs.py):
read as formulas, kept as formulas through XLSB and XLSX saves with the
same values after a recalculation, and read alike by LibreOffice."""

from pathlib import Path

import pytest

from tabvell import Workbook
from support import libreoffice_convert, require_soffice

openpyxl = pytest.importorskip("openpyxl")
pyxlsb = pytest.importorskip("pyxlsb")
calamine = pytest.importorskip("python_calamine")

ROOT = Path(__file__).resolve().parents[3]
FIXTURE = ROOT / "tests" / "fixtures" / "xlsb" / "structured_refs.xlsb"

# The formulas as XLSX files write them.
FORMULAS = {
    ("Data", "D2"): "=Sales[[#This Row],[Qty]]*Sales[[#This Row],[Price]]",
    ("Data", "F1"): "=SUM(Sales[Qty])",
    ("Data", "F2"): "=ROWS(Sales[#All])",
    ("Data", "F3"): "=SUM(Sales[[Qty]:[Price]])",
    ("Data", "F4"): "=COUNTA(Sales[#Headers])",
    ("Data", "F5"): "=SUM(Sales[])",
    ("Data", "F6"): "=COUNTA(Sales[[#Headers],[#Data],[Item]])",
    ("Data", "F7"): "=SUM(Rates[Unit '[kg']])",
    ("Data", "F8"): "=SUM(TotalQty)",
    ("Data", "F9"): "=Rates[[#Totals],[Unit '[kg']]]",
    ("Rates", "B4"): "=SUBTOTAL(109,Rates[Unit '[kg']])",
    ("What-if", "B3"): "=TABLE(,B1)",
    ("What-if", "B5"): "=TABLE(,B1)",
    ("What-if", "G5"): "=TABLE(D1,D2)",
    ("What-if", "H6"): "=TABLE(D1,D2)",
}


def cells(wb):
    """Every cell: (sheet, row, column) -> (formula or None, value)."""
    out = {}
    for name in wb.sheet_names:
        sheet = wb.get_sheet(name)
        r0, c0, r1, c1 = sheet.used_range
        for r in range(r1 + 1):
            for c in range(c1 + 1):
                out[(name, r, c)] = (sheet.get_formula_at(r, c), sheet.get_cell_at(r, c).to_python())
    return out


def values(wb):
    return {k: v for k, (_, v) in cells(wb).items() if v not in (None, "")}


def formula_cells(wb):
    return {k for k, (f, _) in cells(wb).items() if f}


def test_formulas_read_as_written_and_recalculate_to_the_cached_values():
    wb = Workbook.open(FIXTURE)
    for (sheet, ref), text in FORMULAS.items():
        assert wb.get_sheet(sheet).get_cell(ref) is not None
        col = ord(ref[0]) - ord("A")
        assert wb.get_sheet(sheet).get_formula_at(int(ref[1:]) - 1, col) == text, (sheet, ref)
    assert wb.get_named_range("TotalQty") == "Sales[Qty]"
    # 9 in column F, 3 this-row cells, the totals row, 2 + 7 in What-if.
    assert len(formula_cells(wb)) == 22
    cached = values(wb)
    stats = wb.calculate()
    assert stats.errors == 0
    assert values(wb) == cached
    # The values are the file's, as the other readers see them.
    for name in wb.sheet_names:
        with pyxlsb.open_workbook(str(FIXTURE)) as book, book.get_sheet(name) as sheet:
            theirs = {(name, r, c): cell.v for r, row in enumerate(sheet.rows()) for c, cell in enumerate(row)
                      if cell.v not in (None, "")}
        assert theirs == {k: v for k, v in cached.items() if k[0] == name}
    assert calamine.CalamineWorkbook.from_path(str(FIXTURE)).get_sheet_by_name("What-if").to_python()[4][6] == 10.0


@pytest.mark.parametrize("route", ["xlsb", "xlsx", "xlsx-xlsb"])
def test_saves_keep_the_formulas_and_their_values(tmp_path, route):
    original = Workbook.open(FIXTURE)
    path = FIXTURE
    for step, ext in enumerate(route.split("-")):
        saved = tmp_path / f"step{step}.{ext}"
        Workbook.open(path).save(saved)
        path = saved
    wb = Workbook.open(path)
    assert formula_cells(wb) == formula_cells(original)
    assert not any("<?" in f or "#REF!" in f for f, _ in cells(wb).values() if f)
    wb.calculate()
    original.calculate()
    assert values(wb) == values(original)
    # Data tables come back as data tables, structured references as
    # written (not as the areas they stand for), through every route.
    for (sheet, ref), text in FORMULAS.items():
        assert wb.get_sheet(sheet).get_formula_at(int(ref[1:]) - 1, ord(ref[0]) - 65) == text, (route, sheet, ref)
    assert wb.get_named_range("TotalQty") == "Sales[Qty]"
    if route == "xlsx":
        # The structured references stand as written, for openpyxl too.
        ws = openpyxl.load_workbook(path)["Data"]
        assert [ws[f"F{r}"].value for r in (1, 7)] == [FORMULAS[("Data", "F1")], FORMULAS[("Data", "F7")]]


def test_libreoffice_reads_the_saved_tables_and_data_tables(tmp_path):
    require_soffice()
    saved = tmp_path / "saved.xlsb"
    Workbook.open(FIXTURE).save(saved)
    out = tmp_path / "out"
    for source in (FIXTURE, saved):
        libreoffice_convert(str(source), "xlsx", str(out), tmp_path / "p")
    original = openpyxl.load_workbook(out / "structured_refs.xlsx")
    ours = openpyxl.load_workbook(out / "saved.xlsx")
    # LibreOffice turns data tables into its own multiple operations: the
    # same formula cell and inputs for the same results.
    for ref in ("B3", "B5", "G5", "H6"):
        assert ours["What-if"][ref].value == original["What-if"][ref].value
        assert ours["What-if"][ref].value.startswith("=TABLE(")
    assert ours["Data"].tables.items() == original["Data"].tables.items()


def test_a_column_data_table_of_an_xlsx_file_keeps_its_column_input_in_xlsb(tmp_path):
    require_soffice()
    from openpyxl.worksheet.formula import DataTableFormula

    book = openpyxl.Workbook()
    ws = book.active
    ws["B1"], ws["B2"] = 3, "=B1*10"
    for r in (3, 4, 5):
        ws[f"A{r}"] = r - 2
    # r1 alone, no dtr: the input cell takes the values down column A.
    ws["B3"] = DataTableFormula(ref="B3:B5", r1="B1")
    book.save(tmp_path / "dt.xlsx")
    wb = Workbook.open(tmp_path / "dt.xlsx")
    assert wb.get_sheet(0).get_formula_at(2, 1) == "=TABLE(,B1)"
    wb.save(tmp_path / "dt.xlsb")
    libreoffice_convert(str(tmp_path / "dt.xlsb"), "xlsx", str(tmp_path / "out"), tmp_path / "p")
    # LibreOffice's multiple operations: formula B2, B1 taking A3.
    assert openpyxl.load_workbook(tmp_path / "out" / "dt.xlsx").active["B3"].value == "=TABLE(B$2,$B$1,$A3)"


def test_an_xls_save_writes_structured_references_as_the_areas_they_stand_for(tmp_path, caplog):
    """XLS files have no tables: each structured reference, in a cell or a
    name, of this sheet or another, is written as its table's area, so the
    formulas stay formulas with the same results."""
    original = Workbook.open(FIXTURE)
    with caplog.at_level("WARNING"):
        original.save(tmp_path / "saved.xls")
    assert not [r for r in caplog.records if "formulas cannot be written" in r.getMessage()
                or "definitions" in r.getMessage()]
    wb = Workbook.open(tmp_path / "saved.xls")
    assert formula_cells(wb) == formula_cells(original)
    assert not any("[" in f or "#REF!" in f for f, _ in cells(wb).values() if f)
    assert wb.get_named_range("TotalQty") == "Data!$B$2:$B$4"
    wb.calculate()
    original.calculate()
    assert values(wb) == values(original)

"""A table of an XLSX file (made by openpyxl) saved as XLSB and read back:
formulas that name the table keep their structured references rather than
the areas they stand for, and the table keeps its columns' calculated and
totals-row formulas; LibreOffice reads the saved structured references."""


import pytest

from tabvell import Workbook
from support import libreoffice_convert, require_soffice

openpyxl = pytest.importorskip("openpyxl")
from openpyxl.worksheet.table import Table, TableColumn, TableFormula, TableStyleInfo  # noqa: E402

# Sheet "Stock": table Parts over A1:D5 (header, three data rows, totals
# row); Total is a calculated column; sheet "Sums" names the table from
# another sheet.
FORMULAS = {
    ("Stock", "D2"): "=Parts[[#This Row],[Qty]]*Parts[[#This Row],[Price]]",
    ("Stock", "C5"): "=SUBTOTAL(109,Parts[Qty])",
    ("Stock", "D5"): "=SUBTOTAL(109,Parts[Total])",
    ("Stock", "F1"): "=SUM(Parts[[Qty]:[Price]])",
    ("Stock", "F2"): "=ROWS(Parts[#All])",
    ("Stock", "F3"): "=COUNTA(Parts[#Headers])",
    ("Stock", "F4"): "=Parts[[#Totals],[Qty]]",
    ("Stock", "F5"): "=SUM(Parts[])",
    ("Sums", "A1"): "=SUM(Parts[Qty])*2",
    ("Sums", "A2"): "=COUNTA(Parts[[#Headers],[#Data],[Item]])",
}
CALCULATED = "Parts[[#This Row],[Qty]]*Parts[[#This Row],[Price]]"
TOTALS = "SUBTOTAL(109,Parts[Total])"


def make_xlsx(path):
    book = openpyxl.Workbook()
    ws = book.active
    ws.title = "Stock"
    ws.append(["Item", "Qty", "Price", "Total"])
    for r, (item, qty, price) in enumerate([("a", 2, 1.5), ("b", 3, 2.0), ("c", 5, 0.5)], start=2):
        ws.append([item, qty, price, f"=Parts[[#This Row],[Qty]]*Parts[[#This Row],[Price]]"])
    ws["A5"] = "Total"
    sums = book.create_sheet("Sums")
    for (sheet, ref), text in FORMULAS.items():
        book[sheet][ref] = text
    table = Table(displayName="Parts", ref="A1:D5", totalsRowCount=1)
    table.tableColumns = [TableColumn(id=i + 1, name=n) for i, n in enumerate(["Item", "Qty", "Price", "Total"])]
    table.tableColumns[0].totalsRowLabel = "Total"
    table.tableColumns[1].totalsRowFunction = "sum"
    table.tableColumns[3].calculatedColumnFormula = TableFormula(attr_text=CALCULATED)
    table.tableColumns[3].totalsRowFunction = "custom"
    table.tableColumns[3].totalsRowFormula = TableFormula(attr_text=TOTALS)
    table.tableStyleInfo = TableStyleInfo(name="TableStyleMedium2", showRowStripes=True)
    ws.add_table(table)
    assert sums is not None
    book.save(path)


def formula(wb, sheet, ref):
    return wb.get_sheet(sheet).get_formula_at(int(ref[1:]) - 1, ord(ref[0]) - 65)


def column_formulas(wb):
    (table,) = wb.get_sheet("Stock").tables
    return [(c.name, c.calculated_column_formula, c.totals_row_formula) for c in table.columns]


@pytest.mark.parametrize("route", ["xlsb", "xlsb-xlsx", "xlsb-xlsb"])
def test_structured_references_and_column_formulas_survive_xlsb(tmp_path, route):
    make_xlsx(tmp_path / "src.xlsx")
    original = Workbook.open(tmp_path / "src.xlsx")
    assert column_formulas(original)[3] == ("Total", CALCULATED, TOTALS)
    path = tmp_path / "src.xlsx"
    for step, ext in enumerate(route.split("-")):
        saved = tmp_path / f"step{step}.{ext}"
        Workbook.open(path).save(saved)
        path = saved
    wb = Workbook.open(path)
    for (sheet, ref), text in FORMULAS.items():
        assert formula(wb, sheet, ref) == text, (route, sheet, ref)
    assert column_formulas(wb) == column_formulas(original)
    original.calculate()
    wb.calculate()
    for sheet, ref in FORMULAS:
        assert wb.get_sheet(sheet).get_cell(ref).to_python() == original.get_sheet(sheet).get_cell(ref).to_python()
    if path.suffix == ".xlsx":
        column = openpyxl.load_workbook(path)["Stock"].tables["Parts"].tableColumns[3]
        assert (column.calculatedColumnFormula.attr_text, column.totalsRowFormula.attr_text) == (CALCULATED, TOTALS)


def test_libreoffice_reads_the_saved_structured_references(tmp_path):
    require_soffice()
    make_xlsx(tmp_path / "src.xlsx")
    Workbook.open(tmp_path / "src.xlsx").save(tmp_path / "saved.xlsb")
    libreoffice_convert(str(tmp_path / "saved.xlsb"), "xlsx", str(tmp_path / "out"), tmp_path / "p")
    theirs = openpyxl.load_workbook(tmp_path / "out" / "saved.xlsx")
    # LibreOffice turns a structured reference into its own form over the
    # table's range ("OFFSET(Parts,1,1,ROWS(Parts)-2,1)" for Parts[Qty]);
    # an area in its place would come back as A1 references.
    for sheet, ref in [("Stock", "C5"), ("Stock", "F1"), ("Stock", "F2"), ("Sums", "A1")]:
        text = theirs[sheet][ref].value
        assert "Parts" in text and "$" not in text, (sheet, ref, text)

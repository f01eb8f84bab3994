"""Filled-down formulas through an XLSX save: a file whose columns hold
shared formulas, as spreadsheet programs write them, and a workbook filled
down and calculated here are saved; tabvell and openpyxl read every cell's
formula back as the workbook held it, and LibreOffice (when installed) reads
the saved file's formulas as openpyxl does."""

import sys
import zipfile
from pathlib import Path

import pytest

from tabvell import Workbook
from support import libreoffice_convert, require_soffice

sys.path.insert(0, str(Path(__file__).resolve().parent))
from xlsx_package import DECL, MAIN, REL, write_package  # noqa: E402

openpyxl = pytest.importorskip("openpyxl")

ROWS = 400
SHEET_TYPE = "application/vnd.openxmlformats-officedocument.spreadsheetml"

# Per column: the anchor's text in row 2, and whether the column's cells
# are one shared formula. Column D says 2:2 in every cell, which moved down
# would not be what the cells hold: it is a formula per cell.
COLUMNS = [
    ("B", "B1*0.5+A2", True),
    ("C", 'IF(A2>5,SUM($A$1:A2),"A2")&Sheet1!$A2', True),
    ("D", "SUM(2:2)", False),
    ("E", 'A2&"<"&SUM(2:2,$3:$3)', True),
]


def escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")


def write_fixture(path):
    rows = ['<row r="1"><c r="A1"><v>1</v></c></row>']
    for r in range(2, ROWS + 1):
        cells = [f'<c r="A{r}"><v>{r}</v></c>']
        for si, (col, text, shared) in enumerate(COLUMNS):
            if not shared:
                f = f"<f>{escape(text)}</f>"
            elif r == 2:
                f = f'<f t="shared" ref="{col}2:{col}{ROWS}" si="{si}">{escape(text)}</f>'
            else:
                f = f'<f t="shared" si="{si}"/>'
            cells.append(f'<c r="{col}{r}">{f}<v>0</v></c>')
        rows.append(f'<row r="{r}">{"".join(cells)}</row>')
    write_package(
        path,
        {"xl/workbook.xml": f'{DECL}<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets>'
                            f'<sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>',
         "xl/worksheets/sheet1.xml": f'{DECL}<worksheet xmlns="{MAIN}"><sheetData>{"".join(rows)}'
                                     f'</sheetData></worksheet>'},
        {"": [("rId1", "officeDocument", "xl/workbook.xml")],
         "xl/workbook.xml": [("rId1", "worksheet", "worksheets/sheet1.xml")]},
        {"xl/workbook.xml": f"{SHEET_TYPE}.sheet.main+xml", "xl/worksheets/sheet1.xml": f"{SHEET_TYPE}.worksheet+xml"})
    return path


def tabvell_formulas(path):
    sheet = Workbook.open(path).get_sheet(0)
    out = {}
    for r in range(ROWS):
        for c in range(6):
            f = sheet.get_formula_at(r, c)
            if f is not None:
                out[(r, c)] = f
    return out


def openpyxl_formulas(path):
    ws = openpyxl.load_workbook(path).worksheets[0]
    return {(cell.row - 1, cell.column - 1): cell.value
            for row in ws.iter_rows() for cell in row if cell.data_type == "f"}


def filled_down_workbook():
    """Filled down in Python and calculated: the calculation may note the
    runs it parsed, which the save then writes as shared formulas."""
    wb = Workbook()
    sheet = wb.get_sheet(0)
    for r in range(1, ROWS + 1):
        sheet.set_cell(f"A{r}", r)
        if r >= 2:
            sheet.set_formula(f"B{r}", f"=B{r - 1}*0.5+A{r}")
            sheet.set_formula(f"C{r}", f"=SUM($A$1:A{r})")
            sheet.set_formula(f"D{r}", "=SUM(2:2)")
    wb.calculate()
    return wb


@pytest.fixture
def sources(tmp_path):
    fixture = write_fixture(tmp_path / "shared.xlsx")
    built = tmp_path / "built.xlsx"
    filled_down_workbook().save(built)
    return {"file with shared formulas": fixture, "filled down here": built}


def with_equals(formulas):
    return {k: v if v.startswith("=") else "=" + v for k, v in formulas.items()}


def test_saved_formulas_read_back_as_held(sources, tmp_path):
    for name, source in sources.items():
        held = tabvell_formulas(source)
        assert len(held) >= 3 * (ROWS - 1), name
        saved = tmp_path / f"saved-{name}.xlsx"
        Workbook.open(source).save(saved)
        # Two columns at least were filled down: each is written once.
        with zipfile.ZipFile(saved) as z:
            xml = z.read("xl/worksheets/sheet1.xml").decode()
        assert xml.count('<f t="shared" si=') >= 2 * (ROWS - 2), name
        assert tabvell_formulas(saved) == held, name
        # openpyxl moves each shared formula to its cells itself.
        assert openpyxl_formulas(saved) == with_equals(held), name


def test_the_file_read_is_what_openpyxl_reads(sources):
    # The fixture itself: tabvell moves the shared formulas as openpyxl does.
    source = sources["file with shared formulas"]
    want = openpyxl_formulas(source)
    assert with_equals(tabvell_formulas(source)) == want
    last = ROWS - 1
    assert want[(last, 2)] == f'=IF(A{ROWS}>5,SUM($A$1:A{ROWS}),"A2")&Sheet1!$A{ROWS}'
    assert want[(last, 3)] == "=SUM(2:2)"
    assert want[(last, 4)] == f'=A{ROWS}&"<"&SUM({ROWS}:{ROWS},$3:$3)'


def test_libreoffice_reads_the_saved_formulas(sources, tmp_path):
    # LibreOffice converts the saved file back to XLSX; its formulas (which
    # it writes cell by cell or shared, as it likes) read as ours did.
    require_soffice()
    source = sources["file with shared formulas"]
    saved = tmp_path / "ours.xlsx"
    Workbook.open(source).save(saved)
    out = tmp_path / "lo"
    profile = tmp_path / "profile"
    libreoffice_convert(str(saved), "xlsx", str(out), profile)
    back = openpyxl_formulas(out / "ours.xlsx")
    assert back == openpyxl_formulas(saved)


def test_an_anchor_spelled_unlike_its_run_is_written_cell_by_cell(tmp_path):
    # B2 says A02 where the cells below say A3, A4, ...: one shape, which a
    # calculation notes as one run. A group would give every member the
    # anchor's spelling, which readers do not move (openpyxl reads "=A02*2"
    # in every cell): the cells keep their own words.
    wb = Workbook()
    sheet = wb.get_sheet(0)
    for r in range(1, 21):
        sheet.set_cell(f"A{r}", r)
    sheet.set_formula("B2", "=A02*2")
    for r in range(3, 21):
        sheet.set_formula(f"B{r}", f"=A{r}*2")
    wb.calculate()
    saved = tmp_path / "anchor.xlsx"
    wb.save(str(saved))
    held = with_equals({(r, 1): sheet.get_formula_at(r, 1) for r in range(1, 20)})
    assert openpyxl_formulas(saved) == held
    assert [held[(r - 1, 1)] for r in range(3, 21)] == [f"=A{r}*2" for r in range(3, 21)]

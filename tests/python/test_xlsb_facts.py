"""What an XLSX file states comes back after a save as XLSB and a save of
that as XLSX: each case makes a workbook with openpyxl, and reads the same
settings with openpyxl from the file made through XLSB."""

import pytest

from tabvell import Workbook

openpyxl = pytest.importorskip("openpyxl")


def through_xlsb(tmp_path, wb):
    source, binary, target = tmp_path / "a.xlsx", tmp_path / "b.xlsb", tmp_path / "c.xlsx"
    wb.save(source)
    Workbook.open(str(source)).save(str(binary))
    Workbook.open(str(binary)).save(str(target))
    return openpyxl.load_workbook(source), openpyxl.load_workbook(target)


def view_flags(ws):
    ws.sheet_view.rightToLeft = True
    ws.sheet_view.showRowColHeaders = False
    ws.sheet_view.showZeros = False
    ws.sheet_view.showFormulas = True
    ws.sheet_view.showOutlineSymbols = False


def view_zooms(ws):
    ws.sheet_view.zoomScale = 85
    ws.sheet_view.zoomScaleNormal = 120
    ws.sheet_view.zoomScalePageLayoutView = 60
    ws.sheet_view.zoomScaleSheetLayoutView = 70


def view_selection(ws):
    ws["A1"] = 1
    ws.sheet_view.selection[0].activeCell = "A1"
    ws.sheet_view.selection[0].sqref = "A1:B5"


def properties(ws):
    ws["A1"] = 1
    ws.sheet_properties.codeName = "Feuille_1"
    ws.sheet_properties.filterMode = True
    ws.sheet_properties.outlinePr.summaryBelow = False
    ws.sheet_properties.outlinePr.summaryRight = False


def row_heights(ws):
    ws.sheet_format.defaultRowHeight = 17.25
    ws.sheet_format.customHeight = True
    ws["A1"] = 1
    ws.row_dimensions[1].height = 17.25  # at the default, set by hand
    ws.row_dimensions[3].height = 30  # no cells
    ws.row_dimensions[4].height = 17.25  # no cells, at the default


def orientation(ws):
    ws["A1"] = 1
    ws.page_setup.orientation = "portrait"


def view_facts(ws):
    v = ws.sheet_view
    return (v.rightToLeft, v.showRowColHeaders, v.showZeros, v.showFormulas, v.showOutlineSymbols, v.zoomScale,
            v.zoomScaleNormal, v.zoomScalePageLayoutView, v.zoomScaleSheetLayoutView,
            [(s.activeCell, s.sqref) for s in v.selection])


def property_facts(ws):
    p = ws.sheet_properties
    return (p.codeName, p.filterMode, p.outlinePr.summaryBelow if p.outlinePr else None,
            p.outlinePr.summaryRight if p.outlinePr else None)


def row_facts(ws):
    return ({r: d.height for r, d in ws.row_dimensions.items() if d.height is not None},
            ws.sheet_format.customHeight)


CASES = [
    ("view flags", view_flags, view_facts),
    ("view zooms", view_zooms, view_facts),
    ("selection", view_selection, view_facts),
    ("properties", properties, property_facts),
    ("row heights", row_heights, row_facts),
    ("orientation", orientation, lambda ws: ws.page_setup.orientation),
]


@pytest.mark.parametrize("make, facts", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_sheet_settings_pass_through_xlsb(tmp_path, make, facts):
    wb = openpyxl.Workbook()
    make(wb.active)
    before, after = through_xlsb(tmp_path, wb)
    assert facts(after.active) == facts(before.active)


def test_book_view_and_rich_text_runs_pass_through_xlsb(tmp_path):
    """The book view's first tab and active tab; the font name and size each
    run of a rich text states."""
    from openpyxl.cell.rich_text import CellRichText, TextBlock
    from openpyxl.cell.text import InlineFont
    wb = openpyxl.Workbook()
    for name in ("B", "C", "D"):
        wb.create_sheet(name)
    wb.active = 2
    wb.views[0].firstSheet = 1
    wb.views[0].tabRatio = 750
    wb["B"]["A1"] = CellRichText([TextBlock(InlineFont(rFont="Calibri", sz=11, b=True), "bold "),
                                  TextBlock(InlineFont(rFont="Arial", sz=9), "small")])
    source, target = tmp_path / "a.xlsx", tmp_path / "c.xlsx"
    wb.save(source)
    Workbook.open(str(source)).save(str(tmp_path / "b.xlsb"))
    Workbook.open(str(tmp_path / "b.xlsb")).save(str(target))
    after = openpyxl.load_workbook(target, rich_text=True)
    view = after.views[0]
    assert (view.activeTab, view.firstSheet, view.tabRatio) == (2, 1, 750)
    runs = [(r.text, r.font.rFont, r.font.sz, bool(r.font.b)) for r in after["B"]["A1"].value]
    assert runs == [("bold ", "Calibri", 11, True), ("small", "Arial", 9, False)]
    pyxlsb = pytest.importorskip("pyxlsb")
    with pyxlsb.open_workbook(str(tmp_path / "b.xlsb")) as book:
        with book.get_sheet("B") as sheet:
            assert [[c.v for c in row] for row in sheet.rows()] == [["bold small"]]


def test_unstated_settings_stay_unstated(tmp_path):
    """A sheet that states none of them gets none: no orientation, margins,
    zooms or heights of rows that have none."""
    wb = openpyxl.Workbook()
    wb.active["A1"] = 1
    _, after = through_xlsb(tmp_path, wb)
    ws = after.active
    assert (ws.page_setup.orientation, ws.sheet_view.zoomScaleNormal, ws.sheet_properties.codeName) == (None,) * 3
    assert ws.page_margins.left == 0.75  # openpyxl's own default: the file states none
    assert [r for r, d in ws.row_dimensions.items() if d.height is not None] == []


def test_view_and_property_records_of_another_writer(tmp_path):
    """Records as another writer lays them out: the zoom shown at its own
    place with the normal view's zoom unset, a row header that holds no
    cells and says only its height (at the default), a code name."""
    import struct
    import sys
    from pathlib import Path
    sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "fixtures" / "xlsb"))
    from xlsb_build import Book, cell_record, record, row_header, wide

    # Right to left, grid lines, headings, zeros, selected, ruler, outline
    # symbols, default grid colour; zoom 85 shown, the others unset.
    view = struct.pack("<HIIIBBHHHHI", 0x03FC, 0, 0, 0, 64, 0, 85, 0, 0, 0, 0)
    # Filter mode on; no tab colour; the code name.
    prop = struct.pack("<HB", 0x04C9, 0x03) + bytes([0, 0x40]) + bytes(6) + struct.pack("<II", 0xFFFFFFFF, 0xFFFFFFFF)
    header = (record(147, prop + wide("Blatt1")) + record(133) + record(137, view) + record(138) + record(134) +
              record(485, struct.pack("<IHHHBB", 0xFFFFFFFF, 8, 300, 0, 0, 0)))
    book = Book()
    data = row_header(0) + cell_record(0, 1, book.sst) + record(0, struct.pack("<IIHBBBI", 4, 0, 300, 0, 0, 0, 0))
    book.add_sheet("S", data=data, header=header)
    source, target = tmp_path / "a.xlsb", tmp_path / "a.xlsx"
    source.write_bytes(book.to_bytes())
    Workbook.open(str(source)).save(str(target))
    ws = openpyxl.load_workbook(target).active
    v = ws.sheet_view
    assert (v.rightToLeft, v.zoomScale, v.zoomScaleNormal, v.showZeros) == (True, 85, None, None)
    p = ws.sheet_properties
    assert (p.codeName, p.filterMode) == ("Blatt1", True)
    assert ws.row_dimensions[5].height == 15

"""What every format's save takes from one plan of the sheet, seen by the
peers where a format once decided it on its own: the outline gutters an XLS
states reach an XLSX saved from it (openpyxl reads them), and an XLS save
of row settings past its grid (rows no reader of it has) warns of nothing."""
import warnings

import pytest

from tabvell import Workbook

openpyxl = pytest.importorskip("openpyxl")
xlwt = pytest.importorskip("xlwt")


def test_an_xls_saved_as_xlsx_states_its_outline_gutters(tmp_path):
    # xlwt writes the outline levels of rows and columns with their gutters.
    book = xlwt.Workbook()
    sheet = book.add_sheet("Grouped")
    for row, level in ((1, 1), (2, 2), (3, 2), (4, 1)):
        sheet.write(row, 0, row)
        sheet.row(row).level = level
    sheet.col(2).level = 1
    sheet.col(3).level = 1
    book.save(str(tmp_path / "grouped.xls"))

    wb = Workbook.open(str(tmp_path / "grouped.xls"))
    assert [wb.get_sheet(0).get_row_outline_level(r) for r in range(6)] == [0, 1, 2, 2, 1, 0]
    for ext in ("xlsx", "xls"):
        wb.save(str(tmp_path / f"again.{ext}"))
    ws = openpyxl.load_workbook(tmp_path / "again.xlsx").active
    assert (ws.sheet_format.outlineLevelRow, ws.sheet_format.outlineLevelCol) == (2, 1)
    assert [ws.row_dimensions[r].outlineLevel for r in range(1, 7)] == [0, 1, 2, 2, 1, 0]
    # Read back from either save, the levels are the same.
    for ext in ("xlsx", "xls"):
        again = Workbook.open(str(tmp_path / f"again.{ext}")).get_sheet(0)
        assert [again.get_row_outline_level(r) for r in range(6)] == [0, 1, 2, 2, 1, 0], ext
        assert [again.get_column_outline_level(c) for c in range(5)] == [0, 0, 1, 1, 0], ext


def test_an_xls_save_of_row_settings_past_its_grid_says_nothing(tmp_path):
    # Rows past the grid hold nothing a reader of the file could miss.
    wb = Workbook()
    sheet = wb.get_sheet(0)
    sheet.set_cell("A1", 1)
    sheet.set_row_height(65_535, 30)  # the grid's last row: written
    for row in (65_536, 70_000, 1_000_000):
        sheet.set_row_height(row, 24)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        wb.save(str(tmp_path / "tall.xls"))
    again = Workbook.open(str(tmp_path / "tall.xls")).get_sheet(0)
    assert again.get_row_height(65_535) == 30

"""Row heights pass between the formats as the file stated them: a height
set by hand keeps its custom mark, and a height fitted to the row's
contents (an XLS ROW record without fUnsynced, an XLSX row with "ht" but no
"customHeight", an XLSB row header without fCustomHeight) is kept as a
height too, without the mark, so that a program that fits rows may still
fit it. The source is an XLS that xlwt writes, read back through xlrd and
through the saves' own markup."""
import re
import zipfile

import pytest

from tabvell import Workbook

xlwt = pytest.importorskip("xlwt")
xlrd = pytest.importorskip("xlrd")

# Row (zero-based): (height in points, set by hand).
ROWS = {1: (30.0, False), 2: (25.0, True), 4: (9.75, False)}


def make_source(path):
    book = xlwt.Workbook()
    sheet = book.add_sheet("Rows")
    for r in range(6):
        sheet.write(r, 0, f"row {r + 1}")
    for r, (points, by_hand) in ROWS.items():
        row = sheet.row(r)
        row.height = int(points * 20)
        row.height_mismatch = by_hand
    # A fitted row at the default height says nothing.
    sheet.row(3).height = 255
    book.save(str(path))


def xlsx_rows(path):
    with zipfile.ZipFile(path) as z:
        xml = z.read("xl/worksheets/sheet1.xml").decode()
    out = {}
    for tag in re.findall(r"<row [^>]*>", xml):
        attrs = dict(re.findall(r'(\w+)="([^"]*)"', tag))
        if "ht" in attrs:
            out[int(attrs["r"]) - 1] = (float(attrs["ht"]), attrs.get("customHeight") == "1")
    return out


def xls_rows(path):
    sheet = xlrd.open_workbook(str(path), formatting_info=True).sheet_by_index(0)
    default = sheet.default_row_height or 255
    return {r: (i.height / 20, bool(i.height_mismatch)) for r, i in sheet.rowinfo_map.items() if i.height != default}


def test_stated_heights_keep_their_mark_in_every_format(tmp_path):
    source = tmp_path / "source.xls"
    make_source(source)
    wb = Workbook.open(str(source))
    sheet = wb.get_sheet(0)
    assert {r: sheet.get_row_height(r) for r in range(6) if sheet.get_row_height(r) is not None} == \
        {r: h for r, (h, _) in ROWS.items()}

    wb.save(str(tmp_path / "a.xlsx"))
    assert xlsx_rows(tmp_path / "a.xlsx") == ROWS
    wb.save(str(tmp_path / "a.xls"))
    assert xls_rows(tmp_path / "a.xls") == ROWS
    # Through XLSB and back to XLSX: the marks survive the binary format.
    wb.save(str(tmp_path / "a.xlsb"))
    Workbook.open(str(tmp_path / "a.xlsb")).save(str(tmp_path / "b.xlsx"))
    assert xlsx_rows(tmp_path / "b.xlsx") == ROWS
    # And from that XLSX into XLS again.
    Workbook.open(str(tmp_path / "b.xlsx")).save(str(tmp_path / "b.xls"))
    assert xls_rows(tmp_path / "b.xls") == ROWS


def test_a_height_set_by_hand_takes_the_mark(tmp_path):
    source = tmp_path / "source.xls"
    make_source(source)
    wb = Workbook.open(str(source))
    wb.get_sheet(0).set_row_height(1, 30.0)
    wb.save(str(tmp_path / "a.xlsx"))
    assert xlsx_rows(tmp_path / "a.xlsx")[1] == (30.0, True)

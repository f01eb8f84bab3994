"""Row heights pass between the formats as the file stated them: a height
set by hand keeps its custom mark, and a height fitted to the row's
contents (an XLS ROW record without fUnsynced, an XLSX row with "ht" but no
"customHeight", an XLSB row header without fCustomHeight) is kept as a
height too, without the mark, so that a program that fits rows may still
fit it. The source is an XLS that xlwt writes, read back through xlrd and
through the saves' own markup. A row of no height at all keeps it, hidden or
not (LibreOffice, which has no such rows, is no judge of it)."""
import re
import zipfile

import pytest

from tabvell import Workbook

xlwt = pytest.importorskip("xlwt")
xlrd = pytest.importorskip("xlrd")

# Row (zero-based): (height in points, set by hand).
ROWS = {1: (30.0, False), 2: (25.0, True), 4: (9.75, False), 5: (0.0, True)}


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


def xls_row_records(path):
    """xlrd's (height in twips, set by hand, hidden) of each row."""
    sheet = xlrd.open_workbook(str(path), formatting_info=True).sheet_by_index(0)
    return {r: (i.height, i.height_mismatch, i.hidden) for r, i in sheet.rowinfo_map.items()}


def test_a_row_of_no_height_stays_so_hidden_or_not(tmp_path):
    book = xlwt.Workbook()
    sheet = book.add_sheet("Rows")
    for r in range(4):
        sheet.write(r, 0, f"row {r + 1}")
    for r, hidden in ((1, False), (2, True)):
        sheet.row(r).height = 0
        sheet.row(r).height_mismatch = True
        sheet.row(r).hidden = hidden
    book.save(str(tmp_path / "source.xls"))
    stated = {1: (0, 1, 0), 2: (0, 1, 1)}
    assert {r: v for r, v in xls_row_records(tmp_path / "source.xls").items() if r in stated} == stated

    wb = Workbook.open(str(tmp_path / "source.xls"))
    assert [wb.get_sheet(0).get_row_height(r) for r in range(4)] == [None, 0.0, 0.0, None]
    wb.save(str(tmp_path / "a.xlsx"))
    with zipfile.ZipFile(tmp_path / "a.xlsx") as z:
        rows = re.findall(r"<row [^>]*>", z.read("xl/worksheets/sheet1.xml").decode())
    assert rows[1:3] == ['<row r="2" ht="0" customHeight="1">', '<row r="3" ht="0" customHeight="1" hidden="1">']
    # Through each format and into XLS again: xlrd reads the same rows, and
    # XLS saves of XLS saves are the same stream.
    for route in (("xls",), ("xlsx", "xls"), ("xlsb", "xls"), ("xls", "xls"), ("xls", "xls", "xls")):
        path = tmp_path / "source.xls"
        for n, ext in enumerate(route):
            out = tmp_path / f"{'-'.join(route[:n + 1])}.{ext}"
            Workbook.open(str(path)).save(str(out))
            path = out
        assert {r: v for r, v in xls_row_records(path).items() if r in stated} == stated, route
    olefile = pytest.importorskip("olefile")
    streams = []
    for name in ("xls.xls", "xls-xls.xls", "xls-xls-xls.xls"):
        with olefile.OleFileIO(str(tmp_path / name)) as ole:
            streams.append(ole.openstream("Workbook").read())
    assert streams[1] == streams[0] and streams[2] == streams[0]

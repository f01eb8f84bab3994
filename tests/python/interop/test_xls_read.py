"""XLS files read as xlrd and python-calamine read them: every BIFF8 file of
the corpus and the fixtures xlwt and LibreOffice wrote opens with the same
sheet names and the same cell values; encrypted files open with their
password; files of older BIFF versions and damaged files fail with a clear
error."""
import datetime
import math
import os
from pathlib import Path

import pytest

from tabvell import Workbook
from support import corpus_absent, corpus_dir

xlrd = pytest.importorskip("xlrd")

ROOT = Path(__file__).resolve().parents[3]
CORPUS = corpus_dir()
FIXTURES = ROOT / "tests" / "fixtures" / "xls"
FIXTURE_FILES = ["xlwt_values.xls", "xlwt_1904.xls", "lo_values.xls", "lo_formulas.xls", "xlwt_formulas.xls",
                 "lo_drawings.xls"]


def xlrd_book(path):
    """xlrd's workbook, or None for a file it does not read as BIFF8."""
    try:
        book = xlrd.open_workbook(str(path), on_demand=False, logfile=open(os.devnull, "w"))
    except Exception:  # noqa: BLE001 - xlrd fails on damaged files in many ways
        return None
    return book if book.biff_version == 80 else None


def biff8_files():
    files = [FIXTURES / f for f in FIXTURE_FILES]
    if CORPUS.is_dir():
        files += sorted(p for p in CORPUS.rglob("*.xls") if xlrd_book(p) is not None)
    return files


def ours(sheet):
    """{(row, col): value} of every cell holding a value: floats, texts,
    booleans and error texts; an empty text counts as no value."""
    out = {}
    start = 0
    while True:
        rows = sheet.get_rows_batch(start, 5000)
        if not rows:
            return out
        for row in rows:
            for cell in row.cells:
                v = sheet.get_cell_at(row.index, cell.col)
                if v.is_empty:
                    continue
                if v.is_number:
                    value = v.as_number()
                elif v.is_boolean:
                    value = v.as_boolean()
                elif v.is_error:
                    value = v.as_error()
                else:
                    value = v.as_text()
                    if value is None:
                        value = str(v)
                if value != "":
                    out[(row.index, cell.col)] = value
        start = rows[-1].index + 1


def xlrd_cells(sheet):
    out = {}
    for r in range(sheet.nrows):
        for c, cell in enumerate(sheet.row(r)):
            if cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                continue
            if cell.ctype == xlrd.XL_CELL_BOOLEAN:
                value = bool(cell.value)
            elif cell.ctype == xlrd.XL_CELL_ERROR:
                value = xlrd.error_text_from_code[cell.value]
            else:
                value = cell.value
            if value != "":
                out[(r, c)] = value
    return out


def same(a, b):
    if isinstance(a, float) and isinstance(b, float) and math.isnan(a) and math.isnan(b):
        return True
    return type(a) is type(b) and a == b


def differences(mine, theirs, limit=10):
    out = []
    for key in sorted(set(mine) | set(theirs)):
        a, b = mine.get(key), theirs.get(key)
        if not same(a, b):
            out.append((key, a, b))
            if len(out) == limit:
                break
    return out


@pytest.mark.parametrize("path", biff8_files(), ids=lambda p: p.name)
def test_values_as_xlrd_reads_them(path):
    book = xlrd_book(path)
    wb = Workbook.open(str(path))
    assert wb.sheet_names == book.sheet_names()
    for index, name in enumerate(book.sheet_names()):
        diff = differences(ours(wb.get_sheet(index)), xlrd_cells(book.sheet_by_index(index)))
        assert not diff, f"{name}: (cell, ours, xlrd) {diff}"


def calamine_value(v, epoch):
    """calamine's value in our terms: dates and times as serial numbers."""
    if isinstance(v, datetime.datetime):
        return (v - epoch).total_seconds() / 86400.0
    if isinstance(v, datetime.date):
        return float((v - epoch.date()).days)
    if isinstance(v, datetime.time):
        return (v.hour * 3600 + v.minute * 60 + v.second + v.microsecond / 1e6) / 86400.0
    if isinstance(v, datetime.timedelta):
        return v.total_seconds() / 86400.0
    if isinstance(v, int) and not isinstance(v, bool):
        return float(v)
    return v


# Files python-calamine misreads: it shows the UTF-16 strings of this one
# byte by byte.
CALAMINE_MISREADS = {"sheet_name_parsing.xls"}


@pytest.mark.parametrize("path", biff8_files(), ids=lambda p: p.name)
def test_values_as_calamine_reads_them(path):
    calamine = pytest.importorskip("python_calamine")
    if path.name in CALAMINE_MISREADS:
        pytest.skip("python-calamine misreads this file")
    try:
        book = calamine.CalamineWorkbook.from_path(str(path))
    except Exception:  # noqa: BLE001
        pytest.skip("python-calamine does not read this file")
    wb = Workbook.open(str(path))
    worksheets = [m.name for m in book.sheets_metadata if m.typ == calamine.SheetTypeEnum.WorkSheet]
    assert wb.sheet_names == worksheets
    epoch = datetime.datetime(1904, 1, 1) if wb.settings.date_1904 else datetime.datetime(1899, 12, 30)
    for index, name in enumerate(worksheets):
        rows = book.get_sheet_by_name(name).to_python(skip_empty_area=False)
        theirs = {}
        for r, row in enumerate(rows):
            for c, v in enumerate(row):
                if v != "":
                    theirs[(r, c)] = calamine_value(v, epoch)
        mine = ours(wb.get_sheet(index))
        # calamine shows dates as dates (our numbers within rounding of them)
        # and shows errors as text, or nothing for a formula's cached error.
        diff = [(k, a, b) for k, a, b in differences(mine, theirs, limit=1000)
                if not (isinstance(a, float) and isinstance(b, float) and math.isclose(a, b, abs_tol=1e-9))
                and not (isinstance(a, str) and a.startswith("#") and (b is None or isinstance(b, str)))]
        assert not diff[:10], f"{name}: (cell, ours, calamine) {diff[:10]}"


def test_from_bytes_reads_as_open_does():
    path = FIXTURES / "lo_values.xls"
    a = Workbook.open(str(path))
    b = Workbook.from_bytes(path.read_bytes())
    assert a.sheet_names == b.sheet_names
    assert ours(a.get_sheet(0)) == ours(b.get_sheet(0))


@pytest.mark.skipif(not (CORPUS / "encrypted").is_dir(), reason=corpus_absent())
@pytest.mark.parametrize("name,password", [("rc4cryptoapi_password", "Password1234_"),
                                           ("xor_password_123456789012345", "123456789012345")])
def test_encrypted_files_open_with_their_password(name, password):
    enc = CORPUS / "encrypted"
    encrypted = enc / f"{name}.xls"
    plain = Workbook.open(str(enc / f"{name}_plain.xls"))
    opened = Workbook.open_with_password(str(encrypted), password)
    assert opened.sheet_names == plain.sheet_names
    for i in range(len(plain.sheet_names)):
        assert ours(opened.get_sheet(i)) == ours(plain.get_sheet(i))
    with pytest.raises(OSError) as info:
        Workbook.open_with_password(str(encrypted), "wrong")
    assert info.value.strerror == "Incorrect password for encrypted XLS file"
    with pytest.raises(OSError) as info:
        Workbook.open(str(encrypted))
    assert str(info.value).startswith("Encrypted XLS file: workbook is password-protected (")
    # A plain file opens with any password.
    assert Workbook.open_with_password(str(enc / "plain.xls"), "anything").sheet_names == ["Sheet1"]


@pytest.mark.skipif(not CORPUS.is_dir(), reason=corpus_absent())
@pytest.mark.parametrize("name,start", [
    ("biff5_write.xls", "Unsupported XLS version: expected BIFF8 (0x0600), got 0x0500 (BIFF5 is not supported)"),
    ("xlrd-biff4_no_format_no_window2.xls", "Unsupported XLS version: expected BIFF8 (0x0600), got a BIFF4 stream"),
    ("too_small.xls", "IO error: "),
    ("OOM_alloc3.xls", "IO error: "),
])
def test_older_versions_and_damage_fail_clearly(name, start):
    with pytest.raises(OSError) as info:
        Workbook.open(str(CORPUS / "real" / name))
    assert str(info.value).startswith(start)


def test_what_the_lo_values_fixture_holds():
    wb = Workbook.open(str(FIXTURES / "lo_values.xls"))
    s = wb.get_sheet(0)
    assert s.get_formula_at(0, 3) == "=A1*B1"
    assert s.get_formula_at(19, 3) == "=A20*B20"
    assert s.get_formula_at(0, 5) == "{=A1:A3*10}"
    assert s.get_cell("E2").as_error() == "#DIV/0!"
    assert [m.range for m in s.merged_regions] == ["G1:H2"]
    assert s.get_hyperlink("G4").target == "https://example.com/page?q=1"
    assert s.get_hyperlink("G5").location == "Other!B2"
    assert s.auto_filter.range == "A1:C20"
    assert s.page_setup.orientation == "landscape"
    assert s.print_area == "A1:E20"
    assert list(s.repeat_rows) == [0, 0]
    assert [v.validation_type for v in s.data_validations] == ["list", "whole"]
    assert s.data_validations[0].list_source == "red,green,blue"
    assert [c.rule_type for c in s.conditional_formats] == ["cellIs", "expression"]
    assert wb.get_sheet(1).protection.protected
    assert wb.get_sheet(2).visibility == "hidden"
    names = {n.name: n.refers_to for n in wb.named_ranges}
    assert names["MyTotal"] in ("Values!$A$1:$A$20", "=Values!$A$1:$A$20")


def test_what_the_xlwt_fixtures_hold():
    wb = Workbook.open(str(FIXTURES / "xlwt_values.xls"))
    s = wb.get_sheet(0)
    assert [m.range for m in s.merged_regions] == ["E9:G10"]
    assert (s.freeze_panes.row, s.freeze_panes.col) == (1, 1)
    assert s.get_column_width(1) == pytest.approx(30, abs=0.01)
    assert s.get_row_height(3) == pytest.approx(30)
    assert s.page_setup.orientation == "landscape"
    assert wb.get_sheet(1).protection.protected
    assert wb.get_sheet(2).visibility == "hidden"
    # A rich text cell reads as its joined runs.
    assert s.get_cell("E1").as_text() == "Bold blue italic plain" or str(s.get_cell("E1")) == "Bold blue italic plain"
    dates = Workbook.open(str(FIXTURES / "xlwt_1904.xls"))
    assert dates.settings.date_1904
    assert dates.get_sheet(0).get_formatted_value("A2") == "2000-01-01"


def test_a_shared_formula_anchored_right_of_its_range_start():
    # lo_shared_anchor.xls (tests/fixtures/xls/generate_dde_and_shared.py):
    # the shared formula of D1:D4 is stored for C1:D4, its cells pointing
    # at D1. LibreOffice reads =$C1+0 ... =$C4+0 there, as the other columns.
    wb = Workbook.open(str(FIXTURES / "lo_shared_anchor.xls"))
    sheet = wb.get_sheet(0)
    for col, plus in ((3, 0), (4, 1), (5, 2)):
        assert [sheet.get_formula_at(row, col) for row in range(4)] == [
            f"=$C{row + 1}+{plus}" for row in range(4)], col
    wb.calculate()
    assert [sheet.get_calculated_value_at(row, 3).to_python() for row in range(4)] == [100.0, 200.0, 300.0, 400.0]


def test_whole_lines_stored_relative_to_the_cell_stay_whole_and_absolute():
    # lo_whole_lines.xls (generate_dde_and_shared.py): shared formulas whose
    # whole column $A:$A and whole rows $1:$3 are stored as offsets from the
    # cell, wrapping around the grid from row 6 (column D) on.
    wb = Workbook.open(str(FIXTURES / "lo_whole_lines.xls"))
    sheet = wb.get_sheet(0)
    assert [sheet.get_formula_at(row, 2) for row in range(5, 9)] == [f"=SUM($A:$A)+B{r}" for r in range(6, 10)]
    assert [sheet.get_formula_at(row, 3) for row in range(5, 9)] == [f"=SUM($1:$3)+B{r}" for r in range(6, 10)]


def test_a_cell_format_naming_no_number_format_saves_as_general(tmp_path):
    """Some writers leave 65535 as an XF's format id, which no FORMAT record
    defines: an XLSX save refers only to number formats that exist."""
    import io
    import re
    import struct
    import zipfile
    xlwt = pytest.importorskip("xlwt")
    olefile = pytest.importorskip("olefile")
    book = xlwt.Workbook()
    sheet = book.add_sheet("Formats")
    sheet.write(0, 0, 1.5, xlwt.easyxf(num_format_str="0.000"))
    sheet.write(1, 0, 2.5, xlwt.easyxf(num_format_str="0.0000"))
    buffer = io.BytesIO()
    book.save(buffer)
    # The second custom format's XFs name 65535 instead.
    ole = olefile.OleFileIO(io.BytesIO(buffer.getvalue()))
    stream = bytearray(ole.openstream("Workbook").read())
    at, custom = 0, []
    while at + 4 <= len(stream):
        kind, size = struct.unpack_from("<HH", stream, at)
        if kind == 0x041E:
            custom.append(struct.unpack_from("<H", stream, at + 4)[0])
        elif kind == 0x00E0 and struct.unpack_from("<H", stream, at + 6)[0] == max(custom):
            struct.pack_into("<H", stream, at + 6, 0xFFFF)
        at += 4 + size
    source = tmp_path / "formats.xls"
    data = bytearray(buffer.getvalue())
    start = bytes(data).find(bytes(ole.openstream("Workbook").read()[:64]))
    data[start:start + len(stream)] = stream
    source.write_bytes(bytes(data))
    wb = Workbook.open(str(source))
    assert wb.get_sheet(0).get_cell("A2").to_python() == 2.5
    wb.save(str(tmp_path / "formats.xlsx"))
    styles = zipfile.ZipFile(tmp_path / "formats.xlsx").read("xl/styles.xml").decode()
    defined = set(re.findall(r'<numFmt numFmtId="(\d+)"', styles))
    used = set(re.findall(r'<xf [^>]*numFmtId="(\d+)"', styles))
    assert all(u in defined or int(u) < 164 for u in used), (used, defined)
    import openpyxl
    cells = openpyxl.load_workbook(str(tmp_path / "formats.xlsx"))["Formats"]
    assert (cells["A1"].number_format, cells["A2"].number_format) == ("0.000", "General")


def test_formulas_stored_under_the_older_record_number_are_read(tmp_path):
    """Some writers give a BIFF8 sheet's FORMULA records the number of the
    BIFF4 record (0x0406), with the BIFF8 layout: read as formulas, as xlrd
    reads their values, and saved under the record's own number."""
    import struct
    from support import xls_records
    xlwt = pytest.importorskip("xlwt")
    olefile = pytest.importorskip("olefile")
    book = xlwt.Workbook()
    sheet = book.add_sheet("S")
    sheet.write(0, 0, 1)
    sheet.write(0, 1, 2)
    texts = ["A1+B1", "B1", "DATE(2005,1,1)"]
    for col, text in enumerate(texts):
        sheet.write(1, col, xlwt.Formula(text))
    source = tmp_path / "old_formulas.xls"
    book.save(str(source))
    with olefile.OleFileIO(str(source), write_mode=True) as ole:
        stream = bytearray(ole.openstream("Workbook").read())
        values, at = iter([3.0, 2.0, 38353.0]), 0
        while at + 4 <= len(stream):
            kind, size = struct.unpack_from("<HH", stream, at)
            if kind == 0x0006:
                struct.pack_into("<H", stream, at, 0x0406)
                struct.pack_into("<d", stream, at + 10, next(values))  # the cached result
            at += 4 + size
        ole.write_stream("Workbook", bytes(stream))
    assert [xlrd.open_workbook(str(source)).sheet_by_index(0).cell_value(1, c) for c in range(3)] == [3, 2, 38353]
    wb = Workbook.open(str(source))
    sheet = wb.get_sheet(0)
    assert [(sheet.get_cell_at(1, c).as_number(), sheet.get_formula_at(1, c)) for c in range(3)] == \
        [(3, "=A1+B1"), (2, "=B1"), (38353, "=DATE(2005,1,1)")]
    saved = tmp_path / "saved.xls"
    wb.save(str(saved))
    kinds = [kind for kind, _, _ in xls_records(saved)]
    assert (kinds.count(0x0006), kinds.count(0x0406)) == (3, 0)
    assert [xlrd.open_workbook(str(saved)).sheet_by_index(0).cell_value(1, c) for c in range(3)] == [3, 2, 38353]

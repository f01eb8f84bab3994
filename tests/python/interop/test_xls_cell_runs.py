"""Runs of cells in XLS files: a file whose writer grouped adjacent numbers
in MULRK records and blank cells with formats in MULBLANK records keeps
them grouped through an open and a save, so the saved file stays near its
original's size, and xlrd reads every cell back with its value and its
format."""
import collections
import struct

import pytest

from tabvell import Workbook

xlwt = pytest.importorskip("xlwt")
xlrd = pytest.importorskip("xlrd")
olefile = pytest.importorskip("olefile")

MULRK, MULBLANK, NUMBER, BLANK, RK = 0x00BD, 0x00BE, 0x0203, 0x0201, 0x027E


def stream(path):
    with olefile.OleFileIO(str(path)) as ole:
        return ole.openstream("Workbook").read()


def record_counts(path):
    data, at, counts = stream(path), 0, collections.Counter()
    while at + 4 <= len(data):
        kind, size = struct.unpack_from("<HH", data, at)
        counts[kind] += 1
        at += 4 + size
    return counts


def grouped_file(path, rows=300):
    """Numbers in runs (whole, hundredths, one format in three a percentage),
    a text and a number without an RK form breaking them, blank cells with
    formats in runs and alone."""
    book = xlwt.Workbook()
    sheet = book.add_sheet("Runs")
    pct = xlwt.easyxf(num_format_str="0.00%")
    bold = xlwt.easyxf("font: bold on")
    italic = xlwt.easyxf("font: italic on; pattern: pattern solid, fore_colour yellow")
    for r in range(rows):
        for c in range(6):
            sheet.write(r, c, r * 6 + c if c % 2 else (r * 6 + c) / 100, pct if c % 3 == 0 else xlwt.Style.default_style)
        sheet.write(r, 6, f"label {r % 7}")
        for c in range(7, 11):
            sheet.write(r, c, r + c / 4)
        sheet.write(r, 11, r / 7)  # no RK form
        for c in range(12, 16):
            sheet.write(r, c, None, bold if c % 2 else italic)
        sheet.write(r, 17, None, bold)  # a blank cell alone
        sheet.write(r, 18, -r)
    book.save(str(path))


def cells_with_formats(path):
    book = xlrd.open_workbook(str(path), formatting_info=True)
    sheet = book.sheet_by_index(0)
    out = {}
    for r in range(sheet.nrows):
        for c in range(sheet.ncols):
            cell = sheet.cell(r, c)
            if cell.ctype == xlrd.XL_CELL_EMPTY:
                continue
            xf = book.xf_list[cell.xf_index]
            font = book.font_list[xf.font_index]
            out[(r, c)] = (cell.ctype, cell.value, book.format_map[xf.format_key].format_str, font.bold, font.italic,
                           xf.background.pattern_colour_index if xf.background.fill_pattern else None)
    return out


def test_runs_stay_runs_through_a_save_and_read_back_with_their_formats(tmp_path):
    source, saved = tmp_path / "grouped.xls", tmp_path / "saved.xls"
    grouped_file(source)
    original = record_counts(source)
    assert original[MULRK] > 0 and original[MULBLANK] > 0, original
    Workbook.open(str(source)).save(str(saved))

    counts = record_counts(saved)
    assert counts[MULRK] >= original[MULRK] and counts[MULBLANK] == original[MULBLANK], counts
    # A cell on its own is a NUMBER or a BLANK (the original's RK records
    # take 4 bytes fewer), so the save is about the original's size, not
    # the 2x of one record per cell.
    assert len(stream(saved)) < 1.15 * len(stream(source)), (len(stream(saved)), len(stream(source)))

    want = cells_with_formats(source)
    assert len(want) == 300 * 18
    assert cells_with_formats(saved) == want


def column_name(c):
    return chr(65 + c) if c < 26 else chr(64 + c // 26) + chr(65 + c % 26)


def test_runs_written_here_read_back_here_and_in_xlrd(tmp_path):
    """Runs across formats, up to the last column, broken by gaps, texts and
    numbers without an RK form, read back the same here and in xlrd."""
    wb = Workbook()
    s = wb.get_sheet(0)
    written = {}
    for r in range(40):
        for c in range(0, 256, 1 if r % 2 else 3):
            if c % 17 == 5:
                value = f"t{c}"
            elif c % 11 == 4:
                value = r / 7 + c  # no RK form
            else:
                value = float(r * 256 + c) if c % 5 else c / 4
            s.set_cell(f"{column_name(c)}{r + 1}", value)
            written[(r, c)] = value
        s.set_cell_style_at(r, 1, {"font": {"bold": True}})
        s.set_cell_style_at(r, 200, {"font": {"italic": True}})
    path = tmp_path / "runs.xls"
    wb.save(str(path))
    counts = record_counts(path)
    assert counts[MULRK] >= 40, counts

    back = Workbook.open(str(path)).get_sheet(0)
    book = xlrd.open_workbook(str(path), formatting_info=True)
    sheet = book.sheet_by_index(0)
    for (r, c), value in written.items():
        assert back.get_cell_at(r, c).to_python() == value, (r, c)
        assert sheet.cell_value(r, c) == value, (r, c)
    for r in range(40):
        for c, bold, italic in ((1, 1, 0), (200, 0, 1)):
            font = book.font_list[book.xf_list[sheet.cell_xf_index(r, c)].font_index]
            assert (font.bold, font.italic) == (bold, italic), (r, c)

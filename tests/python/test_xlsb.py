"""XLSB files: the corpus's against python-calamine and pyxlsb, workbooks
built record by record (tests/fixtures/xlsb/xlsb_build.py), the open routes
and damaged files."""

import datetime
import io
import logging
import struct
import sys
import zipfile
from pathlib import Path

import pytest

from support import corpus_absent, corpus_dir, raises
from tabvell import Workbook

ROOT = Path(__file__).resolve().parents[2]
CORPUS = corpus_dir("real")
sys.path.insert(0, str(ROOT / "tests" / "fixtures" / "xlsb"))
import xlsb_build  # noqa: E402
from xlsb_build import Book, cell, fmla_exp, fmla_tokens_exp, formula_bytes, record, row_header, wide  # noqa: E402

pyxlsb = pytest.importorskip("pyxlsb")
calamine = pytest.importorskip("python_calamine")


def grid(sheet):
    """The sheet's values as rows of Python values, trailing blanks cut."""
    used = sheet.used_range
    if used is None:
        return []
    r0, c0, r1, c1 = used
    rows = [[sheet.get_cell_at(r, c).to_python() for c in range(c1 + 1)] for r in range(r1 + 1)]
    return trimmed(rows)


def trimmed(rows):
    rows = [list(r) for r in rows]
    for r in rows:
        while r and r[-1] in (None, ""):
            r.pop()
    while rows and not rows[-1]:
        rows.pop()
    return rows


def pyxlsb_grid(path, name):
    with pyxlsb.open_workbook(str(path)) as wb:
        with wb.get_sheet(name) as sheet:
            return trimmed([[c.v for c in row] for row in sheet.rows()])


def calamine_grid(path, name):
    sheet = calamine.CalamineWorkbook.from_path(str(path)).get_sheet_by_name(name)
    return trimmed(sheet.to_python())


def same_values(ours, theirs):
    """Cell by cell; dates a peer made of numbers compare as numbers."""
    if len(ours) != len(theirs):
        return False
    for a, b in zip(ours, theirs):
        if len(a) != len(b):
            return False
        for x, y in zip(a, b):
            if isinstance(y, (datetime.date, datetime.time, datetime.timedelta)):
                if not isinstance(x, float):
                    return False
                continue
            if x != y and not (x is None and y == ""):
                return False
    return True


CORPUS_FILES = sorted(CORPUS.glob("*.xlsb")) if CORPUS.is_dir() else []


@pytest.mark.skipif(not CORPUS_FILES, reason=corpus_absent("real"))
@pytest.mark.parametrize("path", CORPUS_FILES, ids=lambda p: p.name)
def test_corpus_matches_peers(path):
    wb = Workbook.open(path)
    # Chartsheets are sheets of their own kind: in the sheet order, not
    # among the worksheets.
    meta = calamine.CalamineWorkbook.from_path(str(path)).sheets_metadata
    charts = {m.name for m in meta if m.typ == calamine.SheetTypeEnum.ChartSheet}
    assert wb.sheet_names == [m.name for m in meta if m.name not in charts]
    assert wb.total_sheet_count == len(meta) and wb.chartsheet_count == len(charts)
    with pyxlsb.open_workbook(str(path)) as book:
        assert wb.sheet_names == [n for n in book.sheets if n not in charts]
    for name in wb.sheet_names:
        try:
            sheet = wb.get_sheet(name)
        except IndexError:
            continue  # a chartsheet: no cells
        ours = grid(sheet)
        try:
            theirs = calamine_grid(path, name)
        except Exception:  # calamine cannot read every sheet kind
            theirs = None
        if theirs is not None:
            assert same_values(ours, theirs), (name, ours, theirs)
        if path.name != "issue_419.xlsb":  # pyxlsb shows that file's string as its index
            assert same_values(ours, pyxlsb_grid(path, name)), name


def test_built_workbook_matches_peers(tmp_path):
    book = Book()
    rows = [[1.5, "text", True, None, -7], [None, 2, "text", False], ["é ü 😀", 1e300, 0.1]]
    book.add_sheet("Data", rows=rows)
    book.add_sheet("Empty", rows=[])
    path = tmp_path / "built.xlsb"
    path.write_bytes(book.to_bytes())
    wb = Workbook.open(path)
    assert wb.sheet_names == ["Data", "Empty"]
    ours = grid(wb.get_sheet("Data"))
    assert same_values(ours, pyxlsb_grid(path, "Data"))
    assert same_values(ours, calamine_grid(path, "Data"))
    assert ours[0][:3] == [1.5, "text", True]


def test_formulas_and_open_routes(tmp_path):
    book = Book()
    # A1 = 2, B1 = A1*3 (cached 6), B2:B3 filled down from B1 as one shared
    # formula (B3 naming its anchor as this library's earlier saves did),
    # C1 a formula with a cached string, D1:D2 one array formula.
    data = bytearray()
    data += row_header(0) + record(xlsb_build.CELL_REAL, cell(0) + struct.pack("<d", 2))
    ref_a1 = bytes([0x44]) + struct.pack("<IH", 0, 0xC000)
    data += record(xlsb_build.FMLA_NUM, cell(1) + struct.pack("<d", 6) + fmla_exp(0, 1))
    shared = bytes([0x2C]) + struct.pack("<iH", 0, 0xFFFF) + bytes([0x1E]) + struct.pack("<H", 3) + bytes([0x05])
    data += record(xlsb_build.SHR_FMLA, struct.pack("<IIII", 0, 2, 1, 1) + struct.pack("<I", len(shared)) + shared +
                   struct.pack("<I", 0))
    data += record(xlsb_build.FMLA_STRING, cell(2) + wide("hi") + formula_bytes(bytes([0x17, 2, 0]) + "hi".encode("utf-16-le")))
    data += record(xlsb_build.FMLA_NUM, cell(3) + struct.pack("<d", 4) + fmla_exp(0, 3))
    array = bytes([0x65]) + struct.pack("<IIHH", 0, 1, 0, 0) + bytes([0x1E]) + struct.pack("<H", 2) + bytes([0x05])
    data += record(xlsb_build.ARR_FMLA, struct.pack("<IIII", 0, 1, 3, 3) + b"\x00" + struct.pack("<I", len(array)) +
                   array + struct.pack("<I", 0))
    for r in (1, 2):
        data += row_header(r) + record(xlsb_build.CELL_REAL, cell(0) + struct.pack("<d", r))
        exp = fmla_exp(0, 1) if r == 1 else formula_bytes(fmla_tokens_exp(0, 1))
        data += record(xlsb_build.FMLA_NUM, cell(1) + struct.pack("<d", 3 * r) + exp)
        if r == 1:
            data += record(xlsb_build.FMLA_NUM, cell(3) + struct.pack("<d", 2) + fmla_exp(0, 3))
    data += row_header(3) + record(xlsb_build.FMLA_NUM, cell(0) + struct.pack("<d", 4) + formula_bytes(ref_a1 + bytes([0x1E, 2, 0, 0x05])))
    book.add_sheet("Calc", data=bytes(data))
    raw = book.to_bytes()
    path = tmp_path / "calc.bin"  # the content decides, not the name
    path.write_bytes(raw)
    for wb in (Workbook.open(path), Workbook.from_bytes(raw), Workbook.open_with_password(str(path), "any")):
        sheet = wb.get_sheet(0)
        assert [sheet.get_formula_at(r, c) for r, c in ((0, 1), (1, 1), (2, 1), (0, 2), (3, 0), (0, 3))] == \
            ["=A1*3", "=A2*3", "=A3*3", '="hi"', "=A1*2", "{=$A$1:$A$2*2}"]
        assert sheet.get_cell("B3").to_python() == 6.0 and sheet.get_cell("C1").to_python() == "hi"
        wb.calculate()
        assert sheet.get_calculated_value("B3").to_python() == 6.0
        assert [sheet.get_calculated_value(a).to_python() for a in ("D1", "D2")] == [4.0, 2.0]
    # Saved again, the filled-down formulas come back at every cell, and the
    # array formula over its range; its cells name their anchor as
    # spreadsheet programs do.
    Workbook.from_bytes(raw).save(str(tmp_path / "o.xlsb"))
    again = Workbook.open(str(tmp_path / "o.xlsb")).get_sheet(0)
    assert [again.get_formula_at(r, 1) for r in range(3)] == ["=A1*3", "=A2*3", "=A3*3"]
    assert again.get_formula_at(0, 3) == "{=$A$1:$A$2*2}"
    with zipfile.ZipFile(tmp_path / "o.xlsb") as z:
        part = z.read("xl/worksheets/sheet1.bin")
    assert fmla_exp(0, 3) in part and fmla_tokens_exp(0, 3) not in part


def test_damaged_files_fail_cleanly(tmp_path):
    book = Book()
    book.add_sheet("S", rows=[[i, f"t{i}", i % 2 == 0] for i in range(50)])
    raw = book.to_bytes()
    names = zipfile.ZipFile(io.BytesIO(raw)).namelist()
    # Each part cut short in turn, and the whole file cut short.
    for name in names:
        buf = io.BytesIO()
        with zipfile.ZipFile(io.BytesIO(raw)) as src, zipfile.ZipFile(buf, "w") as dst:
            for item in src.namelist():
                data = src.read(item)
                dst.writestr(item, data[: len(data) // 2] if item == name else data)
        try:
            Workbook.from_bytes(buf.getvalue())
        except (OSError, ValueError):
            pass
    for cut in range(50, len(raw), max(1, len(raw) // 40)):
        try:
            Workbook.from_bytes(raw[:cut])
        except (OSError, ValueError):
            pass


def snapshot(value):
    """A value class's attributes, nested, as plain tuples to compare."""
    if value is None or isinstance(value, (int, float, str, bool, bytes)):
        return value
    if isinstance(value, (list, tuple)):
        return tuple(snapshot(v) for v in value)
    names = (n for n in sorted(dir(value)) if not n.startswith("_"))
    return tuple((n, snapshot(getattr(value, n))) for n in names if not callable(getattr(value, n)))


def look(style):
    """A cell style as it shows: a number format by its code, however the
    file numbered it."""
    if style is None:
        return None
    return tuple((k, v) for k, v in snapshot(style) if k != "number_format") + (style.number_format.format_string,)


TWINS = [p for p in CORPUS_FILES if p.with_suffix(".xlsx").exists()]


@pytest.mark.skipif(not TWINS, reason=corpus_absent("real"))
@pytest.mark.parametrize("path", TWINS, ids=lambda p: p.name)
def test_corpus_file_reads_like_its_xlsx_twin(path):
    """The same workbook saved by a spreadsheet program in both formats
    gives the same formulas, styles, merges, names, hyperlinks, tables,
    drawings (pictures with their bytes) and chartsheet charts."""
    ours, twin = Workbook.open(path), Workbook.open(path.with_suffix(".xlsx"))
    assert ours.sheet_names == twin.sheet_names
    assert snapshot(ours.named_ranges) == snapshot(twin.named_ranges)
    assert [(c.name, snapshot(c.chart)) for c in ours.chartsheets] == \
        [(c.name, snapshot(c.chart)) for c in twin.chartsheets]
    for name in ours.sheet_names:
        a, b = ours.get_sheet(name), twin.get_sheet(name)
        assert {(f.row, f.col): f.formula for f in a.formula_cells} == \
            {(f.row, f.col): f.formula for f in b.formula_cells}, name
        assert sorted(map(str, a.merged_regions)) == sorted(map(str, b.merged_regions)), name
        assert snapshot(a.hyperlinks) == snapshot(b.hyperlinks), name
        assert snapshot(a.tables) == snapshot(b.tables), name
        # (The XLSB of xlrd's samples was saved without the note its twin has.)
        drawn = [[snapshot(d) for d in s.drawings if d.kind != "comment"] for s in (a, b)]
        assert drawn[0] == drawn[1], name
        if b.used_range is None:
            continue
        r0, c0, r1, c1 = b.used_range
        for r in range(r0, r1 + 1):
            for c in range(c0, c1 + 1):
                assert look(a.get_cell_style_at(r, c)) == look(b.get_cell_style_at(r, c)), (name, r, c)


DRAWING_REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing"
SHAPE_DRAWING = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
    '<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" '
    'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">'
    '<xdr:twoCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>2</xdr:row>'
    '<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>4</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>6</xdr:row>'
    '<xdr:rowOff>0</xdr:rowOff></xdr:to><xdr:sp macro="" textlink=""><xdr:nvSpPr><xdr:cNvPr id="2" name="Box"/>'
    '<xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="100" cy="100"/></a:xfrm>'
    '<a:prstGeom prst="ellipse"><a:avLst/></a:prstGeom></xdr:spPr></xdr:sp><xdr:clientData/></xdr:twoCellAnchor>'
    '</xdr:wsDr>')


def test_drawing_parts_are_read_in_relationship_order_and_a_broken_one_is_passed_over(tmp_path, caplog):
    """A sheet's drawing parts, read as XLSX reads them: rId2 before rId10,
    a part that is no XML logged under the XLSB drawing target and passed
    over, the others still read (in a package that declares no content
    type for XML parts)."""
    book = Book()
    book.add_sheet("S", rows=[[1]])
    rels = "".join(f'<Relationship Id="{rid}" Type="{DRAWING_REL}" Target="../drawings/{target}"/>'
                   for rid, target in (("rId10", "late.xml"), ("rId2", "early.xml"), ("rId3", "broken.xml")))
    book.extra["xl/worksheets/_rels/sheet1.bin.rels"] = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
        f'<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">{rels}</Relationships>')
    book.extra["xl/drawings/early.xml"] = SHAPE_DRAWING.replace('name="Box"', 'name="Early"')
    book.extra["xl/drawings/late.xml"] = SHAPE_DRAWING.replace('name="Box"', 'name="Late"')
    book.extra["xl/drawings/broken.xml"] = "<xdr:wsDr"
    path = tmp_path / "drawings.xlsb"
    path.write_bytes(book.to_bytes())
    caplog.set_level(logging.WARNING)
    sheet = Workbook.open(str(path)).get_sheet(0)
    assert [(d.kind, d.name, d.shape.geometry) for d in sheet.drawings] == [
        ("shape", "Early", "ellipse"), ("shape", "Late", "ellipse")]
    assert (sheet.drawings[0].anchor.from_col, sheet.drawings[0].anchor.to_row) == (1, 6)
    warnings = [r.getMessage() for r in caplog.records if r.name == "tabvell.xlsb.reader.drawing"]
    assert len(warnings) == 1 and warnings[0].startswith("failed to parse drawing part xl/drawings/broken.xml: ")


def test_margins_a_sheet_states_are_stated_again_in_xlsx(tmp_path):
    """Margins an XLSB sheet states are written to XLSX even at their
    defaults (a reader with defaults of its own would show others); a sheet
    that states none gets none."""
    book = Book()
    defaults = struct.pack("<6d", 0.7, 0.7, 0.75, 0.75, 0.3, 0.3)
    book.add_sheet("Stated", rows=[[1]], trailer=record(476, defaults))
    book.add_sheet("Unstated", rows=[[1]])
    source = tmp_path / "margins.xlsb"
    source.write_bytes(book.to_bytes())
    target = tmp_path / "margins.xlsx"
    Workbook.open(str(source)).save(str(target))
    with zipfile.ZipFile(target) as z:
        stated = [b"<pageMargins " in z.read(f"xl/worksheets/sheet{i}.xml") for i in (1, 2)]
    assert stated == [True, False]

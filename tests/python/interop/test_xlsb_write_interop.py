"""What we save as XLSB opens in the peers with the workbook's content:
python-calamine and pyxlsb (sheet names and every value), LibreOffice
(formulas, styles, merges, names, notes, read back through an XLSX it
converts to) and our own reader (everything the model holds). Every XLSB of
the corpus loaded and saved, and every XLSX of the corpus saved as XLSB and
then as XLSX again, keeps its values, formulas and styles.

The workbook comes from an XLSX that openpyxl writes here, so that every
feature has a source the XLSB writer does not share; the notes come from an
XLSB built record by record (tests/fixtures/xlsb/xlsb_build.py)."""
import datetime
import os
import struct
import sys
from pathlib import Path

import pytest

from support import corpus_absent, corpus_dir, libreoffice_convert, require_soffice, unavailable
from tabvell import Workbook

openpyxl = pytest.importorskip("openpyxl")
pyxlsb = pytest.importorskip("pyxlsb")
calamine = pytest.importorskip("python_calamine")

from openpyxl.formatting.rule import CellIsRule, FormulaRule  # noqa: E402
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side  # noqa: E402
from openpyxl.workbook.defined_name import DefinedName  # noqa: E402
from openpyxl.worksheet.datavalidation import DataValidation  # noqa: E402

ROOT = Path(__file__).resolve().parents[3]
CORPUS = corpus_dir("real")
sys.path.insert(0, str(ROOT / "tests" / "fixtures" / "xlsb"))
import xlsb_build  # noqa: E402


def make_source(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    ws["A1"] = 1.25
    ws["B1"] = "text \u00e9 \u20ac \U0001F600"
    ws["C1"] = True
    ws["D1"] = datetime.datetime(2021, 3, 4)
    ws["D1"].number_format = "yyyy-mm-dd"
    ws["E1"] = "=A1*2"
    ws["F1"] = '=B1&"!"'
    ws["G1"] = "=SUM(A1:A3)"
    ws["H1"] = "link"
    ws["H1"].hyperlink = "https://example.com/x?a=1&b=2"
    ws["H2"] = "internal"
    ws["H2"].hyperlink = "#Other!A1"
    ws["A2"], ws["A3"] = 2, 3
    ws["A2"].number_format = "0.00%"
    ws["A1"].font = Font(name="Arial", size=14, bold=True, italic=True, underline="single", color="FF0000")
    ws["B1"].fill = PatternFill("solid", fgColor="FFC000")
    ws["C1"].border = Border(left=Side("thin", color="0000FF"), bottom=Side("double"))
    ws["C1"].alignment = Alignment(horizontal="center", vertical="top", wrap_text=True, text_rotation=45)
    ws["A4"] = "=1/0"
    ws["B3"] = "=IF(A1>1,\"big\",\"small\")"
    ws.merge_cells("B4:D5")
    ws.column_dimensions["B"].width = 20
    ws.row_dimensions[3].height = 30
    ws.freeze_panes = "B2"
    ws.print_area = "A1:D10"
    ws.print_title_rows = "1:2"
    ws.page_setup.orientation = "landscape"
    ws.page_setup.paperSize = 9
    ws.page_margins.left = 0.5
    ws.oddHeader.center.text = "My header"
    dv = DataValidation(type="whole", operator="between", formula1="1", formula2="10", allow_blank=True)
    dv.add("A5:A9")
    ws.add_data_validation(dv)
    lst = DataValidation(type="list", formula1='"a,b,c"')
    lst.add("B7")
    ws.add_data_validation(lst)
    ws.conditional_formatting.add("A1:A3", CellIsRule(operator="greaterThan", formula=["1"],
                                                      fill=PatternFill("solid", fgColor="00FF00")))
    ws.conditional_formatting.add("B1:B3", FormulaRule(formula=["LEN(B1)>3"]))
    other = wb.create_sheet("Other")
    # A sheet whose name is no plain identifier, referred to from formulas,
    # names and print settings.
    quoted = wb.create_sheet("Q1-Data")
    quoted["A1"] = 5
    quoted["A2"] = "=A1*3"
    quoted.print_area = "A1:B2"
    other["A1"] = "=Data!A1+1"
    other["A2"] = 7
    other["B2"] = "second \u00e9"
    other["A3"] = "='Q1-Data'!A1+MyName"
    other["A4"] = "=SUM('Q1-Data'!A1:A2)"
    other["B3"] = '=_xlfn.CONCAT("A","b")'  # a function newer than the format
    hidden = wb.create_sheet("Hidden")
    hidden.sheet_state = "hidden"
    wb.defined_names["MyName"] = DefinedName("MyName", attr_text="Data!$A$1")
    wb.defined_names["Block"] = DefinedName("Block", attr_text="'Q1-Data'!$A$1:$A$2")
    wb.save(path)


def used_values(sheet):
    """Every stored cell's value, by position."""
    out = {}
    if sheet.used_range is None:
        return out
    r0, c0, r1, c1 = sheet.used_range
    for r in range(r0, r1 + 1):
        for c in range(c0, c1 + 1):
            v = sheet.get_cell_at(r, c).to_python()
            if v is not None:
                out[(r, c)] = v
    return out


def snapshot(value):
    """A value class's attributes, nested, as plain tuples to compare."""
    if value is None or isinstance(value, (int, float, str, bool, bytes)):
        return value
    if isinstance(value, (list, tuple)):
        return tuple(snapshot(v) for v in value)
    names = (n for n in sorted(dir(value)) if not n.startswith("_"))
    return tuple((n, snapshot(getattr(value, n))) for n in names if not callable(getattr(value, n)))


def shown_colors(snap):
    """A snapshot whose colours are spelt as they show: an opaque ARGB
    colour as the RGB colour it is, and palette entry 64 (the system's
    foreground colour) as the automatic colour it stands for. XLSB stores
    every RGB colour with its alpha and has no palette entry 64 of its own."""
    if not isinstance(snap, tuple):
        return snap
    fields = dict(x for x in snap if isinstance(x, tuple) and len(x) == 2 and isinstance(x[0], str))
    if "color_type" in fields and len(fields) == len(snap):
        if fields["color_type"] == "argb" and fields["a"] == 255:
            fields.update(color_type="rgb", a=None, hex=fields["hex"][2:])
        elif fields["color_type"] == "indexed" and fields["palette_index"] == 64:
            fields = {k: None for k in fields}
            fields["color_type"] = "auto"
        return tuple(sorted(fields.items()))
    return tuple(shown_colors(x) for x in snap)


def look(style):
    """A cell style as it shows: a number format by its code, however the
    file numbered it, and colours as they show."""
    if style is None:
        return None
    return shown_colors(tuple((k, v) for k, v in snapshot(style) if k != "number_format")) + (
        style.number_format.format_string,)


def same(a, b):
    return a == b or (a != a and b != b)


def assert_same_workbook(before, after, styles=True):
    """Our reader sees the same sheets, values, formulas, styles, merges and
    names in both workbooks."""
    assert after.sheet_names == before.sheet_names
    for i, name in enumerate(before.sheet_names):
        sa, sb = before.get_sheet(i), after.get_sheet(i)
        va, vb = used_values(sa), used_values(sb)
        assert va.keys() == vb.keys(), name
        for k in va:
            assert same(va[k], vb[k]), (name, k, va[k], vb[k])
        fa = {(f.row, f.col): f.formula for f in sa.formula_cells}
        fb = {(f.row, f.col): f.formula for f in sb.formula_cells}
        assert fb == fa, name
        if styles and sa.used_range is not None:
            r0, c0, r1, c1 = sa.used_range
            for r in range(r0, r1 + 1):
                for c in range(c0, c1 + 1):
                    assert look(sb.get_cell_style_at(r, c)) == look(sa.get_cell_style_at(r, c)), (name, r, c)
        assert sorted(snapshot(sb.merged_regions)) == sorted(snapshot(sa.merged_regions)), name


def peer_grid(rows):
    """Rows with trailing blanks cut; dates made numbers by no one."""
    rows = [list(r) for r in rows]
    for r in rows:
        while r and r[-1] in (None, ""):
            r.pop()
    while rows and not rows[-1]:
        rows.pop()
    return rows


def our_grid(sheet):
    """Our values as the peers give them; error values, which each peer
    shows its own way, as blanks."""
    if sheet.used_range is None:
        return []
    _, _, r1, c1 = sheet.used_range

    def value(r, c):
        v = sheet.get_cell_at(r, c)
        return None if v.is_error else v.to_python()

    return peer_grid([[value(r, c) for c in range(c1 + 1)] for r in range(r1 + 1)])


def same_grid(ours, theirs):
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
            if isinstance(x, bool) or isinstance(y, bool):
                if x != y:
                    return False
                continue
            if x is None and (y == "" or (isinstance(y, str) and y.startswith("#"))):
                continue  # a blank, or an error value as a peer shows it
            if not same(x, y):
                return False
    return True


# pyxlsb shows an error value as the hex text of its code; errors count
# as blanks here, as our own are (see our_grid).
PYXLSB_ERRORS = {"0x0", "0x7", "0xf", "0x17", "0x1d", "0x24", "0x2a", "0x2b"}


def pyxlsb_value(v):
    return None if isinstance(v, str) and v in PYXLSB_ERRORS else v


def assert_peers_agree(wb, path):
    """calamine and pyxlsb see our sheet names and every value."""
    book = calamine.CalamineWorkbook.from_path(str(path))
    # Chartsheets are sheets of their own kind here, not worksheets.
    charts = {m.name for m in book.sheets_metadata if m.typ == calamine.SheetTypeEnum.ChartSheet}
    assert [n for n in book.sheet_names if n not in charts] == wb.sheet_names
    with pyxlsb.open_workbook(str(path)) as px:
        assert [n for n in px.sheets if n not in charts] == wb.sheet_names
        for i, name in enumerate(wb.sheet_names):
            ours = our_grid(wb.get_sheet(i))
            theirs = peer_grid(book.get_sheet_by_name(name).to_python())
            assert same_grid(ours, theirs), (name, ours, theirs)
            with px.get_sheet(name) as sheet:
                theirs = peer_grid([[pyxlsb_value(c.v) for c in row] for row in sheet.rows()])
            assert same_grid(ours, theirs), (name, ours, theirs)


@pytest.fixture(scope="module")
def saved(tmp_path_factory):
    """The source XLSX, the workbook we read from it and the XLSB we save."""
    tmp = tmp_path_factory.mktemp("xlsb")
    source = tmp / "source.xlsx"
    make_source(source)
    wb = Workbook.open(str(source))
    wb.calculate()
    target = tmp / "saved.xlsb"
    wb.save(str(target))
    return source, wb, target


def test_peers_read_every_value_and_sheet_name(saved):
    _, wb, path = saved
    assert_peers_agree(wb, path)


def test_reads_back_alike_here(saved):
    _, wb, path = saved
    again = Workbook.open(str(path))
    assert_same_workbook(wb, again)
    assert again.get_sheet(1).get_formula_at(2, 0) == "='Q1-Data'!A1+MyName"
    # An internal link comes back with its place as the location as well.
    links = [[(h.address, h.hyperlink.target) for h in b.get_sheet(0).hyperlinks] for b in (wb, again)]
    assert links[0] == links[1]
    assert snapshot(again.get_sheet(0).freeze_panes) == snapshot(wb.get_sheet(0).freeze_panes)


def test_formulas_compile_with_quoted_sheet_names(saved):
    # Every cell formula reached the file as tokens: the cached results of a
    # recalculation after reading back are the ones of the source.
    _, wb, path = saved
    again = Workbook.open(str(path))
    again.calculate()
    other = again.get_sheet("Other")
    assert [other.get_calculated_value(a).to_python() for a in ("A1", "A3", "A4")] == [2.25, 6.25, 20.0]


def convert_to_xlsx(path, tmp_path):
    profile = tmp_path / "profile"
    libreoffice_convert(str(path), "xlsx", str(tmp_path), profile)
    out = tmp_path / (path.stem + ".xlsx")
    assert out.exists(), "LibreOffice wrote nothing"
    return out


def defined_names_kept_apart(path):
    """The defined names of an XLSX (name, sheet index or None, formula),
    and the same file without those whose formula is empty, which openpyxl
    cannot load. LibreOffice reads the defined names of an XLSB without
    their formulas, those of the files Excel writes as well."""
    import re
    import zipfile
    names, out = [], path.with_name("names_" + path.name)
    with zipfile.ZipFile(path) as src, zipfile.ZipFile(out, "w") as dst:
        for item in src.infolist():
            data = src.read(item)
            if item.filename == "xl/workbook.xml":
                text = data.decode()
                for m in re.finditer(r"<definedName ([^>]*)>([^<]*)</definedName>", text):
                    sheet = re.search(r'localSheetId="(\d+)"', m.group(1))
                    name = re.search(r' name="([^"]*)"', " " + m.group(1)).group(1)
                    names.append((name, int(sheet.group(1)) if sheet else None, m.group(2)))
                data = re.sub(r"<definedName [^>]*></definedName>", "", text).encode()
            dst.writestr(item, data)
    return sorted(names), out


def test_libreoffice_reads_formulas_styles_merges_and_names(saved, tmp_path):
    source, _, path = saved
    a = openpyxl.load_workbook(source)
    names, converted = defined_names_kept_apart(convert_to_xlsx(path, tmp_path))
    # Every name, with its scope; print areas and titles among them.
    assert [(n, s) for n, s, _ in names] == [("Block", None), ("MyName", None), ("_xlnm.Print_Area", 0),
                                             ("_xlnm.Print_Area", 2), ("_xlnm.Print_Titles", 0)]
    b = openpyxl.load_workbook(converted)
    assert b.sheetnames == a.sheetnames
    assert [s.sheet_state for s in b] == [s.sheet_state for s in a]
    wa, wb = a["Data"], b["Data"]
    for row in wa.iter_rows(min_row=1, max_row=4, max_col=8):
        for c in row:
            d = wb[c.coordinate]
            expected = "=TRUE()" if c.value is True else c.value
            assert d.value == expected or d.value == c.value, c.coordinate
            assert (d.font.b, d.font.i, d.font.u, d.font.sz, d.font.name) == (
                c.font.b, c.font.i, c.font.u, c.font.sz, c.font.name), c.coordinate
            assert d.fill.fill_type == c.fill.fill_type, c.coordinate
            if c.fill.fill_type:
                assert d.fill.fgColor.rgb[-6:] == c.fill.fgColor.rgb[-6:]
            for side in ("left", "right", "top", "bottom"):
                style = [getattr(getattr(x.border, side), "style", None) for x in (c, d)]
                assert style[1] == style[0], (c.coordinate, side)
    assert wb["A1"].font.color.rgb[-6:] == "FF0000"
    assert wb["A2"].number_format == "0.00%"
    assert wb["D1"].number_format.replace("\\", "") == "yyyy-mm-dd"
    assert (wb["C1"].alignment.horizontal, wb["C1"].alignment.vertical, wb["C1"].alignment.text_rotation) == (
        "center", "top", 45)
    assert {str(r) for r in wb.merged_cells.ranges} == {"B4:D5"}
    assert abs(wb.column_dimensions["B"].width - 20) < 0.05
    assert wb.row_dimensions[3].height == 30
    # (LibreOffice converting without a window drops the frozen panes of
    # any file, the XLSX source's too; our reader checks them.)
    assert wb["H1"].hyperlink.target == "https://example.com/x?a=1&b=2"
    # LibreOffice reads the formulas of an XLSB's defined names as empty
    # (it compiles a name from its XML text only, which XLSB has not), so
    # what they refer to is checked only where it reads them.
    expected = {"MyName": "Data!$A$1", "Block": "'Q1-Data'!$A$1:$A$2"}
    if any(formula for _, _, formula in names):
        assert {n: f for n, s, f in names if s is None} == expected
        assert wb.print_area == wa.print_area and wb.print_title_rows == "$1:$2"
        assert b["Q1-Data"].print_area == a["Q1-Data"].print_area
    # A4 (9); LibreOffice's XLSB import turns a landscape A4 page into
    # rotated A4 (77), a portrait one it keeps as A4.
    assert (wb.page_setup.orientation, wb.page_margins.left) == ("landscape", 0.5)
    assert wb.page_setup.paperSize in (9, 77)
    assert wb.oddHeader.center.text == "My header"
    rules = sorted((str(r.sqref), x.type, x.formula) for r in wb.conditional_formatting for x in r.rules)
    assert rules == [("A1:A3", "cellIs", ["1"]), ("B1:B3", "expression", ["LEN(B1)>3"])]
    validations = sorted((v.type, v.formula1, str(v.sqref)) for v in wb.data_validations.dataValidation)
    assert validations == [("list", '"a,b,c"', "B7"), ("whole", "1", "A5:A9")]
    cells = ["=Data!A1+1", "='Q1-Data'!A1+MyName", "=SUM('Q1-Data'!A1:A2)"]
    if not any(formula for _, _, formula in names):  # the name shows as unknown there
        cells[1] = cells[1].replace("MyName", "#NAME?")
    assert [b["Other"][a].value for a in ("A1", "A3", "A4")] == cells
    assert b["Other"]["B3"].value == '=_xlfn.CONCAT("A","b")'
    assert b["Q1-Data"]["A2"].value == "=A1*3"


CHARTS = ROOT / "tests" / "fixtures" / "charts"
DRAWING_SOURCES = [CHARTS / "openpyxl_charts.xlsx", CHARTS / "xlsxwriter_charts.xlsx", CORPUS / "picture.xlsx",
                   CORPUS / "any_sheets.xlsb"]


def peer_charts(path):
    """What openpyxl sees of the charts and pictures: per sheet (worksheet
    or chartsheet, by name), each chart's kind with its value references,
    and the number of pictures."""
    book = openpyxl.load_workbook(path)
    out = {}
    for ws in book.worksheets + book.chartsheets:
        charts = [(type(c).__name__, [s.val.numRef.f if s.val and s.val.numRef else None for s in c.series])
                  for c in ws._charts]
        out[ws.title] = (charts, len(getattr(ws, "_images", [])))
    return out


def renamed_alike(snap):
    """A snapshot without the media part names, which a save numbers anew
    (a jpg picture is saved as "imageN.jpeg")."""
    if isinstance(snap, (tuple, list)):
        return tuple(renamed_alike(x) for x in snap
                     if not (isinstance(x, tuple) and len(x) == 2 and x[0] in ("media_path", "svg_media_path")))
    return snap


def drawings_of(wb):
    return renamed_alike(([snapshot(wb.get_sheet(i).drawings) for i in range(len(wb.sheet_names))],
                          [(c.name, snapshot(c.chart)) for c in wb.chartsheets]))


@pytest.mark.parametrize("source", DRAWING_SOURCES, ids=lambda p: p.name)
def test_drawings_and_charts_survive_xlsb_saves(source, tmp_path):
    """Pictures, worksheet charts and chartsheet charts go through XLSB:
    read back alike here (again after XLSB -> XLSB), and as openpyxl reads
    them after XLSB -> XLSX."""
    if not source.exists():
        unavailable(corpus_absent("real"))
    wb = Workbook.open(str(source))
    middle = tmp_path / "middle.xlsb"
    wb.save(str(middle))
    through = Workbook.open(str(middle))
    assert drawings_of(through) == drawings_of(wb)
    again = tmp_path / "again.xlsb"
    through.save(str(again))
    assert drawings_of(Workbook.open(str(again))) == drawings_of(wb)
    back = tmp_path / "back.xlsx"
    through.save(str(back))
    if source.suffix == ".xlsx":
        assert peer_charts(back) == peer_charts(source)


def test_built_chartex_charts_survive_xlsb_saves(tmp_path):
    """ChartEx charts made here, saved straight to XLSB, read back as from
    the XLSX save of the same workbook (which gives each its default style
    parts), and again after XLSB -> XLSB."""
    import tabvell
    wb = Workbook()
    ws = wb.get_sheet(0)
    ws.set_cell("A1", 1)
    for i, chart in enumerate([tabvell.ChartEx("waterfall", title="W"), tabvell.ChartEx("treemap")]):
        ws.add_drawing(tabvell.Drawing(chart, anchor=tabvell.DrawingAnchor.two_cell(i * 10, 0, i * 10 + 8, 6)))
    path = tmp_path / "built.xlsb"
    wb.save(str(path))
    wb.save(str(tmp_path / "built.xlsx"))
    expected = drawings_of(Workbook.open(str(tmp_path / "built.xlsx")))
    again = Workbook.open(str(path))
    assert [d.kind for d in again.get_sheet(0).drawings] == ["chart_ex", "chart_ex"]
    assert drawings_of(again) == expected
    again.save(str(tmp_path / "again.xlsb"))
    assert drawings_of(Workbook.open(str(tmp_path / "again.xlsb"))) == expected


@pytest.mark.parametrize("source", DRAWING_SOURCES[:3], ids=lambda p: p.name)
def test_libreoffice_opens_our_xlsb_with_its_charts_and_pictures(source, tmp_path):
    """LibreOffice sees in our XLSB the charts and pictures it sees in the
    XLSX they came from (it shows a chartsheet as a sheet holding its chart,
    and a surface chart as a bar chart, in both)."""
    require_soffice()
    if not source.exists():
        unavailable(corpus_absent("real"))
    target = tmp_path / "ours.xlsb"
    Workbook.open(str(source)).save(str(target))
    theirs = tmp_path / "theirs"
    theirs.mkdir()
    expected = peer_charts(convert_to_xlsx(source, theirs))
    assert peer_charts(convert_to_xlsx(target, tmp_path)) == expected


def notes_book():
    """An XLSB whose sheet has two notes, in its comments part."""
    book = xlsb_build.Book()
    book.add_sheet("Notes", rows=[[1, 2], [3, 4]])
    rec = xlsb_build.record
    wide = xlsb_build.wide
    part = rec(628) + rec(630) + rec(632, wide("Ann")) + rec(632, wide("Bob")) + rec(631) + rec(633)
    for author, row, col, text in ((0, 0, 1, "first note"), (1, 1, 0, "second \u00e9")):
        part += rec(635, struct.pack("<IIIII", author, row, row, col, col) + bytes(16))
        part += rec(637, b"\x00" + wide(text)) + rec(636)
    part += rec(634) + rec(629)
    book.extra["xl/comments1.bin"] = part
    book.extra["xl/worksheets/_rels/sheet1.bin.rels"] = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments" '
        'Target="../comments1.bin"/></Relationships>')
    return book.to_bytes()


def test_libreoffice_reads_the_notes(tmp_path):
    require_soffice()
    source = tmp_path / "notes_in.xlsb"
    source.write_bytes(notes_book())
    target = tmp_path / "notes.xlsb"
    Workbook.open(str(source)).save(str(target))
    b = openpyxl.load_workbook(convert_to_xlsx(target, tmp_path))
    ws = b["Notes"]
    assert (ws["B1"].comment.text, ws["A2"].comment.text) == ("first note", "second \u00e9")
    assert ws["A1"].comment is None and ws["A1"].value == 1


CORPUS_XLSB = sorted(CORPUS.glob("*.xlsb")) if CORPUS.is_dir() else []
CORPUS_XLSX = sorted(CORPUS.glob("*.xlsx")) if CORPUS.is_dir() else []


def open_or_skip(path):
    try:
        return Workbook.open(str(path))
    except (OSError, ValueError) as e:  # a damaged file fails cleanly; nothing to save
        pytest.skip(f"{path.name} does not open: {e}")


@pytest.mark.skipif(not CORPUS_XLSB, reason=corpus_absent("real"))
@pytest.mark.parametrize("path", CORPUS_XLSB, ids=lambda p: p.name)
def test_corpus_xlsb_saved_again_keeps_its_content(path, tmp_path):
    wb = open_or_skip(path)
    target = tmp_path / "again.xlsb"
    wb.save(str(target))
    again = Workbook.open(str(target))
    assert_same_workbook(wb, again)
    assert again.chartsheet_count == wb.chartsheet_count
    assert_peers_agree(again, target)


# Files whose formulas XLSB cannot hold as written (none now: errors.xlsx,
# whose "=a0" names no cell, reads it as a name, as spreadsheets do).
KNOWN_XLSX_FAULTS = set()


def xlsx_case(path):
    if path.name in KNOWN_XLSX_FAULTS:
        return pytest.param(path, marks=pytest.mark.xfail(strict=True, reason="formulas XLSB cannot hold"))
    return path


@pytest.mark.skipif(not CORPUS_XLSX, reason=corpus_absent("real"))
@pytest.mark.parametrize("path", [xlsx_case(p) for p in CORPUS_XLSX], ids=lambda p: p.name)
def test_corpus_xlsx_through_xlsb_keeps_its_content(path, tmp_path):
    wb = open_or_skip(path)
    middle = tmp_path / "middle.xlsb"
    wb.save(str(middle))
    through = Workbook.open(str(middle))
    assert_same_workbook(wb, through)
    target = tmp_path / "back.xlsx"
    through.save(str(target))
    assert_same_workbook(wb, Workbook.open(str(target)))


def test_a_save_leaves_no_stray_file_and_keeps_the_previous_one_on_failure(tmp_path):
    path = tmp_path / "book.xlsb"
    wb = Workbook()
    wb.get_sheet(0).set_cell("A1", "first")
    wb.save(str(path))
    assert sorted(os.listdir(tmp_path)) == ["book.xlsb"]
    before = path.read_bytes()
    # A folder where the file would go: the save fails and the folder is
    # left alone.
    blocked = tmp_path / "dir.xlsb"
    blocked.mkdir()
    with pytest.raises(OSError):
        wb.save(str(blocked))
    assert blocked.is_dir() and path.read_bytes() == before
    with pytest.raises(FileNotFoundError):
        Workbook().save(str(tmp_path / "missing" / "book.xlsb"))
    assert sorted(os.listdir(tmp_path)) == ["book.xlsb", "dir.xlsb"]


def test_spilled_values_stay_as_plain_cells(tmp_path):
    # XLSB holds a dynamic-array formula as a one-cell formula; the cells its
    # result spilled into keep their values (texts in the shared strings, so
    # every reader sees them), and a spilled text equal to a stored one shares
    # its string.
    wb = Workbook()
    sheet = wb.get_sheet(0)
    sheet.set_formula("A1", "=SEQUENCE(3,2)")
    sheet.set_formula("D1", '=TRANSPOSE({"a","b";"x","y"})')
    sheet.set_cell("G1", "b")
    wb.calculate()
    path = tmp_path / "spill.xlsb"
    wb.save(path)
    expected = [[1.0, 2.0, None, "a", "x", None, "b"],
                [3.0, 4.0, None, "b", "y", None, None],
                [5.0, 6.0, None, None, None, None, None]]
    with pyxlsb.open_workbook(str(path)) as book, book.get_sheet(1) as ws:
        rows = [[c.v for c in row] for row in ws.rows()]
    assert [r + [None] * (7 - len(r)) for r in rows] == expected
    back = Workbook.open(path).get_sheet(0)
    assert [[back.get_cell_at(r, c).to_python() for c in range(7)] for r in range(3)] == expected


@pytest.mark.parametrize("ext", ["xlsb", "xls"])
def test_names_with_a_backslash_and_sheet_names_with_a_middle_dot_compile(ext, tmp_path):
    # A defined name may begin with a backslash, and Japanese sheet names
    # join words with U+30FB unquoted: both binary saves compile such
    # formulas rather than keeping their values alone.
    wb = Workbook()
    sheet = wb.get_sheet(0)
    wb.add_sheet("ア・イ")
    wb.get_sheet(1).set_cell("A1", 7)
    sheet.set_cell("A1", 3)
    wb.define_name(r"\back", "Sheet1!$A$1")
    sheet.set_formula("B1", r"=\back*2")
    sheet.set_formula("B2", "=ア・イ!A1+1")
    wb.calculate()
    path = tmp_path / f"names.{ext}"
    wb.save(path)
    back = Workbook.open(path)
    got = back.get_sheet(0)
    assert [got.get_formula_at(r, 1) for r in range(2)] == [r"=\back*2", "='ア・イ'!A1+1"]
    back.get_sheet(1).set_cell("A1", 8)
    back.calculate()
    assert [got.get_calculated_value_at(r, 1).to_python() for r in range(2)] == [6.0, 9.0]


@pytest.mark.parametrize("ext", ["xlsb", "xls"])
def test_let_parameters_and_names_defined_nowhere_are_written_as_names(ext, tmp_path):
    # The binary formats call a name through a name record: a LET parameter
    # is written as the "_xlpm." name the formats store, a name the workbook
    # does not define as a name defining nothing, rather than #NAME? tokens
    # or a formula dropped for its value.
    wb = Workbook()
    sheet = wb.get_sheet(0)
    sheet.set_cell("A1", 3)
    sheet.set_formula("B1", "=LET(x,A1*2,y,x+1,x*y)")
    sheet.set_formula("B2", "=undefinedname+1")
    sheet.set_formula("B3", "=LET(x,1,x)+LET(x,A1,x)")
    wb.calculate()
    path = tmp_path / f"let.{ext}"
    wb.save(path)
    back = Workbook.open(path)
    got = back.get_sheet(0)
    formulas = [got.get_formula_at(r, 1).replace("_xlfn.", "") for r in range(3)]
    assert formulas == ["=LET(_xlpm.x,A1*2,_xlpm.y,_xlpm.x+1,_xlpm.x*_xlpm.y)", "=undefinedname+1",
                        "=LET(_xlpm.x,1,_xlpm.x)+LET(_xlpm.x,A1,_xlpm.x)"]
    # The parameters are no names of the workbook's; the undefined name is,
    # as spreadsheet programs read such files.
    assert [n.name for n in back.named_ranges] == ["undefinedname"]
    got.set_cell("A1", 4)
    back.calculate()
    assert [got.get_calculated_value_at(r, 1).to_python() for r in range(3)] == [72.0, "#NAME?", 5.0]


def test_a_vba_project_stays_in_xlsb_saves_and_other_saves_say_it_is_lost(tmp_path):
    # An XLSB package holds macros: the project read from an .xlsm (or an
    # .xlsb) goes into it byte for byte, led to by the workbook part, with
    # the code name the project knows the workbook by; an XLSX or XLS save
    # says what it leaves out.
    import warnings
    import zipfile
    xlsxwriter = pytest.importorskip("xlsxwriter")
    project = b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1" + bytes(range(256)) * 4
    (tmp_path / "vbaProject.bin").write_bytes(project)
    book = xlsxwriter.Workbook(str(tmp_path / "macros.xlsm"))
    book.add_worksheet().write("A1", 1)
    book.add_vba_project(str(tmp_path / "vbaProject.bin"))
    book.close()

    def save(wb, name):
        with warnings.catch_warnings(record=True) as said:
            warnings.simplefilter("always")
            wb.save(str(tmp_path / name))
        return [str(w.message) for w in said if "VBA project" in str(w.message)]

    source = tmp_path / "macros.xlsm"
    for name in ("first.xlsb", "again.xlsb"):
        assert save(Workbook.open(str(source)), name) == []
        with zipfile.ZipFile(tmp_path / name) as z:
            assert z.read("xl/vbaProject.bin") == project
            assert 'Type="http://schemas.microsoft.com/office/2006/relationships/vbaProject" Target="vbaProject.bin"' \
                in z.read("xl/_rels/workbook.bin.rels").decode()
            assert '<Override PartName="/xl/vbaProject.bin" ContentType="application/vnd.ms-office.vbaProject"/>' \
                in z.read("[Content_Types].xml").decode()
            assert "ThisWorkbook".encode("utf-16-le") in z.read("xl/workbook.bin")
        assert_peers_agree(Workbook.open(str(tmp_path / name)), tmp_path / name)
        source = tmp_path / name  # the XLSB read keeps it too
    wb = Workbook.open(str(source))
    for name in ("plain.xlsx", "plain.xls"):
        assert len(save(wb, name)) == 1, name

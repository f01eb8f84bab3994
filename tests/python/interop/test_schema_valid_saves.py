"""Every XLSX and XLSB save holds XML parts that validate against the
format's schemas wherever the original's did, so that a program that
validates as it reads opens the save without asking to repair it; and
openpyxl, which refuses some invalid values outright, opens every XLSX save
whose original it opens.

The workbooks: every one under tests/fixtures and in the corpus (the real
files and the plain ones beside the encrypted), each opened and saved as
XLSX and as XLSB; and workbooks built here - every chart type, with and
without series, tables and sheet filters with sorting and filter columns,
frozen and split panes with their selections, more selections than a view
has panes. A save's part may hold an error only of a class its original's
parts of the same kind hold (see ooxml_schema.new_errors); an original in
another format (XLS) or a workbook built here holds none.

Skips, saying why, when the schemas (../shared/ooxml-schemas) or lxml are
absent, and the corpus cases when the corpus is."""
import io
import re
import sys
import warnings
import zipfile
from pathlib import Path

import pytest

import tabvell
from tabvell import Workbook

HERE = Path(__file__).resolve().parent
sys.path[:0] = [str(HERE), str(HERE.parent)]
import ooxml_schema  # noqa: E402
from support import corpus_absent, corpus_dir  # noqa: E402

ROOT = HERE.parents[2]
FIXTURES = ROOT / "tests" / "fixtures"
WORKBOOK_SUFFIXES = (".xlsx", ".xlsm", ".xlsb", ".xls")
SAVES = ("xlsx", "xlsb")

@pytest.fixture(scope="session")
def schemas():
    reason = ooxml_schema.unavailable_reason()
    if reason:
        pytest.skip(reason)
    return ooxml_schema.schemas()


def fixture_workbooks():
    return sorted(p for p in FIXTURES.rglob("*") if p.suffix.lower() in WORKBOOK_SUFFIXES)


def corpus_workbooks():
    real, encrypted = corpus_dir("real"), corpus_dir("encrypted")
    out = []
    if real.is_dir():
        out += sorted(p for p in real.iterdir() if p.suffix.lower() in WORKBOOK_SUFFIXES)
    if encrypted.is_dir():
        # The plain files beside the encrypted ones.
        out += sorted(p for p in encrypted.iterdir()
                      if p.suffix.lower() in WORKBOOK_SUFFIXES and "password" not in p.name
                      or p.name.endswith("_plain.xls"))
    return out


def case_id(path):
    for base in (FIXTURES, corpus_dir()):
        try:
            return str(path.relative_to(base))
        except ValueError:
            pass
    return path.name


def saved_bytes(wb, tmp_path, ext):
    path = tmp_path / f"save.{ext}"
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        wb.save(str(path))
    return path.read_bytes()


def faults_of_saves(wb, original_problems, tmp_path):
    """For each save format, the new errors of the save (part -> messages)."""
    faults = {}
    for ext in SAVES:
        data = saved_bytes(wb, tmp_path, ext)
        for part, messages in ooxml_schema.new_errors(original_problems, ooxml_schema.validate_package(data)).items():
            faults[f"{ext}: {part}"] = messages
    return faults


def check_saves(wb, original_problems, tmp_path):
    assert faults_of_saves(wb, original_problems, tmp_path) == {}


def openpyxl_opens(source):
    openpyxl = pytest.importorskip("openpyxl")
    data = source if isinstance(source, bytes) else Path(source).read_bytes()
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            openpyxl.load_workbook(io.BytesIO(data))
    except Exception as error:  # noqa: BLE001 - any refusal is the finding
        return f"{type(error).__name__}: {error}"
    return None


def openpyxl_refuses_rightly(data):
    """Why openpyxl cannot open a package whatever its writer, or None:
    openpyxl reads every external link as a link to a file through its
    relationships, and fails on a DDE or OLE link, which has none."""
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        for name in z.namelist():
            if name.startswith("xl/externalLinks/") and name.endswith(".xml"):
                part = z.read(name)
                if b"<ddeLink" in part or b"<oleLink" in part:
                    return "openpyxl cannot read a DDE or OLE link"
    return None


def check_workbook_file(path, tmp_path):
    try:
        wb = Workbook.open(str(path))
    except Exception as error:  # noqa: BLE001 - a damaged file fails cleanly elsewhere
        pytest.skip(f"{path.name} does not open ({type(error).__name__}): it has no save to check")
    original = ooxml_schema.validate_package(path)
    # openpyxl opens the XLSX save of every original it opens, and of every
    # original in another format.
    xlsx = saved_bytes(wb, tmp_path, "xlsx")
    if path.suffix.lower() in (".xlsb", ".xls") or openpyxl_opens(path) is None:
        if not openpyxl_refuses_rightly(xlsx):
            assert openpyxl_opens(xlsx) is None
    check_saves(wb, original, tmp_path)


@pytest.mark.parametrize("path", fixture_workbooks(), ids=case_id)
def test_fixture_saves_are_valid_where_their_originals_are(schemas, path, tmp_path):
    check_workbook_file(path, tmp_path)


CORPUS_FILES = corpus_workbooks()


@pytest.mark.parametrize("path", CORPUS_FILES or [None], ids=case_id if CORPUS_FILES else ["corpus"])
def test_corpus_saves_are_valid_where_their_originals_are(schemas, path, tmp_path):
    if path is None:
        pytest.skip(corpus_absent())
    check_workbook_file(path, tmp_path)


# ---------------------------------------------------------------- the validator itself

def package(parts):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for name, text in parts.items():
            z.writestr(name, text)
    return out.getvalue()


SML = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
MC_NS = "http://schemas.openxmlformats.org/markup-compatibility/2006"


@pytest.mark.parametrize("body, errors", [
    # Valid as it stands.
    (f'<worksheet xmlns="{SML}"><sheetData/></worksheet>', []),
    # An element out of its place.
    (f'<worksheet xmlns="{SML}"><sheetData/><sheetViews><sheetView workbookViewId="0"/></sheetViews></worksheet>',
     ["Element 'sheetViews': This element is not expected."]),
    # Markup compatibility: an ignorable namespace's attribute and element
    # go, and an alternate content gives way to its fallback.
    (f'<worksheet xmlns="{SML}" xmlns:mc="{MC_NS}" xmlns:x14ac="urn:later" mc:Ignorable="x14ac" '
     f'x14ac:dyDescent="0.25"><x14ac:later/><mc:AlternateContent><mc:Choice Requires="x14ac"><x14ac:later/>'
     f'</mc:Choice><mc:Fallback><sheetData/></mc:Fallback></mc:AlternateContent></worksheet>', []),
    # A font family past the schema's 14.
    (f'<styleSheet xmlns="{SML}"><fonts count="1"><font><family val="34"/></font></fonts></styleSheet>',
     ["Element 'family', attribute 'val': [facet 'maxInclusive']"]),
    # The known departure of the programs that made the format.
    (f'<sst xmlns="{SML}" count="1" uniqueCount="1"><si><t xml:space="preserve"> a</t></si></sst>', []),
], ids=["valid", "out of place", "markup compatibility", "out of range", "known departure"])
def test_the_validator_reports_what_the_schemas_refuse(schemas, body, errors):
    found = ooxml_schema.validate_package(package({"xl/part.xml": body}))
    assert [ooxml_schema.error_class(m.split(": ", 1)[1]) for p in found for m in p.errors] == errors


def test_a_save_may_keep_only_the_errors_its_original_has(schemas):
    worksheet = f'<worksheet xmlns="{SML}"><sheetData/><sheetViews/></worksheet>'
    styles = f'<styleSheet xmlns="{SML}"><fonts count="1"><font><family val="99"/></font></fonts></styleSheet>'
    original = ooxml_schema.validate_package(package({"xl/worksheets/sheet1.xml": worksheet}))
    saved = ooxml_schema.validate_package(package({"xl/worksheets/sheet2.xml": worksheet, "xl/styles.xml": styles}))
    assert list(ooxml_schema.new_errors(original, saved)) == ["xl/styles.xml (styleSheet)"]


# ---------------------------------------------------------------- workbooks built here

CHART_TYPES = ("ColumnClustered", "ColumnStacked", "ColumnPercentStacked", "BarClustered", "BarStacked",
               "BarPercentStacked", "Line", "LineStacked", "Pie", "PieExploded", "Doughnut", "Area", "AreaStacked",
               "AreaPercentStacked", "ScatterMarkers", "ScatterSmooth", "ScatterLines", "Bubble", "Radar", "Stock",
               "Surface")


def test_charts_of_every_type_made_through_the_api_save_valid(schemas, tmp_path):
    wb = Workbook()
    sheet = wb.get_sheet(0)
    for row in range(1, 6):
        for col, letter in enumerate("ABCD"):
            sheet.set_cell(f"{letter}{row}", row * (col + 1))
    for i, name in enumerate(CHART_TYPES):
        anchor = tabvell.DrawingAnchor.two_cell(10 * i, 6, 10 * i + 8, 12)
        sheet.add_drawing(tabvell.Drawing(tabvell.Chart(name, title=name), anchor=anchor))
    check_saves(wb, [], tmp_path)


def xlsxwriter_charts(path):
    """Every chart type and subtype xlsxwriter writes, each with series,
    categories, a title, axis titles and data labels."""
    xlsxwriter = pytest.importorskip("xlsxwriter")
    book = xlsxwriter.Workbook(str(path))
    sheet = book.add_worksheet("Data")
    for row in range(6):
        sheet.write_row(row, 0, [f"c{row}", row + 1, (row + 2) * 3, 10 - row, row * row + 1])
    kinds = [("area", None), ("area", "stacked"), ("area", "percent_stacked"), ("bar", None), ("bar", "stacked"),
             ("bar", "percent_stacked"), ("column", None), ("column", "stacked"), ("column", "percent_stacked"),
             ("line", None), ("line", "stacked"), ("pie", None), ("doughnut", None), ("scatter", None),
             ("scatter", "straight_with_markers"), ("scatter", "smooth"), ("radar", None), ("radar", "filled"),
             ("stock", None)]
    for i, (kind, subtype) in enumerate(kinds):
        chart = book.add_chart({"type": kind, "subtype": subtype} if subtype else {"type": kind})
        columns = "BCDE" if kind != "stock" else "BCD"
        for col in columns if kind not in ("pie", "doughnut") else "B":
            chart.add_series({"categories": "=Data!$A$1:$A$6", "values": f"=Data!${col}$1:${col}$6",
                              "name": f"series {col}", "data_labels": {"value": True}})
        chart.set_title({"name": f"{kind} {subtype or ''}"})
        if kind not in ("pie", "doughnut"):
            chart.set_x_axis({"name": "x"})
            chart.set_y_axis({"name": "y"})
        sheet.insert_chart(8 + 16 * i, 7, chart)
    book.close()


def test_charts_of_every_type_read_from_another_writer_save_valid(schemas, tmp_path):
    source = tmp_path / "charts.xlsx"
    xlsxwriter_charts(source)
    check_saves(Workbook.open(str(source)), ooxml_schema.validate_package(source), tmp_path)


def openpyxl_tables_and_filters(path):
    """Tables and a sheet filter with filter columns and sort states, as a
    spreadsheet program leaves them after sorting and filtering."""
    openpyxl = pytest.importorskip("openpyxl")
    from openpyxl.worksheet.filters import AutoFilter, FilterColumn, Filters, SortCondition, SortState
    from openpyxl.worksheet.table import Table, TableStyleInfo

    book = openpyxl.Workbook()
    sheet = book.active
    sheet.append(["Name", "Amount", "Kind"])
    for i in range(8):
        sheet.append([f"n{i}", i * 3 % 7, "ab"[i % 2]])
    table = Table(displayName="Sorted", ref="A1:C9")
    table.autoFilter = AutoFilter(ref="A1:C9", filterColumn=[FilterColumn(colId=2, filters=Filters(filter=["a"]))])
    table.sortState = SortState(ref="A2:C9", sortCondition=[SortCondition(ref="B2:B9", descending=True)])
    table.tableStyleInfo = TableStyleInfo(name="TableStyleMedium9", showRowStripes=True)
    sheet.add_table(table)
    other = book.create_sheet("Filtered")
    other.append(["Key", "Value"])
    for i in range(6):
        other.append([f"k{i}", i])
    other.auto_filter.ref = "A1:B7"
    other.auto_filter.add_filter_column(1, ["1", "2"])
    other.auto_filter.add_sort_condition("B2:B7", descending=True)
    book.save(str(path))


def test_tables_and_filters_with_sorting_save_valid(schemas, tmp_path):
    source = tmp_path / "tables.xlsx"
    openpyxl_tables_and_filters(source)
    assert ooxml_schema.validate_package(source) == []
    wb = Workbook.open(str(source))
    check_saves(wb, [], tmp_path)
    with zipfile.ZipFile(io.BytesIO(saved_bytes(wb, tmp_path, "xlsx"))) as z:
        table = next(z.read(n) for n in z.namelist() if n.startswith("xl/tables/"))
    # The sort state is kept, where the schema has it.
    assert b"<sortState" in table and table.index(b"<sortState") < table.index(b"<tableColumns")


def xlsx_with_sheet(path, sheet_xml, styles_xml=None):
    """A minimal package holding one worksheet part as given (and a styles
    part when given): markup no peer writes on request."""
    types = ('<?xml version="1.0" encoding="UTF-8"?>'
             '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
             '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
             '<Default Extension="xml" ContentType="application/xml"/>'
             '<Override PartName="/xl/workbook.xml" '
             'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
             '<Override PartName="/xl/worksheets/sheet1.xml" '
             'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
             + ('<Override PartName="/xl/styles.xml" '
                'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>'
                if styles_xml else "") + '</Types>')
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    parts = {
        "[Content_Types].xml": types,
        "_rels/.rels": '<?xml version="1.0" encoding="UTF-8"?><Relationships '
                       'xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                       f'<Relationship Id="rId1" Type="{rel}/officeDocument" Target="xl/workbook.xml"/>'
                       '</Relationships>',
        "xl/workbook.xml": f'<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="{SML}" xmlns:r="{rel}">'
                           '<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>',
        "xl/_rels/workbook.xml.rels": '<?xml version="1.0" encoding="UTF-8"?><Relationships '
                                      'xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                                      f'<Relationship Id="rId1" Type="{rel}/worksheet" Target="worksheets/sheet1.xml"/>'
                                      + (f'<Relationship Id="rId2" Type="{rel}/styles" Target="styles.xml"/>'
                                         if styles_xml else "") + '</Relationships>',
        "xl/worksheets/sheet1.xml": f'<?xml version="1.0" encoding="UTF-8"?>{sheet_xml}',
    }
    if styles_xml:
        parts["xl/styles.xml"] = f'<?xml version="1.0" encoding="UTF-8"?>{styles_xml}'
    path.write_bytes(package(parts))
    return path


def view_selections(data):
    """The selections of the first sheet view of the XLSX `data`'s sheet,
    as (pane, active cell) pairs."""
    from lxml import etree
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        root = etree.fromstring(z.read("xl/worksheets/sheet1.xml"))
    view = root.find(f"{{{SML}}}sheetViews/{{{SML}}}sheetView")
    return [(s.get("pane"), s.get("activeCell")) for s in view.findall(f"{{{SML}}}selection")]


@pytest.mark.parametrize("pane, selections, kept", [
    # Frozen rows and columns: a selection for each of the four panes, then
    # those a custom view records, and one naming no pane of the four.
    ('<pane xSplit="1" ySplit="2" topLeftCell="B3" activePane="bottomRight" state="frozen"/>',
     [("topRight", "B1"), ("bottomLeft", "A3"), ("bottomRight", "C4"), (None, "D5"), ("bottomRight", "E6"),
      ("topLeft", "F7"), ("elsewhere", "G8")],
     # A selection without a pane is in the active one, taken already.
     [("topRight", "B1"), ("bottomLeft", "A3"), ("bottomRight", "C4"), ("topLeft", "F7")]),
    # No panes: the one pane, once.
    ("", [(None, "B2"), (None, "A1"), ("topLeft", "C3")], [(None, "B2")]),
    # Split panes without an active pane: a selection without a pane is in
    # the top-left one.
    ('<pane xSplit="2400" ySplit="1200" topLeftCell="C3" state="split"/>',
     [(None, "A1"), ("bottomRight", "C3"), ("bottomRight", "D4"), ("topRight", "C1"), ("bottomLeft", "A3"),
      ("topLeft", "B2")],
     [(None, "A1"), ("bottomRight", "C3"), ("topRight", "C1"), ("bottomLeft", "A3")]),
])
def test_a_sheet_view_keeps_one_selection_per_pane(schemas, tmp_path, pane, selections, kept):
    # A file may hold more selections than the view has panes (the custom
    # views of a binary workbook record their own); a view of more than one
    # per pane is one other programs must repair.
    own = "".join("<selection" + (f' pane="{p}"' if p else "") + f' activeCell="{c}" sqref="{c}"/>'
                  for p, c in selections)
    sheet = (f'<worksheet xmlns="{SML}"><sheetViews><sheetView workbookViewId="0">{pane}{own}</sheetView>'
             '</sheetViews><sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData></worksheet>')
    wb = Workbook.open(str(xlsx_with_sheet(tmp_path / "views.xlsx", sheet)))
    assert len(wb.get_sheet(0).selections) == len(selections)
    check_saves(wb, [], tmp_path)
    assert view_selections(saved_bytes(wb, tmp_path, "xlsx")) == kept
    back = Workbook.open(str(tmp_path / "save.xlsb")).get_sheet(0)
    assert [(s.pane, s.active_cell) for s in back.selections] == [
        (p or ("topLeft" if back.freeze_panes or back.split_panes else None), c) for p, c in kept]


def test_panes_and_selections_of_another_writer_save_valid(schemas, tmp_path):
    openpyxl = pytest.importorskip("openpyxl")
    book = openpyxl.Workbook()
    frozen = book.active
    frozen["A1"] = 1
    frozen.freeze_panes = "C3"
    rows = book.create_sheet("Rows")
    rows.freeze_panes = "A2"
    split = book.create_sheet("Split")
    split.sheet_view.pane = openpyxl.worksheet.views.Pane(xSplit=2400, ySplit=1500, topLeftCell="D4",
                                                          activePane="bottomRight", state="split")
    book.save(str(tmp_path / "panes.xlsx"))
    check_saves(Workbook.open(str(tmp_path / "panes.xlsx")), [], tmp_path)


def families_written(data):
    """The family values of the fonts of the XLSX `data`'s styles and of
    the runs of its shared strings."""
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        texts = [z.read(n).decode() for n in ("xl/styles.xml", "xl/sharedStrings.xml") if n in z.namelist()]
    return sorted({int(v) for t in texts for v in re.findall(r'<family val="(\d+)"', t)})


def test_font_families_of_a_pitch_and_family_byte_save_valid(schemas, tmp_path):
    # Programs write the FONT record's family as a pitch-and-family byte,
    # whose family is its high nibble: 0x22 is family 2 at variable pitch.
    xlwt = pytest.importorskip("xlwt")
    book = xlwt.Workbook()
    sheet = book.add_sheet("Fonts")
    fonts = []
    for i, byte in enumerate((0x22, 0xDA, 0x02, 0xF5)):
        font = xlwt.Font()
        font.name, font.family = f"Font{i}", byte
        fonts.append(font)
        style = xlwt.XFStyle()
        style.font = font
        sheet.write(i, 0, f"text {i}", style)
    sheet.write_rich_text(5, 0, [("plain ", fonts[2]), ("swiss", fonts[0]), (" script", fonts[1])])
    book.save(str(tmp_path / "fonts.xls"))
    wb = Workbook.open(str(tmp_path / "fonts.xls"))
    assert [wb.get_sheet(0).get_cell_style(f"A{i + 1}").font.family for i in range(4)] == [2, 13, 2, None]
    check_saves(wb, [], tmp_path)
    xlsx = saved_bytes(wb, tmp_path, "xlsx")
    assert families_written(xlsx) == [2, 13]
    assert openpyxl_opens(xlsx) is None
    # The binary save states the family itself, and reads back the same.
    wb.save(str(tmp_path / "again.xls"))
    again = Workbook.open(str(tmp_path / "again.xls"))
    assert [again.get_sheet(0).get_cell_style(f"A{i + 1}").font.family for i in range(4)] == [2, 13, 2, None]


@pytest.mark.parametrize("stored, written", [(34, 2), (200, 12), (14, 14), (0, 0), (15, None), (250, None)])
def test_a_font_family_past_the_format_s_range_is_written_within_it(schemas, tmp_path, stored, written):
    # From any source - a file of another writer, the API - a family past 14
    # is read as a pitch-and-family byte, or left out when that holds none.
    styles = (f'<styleSheet xmlns="{SML}"><fonts count="2"><font><sz val="11"/><name val="Calibri"/></font>'
              f'<font><sz val="11"/><name val="Other"/><family val="{stored}"/></font></fonts>'
              '<fills count="1"><fill><patternFill patternType="none"/></fill></fills>'
              '<borders count="1"><border/></borders><cellStyleXfs count="1"><xf/></cellStyleXfs>'
              '<cellXfs count="2"><xf/><xf fontId="1" applyFont="1"/></cellXfs></styleSheet>')
    sheet = f'<worksheet xmlns="{SML}"><sheetData><row r="1"><c r="A1" s="1"><v>1</v></c></row></sheetData></worksheet>'
    from_file = Workbook.open(str(xlsx_with_sheet(tmp_path / "family.xlsx", sheet, styles)))
    made = Workbook()
    made.get_sheet(0).set_cell("A1", 1)
    made.get_sheet(0).set_cell_style("A1", {"font": {"name": "Other", "family": stored}})
    for wb in (from_file, made):
        check_saves(wb, [], tmp_path)
        assert families_written(saved_bytes(wb, tmp_path, "xlsx")) == ([written] if written is not None else [])
        back = Workbook.open(str(tmp_path / "save.xlsb")).get_sheet(0).get_cell_style("A1").font.family
        assert back == (written or None)


def test_fonts_of_cells_and_of_rich_text_runs_save_valid_and_read_back_in_openpyxl(schemas, tmp_path):
    # A cell's font and a run's are written by one writer: each property
    # openpyxl wrote comes back to it as it was, in a save the schemas take.
    openpyxl = pytest.importorskip("openpyxl")
    from openpyxl.cell.rich_text import CellRichText, TextBlock
    from openpyxl.cell.text import InlineFont
    from openpyxl.styles import Font
    props = dict(b=True, i=True, strike=True, u="doubleAccounting", vertAlign="subscript", sz=10.5,
                 color="FF112233", family=2, charset=161, scheme="minor")
    book = openpyxl.Workbook()
    sheet = book.active
    sheet["A1"] = "styled"
    sheet["A1"].font = Font(name="Arial", **props)
    sheet["A2"] = "underlined"
    sheet["A2"].font = Font(name="Arial", u="single", sz=11)
    sheet["A3"] = CellRichText([TextBlock(InlineFont(rFont="Arial", **props), "full"), " plain ",
                                TextBlock(InlineFont(b=False, u="single", vertAlign="baseline", sz=11), "off")])
    book.save(tmp_path / "theirs.xlsx")
    wb = Workbook.open(str(tmp_path / "theirs.xlsx"))
    check_saves(wb, [], tmp_path)
    back = openpyxl.load_workbook(io.BytesIO(saved_bytes(wb, tmp_path, "xlsx")), rich_text=True).active

    def font_props(f):
        return dict(b=f.b, i=f.i, strike=f.strike, u=f.u, vertAlign=f.vertAlign, sz=f.sz,
                    color=f.color.rgb if f.color is not None else None, family=f.family, charset=f.charset,
                    scheme=f.scheme)

    assert (back["A1"].font.name, font_props(back["A1"].font)) == ("Arial", props)
    assert (back["A2"].font.name, back["A2"].font.u, back["A2"].font.sz) == ("Arial", "single", 11)
    full, plain, off = back["A3"].value
    assert (full.text, full.font.rFont, font_props(full.font)) == ("full", "Arial", props)
    assert plain == " plain "
    assert (off.font.b, off.font.u, off.font.vertAlign, off.font.sz) == (False, "single", "baseline", 11)

"""Workbooks LibreOffice wrote for the purpose (tests/fixtures/xls/
gen_fidelity.py), loaded and saved as XLS and as XLSX: hyperlinks of each
kind and notes as xlrd reads them, document properties as olefile reads
them, page setups, conditional formats, validations and objects record by
record, and the same facts through openpyxl in the XLSX; xlrd,
python-calamine and openpyxl open what we wrote. The checks are those of
the corpus sweep (xls_corpus_sweep.py), run there over every XLS file."""
from pathlib import Path

import pytest

from tabvell import Workbook

pytest.importorskip("xlrd")
pytest.importorskip("olefile")
pytest.importorskip("openpyxl")

import xls_corpus_sweep as sweep  # noqa: E402

FIXTURES = Path(__file__).resolve().parents[2] / "fixtures" / "xls"


@pytest.mark.parametrize("name", ["lo_fidelity.xls", "lo_fidelity_nopls.xls"])
def test_a_load_and_save_keeps_what_the_file_holds(tmp_path, name):
    path = FIXTURES / name
    report = sweep.Report(path)
    wb = Workbook.open(str(path))
    sweep.check_resave(report, wb, path, tmp_path)
    sweep.check_fidelity(report, wb, path, tmp_path)
    assert report.mismatches == []


def test_the_fixtures_hold_what_they_were_made_for():
    """So that the test above tests something: each kind of fact is there."""
    xlrd = pytest.importorskip("xlrd")
    book = xlrd.open_workbook(str(FIXTURES / "lo_fidelity.xls"))
    kinds = {h.type for h in book.sheet_by_name("Links").hyperlink_list}
    assert kinds == {"url", "local file", "workbook"}
    assert max(len(n.text) for n in book.sheet_by_name("Notes").cell_note_map.values()) > 8224
    sheets = dict(zip(book.sheet_names(), sweep.sheet_records(FIXTURES / "lo_fidelity.xls")))
    facts = {name: sweep.record_facts(records) for name, records in sheets.items()}
    assert facts["FitOn"]["sheet options"] & 0x0100 and not facts["FitOff"]["sheet options"] & 0x0100
    assert len(facts["Rules"]["conditional formats"]) >= 4 and len(facts["Rules"]["validations"]) == 2
    assert facts["Pictures"]["objects"] == {8: 3}
    nopls = sweep.record_facts(sweep.sheet_records(FIXTURES / "lo_fidelity_nopls.xls")[2])
    assert nopls["setup"]["flags"] & 0x04 and nopls["margins"] == sweep.MARGINS
    properties = sweep.olefile_properties(FIXTURES / "lo_fidelity.xls")
    assert properties["title"] and properties["author"] and properties["create_time"]


FORMATTED_ROW, FORMATTED_COLUMN = 3, 1


def make_layout_source(path):
    """An XLS xlwt writes with what shapes a sheet beside its cells: a
    column and a row formatted as a whole (their empty cells show it), a
    column of width 0, rows stating a height without cells or room for a
    thick border, the window
    scrolled and zoomed in each kind of view, zeros and grid lines hidden,
    the page-break view, and no custom mark on the default row height."""
    xlwt = pytest.importorskip("xlwt")
    book = xlwt.Workbook()
    ws = book.add_sheet("Styled")
    ws.write(0, 0, "head")
    ws.write(6, 4, 1.5)
    ws.col(FORMATTED_COLUMN).set_style(xlwt.easyxf("font: bold on, height 240; pattern: pattern solid, "
                                                   "fore_colour yellow", num_format_str="0.00%"))
    ws.col(1).width = 3000
    ws.col(2).width = 0
    ws.row(FORMATTED_ROW).set_style(xlwt.easyxf("font: italic on, colour red; pattern: pattern solid, "
                                                "fore_colour light_green"))
    ws.row(5).height = 320
    ws.row(6).space_above, ws.row(0).space_below = True, True
    ws.first_visible_row, ws.first_visible_col = 4, 2
    ws.normal_magn, ws.preview_magn = 120, 80
    ws.show_zero_values = False
    plain = book.add_sheet("Plain")
    plain.write(0, 0, 1)
    plain.page_preview = True
    plain.show_grid = False
    plain.preview_magn = 70
    book.save(str(path))


def xlrd_layout(path):
    """{kind: {sheet: facts}} as xlrd reads them, each format resolved to
    its number format, font and fill."""
    import xlrd
    book = xlrd.open_workbook(str(path), formatting_info=True)

    def look(xf_index):
        xf = book.xf_list[xf_index]
        font = book.font_list[xf.font_index]
        return (book.format_map[xf.format_key].format_str, font.weight, font.italic, font.height,
                font.colour_index, xf.background.fill_pattern, xf.background.pattern_colour_index)

    out = {}
    for s in book.sheets():
        # The empty cells of the formatted row and column, which show
        # their format.
        formatted = [(r, c) for r in range(s.nrows) for c in range(s.ncols)
                     if r == FORMATTED_ROW or c == FORMATTED_COLUMN]
        facts = {
            "columns": {c: (i.width, i.hidden, look(i.xf_index)) for c, i in s.colinfo_map.items()},
            "rows": {r: (i.height, i.height_mismatch, i.has_default_xf_index and look(i.xf_index),
                         i.additional_space_above, i.additional_space_below) for r, i in s.rowinfo_map.items()},
            "empty cells": {(r, c): look(s.cell_xf_index(r, c)) for r, c in formatted},
            "window": (s.first_visible_rowx, s.first_visible_colx, s.cached_normal_view_mag_factor,
                       s.cached_page_break_preview_mag_factor, s.show_zero_values, s.show_grid_lines,
                       s.show_in_page_break_preview, s.gridline_colour_index),
            "defaults": (s.default_row_height, s.default_row_height_mismatch, s.standardwidth, s.defcolwidth),
        }
        for kind, fact in facts.items():
            out.setdefault(kind, {})[s.name] = fact
    return out


@pytest.fixture(scope="module")
def layout(tmp_path_factory):
    folder = tmp_path_factory.mktemp("layout")
    source = folder / "source.xls"
    make_layout_source(source)
    Workbook.open(str(source)).save(str(folder / "saved.xls"))
    Workbook.open(str(source)).save(str(folder / "saved.xlsx"))
    return folder


@pytest.mark.parametrize("kind", ["columns", "rows", "empty cells", "window", "defaults"])
def test_rows_columns_and_the_window_come_back_as_xlrd_reads_them(layout, kind):
    assert xlrd_layout(layout / "saved.xls")[kind] == xlrd_layout(layout / "source.xls")[kind]


def test_rows_columns_and_the_window_reach_xlsx(layout):
    import openpyxl
    ws = openpyxl.load_workbook(layout / "saved.xlsx")["Styled"]
    column, row = ws.column_dimensions["B"], ws.row_dimensions[4]
    assert (column.number_format, column.font.b, column.fill.fgColor.rgb) == ("0.00%", True, "FFFFFF00")
    assert ws.column_dimensions["C"].width == 0
    assert (row.customFormat, row.font.i, row.font.color.rgb, row.fill.fgColor.rgb) == (True, True, "FFFF0000",
                                                                                      "FFCCFFCC")
    assert ws.row_dimensions[6].height == 16
    assert (ws.sheet_view.topLeftCell, ws.sheet_view.zoomScale) == ("C5", 120)
    plain = openpyxl.load_workbook(layout / "saved.xlsx")["Plain"].sheet_view
    assert (plain.view, plain.showGridLines) == ("pageBreakPreview", False)


def test_cells_without_a_format_keep_the_workbooks_font(layout):
    """An XLS file's cells without a format of their own (and those of the
    default format) show its Normal font, Arial 10 in xlwt's: the default
    cell format of each save shows it too, not the model's Calibri 11."""
    import openpyxl
    import xlrd
    def default_font(path):
        book = xlrd.open_workbook(str(path), formatting_info=True)
        font = book.font_list[book.xf_list[15].font_index]
        return font.name, font.height
    assert default_font(layout / "saved.xls") == default_font(layout / "source.xls") == ("Arial", 200)
    ws = openpyxl.load_workbook(layout / "saved.xlsx")["Plain"]
    assert (ws["Z99"].font.name, ws["Z99"].font.sz) == ("Arial", 10)


def test_a_network_path_linked_as_a_file_stays_a_file_link(tmp_path):
    import xlrd
    Workbook.open(str(FIXTURES / "lo_fidelity.xls")).save(str(tmp_path / "saved.xls"))
    for path in (FIXTURES / "lo_fidelity.xls", tmp_path / "saved.xls"):
        link = xlrd.open_workbook(str(path)).sheet_by_name("Links").hyperlink_map[(4, 0)]
        assert (link.type, link.url_or_path) == ("local file", "\\\\server\\share\\folder\\book.xls")

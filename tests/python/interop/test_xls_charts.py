"""Charts of XLS files from Python: a chart sheet reads as the same chart as
the one of the XLSX version of the workbook, and a saved copy carries it to
openpyxl; what the chart model does not hold is logged once per kind.
Worksheet charts saved as XLS read back here, open in LibreOffice with
their kinds and references, and leave the cells as xlrd reads them."""
import os
import re
import warnings
import zipfile
from pathlib import Path

import pytest

from tabvell import Workbook
from support import corpus_absent, corpus_dir, libreoffice_convert, require_soffice, unavailable, xls_records

openpyxl = pytest.importorskip("openpyxl")

ROOT = Path(__file__).resolve().parents[3]
CORPUS = corpus_dir("real")
FIXTURES = ROOT / "tests" / "fixtures" / "xls_charts"
XLSX_CHARTS = ROOT / "tests" / "fixtures" / "charts" / "xlsxwriter_charts.xlsx"


def chart_view(chart):
    def axis(a):
        return None if a is None else (a.position, a.delete, a.title, a.major_gridlines)

    return (chart.chart_type, chart.title, chart.legend and chart.legend.position,
            [(s.name, s.values.formula, s.categories.formula if s.categories else None) for s in chart.series],
            axis(chart.category_axis), axis(chart.value_axis))


def test_chart_sheet_reads_as_in_the_xlsx_of_the_same_book(tmp_path):
    xls, xlsx = CORPUS / "any_sheets.xls", CORPUS / "any_sheets.xlsx"
    if not (xls.is_file() and xlsx.is_file()):
        unavailable(corpus_absent("real"))
    ours = Workbook.open(str(xls))
    theirs = Workbook.open(str(xlsx))
    assert [c.name for c in ours.chartsheets] == [c.name for c in theirs.chartsheets] == ["Chart"]
    got = chart_view(ours.chartsheets[0].chart)
    # The legend the XLS places by hand near the bottom edge is the XLSX's
    # bottom legend.
    assert got == chart_view(theirs.chartsheets[0].chart)
    assert got[0] == "ColumnClustered" and got[2] == "bottom"

    target = tmp_path / "again.xlsx"
    ours.save(str(target))
    (sheet,) = openpyxl.load_workbook(target).chartsheets
    (chart,) = sheet._charts
    assert (type(chart).__name__, chart.type, chart.legend.position) == ("BarChart", "col", "b")
    assert [s.val.numRef.f for s in chart.series] == ["Visible!$A$1:$A$3", "Visible!$B$1:$B$3"]


@pytest.mark.parametrize("name, logged, charts", [
    # Twenty worksheet charts (a trendline and error bars among them) and the
    # chart of the sheet LibreOffice made of a chart sheet.
    ("xlsxwriter.xls", [], {"Data": 20, "Chart Sheet": 1}),
    # The model has no reversed axes.
    ("settings.xls", ["reversed and logarithmic chart axes are read as plain axes"], {"Values": 2, "Other sheet": 2}),
])
def test_what_the_model_does_not_hold_is_logged_once(name, logged, charts, caplog, tmp_path):
    with caplog.at_level("WARNING"):
        wb = Workbook.open(str(FIXTURES / name))
    said = [r.getMessage() for r in caplog.records if r.name == "tabvell.xls.reader"]
    assert said == logged
    assert {n: wb.get_sheet(n).chart_count for n in wb.sheet_names} == charts
    # Each save says it again, to a caller who hears the save's warnings alone.
    for ext in ("xls", "xlsx"):
        with warnings.catch_warnings(record=True) as told:
            warnings.simplefilter("always")
            wb.save(str(tmp_path / f"again.{ext}"))
        assert [str(w.message) for w in told if "did not read" in str(w.message)] == [
            "what the open of the XLS file did not read, no save writes: " + text for text in logged], ext


def test_embedded_charts_save_to_xlsx_as_openpyxl_reads_them(tmp_path):
    wb = Workbook.open(str(FIXTURES / "xlsxwriter.xls"))
    first = wb.get_sheet("Data").charts[0].chart
    assert (first.chart_type, first.title) == ("ColumnClustered", "Chart 1")
    target = tmp_path / "charts.xlsx"
    wb.save(str(target))
    charts = openpyxl.load_workbook(target)["Data"]._charts
    assert len(charts) == 20
    kinds = [type(c).__name__ for c in charts]
    assert kinds[:10] == ["BarChart"] * 5 + ["LineChart"] * 2 + ["PieChart", "DoughnutChart", "AreaChart"]
    assert [(s.tx.strRef.f, s.val.numRef.f, s.cat.strRef.f if s.cat.strRef else s.cat.numRef.f)
            for s in charts[0].series] == [("Data!$B$1", "Data!$B$2:$B$7", "Data!$A$2:$A$7"),
                                           ("Data!$C$1", "Data!$C$2:$C$7", "Data!$A$2:$A$7")]


def saved_view(chart):
    """What an XLS save keeps of a chart: kinds, titles, legend, axis titles
    and every series' name and references, group by group."""
    def axis_title(a):
        return None if a is None else a.title

    groups = chart.type_groups or [chart]
    return (chart.chart_type, chart.title, chart.legend and chart.legend.position,
            axis_title(chart.category_axis), axis_title(chart.value_axis),
            [(g.chart_type, [(s.name, s.values.formula, s.categories.formula if s.categories else None)
                             for s in g.series]) for g in groups])


@pytest.fixture(scope="module")
def charts_as_xls(tmp_path_factory):
    """xlsxwriter's twenty worksheet charts (columns, bars, lines, pies, a
    doughnut, areas, scatters, a radar, stock, a combination) and a chart
    sheet, opened here and saved as XLS."""
    wb = Workbook.open(str(XLSX_CHARTS))
    target = tmp_path_factory.mktemp("xls_charts") / "charts.xls"
    wb.save(str(target))
    return wb, target


def test_worksheet_charts_saved_as_xls_read_back_the_same(charts_as_xls):
    wb, target = charts_as_xls
    again = Workbook.open(str(target))
    assert [c.name for c in again.chartsheets] == ["Chart Sheet"]
    assert saved_view(again.chartsheets[0].chart) == saved_view(wb.chartsheets[0].chart)
    before = [saved_view(d.chart) for d in wb.get_sheet("Data").charts]
    after = [saved_view(d.chart) for d in again.get_sheet("Data").charts]
    assert len(before) == 20
    # xlsxwriter's markers-only scatter is a "lineMarker" scatter whose
    # series draw no line: the XLS keeps what it shows.
    assert (before[11][0], after[11][0]) == ("ScatterLines", "ScatterMarkers")
    before[11] = ("ScatterMarkers",) + before[11][1:5] + ([("ScatterMarkers", before[11][5][0][1])],)
    assert after == before
    kinds = {v[0] for v in after}
    assert {"ColumnClustered", "BarClustered", "Line", "Pie", "Doughnut", "Area", "ScatterMarkers"} <= kinds
    # Where the charts stand: the same cells, offsets to the 1/256 of a row
    # and the 1/1024 of a column that BIFF8 stores.
    def place(a):
        return (a.from_col, a.from_row, a.to_col, a.to_row,
                [round(o / 2000) for o in (a.from_col_offset, a.from_row_offset, a.to_col_offset, a.to_row_offset)])
    assert [place(d.anchor) for d in again.get_sheet("Data").charts] == \
        [place(d.anchor) for d in wb.get_sheet("Data").charts]


def test_charts_saved_as_xls_leave_the_cells_as_xlrd_reads_them(charts_as_xls):
    xlrd = pytest.importorskip("xlrd")
    wb, target = charts_as_xls
    book = xlrd.open_workbook(str(target), logfile=open(os.devnull, "w"))
    sheet = book.sheet_by_name("Data")
    source = openpyxl.load_workbook(XLSX_CHARTS)["Data"]
    want = [[c if c is not None else "" for c in row] for row in source.iter_rows(values_only=True)]
    got = [sheet.row_values(r) for r in range(sheet.nrows)]
    assert got == [[float(c) if isinstance(c, int) else c for c in row] for row in want]


def openpyxl_charts(path, sheet):
    out = []
    for chart in openpyxl.load_workbook(path)[sheet]._charts:
        refs = []
        for s in chart.series:
            values = s.val if s.val is not None else s.yVal
            refs.append(values.numRef.f if values is not None and values.numRef is not None else None)
        out.append((type(chart).__name__, refs))
    return out


def test_libreoffice_opens_the_saved_charts(charts_as_xls, tmp_path):
    require_soffice()
    wb, target = charts_as_xls
    profile = tmp_path / "profile"
    libreoffice_convert(str(target), "xlsx", str(tmp_path), profile, timeout=240)
    theirs = openpyxl_charts(tmp_path / "charts.xlsx", "Data")
    # LibreOffice's reading of the XLS it wrote itself for the same book
    # is what ours must match.
    lo_book = tmp_path / "lo"
    libreoffice_convert(str(FIXTURES / "xlsxwriter.xls"), "xlsx", str(lo_book), profile, timeout=240)
    assert theirs == openpyxl_charts(lo_book / "xlsxwriter.xlsx", "Data")
    assert len(theirs) == 20 and all(refs and all(refs) for _, refs in theirs)
    # LibreOffice makes a chart sheet a sheet that holds its chart.
    assert openpyxl_charts(tmp_path / "charts.xlsx", "Chart Sheet") == [("PieChart", ["Data!$B$2:$B$7"])]


def test_libreoffice_charts_survive_a_load_and_save(tmp_path):
    """LibreOffice's own XLS with twenty charts, loaded and saved here, reads
    back with the same charts."""
    wb = Workbook.open(str(FIXTURES / "xlsxwriter.xls"))
    target = tmp_path / "again.xls"
    wb.save(str(target))
    again = Workbook.open(str(target))
    assert [saved_view(d.chart) for d in again.get_sheet("Data").charts] == \
        [saved_view(d.chart) for d in wb.get_sheet("Data").charts]


def test_chart_sheets_keep_their_place_among_the_worksheets(tmp_path):
    """A chart sheet between worksheets is saved where it stands; formulas
    and names of the worksheets around it still point at their sheets."""
    xlsxwriter = pytest.importorskip("xlsxwriter")
    xlrd = pytest.importorskip("xlrd")
    source = tmp_path / "order.xlsx"
    book = xlsxwriter.Workbook(str(source))
    first = book.add_worksheet("First")
    first.write_column(0, 0, [1, 2, 3])
    chartsheet = book.add_chartsheet("Chart")
    last = book.add_worksheet("Last")
    last.write_formula(0, 0, "=First!A1*2", None, 2)
    first.write_formula(0, 1, "=Last!A1+1", None, 3)
    book.define_name("Last!Doubled", "=Last!$A$1")
    chart = book.add_chart({"type": "line"})
    chart.add_series({"name": "Values", "values": "=First!$A$1:$A$3"})
    chartsheet.set_chart(chart)
    book.close()

    wb = Workbook.open(str(source))
    target = tmp_path / "order.xls"
    wb.save(str(target))
    again = Workbook.open(str(target))
    assert again.sheet_names == wb.sheet_names == ["First", "Last"]
    assert [c.name for c in again.chartsheets] == ["Chart"]
    assert saved_view(again.chartsheets[0].chart) == saved_view(wb.chartsheets[0].chart)
    assert again.get_sheet("Last").get_formula_at(0, 0) == "=First!A1*2"
    assert again.get_sheet("First").get_formula_at(0, 1) == "=Last!A1+1"
    # xlrd, which reads no chart sheets, finds the worksheets and their
    # formulas' results.
    quiet = open(os.devnull, "w")
    theirs = xlrd.open_workbook(str(target), logfile=quiet)
    assert [s.name for s in theirs.sheets()] == ["First", "Last"]
    assert theirs.sheet_by_name("Last").cell_value(0, 0) == 2.0
    assert theirs.sheet_by_name("First").row_values(0) == [1.0, 3.0]


def test_what_a_chart_cannot_keep_in_xls_is_said_once_per_sheet(tmp_path, caplog):
    """A title past the 255 characters of a chart text is cut, a reference
    to a sheet the workbook lacks has no tokens: the chart is written with
    the rest, and the save says what it lost."""
    from openpyxl.chart import BarChart, Reference, Series

    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "Data"
    for r in range(1, 5):
        sheet.append([f"c{r}", r, r * 2])
    chart = BarChart()
    chart.title = "T" * 300
    chart.add_data(Reference(sheet, min_col=2, min_row=1, max_row=4), titles_from_data=True)
    chart.series.append(Series("Nope!$A$1:$A$3", title="Lost"))
    sheet.add_chart(chart, "E2")
    source = tmp_path / "lossy.xlsx"
    book.save(source)

    wb = Workbook.open(str(source))
    target = tmp_path / "lossy.xls"
    with caplog.at_level("WARNING"):
        wb.save(str(target))
    said = [r.getMessage() for r in caplog.records if r.name == "tabvell.xls.writer"]
    assert said == ["sheet 'Data': 1 chart titles or names were cut to 255 characters",
                    "sheet 'Data': 1 chart data references have no XLS form and were left out"]
    (back,) = Workbook.open(str(target)).get_sheet("Data").charts
    assert back.chart.title == "T" * 255
    assert [(s.name, s.values.formula) for s in back.chart.series] == [("Data!B1", "Data!$B$2:$B$4"), ("Lost", None)]


def test_series_formats_survive_xls_round_trips(tmp_path):
    # A series' own outline and fill are written to XLS and read back, so
    # that a second save keeps them (line widths as the format's weights).
    from openpyxl.chart import BarChart, LineChart, Reference
    book = openpyxl.Workbook()
    ws = book.active
    for i in range(1, 6):
        ws.append([i, i * 2, i * 3])
    data = Reference(ws, min_col=2, min_row=1, max_col=3, max_row=5)
    line = LineChart()
    line.add_data(data, titles_from_data=True)
    line.series[0].graphicalProperties.line.solidFill = "FF0000"
    line.series[0].graphicalProperties.line.width = 25400
    ws.add_chart(line, "E2")
    bar = BarChart()
    bar.add_data(data, titles_from_data=True)
    bar.series[0].graphicalProperties.solidFill = "0000FF"
    ws.add_chart(bar, "E20")
    path = tmp_path / "charts.xlsx"
    book.save(path)

    def formats(p):
        out = []
        for d in Workbook.open(str(p)).get_sheet(0).charts:
            sp = d.chart.series[0].shape_properties
            out.append(None if sp is None else (sp.solid_fill_hex, sp.line_color_hex, sp.line_width))
        return out

    assert formats(path) == [(None, "FF0000", 25400), ("0000FF", None, None)]
    for trip in range(2):
        Workbook.open(str(path)).save(str(tmp_path / f"trip{trip}.xls"))
        path = tmp_path / f"trip{trip}.xls"
        assert formats(path) == [(None, "FF0000", 25400), ("0000FF", None, None)], trip


def chart_sheet_sized_to_window(path):
    """Per chart sheet of an XLS file, whether its chart is sized to the
    window: the flag of its chart's sheet properties record (0x1044)."""
    return [bool(body[0] & 0x04) for kind, body, substreams in xls_records(path)
            if kind == 0x1044 and substreams == (0x0020,)]


@pytest.mark.parametrize("between", ["xlsx", "xlsb"])
def test_chart_sheet_data_and_fit_survive_a_trip_through_ooxml(between, tmp_path):
    """Excel's chart sheet keeps the data its chart showed (which
    python-calamine reads as the sheet's cells) and its sizing to the window
    (Excel's XLSX of the same book says zoomToFit) through XLSX or XLSB and
    back to XLS."""
    calamine = pytest.importorskip("python_calamine")
    xls = CORPUS / "any_sheets.xls"
    if not xls.is_file():
        unavailable(corpus_absent("real"))
    middle, back = tmp_path / f"book.{between}", tmp_path / "back.xls"
    Workbook.open(str(xls)).save(str(middle))
    Workbook.open(str(middle)).save(str(back))

    def chart_cells(path):
        return calamine.CalamineWorkbook.from_path(str(path)).get_sheet_by_name("Chart").to_python()

    assert chart_cells(xls) == [[1.0, 2.0], [3.0, 4.0], [5.0, 6.0]]
    assert chart_cells(back) == chart_cells(xls)
    assert chart_sheet_sized_to_window(xls) == chart_sheet_sized_to_window(back) == [True]
    if between == "xlsx":
        (sheet,) = openpyxl.load_workbook(middle).chartsheets
        assert sheet.sheetViews.sheetView[0].zoomToFit
        (chart,) = sheet._charts
        assert [[p.v for p in s.val.numRef.numCache.pt] for s in chart.series] == [[1, 3, 5], [2, 4, 6]]


def test_chart_sheet_fit_to_window_survives_xls(tmp_path):
    """An XLSX chart sheet zoomed to fit its window, and one that is not,
    saved as XLS and back, say so again."""
    xlsxwriter = pytest.importorskip("xlsxwriter")
    source = tmp_path / "fit.xlsx"
    book = xlsxwriter.Workbook(str(source))
    data = book.add_worksheet("Data")
    data.write_column(0, 0, [1, 2, 3])
    for name, fit in (("Fit", True), ("Fixed", False)):
        sheet = book.add_chartsheet(name)
        chart = book.add_chart({"type": "line"})
        chart.add_series({"values": "=Data!$A$1:$A$3"})
        sheet.set_chart(chart)
        if fit:
            sheet.set_zoom_to_fit()
    book.close()
    Workbook.open(str(source)).save(str(tmp_path / "fit.xls"))
    assert chart_sheet_sized_to_window(tmp_path / "fit.xls") == [True, False]
    Workbook.open(str(tmp_path / "fit.xls")).save(str(tmp_path / "again.xlsx"))
    views = {s.title: bool(s.sheetViews.sheetView[0].zoomToFit)
             for s in openpyxl.load_workbook(tmp_path / "again.xlsx").chartsheets}
    assert views == {"Fit": True, "Fixed": False}


def series_caches(path):
    """Per chart and series, as openpyxl reads them: the cached points (index,
    value) of the name, the categories (or x values) and the values (or y
    values)."""
    def points(ref):
        if ref is None:
            return None
        for kind, cache in (("numRef", "numCache"), ("strRef", "strCache")):
            inner = getattr(ref, kind, None)
            if inner is not None:
                got = getattr(inner, cache)
                return None if got is None else (got.ptCount, [(p.idx, p.v) for p in got.pt])
        return None

    book = openpyxl.load_workbook(path)
    return [[(points(s.tx), points(s.cat or s.xVal), points(s.val or s.yVal)) for s in chart.series]
            for sheet in book.worksheets + book.chartsheets for chart in sheet._charts]


@pytest.mark.parametrize("between", ["xls", "xlsb"])
def test_chart_caches_come_back_in_an_xlsx_save(between, tmp_path):
    """The data xlsxwriter cached beside each chart reference (series names,
    categories, values, x and y values) is in our XLSX save after a trip
    through XLS or XLSB, point for point."""
    middle, back = tmp_path / f"charts.{between}", tmp_path / "back.xlsx"
    Workbook.open(str(XLSX_CHARTS)).save(str(middle))
    Workbook.open(str(middle)).save(str(back))
    want = series_caches(XLSX_CHARTS)
    assert sum(len(c) for c in want) > 30 and all(v for c in want for _, _, v in c)
    assert series_caches(back) == want


@pytest.mark.parametrize("between", ["xls", "xlsb"])
def test_blank_cells_stay_gaps_in_chart_caches(between, tmp_path):
    """A chart over a column with blank cells (a run of them longer than a
    few points) caches only the cells that hold something, each at its
    index: a trip through XLS or XLSB moves no point and fills no blank."""
    xlsxwriter = pytest.importorskip("xlsxwriter")
    source = tmp_path / "gaps.xlsx"
    book = xlsxwriter.Workbook(str(source))
    sheet = book.add_worksheet("Data")
    for row in [3] + list(range(25, 40)):
        sheet.write(row, 0, row * 1.5)
        sheet.write(row, 1, f"c{row}")
    chart = book.add_chart({"type": "column"})
    chart.add_series({"values": "=Data!$A$1:$A$40", "categories": "=Data!$B$1:$B$40"})
    sheet.insert_chart("D2", chart)
    book.close()
    middle, back = tmp_path / f"gaps.{between}", tmp_path / "back.xlsx"
    Workbook.open(str(source)).save(str(middle))
    Workbook.open(str(middle)).save(str(back))
    want = series_caches(source)
    ((_, categories, values),) = want[0]
    assert values[0] == categories[0] == 40 and [i for i, _ in values[1]][:2] == [3, 25]
    assert series_caches(back) == want


@pytest.mark.parametrize("fixture", ["xlsxwriter_charts.xlsx", "openpyxl_charts.xlsx", "libreoffice_charts.xlsx"])
def test_chart_kinds_survive_an_xls_save(fixture, tmp_path):
    """Each chart of another program's XLSX is the same kind of chart after
    an XLS save: a line chart that draws high-low lines over one series
    stays a line chart (a stock chart plots at least three). Scatter charts
    may change their kind's name to match what their series draw."""
    def kinds(wb):
        out = []
        for d in wb.get_sheet(0).charts:
            groups = d.chart.type_groups
            out.append([("Scatter" if k.startswith("Scatter") else k)
                        for k in ([g.chart_type for g in groups] if groups else [d.chart.chart_type])])
        return out
    wb = Workbook.open(str(ROOT / "tests" / "fixtures" / "charts" / fixture))
    target = tmp_path / "again.xls"
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # parts of charts XLS cannot hold are reported
        wb.save(str(target))
    assert kinds(Workbook.open(str(target))) == kinds(wb)


def embedded_chart_records(path):
    """The records of the charts a file's worksheets hold (each chart's
    substream, its CHART record with the chart's size among them), in
    order."""
    return [(kind, body) for kind, body, substreams in xls_records(path) if substreams[-2:] == (0x0010, 0x0020)]


@pytest.mark.parametrize("source", [
    ROOT / "tests" / "fixtures" / "charts" / "xlsxwriter_charts.xlsx",
    ROOT / "tests" / "fixtures" / "charts" / "openpyxl_charts.xlsx",
    ROOT / "tests" / "fixtures" / "charts" / "libreoffice_charts.xlsx",
    FIXTURES / "openpyxl.xls",
    FIXTURES / "xlsxwriter.xls",
], ids=lambda p: p.name)
def test_a_second_xls_save_of_charts_is_the_first(source, tmp_path):
    """Saved as XLS, opened and saved again, every worksheet chart is
    written as it was: its frame's size (which it states in points beside
    an anchor that counts 1,024ths of a column and 256ths of a row) does
    not move by a rounding, and neither a point's colours nor literal
    categories are lost on the way."""
    first, second = tmp_path / "first.xls", tmp_path / "second.xls"
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        Workbook.open(str(source)).save(str(first))
        Workbook.open(str(first)).save(str(second))
    records = embedded_chart_records(first)
    assert any(kind == 0x1002 for kind, _ in records)
    assert embedded_chart_records(second) == records


def test_labels_a_chart_group_gives_every_series_survive_a_save(tmp_path):
    """An Excel file whose charts show value labels on every series through
    the formats of the chart group (a series may repeat them): the chart
    keeps them, and LibreOffice draws as many value labels in each chart of
    the save as in the file's."""
    source = CORPUS / "OOM_alloc.xls"
    if not source.is_file():
        unavailable(corpus_absent("real"))
    require_soffice()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        wb = Workbook.open(str(source))
        wb.save(str(tmp_path / "saved.xls"))
    assert [d.chart.data_labels.show_value for d in wb.get_sheet(0).charts] == [True] * 6

    def value_labels(path, folder):
        folder.mkdir()
        copy = folder / "book.xls"
        copy.write_bytes(Path(path).read_bytes())
        libreoffice_convert(copy, "ods", folder, tmp_path / "profile")
        with zipfile.ZipFile(folder / "book.ods") as z:
            return [z.read(n).decode().count('chart:data-label-number="value"')
                    for n in sorted(z.namelist()) if re.fullmatch(r"Object \d+/content.xml", n)]

    before = value_labels(source, tmp_path / "before")
    assert value_labels(tmp_path / "saved.xls", tmp_path / "after") == before
    assert before == [6, 3, 5, 3, 4, 2, 5]

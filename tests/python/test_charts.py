"""Charts from Python: the Chart constructor, chart sheets read from the
peers' files with their chart, and what a save keeps as the peers read it."""
import pathlib
import re
import zipfile

import pytest

import tabvell
from support import corpus_absent, corpus_dir, libreoffice_convert, require_soffice

FIXTURES = pathlib.Path(__file__).resolve().parents[1] / "fixtures" / "charts"


@pytest.mark.parametrize("name, shown", [
    ("ColumnClustered", "ColumnClustered"), ("column_clustered", "ColumnClustered"),
    ("bar_percent_stacked", "BarPercentStacked"), ("Pie", "Pie"), ("pie", "Pie"),
    ("pie_exploded", "PieExploded"), ("scatter_smooth", "ScatterSmooth"), ("Surface", "Surface"),
])
def test_constructor_accepts_both_spellings(name, shown):
    chart = tabvell.Chart(name, title="T")
    assert (chart.chart_type, chart.title) == (shown, "T")
    assert chart.series == [] and chart.type_groups == [] and chart.axes == []
    assert chart.legend is None and chart.category_axis is None and chart.display_blanks_as is None
    assert chart.is_3d is False


# What a refused name is told: the names the constructor takes.
ACCEPTED = ("; the chart types are column_clustered, column_stacked, column_percent_stacked, bar_clustered, "
            "bar_stacked, bar_percent_stacked, line, line_stacked, pie, pie_exploded, doughnut, area, area_stacked, "
            "area_percent_stacked, scatter_markers, scatter_smooth, scatter_lines, bubble, radar, stock, surface "
            "(or the same in CamelCase: ColumnClustered, ...)")


@pytest.mark.parametrize("name, message", [
    ("columns", 'unsupported chart type "columns"'),
    ("bar", 'unsupported chart type "bar"'),
    ("PIE", 'unsupported chart type "PIE"'),
    ("Pie ", 'unsupported chart type "Pie "'),
    ('a"b\\c\n', 'unsupported chart type "a\\"b\\\\c\\n"'),
    ("Unsupported(x)", 'unsupported chart type "Unsupported(x)"'),
])
def test_constructor_refuses_other_names(name, message):
    with pytest.raises(ValueError) as info:
        tabvell.Chart(name)
    assert str(info.value) == message + ACCEPTED


def test_constructor_argument_errors():
    assert tabvell.Chart("line", title="").title == ""
    assert tabvell.Chart("line").title is None
    for call in (lambda: tabvell.Chart(), lambda: tabvell.Chart("line", "T"), lambda: tabvell.Chart(3),
                 lambda: tabvell.Chart("columns", title=3)):
        with pytest.raises(TypeError):
            call()


@pytest.mark.parametrize("fixture, chart_type, title, series", [
    ("xlsxwriter_charts.xlsx", "Pie", "On a chart sheet", [("Pie", "Data!$B$2:$B$7", "Data!$A$2:$A$7")]),
    ("openpyxl_charts.xlsx", "ColumnClustered", "Sheet chart",
     [("'Data'!B1", "'Data'!$B$2:$B$7", None), ("'Data'!C1", "'Data'!$C$2:$C$7", None)]),
])
def test_chartsheets_load_with_their_chart(fixture, chart_type, title, series):
    wb = tabvell.Workbook.open(str(FIXTURES / fixture))
    assert wb.chartsheet_count == 1
    (sheet,) = wb.chartsheets
    assert (sheet.name, sheet.visibility) == ("Chart Sheet", "visible")
    chart = sheet.chart
    assert (chart.chart_type, chart.title) == (chart_type, title)
    got = [(s.name, s.values.formula, s.categories.formula if s.categories else None) for s in chart.series]
    assert got == series
    assert all(s.values.ref_type == "formula" and s.values.numbers is None for s in chart.series)
    # Each read is a fresh copy.
    assert sheet.chart is not sheet.chart and wb.chartsheets[0] is not sheet


def openpyxl_chartsheet_charts(path):
    import openpyxl
    book = openpyxl.load_workbook(path)
    out = []
    for cs in book.chartsheets:
        for chart in cs._charts:
            refs = [(s.val.numRef.f if s.val and s.val.numRef else None) for s in chart.series]
            text = None
            if chart.title is not None and chart.title.tx is not None and chart.title.tx.rich is not None:
                text = "".join(r.t for p in chart.title.tx.rich.p for r in (p.r or []))
            out.append((cs.title, type(chart).__name__, text, refs))
    return out


@pytest.mark.parametrize("fixture", ["xlsxwriter_charts.xlsx", "openpyxl_charts.xlsx"])
def test_a_save_keeps_chartsheet_charts_as_the_peers_read_them(fixture, tmp_path):
    pytest.importorskip("openpyxl")
    source = FIXTURES / fixture
    out = tmp_path / "saved.xlsx"
    wb = tabvell.Workbook.open(str(source))
    wb.save(str(out))
    assert openpyxl_chartsheet_charts(out) == openpyxl_chartsheet_charts(source)
    again = tabvell.Workbook.open(str(out))
    before, after = wb.chartsheets[0].chart, again.chartsheets[0].chart
    assert (after.chart_type, after.title, [s.values.formula for s in after.series]) == \
        (before.chart_type, before.title, [s.values.formula for s in before.series])
    # Nothing the relationships name is missing from the package.
    with zipfile.ZipFile(out) as z:
        names = set(z.namelist())
        assert {"xl/chartsheets/sheet1.xml", "xl/charts/chart1.xml"} <= names


def test_peer_chart_details_reach_python():
    wb = tabvell.Workbook.open(str(FIXTURES / "openpyxl_charts.xlsx"))
    chart = wb.chartsheets[0].chart
    assert chart.category_axis is not None and chart.value_axis is not None
    # An axis without a delete element is shown.
    assert chart.value_axis.delete is False
    assert chart.legend.position == "right"


def test_libreoffice_opens_what_we_write(tmp_path):
    require_soffice()
    out = tmp_path / "saved.xlsx"
    tabvell.Workbook.open(str(FIXTURES / "xlsxwriter_charts.xlsx")).save(str(out))
    run = libreoffice_convert(out, "ods", tmp_path, tmp_path / "profile", check=False)
    assert run.returncode == 0 and (tmp_path / "saved.ods").exists(), run.stderr
    with zipfile.ZipFile(tmp_path / "saved.ods") as z:
        content = z.read("content.xml").decode()
        # Every chart (the chart sheet's and the worksheet's twenty) came
        # through as a chart object.
        assert content.count("<draw:object") == 21


CORPUS = corpus_dir()


def corpus_files_with_charts():
    if not CORPUS.is_dir():
        return []
    found = []
    for path in sorted(CORPUS.rglob("*.xls[xm]")):
        try:
            with zipfile.ZipFile(path) as z:
                if any(n.startswith("xl/charts/chart") for n in z.namelist()):
                    found.append(path)
        except (zipfile.BadZipFile, OSError):
            continue
    return found


@pytest.mark.skipif(not corpus_files_with_charts(), reason=corpus_absent() if not CORPUS.is_dir() else "no corpus files with charts")
def test_corpus_charts_survive_a_save(tmp_path):
    checked = 0
    for path in corpus_files_with_charts():
        try:
            wb = tabvell.Workbook.open(str(path))
        except (OSError, ValueError):
            continue  # damaged files fail cleanly; that is tested elsewhere
        out = tmp_path / path.name
        wb.save(str(out))
        again = tabvell.Workbook.open(str(out))

        def sheet_charts(book):
            return [d.chart for i in range(book.sheet_count) for d in book.get_sheet(i).charts]

        assert len(sheet_charts(again)) == len(sheet_charts(wb)), path.name
        pairs = [(b.chart, a.chart) for b, a in zip(wb.chartsheets, again.chartsheets)]
        for b, a in pairs + list(zip(sheet_charts(wb), sheet_charts(again))):
            assert (a.chart_type, a.title, len(a.series)) == (b.chart_type, b.title, len(b.series)), path.name
            assert [s.values.formula for s in a.series] == [s.values.formula for s in b.series]
        # The chart parts and their style parts go back as they were read,
        # but for a c:showDLblsOverMax written after the chart's extension
        # list, which goes before it: each part holds the same flags.
        kinds = ("xl/charts/chart", "xl/charts/style", "xl/charts/colors")
        flag = re.compile(rb"<c:showDLblsOverMax val=\"\w+\"/>")
        with zipfile.ZipFile(path) as src, zipfile.ZipFile(out) as dst:
            read = sorted(src.read(n) for n in src.namelist() if n.startswith(kinds))
            written = sorted(dst.read(n) for n in dst.namelist() if n.startswith(kinds))
            assert sorted(flag.sub(b"", p) for p in written) == sorted(flag.sub(b"", p) for p in read), path.name
            assert sorted(flag.findall(p) for p in written) == sorted(flag.findall(p) for p in read), path.name
        checked += 1
    assert checked > 0


def openpyxl_sheet_charts(path):
    import openpyxl
    book = openpyxl.load_workbook(path)
    out = []
    for ws in book.worksheets:
        for chart in ws._charts:
            refs = [(s.val.numRef.f if s.val and s.val.numRef else None) for s in chart.series]
            out.append((ws.title, type(chart).__name__, refs))
    return out


@pytest.mark.parametrize("fixture", ["xlsxwriter_charts.xlsx", "openpyxl_charts.xlsx", "libreoffice_charts.xlsx"])
def test_a_save_keeps_worksheet_charts_as_openpyxl_reads_them(fixture, tmp_path):
    pytest.importorskip("openpyxl")
    source = FIXTURES / fixture
    out = tmp_path / "saved.xlsx"
    tabvell.Workbook.open(str(source)).save(str(out))
    # Every chart openpyxl reads in the original it reads the same in the
    # save, in order. The save may read more: LibreOffice caches the text
    # categories of its stock chart as numbers, which openpyxl refuses, and
    # the save caches them from the cells as texts.
    ours = iter(openpyxl_sheet_charts(out))
    assert all(chart in ours for chart in openpyxl_sheet_charts(source))


def openpyxl_text(title):
    """The text of an openpyxl title: its cell reference, else its rich text."""
    if title is None or title.tx is None:
        return None
    if title.tx.strRef is not None:
        return title.tx.strRef.f
    if title.tx.rich is not None:
        return "".join(r.t for p in title.tx.rich.p for r in (p.r or []))
    return None


def openpyxl_reference(ref):
    if ref is None:
        return None
    for kind in ("numRef", "strRef"):
        inner = getattr(ref, kind, None)
        if inner is not None:
            return inner.f
    return None


FAMILIES = {"BarChart": ("Column", "Bar"), "LineChart": ("Line",), "PieChart": ("Pie",),
            "DoughnutChart": ("Doughnut",), "AreaChart": ("Area",), "ScatterChart": ("Scatter",),
            "RadarChart": ("Radar",), "StockChart": ("Stock",), "SurfaceChart": ("Surface",),
            "BubbleChart": ("Bubble",)}
LEGEND = {"b": "bottom", "r": "right", "t": "top", "l": "left", "tr": "topRight"}


def openpyxl_view(chart):
    """What a peer reads of one chart, in the terms Worksheet.charts gives."""
    plots = getattr(chart, "_charts", None) or [chart]
    series = []
    for plot in plots:
        for s in plot.series:
            name = s.tx.strRef.f if s.tx is not None and s.tx.strRef is not None else (s.tx.v if s.tx else None)
            values = openpyxl_reference(s.yVal if s.yVal is not None else s.val)
            categories = openpyxl_reference(s.xVal if s.xVal is not None else s.cat)
            series.append((name, values, categories))
    family = type(chart).__name__.replace("3D", "")
    grouping = getattr(chart, "grouping", None)
    return {
        "family": family, "bar_dir": getattr(chart, "barDir", None),
        "stacked": grouping in ("stacked", "percentStacked"), "percent": grouping == "percentStacked",
        "is_3d": type(chart).__name__.endswith("3D"),
        "title": openpyxl_text(chart.title), "series": series,
        "legend": LEGEND.get(chart.legend.position) if chart.legend is not None else None,
        "x_deleted": bool(getattr(getattr(chart, "x_axis", None), "delete", False)),
        "y_deleted": bool(getattr(getattr(chart, "y_axis", None), "delete", False)),
    }


@pytest.mark.parametrize("fixture", ["xlsxwriter_charts.xlsx", "openpyxl_charts.xlsx", "libreoffice_charts.xlsx"])
def test_worksheet_charts_read_as_the_peers_read_them(fixture, tmp_path):
    openpyxl = pytest.importorskip("openpyxl")
    import warnings

    source = FIXTURES / fixture
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # openpyxl cannot read one LibreOffice chart; it is skipped below
        peer = [openpyxl_view(c) for c in openpyxl.load_workbook(source).worksheets[0]._charts]
    wb = tabvell.Workbook.open(str(source))
    drawings = wb.get_sheet(0).charts
    assert all(d.kind == "chart" and d.chart is not None for d in drawings)
    ours = [d.chart for d in drawings]
    assert len(ours) >= len(peer) >= 10
    if len(ours) > len(peer):
        # The peer leaves out charts it cannot read; match the rest by title.
        titles = [p["title"] for p in peer]
        ours = [c for c in ours if c.title in titles]
    assert len(ours) == len(peer)
    for chart, want in zip(ours, peer):
        kind = chart.chart_type
        assert kind.startswith(FAMILIES[want["family"]]), (kind, want)
        if want["family"] == "BarChart":
            assert kind.startswith("Column" if want["bar_dir"] == "col" else "Bar"), kind
        if want["family"] in ("BarChart", "AreaChart"):
            assert ("Stacked" in kind, "Percent" in kind) == (want["stacked"], want["percent"]), kind
        assert chart.is_3d == want["is_3d"], kind
        assert chart.title == want["title"], kind
        # A combination chart lists its series by type group.
        every = [s for g in chart.type_groups for s in g.series] if chart.type_groups else chart.series
        got = [(s.name, s.values.formula if s.values else None, s.categories.formula if s.categories else None)
               for s in every]
        assert got == want["series"], kind
        assert (chart.legend.position if chart.legend else None) == want["legend"], kind
        if want["family"] in ("PieChart", "DoughnutChart"):
            assert chart.category_axis is None and chart.value_axis is None, kind
        else:
            # An axis without a delete element is shown.
            assert chart.value_axis.delete == want["y_deleted"], kind
            if want["family"] not in ("ScatterChart", "BubbleChart"):  # two value axes there
                assert chart.category_axis.delete == want["x_deleted"], kind

    # A save and a read give the same charts again.
    out = tmp_path / "saved.xlsx"
    wb.save(str(out))
    again = [d.chart for d in tabvell.Workbook.open(str(out)).get_sheet(0).charts]
    before = [d.chart for d in drawings]
    assert [(c.chart_type, c.title, [s.name for s in c.series], c.legend.position if c.legend else None)
            for c in again] == \
        [(c.chart_type, c.title, [s.name for s in c.series], c.legend.position if c.legend else None)
         for c in before]


def test_a_chart_read_from_one_sheet_goes_onto_another(tmp_path):
    wb = tabvell.Workbook.open(str(FIXTURES / "openpyxl_charts.xlsx"))
    first = wb.get_sheet(0).charts[0]
    target = wb.get_sheet(wb.add_sheet("Copy"))
    target.add_drawing(tabvell.Drawing(first.chart, anchor=first.anchor, meta=first.meta))
    fresh = tabvell.Chart("line", title="Made here")
    target.add_drawing(tabvell.Drawing(fresh, anchor=first.anchor))
    assert [d.chart.title for d in target.charts] == [first.chart.title, "Made here"]
    out = tmp_path / "copied.xlsx"
    wb.save(str(out))
    back = tabvell.Workbook.open(str(out))
    copied = back.get_sheet("Copy").charts
    assert [d.chart.title for d in copied] == [first.chart.title, "Made here"]
    assert [s.values.formula for s in copied[0].chart.series] == [s.values.formula for s in first.chart.series]
    with zipfile.ZipFile(out) as z:
        charts = [n for n in z.namelist() if n.startswith("xl/charts/chart")]
        assert len(charts) == len(set(charts)) == len(wb.get_sheet(0).charts) + 2 + 1  # and the chart sheet's


def test_worksheet_chart_details_reach_python():
    charts = [d.chart for d in tabvell.Workbook.open(str(FIXTURES / "xlsxwriter_charts.xlsx")).get_sheet(0).charts]
    first = [c.series[0] for c in charts]
    cases = [
        (lambda: (first[5].marker.symbol, first[5].marker.size), ("diamond", 7)),
        (lambda: (first[7].data_labels.show_value, first[7].data_labels.show_percent,
                  first[7].data_labels.show_leader_lines), (True, True, True)),
        (lambda: (first[16].trendline.trendline_type, first[16].trendline.order, first[16].trendline.name,
                  first[16].trendline.display_equation, first[16].trendline.display_r_squared),
         ("polynomial", 2, "Fit", True, True)),
        (lambda: (first[16].error_bars.value_type, first[16].error_bars.value, first[16].error_bars.no_end_cap),
         ("fixedValue", 2.0, True)),
        (lambda: (charts[0].value_axis.title, charts[0].value_axis.minimum, charts[0].value_axis.maximum,
                  charts[0].value_axis.major_unit, charts[0].value_axis.major_gridlines,
                  charts[0].category_axis.title), ("Y axis", 0.0, 40.0, 10.0, True, "X axis")),
        # The combination chart: a column group and a line group on a second axis pair.
        (lambda: ([g.chart_type for g in charts[18].type_groups], len(charts[18].axes)), (["ColumnClustered", "Line"], 4)),
        (lambda: (charts[19].chart_type, charts[19].high_low_lines is not None, charts[19].up_down_bars is not None),
         ("Stock", True, True)),
    ]
    for got, want in cases:
        assert got() == want


def chart_titles_by_frame(path):
    """The title of the chart each chart relationship of the first drawing
    part leads to, in relationship order."""
    import re
    with zipfile.ZipFile(path) as z:
        rels = z.read("xl/drawings/_rels/drawing1.xml.rels").decode()
        targets = re.findall(r'Target="\.\./charts/(chart\d+\.xml)"', rels)
        return [re.search(r"<a:t>([^<]*)</a:t>", z.read("xl/charts/" + t).decode()).group(1) for t in targets]


def test_a_chart_inside_a_group_is_saved_with_its_own_part(tmp_path):
    from tabvell import ChildTransform, Drawing, DrawingAnchor, DrawingGroup, GroupTransform, Shape
    wb = tabvell.Workbook()
    ws = wb.get_sheet(0)
    ws.add_drawing(Drawing(tabvell.Chart("pie", title="Top"), anchor=DrawingAnchor.two_cell(20, 1, 30, 6)))
    group = DrawingGroup(GroupTransform(cx_emu=300, cy_emu=200, child_cx_emu=300, child_cy_emu=200),
                         [Drawing(tabvell.Chart("line", title="In group"), transform=ChildTransform(cx_emu=200, cy_emu=200)),
                          Drawing(Shape(), transform=ChildTransform(x_emu=200, cx_emu=100, cy_emu=100))])
    ws.add_drawing(Drawing(group, anchor=DrawingAnchor.two_cell(1, 1, 10, 6)))
    ws.add_drawing(Drawing(tabvell.Chart("area", title="Last"), anchor=DrawingAnchor.two_cell(32, 1, 40, 6)))
    out = tmp_path / "group.xlsx"
    wb.save(str(out))
    # Each frame leads to its own chart, in drawing order.
    assert chart_titles_by_frame(out) == ["Top", "In group", "Last"]
    # Read back, the group holding a chart is kept as read; a second save
    # keeps all three charts.
    again = tabvell.Workbook.open(str(out))
    assert [d.kind for d in again.get_sheet(0).drawings] == ["chart", "raw", "chart"]
    second = tmp_path / "again.xlsx"
    again.save(str(second))
    assert sorted(chart_titles_by_frame(second)) == ["In group", "Last", "Top"]


def workbook_with_broken_charts(path, broken):
    """A worksheet chart and a chartsheet chart whose parts hold `broken`."""
    xlsxwriter = pytest.importorskip("xlsxwriter")
    source = path.with_name("source.xlsx")
    book = xlsxwriter.Workbook(str(source))
    sheet = book.add_worksheet("Data")
    sheet.write_column("A1", [1, 2, 3])
    for target in (sheet, book.add_chartsheet("Chart")):
        chart = book.add_chart({"type": "column"})
        chart.add_series({"values": "=Data!$A$1:$A$3"})
        if target is sheet:
            sheet.insert_chart("C2", chart)
        else:
            target.set_chart(chart)
    book.close()
    with zipfile.ZipFile(source) as src, zipfile.ZipFile(path, "w") as dst:
        for item in src.infolist():
            data = src.read(item)
            dst.writestr(item, broken if item.filename.startswith("xl/charts/chart") else data)


def kept_chart_parts(path):
    with zipfile.ZipFile(path) as z:
        return sorted(z.read(n) for n in z.namelist() if n.startswith("xl/charts/"))


@pytest.mark.parametrize("broken, warnings, charts", [
    # Not well-formed: logged, and kept as read beside the model's charts.
    (b"<c:chartSpace xmlns:c='http://schemas.openxmlformats.org/drawingml/2006/chart'><c:chart>", 2, 0),
    # Well-formed but no chart the model can describe: a chart of an
    # unsupported kind, written back as read.
    (b"<?xml version='1.0'?><notAChart/>", 0, 1),
], ids=["not-well-formed", "not-a-chart"])
def test_a_chart_part_that_does_not_read_is_kept_as_read(tmp_path, caplog, broken, warnings, charts):
    import logging
    path = tmp_path / "broken.xlsx"
    workbook_with_broken_charts(path, broken)
    caplog.set_level(logging.INFO)
    # The XLSB reader reads the same chart parts: what the XLSX load kept
    # goes through an XLSB file and back.
    steps = ["broken.xlsx", "through.xlsb", "back.xlsx", "end.xlsx"]
    for step, following in zip(steps, steps[1:]):
        caplog.clear()
        wb = tabvell.Workbook.open(str(tmp_path / step))
        warned = [r for r in caplog.records if "chart part" in r.getMessage()]
        assert [r.levelno for r in warned] == [logging.WARNING] * warnings, step
        sheet = wb.get_sheet(0)
        assert sheet.get_cell("A3").to_python() == 3
        assert (sheet.chart_count, len(sheet.drawings), wb.chartsheet_count) == (charts, 1, 1), step
        wb.save(str(tmp_path / following))
        assert kept_chart_parts(tmp_path / following) == [broken] * 2, following

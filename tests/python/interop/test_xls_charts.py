"""Charts of XLS files from Python: a chart sheet reads as the same chart as
the one of the XLSX version of the workbook, and a saved copy carries it to
openpyxl; what the chart model does not hold is logged once per kind."""
from pathlib import Path

import pytest

from tabvell import Workbook

openpyxl = pytest.importorskip("openpyxl")

ROOT = Path(__file__).resolve().parents[3]
CORPUS = ROOT.parent / "shared" / "corpus" / "real"
FIXTURES = ROOT / "tests" / "fixtures" / "xls_charts"


def chart_view(chart):
    def axis(a):
        return None if a is None else (a.position, a.delete, a.title, a.major_gridlines)

    return (chart.chart_type, chart.title, chart.legend and chart.legend.position,
            [(s.name, s.values.formula, s.categories.formula if s.categories else None) for s in chart.series],
            axis(chart.category_axis), axis(chart.value_axis))


def test_chart_sheet_reads_as_in_the_xlsx_of_the_same_book(tmp_path):
    xls, xlsx = CORPUS / "any_sheets.xls", CORPUS / "any_sheets.xlsx"
    if not (xls.is_file() and xlsx.is_file()):
        pytest.skip("corpus absent")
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
def test_what_the_model_does_not_hold_is_logged_once(name, logged, charts, caplog):
    with caplog.at_level("WARNING"):
        wb = Workbook.open(str(FIXTURES / name))
    said = [r.getMessage() for r in caplog.records if r.name == "tabvell_xls::reader"]
    assert said == logged
    assert {n: wb.get_sheet(n).chart_count for n in wb.sheet_names} == charts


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

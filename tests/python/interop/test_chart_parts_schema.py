"""Every chart part we write validates against the chart schema of the
format (dml-chart.xsd, root c:chartSpace, after markup compatibility), so
that programs which check a part as they read it open our saves without
repairing them: here the charts of a workbook built through the chart model
(every kind, flat and 3-D, every setting set, settings past the format's
bounds, a combination chart, literal data) saved as XLSX and XLSB, and as
XLS and then XLSX. (The saves of the fixtures and the corpus are held to
their originals, chart parts among the rest, by test_schema_valid_saves.)

Parts are validated as ooxml_schema validates every part of a package. The
built workbook comes from tabvell_chart_tool, a test-only program built with
the C++ tests; openpyxl and LibreOffice open every chart of it. Skips,
saying why, without the schemas (../shared/ooxml-schemas or
TABVELL_SCHEMA_DIR), lxml, the tool, LibreOffice or the corpus."""
import io
import os
import re
import shutil
import subprocess
import sys
import warnings
import zipfile
from pathlib import Path

import pytest

import tabvell
from support import libreoffice_convert

HERE = Path(__file__).resolve().parent
sys.path[:0] = [str(HERE)]
import ooxml_schema  # noqa: E402

ROOT = HERE.parents[2]
FIXTURES = ROOT / "tests" / "fixtures"
TOOL = shutil.which("tabvell_chart_tool", path=os.pathsep.join(p for p in sys.path if p))


@pytest.fixture(scope="module")
def chart_schema():
    reason = ooxml_schema.unavailable_reason()
    if reason:
        pytest.skip(reason)
    return ooxml_schema.schemas()


def chart_errors(_schemas, data):
    """The classes of the schema errors of a chart part (markup
    compatibility applied first), in document order."""
    problems = ooxml_schema.validate_part("xl/charts/chart.xml", data)
    if problems is None:
        return []
    return [ooxml_schema.error_class(m.split(": ", 1)[1] if m.startswith("line ") else m) for m in problems.errors]


def chart_parts(source):
    """The chart parts (root c:chartSpace) of a package, by name."""
    data = Path(source).read_bytes() if not isinstance(source, bytes) else source
    try:
        package = zipfile.ZipFile(io.BytesIO(data))
    except zipfile.BadZipFile:
        return {}
    with package:
        return {n: package.read(n) for n in package.namelist()
                if re.fullmatch(r"xl/charts/chart\d+(_\d+)?\.xml", n)}


def saved(wb, tmp_path, ext):
    path = tmp_path / f"saved.{ext}"
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # what a format cannot keep is reported
        wb.save(str(path))
    return path


def built(tmp_path, ext):
    if TOOL is None:
        pytest.skip("tabvell_chart_tool is built with the C++ tests")
    out = tmp_path / f"built.{ext}"
    run = subprocess.run([TOOL, "build", str(out)], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    return out


@pytest.mark.parametrize("ext", ["xlsx", "xlsb"])
def test_built_charts_of_every_kind_validate(chart_schema, ext, tmp_path):
    parts = chart_parts(built(tmp_path, ext))
    # Every chart of the worksheet and the chartsheet's.
    assert len(parts) > 40
    faults = {name: errors for name, data in parts.items() if (errors := chart_errors(chart_schema, data))}
    assert faults == {}


def test_built_charts_validate_after_a_trip_through_xls(chart_schema, tmp_path):
    wb = tabvell.Workbook.open(str(built(tmp_path, "xls")))
    parts = chart_parts(saved(wb, tmp_path, "xlsx"))
    assert len(parts) > 40
    faults = {name: errors for name, data in parts.items() if (errors := chart_errors(chart_schema, data))}
    assert faults == {}


def test_openpyxl_reads_every_built_chart(tmp_path):
    openpyxl = pytest.importorskip("openpyxl")
    path = built(tmp_path, "xlsx")
    book = openpyxl.load_workbook(path)
    ours = tabvell.Workbook.open(str(path))
    assert len(book["Charts"]._charts) == ours.get_sheet(1).chart_count > 40
    assert len(book.chartsheets[0]._charts) == 1


@pytest.mark.parametrize("ext", ["xlsx", "xlsb"])
def test_libreoffice_opens_every_built_chart(ext, tmp_path):
    path = built(tmp_path, ext)
    charts = tabvell.Workbook.open(str(path)).get_sheet(1).chart_count + 1  # and the chartsheet's
    libreoffice_convert(path, "ods", tmp_path, tmp_path / "profile")
    with zipfile.ZipFile(tmp_path / f"built.ods") as z:
        assert z.read("content.xml").decode().count("<draw:object") == charts


# Some versions of Excel write a chart's extension list before its
# showDLblsOverMax, where the schema has the list last ({p}: the chart
# namespace's prefix, as the part uses it).
EXCEL_TAIL = ('<{p}extLst><{p}ext uri="{{56B9EC1D-385E-4148-901F-78D8002777C0}}" '
              'xmlns:c16r3="http://schemas.microsoft.com/office/drawing/2017/03/chart"><c16r3:dataDisplayOptions16>'
              '<c16r3:dispNaAsBlank val="1"/></c16r3:dataDisplayOptions16></{p}ext></{p}extLst>'
              '<{p}showDLblsOverMax val="1"/></{p}chart>')


def excel_ordered_xlsb(tmp_path):
    """An XLSB (saved here from an XLSX openpyxl writes) with a chart on a
    chart sheet and one on a worksheet, both with data labels, whose chart
    parts end as such a version of Excel ends them."""
    openpyxl = pytest.importorskip("openpyxl")
    from openpyxl.chart import BarChart, Reference
    from openpyxl.chart.label import DataLabelList
    book = openpyxl.Workbook()
    data = book.active
    data.title = "Data"
    for row in range(1, 5):
        data.append([row, row * 2])
    for place in ("sheet", "chartsheet"):
        chart = BarChart()
        chart.add_data(Reference(data, min_col=1, min_row=1, max_row=4, max_col=2))
        chart.dataLabels = DataLabelList()
        chart.dataLabels.showVal = True
        if place == "sheet":
            data.add_chart(chart, "D2")
        else:
            book.create_chartsheet("Chart").add_chart(chart)
    book.save(tmp_path / "source.xlsx")
    saved(tabvell.Workbook.open(str(tmp_path / "source.xlsx")), tmp_path, "xlsb")
    with zipfile.ZipFile(tmp_path / "saved.xlsb") as zin, zipfile.ZipFile(tmp_path / "excel.xlsb", "w") as zout:
        for item in zin.infolist():
            part = zin.read(item)
            if re.fullmatch(r"xl/charts/chart\d+\.xml", item.filename):
                p = "c:" if b"</c:chart>" in part else ""
                part = re.sub(rb"<(c:)?showDLblsOverMax val=\"\w+\"/>", b"", part)
                part = part.replace(f"</{p}chart>".encode(), EXCEL_TAIL.format(p=p).encode())
            zout.writestr(item, part)
    return tmp_path / "excel.xlsb"


def test_charts_written_out_of_order_are_saved_in_order(chart_schema, tmp_path):
    source = excel_ordered_xlsb(tmp_path)
    parts = chart_parts(source)
    assert len(parts) == 2 and all(chart_errors(chart_schema, p) for p in parts.values())
    wb = tabvell.Workbook.open(str(source))
    for ext in ("xlsx", "xlsb"):
        parts = chart_parts(saved(wb, tmp_path, ext))
        assert len(parts) == 2, ext
        assert {name: chart_errors(chart_schema, p) for name, p in parts.items()} == {n: [] for n in parts}, ext
        # Nothing lost: the flag and the extension list stay, each once.
        for part in parts.values():
            tail = part[part.index(b"plotVisOnly"):part.index(b"chart></")]
            assert tail.count(b'showDLblsOverMax val="1"/>') == 1 and tail.count(b"dispNaAsBlank") == 1

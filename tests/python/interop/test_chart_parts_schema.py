"""Every chart part we write validates against the chart schema of the
format (dml-chart.xsd, root c:chartSpace, after markup compatibility), so
that programs which check a part as they read it open our saves without
repairing them: the charts of a workbook built through the chart model
(every kind, flat and 3-D, every setting set, settings past the format's
bounds, a combination chart, literal data) saved as XLSX and XLSB, and as
XLS and then XLSX; and the XLSX and XLSB saves of every workbook with
charts among the fixtures and the corpus, which may keep only the faults
their original's chart parts have (an XLS original has none).

The built workbook comes from tabvell_chart_tool, a test-only program built
with the C++ tests; openpyxl and LibreOffice open every chart of it. Skips,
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
from support import corpus_absent, corpus_dir, libreoffice_convert

etree = pytest.importorskip("lxml.etree")

ROOT = Path(__file__).resolve().parents[3]
FIXTURES = ROOT / "tests" / "fixtures"
TOOL = shutil.which("tabvell_chart_tool", path=os.pathsep.join(p for p in sys.path if p))

MC = "http://schemas.openxmlformats.org/markup-compatibility/2006"
# The namespaces a chart part may use outside extension lists.
KNOWN = {
    "http://schemas.openxmlformats.org/drawingml/2006/chart",
    "http://schemas.openxmlformats.org/drawingml/2006/main",
    "http://schemas.openxmlformats.org/drawingml/2006/chartDrawing",
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "http://www.w3.org/XML/1998/namespace",
}


def schema_dir():
    env = os.environ.get("TABVELL_SCHEMA_DIR")
    return Path(env) if env else corpus_dir().parent / "ooxml-schemas"


_schema = None


@pytest.fixture(scope="module")
def chart_schema():
    global _schema
    path = schema_dir() / "dml-chart.xsd"
    if not path.is_file():
        pytest.skip(f"no chart schema at {path} (set TABVELL_SCHEMA_DIR to the schema folder to run this test)")
    if _schema is None:
        _schema = etree.XMLSchema(etree.parse(str(path)))
    return _schema


def _ns(tag):
    return tag[1:].split("}", 1)[0] if tag.startswith("{") else ""


def _local(tag):
    return tag.split("}", 1)[-1]


def consumer_view(element, in_extension=False):
    """The part as a consumer that knows only the schemas' namespaces sees
    it: each alternate content replaced by its fallback (else its first
    choice), markup-compatibility attributes dropped, and outside extension
    lists the elements and attributes of other namespaces dropped."""
    for name in list(element.attrib):
        ns = _ns(name)
        if ns == MC or (ns and ns not in KNOWN and not in_extension):
            del element.attrib[name]
    i = 0
    while i < len(element):
        child = element[i]
        if not isinstance(child.tag, str):
            element.remove(child)
            continue
        if _ns(child.tag) == MC and _local(child.tag) == "AlternateContent":
            chosen = child.find(f"{{{MC}}}Fallback")
            if chosen is None:
                chosen = child.find(f"{{{MC}}}Choice")
            element.remove(child)
            for offset, node in enumerate(list(chosen) if chosen is not None else []):
                element.insert(i + offset, node)
            continue
        if not in_extension and _ns(child.tag) not in KNOWN:
            element.remove(child)
            continue
        consumer_view(child, in_extension or _local(child.tag) == "extLst")
        i += 1
    return element


def error_class(message):
    """A schema message without namespaces and values: errors of one kind
    compare equal wherever they stand."""
    text = re.sub(r"\{[^}]*\}", "", message)
    text = re.sub(r"'[^']*' is not a valid value", "<value> is not a valid value", text)
    text = re.sub(r"\s*Expected is (one of )?\(.*\)\.?$", "", text)
    return text.strip()


def chart_errors(schema, data):
    root = consumer_view(etree.fromstring(data, etree.XMLParser(resolve_entities=False, no_network=True)))
    schema.validate(etree.ElementTree(root))
    return [error_class(e.message) for e in schema.error_log]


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


@pytest.mark.parametrize("text, errors", [
    # The form the writer once gave literal data: a reference without its
    # formula.
    ('<c:val><c:numRef><c:numCache><c:ptCount val="1"/></c:numCache></c:numRef></c:val>',
     ["Element 'numCache': This element is not expected."]),
    ('<c:val><c:numLit><c:ptCount val="1"/></c:numLit></c:val>', []),
], ids=["reference without formula", "literal"])
def test_the_validator_refuses_what_the_schema_refuses(chart_schema, text, errors):
    part = ('<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart"><c:chart><c:plotArea>'
            '<c:lineChart><c:grouping val="standard"/><c:ser><c:idx val="0"/><c:order val="0"/>' + text +
            '</c:ser><c:axId val="1"/><c:axId val="2"/></c:lineChart></c:plotArea></c:chart></c:chartSpace>')
    assert chart_errors(chart_schema, part.encode()) == errors


def workbooks_with_charts():
    roots = [FIXTURES]
    real = corpus_dir("real")
    if real.is_dir():
        roots.append(real)
    out = []
    for root in roots:
        for p in sorted(root.rglob("*")):
            if p.suffix.lower() not in (".xlsx", ".xlsm", ".xlsb", ".xls"):
                continue
            if p.suffix.lower() == ".xls":
                if b"\x02\x10\x10\x00" not in p.read_bytes():  # no CHART record (0x1002, 16 bytes)
                    continue
            elif not chart_parts(p):
                continue
            out.append(p)
    return out


def case_id(path):
    for base in (FIXTURES, corpus_dir()):
        try:
            return str(path.relative_to(base))
        except ValueError:
            pass
    return path.name


WITH_CHARTS = workbooks_with_charts()


@pytest.mark.parametrize("path", WITH_CHARTS, ids=case_id)
def test_chart_parts_of_saves_validate_where_their_originals_do(chart_schema, path, tmp_path):
    try:
        wb = tabvell.Workbook.open(str(path))
    except Exception as error:  # noqa: BLE001 - a damaged file fails cleanly elsewhere
        pytest.skip(f"{path.name} does not open ({type(error).__name__}): it has no save to check")
    allowed = set()
    for data in chart_parts(path).values():
        allowed.update(chart_errors(chart_schema, data))
    for ext in ("xlsx", "xlsb"):
        out = saved(wb, tmp_path, ext)
        faults = {name: new for name, data in chart_parts(out).items()
                  if (new := [e for e in chart_errors(chart_schema, data) if e not in allowed])}
        assert faults == {}, ext


def test_the_corpus_is_among_the_workbooks_checked():
    if not corpus_dir("real").is_dir():
        pytest.skip(corpus_absent("real"))
    assert any(corpus_dir() in p.parents for p in WITH_CHARTS)

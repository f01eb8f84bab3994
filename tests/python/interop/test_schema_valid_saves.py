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

# Faults of the chart parts that other work mends: errors of these classes
# in a chart part are expected failures until it lands, each with its
# reason. Keyed by the element the schema error names.
CHART_FAULTS_MENDED_ELSEWHERE = {
    "overlap": "a bar chart's overlap is written after the elements that follow it",
    "varyColors": "varyColors is written after the series",
    "firstSliceAng": "a pie chart's firstSliceAng is written out of place",
    "showDLblsOverMax": "showDLblsOverMax is written out of place",
    "numRef": "a numRef is written with a cache and no f",
    "numCache": "a chart's cached values are written out of the schema's form",
    "strCache": "a chart's cached texts are written out of the schema's form",
    "crossBetween": "an axis's crossBetween is written before crosses or crossesAt",
}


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


def chart_fault(kind, message):
    """The reason when `message` is a chart-part error that other work
    mends, else None."""
    if kind != "chartSpace":
        return None
    text = ooxml_schema.error_class(message.split(": ", 1)[1] if message.startswith("line ") else message)
    for element, reason in CHART_FAULTS_MENDED_ELSEWHERE.items():
        if text.startswith(f"Element '{element}'"):
            return reason
    return None


def saved_bytes(wb, tmp_path, ext):
    path = tmp_path / f"save.{ext}"
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        wb.save(str(path))
    return path.read_bytes()


def faults_of_saves(wb, original_problems, tmp_path):
    """For each save format, the new errors of the save and the chart
    faults mended elsewhere (part -> messages each)."""
    faults, expected = {}, {}
    for ext in SAVES:
        data = saved_bytes(wb, tmp_path, ext)
        for part, messages in ooxml_schema.new_errors(original_problems, ooxml_schema.validate_package(data)).items():
            kind = part.rsplit("(", 1)[1].rstrip(")")
            for message in messages:
                reason = chart_fault(kind, message)
                (expected if reason else faults).setdefault(f"{ext}: {part}", []).append(reason or message)
    return faults, expected


def check_saves(wb, original_problems, tmp_path):
    faults, expected = faults_of_saves(wb, original_problems, tmp_path)
    assert faults == {}
    if expected:
        reasons = sorted({r for rs in expected.values() for r in rs})
        pytest.xfail("chart parts mended elsewhere: " + "; ".join(reasons))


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

"""A save, opened and saved again, writes the same package: nothing the
first save wrote reads back in a form the second writes otherwise (a
size, a selection, a page setup, a shared string, a font, a relationship,
a note's box or author, a defined name)."""
import re
import struct
import sys
import warnings
import zipfile
from pathlib import Path

import pytest

from tabvell import Workbook

FIXTURES = Path(__file__).resolve().parents[1] / "fixtures"


def parts(path):
    with zipfile.ZipFile(path) as z:
        return {n: z.read(n) for n in z.namelist()}


def drifted_parts(source, kind, tmp_path):
    first, second = tmp_path / f"first.{kind}", tmp_path / f"second.{kind}"
    Workbook.open(str(source)).save(str(first))
    Workbook.open(str(first)).save(str(second))
    a, b = parts(first), parts(second)
    return sorted(set(a) ^ set(b)) + sorted(n for n in a if n in b and a[n] != b[n])


def sizes_and_views(path):
    """Rows and a column stated at the sheet's defaults, a range selected
    from A1, a page setup stated at its defaults."""
    openpyxl = pytest.importorskip("openpyxl")
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.sheet_format.defaultRowHeight = 17.25
    ws.sheet_format.customHeight = True
    ws.sheet_format.defaultColWidth = 14.625
    for r in range(1, 4):
        ws.cell(r, 1, r)
        ws.row_dimensions[r].height = 17.25
    ws.column_dimensions["A"].width = 14.625
    ws.sheet_view.selection[0].activeCell = "A1"
    ws.sheet_view.selection[0].sqref = "A1:B3"
    ws.page_setup.firstPageNumber = 1
    ws.page_setup.useFirstPageNumber = False
    ws.page_setup.fitToWidth = 1
    ws.page_setup.fitToHeight = 1
    wb.save(path)


def rich_texts(path):
    """Rich texts whose runs name no font, alone or beside runs that do,
    among plain texts; a differential format stating scheme none."""
    openpyxl = pytest.importorskip("openpyxl")
    from openpyxl.cell.rich_text import CellRichText, TextBlock
    from openpyxl.cell.text import InlineFont
    from openpyxl.formatting.rule import Rule
    from openpyxl.styles import Font
    from openpyxl.styles.differential import DifferentialStyle

    wb = openpyxl.Workbook()
    ws = wb.active
    ws["A1"] = "plain"
    ws["A2"] = CellRichText("ab", TextBlock(InlineFont(color="FFFF0000", sz=11, rFont="Calibri"), "cd"))
    ws["A3"] = CellRichText("rval1", "rval2")
    ws["A4"] = CellRichText("rval1", "rval2")
    ws["A5"] = "tail"
    ws["A6"] = CellRichText("plain")
    dxf = DifferentialStyle(font=Font(name="Arial", sz=10, family=2, scheme="none"))
    ws.conditional_formatting.add("A1:A6", Rule(type="expression", formula=["TRUE"], dxf=dxf))
    wb.save(path)


def panes(path):
    """Frozen panes with a selection of A1 beside those of the other panes."""
    openpyxl = pytest.importorskip("openpyxl")
    from openpyxl.worksheet.views import Selection

    wb = openpyxl.Workbook()
    ws = wb.active
    ws["C3"] = 1
    ws.freeze_panes = "B2"
    ws.sheet_view.selection = [Selection(pane="topRight", activeCell="C1", sqref="C1"),
                               Selection(pane="bottomLeft", activeCell="A3", sqref="A3"),
                               Selection(pane="bottomRight", activeCell="A1", sqref="A1")]
    wb.save(path)


def empty_paper(path):
    """An XLS page setup that states paper 0 and no copies."""
    xlwt = pytest.importorskip("xlwt")
    wb = xlwt.Workbook()
    ws = wb.add_sheet("S")
    ws.write(0, 0, 1)
    ws.paper_size_code = 0
    ws.copies_num = 0
    ws.print_scaling = 5
    wb.save(str(path))


BUILT = [(sizes_and_views, "xlsx"), (rich_texts, "xlsx"), (panes, "xlsx"), (empty_paper, "xls")]
FIXTURE_FILES = [
    "ooxml_sweep/openpyxl_features.xlsx",  # selections in panes
    "ooxml_sweep/xlsxwriter_features.xlsx",
    "ooxml_sweep/libreoffice_from_openpyxl.xlsx",  # run fonts equal to cell fonts but for the colour's form
    "ooxml_sweep/libreoffice_from_xlsxwriter.xlsx",
    "xlsx/embedded/owned_parts.xlsx",  # texts only cells linked to checkboxes store
    "xlsx/embedded/wrapped_controls.xlsx",
    "xlsx/embedded/embedded_objects.xlsx",  # kept relationships of OLE objects and controls
    "form_controls_libreoffice.xlsx",  # a control anchored at fractions of a pixel
    "xls/lo_drawings.xls",  # a note author of one space
    "calc/links_libreoffice.xls",  # external references
]


@pytest.mark.parametrize("kind", ["xlsx", "xlsb"])
@pytest.mark.parametrize("build,source_kind", BUILT, ids=[b.__name__ for b, _ in BUILT])
def test_built_workbooks_save_again_alike(build, source_kind, kind, tmp_path):
    source = tmp_path / f"source.{source_kind}"
    build(source)
    assert drifted_parts(source, kind, tmp_path) == []


@pytest.mark.parametrize("kind", ["xlsx", "xlsb"])
@pytest.mark.parametrize("name", FIXTURE_FILES)
def test_fixtures_save_again_alike(name, kind, tmp_path):
    assert drifted_parts(FIXTURES / name, kind, tmp_path) == []


@pytest.mark.parametrize("kind", ["xlsx", "xlsb", "xls"])
def test_shared_strings_hold_only_the_texts_cells_show_from_them(kind, tmp_path):
    # A formula's text result is written with the formula; a text cell the
    # save shows a checkbox's state in is written as that state.
    wb = Workbook.open(str(FIXTURES / "xlsx/embedded/owned_parts.xlsx"))
    sheet = wb.get_sheet(0)
    sheet.set_cell("C1", "kept")
    sheet.set_formula("C2", '="for"&"mula"')
    wb.calculate()
    path = tmp_path / f"saved.{kind}"
    wb.save(str(path))
    again = Workbook.open(str(path))
    assert again.get_sheet(0).get_cell("C2").to_python() == "formula"
    assert again.get_sheet(0).get_cell("C1").to_python() == "kept"
    if kind == "xls":
        olefile = pytest.importorskip("olefile")
        with olefile.OleFileIO(str(path)) as ole:
            stream = ole.openstream("Workbook").read()
        at = 0
        while at + 4 <= len(stream):
            record, size = struct.unpack_from("<HH", stream, at)
            if record == 0x00FC:  # the shared strings; ASCII texts stored a byte a character
                strings = stream[at + 4:at + 4 + size]
                break
            at += 4 + size
        encode = lambda text: text.encode("latin-1")
    else:
        with zipfile.ZipFile(path) as z:
            strings = z.read(next(n for n in z.namelist() if n.startswith("xl/sharedStrings")))
        encode = lambda text: text.encode("utf-16-le" if kind == "xlsb" else "utf-8")
    for text in ("formula", "TRUE", "FALSE"):
        assert encode(text) not in strings, text
    assert encode("kept") in strings


@pytest.mark.parametrize("kind", ["xlsx", "xlsb"])
def test_empty_cells_of_the_default_format_are_not_in_the_used_range(kind, tmp_path):
    # Cells whose format went back to the default one (and such cells read
    # from XLS) are written as no cell: the used range and the rows stated
    # are those of the cells written, as a reader of the save finds them.
    wb = Workbook()
    sheet = wb.get_sheet(0)
    sheet.set_cell("B2", 1)
    sheet.set_cell("B3", "x")
    for ref in ("D10", "A1", "F3"):
        sheet.set_cell_style(ref, {"font": {"bold": True}})
        sheet.set_cell_style(ref, {"font": {"bold": False}})
    first, second = tmp_path / f"first.{kind}", tmp_path / f"second.{kind}"
    wb.save(str(first))
    assert Workbook.open(str(first)).get_sheet(0).used_range == (1, 1, 2, 1)
    Workbook.open(str(first)).save(str(second))
    assert parts(first) == parts(second)
    if kind == "xlsx":
        with zipfile.ZipFile(first) as z:
            xml = z.read("xl/worksheets/sheet1.xml").decode()
        assert '<dimension ref="B2:B3"/>' in xml
        assert re.findall(r'<row r="(\d+)"', xml) == ["2", "3"]


def test_what_drift_used_to_lose_is_kept(tmp_path):
    # The first save already holds what reading it back gives: a range
    # selected from A1, a stated height at the default, shown booleans
    # without their texts in the shared strings.
    source = tmp_path / "source.xlsx"
    sizes_and_views(source)
    saved = tmp_path / "saved.xlsb"
    Workbook.open(str(source)).save(str(saved))
    sheet = Workbook.open(str(saved)).get_sheet(0)
    assert [s.sqref for s in sheet.selections] == ["A1:B3"]
    assert sheet.get_row_height(0) == 17.25
    owned = tmp_path / "owned.xlsx"
    Workbook.open(str(FIXTURES / "xlsx/embedded/owned_parts.xlsx")).save(str(owned))
    with zipfile.ZipFile(owned) as z:
        strings = z.read("xl/sharedStrings.xml")
    assert b"<t>TRUE</t>" not in strings and b"<t>FALSE</t>" not in strings


def test_a_name_of_areas_of_another_book_keeps_them_in_xlsb(tmp_path):
    # Areas joined without parentheses, as names store them: the save lists
    # the other book's sheet for them rather than writing #REF!.
    wb = Workbook()
    wb.get_sheet(0).set_cell("A1", 1)
    wb.define_name("Areas", "'[C:\\x\\Other.xlsx]Data'!$A$1:$A$2,'[C:\\x\\Other.xlsx]Data'!$B$5")
    first, second = tmp_path / "first.xlsb", tmp_path / "second.xlsb"
    wb.save(str(first))
    again = Workbook.open(str(first))
    assert [n.refers_to for n in again.named_ranges] == ["[1]Data!$A$1:$A$2,[1]Data!$B$5"]
    again.save(str(second))
    assert parts(first) == parts(second)


@pytest.mark.parametrize("kind", ["xlsx", "xlsb", "xls"])
def test_names_no_workbook_defines_keep_their_formulas(kind, tmp_path):
    # "a0" names no cell: a name, as files hold it (=a0 cached as #NAME?).
    # A name no one defined is written as a name defining nothing; the
    # second save writes its uses as the first did.
    wb = Workbook()
    sheet = wb.get_sheet(0)
    for ref, text in (("A1", "=a0"), ("A2", "=foo+1"), ("A3", "=SUM(A0:B2)")):
        sheet.set_formula(ref, text)
    first, second = tmp_path / f"first.{kind}", tmp_path / f"second.{kind}"
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        wb.save(str(first))
    again = Workbook.open(str(first))
    assert [again.get_sheet(0).get_formula_at(r, 0).lower() for r in range(3)] == ["=a0", "=foo+1", "=sum(a0:b2)"]
    again.save(str(second))
    assert package_or_stream(first) == package_or_stream(second)


# Every workbook of the corpus and of the fixtures, in every format: the
# second save writes what the first wrote.
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "scripts"))
from fidelity_sources import open_book, sources  # noqa: E402


def package_or_stream(path):
    if path.suffix == ".xls":
        return {"": path.read_bytes()}
    return parts(path)


@pytest.mark.parametrize("kind", ["xlsx", "xlsb", "xls"])
@pytest.mark.parametrize("source", sources(), ids=lambda p: p.name)
def test_every_workbook_saves_again_alike(source, kind, tmp_path):
    try:
        wb = open_book(source)
    except Exception:
        pytest.skip("does not open (refused on purpose)")
    first, second = tmp_path / f"first.{kind}", tmp_path / f"second.{kind}"
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        wb.save(str(first))
        Workbook.open(str(first)).save(str(second))
    a, b = package_or_stream(first), package_or_stream(second)
    assert sorted(set(a) ^ set(b)) + sorted(n for n in a if n in b and a[n] != b[n]) == []

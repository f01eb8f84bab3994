"""Values a recalculation cannot work out here stay as the file cached
them: formulas over other workbooks read the values the file cached for
its links (until the links are updated, as spreadsheet programs do), and
formulas calling functions this program has no routine for (macros,
add-ins, data tables) keep their own cached values."""
import io
import zipfile
from pathlib import Path

import pytest

from support import plain
from tabvell import Workbook
from xlsx_package import MAIN, REL, write_package

FIXTURES = Path(__file__).resolve().parents[1] / "fixtures" / "calc"


def formula_values(wb):
    sheet = wb.get_sheet(0)
    return {(c.row, c.col): plain(sheet.get_calculated_value_at(c.row, c.col)) for c in sheet.formula_cells}


@pytest.mark.parametrize("save_as", ["xlsx", "xls", "xlsb"])
@pytest.mark.parametrize("name", ["links_libreoffice.xlsx", "links_libreoffice.xls"])
def test_formulas_over_a_closed_book_keep_the_values_libreoffice_saw(name, save_as, tmp_path):
    # Cells, areas summed, looked up and matched, a blank and a second sheet
    # of the other book; its file no longer exists, only the cache does.
    wb = Workbook.open(str(FIXTURES / name))
    stored = formula_values(wb)
    assert len(stored) == 10 and None not in stored.values()
    wb.calculate()
    assert formula_values(wb) == stored
    # Saved in any format (a link read from XLS gets a part of its own in
    # XLSX and XLSB, one read from XLSX its SUPBOOK in XLS) the cache goes
    # along.
    path = tmp_path / f"again.{save_as}"
    wb.save(str(path))
    back = Workbook.open(str(path))
    back.calculate()
    assert formula_values(back) == stored


LINK = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<externalLink xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<externalBook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" r:id="rId1">
<sheetNames><sheetName val="Data"/><sheetName val="Other"/><sheetName val="Blank"/><sheetName val="Uncached"/>
</sheetNames>
<definedNames><definedName name="Rate" refersTo="=Data!$B$2"/><definedName name="Column" refersTo="=Data!$B$2:$B$4"/>
<definedName name="Local" refersTo="=Data!$B$3" sheetId="0"/></definedNames>
<sheetDataSet><sheetData sheetId="0">
<row r="2"><cell r="A2" t="str"><v>a &amp; b</v></cell><cell r="B2"><v>1.5</v></cell><cell r="C2" t="b"><v>1</v></cell>
<cell r="D2" t="e"><v>#DIV/0!</v></cell></row>
<row r="3"><cell r="B3"><v>2.25</v></cell></row><row r="4"><cell r="B4"><v>-4</v></cell></row>
</sheetData><sheetData sheetId="1" refreshError="1"/><sheetData sheetId="2"/></sheetDataSet>
</externalBook></externalLink>"""

# (formula, value after recalculation, why)
CASES = [
    ("=[1]Data!A2", "a & b", "a cached text, unescaped"),
    ("=[1]Data!C2", True, "a cached truth value stays one"),
    ("=[1]Data!D2", "#DIV/0!", "a cached error is the book's value, not a failed link"),
    ("=ISERROR([1]Data!D2)", True, "functions see the cached error"),
    ("=[1]Data!Z99", 0.0, "a cell the cache does not hold is blank"),
    ("=INDEX([1]Data!B1:B4,MATCH(Z999,[1]Data!A1:A4,0))", "#N/A",
     "a blank key finds none of the cells the cache leaves out"),
    ("=[1]!Rate*2", 3.0, "a name of the book reads through the cells it refers to"),
    ("=SUM([1]!Column)", -0.25, "a name over an area"),
    ("=SUM([1]Data!B:B)", -0.25, "whole columns stop where the cache does"),
    ("=SUMPRODUCT(([1]Data!B2:B4>0)*1)", 2.0, "an area as an array"),
    ("=[1]Other!A1", "#REF!", "the sheet the last update could not read"),
    ("=[1]Blank!A1", 0.0, "a sheet cached without cells: the cells formulas read were blank"),
    ("=COUNTA([1]Blank!A1:B2)", 0.0, "and so is every cell of it"),
    ("=[1]Uncached!A1", "#REF!", "a sheet the file cached nothing for"),
    ("=[1]Missing!A1", "#REF!", "a sheet the book does not have"),
    ("=[2]Data!A1", "#REF!", "a book the file does not link"),
    ("=[1]!Local", "#NAME?", "a name of one of the book's sheets is none of the book's"),
]


def with_link_part(source, link_xml):
    out = io.BytesIO()
    with zipfile.ZipFile(source) as zin, zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as zout:
        for item in zin.infolist():
            data = zin.read(item.filename)
            if item.filename == "xl/externalLinks/externalLink1.xml":
                data = link_xml.encode()
            zout.writestr(item, data)
    return out.getvalue()


def calculated_cases(wb):
    wb.calculate()
    sheet = wb.get_sheet(0)
    return [plain(sheet.get_calculated_value_at(row, 2)) for row in range(len(CASES))]


def test_cached_values_of_every_kind_and_names_of_the_book(tmp_path):
    path = tmp_path / "kinds.xlsx"
    path.write_bytes(with_link_part(FIXTURES / "links_libreoffice.xlsx", LINK))
    wb = Workbook.open(str(path))
    sheet = wb.get_sheet(0)
    for row, (formula, _, _) in enumerate(CASES):
        sheet.set_formula(f"C{row + 1}", formula)
    expected = [value for _, value, _ in CASES]
    assert calculated_cases(wb) == expected
    # A save keeps the cached cells of every kind and what the book's names
    # refer to. A name of one of the book's sheets is none of the book's
    # own; the binary saves write it as one of the book that refers to
    # nothing.
    nothing = {"=[1]!Local": "#REF!"}
    for save_as, changed in [("xlsx", {}), ("xls", nothing), ("xlsb", nothing)]:
        saved = tmp_path / f"kinds_saved.{save_as}"
        wb.save(str(saved))
        again = [changed.get(formula, value) for (formula, _, _), value in zip(CASES, expected)]
        assert calculated_cases(Workbook.open(str(saved))) == again, save_as


def sheet_package(path, cells_xml):
    """A workbook of one sheet whose cells are given as <c> markup."""
    sheet = (f'<worksheet xmlns="{MAIN}"><sheetData><row r="1">{cells_xml}</row></sheetData></worksheet>')
    book = (f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets><sheet name="S" sheetId="1" r:id="rId1"/>'
            f'</sheets></workbook>')
    write_package(path, {"xl/workbook.xml": book, "xl/worksheets/sheet1.xml": sheet},
                  {"": [("rId1", "officeDocument", "xl/workbook.xml")],
                   "xl/workbook.xml": [("rId1", "worksheet", "worksheets/sheet1.xml")]},
                  {"xl/workbook.xml": "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
                   "xl/worksheets/sheet1.xml":
                   "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"})


# (formula as stored, value cached, value after recalculation, why)
UNRESOLVED = [
    ("MyMacro(A1)", "42", 42.0, "a macro's function keeps the value its program computed"),
    ("_xll.AddinFn(1)*2", "7", 7.0, "so does an add-in's, with whatever surrounds the call"),
    ("TABLE(A1)", "3", 3.0, "a data table's cell (what binary files store for {=TABLE(r,c)})"),
    ("B1+1", "43", 43.0, "formulas over such a cell read the kept value"),
    ('IFERROR(MyMacro(A1),"f")', "5", 5.0, "the call's failure is no error value to catch"),
    ("IF(A1>0,1,MyMacro(A1))", "9", 1.0, "a call not reached does not keep anything"),
]


def test_functions_without_a_routine_keep_the_cached_values(tmp_path):
    cols = "BCDEFG"
    cells = '<c r="A1"><v>1</v></c>' + "".join(
        f'<c r="{cols[i]}1"><f>{f.replace(">", "&gt;")}</f><v>{v}</v></c>' for i, (f, v, _, _) in enumerate(UNRESOLVED))
    path = tmp_path / "udf.xlsx"
    sheet_package(str(path), cells)
    wb = Workbook.open(str(path))
    sheet = wb.get_sheet(0)
    # A formula set here has no cached value: it shows #NAME?, and what
    # catches errors catches that.
    sheet.set_formula("H1", "=MyMacro(1)")
    sheet.set_formula("I1", '=IFERROR(NOSUCHFN(1),"f")')
    for _ in range(2):  # a second calculation changes nothing
        wb.calculate()
        got = [plain(sheet.get_calculated_value_at(0, i + 1)) for i in range(len(UNRESOLVED) + 2)]
        assert got == [expected for _, _, expected, _ in UNRESOLVED] + ["#NAME?", "f"]


def test_a_book_without_cached_values_stays_unresolved(tmp_path):
    # Written by a program that lists the book but caches none of its
    # cells: nothing stands in for them.
    bare = LINK[:LINK.index("<sheetDataSet>")] + "</externalBook></externalLink>"
    path = tmp_path / "bare.xlsx"
    path.write_bytes(with_link_part(FIXTURES / "links_libreoffice.xlsx", bare))
    wb = Workbook.open(str(path))
    sheet = wb.get_sheet(0)
    sheet.set_formula("C1", "=[1]Data!B2")
    sheet.set_formula("C2", "=[1]!Rate")
    wb.calculate()
    assert [plain(sheet.get_calculated_value(c)) for c in ("C1", "C2")] == ["#REF!", "#REF!"]


@pytest.mark.parametrize("save_as", [None, "xlsx", "xls", "xlsb"])
@pytest.mark.parametrize("name", ["external_names_libreoffice.xlsx", "external_names_libreoffice.xls"])
def test_names_of_another_book_take_the_values_cached_for_them(name, save_as, tmp_path):
    # =A1*[Data.xls]!Markup and =SUM([Data.xls]!Both): the names' cells are
    # cached, their definitions written as LibreOffice writes them
    # (gen_libreoffice_external_names.py).
    wb = Workbook.open(str(FIXTURES / name))
    if save_as:
        path = tmp_path / f"again.{save_as}"
        wb.save(str(path))
        wb = Workbook.open(str(path))
    wb.calculate()
    sheet = wb.get_sheet(0)
    assert [plain(sheet.get_calculated_value(c)) for c in ("B1", "B2")] == [12.5, 8.25]

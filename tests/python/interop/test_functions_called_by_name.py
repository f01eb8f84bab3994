"""Calls of functions that the binary formats have no number for (newer
functions and the workbook's own) are written through a name: XLSB and XLS
saves read back as written here, and LibreOffice reads the same calls. Files
LibreOffice writes with such calls read right here and through an XLSB save.

The layout of the tokens themselves is checked without LibreOffice by the
C++ tests of both writers."""
from pathlib import Path

import pytest

from tabvell import Workbook
from support import libreoffice_convert, require_soffice

openpyxl = pytest.importorskip("openpyxl")

# (formula as written, as the XLSB save reads back, as the XLS save reads
# back: XLS drops the prefixes when it reads).
CASES = [
    ('=_xlfn._xlws.SORT(A3:A12,1,-1)', None, "=SORT(A3:A12,1,-1)"),
    ('=SORT(A3:A12)', "=_xlfn._xlws.SORT(A3:A12)", None),
    ('=_xlfn.SORT(A3:A12)', "=_xlfn._xlws.SORT(A3:A12)", "=SORT(A3:A12)"),
    ('=_xlfn.XLOOKUP(A1,A3:A12,B3:B12,"none",0,1)', None, '=XLOOKUP(A1,A3:A12,B3:B12,"none",0,1)'),
    ('=_xlfn.CONCAT("a",A1)', None, '=CONCAT("a",A1)'),
    ('=_xlfn.IFS(A1>1,"x",A1>0,"y")', None, '=IFS(A1>1,"x",A1>0,"y")'),
    ('=_xlfn.STDEV.S(A3:A12)', None, "=STDEV.S(A3:A12)"),
    ("=MYUDF(A1,2)", None, None),
    ("=_xlfn.MYUDF(A1)", None, "=MYUDF(A1)"),
    ("=SUM(_xlfn.CONCAT(A1),_xlfn.IFS(A1>0,2))+1", None, "=SUM(CONCAT(A1),IFS(A1>0,2))+1"),
]

# The calls LibreOffice 7 knows no function for: it drops their first
# argument, from Excel's own XLSB files as well (the name token, the
# arguments and the call token laid out alike).
UNKNOWN_TO_LIBREOFFICE = ("SORT", "XLOOKUP", "MYUDF")


def book():
    wb = Workbook()
    sheet = wb.get_sheet(0)
    sheet.set_cell("A1", 5)
    for r in range(3, 13):
        sheet.set_cell(f"A{r}", r)
        sheet.set_cell(f"B{r}", r * 10)
    for i, (formula, _, _) in enumerate(CASES):
        sheet.set_formula(f"D{i + 1}", formula)
    return wb


def expected(ext):
    column = 1 if ext == "xlsb" else 2
    return [case[column] or case[0] for case in CASES]


@pytest.fixture(scope="module")
def saved(tmp_path_factory):
    tmp = tmp_path_factory.mktemp("called_by_name")
    wb = book()
    paths = {}
    for ext in ("xlsb", "xls"):
        paths[ext] = tmp / f"calls.{ext}"
        wb.save(str(paths[ext]))
    return paths


def formulas(sheet):
    return [sheet.get_formula_at(i, 3) for i in range(len(CASES))]


@pytest.mark.parametrize("ext", ["xlsb", "xls"])
def test_read_back_as_written_and_saved_again_alike(saved, ext, tmp_path):
    back = Workbook.open(str(saved[ext]))
    assert formulas(back.get_sheet(0)) == expected(ext)
    # The names the calls go through are no names of the user's, so a
    # second save writes them once again, not twice.
    assert [n.name for n in back.named_ranges] == []
    again = tmp_path / f"again.{ext}"
    back.save(str(again))
    assert formulas(Workbook.open(str(again)).get_sheet(0)) == expected(ext)


@pytest.mark.parametrize("ext", ["xlsb", "xls"])
def test_a_function_spelled_as_a_defined_name_keeps_the_name_single(ext, tmp_path):
    wb = Workbook()
    wb.define_name("Bonus", "Sheet1!$A$1")
    wb.get_sheet(0).set_formula("B1", "=BONUS(2)+Bonus")
    path = tmp_path / f"bonus.{ext}"
    wb.save(str(path))
    back = Workbook.open(str(path))
    assert [(n.name, n.refers_to) for n in back.named_ranges] == [("Bonus", "Sheet1!$A$1")]
    assert back.get_sheet(0).get_formula_at(0, 1) in ("=_xlfn.BONUS(2)+Bonus", "=Bonus(2)+Bonus")


def convert(path, to, tmp_path):
    out = tmp_path / to
    out.mkdir(exist_ok=True)
    libreoffice_convert(str(path), to, str(out), tmp_path / "profile")
    converted = out / (Path(path).stem + "." + to)
    assert converted.exists(), "LibreOffice wrote nothing"
    return converted


def without_first_argument(formula):
    name, rest = formula.split("(", 1)
    depth = 0
    for i, c in enumerate(rest):
        depth += c == "("
        depth -= c == ")"
        if c == "," and depth == 0:
            return name + "(" + rest[i + 1:]
    return name + "()"


@pytest.mark.parametrize("ext", ["xlsb", "xls"])
def test_libreoffice_reads_the_calls(saved, ext, tmp_path):
    require_soffice()
    sheet = openpyxl.load_workbook(convert(saved[ext], "xlsx", tmp_path)).worksheets[0]
    theirs = [sheet[f"D{i + 1}"].value for i in range(len(CASES))]
    # LibreOffice names every later function with its prefix.
    ours = [case[1] or case[0] for case in CASES]
    for formula, their in zip(ours, theirs):
        unknown = any(f + "(" in formula for f in UNKNOWN_TO_LIBREOFFICE)
        if ext == "xlsb" and unknown and their != formula:
            assert their == without_first_argument(formula)
        else:
            assert their == formula


def test_libreoffice_files_with_later_functions_read_right(tmp_path):
    # Written by LibreOffice (tests/fixtures/xls/generate_later_functions.py).
    written = ['=_xlfn.CONCAT("a",A1)', '=_xlfn.IFS(A1>1,"x",A1>0,"y")', "=_xlfn.STDEV.S(A1:A3)",
               "=SUM(_xlfn.CONCAT(A1),2)"]
    xls = Path(__file__).resolve().parents[2] / "fixtures" / "xls" / "lo_later_functions.xls"
    back = Workbook.open(str(xls))
    plain = [f.replace("_xlfn.", "") for f in written]
    assert [back.get_sheet(0).get_formula_at(i, 1) for i in range(len(written))] == plain
    assert [n.name for n in back.named_ranges] == []
    back.save(str(tmp_path / "again.xlsb"))
    again = Workbook.open(str(tmp_path / "again.xlsb"))
    assert [again.get_sheet(0).get_formula_at(i, 1) for i in range(len(written))] == written


def test_xlsb_function_names_with_a_definition_stay_names(tmp_path):
    """A name flagged as a function stands in for calls only while it defines
    nothing (or an error); one with a definition is a macro function of the
    workbook, which a load and save must keep."""
    import struct
    import sys

    sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "fixtures" / "xlsb"))
    import xlsb_build as xb

    def name(flags, text, tokens):
        formula = struct.pack("<I", len(tokens)) + tokens + struct.pack("<I", 0)
        no_comment = struct.pack("<I", 0xFFFFFFFF)
        return xb.record(xb.NAME, struct.pack("<IBI", flags, 0, 0xFFFFFFFF) + xb.wide(text) + formula + no_comment)

    function, procedure, hidden = 0x2, 0x8, 0x1
    book = xb.Book()
    book.add_sheet("Data", rows=[[1.0]])
    book.names = (name(function | procedure, "MacroSeven", bytes([0x1E, 7, 0])) +
                  name(hidden | function | procedure, "MYUDF", bytes([0x1C, 0x1D])))
    path = tmp_path / "names.xlsb"
    path.write_bytes(book.to_bytes())
    wb = Workbook.open(str(path))
    names = {n.name for n in wb.named_ranges}
    assert "MacroSeven" in names and "MYUDF" not in names
    wb.save(str(tmp_path / "again.xlsb"))
    again = {n.name for n in Workbook.open(str(tmp_path / "again.xlsb")).named_ranges}
    assert "MacroSeven" in again and "MYUDF" not in again

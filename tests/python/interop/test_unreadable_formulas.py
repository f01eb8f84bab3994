"""A cell whose formula text does not read as a formula (the API stores
"=SUM(A1" as given; a file may hold one) is written by every writer as that
text, as typed, in a text cell without a formula (whatever value it held),
and the save says so once per sheet, naming the sheet, the first such cell
and its text. Every other formula is written."""
import io
import sys
import warnings
import zipfile
from pathlib import Path

import pytest

from tabvell import Workbook

sys.path[:0] = [str(Path(__file__).resolve().parent), str(Path(__file__).resolve().parents[1])]
from support import plain  # noqa: E402
from test_schema_valid_saves import SML, xlsx_with_sheet  # noqa: E402

FORMATS = ("xlsx", "xlsb", "xls")


def said(wb, path):
    with warnings.catch_warnings(record=True) as told:
        warnings.simplefilter("always")
        wb.save(str(path))
    return [str(w.message) for w in told if issubclass(w.category, UserWarning)]


def made_here():
    wb = Workbook()
    sheet = wb.get_sheet(0)
    sheet.set_cell("A1", 4)
    sheet.set_formula("B1", "=SUM(A1")
    sheet.set_formula("C1", "=A1*2")
    sheet.set_formula("B2", "=(A1+")
    wb.calculate()
    return wb


def read_from_a_file(tmp_path):
    # The cached results give way to the texts.
    sheet = (f'<worksheet xmlns="{SML}"><sheetData><row r="1"><c r="A1"><v>4</v></c>'
             '<c r="B1"><f>SUM(A1</f><v>4</v></c><c r="C1"><f>A1*2</f><v>8</v></c></row>'
             '<row r="2"><c r="B2" t="str"><f>(A1+</f><v>kept</v></c></row></sheetData></worksheet>')
    return Workbook.open(str(xlsx_with_sheet(tmp_path / "formulas.xlsx", sheet)))


@pytest.mark.parametrize("source", ["made here", "read from a file"])
@pytest.mark.parametrize("ext", FORMATS)
def test_a_formula_that_does_not_read_is_written_as_its_text(tmp_path, source, ext):
    wb = made_here() if source == "made here" else read_from_a_file(tmp_path)
    path = tmp_path / f"out.{ext}"
    assert said(wb, path) == ["sheet 'Sheet1': 2 formulas do not parse and are kept as text (first B1: =SUM(A1)"]
    back = Workbook.open(str(path)).get_sheet(0)
    assert [back.get_formula_at(r, c) for r, c in ((0, 1), (1, 1), (0, 2))] == [None, None, "=A1*2"]
    assert (plain(back.get_cell("B1")), plain(back.get_cell("B2"))) == ("=SUM(A1", "=(A1+")
    assert plain(back.get_cell("C1")) == 8


def saved(path):
    if path.suffix == ".xls":
        return {"": path.read_bytes()}
    with zipfile.ZipFile(path) as z:
        return {n: z.read(n) for n in z.namelist()}


@pytest.mark.parametrize("source", ["never calculated", "calculated", "read from a file"])
@pytest.mark.parametrize("ext", FORMATS)
def test_a_formula_kept_as_text_saves_again_alike(tmp_path, source, ext):
    # The typed text is a text of the file's shared strings where the cell
    # stands, as the text cell read back is: a second save writes what the
    # first wrote, whether the cell held a value, an error or nothing, and
    # the cell keeps its style.
    if source == "read from a file":
        wb = read_from_a_file(tmp_path)
    else:
        wb = Workbook()
        sheet = wb.get_sheet(0)
        sheet.set_cell("A1", "=(A1+")  # typed as a text: one shared string with B2's
        sheet.set_formula("B1", "=SUM(A1")
        sheet.set_formula("C1", "=LEN(A1)")
        sheet.set_formula("B2", "=(A1+")
        sheet.set_cell("C2", "after")
        if source == "calculated":
            wb.calculate()
    wb.get_sheet(0).set_cell_style("B1", {"font": {"bold": True}})
    first, second = tmp_path / f"first.{ext}", tmp_path / f"second.{ext}"
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        wb.save(str(first))
        back = Workbook.open(str(first))
        back.save(str(second))
    a, b = saved(first), saved(second)
    assert sorted(n for n in a if a[n] != b.get(n)) == []
    sheet = back.get_sheet(0)
    assert (plain(sheet.get_cell("B1")), plain(sheet.get_cell("B2"))) == ("=SUM(A1", "=(A1+")
    assert sheet.get_cell_style("B1").font.bold
    assert sheet.get_formula_at(0, 2) is not None


@pytest.mark.parametrize("ext", FORMATS)
def test_a_long_text_kept_is_kept_whole(tmp_path, ext):
    # Longer than a text written in the cell's own record holds in XLS.
    typed = "=SUM(" + "+".join(f"A{i}" for i in range(1, 80))
    wb = Workbook()
    wb.get_sheet(0).set_formula("B1", typed)
    path = tmp_path / f"long.{ext}"
    assert said(wb, path) == [f"sheet 'Sheet1': 1 formulas do not parse and are kept as text (first B1: {typed})"]
    assert plain(Workbook.open(str(path)).get_sheet(0).get_cell("B1")) == typed


def test_a_large_sheet_written_in_blocks_says_so_once(tmp_path):
    # The writers write a large sheet in blocks of rows side by side; the
    # tally is the sheet's, its first cell the first in row order.
    wb = Workbook()
    sheet = wb.get_sheet(0)
    rows = 70_000
    for r in range(1, rows + 1):
        sheet.set_cell(f"A{r}", r)
        sheet.set_cell(f"B{r}", r)
        sheet.set_cell(f"C{r}", r)
    for r in (60_001, 9, 65_000):
        sheet.set_formula(f"D{r}", f"=SUM(A{r}")
    sheet.set_formula("E5", "=A5+1")
    for ext in ("xlsx", "xlsb"):
        path = tmp_path / f"big.{ext}"
        assert said(wb, path) == ["sheet 'Sheet1': 3 formulas do not parse and are kept as text (first D9: =SUM(A9)"]
        back = Workbook.open(str(path)).get_sheet(0)
        assert back.get_formula_at(8, 3) is None and back.get_formula_at(4, 4) == "=A5+1"
        assert [plain(back.get_cell(f"D{r}")) for r in (9, 60_001, 65_000)] == [f"=SUM(A{r}" for r in (9, 60_001,
                                                                                                      65_000)]
    with zipfile.ZipFile(tmp_path / "big.xlsx") as z:
        assert z.read("xl/worksheets/sheet1.xml").count(b"<f>") == 1


@pytest.mark.parametrize("ext", FORMATS)
def test_formulas_filled_down_are_each_read_as_written(tmp_path, ext):
    # A column filled down is read as one pattern: every cell of a run that
    # does not read is kept as its text, and a cell that breaks a run of
    # formulas that read is told apart from the cells around it.
    wb = Workbook()
    sheet = wb.get_sheet(0)
    for r in range(1, 7):
        sheet.set_cell(f"A{r}", r)
        sheet.set_formula(f"B{r}", f"=SUM(A{r}")
        sheet.set_formula(f"C{r}", f"=A{r}*(2" if r == 4 else f"=A{r}*2")
        sheet.set_formula(f"D{r}", f"=A{r}+1")
    path = tmp_path / f"filled.{ext}"
    assert said(wb, path) == ["sheet 'Sheet1': 7 formulas do not parse and are kept as text (first B1: =SUM(A1)"]
    back = Workbook.open(str(path)).get_sheet(0)
    assert [back.get_formula_at(r, 1) for r in range(6)] == [None] * 6
    assert [plain(back.get_cell(f"B{r}")) for r in range(1, 7)] == [f"=SUM(A{r}" for r in range(1, 7)]
    assert plain(back.get_cell("C4")) == "=A4*(2"
    assert [back.get_formula_at(r, 2) for r in range(6)] == [f"=A{r}*2" if r != 4 else None for r in range(1, 7)]
    assert [back.get_formula_at(r, 3) for r in range(6)] == [f"=A{r}+1" for r in range(1, 7)]

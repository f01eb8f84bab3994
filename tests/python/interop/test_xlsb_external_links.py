"""Links to other workbooks in XLSB: a workbook whose formulas read another
book (made by LibreOffice as XLSX, with the values it read from that book
cached) saved as XLSB keeps its formulas over the book and the book's
cached cells in a link part; read back, saved again as XLSB or as XLSX, the
formulas, their cached values and what a recalculation gives stay the
XLSX's. The peers read the same values, and LibreOffice, which reads XLSB
links, the same formulas and cache."""
import zipfile
from pathlib import Path

import pytest

from tabvell import Workbook
from support import libreoffice_convert, require_soffice

FIXTURE = Path(__file__).resolve().parents[2] / "fixtures" / "calc" / "links_libreoffice.xlsx"


def formulas(wb):
    sheet = wb.get_sheet(0)
    return {(c.row, c.col): c.formula for c in sheet.formula_cells}


def values(wb):
    sheet = wb.get_sheet(0)
    return {(c.row, c.col): sheet.get_calculated_value_at(c.row, c.col).to_python() for c in sheet.formula_cells}


def link_cache(path):
    """The cached cells of the first link of an XLSX, by sheet and cell."""
    openpyxl = pytest.importorskip("openpyxl")
    book = openpyxl.load_workbook(str(path))
    sheets = book._external_links[0].externalBook.sheetDataSet.sheetData
    return {(data.sheetId, cell.r): cell.v for data in sheets for row in data.row for cell in row.cell}


@pytest.fixture(scope="module")
def source():
    wb = Workbook.open(str(FIXTURE))
    return formulas(wb), values(wb)


@pytest.fixture(scope="module")
def saved(tmp_path_factory):
    path = tmp_path_factory.mktemp("xlsb_links") / "links.xlsb"
    Workbook.open(str(FIXTURE)).save(str(path))
    return path


def test_formulas_values_and_recalculation_survive_every_save(source, saved, tmp_path):
    stored_formulas, stored_values = source
    assert all("[1]" in f for f in stored_formulas.values())
    first = Workbook.open(str(saved))
    first.save(str(tmp_path / "again.xlsb"))
    first.save(str(tmp_path / "again.xlsx"))
    for path in (saved, tmp_path / "again.xlsb", tmp_path / "again.xlsx"):
        wb = Workbook.open(str(path))
        assert formulas(wb) == stored_formulas, path.name
        assert values(wb) == stored_values, path.name
        wb.calculate()
        assert values(wb) == stored_values, path.name
    # The XLSX has the link part of the book, path and cache as LibreOffice
    # wrote them.
    with zipfile.ZipFile(tmp_path / "again.xlsx") as z, zipfile.ZipFile(FIXTURE) as f:
        link_rels = "xl/externalLinks/_rels/externalLink1.xml.rels"
        assert z.read(link_rels).count(b"TargetMode=\"External\"") == 1
        assert b"Source.xlsx" in z.read(link_rels) and b"Source.xlsx" in f.read(link_rels)
    assert link_cache(tmp_path / "again.xlsx") == link_cache(FIXTURE) != {}


def test_peers_read_the_cached_values(source, saved):
    _, stored_values = source
    expected = [stored_values[(r, 0)] for r in range(len(stored_values))]
    pyxlsb = pytest.importorskip("pyxlsb")
    with pyxlsb.open_workbook(str(saved)) as book, book.get_sheet(1) as sheet:
        got = [row[0].v for row in sheet.rows()]
    assert got == expected
    calamine = pytest.importorskip("python_calamine")
    rows = calamine.CalamineWorkbook.from_path(str(saved)).get_sheet_by_index(0).to_python()
    assert [row[0] for row in rows] == expected


def test_libreoffice_reads_the_links_formulas_and_cache(saved, tmp_path):
    require_soffice()
    openpyxl = pytest.importorskip("openpyxl")
    out = tmp_path / "lo"
    libreoffice_convert(str(saved), "xlsx", str(out), tmp_path / "profile", check=False)
    converted = out / "links.xlsx"

    def column_a(path):
        return [c.value for c in openpyxl.load_workbook(str(path)).worksheets[0]["A"]]

    assert column_a(converted) == column_a(FIXTURE)
    assert link_cache(converted) == link_cache(FIXTURE)

"""DDE links ("=SERVICE|TOPIC!'ITEM'"): read from every format with the
values their items last had, recalculated to those values while no program
answers (an item with none is #REF!), and saved as DDE links in every
format: a SUPBOOK and EXTERNNAME records in XLS, a ddeLink part in XLSX,
the binary link part in XLSB, never a link to a file named
"SERVICE|TOPIC" or a formula silently turned into its value."""
import sys
import zipfile
from pathlib import Path

import pytest

from tabvell import Workbook

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from support import libreoffice_convert, plain# noqa: E402
from xlsx_package import MAIN, write_package  # noqa: E402

FIXTURES = Path(__file__).resolve().parents[2] / "fixtures" / "xls"
# LibreOffice's XLS (tests/fixtures/xls/generate_dde_and_shared.py).
LO_DDE = FIXTURES / "lo_dde.xls"

DDE_LINK = (f'<externalLink xmlns="{MAIN}"><ddeLink ddeService="SERVICE" ddeTopic="TOPIC"><ddeItems>'
            '<ddeItem name="R1C1" advise="1"><values><value><val>42</val></value></values></ddeItem>'
            '<ddeItem name="Name"><values><value t="str"><val>abc</val></value></values></ddeItem>'
            '<ddeItem name="R1C1:R1C2"><values cols="2"><value t="b"><val>1</val></value>'
            '<value t="e"><val>#N/A</val></value></values></ddeItem>'
            '<ddeItem name="Empty"/></ddeItems></ddeLink></externalLink>')


def dde_xlsx(path):
    cells = ("<c r=\"A1\"><f>[1]!'R1C1'</f><v>42</v></c><c r=\"B1\"><f>[1]!'R1C1'*2</f><v>84</v></c>"
             "<c r=\"C1\" t=\"str\"><f>[1]!Name</f><v>abc</v></c>")
    sheet = f'<worksheet xmlns="{MAIN}"><sheetData><row r="1">{cells}</row></sheetData></worksheet>'
    book = (f'<workbook xmlns="{MAIN}" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
            '<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets>'
            '<externalReferences><externalReference r:id="rId2"/></externalReferences></workbook>')
    write_package(path, {"xl/workbook.xml": book, "xl/worksheets/sheet1.xml": sheet,
                         "xl/externalLinks/externalLink1.xml": DDE_LINK},
                  {"": [("rId1", "officeDocument", "xl/workbook.xml")],
                   "xl/workbook.xml": [("rId1", "worksheet", "worksheets/sheet1.xml"),
                                       ("rId2", "externalLink", "externalLinks/externalLink1.xml")]},
                  {"xl/workbook.xml": "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
                   "xl/worksheets/sheet1.xml":
                   "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml",
                   "xl/externalLinks/externalLink1.xml":
                   "application/vnd.openxmlformats-officedocument.spreadsheetml.externalLink+xml"})


def source(kind, tmp_path):
    if kind == "xls":
        return LO_DDE
    path = tmp_path / "dde.xlsx"
    dde_xlsx(str(path))
    return path


def calculated(wb):
    wb.calculate()
    sheet = wb.get_sheet(0)
    return [plain(sheet.get_calculated_value(c)) for c in ("A1", "B1", "C1")]


def item_formula(wb, item):
    """A formula reading `item` of the workbook's DDE link, named as the
    file names the link."""
    book = wb.get_sheet(0).get_formula_at(0, 0)[1:].split("!")[0]
    return f"={book}!'{item}'"


@pytest.mark.parametrize("kind", ["xls", "xlsx"])
def test_items_recalculate_to_the_values_the_file_cached(kind, tmp_path):
    wb = Workbook.open(str(source(kind, tmp_path)))
    assert calculated(wb) == [42.0, 84.0, "abc"]
    if kind == "xlsx":
        # An area item gives the array the program sent; an item without
        # values, or one the link does not list, is #REF!.
        sheet = wb.get_sheet(0)
        area = item_formula(wb, "R1C1:R1C2")[1:]
        sheet.set_formula("D1", f"=INDEX({area},1,1)")
        for cell, item in (("E1", "Empty"), ("F1", "Unknown")):
            sheet.set_formula(cell, item_formula(wb, item))
        sheet.set_formula("G1", f"=INDEX({area},1,2)")
        wb.calculate()
        assert [plain(sheet.get_calculated_value(c)) for c in ("D1", "E1", "F1", "G1")] == [
            True, "#REF!", "#REF!", "#N/A"]


@pytest.mark.parametrize("kind", ["xls", "xlsx"])
@pytest.mark.parametrize("save_as", ["xls", "xlsx", "xlsb"])
def test_a_save_in_every_format_keeps_the_link_and_its_values(kind, save_as, tmp_path):
    wb = Workbook.open(str(source(kind, tmp_path)))
    saved = tmp_path / f"saved.{save_as}"
    wb.save(str(saved))
    back = Workbook.open(str(saved))
    assert back.get_sheet(0).formula_count == 3
    assert calculated(back) == [42.0, 84.0, "abc"]
    if save_as == "xlsx":
        with zipfile.ZipFile(saved) as z:
            links = [n for n in z.namelist() if n.startswith("xl/externalLinks/") and n.endswith(".xml")]
            assert len(links) == 1
            part = z.read(links[0]).decode()
            assert 'ddeService="SERVICE"' in part and 'ddeTopic="TOPIC"' in part and "<externalBook" not in part
            # No relationship to a file named after the link; the link's
            # relationships part is there all the same, empty, as readers
            # of links (openpyxl among them) open it for every link.
            assert not any("|" in z.read(n).decode() for n in z.namelist() if n.endswith(".rels"))
            rels = z.read(links[0].replace("externalLinks/", "externalLinks/_rels/") + ".rels").decode()
            assert "<Relationship " not in rels and "<Relationships" in rels
        # openpyxl reads links to files only (it takes every link part's
        # first relationship for the file), so it opens the workbook
        # without its links.
        openpyxl = pytest.importorskip("openpyxl")
        assert openpyxl.load_workbook(saved, keep_links=False)["Sheet1"]["A1"].value.startswith("=[1]!")


@pytest.mark.xfail(strict=True, raises=IndexError,
                   reason="openpyxl 3.1 takes the first relationship of every external link part for the linked "
                          "file; a DDE link names no file, so it refuses every workbook with one (whoever wrote "
                          "it) unless told keep_links=False. LibreOffice's XLSX of such a file holds no link to "
                          "compare with: it leaves DDE links out")
def test_openpyxl_opens_a_saved_dde_link_with_its_links(tmp_path):
    openpyxl = pytest.importorskip("openpyxl")
    saved = tmp_path / "saved.xlsx"
    Workbook.open(str(LO_DDE)).save(str(saved))
    openpyxl.load_workbook(saved)


def libreoffice_formulas(path, tmp_path):
    """The formulas of the first row as LibreOffice reads the file (saved
    as XLSX by it, read with openpyxl)."""
    openpyxl = pytest.importorskip("openpyxl")
    out = tmp_path / "lo"
    libreoffice_convert(str(path), "xlsx", str(out), tmp_path / "profile")
    sheet = openpyxl.load_workbook(out / (path.stem + ".xlsx"))["Sheet1"]
    return [sheet[c].value for c in ("A1", "B1", "C1")]


@pytest.mark.parametrize("kind", ["xls", "xlsx"])
def test_libreoffice_reads_the_saved_xls_link_as_a_dde_call(kind, tmp_path):
    # (LibreOffice reads no DDE link from an XLSX formula, so only the XLS
    # saves are checked through it.)
    wb = Workbook.open(str(source(kind, tmp_path)))
    saved = tmp_path / "saved.xls"
    wb.save(str(saved))
    assert libreoffice_formulas(saved, tmp_path) == [
        '=DDE("SERVICE","TOPIC","R1C1")', '=DDE("SERVICE","TOPIC","R1C1")*2', '=DDE("SERVICE","TOPIC","Name")']


def test_a_formula_xls_cannot_hold_is_kept_as_its_value_with_a_warning(tmp_path, caplog):
    import logging

    wb = Workbook()
    sheet = wb.get_sheet(0)
    sheet.set_cell("B1", 1)
    sheet.set_formula("A1", "=LAMBDA(x,x+1)(B1)")
    sheet.set_formula("A2", "=LAMBDA(x,x)(1)")
    sheet.set_formula("A3", "=1+1")
    wb.calculate()
    caplog.set_level(logging.WARNING)
    wb.save(str(tmp_path / "out.xls"))
    warnings = [r.getMessage() for r in caplog.records if r.name == "tabvell.xls.writer"]
    assert warnings == ["sheet 'Sheet1': 2 formulas cannot be written in XLS and are kept as their values "
                        "(first A1: =LAMBDA(x,x+1)(B1))"]
    back = Workbook.open(str(tmp_path / "out.xls")).get_sheet(0)
    assert [back.get_formula_at(r, 0) for r in range(3)] == [None, None, "=1+1"]
    assert plain(back.get_cell_at(0, 0)) == plain(sheet.get_calculated_value_at(0, 0))


@pytest.mark.parametrize("save_as", ["xls", "xlsb"])
def test_a_reference_to_a_deleted_sheet_is_written_as_the_error_it_is(save_as, tmp_path):
    # XLSX files write a reference whose sheet was deleted with #REF! for
    # the sheet: it is #REF!, and the binary formats keep the formula.
    wb = Workbook()
    sheet = wb.get_sheet(0)
    sheet.set_formula("A1", "=#REF!A1")
    sheet.set_formula("A2", "=SUM(#REF!B1,1)")
    wb.calculate()
    assert [plain(sheet.get_calculated_value_at(r, 0)) for r in range(2)] == ["#REF!", "#REF!"]
    wb.save(str(tmp_path / f"out.{save_as}"))
    back = Workbook.open(str(tmp_path / f"out.{save_as}"))
    assert [back.get_sheet(0).get_formula_at(r, 0) for r in range(2)] == ["=#REF!", "=SUM(#REF!,1)"]
    back.calculate()
    assert [plain(back.get_sheet(0).get_calculated_value_at(r, 0)) for r in range(2)] == ["#REF!", "#REF!"]

"""An XLS save, opened and saved again, gives the same file: what the first
save wrote reads back as the same facts (formula results, shared strings,
automatic colours, fonts and formats, row and column settings, protection
options, referenced sheets), so the second save writes the same records."""
import struct
import zipfile
from pathlib import Path

import pytest

from hostile_xls import compound_file, record, sheets_workbook
from tabvell import Workbook

openpyxl = pytest.importorskip("openpyxl")
olefile = pytest.importorskip("olefile")

from openpyxl.cell.rich_text import CellRichText, TextBlock  # noqa: E402
from openpyxl.cell.text import InlineFont  # noqa: E402
from openpyxl.styles import Border, Color, Font, PatternFill, Side  # noqa: E402
from openpyxl.worksheet.protection import SheetProtection  # noqa: E402

FIXTURES = Path(__file__).resolve().parents[2] / "fixtures"


def built_source(path):
    """The facts that drifted between saves, each once."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Main"
    other = wb.create_sheet("Other")
    other["A1"] = 5
    ws["A1"] = "plain"
    ws["A2"] = "=Other!A1*2"            # no cached result
    ws["A3"] = '=IF(A1="plain","","x")'  # no cached result either
    ws["A4"] = CellRichText("lead ", TextBlock(InlineFont(b=True, color="FFFF0000"), "bold"), " tail")
    ws["A5"] = CellRichText("runs ", "without fonts")  # a plain text once saved
    ws["A6"] = "after"
    ws["B1"] = "edged"
    ws["B1"].border = Border(left=Side(style="thin"), bottom=Side(style="thin", color="FF0000FF"))
    ws["B2"].fill = PatternFill("solid", fgColor="FFFFFF00")
    ws["B3"].font = Font(name="Calibri", size=11, color=Color(theme=1))
    ws["B4"].font = Font(name="Calibri", size=11, color="FF000000")
    ws["B3"] = ws["B4"] = "black"
    ws.column_dimensions["C"].width = 20
    ws.column_dimensions["D"].font = Font(italic=True)
    ws.row_dimensions[6].height = 15
    ws.row_dimensions[7].font = Font(bold=True)
    ws.protection = SheetProtection(sheet=True, formatCells=False, insertRows=False, autoFilter=False)
    wb.save(path)


SOURCES = ["built", "ooxml_sweep/openpyxl_features.xlsx", "ooxml_sweep/xlsxwriter_features.xlsx",
           "ooxml_sweep/libreoffice_from_xlsxwriter.xlsx", "xlsb/structured_refs.xlsb"]


def records(path):
    data = olefile.OleFileIO(str(path)).openstream("Workbook").read()
    at, out = 0, []
    while at + 4 <= len(data):
        kind, size = struct.unpack_from("<HH", data, at)
        out.append((kind, data[at + 4:at + 4 + size]))
        at += 4 + size
    return out


def content(path):
    """An XLS file's records, a package's parts."""
    if path.suffix == ".xls":
        return records(path)
    with zipfile.ZipFile(path) as z:
        return {n: z.read(n) for n in z.namelist()}


@pytest.mark.parametrize("source", SOURCES)
def test_a_second_xls_save_equals_the_first(source, tmp_path):
    if source == "built":
        path = tmp_path / "built.xlsx"
        built_source(path)
    else:
        path = FIXTURES / source
        if not path.exists():
            pytest.skip(f"{source} is not here")
    first, second = tmp_path / "first.xls", tmp_path / "second.xls"
    Workbook.open(str(path)).save(str(first))
    Workbook.open(str(first)).save(str(second))
    a, b = records(first), records(second)
    changed = [(i, hex(x[0])) for i, (x, y) in enumerate(zip(a, b)) if x != y]
    assert len(a) == len(b) and not changed, changed[:10]


# The default column width records of a sheet (DEFCOLWIDTH, STANDARDWIDTH)
# as a file states them, and as xlrd reads them back from each save.
DEFAULT_WIDTHS = [
    ({0x0055: 11}, (11, None)),
    ({0x0099: 2816}, (11, 2816)),
    ({0x0055: 11, 0x0099: 2816}, (11, 2816)),
    ({0x0055: 8, 0x0099: 2338}, (8, 2338)),
]


@pytest.mark.parametrize("stated,expected", DEFAULT_WIDTHS)
def test_every_xls_save_keeps_the_default_column_width_as_stated(stated, expected, tmp_path):
    """A default width stated exactly (STANDARDWIDTH) is written again by
    every save, even when it is a whole count of characters; one stated
    only as a count stays so."""
    xlrd = pytest.importorskip("xlrd")
    body = b"".join(record(kind, struct.pack("<H", value)) for kind, value in stated.items())
    body += record(0x0203, struct.pack("<HHHd", 0, 0, 15, 1.0))
    path = tmp_path / "source.xls"
    path.write_bytes(compound_file("Workbook", sheets_workbook([body])))
    for step in ("first", "second"):
        saved = tmp_path / f"{step}.xls"
        Workbook.open(str(path)).save(str(saved))
        sheet = xlrd.open_workbook(str(saved)).sheet_by_index(0)
        assert (sheet.defcolwidth, sheet.standardwidth) == expected, step
        path = saved


def test_the_sst_lists_and_counts_only_what_labelsst_cells_show(tmp_path):
    source = tmp_path / "built.xlsx"
    built_source(source)
    saved = tmp_path / "saved.xls"
    Workbook.open(str(source)).save(str(saved))
    recs = records(saved)
    sst = next(body for kind, body in recs if kind == 0x00FC)
    total, unique = struct.unpack_from("<II", sst, 0)
    shown = [struct.unpack_from("<I", body, 6)[0] for kind, body in recs if kind == 0x00FD]
    # Formula results go in STRING records (none for an empty result, which
    # is its own result kind), not in the table.
    assert (total, unique) == (len(shown), len(set(shown)))
    assert set(shown) == set(range(unique))
    formulas = [body for kind, body in recs if kind == 0x0006]
    assert [f[6] for f in formulas if f[12:14] == b"\xff\xff"].count(3) >= 1
    assert not any(kind == 0x0207 and body[:2] == b"\x00\x00" for kind, body in recs)


def test_what_the_first_save_states_reads_back(tmp_path):
    source = tmp_path / "built.xlsx"
    built_source(source)
    saved = tmp_path / "saved.xls"
    Workbook.open(str(source)).save(str(saved))
    Workbook.open(str(saved)).save(str(tmp_path / "back.xlsx"))
    book = openpyxl.load_workbook(tmp_path / "back.xlsx")
    ws = book["Main"]
    # A side without a colour of its own stays automatic, not black.
    left = ws["B1"].border.left
    assert left.style == "thin" and (left.color is None or left.color.auto)
    assert ws["B1"].border.bottom.color.rgb.endswith("0000FF")
    assert ws.column_dimensions["D"].font.i
    assert ws.row_dimensions[7].font.b
    protection = ws.protection
    assert protection.sheet and not protection.formatCells and not protection.insertRows and not protection.autoFilter
    assert protection.formatColumns and protection.deleteRows


def test_rows_other_writers_state_at_the_default_height(tmp_path):
    # Rows without cells that state the sheet's default height, by hand or
    # fitted, keep what they state (a reader lists their records), and the
    # first save is already what a second writes.
    sheet = (record(0x0225, struct.pack("<HH", 0, 255))
             + record(0x0208, struct.pack("<HHHHHHI", 2, 0, 0, 255, 0, 0, 0x0140))
             + record(0x0208, struct.pack("<HHHHHHI", 4, 0, 0, 255, 0, 0, 0x0100))
             + record(0x0208, struct.pack("<HHHHHHI", 6, 0, 0, 400, 0, 0, 0x0140)))
    path = tmp_path / "others.xls"
    path.write_bytes(compound_file("Workbook", sheets_workbook([sheet])))
    ws = Workbook.open(str(path)).get_sheet(0)
    assert [ws.get_row_height(r) for r in (2, 4, 6)] == [12.75, 12.75, 20.0]
    first, second = tmp_path / "first.xls", tmp_path / "second.xls"
    Workbook.open(str(path)).save(str(first))
    Workbook.open(str(first)).save(str(second))
    assert content(first) == content(second)
    rows = {struct.unpack_from("<H", body, 0)[0]: struct.unpack_from("<H", body, 12)[0] & 0x0040
            for kind, body in records(first) if kind == 0x0208}
    assert rows == {2: 0x0040, 4: 0, 6: 0x0040}


def test_a_supporting_book_that_names_this_workbook_is_no_link(tmp_path):
    # LibreOffice reaches a sheet's own names through a SUPBOOK whose path
    # says "this workbook": no other book, so no link part (which could only
    # point nowhere) in an XLSX save, and the names still read as before.
    source = FIXTURES / "xls" / "lo_links.xls"
    saved = tmp_path / "links.xlsx"
    Workbook.open(str(source)).save(str(saved))
    with zipfile.ZipFile(saved) as z:
        rels = [z.read(n).decode() for n in z.namelist() if n.startswith("xl/externalLinks/_rels/")]
        workbook = z.read("xl/workbook.xml").decode()
    # The other book and the DDE link remain.
    assert len(rels) == 2 and not any('Target=""' in r for r in rels)
    assert '<definedName name="OnKeep" localSheetId="1">OnKeep</definedName>' in workbook

"""What we save as XLS opens in the peers with the workbook's content: xlrd
(values, cached formula results, formats, fonts, fills, borders, merges,
column widths, row heights, names, hyperlinks, the date system, the selected
sheet), python-calamine (values) and LibreOffice (the same, and formulas,
print settings, validations and conditional formats, read back through an
XLSX it converts to; pictures, shapes, groups, form controls and notes).
Password saves decrypt in msoffcrypto-tool. A failed save leaves the
previous file alone.

The workbook comes from an XLSX that openpyxl writes here, so that every
feature has a source the XLS writer does not share."""
import datetime
import io
import os
import re
import struct
import warnings
import zipfile
from pathlib import Path

import pytest

from tabvell import Workbook

openpyxl = pytest.importorskip("openpyxl")
xlrd = pytest.importorskip("xlrd")

from openpyxl.comments import Comment  # noqa: E402
from openpyxl.formatting.rule import CellIsRule, FormulaRule  # noqa: E402
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side  # noqa: E402
from openpyxl.workbook.defined_name import DefinedName  # noqa: E402
from openpyxl.worksheet.datavalidation import DataValidation  # noqa: E402
from support import corpus_absent, corpus_dir, libreoffice_convert, require_soffice, unavailable, xls_records

CORPUS = corpus_dir()


def make_source(path, date_1904=False):
    wb = openpyxl.Workbook()
    if date_1904:
        wb.epoch = openpyxl.utils.datetime.CALENDAR_MAC_1904
    ws = wb.active
    ws.title = "Data"
    ws["A1"] = 1.25
    ws["B1"] = "text \u00e9 \u20ac"
    ws["C1"] = True
    ws["D1"] = datetime.datetime(2021, 3, 4)
    ws["D1"].number_format = "yyyy-mm-dd"
    ws["E1"] = "=A1*2"
    ws["F1"] = '=B1&"!"'
    ws["G1"] = "=SUM(A1:A3)"
    ws["H1"] = "link"
    ws["H1"].hyperlink = "https://example.com/x"
    ws["H2"] = "internal"
    ws["H2"].hyperlink = "#Other!A1"
    ws["A2"], ws["A3"] = 2, 3
    ws["A2"].number_format = "0.00%"
    ws["A1"].font = Font(name="Arial", size=14, bold=True, italic=True, underline="single", color="FF0000")
    ws["B1"].fill = PatternFill("solid", fgColor="FFC000")
    ws["C1"].border = Border(left=Side("thin", color="0000FF"), bottom=Side("double"))
    ws["C1"].alignment = Alignment(horizontal="center", vertical="top", wrap_text=True, text_rotation=45)
    ws["A4"] = "=1/0"
    ws["A1"].comment = Comment("Check this", "Ann")
    ws["E5"].comment = Comment("Second\nline \u00e9", "Bob")
    ws.merge_cells("B4:D5")
    ws.column_dimensions["B"].width = 20
    ws.row_dimensions[3].height = 30
    ws.freeze_panes = "B2"
    ws.print_area = "A1:D10"
    ws.print_title_rows = "1:2"
    ws.page_setup.orientation = "landscape"
    ws.page_setup.paperSize = 9
    ws.page_margins.left = 0.5
    ws.oddHeader.center.text = "My header"
    dv = DataValidation(type="whole", operator="between", formula1="1", formula2="10", allow_blank=True)
    dv.add("A5:A9")
    ws.add_data_validation(dv)
    lst = DataValidation(type="list", formula1='"a,b,c"')
    lst.add("B7")
    ws.add_data_validation(lst)
    ws.conditional_formatting.add("A1:A3", CellIsRule(operator="greaterThan", formula=["1"],
                                                      fill=PatternFill("solid", fgColor="00FF00")))
    ws.conditional_formatting.add("B1:B3", FormulaRule(formula=["LEN(B1)>3"]))
    other = wb.create_sheet("Other")
    other["A1"] = "=Data!A1+1"
    other["A2"] = 7
    other["B2"] = "second \u00e9"
    hidden = wb.create_sheet("Hidden")
    hidden.sheet_state = "hidden"
    wb.defined_names["MyName"] = DefinedName("MyName", attr_text="Data!$A$1:$A$3")
    wb.save(path)


@pytest.fixture(scope="module")
def saved(tmp_path_factory):
    """The source XLSX and the XLS we save from it."""
    tmp = tmp_path_factory.mktemp("xls")
    source = tmp / "source.xlsx"
    make_source(source)
    wb = Workbook.open(str(source))
    wb.calculate()
    target = tmp / "saved.xls"
    wb.save(str(target))
    return source, target


def test_xlrd_reads_values_formats_and_sheet_settings(saved):
    _, path = saved
    book = xlrd.open_workbook(str(path), formatting_info=True)
    assert book.sheet_names() == ["Data", "Other", "Hidden"]
    assert [s.visibility for s in book.sheets()] == [0, 0, 1]
    # Only the active sheet is selected: nothing opens grouped.
    assert [s.sheet_selected for s in book.sheets()] == [1, 0, 0]
    ws = book.sheet_by_name("Data")
    assert ws.row_values(0)[:8] == [1.25, "text \u00e9 \u20ac", 1, 44259.0, 2.5, "text \u00e9 \u20ac!", 6.25, "link"]
    assert ws.cell(0, 2).ctype == xlrd.XL_CELL_BOOLEAN
    assert ws.cell(3, 0).ctype == xlrd.XL_CELL_ERROR and ws.cell(3, 0).value == 0x07
    assert book.sheet_by_name("Other").row_values(0) == [2.25, ""]

    def fmt(r, c):
        return book.format_map[book.xf_list[ws.cell_xf_index(r, c)].format_key].format_str

    assert (fmt(0, 3), fmt(1, 0)) == ("yyyy-mm-dd", "0.00%")
    xf = book.xf_list[ws.cell_xf_index(0, 0)]
    font = book.font_list[xf.font_index]
    assert (font.name, font.height, font.bold, font.italic, font.underline_type) == ("Arial", 280, 1, 1, 1)
    assert book.colour_map[font.colour_index] == (255, 0, 0)
    fill = book.xf_list[ws.cell_xf_index(0, 1)].background
    assert fill.fill_pattern == 1 and book.colour_map[fill.pattern_colour_index] == (255, 192, 0)
    xf = book.xf_list[ws.cell_xf_index(0, 2)]
    assert (xf.border.left_line_style, xf.border.bottom_line_style) == (1, 6)
    assert book.colour_map[xf.border.left_colour_index] == (0, 0, 255)
    assert (xf.alignment.hor_align, xf.alignment.vert_align, xf.alignment.rotation, xf.alignment.text_wrapped) == (
        2, 0, 45, 1)
    assert ws.merged_cells == [(3, 5, 1, 4)]
    assert ws.colinfo_map[1].width == 20 * 256
    assert ws.rowinfo_map[2].height == 600
    assert (ws.horz_split_pos, ws.vert_split_pos, ws.panes_are_frozen) == (1, 1, 1)
    names = {(n.name, n.scope): n.result.text if hasattr(n.result, "text") else None for n in book.name_obj_list}
    assert names == {("MyName", -1): "Data!$A$1:$A$3", ("Print_Area", 0): "Data!$A$1:$D$10",
                     ("Print_Titles", 0): "Data!$A$1:$IV$2"}
    links = [(h.frowx, h.fcolx, h.url_or_path, h.textmark) for h in ws.hyperlink_list]
    assert links == [(0, 7, "https://example.com/x", None), (1, 7, None, "Other!A1")]
    notes = {k: (n.author, n.text) for k, n in ws.cell_note_map.items()}
    assert notes == {(0, 0): ("Ann", "Check this"), (4, 4): ("Bob", "Second\nline \u00e9")}


def test_calamine_reads_the_same_values(saved):
    calamine = pytest.importorskip("python_calamine")
    _, path = saved
    ours = calamine.CalamineWorkbook.from_path(str(path))
    book = xlrd.open_workbook(str(path))
    assert ours.sheet_names == book.sheet_names()
    rows = ours.get_sheet_by_name("Data").to_python()
    assert rows[0][:8] == [1.25, "text \u00e9 \u20ac", True, datetime.date(2021, 3, 4), 2.5, "text \u00e9 \u20ac!",
                           6.25, "link"]
    assert ours.get_sheet_by_name("Other").to_python() == [[2.25, ""], [7.0, "second \u00e9"]]


def test_the_1904_date_system_keeps_its_days(tmp_path):
    source = tmp_path / "mac.xlsx"
    make_source(source, date_1904=True)
    target = tmp_path / "mac.xls"
    Workbook.open(str(source)).save(str(target))
    book = xlrd.open_workbook(str(target))
    assert book.datemode == 1
    assert xlrd.xldate_as_datetime(book.sheet_by_index(0).cell_value(0, 3), 1) == datetime.datetime(2021, 3, 4)


def test_libreoffice_reads_content_formulas_and_print_settings(saved, tmp_path):
    require_soffice()
    source, path = saved
    profile = tmp_path / "profile"
    libreoffice_convert(str(path), "xlsx", str(tmp_path), profile)
    a = openpyxl.load_workbook(source)
    b = openpyxl.load_workbook(tmp_path / "saved.xlsx")
    assert b.sheetnames == a.sheetnames
    assert [s.sheet_state for s in b] == [s.sheet_state for s in a]
    wa, wb = a["Data"], b["Data"]
    for row in wa.iter_rows(min_row=1, max_row=4, max_col=8):
        for c in row:
            d = wb[c.coordinate]
            expected = "=TRUE()" if c.value is True else c.value
            assert d.value == expected, c.coordinate
            assert (d.font.b, d.font.i, d.font.u, d.font.sz, d.font.name) == (
                c.font.b, c.font.i, c.font.u, c.font.sz, c.font.name), c.coordinate
            assert d.fill.fill_type == c.fill.fill_type, c.coordinate
            if c.fill.fill_type:
                assert d.fill.fgColor.rgb[-6:] == c.fill.fgColor.rgb[-6:]
            for side in ("left", "right", "top", "bottom"):
                style = [getattr(getattr(x.border, side), "style", None) for x in (c, d)]
                assert style[1] == style[0], (c.coordinate, side)
    assert wb["A1"].font.color.rgb[-6:] == "FF0000"
    assert wb["A2"].number_format == "0.00%"
    assert wb["D1"].number_format.replace("\\", "") == "yyyy-mm-dd"
    assert (wb["C1"].alignment.horizontal, wb["C1"].alignment.vertical, wb["C1"].alignment.text_rotation) == (
        "center", "top", 45)
    assert {str(r) for r in wb.merged_cells.ranges} == {"B4:D5"}
    assert abs(wb.column_dimensions["B"].width - 20) < 0.05
    assert wb.row_dimensions[3].height == 30
    assert wb.freeze_panes == "B2"
    assert (wb["H1"].hyperlink.target, wb["H2"].hyperlink.location) == ("https://example.com/x", "Other!A1")
    assert wb.print_area == wa.print_area and wb.print_title_rows == "$1:$2"
    assert (wb.page_setup.orientation, wb.page_setup.paperSize, wb.page_margins.left) == ("landscape", 9, 0.5)
    assert wb.oddHeader.center.text == "My header"
    assert [(v.type, v.operator, v.formula1, v.formula2, str(v.sqref)) for v in wb.data_validations.dataValidation] == [
        ("whole", "between", "1", "10", "A5:A9"), ("list", "between", '"a,b,c"', "0", "B7")]
    rules = sorted((str(r.sqref), x.type, x.formula) for r in wb.conditional_formatting for x in r.rules)
    assert rules == [("A1:A3", "cellIs", ["1"]), ("B1:B3", "expression", ["LEN(B1)>3"])]
    assert b.defined_names["MyName"].attr_text == "Data!$A$1:$A$3"
    # LibreOffice keeps the notes' texts (not their authors).
    assert {c.coordinate: c.comment.text for row in wb.iter_rows() for c in row if c.comment} == {
        "A1": "Check this", "E5": "Second\nline \u00e9"}
    assert b["Other"]["A1"].value == "=Data!A1+1"
    cached = openpyxl.load_workbook(tmp_path / "saved.xlsx", data_only=True)
    assert [c.value for c in cached["Data"][1][4:7]] == [2.5, "text \u00e9 \u20ac!", 6.25]


FILE_LINKS = {"A1": "Book2.xlsx", "A2": "../../Sales/Book2.xlsx", "A3": "C:\\Temp\\Book1.xlsx",
              "A4": "Gr\u00fc\u00dfe \u20ac.xls", "A5": "https://example.com/a"}


def test_links_to_files_are_written_as_file_links(tmp_path):
    """A target without a scheme names a file: xlrd sees a local-file link
    with the path as written and LibreOffice keeps it (a file path written
    as a URL was dropped); a URL stays a URL. The path is written in UTF-16
    too, as LibreOffice writes it: xlrd then takes that path and leaves out
    the up-level steps ("../"), as it does for LibreOffice's own files."""
    source = openpyxl.Workbook()
    ws = source.active
    ws.title = "S"
    for cell, target in FILE_LINKS.items():
        ws[cell] = "link"
        ws[cell].hyperlink = target
    source.save(tmp_path / "links.xlsx")
    path = tmp_path / "links.xls"
    Workbook.open(str(tmp_path / "links.xlsx")).save(str(path))
    book = xlrd.open_workbook(str(path))
    # xlrd shows an ASCII path as bytes.
    seen = {f"A{h.frowx + 1}": (h.type, (h.url_or_path.decode("latin-1") if isinstance(h.url_or_path, bytes)
                                         else h.url_or_path).rstrip("\0"))
            for h in book.sheet_by_index(0).hyperlink_list}
    assert seen == {"A1": ("local file", "Book2.xlsx"), "A2": ("local file", "Sales/Book2.xlsx"),
                    "A3": ("local file", "C:\\Temp\\Book1.xlsx"), "A4": ("local file", "Gr\u00fc\u00dfe \u20ac.xls"),
                    "A5": ("url", "https://example.com/a")}
    again = Workbook.open(str(path)).get_sheet(0)
    assert {c: again.get_hyperlink(c).target for c in FILE_LINKS} == FILE_LINKS
    # LibreOffice reads them too (the test skips here without it).
    out = tmp_path / "lo"
    libreoffice_convert(str(path), "xlsx", str(out), tmp_path / "profile")
    lo = openpyxl.load_workbook(out / "links.xlsx")["S"]
    assert all(lo[c].hyperlink is not None for c in FILE_LINKS)


def test_network_paths_ranges_and_tooltips_of_links_are_kept(tmp_path):
    """A network path is written as a string (xlrd's "unc"), as Excel and
    LibreOffice write it; a link over several cells keeps its cells, and a
    tooltip its record."""
    from openpyxl.worksheet.hyperlink import Hyperlink
    source = openpyxl.Workbook()
    ws = source.active
    ws.title = "S"
    ws["A1"] = "unc"
    ws["A1"].hyperlink = "\\\\server\\share\\book.xls"
    ws["B2"] = "range"
    ws["B2"].hyperlink = Hyperlink(ref="B2", target="https://example.com/r", tooltip="Go there")
    source.save(tmp_path / "plain.xlsx")
    # openpyxl writes each link over its own cell only.
    with zipfile.ZipFile(tmp_path / "plain.xlsx") as zin, zipfile.ZipFile(tmp_path / "links.xlsx", "w") as zout:
        for item in zin.infolist():
            data = zin.read(item)
            if item.filename == "xl/worksheets/sheet1.xml":
                data = data.replace(b'ref="B2"', b'ref="B2:C4"')
            zout.writestr(item, data)
    path = tmp_path / "links.xls"
    Workbook.open(str(tmp_path / "links.xlsx")).save(str(path))
    links = sorted((h.frowx, h.lrowx, h.fcolx, h.lcolx, h.type, h.url_or_path.rstrip("\0"), h.quicktip)
                   for h in xlrd.open_workbook(str(path)).sheet_by_index(0).hyperlink_list)
    assert links == [(0, 0, 0, 0, "unc", "\\\\server\\share\\book.xls", None),
                     (1, 3, 1, 2, "url", "https://example.com/r", "Go there")]
    again = Workbook.open(str(path)).get_sheet(0)
    assert again.get_hyperlink("A1").target == "\\\\server\\share\\book.xls"
    assert again.get_hyperlink("B2").tooltip == "Go there"


def test_a_sheets_default_column_width_is_kept(tmp_path):
    source = openpyxl.Workbook()
    source.active["A1"] = 1
    source.active.sheet_format.defaultColWidth = 12.5
    source.save(tmp_path / "source.xlsx")
    target = tmp_path / "again.xls"
    Workbook.open(str(tmp_path / "source.xlsx")).save(str(target))
    sheet = xlrd.open_workbook(str(target), formatting_info=True).sheet_by_index(0)
    # DEFCOLWIDTH is the base width the source states (openpyxl's 8);
    # STANDARDWIDTH the exact default.
    assert (sheet.defcolwidth, sheet.standardwidth) == (8, 3200)
    assert Workbook.open(str(target)).get_sheet(0).default_column_width == 12.5


def test_password_saves_decrypt_in_msoffcrypto(saved, tmp_path):
    msoffcrypto = pytest.importorskip("msoffcrypto")
    olefile = pytest.importorskip("olefile")
    source, _ = saved
    wb = Workbook.open(str(source))
    wb.calculate()
    plain_path = tmp_path / "plain.xls"
    wb.save(str(plain_path))
    expected = xlrd.open_workbook(str(plain_path)).sheet_by_index(0).row_values(0)
    # (encryption type, version major): RC4 CryptoAPI has major 2 to 4,
    # legacy RC4 major 1.
    for profile, key_bits, kind in (("default", None, (1, (2, 3, 4))), ("rc4-cryptoapi", 40, (1, (2, 3, 4))),
                                    ("rc4-legacy", None, (1, (1,))), ("xor", None, (0, None))):
        path = tmp_path / f"{profile}.xls"
        wb.save_with_password(str(path), "s\u00e9cret", profile, key_bits)
        with olefile.OleFileIO(str(path)) as ole:
            # The workbook and the document properties of the file read.
            assert ["Workbook"] in ole.listdir() and ["\x05SummaryInformation"] in ole.listdir()
            assert {e[0] for e in ole.listdir()} <= {"Workbook", "\x05SummaryInformation",
                                                    "\x05DocumentSummaryInformation"}
            stream = ole.openstream("Workbook").read()
        # The FILEPASS follows the first BOF and names the scheme.
        at = 4 + int.from_bytes(stream[2:4], "little")
        assert int.from_bytes(stream[at:at + 2], "little") == 0x002F
        assert int.from_bytes(stream[at + 4:at + 6], "little") == kind[0]
        if kind[1] is not None:
            assert int.from_bytes(stream[at + 6:at + 8], "little") in kind[1]
        back = Workbook.open_with_password(str(path), "s\u00e9cret")
        assert [back.get_sheet(0).get_cell_at(0, c).to_python() for c in (0, 1, 4, 6)] == [
            1.25, "text \u00e9 \u20ac", 2.5, 6.25], profile
        if kind[0] == 1:
            office = msoffcrypto.OfficeFile(io.BytesIO(path.read_bytes()))
            office.load_key(password="s\u00e9cret")
            out = io.BytesIO()
            office.decrypt(out)
            book = xlrd.open_workbook(file_contents=out.getvalue())
            assert book.sheet_by_index(0).row_values(0) == expected, profile


def test_a_newer_function_keeps_one_hidden_name_through_load_and_save(tmp_path):
    """The hidden "_xlfn." name that carries a function newer than the
    format is written by each save: reading it back as a defined name made
    every load and save add one more."""
    wb = Workbook()
    wb.add_sheet("S")
    wb.get_sheet(0).set_formula("A1", '=CONCAT("a","b")')
    first, second = tmp_path / "first.xls", tmp_path / "second.xls"
    wb.save(str(first))
    again = Workbook.open(str(first))
    assert [n.name for n in again.named_ranges] == []
    again.save(str(second))
    assert [n.name for n in xlrd.open_workbook(str(second)).name_obj_list] == ["_xlfn.CONCAT"]
    assert Workbook.open(str(second)).get_sheet(0).get_formula_at(0, 0) == '=CONCAT("a","b")'


def test_names_holding_constants_keep_them_and_lost_definitions_are_reported(tmp_path, caplog):
    """A name defined as an array constant keeps its values (the constants
    follow the name's tokens); a definition no XLS formula can express is
    saved empty, and the save says so once."""
    wb = Workbook()
    sheet = wb.get_sheet(0)
    for name, text in [("Grid", "={1,2;3,4}"), ("Words", '={"a","b"}'), ("Tab", "Table1[Col]"),
                       ("Cell", "Sheet1!$A$1")]:
        wb.define_name(name, text)
    sheet.set_formula("B1", "=SUM(Grid)")
    sheet.set_formula("B2", "=INDEX(Words,2)")
    target = tmp_path / "names.xls"
    with caplog.at_level("WARNING"):
        wb.save(str(target))
    said = [r.getMessage() for r in caplog.records if r.name == "tabvell.xls.writer"]
    assert said == ["1 defined names are written with an empty definition, which XLS formulas cannot express "
                    "(the names stay, defined as nothing); the first is Tab, defined as =Table1[Col]"]
    raw = {n.name: n.raw_formula for n in xlrd.open_workbook(str(target)).name_obj_list}
    assert raw["Tab"] == b"" and all(raw[n] for n in ("Grid", "Words", "Cell"))
    # The name whose definition was lost stays, empty, as the file has it.
    again = Workbook.open(str(target))
    assert sorted((n.name, n.refers_to) for n in again.named_ranges) == \
        [("Cell", "Sheet1!$A$1"), ("Grid", "{1,2;3,4}"), ("Tab", ""), ("Words", '{"a","b"}')]
    again.calculate()
    assert [again.get_sheet(0).get_calculated_value(a).to_python() for a in ("B1", "B2")] == [10.0, "b"]


def test_a_failed_save_leaves_the_previous_file(tmp_path):
    path = tmp_path / "book.xls"
    wb = Workbook()
    wb.get_sheet(0).set_cell("A1", "first")
    wb.save(str(path))
    before = path.read_bytes()
    # A sheet name longer than an XLS sheet name holds, as a file may give
    # one, ends the save.
    source = openpyxl.Workbook()
    source.active.title = "n" * 256
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # openpyxl says that it is too long
        source.save(tmp_path / "long_name.xlsx")
    with pytest.raises(OSError) as info:
        Workbook.open(str(tmp_path / "long_name.xlsx")).save(str(path))
    assert info.value.strerror == (f"Invalid XLS format: sheet name '{'n' * 256}' is 256 UTF-16 code units; "
                                   "an XLS sheet name holds at most 255")
    os.remove(tmp_path / "long_name.xlsx")
    assert path.read_bytes() == before
    assert sorted(os.listdir(tmp_path)) == ["book.xls"]
    with pytest.raises(FileNotFoundError):
        Workbook().save(str(tmp_path / "missing" / "book.xls"))


def snapshot(value):
    """A value class's attributes, nested, as plain tuples to compare."""
    if value is None or isinstance(value, (int, float, str, bool, bytes)):
        return value
    if isinstance(value, (list, tuple)):
        return tuple(snapshot(v) for v in value)
    names = (n for n in sorted(dir(value)) if not n.startswith("_"))
    return tuple((n, snapshot(getattr(value, n))) for n in names if not callable(getattr(value, n)))


def biff8_corpus_files():
    real = CORPUS / "real"
    if not real.is_dir():
        return []
    out = []
    quiet = open(os.devnull, "w")  # xlrd reports the damage it meets on its log
    for p in sorted(real.glob("*.xls")) + sorted((CORPUS / "encrypted").glob("*_plain.xls")):
        try:
            book = xlrd.open_workbook(str(p), formatting_info=True, logfile=quiet)
        except Exception:  # damaged, BIFF5 or encrypted: not a BIFF8 file xlrd reads
            continue
        if book.biff_version == 80:
            out.append(p)
    return out


@pytest.mark.skipif(not (CORPUS / "real").is_dir(), reason=corpus_absent("real"))
@pytest.mark.parametrize("path", biff8_corpus_files(), ids=lambda p: p.name)
def test_corpus_files_saved_again_read_back_alike(path, tmp_path):
    wb = Workbook.open(str(path))
    target = tmp_path / "again.xls"
    wb.save(str(target))
    quiet = open(os.devnull, "w")
    a = xlrd.open_workbook(str(path), formatting_info=True, logfile=quiet)
    b = xlrd.open_workbook(str(target), formatting_info=True, logfile=quiet)
    assert b.sheet_names() == a.sheet_names()
    for sa, sb in zip(a.sheets(), b.sheets()):
        for r in range(sa.nrows):
            for c in range(sa.ncols):
                ca = sa.cell(r, c)
                if ca.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                    continue
                cb = sb.cell(r, c)
                assert (cb.ctype, cb.value) == (ca.ctype, ca.value), (sa.name, r, c)
                fa = a.xf_list[sa.cell_xf_index(r, c)]
                fb = b.xf_list[sb.cell_xf_index(r, c)]
                assert b.format_map[fb.format_key].format_str == a.format_map[fa.format_key].format_str, (sa.name, r, c)
                font_a, font_b = a.font_list[fa.font_index], b.font_list[fb.font_index]
                # Bold is the weight; xlrd's bold flag reads an older bit that
                # some writers leave clear on bold fonts.
                assert (font_b.name, font_b.height, font_b.weight >= 700, font_b.italic) == (
                    font_a.name, font_a.height, font_a.weight >= 700, font_a.italic), (sa.name, r, c)
        assert sorted(sb.merged_cells) == sorted(sa.merged_cells)
    # Our own reader finds the same formulas in both files, but for those
    # that refer to other workbooks: those keep their values only.
    again = Workbook.open(str(target))
    for i in range(wb.sheet_count):
        before = {(f.row, f.col): f.formula for f in wb.get_sheet(i).formula_cells if "[" not in f.formula}
        after = {(f.row, f.col): f.formula for f in again.get_sheet(i).formula_cells}
        assert {k: after.get(k) for k in before} == before, wb.sheet_names[i]
        # ... and the same values and looks in every cell.
        sa, sb = wb.get_sheet(i), again.get_sheet(i)
        if sa.used_range is None:
            continue
        r0, c0, r1, c1 = sa.used_range
        for r in range(r0, min(r1, 65535) + 1):
            for c in range(c0, min(c1, 255) + 1):
                va, vb = sa.get_cell_at(r, c).to_python(), sb.get_cell_at(r, c).to_python()
                assert vb == va or (va != va and vb != vb), (wb.sheet_names[i], r, c)
                assert snapshot(sb.get_cell_style_at(r, c)) == snapshot(sa.get_cell_style_at(r, c)), (
                    wb.sheet_names[i], r, c)


@pytest.mark.parametrize("name", ["xlrd-namesdemo.xls", "gh548_incorrect_sst_unique_count.xls"])
def test_corpus_names_saved_again_read_back_alike(name, tmp_path):
    """Names local to sheets (differing only in case, named from other
    sheets), a relative area that wraps around the grid, natural-language
    labels, and built-in names whose extern sheet is out of range: our
    reader and xlrd find the same names, and xlrd the same areas, after a
    save."""
    path = CORPUS / "real" / name
    if not path.exists():
        unavailable(corpus_absent())
    wb = Workbook.open(str(path))
    target = tmp_path / "again.xls"
    wb.save(str(target))
    again = Workbook.open(str(target))
    names = sorted((n.name, n.scope, n.refers_to) for n in wb.named_ranges)
    assert sorted((n.name, n.scope, n.refers_to) for n in again.named_ranges) == names
    assert any(n[0] == "_xlnm.Print_Titles" for n in names)
    quiet = open(os.devnull, "w")
    try:
        a = xlrd.open_workbook(str(path), logfile=quiet)
    except Exception:  # xlrd fails on the second file's string table
        return
    b = xlrd.open_workbook(str(target), logfile=quiet)

    def evaluated(book):
        return sorted((n.name, n.scope, repr(n.result.value) if n.result is not None else None)
                      for n in book.name_obj_list if not n.builtin)
    assert evaluated(b) == evaluated(a)
    # The label of a natural-language formula stands for the cells under it.
    formulas = {(f.row, f.col): f.formula for f in again.get_sheet(2).formula_cells}
    assert formulas[(5, 0)] == "=$M$2:$M$4 Profit"


def test_the_normal_style_font_is_kept(tmp_path):
    """FONT 0 (the Normal style's font, which column widths are measured
    in) comes back after a load and a save; a new workbook's is the default
    font. A cell without a format shows the workbook's default cell format,
    which for a file read is the file's own (Arial 10 here), as the cells
    its author left unformatted did."""
    xlwt = pytest.importorskip("xlwt")
    book = xlwt.Workbook()
    sheet = book.add_sheet("S")
    sheet.write(0, 0, "x")
    sheet.col(0).width = 5000
    book.save(str(tmp_path / "xlwt.xls"))
    wb = Workbook.open(str(tmp_path / "xlwt.xls"))
    wb.get_sheet(0).set_cell("B2", 1)
    wb.save(str(tmp_path / "again.xls"))
    quiet = open(os.devnull, "w")
    fonts = []
    for name in ("xlwt.xls", "again.xls"):
        b = xlrd.open_workbook(str(tmp_path / name), formatting_info=True, logfile=quiet)
        font = b.font_list[0]
        fonts.append((font.name, font.height, font.weight))
        assert b.sheet_by_index(0).colinfo_map[0].width == 5000
    assert fonts[1] == fonts[0] == ("Arial", 200, 400)
    b = xlrd.open_workbook(str(tmp_path / "again.xls"), formatting_info=True, logfile=quiet)
    new_cell = b.font_list[b.xf_list[b.sheet_by_index(0).cell_xf_index(1, 1)].font_index]
    assert (new_cell.name, new_cell.height) == ("Arial", 200)
    fresh = Workbook()
    fresh.get_sheet(0).set_cell("A1", 1)
    fresh.save(str(tmp_path / "new.xls"))
    font = xlrd.open_workbook(str(tmp_path / "new.xls"), formatting_info=True, logfile=quiet).font_list[0]
    assert (font.name, font.height) == ("Calibri", 220)


FIXTURES = Path(__file__).resolve().parents[2] / "fixtures"


def xlsxwriter_arial(path):
    """An XLSX whose Normal style (and so every cell left unformatted) is
    Arial 10, beside a bold cell."""
    xlsxwriter = pytest.importorskip("xlsxwriter")
    book = xlsxwriter.Workbook(str(path))
    book.formats[0].set_font_name("Arial")
    book.formats[0].set_font_size(10)
    sheet = book.add_worksheet("S")
    sheet.write("A1", "plain")
    sheet.write("B2", 2.5)
    sheet.write("C3", "bold", book.add_format({"bold": True, "font_name": "Arial", "font_size": 10}))
    book.close()
    return path


def libreoffice_arial(path):
    """A file LibreOffice wrote, its Normal style in LibreOffice's Arial 10."""
    return FIXTURES / "ooxml_sweep" / "libreoffice_features.xlsx"


def saved_through(source, route, tmp_path):
    path = source
    for step, fmt in enumerate(route):
        target = tmp_path / f"step{step}.{fmt}"
        Workbook.open(str(path)).save(str(target))
        path = target
    return path


def unformatted_cells(path):
    """(row, column) of the first few cells of the first sheet (the part
    sheet1.xml of both sources) that hold a value in the file's first cell
    format, as the part states them."""
    from openpyxl.utils.cell import coordinate_from_string, column_index_from_string
    with zipfile.ZipFile(path) as z:
        text = z.read("xl/worksheets/sheet1.xml").decode()
    out = []
    for ref, attrs in re.findall(r'<c r="([A-Z]+[0-9]+)"([^>]*?)>', text):
        if attrs.endswith("/") or re.search(r'\bs="(?!0")', attrs):
            continue
        col, row = coordinate_from_string(ref)
        out.append((row - 1, column_index_from_string(col) - 1))
    return out[:5]


# The route from the source to the file checked, through XLSB packages and
# XLSX packages of ours on the way.
NORMAL_ROUTES = [("xls",), ("xlsb", "xls"), ("xlsx", "xls"), ("xlsb",), ("xlsb", "xlsx")]


@pytest.mark.parametrize("route", NORMAL_ROUTES, ids="-".join)
@pytest.mark.parametrize("make", [xlsxwriter_arial, libreoffice_arial], ids=["xlsxwriter", "libreoffice"])
def test_the_normal_font_of_an_ooxml_file_reaches_every_save(tmp_path, make, route):
    """A package whose Normal style is Arial 10 saved as XLS, directly or
    through XLSB or XLSX: FONT 0 and the cells left unformatted are Arial
    10 in xlrd, not the model's default font; XLSB and XLSX saves keep it
    for their cells left unformatted and for the Normal style, as openpyxl
    reads the XLSX."""
    source = make(tmp_path / "source.xlsx")
    cells = unformatted_cells(source)
    assert cells
    out = saved_through(source, route, tmp_path)
    if route[-1] == "xls":
        quiet = open(os.devnull, "w")
        book = xlrd.open_workbook(str(out), formatting_info=True, logfile=quiet)
        font0 = book.font_list[0]
        assert (font0.name, font0.height) == ("Arial", 200)
        sheet = book.sheet_by_index(0)
        for row, col in cells:
            font = book.font_list[book.xf_list[sheet.cell_xf_index(row, col)].font_index]
            assert (font.name, font.height, font.bold) == ("Arial", 200, 0), (row, col)
        if make is xlsxwriter_arial:
            bold = book.font_list[book.xf_list[sheet.cell_xf_index(2, 2)].font_index]
            assert (bold.name, bold.height, bold.bold) == ("Arial", 200, 1)
        return
    if route[-1] == "xlsb":
        out = saved_through(out, ("xlsx",), tmp_path)
    book = openpyxl.load_workbook(str(out))
    sheet = book.worksheets[0]
    for row, col in cells:
        font = sheet.cell(row + 1, col + 1).font
        assert (font.name, font.sz) == ("Arial", 10), (row, col)
    normal = next(s for s in book._named_styles if s.name == "Normal")
    assert (normal.font.name, normal.font.sz) == ("Arial", 10)


def test_the_normal_font_of_an_xlsx_file_shows_in_libreoffice_from_xls(tmp_path):
    """LibreOffice reads the XLS saved from an XLSX whose Normal style is
    Arial 10 with its unformatted cells in Arial 10, read back through the
    XLSX it converts the file to."""
    source = xlsxwriter_arial(tmp_path / "source.xlsx")
    out = saved_through(source, ("xls",), tmp_path)
    converted = tmp_path / "lo"
    libreoffice_convert(str(out), "xlsx", str(converted), tmp_path / "profile")
    sheet = openpyxl.load_workbook(str(converted / "step0.xlsx")).worksheets[0]
    for ref in ("A1", "B2"):
        assert (sheet[ref].font.name, sheet[ref].font.sz) == ("Arial", 10), ref
    assert sheet["C3"].font.b


def setup_fields(path):
    """(paper, scale, flags, resolution, copies) of the first sheet's SETUP."""
    import xls_corpus_sweep as sweep
    body = next(b for kind, b in sweep.sheet_records(path)[0] if kind == 0x00A1)
    paper, scale, _, _, _, flags, hres, vres = struct.unpack_from("<8H", body)
    return paper, scale, flags, (hres, vres), struct.unpack_from("<H", body, 32)[0]


def without_printer_settings(path, paper, portrait):
    """An XLS xlwt writes with the paper and orientation given, its SETUP
    then marked as holding no printer settings (fNoPls) over them, the
    stream rewritten in place."""
    xlwt = pytest.importorskip("xlwt")
    olefile = pytest.importorskip("olefile")
    book = xlwt.Workbook()
    sheet = book.add_sheet("S")
    sheet.write(0, 0, "x")
    sheet.paper_size_code, sheet.portrait, sheet.print_scaling = paper, portrait, 85
    book.save(str(path))
    ole = olefile.OleFileIO(str(path), write_mode=True)
    data = bytearray(ole.openstream("Workbook").read())
    pos = 0
    while pos + 4 <= len(data):
        kind, length = struct.unpack_from("<HH", data, pos)
        if kind == 0x00A1:
            flags = struct.unpack_from("<H", data, pos + 14)[0]
            struct.pack_into("<H", data, pos + 14, flags | 0x0004)
        pos += 4 + length
    ole.write_stream("Workbook", bytes(data))
    ole.close()
    return path


# (paper code, portrait): A4 and letter each way, legal, and a code of none.
NO_PRINTER_SETTINGS = [(9, 1), (9, 0), (1, 0), (5, 1), (0, 1)]


@pytest.mark.parametrize("paper, portrait", NO_PRINTER_SETTINGS)
def test_a_page_setup_without_printer_settings_keeps_its_paper_through_saves(tmp_path, paper, portrait):
    """A page setup that says it has no printer settings keeps the paper,
    scale, orientation, resolution and copies it holds through XLS saves
    after saves, still saying so; the model reads the paper as stored."""
    source = without_printer_settings(tmp_path / "source.xls", paper, portrait)
    expected = setup_fields(source)
    assert expected[2] & 0x0004 and expected[0] == paper
    path = source
    for step in range(2):
        wb = Workbook.open(str(path))
        assert wb.get_sheet(0).page_setup.paper_size == paper
        path = tmp_path / f"again{step}.xls"
        wb.save(str(path))
        paper_out, scale, flags, resolution, copies = setup_fields(path)
        assert (paper_out, scale, resolution, copies) == (expected[0], expected[1], expected[3], expected[4])
        assert flags & 0x0006 == expected[2] & 0x0006, hex(flags)


def test_libreoffice_reads_a_page_setup_without_printer_settings_as_before_a_save(tmp_path):
    """What LibreOffice makes of the paper and orientation of a page setup
    without printer settings is the same for the source and for our save of
    it, read back through the XLSX it converts each to: it takes its own
    for both, as the save still says it has none."""
    require_soffice()
    sources = [without_printer_settings(tmp_path / f"source{n}.xls", paper, portrait)
               for n, (paper, portrait) in enumerate(NO_PRINTER_SETTINGS)]
    saves = []
    for n, source in enumerate(sources):
        saves.append(tmp_path / f"saved{n}.xls")
        Workbook.open(str(source)).save(str(saves[-1]))
    out = tmp_path / "lo"
    libreoffice_convert([*sources, *saves], "xlsx", str(out), tmp_path / "profile")

    def printed(path):
        setup = openpyxl.load_workbook(str(out / (path.stem + ".xlsx"))).worksheets[0].page_setup
        return setup.paperSize, setup.orientation

    for source, save in zip(sources, saves):
        assert printed(save) == printed(source), source.name


def drawing_elements(path, tmp_path):
    """The drawing elements LibreOffice finds in a file, through the flat
    spreadsheet it converts the file to: (element, count) pairs, and the
    names of the pictures and controls."""
    out = tmp_path / "flat"
    libreoffice_convert(str(path), "fods", str(out), tmp_path / "profile")
    text = (out / (Path(path).stem + ".fods")).read_text(encoding="utf-8")
    kinds = ("draw:frame", "draw:image", "draw:custom-shape", "draw:g", "draw:control", "form:checkbox",
             "form:radio", "form:listbox", "form:value-range")
    counts = {k: text.count("<" + k + " ") + text.count("<" + k + ">") for k in kinds}
    names = sorted(re.findall(r'<draw:(?:frame|control)[^>]*? draw:name="([^"]*)"', text))
    return counts, names


def test_drawings_saved_again_open_in_libreoffice_and_xlrd(tmp_path):
    """Pictures, shapes, a group, form controls and notes of a file
    LibreOffice wrote, loaded and saved here: LibreOffice finds the same
    drawing objects in both files, xlrd and our reader the same notes."""
    require_soffice()
    source = Path(__file__).resolve().parents[2] / "fixtures" / "xls" / "lo_drawings.xls"
    wb = Workbook.open(str(source))
    target = tmp_path / "again.xls"
    wb.save(str(target))
    quiet = open(os.devnull, "w")
    notes = [{k: (n.author, n.text) for k, n in xlrd.open_workbook(str(p), logfile=quiet).sheet_by_index(0)
              .cell_note_map.items()} for p in (source, target)]
    assert notes[1] == notes[0] and len(notes[0]) == 2
    ours = [sorted((e.row, e.col, e.comment.author, e.comment.text) for e in w.get_sheet(0).comments)
            for w in (wb, Workbook.open(str(target)))]
    assert ours[1] == ours[0]
    before = drawing_elements(source, tmp_path / "a")
    after = drawing_elements(target, tmp_path / "b")
    assert after == before
    assert before[0]["draw:image"] == 2 and before[0]["draw:control"] == 6 and before[0]["draw:g"] == 1


def freeforms(path):
    """What each freeform of the first sheet (an OfficeArt shape of type 0
    that is no group) states of its outline: the size of the box its
    vertices are given in, and whether it has vertices and segments."""
    from xls_corpus_sweep import MSODRAWING, sheet_records
    drawing = b"".join(body for kind, body in sheet_records(path)[0] if kind == MSODRAWING)
    out, pos, freeform = [], 0, False
    while pos + 8 <= len(drawing):
        head, kind, length = struct.unpack_from("<HHI", drawing, pos)
        if head & 0x0F == 0x0F:
            pos += 8
            continue
        if kind == 0xF00A:
            freeform = head >> 4 == 0 and not struct.unpack_from("<I", drawing, pos + 12)[0] & 0x05
        elif kind == 0xF00B and freeform:
            table = (struct.unpack_from("<HI", drawing, pos + 8 + 6 * i) for i in range(head >> 4))
            props = {pid & 0x3FFF: value for pid, value in table}
            out.append((props.get(0x0142), props.get(0x0143), 0x0145 in props, 0x0146 in props))
        pos += 8 + length
    return out


def test_freeforms_keep_their_outlines(tmp_path):
    """Shapes drawn by their own outline (polygons, lines, curves, one in a
    group) that LibreOffice wrote: an XLS save writes each with its box,
    vertices and segments, an XLSX save each as a custom geometry, and that
    XLSX saved as XLS has them all again."""
    source = Path(__file__).resolve().parents[2] / "fixtures" / "xls" / "lo_freeforms.xls"
    wb = Workbook.open(str(source))
    assert [d.kind for d in wb.get_sheet(0).drawings] == ["shape", "shape", "shape", "group"]
    original = freeforms(source)
    assert len(original) == 4 and all(f[2] for f in original)
    xls, xlsx, back = tmp_path / "again.xls", tmp_path / "again.xlsx", tmp_path / "back.xls"
    wb.save(str(xls))
    wb.save(str(xlsx))
    assert [f[:3] for f in freeforms(xls)] == [f[:3] for f in original]
    with zipfile.ZipFile(xlsx) as z:
        drawing = next(z.read(n).decode() for n in z.namelist() if n.startswith("xl/drawings/drawing"))
    assert drawing.count("<a:custGeom>") == 4 and drawing.count("<a:prstGeom") == 1
    openpyxl.load_workbook(str(xlsx))
    Workbook.open(str(xlsx)).save(str(back))
    assert freeforms(back) == freeforms(xls)


def test_freeforms_saved_again_open_in_libreoffice_alike(tmp_path):
    """LibreOffice finds the freeforms and the rectangle of the file it
    wrote, with the same outlines, in our XLS save and in the XLS saved
    from our XLSX save, and the same shapes in that XLSX."""
    require_soffice()
    source = Path(__file__).resolve().parents[2] / "fixtures" / "xls" / "lo_freeforms.xls"
    xls, xlsx, back = tmp_path / "again.xls", tmp_path / "again.xlsx", tmp_path / "back.xls"
    Workbook.open(str(source)).save(str(xls))
    Workbook.open(str(source)).save(str(xlsx))
    Workbook.open(str(xlsx)).save(str(back))
    outlines = [lo_outlines(p, tmp_path / ("lo_" + p.name)) for p in (source, xls, xlsx, back)]
    assert [name for name, _ in outlines[0]] == ["Curve 3", "P6", "Polygon 1", "Polyline 2", "R5"]
    assert outlines[1] == outlines[0]
    assert outlines[3] == outlines[0]
    # LibreOffice spells the paths of a custom geometry its own way.
    assert [name for name, _ in outlines[2]] == [name for name, _ in outlines[0]]


def test_a_shape_of_a_preset_type_with_vertices_of_its_own_is_drawn_by_them(tmp_path):
    """LibreOffice stores a custom shape drawn by its own path as a shape of
    a preset type (the notched circular arrow) that brings its vertices: the
    vertices are what it shows, in the model, in an XLSX save (a custom
    geometry) and in an XLS save (a freeform), and LibreOffice draws the
    same outline from each; a circular arrow without vertices stays the
    preset."""
    source = Path(__file__).resolve().parents[2] / "fixtures" / "xls" / "lo_custom_shapes.xls"
    wb = Workbook.open(str(source))
    xls, xlsx, back = tmp_path / "again.xls", tmp_path / "again.xlsx", tmp_path / "back.xls"
    wb.save(str(xls))
    wb.save(str(xlsx))
    Workbook.open(str(xlsx)).save(str(back))
    with zipfile.ZipFile(xlsx) as z:
        drawing = next(z.read(n).decode() for n in z.namelist() if n.startswith("xl/drawings/drawing"))
    assert drawing.count("<a:custGeom>") == 1 and drawing.count('<a:prstGeom prst="circularArrow"') == 1
    assert freeforms(xls) == freeforms(back) == [(21600, 21600, True, True)]
    require_soffice()

    def points(path):
        outlines = dict(lo_outlines(path, tmp_path / ("lo_" + path.name)))
        return re.findall(r"-?\d+", outlines["Custom 2"])
    assert points(source) == ["0", "21600", "10800", "0", "21600", "21600", "10800", "14400"]
    for path in (xls, xlsx, back):
        assert points(path) == points(source), path.name


def lo_outlines(path, tmp_path):
    """(name, outline) of each shape LibreOffice reads as drawn by its own
    outline, through the flat spreadsheet it converts the file to."""
    out = tmp_path / "flat"
    libreoffice_convert(str(path), "fods", str(out), tmp_path / "profile")
    text = (out / (Path(path).stem + ".fods")).read_text(encoding="utf-8")
    found = []
    for m in re.finditer(r'<draw:(?:path|polygon|polyline|custom-shape)\b[^>]*>', text):
        element = m.group(0)
        name = re.search(r'draw:name="([^"]*)"', element)
        shape = re.search(r'(?:svg:d|draw:points)="([^"]*)"', element)
        if shape is None:
            tail = text[m.end():m.end() + 4000]
            shape = re.search(r'draw:enhanced-path="([^"]*)"', tail)
        found.append((name.group(1) if name else "", " ".join(shape.group(1).split()) if shape else ""))
    return sorted(found)


@pytest.mark.parametrize("name, logged", [
    ("any_sheets.xls", []),
    ("xls_cross_sheet_chart.xls", []),
])
def test_files_with_charts_load_and_save(name, logged, tmp_path, caplog):
    """A file with a chart sheet or an embedded chart opens with its charts
    and saves its worksheets whole with their charts; what the save leaves
    out it says once."""
    path = CORPUS / "real" / name
    if not path.is_file():
        unavailable(corpus_absent())
    wb = Workbook.open(str(path))
    target = tmp_path / "again.xls"
    with caplog.at_level("WARNING"):
        wb.save(str(target))
    said = [r.getMessage() for r in caplog.records if r.name == "tabvell.xls.writer"]
    assert [m for m in said if "chart" in m] == logged
    again = Workbook.open(str(target))
    assert [(c.name, c.chart.chart_type) for c in again.chartsheets] == \
        [(c.name, c.chart.chart_type) for c in wb.chartsheets]
    for sheet in wb.sheet_names:
        before = [(d.chart.chart_type, [s.values.formula for s in d.chart.series]) for d in wb.get_sheet(sheet).charts]
        assert [(d.chart.chart_type, [s.values.formula for s in d.chart.series])
                for d in again.get_sheet(sheet).charts] == before
    quiet = open(os.devnull, "w")
    a = xlrd.open_workbook(str(path), logfile=quiet)
    b = xlrd.open_workbook(str(target), logfile=quiet)
    assert b.sheet_names() == [s.name for s in a.sheets() if s.name in wb.sheet_names]
    # A chart keeps the data its series showed when the file was saved,
    # which python-calamine reads as a chart sheet's cells.
    calamine = pytest.importorskip("python_calamine")

    def cells(p):
        book = calamine.CalamineWorkbook.from_path(str(p))
        return {m.name: book.get_sheet_by_name(m.name).to_python() for m in book.sheets_metadata}
    assert cells(target) == cells(path)
    # An XLSX save holds that data as the cache beside each reference.
    xlsx = tmp_path / "again.xlsx"
    wb.save(str(xlsx))
    with zipfile.ZipFile(xlsx) as z:
        cached = sorted(float(v) for n in z.namelist() if n.startswith("xl/charts/chart")
                        for cache in re.findall(r"<c:numCache>.*?</c:numCache>", z.read(n).decode(), re.S)
                        for v in re.findall(r"<c:v>([^<]*)</c:v>", cache))
    book = calamine.CalamineWorkbook.from_path(str(path))
    shown = sorted(v for m in book.sheets_metadata if m.typ == calamine.SheetTypeEnum.ChartSheet
                   for row in book.get_sheet_by_name(m.name).to_python() for v in row if v != "")
    assert all(v in cached for v in shown)
    for sa in a.sheets():
        if sa.name in wb.sheet_names:
            sb = b.sheet_by_name(sa.name)
            assert [sb.row_values(r) for r in range(sb.nrows)] == [sa.row_values(r) for r in range(sa.nrows)]


def test_tables_left_out_of_an_xls_save_are_reported_once(tmp_path, caplog):
    """BIFF8 has no table definitions: the cells go out, and the save says
    once how many tables it leaves out."""
    from openpyxl.worksheet.table import Table
    src = openpyxl.Workbook()
    ws = src.active
    for row in [("Name", "Qty"), ("a", 1), ("b", 2)]:
        ws.append(row)
    ws.add_table(Table(displayName="T1", ref="A1:B3"))
    ws2 = src.create_sheet("Two")
    ws2.append(("X",))
    ws2.append((5,))
    ws2.add_table(Table(displayName="T2", ref="A1:A2"))
    src.save(tmp_path / "t.xlsx")
    wb = Workbook.open(str(tmp_path / "t.xlsx"))
    with caplog.at_level("WARNING"):
        wb.save(str(tmp_path / "t.xls"))
    said = [r.getMessage() for r in caplog.records if r.name == "tabvell.xls.writer" and "table" in r.getMessage()]
    assert said == ["2 tables are not written: XLS files written here keep their cells but not the tables"]
    book = xlrd.open_workbook(str(tmp_path / "t.xls"))
    assert book.sheet_by_index(0).row_values(2) == ["b", 2.0]


def test_print_titles_of_rows_and_columns_are_written_columns_first(tmp_path):
    """The titles read back alike, columns first as the format's own
    program writes them; LibreOffice then reads them as titles alone, not
    as titles and a name of their own."""
    src = openpyxl.Workbook()
    ws = src.active
    ws.title = "Data"
    ws["A1"] = 1
    ws.print_title_rows, ws.print_title_cols = "1:1", "A:B"
    src.save(tmp_path / "t.xlsx")
    Workbook.open(str(tmp_path / "t.xlsx")).save(str(tmp_path / "t.xls"))
    names = {n.name: n.refers_to for n in Workbook.open(str(tmp_path / "t.xls")).named_ranges}
    assert names == {"_xlnm.Print_Titles": "Data!$A:$B,Data!$1:$1"}
    # LibreOffice reads them too (the test skips here without it).
    libreoffice_convert(str(tmp_path / "t.xls"), "xlsx", str(tmp_path / "out"), tmp_path / "profile")
    book = openpyxl.load_workbook(tmp_path / "out" / "t.xlsx")
    assert (book["Data"].print_title_rows, book["Data"].print_title_cols) == ("$1:$1", "$A:$B")
    assert not [n for n in book["Data"].defined_names if "Print_Titles" in n]


def test_text_rotation_downward_reaches_xls(tmp_path):
    # XLSX codes 91 to 180 turn text downward (135: 45 degrees down); the
    # model holds them as negative degrees whatever format they came from,
    # and every save writes them back as the format codes them.
    book = openpyxl.Workbook()
    ws = book.active
    for col, rotation in enumerate((45, 90, 135, 180, 255), start=1):
        ws.cell(1, col, "text").alignment = Alignment(text_rotation=rotation)
    source = tmp_path / "rotated.xlsx"
    book.save(source)
    wb = Workbook.open(str(source))
    assert [wb.get_sheet(0).get_cell_style_at(0, c).alignment.rotation for c in range(5)] == [45, 90, -45, -90, 255]
    wb.save(str(tmp_path / "rotated.xls"))
    xl = xlrd.open_workbook(str(tmp_path / "rotated.xls"), formatting_info=True)
    sheet = xl.sheet_by_index(0)
    assert [xl.xf_list[sheet.cell_xf_index(0, c)].alignment.rotation for c in range(5)] == [45, 90, 135, 180, 255]
    wb.save(str(tmp_path / "again.xlsx"))
    again = openpyxl.load_workbook(tmp_path / "again.xlsx").active
    assert [again.cell(1, c).alignment.text_rotation for c in range(1, 6)] == [45, 90, 135, 180, 255]


def test_texts_longer_than_a_cell_holds_are_cut_and_named(tmp_path, caplog):
    """An XLS cell shows at most 32,767 UTF-16 units: a longer text is cut
    to that length (never inside a surrogate pair, its formatting runs past
    the cut dropped) and the save names the cells, where it used to fail or
    write what readers refuse. A second save writes the same stream."""
    from openpyxl.cell.rich_text import CellRichText, TextBlock
    from openpyxl.cell.text import InlineFont
    olefile = pytest.importorskip("olefile")
    long, emoji = "a" * 70_000, "\U0001F600"
    cells = {  # address: (text, as xlrd reads it back)
        "A1": (long, long[:32_767]),
        "B2": ("b" * 32_766 + emoji + "c", "b" * 32_766),
        "C3": ("c" * 40_000, "c" * 32_767),  # past the limit, within what the count holds
        "D4": ("d" * 32_767, "d" * 32_767),  # at the limit: written whole
        "E5": (long, long[:32_767]),  # the same text in another cell
    }
    src = openpyxl.Workbook()
    ws = src.active
    ws.title = "Long"
    # openpyxl cuts a plain text to 32,767 characters itself: each is put
    # in the sheet (as an inline string, beside the rich one) in the place
    # of a stand-in.
    for address in cells:
        ws[address] = f"@{address}@"
    ws["F6"] = CellRichText(["r" * 30_000, TextBlock(InlineFont(b=True), "s" * 5_000),
                             TextBlock(InlineFont(i=True), "t" * 100)])
    src.save(tmp_path / "plain.xlsx")
    with zipfile.ZipFile(tmp_path / "plain.xlsx") as zin, zipfile.ZipFile(tmp_path / "long.xlsx", "w") as zout:
        for item in zin.infolist():
            data = zin.read(item)
            if item.filename in ("xl/sharedStrings.xml", "xl/worksheets/sheet1.xml"):
                for address, (text, _) in cells.items():
                    data = data.replace(f"@{address}@".encode(), text.encode())
            zout.writestr(item, data)
    wb = Workbook.open(str(tmp_path / "long.xlsx"))
    with caplog.at_level("WARNING"):
        wb.save(str(tmp_path / "long.xls"))
    said = [r.getMessage() for r in caplog.records if r.name == "tabvell.xls.writer"]
    assert said == ["sheet 'Long': 5 cell texts longer than an XLS cell holds are cut to its 32,767 characters "
                    "(the first A1)"]
    book = xlrd.open_workbook(str(tmp_path / "long.xls"), formatting_info=True)
    sheet = book.sheet_by_index(0)
    for address, (_, back) in cells.items():
        row, col = int(address[1:]) - 1, ord(address[0]) - ord("A")
        assert sheet.cell_value(row, col) == back, address
    assert sheet.cell_value(5, 5) == "r" * 30_000 + "s" * 2_767
    bold = book.font_list[sheet.rich_text_runlist_map[(5, 5)][0][1]]
    assert [at for at, _ in sheet.rich_text_runlist_map[(5, 5)]] == [30_000] and bold.bold
    again = Workbook.open(str(tmp_path / "long.xls"))
    again.save(str(tmp_path / "again.xls"))
    with olefile.OleFileIO(str(tmp_path / "long.xls")) as a, olefile.OleFileIO(str(tmp_path / "again.xls")) as b:
        assert a.openstream("Workbook").read() == b.openstream("Workbook").read()
    # Formats that hold the whole text keep it, without a word.
    caplog.clear()
    with caplog.at_level("WARNING"):
        wb.save(str(tmp_path / "long.xlsx"))
    assert [r for r in caplog.records if r.levelname == "WARNING"] == []
    assert Workbook.open(str(tmp_path / "long.xlsx")).get_sheet(0).get_cell("A1").as_text() == long


# The formulas of xlwt_whole_lines.xls (generate_whole_lines_xlwt.py) as we
# read them: whole columns with absolute rows, whole rows with absolute
# columns; with relative rows (columns), the areas as written.
WHOLE_LINES = ["=SUM(A:A)", "=SUM(1:1)", "=SUM($A:$A)", "=SUM($1:$1)", "=COUNT(A:B)", "=SUM(2:3)",
               "=SUM(A1:A65536)", "=SUM(A1:IV1)", "=SUM(A$1:A65536)"]


def formula_tokens(path):
    """The token bytes of every FORMULA record, in order."""
    return [body[20:] for kind, body, _ in xls_records(path) if kind == 0x0006]


def test_whole_lines_keep_their_dollars(tmp_path):
    """Whole columns and rows keep the "$" of their spanning rows (columns)
    through an XLS save: a second save writes the tokens of the first, and
    both are the tokens xlwt compiled (A$1:A$65536 stayed A$1:A$65536, not
    A1:A65536, which copied elsewhere points elsewhere)."""
    source = FIXTURES / "xls" / "xlwt_whole_lines.xls"
    wb = Workbook.open(str(source))
    assert [wb.get_sheet(0).get_formula_at(row, 2) for row in range(len(WHOLE_LINES))] == WHOLE_LINES
    once, twice = tmp_path / "once.xls", tmp_path / "twice.xls"
    wb.save(str(once))
    Workbook.open(str(once)).save(str(twice))
    assert formula_tokens(once) == formula_tokens(source)
    assert formula_tokens(twice) == formula_tokens(once)


def test_whole_lines_keep_their_dollars_through_ooxml_saves(tmp_path):
    """An XLSX or XLSB save writes the areas as read (A1:A65536 stays a
    relative area, A$1:A$65536 a whole column), and an XLS save of that
    writes again the tokens xlwt compiled."""
    source = FIXTURES / "xls" / "xlwt_whole_lines.xls"
    for kind in ("xlsx", "xlsb"):
        saved, back = tmp_path / f"saved.{kind}", tmp_path / f"back_{kind}.xls"
        Workbook.open(str(source)).save(str(saved))
        again = Workbook.open(str(saved))
        assert [again.get_sheet(0).get_formula_at(row, 2) for row in range(len(WHOLE_LINES))] == WHOLE_LINES, kind
        again.save(str(back))
        assert formula_tokens(back) == formula_tokens(source), kind
    sheet = openpyxl.load_workbook(tmp_path / "saved.xlsx").active
    assert [sheet.cell(row=r + 1, column=3).value for r in range(len(WHOLE_LINES))] == WHOLE_LINES


def test_libreoffice_reads_whole_lines_as_in_the_xlwt_file(tmp_path):
    require_soffice()
    source = FIXTURES / "xls" / "xlwt_whole_lines.xls"
    ours, ours_xlsx = tmp_path / "ours.xls", tmp_path / "ours_xlsx.xlsx"
    Workbook.open(str(source)).save(str(ours))
    Workbook.open(str(source)).save(str(ours_xlsx))
    texts = []
    for path, out in ((source, tmp_path / "theirs"), (ours, tmp_path / "ours"), (ours_xlsx, tmp_path / "ours_xlsx")):
        libreoffice_convert(str(path), "xlsx", str(out), tmp_path / "profile")
        sheet = openpyxl.load_workbook(out / (path.stem + ".xlsx")).active
        texts.append([sheet.cell(row=r + 1, column=3).value for r in range(len(WHOLE_LINES))])
    assert texts[1] == texts[0]
    assert texts[0][:3] == ["=SUM(A:A)", "=SUM($A1:$IV1)", "=SUM($A:$A)"]
    # Our XLSX save reads in LibreOffice as the XLS file does, but for the
    # whole rows, which it shows as such only when they come from XLSX.
    columns_and_areas = [0, 2, 4, 6, 7, 8]
    assert [texts[2][i] for i in columns_and_areas] == [texts[0][i] for i in columns_and_areas]
    assert texts[0][6:] == ["=SUM(A1:A65536)", "=SUM(A1:IV1)", "=SUM(A$1:A65536)"]

"""What a save leaves out is said once, truly: only what a reader of the
saved file will not see is named, with the kinds that are there and the
first cell; what each format holds is written without a word. Checked on
workbooks made here, on files of other writers, and on ordinary files of
the corpus saved in every format, each save opening in a reader of its
format (openpyxl, xlrd with formatting_info, pyxlsb)."""
import struct
import sys
import warnings
from pathlib import Path

import pytest

from tabvell import Workbook

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from support import require_corpus, require_corpus_file  # noqa: E402

openpyxl = pytest.importorskip("openpyxl")
olefile = pytest.importorskip("olefile")


def said(wb, path):
    """The warnings the save gives, in order."""
    with warnings.catch_warnings(record=True) as told:
        warnings.simplefilter("always")
        wb.save(str(path))
    return [str(w.message) for w in told if issubclass(w.category, UserWarning)]


def whole_sheet_columns(path):
    """An XLSX whose columns all have one format, as spreadsheet programs
    write a format given to the whole sheet (<col min="1" max="16384">)."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws["A1"] = 1
    dim = ws.column_dimensions["A"]
    dim.min, dim.max, dim.width = 1, 16384, 12
    wb.save(str(path))
    return Workbook.open(str(path))


def columns_to_256():
    """Columns set up to one past the XLS grid, as other programs write the
    last column of a range over the whole sheet (COLINFO ending at 256)."""
    wb = Workbook()
    sheet = wb.get_sheet(0)
    sheet.set_cell("A1", 1)
    for col in (200, 255, 256, 300):
        sheet.set_column_width(col, 20)
    return wb


def past_the_grid():
    wb = Workbook()
    sheet = wb.get_sheet(0)
    sheet.set_cell("A1", 1)
    for row in (70_001, 70_002, 65_537):
        sheet.set_cell(f"C{row}", row)
    sheet.merge_cells("A70000:B70000")
    sheet.merge_cells("D65535:D65540")  # reaches past the grid: cut at it
    return wb


def test_a_save_names_only_what_is_left_out(tmp_path):
    cases = [
        ("a format over the whole sheet", whole_sheet_columns(tmp_path / "columns.xlsx"), []),
        ("columns set past the grid", columns_to_256(), []),
        ("cells and a merged range past the grid", past_the_grid(),
         ["sheet 'Sheet1': 3 cells (the first C65537) and 1 merged range past row 65,536 are not written: "
          "XLS holds 65,536 rows"]),
    ]
    for what, wb, xls in cases:
        assert said(wb, tmp_path / "out.xls") == xls, what
        for ext in ("xlsx", "xlsb"):
            assert said(wb, tmp_path / f"out.{ext}") == [], (what, ext)
    # The column format stays on the columns XLS has, the merge within it.
    back = Workbook.open(str(tmp_path / "out.xls"))
    assert [r.range for r in back.get_sheet(0).merged_regions] == ["D65535:D65536"]


def with_macro_sheet(path):
    """An XLS whose second sheet is a macro sheet: its BOUNDSHEET record
    says so, which the reader skips."""
    wb = Workbook()
    wb.get_sheet(0).set_cell("A1", 1)
    wb.add_sheet("Macro1")
    wb.save(str(path))
    ole = olefile.OleFileIO(str(path), write_mode=True)
    data = bytearray(ole.openstream("Workbook").read())
    at, seen = 0, 0
    while at + 4 <= len(data):
        kind, size = struct.unpack_from("<HH", data, at)
        if kind == 0x0085:
            seen += 1
            if seen == 2:
                data[at + 4 + 5] = 1  # dt: a macro sheet
        at += 4 + size
    ole.write_stream("Workbook", bytes(data))
    ole.close()


def test_a_macro_sheet_skipped_on_open_is_named_by_every_save(tmp_path):
    source = tmp_path / "macro.xls"
    with_macro_sheet(source)
    wb = Workbook.open(str(source))
    assert wb.sheet_names == ["Sheet1"]
    for ext in ("xls", "xlsx", "xlsb"):
        assert said(wb, tmp_path / f"out.{ext}") == [
            "1 sheet of the file read is not written: sheets of its kind are not read, so the save has nothing of it: "
            "'Macro1' (a macro sheet)"], ext
    # A workbook read from a save has no such sheet to name.
    assert said(Workbook.open(str(tmp_path / "out.xlsx")), tmp_path / "again.xls") == []


def test_parts_only_a_package_keeps_are_named_by_the_saves_that_drop_them(tmp_path):
    # A sheet's background picture (xlsxwriter) and its printer settings
    # (added to the package as Excel writes them): an XLSX save keeps both
    # without a word, an XLSB or XLS save names what it leaves out.
    import zipfile
    xlsxwriter = pytest.importorskip("xlsxwriter")
    png = (b"\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02\x00\x00\x00\x90wS"
           b"\xde\x00\x00\x00\x0cIDATx\x9cc\xf8\x0f\x00\x00\x01\x01\x00\x05\x18\xd8N\x00\x00\x00\x00IEND\xaeB`\x82")
    (tmp_path / "bg.png").write_bytes(png)
    book = xlsxwriter.Workbook(str(tmp_path / "made.xlsx"))
    sheet = book.add_worksheet()
    sheet.write("A1", 1)
    sheet.set_background(str(tmp_path / "bg.png"))
    book.close()
    source = tmp_path / "source.xlsx"
    with zipfile.ZipFile(tmp_path / "made.xlsx") as z, zipfile.ZipFile(source, "w") as out:
        for item in z.infolist():
            data = z.read(item)
            if item.filename == "xl/worksheets/sheet1.xml":
                data = data.replace(b"<picture ", b'<pageSetup orientation="portrait" r:id="rId9"/><picture ')
            elif item.filename == "xl/worksheets/_rels/sheet1.xml.rels":
                data = data.replace(b"</Relationships>", (
                    b'<Relationship Id="rId9" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
                    b'relationships/printerSettings" Target="../printerSettings/printerSettings1.bin"/>'
                    b"</Relationships>"))
            elif item.filename == "[Content_Types].xml":
                data = data.replace(b"</Types>", (
                    b'<Default Extension="bin" ContentType="application/vnd.openxmlformats-officedocument.'
                    b'spreadsheetml.printerSettings"/></Types>'))
            out.writestr(item, data)
        out.writestr("xl/printerSettings/printerSettings1.bin", b"DEVMODE" * 10)
    wb = Workbook.open(str(source))
    assert said(wb, tmp_path / "out.xlsx") == []
    with zipfile.ZipFile(tmp_path / "out.xlsx") as z:
        assert sorted(n for n in z.namelist() if n.endswith((".png", ".bin"))) == [
            "xl/media/image1.png", "xl/printerSettings/printerSettings1.bin"]
    assert said(wb, tmp_path / "out.xlsb") == [
        "2 parts of the package read are not saved: an XLSB package has no place for such parts, and only a save "
        "as .xlsx writes them again (background pictures, printer settings)"]
    assert said(wb, tmp_path / "out.xls") == [
        "2 parts of the package read are not saved: only a save as .xlsx writes such parts again "
        "(background pictures, printer settings)"]
    # What the binary save read back holds of it is nothing to name again.
    assert said(Workbook.open(str(tmp_path / "out.xlsb")), tmp_path / "again.xls") == []


def test_parts_left_out_are_named_as_a_user_knows_them(tmp_path):
    # Pictures placed in cells take four parts of kinds of their own: a save
    # that drops them says what they are, not what the parts are called.
    wb = Workbook.open(str(require_corpus_file("real/picture_richdata.xlsx")))
    assert said(wb, tmp_path / "out.xlsx") == []
    for ext, why in [("xlsb", "an XLSB package has no place for such parts, and only a save as .xlsx writes them "
                              "again"),
                     ("xls", "only a save as .xlsx writes such parts again")]:
        assert said(wb, tmp_path / f"out.{ext}") == [
            f"4 parts of the package read are not saved: {why} (pictures placed in cells)"], ext


def book_with_a_chart():
    """An openpyxl workbook of one sheet, 'Data', and a bar chart of its
    second column, not yet placed."""
    from openpyxl.chart import BarChart, Reference
    book = openpyxl.Workbook()
    data = book.active
    data.title = "Data"
    for r in range(1, 4):
        data.append([r, r * r])
    chart = BarChart()
    chart.add_data(Reference(data, min_col=2, min_row=1, max_row=3))
    return book, chart


def test_a_csv_save_names_the_sheets_it_leaves_out(tmp_path):
    # A CSV file holds the first worksheet: the other sheets of a workbook
    # openpyxl wrote, its chartsheet among them, are named in the sheets'
    # order; a workbook of one sheet saves without a word.
    book, chart = book_with_a_chart()
    book.create_chartsheet("Chart").add_chart(chart)
    book.create_sheet("Summary")["A1"] = "total"
    book.save(tmp_path / "three.xlsx")
    book.remove(book["Chart"])
    book.remove(book["Summary"])
    book.save(tmp_path / "one.xlsx")
    wb = Workbook.open(str(tmp_path / "three.xlsx"))
    assert said(wb, tmp_path / "out.csv") == [
        "CSV holds one sheet: sheet 'Data' is written, not the 2 others: 'Chart', 'Summary'"]
    assert (tmp_path / "out.csv").read_bytes() == b"1,1\r\n2,4\r\n3,9\r\n"
    assert said(Workbook.open(str(tmp_path / "one.xlsx")), tmp_path / "out.csv") == []


def test_a_chart_without_data_series_is_said_to_save_as_an_empty_frame(tmp_path):
    # A chart built here has no series (none can be given it), and every
    # format saves its frame alone: said once per sheet, with the count. A
    # chart read with its series, placed again, saves without a word.
    from tabvell import Chart, Drawing, DrawingAnchor
    book, chart = book_with_a_chart()
    book.active.add_chart(chart, "D2")
    book.save(tmp_path / "made.xlsx")
    wb = Workbook.open(str(tmp_path / "made.xlsx"))
    read = wb.get_sheet(0).charts[0]
    other = wb.get_sheet(wb.add_sheet("Other"))
    other.add_drawing(Drawing(read.chart, anchor=read.anchor))
    for ext in ("xlsx", "xlsb", "xls"):
        assert said(wb, tmp_path / f"read.{ext}") == [], ext
    for row in (10, 20):
        other.add_drawing(Drawing(Chart("column_clustered", title="Sales"),
                                  anchor=DrawingAnchor.two_cell(row, 1, row + 8, 6)))
    for ext in ("xlsx", "xlsb", "xls"):
        out = tmp_path / f"built.{ext}"
        assert said(wb, out) == ["sheet 'Other': 2 charts have no data series and are saved as an empty frame"], ext
        back = Workbook.open(str(out))
        assert [[len(d.chart.series) for d in back.get_sheet(i).charts] for i in (0, 1)] == [[1], [1, 0, 0]], ext


@pytest.mark.parametrize("name", ["embedded_objects.xlsx", "wrapped_controls.xlsx"])
def test_the_pictures_of_kept_objects_are_no_parts_left_out(tmp_path, name):
    # An embedded object's picture is also its shape's face, which an XLSB
    # save keeps: only what no save of the format writes is named.
    fixtures = Path(__file__).resolve().parents[2] / "fixtures" / "xlsx" / "embedded"
    wb = Workbook.open(str(fixtures / name))
    assert [t for t in said(wb, tmp_path / "out.xlsb") if "of the package read" in t] == []


# Ordinary files of the corpus (no damaged, encrypted or peer-sample files),
# the first 30 by name, and what a save of each may rightly say: a kind of
# warning (a text it begins with or holds) per file and format.
ORDINARY = 30
EXPECTED = {
    # Tables have no form in the XLS files written here.
    "tables are not written": ("xls",),
    # issue281.xlsm: an .xlsx package holds no VBA project, and an XLS file
    # none of a package's; any_sheets.xls: only an XLS file holds its own.
    "VBA project is not saved": ("xlsx", "xls", "xlsb"),
    # gh548_incorrect_sst_unique_count.xls holds custom XML data, and
    # issue_271.xls another program's, which only an XLS file holds.
    "data the XLS file holds beside the workbook": ("xlsx", "xlsb"),
    # Printer settings, pivot tables, ...: only an XLSX package leads to them.
    "of the package read are not saved": ("xls", "xlsb"),
    "of the package read is not saved": ("xls", "xlsb"),
    # Phonetic settings, ignored-error marks, extension entries, ... that a
    # sheet holds only as markup: only an XLSX package holds them.
    "kept as read are not saved: only a save as .xlsx writes them again": ("xls", "xlsb"),
    "kept as read is not saved: only a save as .xlsx writes it again": ("xls", "xlsb"),
}


def ordinary_files(folder):
    skip = ("OOM", "panic", "too_small", "truncated", "corrupt", "password", "xlrd-")
    files = [p for p in sorted(folder.iterdir())
             if p.suffix.lower() in (".xlsx", ".xlsm", ".xlsb", ".xls") and not any(s in p.name for s in skip)]
    return files[:ORDINARY]


def read_xlsb(path):
    pyxlsb = pytest.importorskip("pyxlsb")
    with pyxlsb.open_workbook(str(path)) as wb:
        for name in wb.sheets:
            with wb.get_sheet(name) as sheet:
                for _ in sheet.rows():
                    pass


def peers():
    """A reader of each format, other than this library."""
    xlrd = pytest.importorskip("xlrd")
    return {"xlsx": lambda p: openpyxl.load_workbook(str(p)),
            "xls": lambda p: xlrd.open_workbook(str(p), formatting_info=True),
            "xlsb": read_xlsb}


def test_ordinary_files_saved_in_every_format_warn_only_of_what_is_left_out(tmp_path):
    # Each warning is one of the kinds known to name a real loss of that
    # file; and each save opens in a reader of its format.
    files = ordinary_files(require_corpus("real"))
    assert len(files) == ORDINARY
    readers = peers()
    false, refused = [], []
    for path in files:
        try:
            wb = Workbook.open(str(path))
        except Exception:  # a file that does not open says nothing of saves
            continue
        for ext, read in readers.items():
            saved = tmp_path / f"out.{ext}"
            for text in said(wb, saved):
                if not any(kind in text and ext in formats for kind, formats in EXPECTED.items()):
                    false.append((path.name, ext, text))
            try:
                read(saved)
            except Exception as e:  # noqa: BLE001 - any refusal is the finding
                refused.append((path.name, ext, repr(e)))
    assert false == []
    assert refused == []

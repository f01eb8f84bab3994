"""Links to other workbooks in XLSX: a file that numbers its books
("[1]Data!A1", each number a link part holding the book's path) keeps them
through a save as XLSX, gives the books' real paths when saved as XLS, and
new formulas that name a book by its path get a link of their own."""
import re
import zipfile
from pathlib import Path

import pytest

from tabvell import Workbook
from support import libreoffice_convert, require_soffice

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"
LINK_TYPE = "application/vnd.openxmlformats-officedocument.spreadsheetml.externalLink+xml"


def link_part(sheets, names=(), cache=""):
    sheet_names = "".join(f'<sheetName val="{s}"/>' for s in sheets)
    defined = "".join(f'<definedName name="{n}" refersTo="=Data!$A$1"/>' for n in names)
    return (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<externalLink xmlns="{MAIN}">'
            f'<externalBook xmlns:r="{REL}" r:id="rId1"><sheetNames>{sheet_names}</sheetNames>'
            + (f"<definedNames>{defined}</definedNames>" if names else "") + cache
            + "</externalBook></externalLink>")


def link_rels(target, missing=False):
    kind = ("http://schemas.microsoft.com/office/2006/relationships/xlExternalLinkPath/xlPathMissing" if missing
            else f"{REL}/externalLinkPath")
    return (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="{PKG}">'
            f'<Relationship Id="rId1" Type="{kind}" Target="{target}" TargetMode="External"/></Relationships>')


# (cell, formula as stored, cached value)
CELLS = [("A1", "[1]Data!A1*2", 4), ("A2", "SUM('[1]Q1 2001'!B2:C3)", 10), ("A3", "[2]Sheet1!B2", 7),
         ("A4", "[1]!Rate*A1", 8), ("A5", "[3]Feuil8!A1", 1), ("A6", "SUM([1]Data!$A:$A)", 9)]


def write_fixture(path):
    """A workbook as Excel writes one that refers to three other books: one
    by an absolute path (with cached values of its cells), one beside it,
    one whose path was missing."""
    cells = "".join(f'<row r="{i}"><c r="{c}"><f>{f.replace("&", "&amp;")}</f><v>{v}</v></c></row>'
                    for i, (c, f, v) in enumerate(CELLS, 1))
    cache = ('<sheetDataSet><sheetData sheetId="0"><row r="1"><cell r="A1"><v>2</v></cell></row></sheetData>'
             '<sheetData sheetId="1"/></sheetDataSet>')
    parts = {
        "[Content_Types].xml":
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Types xmlns="http://schemas.openxmlformats.org/'
            'package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.'
            'relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/'
            'workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
            '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.'
            'spreadsheetml.worksheet+xml"/>'
            + "".join(f'<Override PartName="/xl/externalLinks/externalLink{n}.xml" ContentType="{LINK_TYPE}"/>'
                      for n in (1, 2, 3)) + "</Types>",
        "_rels/.rels":
            f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="{PKG}"><Relationship '
            f'Id="rId1" Type="{REL}/officeDocument" Target="xl/workbook.xml"/></Relationships>',
        "xl/workbook.xml":
            f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<workbook xmlns="{MAIN}" xmlns:r="{REL}">'
            '<sheets><sheet name="Main" sheetId="1" r:id="rId1"/></sheets><externalReferences>'
            '<externalReference r:id="rId2"/><externalReference r:id="rId3"/><externalReference r:id="rId4"/>'
            "</externalReferences><definedNames><definedName name=\"Rates\">'[1]Q1 2001'!$B$1:$B$9"
            "</definedName></definedNames></workbook>",
        "xl/_rels/workbook.xml.rels":
            f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="{PKG}">'
            f'<Relationship Id="rId1" Type="{REL}/worksheet" Target="worksheets/sheet1.xml"/>'
            + "".join(f'<Relationship Id="rId{n + 1}" Type="{REL}/externalLink" '
                      f'Target="externalLinks/externalLink{n}.xml"/>' for n in (1, 2, 3)) + "</Relationships>",
        "xl/worksheets/sheet1.xml":
            f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<worksheet xmlns="{MAIN}"><sheetData>{cells}'
            "</sheetData></worksheet>",
        "xl/externalLinks/externalLink1.xml": link_part(["Data", "Q1 2001"], ["Rate"], cache),
        "xl/externalLinks/_rels/externalLink1.xml.rels": link_rels("file:///C:\\Data\\Book%201.xlsx"),
        "xl/externalLinks/externalLink2.xml": link_part(["Sheet1"]),
        "xl/externalLinks/_rels/externalLink2.xml.rels": link_rels("Other.xlsx"),
        "xl/externalLinks/externalLink3.xml": link_part(["Feuil8"]),
        "xl/externalLinks/_rels/externalLink3.xml.rels": link_rels("Feuil8", missing=True),
    }
    with zipfile.ZipFile(path, "w") as z:
        for name, text in parts.items():
            z.writestr(name, text)


@pytest.fixture
def linked(tmp_path):
    path = tmp_path / "linked.xlsx"
    write_fixture(path)
    return path


def formulas_of(wb):
    return {(f.row, f.col): f.formula for f in wb.get_sheet(0).formula_cells}


def link_parts(path):
    with zipfile.ZipFile(path) as z:
        return {n: z.read(n) for n in z.namelist() if n.startswith("xl/externalLinks/") and "_rels" not in n}


def test_saved_as_xls_the_books_have_their_paths(linked, tmp_path):
    wb = Workbook.open(str(linked))
    assert formulas_of(wb)[(0, 0)] == "=[1]Data!A1*2"
    wb.save(str(tmp_path / "linked.xls"))
    back = Workbook.open(str(tmp_path / "linked.xls"))
    assert formulas_of(back) == {
        (0, 0): "='[C:\\Data\\Book 1.xlsx]Data'!A1*2",
        (1, 0): "=SUM('[C:\\Data\\Book 1.xlsx]Q1 2001'!B2:C3)",
        (2, 0): "='[Other.xlsx]Sheet1'!B2",
        (3, 0): "=[C:\\Data\\Book 1.xlsx]!Rate*A1",
        (4, 0): "='[Feuil8]Feuil8'!A1",
        (5, 0): "=SUM('[C:\\Data\\Book 1.xlsx]Data'!$A:$A)",
    }
    assert [(n.name, n.refers_to) for n in back.named_ranges] == [("Rates", "'[C:\\Data\\Book 1.xlsx]Q1 2001'!$B$1:$B$9")]
    assert repr(back.get_sheet(0).get_cell_at(2, 0)) == repr(wb.get_sheet(0).get_cell_at(2, 0))


def test_saved_as_xlsx_the_links_stay_as_read(linked, tmp_path):
    openpyxl = pytest.importorskip("openpyxl")
    wb = Workbook.open(str(linked))
    wb.save(str(tmp_path / "again.xlsx"))
    assert link_parts(tmp_path / "again.xlsx") == link_parts(linked)
    assert [link.file_link.Target for link in openpyxl.load_workbook(str(tmp_path / "again.xlsx"))._external_links] == \
        ["file:///C:\\Data\\Book%201.xlsx", "Other.xlsx", "Feuil8"]
    again = Workbook.open(str(tmp_path / "again.xlsx"))
    assert formulas_of(again) == formulas_of(wb)
    assert [(n.name, n.refers_to) for n in again.named_ranges] == [("Rates", "'[1]Q1 2001'!$B$1:$B$9")]


def test_books_named_by_path_reuse_a_link_or_get_a_new_one(linked, tmp_path):
    openpyxl = pytest.importorskip("openpyxl")
    wb = Workbook.open(str(linked))
    sheet = wb.get_sheet(0)
    sheet.set_formula("B1", "='[c:\\data\\BOOK 1.xlsx]Data'!C3")
    sheet.set_formula("B2", "=[New.xlsx]Prices!A1+[New.xlsx]!Tax")
    wb.save(str(tmp_path / "more.xlsx"))
    assert {n: b for n, b in link_parts(tmp_path / "more.xlsx").items() if n[-5] in "123"} == link_parts(linked)
    book = openpyxl.load_workbook(str(tmp_path / "more.xlsx"))
    assert [link.file_link.Target for link in book._external_links] == [
        "file:///C:\\Data\\Book%201.xlsx", "Other.xlsx", "Feuil8", "New.xlsx"]
    new = book._external_links[3].externalBook
    assert list(new.sheetNames.sheetName) == ["Prices"] and [n.name for n in new.definedNames] == ["Tax"]
    assert book.worksheets[0]["B1"].value == "='[1]Data'!C3"
    b2 = book.worksheets[0]["B2"].value
    assert getattr(b2, "text", b2) == "=[4]Prices!A1+[4]!Tax"
    assert book.worksheets[0]["A1"].value == "=[1]Data!A1*2"


def test_libreoffice_reads_the_paths_of_the_xls(linked, tmp_path):
    require_soffice()
    openpyxl = pytest.importorskip("openpyxl")
    Workbook.open(str(linked)).save(str(tmp_path / "linked.xls"))
    out = tmp_path / "lo"
    libreoffice_convert(str(tmp_path / "linked.xls"), "xlsx", str(out), tmp_path / "profile", check=False)
    book = openpyxl.load_workbook(str(out / "linked.xlsx"))
    targets = [link.file_link.Target for link in book._external_links]
    cells = {c.coordinate: re.sub(r"\[(\d+)\]", lambda m: "[" + targets[int(m.group(1)) - 1] + "]", c.value)
             for row in book.worksheets[0].iter_rows() for c in row if isinstance(c.value, str)}
    assert re.fullmatch(r"=\[(\.\./)*C:/Data/Book%201\.xlsx\]Data!A1\*2", cells["A1"])
    assert re.fullmatch(r"=\[(\.\./)*Other\.xlsx\]Sheet1!B2", cells["A3"])


def test_libreoffice_reads_the_cached_cells_of_the_xls(tmp_path):
    """The XCT and CRN records of an XLS save hold the other book's cells
    as the XLSX cached them: LibreOffice, which keeps them as its link's
    cache, writes them back in its own XLSX."""
    require_soffice()
    openpyxl = pytest.importorskip("openpyxl")
    fixture = Path(__file__).resolve().parents[2] / "fixtures" / "calc" / "links_libreoffice.xlsx"

    def cached(path):
        book = openpyxl.load_workbook(str(path))
        sheets = book._external_links[0].externalBook.sheetDataSet.sheetData
        return {(data.sheetId, cell.r): cell.v for data in sheets for row in data.row for cell in row.cell}

    Workbook.open(str(fixture)).save(str(tmp_path / "linked.xls"))
    out = tmp_path / "lo"
    libreoffice_convert(str(tmp_path / "linked.xls"), "xlsx", str(out), tmp_path / "profile", check=False)
    expected = cached(fixture)
    assert expected and cached(out / "linked.xlsx") == expected
    xlrd = pytest.importorskip("xlrd")
    assert xlrd.open_workbook(str(tmp_path / "linked.xls")).sheet_by_index(0).cell_value(0, 0) == 1.5


def test_chart_series_of_another_book_go_both_ways(tmp_path):
    """A chart whose series shows cells of another book: its reference
    names the book's path in XLS and the link's number in XLSX."""
    openpyxl = pytest.importorskip("openpyxl")
    from openpyxl.chart import LineChart, Reference
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "Main"
    for i in range(1, 4):
        sheet.cell(i, 1, i)
    chart = LineChart()
    chart.add_data(Reference(sheet, min_col=1, min_row=1, max_row=3))
    sheet.add_chart(chart, "C2")
    book.save(tmp_path / "own.xlsx")
    # The same chart over the cells of a linked book, as Excel writes it.
    with zipfile.ZipFile(tmp_path / "own.xlsx") as zin, zipfile.ZipFile(tmp_path / "linked.xlsx", "w") as zout:
        for name in zin.namelist():
            data = zin.read(name).decode()
            if name.startswith("xl/charts/chart"):
                data = re.sub(r"'?Main'?!\$A\$1:\$A\$3", "[1]Data!$A$1:$A$3", data)
            elif name == "xl/workbook.xml":
                data = data.replace("</sheets>", '</sheets><externalReferences><externalReference r:id="rId99"/>'
                                                  "</externalReferences>")
            elif name == "xl/_rels/workbook.xml.rels":
                data = data.replace("</Relationships>", f'<Relationship Id="rId99" Type="{REL}/externalLink" '
                                    'Target="externalLinks/externalLink1.xml"/></Relationships>')
            elif name == "[Content_Types].xml":
                data = data.replace("</Types>", '<Override PartName="/xl/externalLinks/externalLink1.xml" '
                                    f'ContentType="{LINK_TYPE}"/></Types>')
            zout.writestr(name, data)
        zout.writestr("xl/externalLinks/externalLink1.xml", link_part(["Data"]))
        zout.writestr("xl/externalLinks/_rels/externalLink1.xml.rels", link_rels("file:///C:\\Data\\Src.xlsx"))
    Workbook.open(str(tmp_path / "linked.xlsx")).save(str(tmp_path / "linked.xls"))
    xls = Workbook.open(str(tmp_path / "linked.xls"))
    assert [s.values.formula for s in xls.get_sheet(0).charts[0].chart.series] == \
        ["'[C:\\Data\\Src.xlsx]Data'!$A$1:$A$3"]
    xls.save(str(tmp_path / "again.xlsx"))
    again = openpyxl.load_workbook(tmp_path / "again.xlsx")
    assert [link.file_link.Target for link in again._external_links] == ["file:///C:\\Data\\Src.xlsx"]
    assert again["Main"]._charts[0].series[0].val.numRef.f == "'[1]Data'!$A$1:$A$3"

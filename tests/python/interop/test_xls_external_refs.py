"""Formulas and names that refer to other workbooks, in XLS: saved, they
read back as written, here and in the peers (xlrd's names, LibreOffice's
formulas with the books' paths and sheets); real files that hold them keep
them through a load and a save."""
import os
import re
import shutil

import pytest

from tabvell import Workbook
from support import corpus_dir, libreoffice_convert, require_corpus, require_soffice

xlrd = pytest.importorskip("xlrd")

CORPUS = corpus_dir()
BOOK = "'[C:\\Data\\Book 1.xls]"

# (formula as set, as read back)
FORMULAS = [
    (f"={BOOK}Q1 2001'!$B$4:$C$7", f"={BOOK}Q1 2001'!$B$4:$C$7"),
    ("=SUM([Other.xls]Data!A1:B2)", "=SUM('[Other.xls]Data'!A1:B2)"),
    ("=[Other.xls]Data!C3*2", "='[Other.xls]Data'!C3*2"),
    ("='[\\\\server\\share\\x.xls]It''s'!A1", "='[\\\\server\\share\\x.xls]It''s'!A1"),
    ("='[..\\up\\y.xls]S'!$A:$A", "='[..\\up\\y.xls]S'!$A:$A"),
    ("='[\\TCM\\z.xls]S'!A1+Sheet1!A1", "='[\\TCM\\z.xls]S'!A1+Sheet1!A1"),
    ("=[Other.xls]!Total*2", "=[Other.xls]!Total*2"),
    # A macro function of another workbook, here one in the startup folder.
    ("=[<startup>\\PERSONAL.XLS]!Twice(A1)+1", "=[<startup>\\PERSONAL.XLS]!Twice(A1)+1"),
]
NAMES = [
    ("Rates", f"{BOOK}Q1 2001'!$B$1:$B$9"),
    ("Parts", f"{BOOK}Data'!$A$1:$A$3,{BOOK}Data'!$C$5"),
]


def formulas_of(wb):
    return {(i, f.row, f.col): f.formula for i in range(len(wb.sheet_names)) for f in wb.get_sheet(i).formula_cells}


def names_of(wb):
    return sorted((n.name, n.refers_to) for n in wb.named_ranges)


@pytest.fixture(scope="module")
def saved(tmp_path_factory):
    wb = Workbook()
    sheet = wb.get_sheet(0)
    for row, (text, _) in enumerate(FORMULAS, start=1):
        sheet.set_formula(f"A{row}", text)
    for name, refers_to in NAMES:
        wb.define_name(name, refers_to)
    path = tmp_path_factory.mktemp("ext") / "links.xls"
    wb.save(str(path))
    return path


def test_formulas_and_names_read_back_as_written(saved):
    back = Workbook.open(str(saved))
    assert formulas_of(back) == {(0, row, 0): read for row, (_, read) in enumerate(FORMULAS)}
    assert names_of(back) == sorted(NAMES)


def test_xlrd_reads_the_names_as_areas_of_another_book(saved):
    book = xlrd.open_workbook(str(saved), logfile=open(os.devnull, "w"))
    areas = {n.name: [r.coords for r in n.result.value] for n in book.name_obj_list}
    # xlrd marks a sheet of another book with negative sheet numbers.
    assert areas == {"Rates": [(-4, -3, 0, 9, 1, 2)],
                     "Parts": [(-4, -3, 0, 3, 0, 1), (-4, -3, 4, 5, 2, 3)]}


def libreoffice_formulas(path, outdir):
    """{cell: formula} of the XLSX LibreOffice converts `path` to, each
    "[n]" replaced by the target of external link n."""
    openpyxl = pytest.importorskip("openpyxl")
    libreoffice_convert(str(path), "xlsx", str(outdir), outdir / "profile", check=False)
    book = openpyxl.load_workbook(str(outdir / (path.stem + ".xlsx")))
    targets = [link.file_link.Target for link in book._external_links]

    def resolve(text):
        # LibreOffice renumbers the books by first use but leaves the number
        # of a book's name as it read it (possibly past its own list).
        def target(m):
            n = int(m.group(1))
            return "[" + targets[n - 1] + "]" if n <= len(targets) else m.group(0)
        return re.sub(r"\[(\d+)\]", target, text)

    return {(ws.title, c.coordinate): resolve(c.value) for ws in book.worksheets for row in ws.iter_rows()
            for c in row if c.data_type == "f" and isinstance(c.value, str)}


@pytest.mark.parametrize("kind", ["xls", "xlsx"])
def test_libreoffice_shows_the_books_and_their_sheets(saved, tmp_path, kind):
    require_soffice()
    path = saved
    if kind == "xlsx":
        # Saved beside the XLS: relative paths then mean the same books.
        path = saved.parent / "links_saved.xlsx"
        Workbook.open(str(saved)).save(str(path))
    cells = {cell: text for (_, cell), text in libreoffice_formulas(path, tmp_path).items()}
    # Paths are shown relative to where LibreOffice writes its XLSX, the
    # one written relative to our file's folder included.
    assert re.fullmatch(r"='\[(\.\./)*C:/Data/Book%201\.xls\]Q1 2001'!\$B\$4:\$C\$7", cells["A1"])
    assert re.fullmatch(r"=SUM\(\[(\.\./)*[^]]*/Other\.xls\]Data!A1:B2\)", cells["A2"])
    assert cells["A4"] == "='[file://server/share/x.xls]It''s'!A1"
    # Whole columns of another book LibreOffice shows as an area.
    assert re.fullmatch(r"=\[(\.\./)*up/y\.xls\]S!\$A(\$?1:\$A\$?1048576|:\$A)", cells["A5"])
    assert re.fullmatch(r"=\[(\.\./)*TCM/z\.xls\]S!A1\+Sheet1!A1", cells["A6"])


CORPUS_FILES = ["OOM_alloc.xls", "xlrd-invalid_formula.xls"]


def xlrd_names(path):
    book = xlrd.open_workbook(str(path), logfile=open(os.devnull, "w"))
    out = []
    for n in book.name_obj_list:
        value = n.result.value if n.result is not None and n.result.kind == xlrd.oREF else None
        out.append((n.name, n.scope, repr(value)))
    return sorted(out)


@pytest.mark.parametrize("name", CORPUS_FILES)
def test_real_files_keep_their_references_into_other_books(name, tmp_path):
    path = CORPUS / "real" / name
    require_corpus("real")
    if not path.exists():
        pytest.skip(f"{path.name} is not in the corpus")
    wb = Workbook.open(str(path))
    assert any("[" in text for text in list(formulas_of(wb).values()) + [r for _, r in names_of(wb)])
    # The paths read as paths: no control characters remain.
    assert not any(re.search(r"[\x00-\x1f]", text) for text in formulas_of(wb).values())
    target = tmp_path / name
    wb.save(str(target))
    again = Workbook.open(str(target))
    assert formulas_of(again) == formulas_of(wb)
    mine, theirs = names_of(again), names_of(wb)
    external = [n for n in theirs if "[" in n[1]]
    assert all(n in mine for n in external)
    # The areas of the names as xlrd reads them.
    ours = {n for n in xlrd_names(target) if n[2] != "None"}
    original = {n for n in xlrd_names(path) if n[2] != "None"}
    assert original <= ours


def test_libreoffice_finds_the_same_references_in_a_real_file_saved_again(tmp_path):
    require_soffice()
    path = CORPUS / "real" / "OOM_alloc.xls"
    require_corpus("real")
    if not path.exists():
        pytest.skip(f"{path.name} is not in the corpus")
    (tmp_path / "a").mkdir()
    (tmp_path / "b").mkdir()
    original = tmp_path / "a" / path.name
    shutil.copy(path, original)
    Workbook.open(str(path)).save(str(tmp_path / "b" / path.name))
    theirs = libreoffice_formulas(original, tmp_path / "a")
    ours = libreoffice_formulas(tmp_path / "b" / path.name, tmp_path / "b")
    assert sum("[" in t for t in theirs.values()) > 50
    assert ours == theirs


def xlsx_links(path):
    """[(target, sheet names, defined names)] of the external links of an
    XLSX, as openpyxl reads them, in the order formulas number them."""
    openpyxl = pytest.importorskip("openpyxl")
    book = openpyxl.load_workbook(str(path))
    out = []
    for link in book._external_links:
        ext = link.externalBook
        sheets = list(ext.sheetNames.sheetName) if ext.sheetNames else []
        names = [n.name for n in ext.definedNames or []]
        out.append((link.file_link.Target, sheets, names))
    return book, out


def test_saved_as_xlsx_the_books_become_links(saved, tmp_path):
    # XLSX names another workbook by the number of a link part that holds
    # its path: each book gets one, its formulas and names the number.
    wb = Workbook.open(str(saved))
    wb.save(str(tmp_path / "links.xlsx"))
    book, links = xlsx_links(tmp_path / "links.xlsx")
    targets = [t for t, _, _ in links]
    assert sorted(targets) == sorted(["file:///C:\\Data\\Book%201.xls", "Other.xls", "file:///\\\\server\\share\\x.xls",
                                      "../up/y.xls", "/TCM/z.xls", "%3Cstartup%3E/PERSONAL.XLS"])
    by_target = {t: (sheets, names) for t, sheets, names in links}
    assert by_target["Other.xls"] == (["Data"], ["Total"])
    assert by_target["file:///C:\\Data\\Book%201.xls"] == (["Q1 2001", "Data"], [])
    assert by_target["%3Cstartup%3E/PERSONAL.XLS"] == ([], ["Twice"])

    def resolved(text):
        return re.sub(r"\[(\d+)\]", lambda m: "[" + targets[int(m.group(1)) - 1] + "]", text)

    sheet = book.worksheets[0]
    assert resolved(sheet["A3"].value) == "='[Other.xls]Data'!C3*2"
    assert resolved(sheet["A7"].value) == "=[Other.xls]!Total*2"
    assert resolved(sheet["A4"].value) == "='[file:///\\\\server\\share\\x.xls]It''s'!A1"
    assert resolved(book.defined_names["Rates"].attr_text) == "'[file:///C:\\Data\\Book%201.xls]Q1 2001'!$B$1:$B$9"


def test_xls_to_xlsx_and_back_keeps_every_book(saved, tmp_path):
    # Read back here, the XLSX formulas name the books by number, as XLSX
    # files write them; saved as XLS again they name the same paths.
    wb = Workbook.open(str(saved))
    wb.save(str(tmp_path / "links.xlsx"))
    back = Workbook.open(str(tmp_path / "links.xlsx"))
    assert not any("Other.xls" in t for t in formulas_of(back).values())
    # A second XLSX save writes the links it read back unchanged.
    back.save(str(tmp_path / "again.xlsx"))
    assert formulas_of(Workbook.open(str(tmp_path / "again.xlsx"))) == formulas_of(back)
    assert xlsx_links(tmp_path / "again.xlsx")[1] == xlsx_links(tmp_path / "links.xlsx")[1]
    back.save(str(tmp_path / "again.xls"))
    again = Workbook.open(str(tmp_path / "again.xls"))
    assert formulas_of(again) == formulas_of(wb)
    assert names_of(again) == names_of(wb)


def test_a_real_file_through_xlsx_keeps_its_books_and_values(tmp_path):
    path = CORPUS / "real" / "OOM_alloc.xls"
    require_corpus("real")
    if not path.exists():
        pytest.skip(f"{path.name} is not in the corpus")
    wb = Workbook.open(str(path))
    wb.save(str(tmp_path / "book.xlsx"))
    back = Workbook.open(str(tmp_path / "book.xlsx"))
    cells = formulas_of(wb)
    # The values the cells held stay: they are what is shown until the
    # other books are at hand.
    assert {k: repr(back.get_sheet(k[0]).get_cell_at(k[1], k[2])) for k in cells} == \
        {k: repr(wb.get_sheet(k[0]).get_cell_at(k[1], k[2])) for k in cells}
    back.save(str(tmp_path / "book.xls"))
    assert formulas_of(Workbook.open(str(tmp_path / "book.xls"))) == cells

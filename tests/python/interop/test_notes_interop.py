"""Cell notes through other programs: notes that openpyxl, xlsxwriter and
LibreOffice write read back here as openpyxl reads them (through the comment
queries and the row reader), and a save keeps them: openpyxl reads the same
notes from what we write and LibreOffice opens it."""
import pathlib
import zipfile

import pytest

import tabvell

openpyxl = pytest.importorskip("openpyxl")
xlsxwriter = pytest.importorskip("xlsxwriter")
from openpyxl.comments import Comment  # noqa: E402
from support import corpus_absent, corpus_dir, libreoffice_convert, require_soffice, unavailable

ROOT = pathlib.Path(__file__).resolve().parents[3]
FIXTURES = ROOT / "tests" / "fixtures" / "xlsx" / "notes"
CORPUS = corpus_dir("real")


def author_of(comment):
    """openpyxl's author with its two quirks undone: an empty author element
    reads as the text "None", and names keep the blanks around them (which
    the format's readers drop)."""
    author = comment.author
    return "" if author in (None, "None") else author.strip()


def openpyxl_notes(path):
    """{sheet: sorted [(row, col, author, text)]} as openpyxl reads them."""
    out = {}
    for ws in openpyxl.load_workbook(path):
        # Only the cells openpyxl holds: iter_rows() would make a cell for
        # every position of the sheet's dimension, which some files declare as
        # the whole sheet (17 billion cells).
        notes = [(c.row - 1, c.column - 1, author_of(c.comment), c.comment.text)
                 for c in ws._cells.values() if c.comment is not None]
        out[ws.title] = sorted(notes)
    return out


def our_notes(wb):
    out = {}
    for name in wb.sheet_names:
        sheet = wb.get_sheet(name)
        out[name] = sorted((e.row, e.col, e.comment.author, e.comment.text) for e in sheet.comments)
    return out


def check_queries(wb, expected):
    """Every query agrees with the notes openpyxl reads."""
    for name, notes in expected.items():
        sheet = wb.get_sheet(name)
        assert sheet.comment_count == len(notes)
        assert set(sheet.comment_authors) == {n[2] for n in notes}
        for row, col, author, text in notes:
            at = sheet.get_comment_at(row, col)
            assert (at.author, at.text) == (author, text)
            by_address = sheet.get_comment(openpyxl.utils.get_column_letter(col + 1) + str(row + 1))
            assert (by_address.author, by_address.text) == (author, text)
            assert sheet.has_comment_at(row, col)
        # The row reader attaches each note to its cell (up to the used range).
        last = sheet.used_range[2] if sheet.used_range else 0
        seen = sorted((r.index, c.col, c.comment.author, c.comment.text)
                      for r in sheet.get_rows_batch(0, 1 << 20, include_comments=True)
                      for c in r.cells if c.comment is not None)
        assert seen == [n for n in notes if n[0] <= last]


def cell_values(wb):
    return {name: [(r.index, [(c.col, c.value) for c in r.cells])
                   for r in wb.get_sheet(name).get_rows_batch(0, 1 << 20, include_formulas=True)]
            for name in wb.sheet_names}


def round_trip(path, tmp_path):
    expected = openpyxl_notes(path)
    wb = tabvell.Workbook.open(str(path))
    assert our_notes(wb) == expected
    check_queries(wb, expected)
    out = tmp_path / ("saved_" + pathlib.Path(path).name)
    wb.save(str(out))
    assert openpyxl_notes(out) == expected
    # The cells come back as they were too.
    assert cell_values(tabvell.Workbook.open(str(out))) == cell_values(wb)
    return out


def make_openpyxl(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Notes"
    ws["A1"] = "x"
    ws["A1"].comment = Comment("first line\nsecond line", "Ann")
    ws["C3"].comment = Comment("Grüße — 你好 ✓ & <tags>", "Zoë")
    ws["B2"].comment = Comment("  leading and trailing  ", "")
    many = wb.create_sheet("Many")
    for i in range(300):
        many.cell(row=i + 1, column=1 + i % 5, value=i)
        many.cell(row=i + 1, column=1 + i % 5).comment = Comment(f"note {i}", f"author {i % 7}")
    wb.save(path)


def make_xlsxwriter(path):
    wb = xlsxwriter.Workbook(str(path))
    ws = wb.add_worksheet("Data")
    ws.write("A1", 1)
    ws.write_comment("A1", "shown note", {"author": "Max", "visible": True})
    ws.write_comment("E9", "hidden\nnote", {"author": "Max"})
    other = wb.add_worksheet("Other")
    for r in range(150):
        other.write_comment(r, r % 3, f"c{r} ünïcode", {"author": "Bo"})
    wb.close()


@pytest.mark.parametrize("make", [make_openpyxl, make_xlsxwriter], ids=["openpyxl", "xlsxwriter"])
def test_notes_written_by_peers(make, tmp_path):
    source = tmp_path / (make.__name__ + ".xlsx")
    make(source)
    round_trip(source, tmp_path)


def test_notes_written_by_libreoffice(tmp_path):
    round_trip(FIXTURES / "libreoffice_notes.xlsx", tmp_path)


def test_corpus_files_with_notes_keep_them(tmp_path):
    if not CORPUS.is_dir():
        unavailable(corpus_absent("real"))
    files = []
    for path in sorted(CORPUS.iterdir()):
        if path.suffix.lower() not in (".xlsx", ".xlsm"):
            continue
        try:
            with zipfile.ZipFile(path) as package:
                if not any("comments" in n.lower() for n in package.namelist()):
                    continue
        except zipfile.BadZipFile:
            continue
        try:
            expected = openpyxl_notes(path)
        except Exception:  # noqa: BLE001 - files openpyxl cannot read have their own tests
            continue
        if any(expected.values()):
            files.append(path)
            round_trip(path, tmp_path)
    assert files, "the corpus has files with notes"


def test_rows_report_note_cells_without_values(tmp_path):
    # xlsxwriter stores no cell for a note on an empty cell.
    path = tmp_path / "sparse.xlsx"
    book = xlsxwriter.Workbook(str(path))
    ws = book.add_worksheet("S")
    ws.write("A3", "x")
    ws.write_comment("B1", "on an empty cell", {"author": "Ann"})
    ws.write_comment("A6", "below the used rows", {"author": "Ann"})
    book.close()
    sheet = tabvell.Workbook.open(str(path)).get_sheet("S")
    cells = {(r.index, c.col): c for r in sheet.get_rows_batch(0, 10, include_comments=True) for c in r.cells}
    assert sorted(cells) == [(0, 1), (2, 0)]
    assert cells[(0, 1)].value == "" and cells[(0, 1)].comment.text == "on an empty cell"
    # The note below the last used row is still a note of the sheet.
    assert sheet.get_comment("A6").text == "below the used rows"
    plain = {(r.index, c.col) for r in sheet.get_rows_batch(0, 10) for c in r.cells}
    assert plain == {(2, 0)}


def test_libreoffice_opens_what_we_save(tmp_path):
    require_soffice()
    source = tmp_path / "peer.xlsx"
    make_openpyxl(source)
    ours = round_trip(source, tmp_path)
    profile = tmp_path / "profile"
    (profile / "user").mkdir(parents=True)
    out = tmp_path / "lo"
    libreoffice_convert(str(ours), "xlsx", str(out), profile, timeout=900)
    converted = openpyxl_notes(out / ours.name)
    # LibreOffice keeps every note's cell and text (it drops authors on save).
    assert {k: [(r, c, t) for r, c, _, t in v] for k, v in converted.items()} == \
        {k: [(r, c, t) for r, c, _, t in v] for k, v in openpyxl_notes(source).items()}


def vml_boxes(path):
    """The style and anchor of each note shape of an XLSX's VML drawings."""
    import re
    out = []
    with zipfile.ZipFile(path) as z:
        for name in sorted(n for n in z.namelist() if n.endswith(".vml")):
            text = z.read(name).decode("utf-8", "replace")
            for shape in re.findall(r"<v:shape .*?</v:shape>", text, re.S):
                if 'ObjectType="Note"' in shape:
                    style = re.search(r"style='([^']*)'", shape).group(1)
                    box = [p for p in style.split(";") if p.split(":")[0] in ("margin-left", "margin-top", "width",
                                                                              "height")]
                    out.append((box, re.search(r"<x:Anchor>\s*([^<]*?)\s*</x:Anchor>", shape).group(1)))
    return out


def test_note_boxes_keep_their_size_through_xls_and_back(tmp_path):
    # Rows of 12.75 points (17 pixels) hold a box's top edge at a fraction
    # of a pixel once it went through XLS, which counts 256ths of a row.
    book = openpyxl.Workbook()
    ws = book.active
    for row in range(1, 30):
        ws.row_dimensions[row].height = 12.75
    for row, col in ((2, 2), (7, 4), (13, 1)):
        note = Comment(f"note at {row},{col}", "me")
        note.width, note.height = 194, 25
        ws.cell(row, col).comment = note
    path = tmp_path / "source.xlsx"
    book.save(path)
    boxes = []
    for trip in range(3):
        xls, xlsx = tmp_path / f"trip{trip}.xls", tmp_path / f"trip{trip}.xlsx"
        tabvell.Workbook.open(str(path)).save(str(xls))
        tabvell.Workbook.open(str(xls)).save(str(xlsx))
        boxes.append(vml_boxes(xlsx))
        path = xlsx
    assert len(boxes[0]) == 3
    assert boxes[1] == boxes[0] and boxes[2] == boxes[0]

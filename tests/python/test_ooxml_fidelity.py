"""What other programs' OOXML files hold and a save used to lose or change:
escaped texts that grew at every save, a table's own filter criteria in
XLSB, packages whose item names use backslashes, comment threads, and
what an open of a damaged package passes over, which every save names.
Fixtures: tests/fixtures/xlsx/fidelity (gen_fidelity.py)."""
import re
import warnings
import zipfile
from pathlib import Path

import pytest

from tabvell import Workbook

FIDELITY = Path(__file__).resolve().parents[1] / "fixtures" / "xlsx" / "fidelity"
MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"


def saved_through(source, kinds, tmp_path):
    """`source` opened and saved as each of `kinds` in turn; the last path."""
    path = source
    for i, kind in enumerate(kinds):
        out = tmp_path / f"save{i}.{kind}"
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            Workbook.open(str(path)).save(str(out))
        path = out
    return path


def escaped_texts(path):
    wb = Workbook.open(str(path))
    ws = wb.get_sheet(0)
    table = ws.tables[0]
    dv = ws.data_validations[0]
    setup = ws.page_setup
    return {
        "sheet": wb.sheet_names,
        "names": sorted(n.name for n in wb.named_ranges),
        "columns": [c.name for c in table.columns],
        "label": table.columns[0].totals_row_label,
        "author": ws.comment_authors,
        "validation": [dv.input_title, dv.input_message, dv.error_title, dv.error_message],
        "header": [setup.odd_header, setup.odd_footer],
    }


EXPECTED_TEXTS = {
    "sheet": ["Data_x0031_"],  # written with its underscore escaped
    "names": ["NameA"],
    "columns": ["Handle\nBars", "Lit_x0041_", "Column3"],
    "label": "Total\there",
    "author": ["Ann\rLee"],
    "validation": ["Pick\none", "1\tto 9", "Bad\nvalue", "Out\nof range"],
    "header": ["&CHead\nline", "&LFoot_x0042_"],
}


@pytest.mark.parametrize("kinds", [(), ("xlsx",) * 3, ("xlsb", "xlsx", "xlsx"), ("xlsx", "xlsb", "xlsx")],
                         ids=["read", "xlsx3", "xlsb-xlsx", "xlsx-xlsb-xlsx"])
def test_escaped_texts_are_decoded_once_and_encoded_once(kinds, tmp_path):
    source = FIDELITY / "escaped_texts.xlsx"
    assert escaped_texts(saved_through(source, kinds, tmp_path)) == EXPECTED_TEXTS


def test_escaped_texts_stand_alike_in_every_xlsx_save(tmp_path):
    """The markup of the third save is the first's: no escape of an escape."""
    first = saved_through(FIDELITY / "escaped_texts.xlsx", ("xlsx",), tmp_path)
    third_dir = tmp_path / "third"
    third_dir.mkdir()
    third = saved_through(first, ("xlsx", "xlsx"), third_dir)
    with zipfile.ZipFile(first) as a, zipfile.ZipFile(third) as b:
        for name in a.namelist():
            assert a.read(name) == b.read(name), name
        text = b"".join(b.read(n) for n in b.namelist() if n.endswith(".xml"))
    assert b"_x005F_x005F_" not in text
    assert b'name="Handle&#10;Bars"' in text and b"Lit_x005F_x0041_" in text


def test_escaped_table_columns_as_openpyxl_reads_them(tmp_path):
    """openpyxl decodes a table's column names: it reads the third save's
    as it reads the source's, and as we do."""
    openpyxl = pytest.importorskip("openpyxl")
    source = FIDELITY / "escaped_texts.xlsx"
    third = saved_through(source, ("xlsx",) * 3, tmp_path)

    def columns(path):
        (table,) = openpyxl.load_workbook(path).worksheets[0].tables.values()
        return [c.name for c in table.tableColumns]

    assert columns(third) == columns(source) == EXPECTED_TEXTS["columns"]


def test_names_with_control_characters_from_xls_keep_through_xlsx_saves(tmp_path):
    """XLS holds names with characters XML cannot: each XLSX save escapes
    them once, and a literal escape stays literal."""
    wb = Workbook()
    wb.get_sheet(0).set_cell("A1", 1)
    names = ["a\x01b", "c_x0041_d"]
    for name in names:
        wb.define_name(name, "Sheet1!$A$1")
    wb.save(str(tmp_path / "names.xls"))
    third = saved_through(tmp_path / "names.xls", ("xlsx",) * 3, tmp_path)
    assert sorted(n.name for n in Workbook.open(str(third)).named_ranges) == names


@pytest.mark.parametrize("kinds", [(), ("xlsb",), ("xlsb", "xlsb"), ("xlsb", "xlsx"), ("xlsx",)])
def test_table_filter_keeps_its_hidden_rows_the_filters(kinds, tmp_path):
    """Rows hidden by the table's own filter are no rows hidden by hand:
    SUBTOTAL(9) passes over them after every save."""
    wb = Workbook.open(str(saved_through(FIDELITY / "table_filter.xlsx", kinds, tmp_path)))
    wb.calculate()
    assert wb.get_sheet(0).get_calculated_value("D1").as_number() == 5


def test_table_filter_criteria_written_to_xlsx_from_xlsb(tmp_path):
    path = saved_through(FIDELITY / "table_filter.xlsx", ("xlsb", "xlsx"), tmp_path)
    with zipfile.ZipFile(path) as z:
        table = z.read("xl/tables/table1.xml").decode()
    assert re.search(r'<autoFilter ref="A1:B6"><filterColumn colId="0"><filters><filter val="e"/>', table), table


def with_backslashes(source, target, root=""):
    """The package at `source` with its item names separated by backslashes
    (and begun with `root`)."""
    with zipfile.ZipFile(source) as src, zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as dst:
        for info in src.infolist():
            name = info.filename
            if name != "[Content_Types].xml":
                name = root + name.replace("/", "\\")
            dst.writestr(name, src.read(info.filename))
    return target


@pytest.mark.parametrize("kind,source,root", [
    ("xlsx", "backslash_names.xlsx", ""),
    # Relationship targets relative, absolute and mixed, and the content
    # types' part names, with backslashes.
    ("xlsx", "backslash_targets.xlsx", ""),
    ("xlsb", "backslash_names.xlsx", ""),
    # Item names begun with a backslash: still told from XLSX.
    ("xlsb", "backslash_names.xlsx", "\\"),
])
def test_backslash_names_read_like_slashes(kind, source, root, tmp_path):
    """A package whose item names or targets use backslashes opens as the
    format it is, with its chart and notes, and saves them."""
    source = FIDELITY / source
    if kind == "xlsb":
        source = with_backslashes(saved_through(source, ("xlsb",), tmp_path), tmp_path / "backslashes.xlsb", root)
    for path in (source, saved_through(source, (kind,), tmp_path)):
        ws = Workbook.open(str(path)).get_sheet(0)
        assert len(ws.charts) == 1
        assert [(c.row, c.col, c.comment.text) for c in ws.comments] == [(0, 0, "first note"),
                                                                         (1, 0, "second note")]


def threads_in(path):
    with zipfile.ZipFile(path) as z:
        names = [n for n in z.namelist() if n.startswith("xl/threadedComments/")]
        refs = [re.findall(r'<threadedComment ref="([A-Z0-9]+)"', z.read(n).decode()) for n in names]
        types = z.read("[Content_Types].xml").decode()
        rels = z.read(rels_name).decode() if (rels_name := "xl/worksheets/_rels/sheet1.xml.rels") in z.namelist() else ""
        persons = [n for n in z.namelist() if n.startswith("xl/persons/")]
    return refs, ("threadedcomments+xml" in types, "/threadedComment\"" in rels, persons)


def test_threads_kept_through_xlsx_saves(tmp_path):
    once = saved_through(FIDELITY / "threaded_comments.xlsx", ("xlsx",), tmp_path)
    refs, (typed, related, persons) = threads_in(once)
    assert refs == [["A1", "A1", "A2"]] and typed and related and persons == ["xl/persons/person.xml"]
    twice_dir = tmp_path / "again"
    twice_dir.mkdir()
    twice = saved_through(once, ("xlsx",), twice_dir)
    with zipfile.ZipFile(once) as a, zipfile.ZipFile(twice) as b:
        assert {n: a.read(n) for n in a.namelist()} == {n: b.read(n) for n in b.namelist()}


def test_threads_go_with_their_notes(tmp_path):
    """A note removed takes its thread and replies along; the last one, the
    thread part and its relationship."""
    wb = Workbook.open(str(FIDELITY / "threaded_comments.xlsx"))
    ws = wb.get_sheet(0)

    def remove_note(row):
        (path,) = [i for i, d in enumerate(ws.drawings) if d.comment is not None and d.comment.row == row]
        ws.remove_drawing([path])

    remove_note(0)
    wb.save(str(tmp_path / "one.xlsx"))
    assert threads_in(tmp_path / "one.xlsx")[0] == [["A2"]]
    remove_note(1)
    wb.save(str(tmp_path / "none.xlsx"))
    refs, (typed, related, _) = threads_in(tmp_path / "none.xlsx")
    assert refs == [] and not typed and not related


@pytest.mark.parametrize("kind", ["xlsb", "xls"])
def test_threads_left_out_are_named_in_the_save_warnings(kind, tmp_path):
    wb = Workbook.open(str(FIDELITY / "threaded_comments.xlsx"))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        wb.save(str(tmp_path / f"out.{kind}"))
    assert any("(threaded comment authors, threaded comments)" in str(w.message) for w in caught), \
        [str(w.message) for w in caught]
    # The notes that stand for the threads are saved.
    assert Workbook.open(str(tmp_path / f"out.{kind}")).get_sheet(0).comment_count == 2


def damaged_copy(source, target, part, damage):
    """The package at `source` with `part` replaced by damage(its bytes)."""
    with zipfile.ZipFile(source) as src, zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as dst:
        for info in src.infolist():
            data = src.read(info.filename)
            dst.writestr(info.filename, damage(data) if info.filename == part else data)
    return target


# A package of our own (chart, notes at A1 and A2 of sheet 'S') with one part
# damaged: what the open passes over is named in the warnings of every save,
# in every format. A chart part that does not parse is kept as read, frame
# and part, so only the XLS save, which has no form for it, names it (as it
# names every anchor kept as read).
NOT_XML = lambda d: b"\x00not xml"  # noqa: E731
CUT = lambda d: d[:len(d) // 2]  # noqa: E731
LOST = [
    ("xlsx", "xl/drawings/drawing1.xml", NOT_XML,
     "sheet 'S': the drawing part xl/drawings/drawing1.xml does not parse and is not saved", ["comment"] * 2),
    ("xlsb", "xl/drawings/drawing1.xml", NOT_XML,
     "sheet 'S': the drawing part xl/drawings/drawing1.xml does not parse and is not saved", ["comment"] * 2),
    ("xlsx", "xl/comments1.xml", lambda d: d.replace(b"second note</t>", b"second note</x>"),
     "sheet 'S': the comments part xl/comments1.xml does not parse past its damage; the notes after it are not "
     "saved", ["chart", "comment"]),
    ("xlsx", "xl/comments1.xml", lambda d: d.replace(b'ref="A2"', b'ref="ZZZZ0"'),
     "sheet 'S': the note at 'ZZZZ0' in the comments part xl/comments1.xml names no cell and is not saved",
     ["chart", "comment"]),
    ("xlsx", "xl/charts/chart1.xml", CUT, None, ["raw", "comment", "comment"]),
    ("xlsb", "xl/charts/chart1.xml", CUT, None, ["raw", "comment", "comment"]),
]


@pytest.mark.parametrize("kind,part,damage,lost,drawings", LOST,
                         ids=["drawing-xlsx", "drawing-xlsb", "comments", "note-at-no-cell", "chart-xlsx",
                              "chart-xlsb"])
def test_what_an_open_passes_over_every_save_names(kind, part, damage, lost, drawings, tmp_path):
    ours = saved_through(FIDELITY / "backslash_targets.xlsx", (kind,), tmp_path)
    wb = Workbook.open(str(damaged_copy(ours, tmp_path / f"damaged.{kind}", part, damage)))
    for out in ("xlsx", "xlsb", "xls"):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            wb.save(str(tmp_path / f"out.{out}"))
        said = [str(w.message) for w in caught]
        if lost:
            assert said.count(lost) == 1, (out, said)
        else:
            # Kept as read by the package saves, which say nothing of it.
            assert all(part not in w for w in said), (out, said)
            assert (out == "xls") == any("1 drawings kept as read" in w for w in said), (out, said)
        back = Workbook.open(str(tmp_path / f"out.{out}")).get_sheet(0)
        assert [back.get_cell(a).to_python() for a in ("A1", "A2", "A3", "A4")] == [1.0, 3.0, 2.0, 5.0]
        assert [d.kind for d in back.drawings] == [k for k in drawings if out != "xls" or k != "raw"], out


def test_a_shared_workbooks_revision_log_is_named_at_every_save(tmp_path):
    """The open reads no revision log (its ids name sheets as a save does
    not number them), and every save says it is left out."""
    ours = saved_through(FIDELITY / "backslash_targets.xlsx", ("xlsx",), tmp_path)
    rel = (b'<Relationship Id="rId99" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
           b'revisionHeaders" Target="revisions/revisionHeaders.xml"/></Relationships>')
    shared = damaged_copy(ours, tmp_path / "shared.xlsx", "xl/_rels/workbook.xml.rels",
                          lambda d: d.replace(b"</Relationships>", rel))
    with zipfile.ZipFile(shared, "a") as z:
        z.writestr("xl/revisions/revisionHeaders.xml", f'<headers xmlns="{MAIN_NS}" guid="{{0}}"/>')
    wb = Workbook.open(str(shared))
    for out in ("xlsx", "xlsb", "xls"):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            wb.save(str(tmp_path / f"out.{out}"))
        assert [str(w.message) for w in caught] == [
            "the part xl/revisions/revisionHeaders.xml (the revision log of a shared workbook) is not saved: the "
            "open does not read it"], out


@pytest.mark.parametrize("kind,part,said", [
    ("xlsx", "xl/worksheets/sheet1.xml", "sheet 'S' is not saved: its part xl/worksheets/sheet1.xml is missing"),
    ("xlsb", "xl/worksheets/sheet1.bin",
     "sheet 'S': its part xl/worksheets/sheet1.bin is missing; the sheet is saved empty"),
])
def test_a_sheet_whose_part_is_missing_is_named_at_every_save(kind, part, said, tmp_path):
    ours = saved_through(FIDELITY / "backslash_targets.xlsx", (kind,), tmp_path)
    # A second sheet, so that the package still holds one to open.
    wb = Workbook.open(str(ours))
    wb.add_sheet("T")
    wb.save(str(tmp_path / f"two.{kind}"))
    with zipfile.ZipFile(tmp_path / f"two.{kind}") as src, zipfile.ZipFile(tmp_path / f"gone.{kind}", "w") as dst:
        for name in src.namelist():
            if name != part:
                dst.writestr(name, src.read(name))
    wb = Workbook.open(str(tmp_path / f"gone.{kind}"))
    for out in ("xlsx", "xlsb", "xls"):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            wb.save(str(tmp_path / f"out.{out}"))
        assert said in [str(w.message) for w in caught], out


def test_a_clean_package_names_no_loss_at_its_saves(tmp_path):
    wb = Workbook.open(str(saved_through(FIDELITY / "backslash_targets.xlsx", ("xlsx",), tmp_path)))
    for out in ("xlsx", "xlsb", "xls"):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            wb.save(str(tmp_path / f"clean.{out}"))
        assert [str(w.message) for w in caught if "not saved" in str(w.message)] == [], out


def test_notes_read_alike_in_every_form(tmp_path):
    """Notes of the plain forms and of the forms only the full reader takes,
    one after another in one part: a note given up halfway (run properties
    after a plain run, an escaped reference) is read whole from its start,
    and the plain notes after it are read as before."""
    import hostile_packages
    notes = [  # attributes, text markup, (row, author, text) read or None
        ('ref="A1" authorId="0"', "<t>plain</t>", (0, "Ann", "plain")),
        ('ref="A2" authorId="1"', "<r><t>a</t></r> <r><t>b</t></r>", (1, "Bo", "ab")),
        ('ref="A3" authorId="0"', "<r><t>x</t></r><r><rPr><b/></rPr><t>y</t></r>", (2, "Ann", "xy")),
        ('ref="A4" authorId="1"', "<t>a&amp;b_x000D_c</t>", (3, "Bo", "a&b\rc")),
        ('ref="A&#53;" authorId="0"', "<t>escaped ref</t>", (4, "Ann", "escaped ref")),
        ('ref="ZZZ" authorId="0"', "<t>no cell</t>", None),
        ('ref="A6" authorId="9"', '<t xml:space="preserve"> s </t>', (5, "", " s ")),
        ('authorId="0" ref="A7"', "\n <t>after</t>\n", (6, "Ann", "after")),
        ('ref="A8" authorId="1"', '<r><t>q</t></r><rPh sb="0" eb="1"><t>Q</t></rPh>', (7, "Bo", "q")),
    ]
    part = "".join(f"<comment {attrs}><text>{body}</text></comment>" for attrs, body, _ in notes)
    path = tmp_path / "notes.xlsx"
    path.write_bytes(hostile_packages.notes_package(part, "<author>Ann</author><author>B_x006F_</author>"))
    want = [(row, 0, author, text) for _, _, read in notes if read for row, author, text in [read]]
    for source in (path, saved_through(path, ("xlsx",), tmp_path)):
        s = Workbook.open(str(source)).get_sheet(0)
        assert [(e.row, e.col, e.comment.author, e.comment.text) for e in s.comments] == want

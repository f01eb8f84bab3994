"""Formulas and names of an XLS file that point where readers easily go
wrong (lo_links.xls: made by LibreOffice, then edited; see
tests/fixtures/xls/generate_links.py). References to a deleted sheet read as
#REF!, as LibreOffice reads them, and evaluate to #REF!; references into
another workbook keep their "$"; a DDE link's formula is kept; a name with
an empty definition stays; and a save writes no name defined as itself, so
that xlrd reads the whole file and finds every name."""
from pathlib import Path

import pytest

from tabvell import Workbook

xlrd = pytest.importorskip("xlrd")

FIXTURES = Path(__file__).resolve().parents[2] / "fixtures" / "xls"
SOURCE = FIXTURES / "lo_links.xls"


def oracle():
    """LibreOffice's reading: {("cell", sheet, cell) or ("name", scope, name): (text, value)}."""
    out = {}
    for line in (FIXTURES / "lo_links.tsv").read_text(encoding="utf-8").splitlines():
        kind, where, what, text, value = line.split("\t")
        out[(kind, where, what)] = (text, value)
    return out


def formulas_of(wb):
    sheet = wb.get_sheet("Main")
    return {f"A{f.row + 1}": f.formula for f in sheet.formula_cells}


def names_of(wb):
    scope = {i: name for i, name in enumerate(wb.sheet_names)}
    return {(scope.get(n.sheet_index, ""), n.name): n.refers_to for n in wb.named_ranges}


def test_deleted_sheets_read_and_evaluate_as_libreoffice_has_them():
    wb = Workbook.open(str(SOURCE))
    ours, names = formulas_of(wb), names_of(wb)
    lo = oracle()
    gone = [key for key, (text, _) in lo.items() if "#REF!" in text]
    assert len(gone) == 5
    for kind, where, what in gone:
        text = lo[(kind, where, what)][0]
        if kind == "cell":
            assert ours[what] == text, what
        else:
            assert names[(where, what)] == text, what
    wb.calculate()
    main = wb.get_sheet("Main")
    for cell in ("A1", "A2", "A7", "A9"):
        assert lo[("cell", "Main", cell)][1] == "#REF!"
        assert main.get_calculated_value(cell).to_python() == "#REF!", cell


def test_links_to_other_books_keep_their_references():
    ours = formulas_of(Workbook.open(str(SOURCE)))
    lo = oracle()
    # The book as the file names it (a path here, a number in LibreOffice's
    # XLSX), then the same sheet and cells with the same "$".
    for cell in ("A4", "A5"):
        theirs = lo[("cell", "Main", cell)][0].replace("=[1]", "=")
        book, _, rest = ours[cell].partition("]")
        assert book.startswith("='[") and rest.replace("'!", "!", 1) == theirs[1:], cell
    # The DDE link's item, which is no name, stands quoted after the link.
    assert ours["A6"] == "=[IDT|IMKB]!'BRISA.IS,GLOT,1,0,2,'"


def test_every_name_is_kept_and_a_save_reads_whole_in_xlrd(tmp_path):
    source = xlrd.open_workbook(str(SOURCE))
    wanted = sorted((n.name, n.scope) for n in source.name_obj_list)
    wb = Workbook.open(str(SOURCE))
    assert names_of(wb)[("", "Empty")] == ""
    assert sorted((n.name, -1 if n.sheet_index is None else n.sheet_index) for n in wb.named_ranges) == wanted
    saved = tmp_path / "links.xls"
    wb.save(str(saved))
    # xlrd refuses a file with a name defined as itself; Keep's OnKeep is
    # defined as the workbook's OnKeep.
    back = xlrd.open_workbook(str(saved))
    assert sorted((n.name, n.scope) for n in back.name_obj_list) == wanted
    by_scope = {(n.name, n.scope): n for n in back.name_obj_list}
    assert by_scope[("OnKeep", 1)].result.value == by_scope[("OnKeep", -1)].result.value
    assert by_scope[("Empty", -1)].raw_formula == b""

"""Formula text as files store it: the calls of functions newer than the
binary format carry their prefix, and calls already prefixed stay as
written. The stored forms expected are the project's own (the table below);
xlsxwriter is compared on the names both of us prefix, so that a release of
it that lists more names changes no verdict here."""
import re
import zipfile

import openpyxl
import pytest

from tabvell import Workbook

xlsxwriter = pytest.importorskip("xlsxwriter")

# Formula as typed, formula as stored. Every function newer than the binary
# format that the function catalogue does not evaluate is here, and some it
# does; ANCHORARRAY and SINGLE are also the stored forms of "#" and "@".
STORED = [
    ('REGEXTEST(A1,"[0-9]+")', '_xlfn.REGEXTEST(A1,"[0-9]+")'),
    ('REGEXEXTRACT(A1,"[a-z]+",1)', '_xlfn.REGEXEXTRACT(A1,"[a-z]+",1)'),
    ('regexreplace(A1,"a","b")', '_xlfn.regexreplace(A1,"a","b")'),
    ("GROUPBY(A1:A9,B1:B9,SUM)", "_xlfn.GROUPBY(A1:A9,B1:B9,SUM)"),
    ("PIVOTBY(A1:A9,B1:B9,C1:C9,SUM)", "_xlfn.PIVOTBY(A1:A9,B1:B9,C1:C9,SUM)"),
    ('TRANSLATE(A1,"en","de")', '_xlfn.TRANSLATE(A1,"en","de")'),
    ("DETECTLANGUAGE(A1)", "_xlfn.DETECTLANGUAGE(A1)"),
    ('IMPORTCSV("data.csv")', '_xlfn.IMPORTCSV("data.csv")'),
    ('IMPORTTEXT("data.txt")', '_xlfn.IMPORTTEXT("data.txt")'),
    ("ARRAYTOTEXT(A1:B2)", "_xlfn.ARRAYTOTEXT(A1:B2)"),
    ("VALUETOTEXT(A1,1)", "_xlfn.VALUETOTEXT(A1,1)"),
    ('QUERYSTRING(A1:B2)', '_xlfn.QUERYSTRING(A1:B2)'),
    ("ANCHORARRAY(B1)", "_xlfn.ANCHORARRAY(B1)"),
    ("SUM(B1#)", "SUM(_xlfn.ANCHORARRAY(B1))"),
    ("SINGLE(A1:A9)", "_xlfn.SINGLE(A1:A9)"),
    ("@A1:A9", "_xlfn.SINGLE(A1:A9)"),
    ("CONCAT(A1,B1)", "_xlfn.CONCAT(A1,B1)"),
    ("XLOOKUP(1,A1:A9,B1:B9)", "_xlfn.XLOOKUP(1,A1:A9,B1:B9)"),
    ("SORT(A1:A9)", "_xlfn._xlws.SORT(A1:A9)"),
    ("_xlws.FILTER(A1:A9,B1:B9)", "_xlfn._xlws.FILTER(A1:A9,B1:B9)"),
    ("SUM(1)+_xlfn.CONCAT(1)", "SUM(1)+_xlfn.CONCAT(1)"),
    ("_xlfn.REGEXTEST(A1,B1)", "_xlfn.REGEXTEST(A1,B1)"),
    ("SUM(A1:A9)", "SUM(A1:A9)"),
    ("MYFUNC(1)", "MYFUNC(1)"),
]


def stored_formulas(path):
    with zipfile.ZipFile(path) as z:
        xml = z.read("xl/worksheets/sheet1.xml").decode()
    return [f.replace("&quot;", '"') for f in re.findall(r"<f[^>]*>([^<]*)</f>", xml)]


def formulas_read_by_openpyxl(path):
    """Column A's formulas (an array formula's text for a dynamic array)."""
    sheet = openpyxl.load_workbook(path).active
    values = [sheet.cell(row=r, column=1).value for r in range(1, sheet.max_row + 1)]
    return [getattr(v, "text", v) for v in values]


def test_typed_formulas_are_stored_in_the_form_the_table_gives(tmp_path):
    ours = Workbook()
    sheet = ours.get_sheet(0)
    for row, (typed, _) in enumerate(STORED, start=1):
        sheet.set_formula("A%d" % row, "=" + typed)
    ours.save(str(tmp_path / "ours.xlsx"))
    assert formulas_read_by_openpyxl(tmp_path / "ours.xlsx") == ["=" + stored for _, stored in STORED]


def test_a_file_of_another_writer_is_saved_again_in_the_stored_form(tmp_path):
    # xlsxwriter prefixes the names it lists (an older one leaves a name it
    # does not know without the prefix): whichever it wrote, the save stores
    # the table's form. (It prefixes a name written with its prefix once
    # more, so those are left out.)
    cases = [(typed, stored) for typed, stored in STORED if "_xl" not in typed]
    theirs = xlsxwriter.Workbook(str(tmp_path / "theirs.xlsx"), {"use_future_functions": True})
    their_sheet = theirs.add_worksheet()
    for row, (typed, _) in enumerate(cases):
        their_sheet.write_formula(row, 0, "=" + typed)
    theirs.close()
    Workbook.open(str(tmp_path / "theirs.xlsx")).save(str(tmp_path / "again.xlsx"))
    assert formulas_read_by_openpyxl(tmp_path / "again.xlsx") == ["=" + stored for _, stored in cases]


def test_names_both_prefix_are_stored_as_xlsxwriter_stores_them(tmp_path):
    names = sorted(pytest.importorskip("xlsxwriter.worksheet").FUTURE_FUNCTIONS)
    formulas = ["=%s(1)" % n for n in names]
    ours = Workbook()
    sheet = ours.get_sheet(0)
    theirs = xlsxwriter.Workbook(str(tmp_path / "theirs.xlsx"), {"use_future_functions": True})
    their_sheet = theirs.add_worksheet()
    for row, f in enumerate(formulas):
        sheet.set_formula("A%d" % (row + 1), f)
        their_sheet.write_formula(row, 0, f)
    ours.save(str(tmp_path / "ours.xlsx"))
    theirs.close()
    got, want = stored_formulas(tmp_path / "ours.xlsx"), stored_formulas(tmp_path / "theirs.xlsx")
    assert len(got) == len(want) == len(formulas)
    both = [(name, g, w) for name, g, w in zip(names, got, want) if g != "%s(1)" % name and w != "%s(1)" % name]
    assert both and all(g == w for _, g, w in both), [b for b in both if b[1] != b[2]]

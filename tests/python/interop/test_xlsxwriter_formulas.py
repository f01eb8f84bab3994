"""Formula text as files store it, against xlsxwriter: the calls of functions
newer than the binary format carry the prefix xlsxwriter writes for them
(with use_future_functions), and calls already prefixed stay as written."""
import re
import zipfile

import pytest

from tabvell import Workbook

xlsxwriter = pytest.importorskip("xlsxwriter")
FUTURE = pytest.importorskip("xlsxwriter.worksheet").FUTURE_FUNCTIONS

# Names xlsxwriter knows that the function catalogue does not: written as
# they are, like any unknown name.
UNKNOWN = {"ANCHORARRAY", "ARRAYTOTEXT", "QUERYSTRING", "SINGLE", "VALUETOTEXT"}


def stored_formulas(path):
    with zipfile.ZipFile(path) as z:
        xml = z.read("xl/worksheets/sheet1.xml").decode()
    return re.findall(r"<f[^>]*>([^<]*)</f>", xml)


def test_newer_functions_are_stored_with_the_prefix_xlsxwriter_gives(tmp_path):
    names = sorted(FUTURE)
    formulas = ["=%s(1)" % n for n in names] + ["=SUM(1)+_xlfn.CONCAT(1)", "=_xlws.SORT(A1)"]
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
    for name, g, w in zip(names, got, want):
        assert g == ("%s(1)" % name if name in UNKNOWN else w), name
    assert got[len(names):] == ["SUM(1)+_xlfn.CONCAT(1)", "_xlfn._xlws.SORT(A1)"]

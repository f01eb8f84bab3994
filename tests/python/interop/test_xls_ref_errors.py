"""Formulas whose references were deleted (a cell, an area, a cell or area
of another sheet) keep them as deleted references: the open shows each as
#REF!, they calculate to #REF!, an XLS save writes them as tokens of
deleted references again (LibreOffice reads the save as it reads the
file; an error constant in their place reads there as no operand), and
the XLSX and XLSB saves keep the text."""
import re
import struct
import sys
import warnings
import zipfile
from pathlib import Path

import pytest

from tabvell import Workbook

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from support import ROOT, libreoffice_convert, plain, xls_records  # noqa: E402

SOURCE = ROOT / "tests" / "fixtures" / "xls" / "ref_errors.xls"
TEXTS = ['=IF(#REF!="","",#REF!)', "=ERROR.TYPE(#REF!)", "=SUM(#REF!)", "=#REF!+1", "=SUM(#REF!)",
         "=IF(ISERROR(#REF!),0,1)"]


# Token sizes (key included) by key without its class bits, for the tokens
# these formulas are written with; a string's is read from it.
SIZES = {0x03: 1, 0x0B: 1, 0x16: 1, 0x19: 4, 0x1C: 2, 0x1E: 3, 0x21: 3, 0x22: 4, 0x24: 5, 0x25: 9, 0x2A: 5,
         0x2B: 9, 0x3A: 7, 0x3B: 11, 0x3C: 7, 0x3D: 11}


def formula_tokens(path):
    """Per FORMULA record of the first sheet: its deleted-reference tokens
    (by key without the class bits), and "error" for each #REF! error
    constant, in order."""
    out = []
    for kind, body, substreams in xls_records(path):
        if kind != 0x0006 or substreams != (0x0010,) or len(out) == len(TEXTS):
            continue
        size, = struct.unpack_from("<H", body, 20)
        rgce, at, found = body[22:22 + size], 0, []
        while at < len(rgce):
            key = rgce[at] if rgce[at] < 0x20 else (rgce[at] & 0x1F) | 0x20
            if key in (0x2A, 0x2B, 0x3C, 0x3D):
                found.append(hex(key))
            elif key == 0x1C and rgce[at + 1] == 0x17:
                found.append("error")
            at += 3 + rgce[at + 1] * (1 + (rgce[at + 2] & 1)) if key == 0x17 else SIZES[key]
        out.append(found)
    return out


def formulas(path):
    sheet = Workbook.open(str(path)).get_sheet(0)
    return [sheet.get_formula_at(row, 1) for row in range(len(TEXTS))]


def libreoffice_formulas(path, folder, profile):
    """The formulas of the first sheet as LibreOffice's XLSX of the file
    holds them."""
    folder.mkdir()
    copy = folder / ("book" + Path(path).suffix)
    copy.write_bytes(Path(path).read_bytes())
    libreoffice_convert(copy, "xlsx", folder / "out", profile)
    with zipfile.ZipFile(folder / "out" / "book.xlsx") as z:
        sheet = z.read("xl/worksheets/sheet1.xml").decode()
    return [f.replace("&quot;", '"') for f in re.findall(r"<f[^>]*>([^<]*)</f>", sheet)]


def test_deleted_references_read_calculate_and_save_as_read(tmp_path):
    assert formulas(SOURCE) == TEXTS
    wb = Workbook.open(str(SOURCE))
    wb.calculate()
    sheet = wb.get_sheet(0)
    assert [plain(sheet.get_calculated_value_at(row, 1)) for row in range(len(TEXTS))] == \
        ["#REF!", 4, "#REF!", "#REF!", "#REF!", 0]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        for ext in ("xls", "xlsx", "xlsb"):
            wb.save(str(tmp_path / f"saved.{ext}"))
    # The deleted references of the file come back as deleted references
    # (of a cell: the text does not say an area's or another sheet's), and
    # no error constant stands in for any.
    assert formula_tokens(tmp_path / "saved.xls") == [["0x2a"] * len(f) for f in formula_tokens(SOURCE)]
    for ext in ("xls", "xlsx", "xlsb"):
        assert formulas(tmp_path / f"saved.{ext}") == TEXTS, ext
    again = tmp_path / "again.xls"
    Workbook.open(str(tmp_path / "saved.xls")).save(str(again))
    assert formula_tokens(again) == formula_tokens(tmp_path / "saved.xls")


def test_libreoffice_reads_the_xls_save_as_it_reads_the_file(tmp_path):
    Workbook.open(str(SOURCE)).save(str(tmp_path / "saved.xls"))
    profile = tmp_path / "profile"
    before = libreoffice_formulas(SOURCE, tmp_path / "before", profile)
    assert before[0] == 'IF(#REF!="","",#REF!)'
    assert libreoffice_formulas(tmp_path / "saved.xls", tmp_path / "after", profile) == before

"""Font effects (outline, shadow, condensed and extended spacing), texts
typed with a leading apostrophe and justified text whose last line is
spread too, as other programs write them, through a load and a save in
every format: openpyxl reads them from the XLSX saves, xlrd what it reads
of them from the XLS ones."""
import pytest

from tabvell import Workbook

openpyxl = pytest.importorskip("openpyxl")
xlrd = pytest.importorskip("xlrd")
xlwt = pytest.importorskip("xlwt")

EFFECTS = ("outline", "shadow", "condense", "extend")

# (cell, the font effects it is set with, quote prefix, justified with its
# last line, value)
CELLS = [
    ("A1", ("outline",), False, False, "outlined"),
    ("A2", ("shadow",), False, False, "shadowed"),
    ("A3", ("condense",), False, False, "condensed"),
    ("A4", ("extend",), False, False, "extended"),
    ("A5", EFFECTS, False, False, "all four"),
    # The same font without effects: fonts that differ only in them stay apart.
    ("A6", (), False, False, "plain"),
    ("A7", (), True, False, "0123"),
    ("A8", ("outline", "shadow"), True, False, "1e5"),
    ("A9", (), False, True, "spread out to the last line"),
]


def book_with_effects(path):
    from openpyxl.styles import Alignment, Font
    wb = openpyxl.Workbook()
    ws = wb.active
    for cell, effects, quoted, justified, value in CELLS:
        ws[cell] = value
        ws[cell].font = Font(name="Arial", size=10, **{e: True for e in effects})
        ws[cell].quotePrefix = quoted
        if justified:
            ws[cell].alignment = Alignment(horizontal="distributed", justifyLastLine=True)
    wb.save(path)


def openpyxl_facts(path):
    ws = openpyxl.load_workbook(path).active
    return {cell: (tuple(e for e in EFFECTS if getattr(ws[cell].font, e)), bool(ws[cell].quotePrefix),
                   bool(ws[cell].alignment.justifyLastLine), ws[cell].value) for cell, *_ in CELLS}


def xlrd_facts(path):
    book = xlrd.open_workbook(str(path), formatting_info=True)
    sheet = book.sheet_by_index(0)
    out = {}
    for row, (cell, *_rest) in enumerate(CELLS):
        xf = book.xf_list[sheet.cell_xf_index(row, 0)]
        font = book.font_list[xf.font_index]
        out[cell] = (bool(font.outline), bool(font.shadow), bool(xf.lotus_123_prefix), sheet.cell_value(row, 0))
    return out


@pytest.mark.parametrize("ext", ["xlsx", "xlsb", "xls"])
def test_font_effects_quote_prefixes_and_last_lines_survive_every_format(ext, tmp_path):
    original = tmp_path / "original.xlsx"
    book_with_effects(original)
    want = {cell: (effects, quoted, justified, value) for cell, effects, quoted, justified, value in CELLS}
    assert openpyxl_facts(original) == want

    step = tmp_path / f"step.{ext}"
    Workbook.open(str(original)).save(str(step))
    if ext == "xls":
        assert xlrd_facts(step) == {cell: ("outline" in effects, "shadow" in effects, quoted, value)
                                    for cell, effects, quoted, _, value in CELLS}
    back = tmp_path / "back.xlsx"
    Workbook.open(str(step)).save(str(back))
    assert openpyxl_facts(back) == want


def test_an_xlwt_font_outline_and_shadow_survive_an_xls_save(tmp_path):
    # With each font its family and character set (a Cyrillic Arial, a
    # Greek Courier), which the FONT record states beside the effects.
    book = xlwt.Workbook()
    sheet = book.add_sheet("Fonts")
    cases = [(True, False, 2, 204), (False, True, 3, 161), (True, True, 0, 0), (False, False, 2, 1)]
    for row, (outline, shadow, family, charset) in enumerate(cases):
        style = xlwt.XFStyle()
        style.font.name = "Arial"
        style.font.outline, style.font.shadow = outline, shadow
        style.font.family, style.font.charset = family, charset
        sheet.write(row, 0, f"row {row}", style)
    book.save(str(tmp_path / "xlwt.xls"))

    def facts(path):
        b = xlrd.open_workbook(str(path), formatting_info=True)
        s = b.sheet_by_index(0)
        return [(bool(f.outline), bool(f.shadow), f.family, f.character_set)
                for f in (b.font_list[b.xf_list[s.cell_xf_index(r, 0)].font_index] for r in range(4))]

    assert facts(tmp_path / "xlwt.xls") == [tuple(c) for c in cases]
    Workbook.open(str(tmp_path / "xlwt.xls")).save(str(tmp_path / "again.xls"))
    assert facts(tmp_path / "again.xls") == facts(tmp_path / "xlwt.xls")

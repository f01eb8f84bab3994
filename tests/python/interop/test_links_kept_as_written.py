"""Hyperlinks come back as they were written, through a save in every
format and a second save: a target holding a '%' that starts no escape
keeps it (an escape would change the address), and a tooltip or display
text holding an escaped character ("_x000D_") is read as the text it
stands for, as a cell text is, so that a save does not escape it again.
The sources are XLSX files openpyxl writes; the saves are read back by
openpyxl (XLSX), xlrd (XLS) and ourselves (every format)."""
import zipfile

import pytest

import tabvell

openpyxl = pytest.importorskip("openpyxl")
xlrd = pytest.importorskip("xlrd")
olefile = pytest.importorskip("olefile")

FORMATS = ("xlsx", "xlsb", "xls")

# Targets as written, each kept so by every save.
TARGETS = [
    "http://example.com/q?CuaNo=CUA34504%&%123499",  # a bare '%' beside an escape
    "100%.xlsx",
    "http://example.com/a%2",  # a '%' with one digit after it
    "http://example.com/%zz%",
    "http://example.com/a%20b?x=%41",  # escapes stay as they are
    "https://example.com/p?a=1#top",
]

# (as the file holds it, as it reads)
TEXTS = [
    ("line1_x000d__x000a_line2", "line1\r\nline2"),
    ("Total_x0020_due", "Total due"),
    ("a literal _x005F_x0041_", "a literal _x0041_"),
    ("plain", "plain"),
]


def with_links(path, cells):
    """An XLSX whose column A holds a link per entry of `cells`: (target,
    tooltip, display)."""
    wb = openpyxl.Workbook()
    ws = wb.active
    for row, (target, tooltip, display) in enumerate(cells, start=1):
        cell = ws.cell(row, 1, f"link {row}")
        cell.hyperlink = target
        cell.hyperlink.tooltip = tooltip
        cell.hyperlink.display = display
    wb.save(str(path))
    return path


def ours(path):
    sheet = tabvell.Workbook.open(str(path)).get_sheet(0)
    return [(e.hyperlink.target, e.hyperlink.tooltip, e.hyperlink.display) for e in sheet.hyperlinks]


def peers(path):
    """The links as openpyxl (XLSX, its texts decoded by its own routine)
    or xlrd (XLS) reads them; None for XLSB."""
    if path.suffix == ".xlsx":
        from openpyxl.utils.escape import unescape
        ws = openpyxl.load_workbook(str(path)).active
        return [(c.hyperlink.target, c.hyperlink.tooltip and unescape(c.hyperlink.tooltip),
                 c.hyperlink.display and unescape(c.hyperlink.display)) for c in ws["A"] if c.hyperlink]
    if path.suffix == ".xls":
        sheet = xlrd.open_workbook(str(path)).sheet_by_index(0)
        return [(h.url_or_path, h.quicktip, h.desc) for h in sheet.hyperlink_list]
    return None


def stored(path):
    """What a save stores of its links: the sheet's part and relationships,
    or the XLS workbook stream."""
    if path.suffix == ".xls":
        with olefile.OleFileIO(str(path)) as ole:
            return ole.openstream("Workbook").read()
    with zipfile.ZipFile(path) as z:
        return {n: z.read(n) for n in z.namelist() if n.startswith("xl/worksheets/")}


@pytest.mark.parametrize("fmt", FORMATS)
def test_targets_and_texts_come_back_as_written(tmp_path, fmt):
    cells = [(t, None, None) for t in TARGETS] + [("http://example.com/", tip, shown) for (tip, _), (shown, _)
                                                  in zip(TEXTS, reversed(TEXTS))]
    expected = [(t, None, None) for t in TARGETS] + [("http://example.com/", tip, shown) for (_, tip), (_, shown)
                                                     in zip(TEXTS, reversed(TEXTS))]
    source = with_links(tmp_path / "source.xlsx", cells)
    assert ours(source) == expected
    first = tmp_path / f"first.{fmt}"
    tabvell.Workbook.open(str(source)).save(str(first))
    assert ours(first) == expected
    if fmt != "xlsb":
        assert peers(first) == expected
    # Saved again, nothing grows or changes.
    second = tmp_path / f"second.{fmt}"
    tabvell.Workbook.open(str(first)).save(str(second))
    assert stored(second) == stored(first)


"""What opens must save: values a writer cannot write that a file holds are
brought within bounds when read (with a warning) or when written, never a
refused save."""
import logging
import zipfile
from pathlib import Path

from tabvell import Workbook

FIXTURES = Path(__file__).resolve().parents[1] / "fixtures"


def patched(source, target, edits):
    """A copy of the package with text replaced in some parts."""
    with zipfile.ZipFile(source) as zin, zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as zout:
        for item in zin.infolist():
            data = zin.read(item)
            for old, new in edits.get(item.filename, []):
                assert old in data, (item.filename, old)
                data = data.replace(old, new, 1)
            zout.writestr(item, data)


def test_a_scroll_bar_without_steps_and_a_reversed_picture_save(tmp_path, caplog):
    base = tmp_path / "base.xlsx"
    Workbook.open(str(FIXTURES / "xls" / "lo_drawings.xls")).save(str(base))
    with zipfile.ZipFile(base) as z:
        scroll = next(n for n in z.namelist() if n.startswith("xl/ctrlProps/") and b'"Scroll"' in z.read(n))
        drawing = z.read("xl/drawings/drawing1.xml")
    # The first picture's end lies a row before its start.
    start = drawing.index(b"<xdr:from>")
    from_row = drawing[start:].index(b"<xdr:row>1</xdr:row>") + start
    hostile = tmp_path / "hostile.xlsx"
    patched(base, hostile, {
        scroll: [(b'page="10"', b'page="0" inc="0"')],
        "xl/drawings/drawing1.xml": [(drawing[from_row:from_row + 20], b"<xdr:row>3</xdr:row>")],
    })
    with caplog.at_level(logging.WARNING):
        wb = Workbook.open(str(hostile))
    assert any("increment 0 read as 1" in r.getMessage() and "page 0 read as 10" in r.getMessage()
               for r in caplog.records), [r.getMessage() for r in caplog.records]
    for ext in ("xlsx", "xls", "xlsb"):
        wb.save(str(tmp_path / f"again.{ext}"))
    again = Workbook.open(str(tmp_path / "again.xls")).get_sheet(0)
    kinds = sorted(d.kind for d in again.drawings)
    assert kinds.count("image") == 2, kinds

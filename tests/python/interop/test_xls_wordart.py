"""WordArt (OfficeArt text effects) and shapes of older or unknown OfficeArt
types in XLS files: opened, saved and opened again in every format, each
keeps its text, its warp or geometry, and in XLS the type it was read as;
LibreOffice finds the same Fontwork in our saves as in the file it wrote."""
import re
import struct
import zipfile
from pathlib import Path

import pytest

from tabvell import Drawing, DrawingAnchor, DrawingText, Shape, Workbook
from support import libreoffice_convert, require_soffice

# Imported before any file is read: imported later within a test, its
# module set-up can fail.
olefile = pytest.importorskip("olefile")

FIXTURE = Path(__file__).resolve().parents[2] / "fixtures" / "xls" / "lo_wordart.xls"

# (name, OfficeArt type, DrawingML warp, text) of the fixture's shapes.
ART = [
    ("Plain", 136, "textPlain", "Plain text"),
    ("Arch", 144, "textArchUp", "Arch up"),
    ("Wave", 158, "textDoubleWave1", "Double wave"),
    ("Circle", 150, "textCirclePour", "Round"),
    ("Can", 175, "textCanDown", "Can down"),
]


def xls_shapes(path):
    """[(name, shape type, WordArt text, WordArt style bits)] of the
    OfficeArt shapes of the first sheet, the patriarch left out."""
    from xls_corpus_sweep import MSODRAWING, sheet_records
    drawing = b"".join(body for kind, body in sheet_records(path)[0] if kind == MSODRAWING)
    out, pos = [], 0
    while pos + 8 <= len(drawing):
        head, kind, length = struct.unpack_from("<HHI", drawing, pos)
        if head & 0x0F == 0x0F:
            pos += 8
            continue
        if kind == 0xF00A and not struct.unpack_from("<I", drawing, pos + 12)[0] & 0x04:
            out.append([None, head >> 4, None, None])
        elif kind == 0xF00B and out:
            count, data = head >> 4, pos + 8 + 6 * (head >> 4)
            for i in range(count):
                pid, value = struct.unpack_from("<HI", drawing, pos + 8 + 6 * i)
                if pid & 0x8000:
                    text = drawing[data:data + value].decode("utf-16-le").rstrip("\0")
                    data += value
                    if pid & 0x3FFF == 0x0380:
                        out[-1][0] = text
                    elif pid & 0x3FFF == 0x00C0:
                        out[-1][2] = text
                elif pid == 0x00FF:
                    out[-1][3] = value & (value >> 16) & 0x39
        pos += 8 + length
    return [tuple(s) for s in out]


def drawing_xml(path):
    with zipfile.ZipFile(path) as z:
        return next(z.read(n).decode() for n in sorted(z.namelist()) if re.match(r"xl/drawings/drawing\d+\.xml$", n))


def warps(path):
    """[(name, geometry, warp, text)] of the shapes of the first drawing
    part of an XLSX or XLSB file."""
    out = []
    for sp in re.findall(r"<xdr:sp\b.*?</xdr:sp>", drawing_xml(path), re.S):
        name = re.search(r'<xdr:cNvPr [^>]*name="([^"]*)"', sp)
        geometry = re.search(r'<a:prstGeom prst="([^"]*)"', sp)
        warp = re.findall(r'<a:prstTxWarp prst="([^"]*)"', sp)
        out.append((name and name.group(1), geometry and geometry.group(1), warp,
                    "".join(re.findall(r"<a:t(?: [^>]*)?>([^<]*)</a:t>", sp))))
    return out


EXPECTED_XLS = [(name, kind, text) for name, kind, _, text in ART]
EXPECTED_PARTS = [(name, "rect", [warp], text) for name, _, warp, text in ART]


def test_wordart_survives_every_format(tmp_path):
    """The fixture's WordArt, saved as XLS, as XLSX and as XLSB, and each
    of those opened and saved as XLS again: the XLS files hold each shape
    with its type, text and bold and italic; the parts each a rectangle
    with its warp, once, and its text. A copy through Python keeps them."""
    source = [s[:3] for s in xls_shapes(FIXTURE)]
    assert source == EXPECTED_XLS
    wb = Workbook.open(str(FIXTURE))
    assert [(d.name, d.shape.geometry, "".join(r.text for r in d.shape.text.runs))
            for d in wb.get_sheet(0).drawings] == [(name, "rect", text) for name, _, _, text in ART]
    xls, xlsx, xlsb = tmp_path / "a.xls", tmp_path / "a.xlsx", tmp_path / "a.xlsb"
    for target in (xls, xlsx, xlsb):
        wb.save(str(target))
    assert [s[:3] for s in xls_shapes(xls)] == EXPECTED_XLS
    # LibreOffice states every style bit; the arch alone is bold (0x20) and
    # italic (0x10).
    assert [s[3] for s in xls_shapes(xls)] == [s[3] for s in xls_shapes(FIXTURE)] == [0, 0x30, 0, 0, 0]
    for part in (xlsx, xlsb):
        assert warps(part) == EXPECTED_PARTS, part
        assert re.search(r'<a:rPr [^>]*b="1" i="1"', drawing_xml(part))
        back = tmp_path / (part.suffix[1:] + "_back.xls")
        Workbook.open(str(part)).save(str(back))
        assert [s[:3] for s in xls_shapes(back)] == EXPECTED_XLS, part
        assert [s[3] & 0x30 for s in xls_shapes(back)] == [0, 0x30, 0, 0, 0]
    # An XLSX read saved again copies its kept text bodies, each warp once.
    again = tmp_path / "again.xlsx"
    Workbook.open(str(xlsx)).save(str(again))
    assert warps(again) == EXPECTED_PARTS
    # Drawings given to another workbook through Python.
    copy = Workbook()
    for d in Workbook.open(str(xlsx)).get_sheet(0).drawings:
        copy.get_sheet(0).add_drawing(d)
    for d in wb.get_sheet(0).drawings:
        copy.get_sheet(0).add_drawing(d)
    copy.save(str(tmp_path / "copy.xls"))
    copy.save(str(tmp_path / "copy.xlsx"))
    assert [s[:3] for s in xls_shapes(tmp_path / "copy.xls")] == EXPECTED_XLS * 2
    assert warps(tmp_path / "copy.xlsx") == EXPECTED_PARTS * 2


def lo_fontwork(path, tmp_path):
    """[(name, Fontwork type)] of the shapes LibreOffice reads from a file,
    through the flat spreadsheet it converts the file to."""
    out = tmp_path / "flat"
    libreoffice_convert(str(path), "fods", str(out), tmp_path / "profile")
    text = (out / (Path(path).stem + ".fods")).read_text(encoding="utf-8")
    found = []
    for m in re.finditer(r"<draw:custom-shape\b[^>]*>", text):
        name = re.search(r'draw:name="([^"]*)"', m.group(0))
        tail = text[m.end():text.find("</draw:custom-shape>", m.end())]
        geometry = re.search(r"<draw:enhanced-geometry\b[^>]*>", tail)
        kind = re.search(r'draw:type="([^"]*)"', geometry.group(0)) if geometry else None
        path_text = geometry and 'draw:text-path="true"' in geometry.group(0)
        found.append((name and name.group(1), kind and kind.group(1), bool(path_text)))
    return sorted(found)


def test_wordart_saves_open_in_libreoffice_alike(tmp_path):
    """LibreOffice reads the same Fontwork, by name and type, from the file
    it wrote, from our XLS and XLSX saves of it and from the XLS saved from
    that XLSX."""
    require_soffice()
    xls, xlsx, back = tmp_path / "again.xls", tmp_path / "again.xlsx", tmp_path / "back.xls"
    Workbook.open(str(FIXTURE)).save(str(xls))
    Workbook.open(str(FIXTURE)).save(str(xlsx))
    Workbook.open(str(xlsx)).save(str(back))
    found = [lo_fontwork(p, tmp_path / ("lo_" + p.name)) for p in (FIXTURE, xls, xlsx, back)]
    assert len(found[0]) == len(ART) and all(text_path for _, _, text_path in found[0])
    assert found[1] == found[0]
    assert found[2] == found[0]
    assert found[3] == found[0]


def set_shape_types(path, types):
    """Rewrites the types of the first sheet's shapes (the patriarch left
    out), in order, in an XLS file of ours: the FSP records keep their
    length, so the stream keeps its size."""
    with olefile.OleFileIO(str(path), write_mode=True) as ole:
        data = bytearray(ole.openstream("Workbook").read())
        pos, at = 0, 0
        while pos + 4 <= len(data) and at < len(types):
            kind, length = struct.unpack_from("<HH", data, pos)
            if kind == 0x00EC:
                inner = pos + 4
                while inner + 8 <= pos + 4 + length and at < len(types):
                    head, record, size = struct.unpack_from("<HHI", data, inner)
                    if head & 0x0F == 0x0F:
                        inner += 8
                        continue
                    if record == 0xF00A and not struct.unpack_from("<I", data, inner + 12)[0] & 0x04:
                        struct.pack_into("<H", data, inner, (types[at] << 4) | (head & 0x0F))
                        at += 1
                    inner += 8 + size
            pos += 4 + length
        assert at == len(types)
        ole.write_stream("Workbook", bytes(data))


@pytest.mark.parametrize("written_as, geometry", [
    (14, "rightArrow"),      # the thick arrow
    (178, "callout1"),       # callouts whose leader turns at a right angle
    (181, "accentBorderCallout1"),
    (27, "rect"),            # a text shape of the oldest WordArt
    (3000, "rect"),          # a type no program is known to write
])
def test_shapes_of_older_and_unknown_types_are_kept(tmp_path, written_as, geometry):
    """A shape whose type no preset draws exactly opens as the nearest
    preset with its text, is saved to XLS as the type it was read as, and
    to XLSX as that preset; given another geometry it is written as that."""
    wb = Workbook()
    ws = wb.get_sheet(0)
    ws.add_drawing(Drawing(Shape("rect", text=DrawingText("kept")), anchor=DrawingAnchor.two_cell(1, 1, 4, 4)))
    source = tmp_path / "source.xls"
    wb.save(str(source))
    set_shape_types(source, [written_as])
    read = Workbook.open(str(source))
    [d] = read.get_sheet(0).drawings
    assert (d.kind, d.shape.geometry, "".join(r.text for r in d.shape.text.runs)) == ("shape", geometry, "kept")
    read.save(str(tmp_path / "again.xls"))
    read.save(str(tmp_path / "again.xlsx"))
    assert [s[1] for s in xls_shapes(tmp_path / "again.xls")] == [written_as]
    assert [s[1:] for s in warps(tmp_path / "again.xlsx")] == [(geometry, [], "kept")]
    read.get_sheet(0).set_drawing([0], Drawing(Shape("ellipse", text=d.shape.text), anchor=d.anchor))
    read.save(str(tmp_path / "changed.xls"))
    assert [s[1] for s in xls_shapes(tmp_path / "changed.xls")] == [3]

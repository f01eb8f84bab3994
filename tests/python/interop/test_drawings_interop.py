"""Pictures and shapes survive a load and a save: files written by xlsxwriter
and openpyxl (and the corpus files that hold drawings) keep their drawing
parts, their media byte for byte and their anchors, and openpyxl reads the
same pictures from what we save. LibreOffice, when installed, opens it."""
import collections
import struct
import zipfile
import zlib
from pathlib import Path

import pytest

import tabvell
from support import corpus_absent, corpus_dir, libreoffice_convert, require_soffice

openpyxl = pytest.importorskip("openpyxl")
xlsxwriter = pytest.importorskip("xlsxwriter")

CORPUS = corpus_dir()
REAL = CORPUS / "real"


def png(width, height, rgb):
    raw = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def resave(src, dst):
    tabvell.Workbook.open(str(src)).save(str(dst))


def media(path):
    with zipfile.ZipFile(path) as z:
        return collections.Counter(z.read(n) for n in z.namelist() if n.startswith("xl/media/"))


def drawing_parts(path):
    """The drawing parts of the worksheets that hold at least one anchor (the
    chartsheets' drawings come with their charts)."""
    import posixpath
    import re
    with zipfile.ZipFile(path) as z:
        names = set(z.namelist())
        out = []
        for n in sorted(names):
            if n.startswith("xl/worksheets/_rels/") and n.endswith(".rels"):
                for target in re.findall(rb'Target="([^"]*drawings/drawing[^"]*)"', z.read(n)):
                    full = posixpath.normpath(posixpath.join("xl/worksheets", target.decode()))
                    if full in names and anchors_in(z.read(full)):
                        out.append(full)
        return out


def anchors_in(text):
    return sum(text.count(b"<xdr:" + k) + text.count(b"<" + k) for k in
               (b"twoCellAnchor", b"oneCellAnchor", b"absoluteAnchor"))


def drawing_media(path):
    """The bytes of the media parts that drawing parts refer to."""
    import posixpath
    import re
    with zipfile.ZipFile(path) as z:
        names = set(z.namelist())
        out = []
        for n in names:
            if n.startswith("xl/drawings/_rels/drawing") and n.endswith(".rels"):
                for target in re.findall(rb'Target="([^"]+)"', z.read(n)):
                    full = posixpath.normpath(posixpath.join("xl/drawings", target.decode()))
                    if full.startswith("xl/media/") and full in names:
                        out.append(z.read(full))
        return out


def anchor_count(path):
    with zipfile.ZipFile(path) as z:
        return sum(anchors_in(z.read(n)) for n in drawing_parts(path))


def openpyxl_pictures(path):
    wb = openpyxl.load_workbook(path)
    out = []
    for ws in wb.worksheets:
        for image in ws._images:
            marker = getattr(image.anchor, "_from", None)
            out.append((ws.title, marker.col if marker else None, marker.row if marker else None, image._data()))
    return out


@pytest.fixture
def xlsxwriter_file(tmp_path):
    red, blue = tmp_path / "red.png", tmp_path / "blue.png"
    red.write_bytes(png(20, 10, (255, 0, 0)))
    blue.write_bytes(png(8, 8, (0, 0, 255)))
    path = tmp_path / "xw.xlsx"
    wb = xlsxwriter.Workbook(str(path))
    ws = wb.add_worksheet()
    ws.insert_image("B2", str(red), {"description": "red box", "x_offset": 5})
    ws.insert_image("E5", str(blue), {"x_scale": 2})
    ws.insert_textbox("B10", "Hello\nworld", {"fill": {"color": "#FF9900"}, "line": {"color": "blue", "width": 2}})
    chart = wb.add_chart({"type": "column"})
    ws.write_column("A1", [1, 2, 3])
    chart.add_series({"values": "=Sheet1!$A$1:$A$3"})
    ws.insert_chart("H2", chart)
    wb.add_worksheet().insert_image("A1", str(red))
    wb.close()
    return path


def test_xlsxwriter_pictures_shapes_and_charts_survive(xlsxwriter_file, tmp_path):
    out = tmp_path / "out.xlsx"
    resave(xlsxwriter_file, out)
    # One media part per picture: a picture shown twice is stored twice.
    assert set(media(out)) == set(media(xlsxwriter_file))
    assert anchor_count(out) == anchor_count(xlsxwriter_file)
    assert openpyxl_pictures(out) == openpyxl_pictures(xlsxwriter_file)
    wb = openpyxl.load_workbook(out)
    assert len(wb.worksheets[0]._charts) == 1
    with zipfile.ZipFile(out) as z:
        drawing = z.read("xl/drawings/drawing1.xml").decode()
    # The text box keeps its text, fill and line as read.
    assert "Hello" in drawing and "FF9900" in drawing
    # A second save of what we saved gives the same drawing.
    again = tmp_path / "again.xlsx"
    resave(out, again)
    with zipfile.ZipFile(again) as z:
        assert z.read("xl/drawings/drawing1.xml").decode() == drawing


def test_openpyxl_picture_survives(tmp_path):
    from openpyxl.drawing.image import Image
    pytest.importorskip("PIL")
    source = tmp_path / "blue.png"
    source.write_bytes(png(8, 8, (0, 0, 255)))
    path, out = tmp_path / "op.xlsx", tmp_path / "out.xlsx"
    wb = openpyxl.Workbook()
    wb.active.add_image(Image(str(source)), "C3")
    wb.save(path)
    resave(path, out)
    assert openpyxl_pictures(out) == openpyxl_pictures(path)
    assert set(media(out)) == set(media(path))


CORPUS_DRAWINGS = sorted(
    p for p in REAL.glob("*.xls[xm]") if p.name not in ("issue252.xlsx",) and zipfile.is_zipfile(p)
    and (drawing_parts(p) or media(p))) if REAL.is_dir() else []


@pytest.mark.skipif(not REAL.is_dir(), reason=corpus_absent("real"))
@pytest.mark.parametrize("path", CORPUS_DRAWINGS, ids=lambda p: p.name)
def test_corpus_drawings_survive(path, tmp_path):
    out = tmp_path / path.name
    resave(path, out)
    assert len(drawing_parts(out)) == len(drawing_parts(path))
    assert anchor_count(out) == anchor_count(path)
    # Every part a drawing refers to is stored again, byte for byte.
    saved = media(out)
    for data in drawing_media(path):
        assert data in saved, f"a picture of {path.name} was lost"


def test_libreoffice_opens_what_we_save(xlsxwriter_file, tmp_path):
    require_soffice()
    out = tmp_path / "out.xlsx"
    resave(xlsxwriter_file, out)
    converted = tmp_path / "lo"
    libreoffice_convert(out, "xlsx", converted, tmp_path / "profile")
    back = converted / "out.xlsx"
    assert back.exists()
    assert len(openpyxl_pictures(back)) == 3


def test_mac_pict_pictures_are_read_and_saved_in_every_format(tmp_path, caplog):
    """PICT pictures in the picture store of an XLS (as Mac writers store
    them, deflated or not) read as PICT files with their anchors, and every
    format saves them: a PICT blip in XLS (seen through olefile), an
    "image/pict" media part in XLSX and XLSB. A picture the store does not
    hold is still left out with its warning."""
    import re
    import sys
    olefile = pytest.importorskip("olefile")
    fixtures = Path(__file__).resolve().parents[2] / "fixtures" / "xls"
    sys.path.insert(0, str(fixtures))
    import generate_mac_pictures as made
    red, blue = (b"\0" * 512 + made.pict(40, 30, (0xFFFF, 0, 0)), b"\0" * 512 + made.pict(20, 10, (0, 0, 0xFFFF)))

    def pictures(ws):
        return [(d.name, d.image.format, (d.anchor.from_col, d.anchor.from_row, d.anchor.to_col, d.anchor.to_row),
                 ws.drawing_image_data(d.drawing_path)) for d in ws.drawings]

    with caplog.at_level("WARNING", logger="tabvell"):
        wb = tabvell.Workbook.open(str(fixtures / "mac_pictures.xls"))
    assert caplog.text.count("embedded objects without a picture are not read") == 1
    read = pictures(wb.get_sheet(0))
    assert [p[:3] for p in read] == [("Red PICT", "pict", (1, 1, 3, 5)), ("Picture 1026", "pict", (5, 2, 6, 3)),
                                     ("Picture 1027", "png", (8, 1, 9, 2))]
    assert [p[3] for p in read[:2]] == [red, blue]
    for target in ("xls", "xlsx", "xlsb"):
        out = tmp_path / f"saved.{target}"
        wb.save(str(out))
        assert pictures(tabvell.Workbook.open(str(out)).get_sheet(0)) == read, target
        if target == "xls":
            # The store keeps a PICT deflated without its file header,
            # behind the BLIP's header, its UID and its metafile header.
            with olefile.OleFileIO(str(out)) as ole:
                stream = ole.openstream("Workbook").read()
            stored = []
            for at in (m.start() for m in re.finditer(re.escape(b"\x20\x54\x1c\xf0"), stream)):
                length, = struct.unpack_from("<I", stream, at + 4)
                header = stream[at + 24:at + 58]
                assert header[32] == 0x00
                stored.append(zlib.decompress(stream[at + 58:at + 8 + length]))
            assert sorted(stored) == sorted([red[512:], blue[512:]])
        else:
            with zipfile.ZipFile(out) as z:
                types = z.read("[Content_Types].xml").decode()
            assert re.search(r'<Default Extension="pict" ContentType="image/pict"\s*/>', types), target
            assert sorted(drawing_media(out)) == sorted(p[3] for p in read), target


def test_libreoffice_reads_the_metafiles_of_our_xls(tmp_path):
    """LibreOffice takes every metafile of an XLS picture store for
    deflated: the PICT pictures we save into XLS are shown, not dropped."""
    require_soffice()
    fixture = Path(__file__).resolve().parents[2] / "fixtures" / "xls" / "mac_pictures.xls"
    out = tmp_path / "saved.xls"
    tabvell.Workbook.open(str(fixture)).save(str(out))
    converted = tmp_path / "lo"
    libreoffice_convert(str(out), "ods", str(converted), tmp_path / "profile")
    with zipfile.ZipFile(converted / "saved.ods") as z:
        assert sum(n.startswith("Pictures/") and n.endswith(".pct") for n in z.namelist()) == 2

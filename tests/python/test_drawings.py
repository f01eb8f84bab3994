"""The drawing tree from Python: pictures, shapes and groups built, added,
edited and saved; the values read back, with their paths, rectangles and
bytes; the errors the edits give."""
import pathlib
import re
import struct
import zipfile
import zlib

import pytest

import tabvell
from tabvell import (ChildTransform, Drawing, DrawingAnchor, DrawingGroup, DrawingMeta, EmbeddedImage,
                     GroupTransform, Shape, ShapeFill, ShapeLine)


def png(width=4, height=3, rgb=(1, 2, 3)):
    raw = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def anchor(row=0, col=0):
    return DrawingAnchor.two_cell(row, col, row + 2, col + 2)


def picture(data=None, **kw):
    return EmbeddedImage(data or png(), "png", width_emu=952500, height_emu=476250, **kw)


@pytest.fixture
def ws():
    return tabvell.Workbook().get_sheet(0)


def red():
    return tabvell.Color("rgb", r=255, g=0, b=0)


def test_shape_values():
    s = Shape()
    assert (s.geometry, s.fill.kind, s.fill.color, s.text, s.rotation, s.flip_h, s.flip_v) == (
        "rect", "none", None, None, 0, False, False)
    assert (s.line.color, s.line.width_emu, s.line.dash_style, s.line.no_fill) == (None, None, None, False)
    s = Shape("ellipse", fill=ShapeFill.solid(red()), line=ShapeLine(width_emu=0, dash_style=""), text="",
              rotation=2**31 - 1)
    assert s.fill.kind == "solid" and s.fill.color.r == 255
    assert s.text.runs == [] and s.line.width_emu == 0 and s.line.dash_style == ""
    for args, kwargs, exc, text in [
        (("   ",), {}, ValueError, "shape geometry cannot be empty"),
        ((" rect ",), {}, ValueError, '" rect " is not a DrawingML preset'),
        (("notAShape",), {}, ValueError, '"notAShape"'),
        ((), {"text": 5}, TypeError, "expected str or DrawingText"),
        ((), {"rotation": 2**31}, OverflowError, None),
    ]:
        with pytest.raises(exc, match=text):
            Shape(*args, **kwargs)
    with pytest.raises(ValueError, match="shape line width cannot be negative"):
        ShapeLine(width_emu=-1, color="bad colour")


def test_transforms_meta_and_drawing_values():
    assert ChildTransform(x_emu=-1).x_emu == -1
    for kw in ({"cx_emu": -1}, {"cy_emu": -1}):
        with pytest.raises(ValueError, match="child transform extents cannot be negative"):
            ChildTransform(**kw)
    assert GroupTransform(cx_emu=-1).cx_emu == -1
    meta = DrawingMeta()
    assert (meta.name, meta.hidden, meta.locked, meta.printable) == (None, None, True, True)
    with pytest.raises(TypeError):
        DrawingMeta(locked=None)
    d = Drawing(Shape(), anchor=anchor())
    assert (d.kind, d.drawing_path, d.absolute_rect_emu, d.hidden, d.meta.hidden) == ("shape", [], None, False, None)
    assert repr(d) == "Drawing(kind=shape, drawing_path=[])"
    for args, kwargs, exc, text in [
        ((Shape(),), {}, ValueError, "exactly one of anchor or transform"),
        ((Shape(),), {"anchor": anchor(), "transform": ChildTransform()}, ValueError, "exactly one"),
        (("text",), {"anchor": anchor()}, TypeError, "payload must be"),
        ((42,), {"meta": 5}, TypeError, None),
        ((Shape(),), {"anchor": DrawingAnchor.two_cell(5, 5, 5, 4)}, ValueError, "endpoints are reversed"),
    ]:
        with pytest.raises(exc, match=text):
            Drawing(*args, **kwargs)
    with pytest.raises(TypeError):
        tabvell.RectEmu()


def test_groups_validate_their_children():
    child = Drawing(Shape(), transform=ChildTransform(cx_emu=10, cy_emu=10))
    g = DrawingGroup(GroupTransform(), [child, Drawing(picture(), transform=ChildTransform())])
    assert [c.kind for c in g.children] == ["shape", "image"]
    assert DrawingGroup(GroupTransform(), []).children == []
    for children, exc, text in [
        ("ab", TypeError, "children must contain only Drawing objects"),
        (5, TypeError, "children must be an iterable of Drawing"),
        ([Drawing(Shape(), anchor=anchor())], ValueError, "group child drawing input cannot have a sheet anchor"),
    ]:
        with pytest.raises(exc, match=text):
            DrawingGroup(GroupTransform(), children)


def test_tree_edits_paths_and_errors(ws):
    assert (ws.drawings, ws.images, ws.image_count, ws.chart_count) == ([], [], 0, 0)
    a = ws.add_drawing(Drawing(picture(), anchor=anchor(), meta=DrawingMeta(name="A")))
    inner = DrawingGroup(GroupTransform(), [Drawing(picture(png(2, 2)), transform=ChildTransform(cx_emu=5, cy_emu=5))])
    group = DrawingGroup(GroupTransform(), [Drawing(Shape(), transform=ChildTransform()),
                                            Drawing(inner, transform=ChildTransform(cx_emu=9, cy_emu=9))])
    b = ws.add_drawing(Drawing(group, anchor=anchor(5, 5), meta=DrawingMeta(name="B")))
    c = ws.add_drawing(Drawing(Shape("ellipse"), anchor=anchor(), meta=DrawingMeta(name="C")))
    assert (a, b, c) == (0, 1, 2)
    assert [d.drawing_path for d in ws.images] == [[0], [1, 1, 0]]
    assert ws.image_count == 2
    nested = ws.drawings[1].group.children[1].group.children[0]
    assert nested.drawing_path == [1, 1, 0] and nested.transform.cx_emu == 5
    assert ws.drawings[0].absolute_rect_emu.width_emu > 0
    assert ws.drawing_image_data([1, 1, 0]) == png(2, 2)
    assert ws.drawing_svg_data([0]) is None
    # An image read back has no bytes and cannot be submitted again.
    with pytest.raises(ValueError, match="image input requires bytes"):
        ws.add_drawing(ws.drawings[0])
    ws.move_drawing(0, 2)
    assert [d.name for d in ws.drawings] == ["B", "C", "A"]
    ws.move_drawing(2, 0)
    assert [d.name for d in ws.drawings] == ["A", "B", "C"]
    for call, exc, text in [
        (lambda: ws.insert_drawing(4, Drawing(Shape(), anchor=anchor())), IndexError,
         r"drawing index 4 out of bounds \(count: 3\)"),
        (lambda: ws.move_drawing(0, 3), IndexError, r"drawing index out of bounds: move 0 -> 3 \(count: 3\)"),
        (lambda: ws.remove_drawing([]), IndexError, "drawing path cannot be empty"),
        (lambda: ws.set_drawing([], Drawing(Shape(), anchor=anchor())), IndexError, "drawing path cannot be empty"),
        (lambda: ws.drawing_image_data([]), IndexError, r"no drawing at path \[\]"),
        (lambda: ws.drawing_image_data([2]), ValueError, r"drawing at path \[2\] is not an image"),
        (lambda: ws.set_drawing([0, 1], Drawing(Shape(), transform=ChildTransform())), IndexError,
         "drawing parent is not a group"),
        (lambda: ws.set_drawing([1, 5], Drawing(Shape(), transform=ChildTransform())), IndexError,
         r"drawing path \[1, 5\] out of bounds \(child count: 2\)"),
        (lambda: ws.set_drawing([1, 0], Drawing(Shape(), anchor=anchor())), ValueError,
         "group child drawing input cannot have a sheet anchor"),
        (lambda: ws.set_drawing([1], Drawing(Shape(), transform=ChildTransform())), ValueError,
         "top-level drawing input requires an anchor"),
        (lambda: ws.remove_drawing("ab"), TypeError, None),
    ]:
        with pytest.raises(exc, match=text):
            call()
    ws.set_drawing([1, 0], Drawing(Shape("triangle"), transform=ChildTransform()))
    assert ws.drawings[1].group.children[0].shape.geometry == "triangle"
    ws.insert_drawing(3, Drawing(Shape(), anchor=anchor()))
    ws.remove_drawing([0])
    assert [d.name for d in ws.drawings][:2] == ["B", "C"]
    ws.remove_drawing([0, 1])
    assert len(ws.drawings[0].group.children) == 1


def test_built_drawings_save_and_read_back(tmp_path):
    openpyxl = pytest.importorskip("openpyxl")
    pytest.importorskip("PIL")
    wb = tabvell.Workbook()
    ws = wb.get_sheet(0)
    ws.add_drawing(Drawing(picture(png(5, 5, (9, 9, 9))), anchor=DrawingAnchor.two_cell(1, 1, 4, 3),
                           meta=DrawingMeta(name="Logo", alt_text="company logo")))
    ws.add_drawing(Drawing(Shape("roundRect", text="Note", fill=ShapeFill.solid(tabvell.Color("rgb", r=0, g=128, b=255))),
                           anchor=DrawingAnchor.one_cell(6, 1, width_emu=2000000, height_emu=500000)))
    group = DrawingGroup(GroupTransform(cx_emu=100, cy_emu=100, child_cx_emu=100, child_cy_emu=100),
                         [Drawing(picture(png(3, 3)), transform=ChildTransform(cx_emu=50, cy_emu=50)),
                          Drawing(Shape("ellipse"), transform=ChildTransform(x_emu=50, cx_emu=50, cy_emu=50))])
    ws.add_drawing(Drawing(group, anchor=DrawingAnchor.absolute(0, 2000000, 1000000, 1000000)))
    path = tmp_path / "built.xlsx"
    wb.save(str(path))
    ours = openpyxl.load_workbook(path).worksheets[0]
    assert sorted(i._data() for i in ours._images) == sorted([png(5, 5, (9, 9, 9)), png(3, 3)])
    back = tabvell.Workbook.open(str(path))
    ws2 = back.get_sheet(0)
    kinds = [d.kind for d in ws2.drawings]
    assert kinds == ["image", "shape", "group"]
    assert ws2.drawings[0].name == "Logo" and ws2.drawings[0].alt_text == "company logo"
    assert ws2.drawings[1].shape.geometry == "roundRect"
    assert ws2.drawings[1].shape.text.plain_text == "Note"
    assert [c.kind for c in ws2.drawings[2].group.children] == ["image", "shape"]
    assert ws2.drawing_image_data([2, 0]) == png(3, 3)
    assert ws2.image_count == 2


FIXTURES = pathlib.Path(__file__).resolve().parents[1] / "fixtures" / "drawings"


def package_pictures(path):
    """(anchor's from row and column, picture bytes, SVG bytes or None) of
    each picture of the first drawing part, in document order, as the
    package holds them."""
    with zipfile.ZipFile(path) as z:
        xml = z.read("xl/drawings/drawing1.xml").decode()
        rels = dict(re.findall(r'Id="([^"]+)"[^>]*Target="\.\./media/([^"]+)"',
                               z.read("xl/drawings/_rels/drawing1.xml.rels").decode()))
        out = []
        for anchor_xml in re.findall(r"<xdr:(?:twoCell|oneCell)Anchor.*?</xdr:(?:twoCell|oneCell)Anchor>", xml):
            if "<xdr:pic>" not in anchor_xml:
                continue
            row = int(re.search(r"<xdr:from>.*?<xdr:row>(\d+)</xdr:row>", anchor_xml).group(1))
            col = int(re.search(r"<xdr:from><xdr:col>(\d+)</xdr:col>", anchor_xml).group(1))
            embed = re.search(r'<a:blip [^>]*r:embed="([^"]+)"', anchor_xml).group(1)
            svg = re.search(r'<asvg:svgBlip [^>]*r:embed="([^"]+)"', anchor_xml)
            out.append(((row, col), rels[embed], z.read("xl/media/" + rels[embed]),
                        z.read("xl/media/" + rels[svg.group(1)]) if svg else None))
        return out


def media_parts(path):
    with zipfile.ZipFile(path) as z:
        return sorted(z.read(n) for n in z.namelist() if n.startswith("xl/media/"))


@pytest.mark.parametrize("fixture", ["xlsxwriter_pictures.xlsx", "svg_picture.xlsx", "libreoffice_drawings.xlsx"])
def test_peer_pictures_read_with_their_media_and_survive_a_save(fixture, tmp_path):
    source = FIXTURES / fixture
    expected = package_pictures(source)
    ws = tabvell.Workbook.open(str(source)).get_sheet(0)
    images = ws.images
    assert ws.image_count == len(images) == len(expected) >= 3
    for d, (cell, name, data, svg) in zip(images, expected):
        assert (d.anchor.from_row, d.anchor.from_col) == cell, name
        assert d.image.format == name.rsplit(".", 1)[1], name
        assert ws.drawing_image_data(d.drawing_path) == data, name
        assert ws.drawing_svg_data(d.drawing_path) == svg and d.image.has_svg == (svg is not None), name
    out = tmp_path / "saved.xlsx"
    tabvell.Workbook.open(str(source)).save(str(out))
    # Each picture keeps its place and its media byte for byte.
    assert [(c, d, s) for c, _, d, s in package_pictures(out)] == [(c, d, s) for c, _, d, s in expected]
    assert sorted(set(media_parts(out))) == sorted(set(media_parts(source)))


def test_libreoffice_shapes_and_groups_read_as_drawn():
    ws = tabvell.Workbook.open(str(FIXTURES / "libreoffice_drawings.xlsx")).get_sheet(0)
    drawings = ws.drawings
    assert [d.kind for d in drawings] == ["image", "image", "image", "shape", "shape", "shape", "group"]
    assert [d.name for d in drawings] == ["Red", "Green", "Vector", "Box", "Oval", "Rule", "Pair"]
    assert drawings[0].alt_text == "red picture"
    box, oval, rule = (d.shape for d in drawings[3:6])
    assert (box.geometry, oval.geometry, rule.geometry) == ("rect", "ellipse", "line")
    assert box.text.plain_text == "Hello shapes"
    assert box.fill.kind == "solid" and box.fill.color.hex.lower().endswith("ff9900")
    assert box.line.color.hex.lower().endswith("0000ff")
    pair = drawings[6].group
    assert [c.shape.geometry for c in pair.children] == ["rect", "ellipse"]
    # The children sit side by side inside the group's box.
    left, right = (c.absolute_rect_emu for c in pair.children)
    assert left.x_emu < right.x_emu and left.y_emu == right.y_emu

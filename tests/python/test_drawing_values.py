"""The drawing value classes of notes and anchors: DrawingAnchor in its three
variants, EmbeddedImage, DrawingComment and DrawingText, with their checks."""
import pytest

import tabvell
from tabvell import DrawingAnchor, DrawingComment, DrawingText, EmbeddedImage, RichTextRun
from support import raises

NONE_FOR = {
    "two_cell": ["width_emu", "height_emu", "x_emu", "y_emu"],
    "one_cell": ["to_row", "to_col", "to_row_offset", "to_col_offset", "edit_as", "x_emu", "y_emu"],
    "absolute": ["from_row", "from_col", "from_row_offset", "from_col_offset", "to_row", "to_col",
                 "to_row_offset", "to_col_offset", "edit_as"],
}


def test_anchor_variants():
    two = DrawingAnchor(0, 0, 0, 0)
    one = DrawingAnchor.one_cell(3, 2, width_emu=10, height_emu=0, from_row_offset=-5)
    absolute = DrawingAnchor.absolute(1, 2, 3, 4)
    assert (two.anchor_type, two.edit_as) == ("two_cell", "two_cell")
    assert (one.anchor_type, one.from_row, one.from_col, one.from_row_offset, one.width_emu) == ("one_cell", 3, 2,
                                                                                                  -5, 10)
    assert (absolute.x_emu, absolute.y_emu, absolute.width_emu, absolute.height_emu) == (1, 2, 3, 4)
    for anchor in (two, one, absolute):
        assert all(getattr(anchor, name) is None for name in NONE_FOR[anchor.anchor_type]), anchor.anchor_type
    assert repr(absolute) == 'DrawingAnchor(anchor_type="absolute")'
    reversed_ = DrawingAnchor.two_cell(5, 5, 1, 1, from_row_offset=-3, edit_as="one_cell")
    assert (reversed_.to_row, reversed_.from_row_offset, reversed_.edit_as) == (1, -3, "one_cell")
    assert DrawingAnchor(4294967295, 65535, 0, 0).from_row == 4294967295


def test_anchor_errors():
    raises(ValueError, 'invalid edit_as "TWO_CELL"; expected two_cell, one_cell, or absolute',
           DrawingAnchor.two_cell, 1, 1, 5, 5, edit_as="TWO_CELL")
    raises(ValueError, "drawing anchor dimensions cannot be negative", DrawingAnchor.one_cell, 0, 0,
           width_emu=-1, height_emu=0)
    raises(ValueError, "absolute drawing anchor values cannot be negative", DrawingAnchor.absolute, -1, 0, 10, 10)
    for call in (lambda: DrawingAnchor(0, 0, 0, 0, edit_as=None), lambda: DrawingAnchor.one_cell(0, 0),
                 lambda: DrawingAnchor("0", 0, 0, 0)):
        with pytest.raises(TypeError):
            call()
    for call in (lambda: DrawingAnchor(0, 65536, 0, 0), lambda: DrawingAnchor(-1, 0, 0, 0)):
        with pytest.raises(OverflowError):
            call()


def test_embedded_image():
    png = EmbeddedImage(b"\x89PNG", "PNG")
    assert (png.format, png.media_path, png.svg_media_path, png.rotation, png.has_svg) == ("png", "image.png",
                                                                                           None, None, False)
    jpg = EmbeddedImage(b"", "jpg", svg_data=b"<svg/>", width_emu=5, rotation=-60000, flip_h=True)
    assert (jpg.format, jpg.media_path, jpg.width_emu, jpg.rotation, jpg.flip_h, jpg.has_svg) == (
        "jpeg", "image.jpeg", 5, -60000, True, True)
    assert EmbeddedImage(b"x", "Tif", media_path="m/p.tif").media_path == "m/p.tif"
    raises(ValueError, "format must be png, jpeg, gif, bmp, emf, wmf, tiff, or svg", EmbeddedImage, b"x", "webp")
    for call in (lambda: EmbeddedImage(bytearray(b"x"), "png"), lambda: EmbeddedImage(b"x", "png", width_emu=None)):
        with pytest.raises(TypeError):
            call()


def test_drawing_text_and_comment():
    bold = RichTextRun("a ", font=tabvell.RunFont(bold=True))
    text = DrawingText([bold, RichTextRun("b")], horizontal_alignment="centerContinuous",
                       vertical_alignment="distributed")
    assert (str(text), text.plain_text, len(text.runs), text.runs[0].font.bold) == ("a b", "a b", 2, True)
    assert (text.horizontal_alignment, text.vertical_alignment) == ("centerContinuous", "distributed")
    assert len(DrawingText("").runs) == 1 and DrawingText([]).runs == []
    raises(ValueError, "unknown horizontal alignment CENTER", DrawingText, "a", horizontal_alignment="CENTER")
    raises(ValueError, "unknown vertical alignment general", DrawingText, "a", vertical_alignment="general")
    raises(TypeError, "runs must be a string or iterable of RichTextRun", DrawingText, 5,
           horizontal_alignment="middle")
    raises(TypeError, "runs must contain only RichTextRun objects", DrawingText, ["a"])

    note = DrawingComment(1, 2, "Note")
    assert (note.row, note.col, note.author, note.text) == (1, 2, "", "Note")
    assert (len(note.rich_text.runs), note.rich_text.horizontal_alignment, note.comment.text) == (1, None, "Note")
    rich = DrawingComment(2000000, 0, text, author="Ann")
    assert (rich.author, rich.text, rich.rich_text.vertical_alignment, rich.comment.author) == ("Ann", "a b",
                                                                                                "distributed", "Ann")
    assert DrawingComment(0, 0, "").rich_text.runs == []
    raises(ValueError, "caption must be str or DrawingText", DrawingComment, 0, 0, 5)
    with pytest.raises(OverflowError):
        DrawingComment(-1, 0, "x")
    with pytest.raises(TypeError):
        DrawingComment(0, 0, "x", "Ann")

"""Rich-text runs: RichTextRun and RunFont values, their checks and what they read back."""
import math

import pytest

from tabvell import Color, RichTextRun, RunFont

FIELDS = ["bold", "italic", "size", "color", "name", "underline", "strikethrough", "vertical_align", "family",
          "charset", "scheme"]


def color_parts(c):
    return (c.color_type, c.hex, c.r, c.g, c.b, c.a, c.theme_index, c.tint, c.palette_index)


def test_empty_font_and_plain_run():
    assert [getattr(RunFont(), f) for f in FIELDS] == [None] * len(FIELDS)
    run = RichTextRun("abc")
    assert (run.text, run.font) == ("abc", None)


def test_values_read_back_as_given():
    given = dict(bold=True, italic=False, size=10, name="Consolas", underline="doubleAccounting",
                 strikethrough=True, vertical_align="superscript", family=255, charset=0, scheme="anything")
    font = RunFont(**given)
    run = RichTextRun(text="x", font=font)
    for f in [font, run.font]:
        assert {k: getattr(f, k) for k in given} == {**given, "size": 10.0}
        assert type(f.size) is float and f.color is None
    assert run.font is not run.font  # each read is a new copy


@pytest.mark.parametrize("color, expected", [
    ({"hex": "#00ff00"}, ("rgb", "00FF00", 0, 255, 0, None, None, None, None)),
    (Color("theme", theme_index=1), ("theme", None, None, None, None, None, 1, 0.0, None)),
    (Color("rgb", r=1, g=2, b=3, palette_index=9), ("rgb", "010203", 1, 2, 3, None, None, None, None)),
    ({"color_type": "argb", "r": 1, "g": 2, "b": 3}, ("argb", "FF010203", 1, 2, 3, 255, None, None, None)),
    ({"palette_index": 10}, ("indexed", "FF0000", None, None, None, None, None, None, 10)),
    ({"color_type": "auto", "r": 5}, ("auto", None, None, None, None, None, None, None, None)),
])
def test_colour_is_normalised(color, expected):
    assert color_parts(RunFont(color=color).color) == expected


@pytest.mark.parametrize("kwargs, exc, message", [
    (dict(underline="Single"), ValueError,
     "underline must be none, single, double, singleAccounting, or doubleAccounting"),
    (dict(vertical_align="super"), ValueError, "vertical_align must be baseline, superscript, or subscript"),
    (dict(underline="wavy", color="red"), ValueError, "color must be a Color or dict"),
    (dict(underline="wavy", vertical_align="up"), ValueError,
     "underline must be none, single, double, singleAccounting, or doubleAccounting"),
    (dict(color={"r": 10}), ValueError, "rgb color requires g"),
    (dict(color={"theme_index": 1, "tint": 2}), ValueError, "tint must be between -1.0 and 1.0"),
    (dict(family=256), OverflowError, None),
    (dict(charset=-1), OverflowError, None),
    (dict(bold=1), TypeError, "argument 'bold': "),
    (dict(name=b"Arial"), TypeError, "argument 'name': "),
    (dict(size="12"), TypeError, "argument 'size': "),
    # Sizes no file can hold.
    (dict(size=math.nan), ValueError, "size must be a finite number, not negative"),
    (dict(size=-math.inf), ValueError, "size must be a finite number, not negative"),
    (dict(size=-1), ValueError, "size must be a finite number, not negative"),
])
def test_run_font_errors(kwargs, exc, message):
    with pytest.raises(exc) as info:
        RunFont(**kwargs)
    assert type(info.value) is exc
    if message is not None:
        assert str(info.value).startswith(message)
        assert message.endswith(": ") or str(info.value) == message


@pytest.mark.parametrize("args, kwargs, message", [
    (("x",), dict(font={"bold": True}), "argument 'font': "),
    (("x",), dict(font=Color("auto")), "argument 'font': "),
    ((1,), {}, "argument 'text': "),
    (("x", RunFont()), {}, None),  # font is keyword-only
])
def test_rich_text_run_argument_errors(args, kwargs, message):
    with pytest.raises(TypeError) as info:
        RichTextRun(*args, **kwargs)
    if message is not None:
        assert str(info.value).startswith(message)


def test_signatures():
    assert RichTextRun.__text_signature__ == "(text, *, font=None)"
    assert RunFont.__text_signature__ == (
        "(*, bold=None, italic=None, size=None, color=None, name=None, underline=None, strikethrough=None, "
        "vertical_align=None, family=None, charset=None, scheme=None)")
    assert RichTextRun.__doc__ == "" and RunFont.__doc__ == ""

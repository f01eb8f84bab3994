"""Value classes: Color and its inputs, protection inputs, protected ranges."""
import math

import pytest


probe = pytest.importorskip("_pyapi_probe", reason="the probe module is built with the tests")
H = probe.Helpers
Color = probe.Color  # the probe's own class: the helpers type-test against it


def error(exc, fn, *args, **kwargs):
    with pytest.raises(exc) as info:
        fn(*args, **kwargs)
    assert type(info.value) is exc
    return str(info.value)


def parts(c):
    return (c.color_type, c.hex, c.r, c.g, c.b, c.a, c.theme_index, c.tint, c.palette_index)


@pytest.mark.parametrize("args, kwargs, expected", [
    (("rgb",), dict(r=255, g=128, b=0), ("rgb", "FF8000", 255, 128, 0, None, None, None, None)),
    (("argb",), dict(a=128, r=255, g=0, b=0), ("argb", "80FF0000", 255, 0, 0, 128, None, None, None)),
    (("indexed",), dict(palette_index=10), ("indexed", "FF0000", None, None, None, None, None, None, 10)),
    (("indexed",), dict(palette_index=60), ("indexed", "000000", None, None, None, None, None, None, 60)),
    (("auto",), {}, ("auto", None, None, None, None, None, None, None, None)),
    (("theme",), dict(theme_index=3), ("theme", None, None, None, None, None, 3, None, None)),
    (("theme",), dict(theme_index=3, tint=-1), ("theme", None, None, None, None, None, 3, -1.0, None)),
    (("rgb",), dict(r=1, g=2, b=3, palette_index=4000000), ("rgb", "010203", 1, 2, 3, None, None, None, 4000000)),
])
def test_color_constructor(args, kwargs, expected):
    assert parts(Color(*args, **kwargs)) == expected


@pytest.mark.parametrize("args, kwargs, exc, text", [
    (("argb",), dict(r=1, g=2, b=3), ValueError, "color is missing a"),
    (("rgb",), dict(r=1, b=3), ValueError, "color is missing g"),
    (("rgb",), dict(r=256, g=0, b=0), ValueError, "color r out of range"),
    (("theme",), dict(theme_index=300), ValueError, "color theme_index out of range"),
    (("theme",), dict(theme_index=3, tint=1.0000001), ValueError, "tint must be between -1.0 and 1.0"),
    (("theme",), dict(theme_index=3, tint=math.nan), ValueError, "tint must be between -1.0 and 1.0"),
    (("Rgb",), {}, ValueError, 'unknown color type "Rgb"'),
    (('a"\n',), {}, ValueError, 'unknown color type "a\\"\\n"'),
    (("rgb",), dict(r=-1, g=0, b=0), OverflowError, None),
    (("rgb",), dict(r=2**32, g=0, b=0), OverflowError, None),
    (("rgb",), dict(r="1", g=0, b=0), TypeError, None),
    ((1,), {}, TypeError, None),
])
def test_color_constructor_errors(args, kwargs, exc, text):
    message = error(exc, Color, *args, **kwargs)
    if text is not None:
        assert message == text
    elif exc is TypeError:
        assert message.startswith("argument '")


@pytest.mark.parametrize("value, expected", [
    ({"hex": "#ff8000"}, ("rgb", "FF8000")),
    ({"hex": "ff8000"}, ("rgb", "FF8000")),
    ({"hex": "##80FF0000"}, ("argb", "80FF0000")),
    ({"color_type": "rgb", "hex": "80FF0000"}, ("rgb", "FF0000")),
    ({"color_type": "argb", "hex": "FF0000"}, ("argb", "FFFF0000")),
    ({"color_type": "argb", "r": 1, "g": 2, "b": 3}, ("argb", "FF010203")),
    ({"a": 10, "r": 1, "g": 2, "b": 3}, ("rgb", "010203")),
    ({"theme_index": 4, "palette_index": 9}, ("theme", None)),
    ({"palette_index": 9, "r": None}, ("indexed", "FFFFFF")),
    ({"color_type": "auto", "r": "ignored"}, None),
    ({"color_type": "indexed", "palette_index": 2, "hex": "zz"}, ("indexed", "FF0000")),
    (Color("theme", theme_index=3), ("theme", None)),
])
def test_color_inputs(value, expected):
    if expected is None:  # a wrong type is refused at its key even when unused
        with pytest.raises(TypeError):
            H.color(value)
        return
    c = H.color(value)
    assert (c.color_type, c.hex) == expected
    if c.color_type == "theme":
        assert c.tint == 0.0  # the core colour's tint comes back as a float


@pytest.mark.parametrize("value, text", [
    ({"hex": "#ff80"}, "color hex must be 6 or 8 hexadecimal characters, with optional # prefix"),
    ({"hex": "+f+f+f"}, "color hex must be 6 or 8 hexadecimal characters, with optional # prefix"),
    ({"r": 10}, "rgb color requires g"),
    ({"color_type": "argb", "g": 1, "b": 1}, "argb color requires r"),
    ({}, "color requires color_type, hex, rgb, theme_index, or palette_index"),
    ({"palette_index": 300}, "palette_index must be between 0 and 255"),
    ({"color_type": "argb", "a": 256, "r": 1, "g": 1, "b": 1}, "a must be between 0 and 255"),
    ({"color_type": "theme", "hex": "FF0000"}, "theme color requires theme_index"),
    ({"color_type": "indexed"}, "indexed color requires palette_index"),
    ({"theme_index": 1, "tint": 2}, "tint must be between -1.0 and 1.0"),
    ({"color_type": "purple"}, 'unknown color_type "purple"'),
    ([1, 2, 3], "color must be a Color or dict"),
    ("FF0000", "color must be a Color or dict"),
])
def test_color_input_errors(value, text):
    assert error(ValueError, H.color, value) == text


def test_color_to_py_round_trips():
    for c in [Color("rgb", r=1, g=2, b=3), Color("argb", a=0, r=1, g=2, b=3), Color("auto"),
              Color("theme", theme_index=11, tint=0.5), Color("indexed", palette_index=64)]:
        back = H.color(c)
        assert parts(H.color(back)) == parts(back)
        assert back.color_type == c.color_type and back.hex == c.hex


SHEET_FLAGS = ["select_locked_cells", "select_unlocked_cells", "format_cells", "format_columns", "format_rows",
               "insert_columns", "insert_rows", "insert_hyperlinks", "delete_columns", "delete_rows", "sort",
               "auto_filter", "pivot_tables"]


def test_sheet_protection_inputs():
    assert H.sheet_protection(None) is None
    p = H.sheet_protection({})
    assert (p.protected, p.password_hash) == (True, None)
    assert [getattr(p, f) for f in SHEET_FLAGS] == [True, True] + [False] * 11
    p = H.sheet_protection({"protected": False, "sort": True, "sortt": 1, "select_locked_cells": None,
                            "password": "abc"})
    assert (p.protected, p.sort, p.select_locked_cells, p.password_hash) == (False, True, True, 52250)
    again = H.sheet_protection(p)
    assert [getattr(again, f) for f in ["protected", "password_hash"] + SHEET_FLAGS] == \
        [getattr(p, f) for f in ["protected", "password_hash"] + SHEET_FLAGS]


@pytest.mark.parametrize("value, exc, text", [
    ("x", ValueError, "protection must be a dict, SheetProtection, or None"),
    ({"password": "a", "password_hash": 1, "sort": "bad"}, ValueError,
     "Specify either password or password_hash, not both"),
    ({"sort": 1}, TypeError, None),
    ({"password": 5}, TypeError, None),
    ({"password_hash": 70000}, ValueError, "password_hash must be between 0 and 65535"),
])
def test_sheet_protection_input_errors(value, exc, text):
    message = error(exc, H.sheet_protection, value)
    if text is not None:
        assert message == text


def test_protected_ranges():
    ranges = H.protected_ranges([
        {"name": "Edit", "ranges": (" B3:A1 ", "$C$2", "D4:$E$5"), "password": "abc", "security_descriptor": "sd"},
        {"name": "Empty", "ranges": []},
    ])
    first, second = ranges
    assert (first.name, first.ranges, first.password_hash, first.security_descriptor) == \
        ("Edit", ["A1:B3", "$C$2", "D4:$E$5"], 52250, "sd")
    assert (second.ranges, second.password_hash, second.security_descriptor) == ([], None, None)
    again = H.protected_ranges([first])[0]
    assert (again.name, again.ranges, again.password_hash) == (first.name, first.ranges, first.password_hash)
    assert H.protected_ranges([]) == []


@pytest.mark.parametrize("value, exc, text", [
    (({"name": "a", "ranges": ["A1"]},), ValueError, "protected ranges must be a list"),
    ([1], ValueError, "protected range must be a dict or ProtectedRange"),
    ([{"ranges": ["A1"]}], ValueError, "protected range requires name"),
    ([{"name": "a", "ranges": None}], ValueError, "protected range requires ranges"),
    ([{"name": "a", "ranges": "A1"}], TypeError, None),
    ([{"name": 1, "ranges": ["A1"]}], TypeError, None),
    ([{"name": "a", "ranges": ["A1", "A0"]}], ValueError, "Invalid protected range 'A0': "),
    ([{"name": "a", "ranges": ["A1"], "password": "", "passwordHash": 2}], ValueError,
     "Specify either password or password_hash, not both"),
])
def test_protected_range_errors(value, exc, text):
    message = error(exc, H.protected_ranges, value)
    if text is not None:
        assert message.startswith(text)

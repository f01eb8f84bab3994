"""Cell styles (Style trees and dict patches), merged regions, row heights,
column widths and the sheet protection setters."""
import math

import pytest

import tabvell
from tabvell import Color, Workbook

STYLE_CLASSES = ["Style", "FontStyle", "FillStyle", "GradientStop", "BorderEdge", "BorderStyle",
                 "Alignment", "NumberFormat", "CellProtection"]


def sheet():
    return Workbook().get_sheet(0)


def data(value):
    """A value object as plain data: its read-only attributes, recursively."""
    if isinstance(value, list):
        return [data(v) for v in value]
    cls = type(value)
    if cls.__name__ in STYLE_CLASSES or cls is Color:
        return {name: data(getattr(value, name))
                for name, attr in vars(cls).items() if type(attr).__name__ == "getset_descriptor"}
    return value


def at(tree, path):
    for part in path.split("."):
        tree = tree[part]
    return tree


def error(exc, fn, *args):
    with pytest.raises(exc) as info:
        fn(*args)
    assert type(info.value) is exc
    return str(info.value)


RED, GREEN, BLACK = {"hex": "FF0000"}, {"hex": "00FF00"}, {"hex": "000000"}
ARIAL = {"font": {"name": "Arial", "size": 14, "italic": True}}
BORDERED = {"border": {"top": {"style": "thick", "color": RED}, "diagonal_direction": "up"}}
GRADIENT = {"fill": {"fill_type": "gradient", "stops": [{"position": 0, "color": RED}]}}
UNLOCKED = {"protection": {"locked": False}}
ALIGNED = {"alignment": {"horizontal": "center", "indent": 3, "rotation": 45}}

# Base patch, patch, expected attributes (dotted paths into the style's data).
PATCHES = [
    (ARIAL, {"font": {"bold": True}},
     {"font.bold": True, "font.name": "Arial", "font.size": 14.0, "font.italic": True}),
    (ARIAL, {"font": dict.fromkeys(["name", "size", "bold", "italic", "underline", "strikethrough",
                                    "color", "vertical_align"])},
     {"font.name": "Calibri", "font.size": 11.0, "font.italic": False, "font.color.color_type": "auto"}),
    (ARIAL, {"font": {"name": None, "size": None, "bold": None, "italic": None, "underline": None,
                      "strikethrough": None, "color": None}},
     {"font.name": "Arial", "font.size": 14.0, "font.italic": True}),
    ({}, {"font": {"underline": "doubleAccounting", "vertical_align": "subscript", "family": 2, "charset": 255,
                   "scheme": "minor", "strikethrough": True, "color": {"theme_index": 4}}},
     {"font.underline": "doubleAccounting", "font.vertical_align": "subscript", "font.family": 2,
      "font.charset": 255, "font.scheme": "minor", "font.strikethrough": True,
      "font.color.color_type": "theme", "font.color.tint": 0.0}),
    ({}, {"font": {"size": 0}}, {"font.size": 0.0}),
    (GRADIENT, {"fill": {"color": RED}},
     {"fill": {"fill_type": "solid", "color": data(Color("rgb", r=255, g=0, b=0)), "pattern": None,
               "foreground": None, "background": None, "gradient_type": None, "angle": None, "stops": None}}),
    ({}, {"fill": {"fill_type": "gradient", "stops": [{"position": 0, "color": BLACK},
                                                     {"position": 1.0, "color": RED}]}},
     {"fill.fill_type": "gradient", "fill.gradient_type": "linear", "fill.angle": 0.0,
      "fill.stops": [{"position": 0.0, "color": data(Color("rgb", r=0, g=0, b=0))},
                     {"position": 1.0, "color": data(Color("rgb", r=255, g=0, b=0))}], "fill.color": None}),
    ({}, {"fill": {"fill_type": "gradient", "stops": [], "gradient_type": "path", "angle": 90}},
     {"fill.stops": [], "fill.gradient_type": "path", "fill.angle": 90.0}),
    ({}, {"fill": {"fill_type": "pattern", "pattern": "solid", "foreground": RED, "background": GREEN}},
     {"fill.fill_type": "pattern", "fill.pattern": "solid", "fill.foreground.hex": "FF0000",
      "fill.background.hex": "00FF00", "fill.color": None}),
    (GRADIENT, {"fill": {"fill_type": "none", "color": 5}}, {"fill.fill_type": "none", "fill.stops": None}),
    (BORDERED, {"border": {"left": {"style": "medium"}}},
     {"border.left": {"style": "medium", "color": data(Color("rgb", r=0, g=0, b=0))},
      "border.top.style": "thick", "border.diagonal_direction": "up"}),
    (BORDERED, {"border": {"left": {"color": GREEN}}},
     {"border.left.style": "thin", "border.left.color.hex": "00FF00", "border.top.style": "thick"}),
    (BORDERED, {"border": {"top": {"style": "dashDot"}}},
     {"border.top.style": "dashDot", "border.top.color.hex": "FF0000"}),
    (BORDERED, {"border": {"top": {"style": "none", "color": 5}}}, {"border.top": None}),
    (BORDERED, {"border": {"left": {"style": "thin"}, "diagonal_direction": None}},
     {"border.left.style": "thin", "border.top": None, "border.diagonal_direction": "none"}),
    (ALIGNED, {"alignment": {"wrap_text": True}},
     {"alignment.wrap_text": True, "alignment.horizontal": "center", "alignment.indent": 3}),
    (ALIGNED, {"alignment": {"horizontal": None, "vertical": None, "wrap_text": True, "shrink_to_fit": None,
                             "indent": None, "rotation": None, "reading_order": None}},
     {"alignment": {"horizontal": "general", "vertical": "bottom", "wrap_text": True, "shrink_to_fit": False,
                    "indent": 0, "rotation": 0, "reading_order": "contextDependent"}}),
    ({}, {"alignment": {"rotation": 255, "indent": 255, "reading_order": "rightToLeft", "shrink_to_fit": True}},
     {"alignment.rotation": 255, "alignment.indent": 255, "alignment.reading_order": "rightToLeft"}),
    ({}, {"alignment": {"rotation": -90}}, {"alignment.rotation": -90}),
    ({}, {"number_format": {"id": 14, "format_string": "0.00"}},
     {"number_format": {"format_type": "builtin", "id": 14, "format_string": "mm-dd-yy", "is_date_format": True}}),
    ({}, {"number_format": {"format_string": "0.00"}},
     {"number_format": {"format_type": "custom", "id": None, "format_string": "0.00", "is_date_format": False}}),
    ({"number_format": {"id": 3}}, {"number_format": {"format_type": "general", "id": 7}},
     {"number_format": {"format_type": "general", "id": None, "format_string": "General",
                        "is_date_format": False}}),
    ({}, {"protection": {"hidden": True}}, {"protection": {"locked": False, "hidden": True}}),
    (ARIAL, {"colour": RED, "font": None}, {"font.name": "Arial"}),
]


@pytest.mark.parametrize("base, patch, expected", PATCHES)
def test_dict_patch(base, patch, expected):
    s = sheet()
    s.set_cell("A1", "kept")
    s.set_cell_style("A1", UNLOCKED)  # so that no case ends at the default style
    s.set_cell_style("A1", base)
    before = data(s.get_cell_style("A1"))
    s.set_cell_style("A1", patch)
    after = data(s.get_cell_style("A1"))
    for path, value in expected.items():
        assert at(after, path) == value, path
    # Parts the patch does not name keep the base's values.
    for part in after:
        if part not in patch:
            assert after[part] == before[part], part
    assert s.get_cell("A1").as_text() == "kept"


# Patch, exception, message (None: only the type is checked).
BAD_PATCHES = [
    ([], ValueError, "style must be a Style or dict"),
    ({"font": 1}, ValueError, "font must be a FontStyle or dict"),
    ({"fill": 7}, ValueError, "fill must be a FillStyle or dict"),
    ({"border": "thin"}, ValueError, "border must be a BorderStyle or dict"),
    ({"border": {"left": "thin"}}, ValueError, "border edge must be a BorderEdge or dict"),
    ({"alignment": []}, ValueError, "alignment must be an Alignment or dict"),
    ({"number_format": "0.00"}, ValueError, "number_format must be a NumberFormat or dict"),
    ({"protection": True}, ValueError, "protection must be a CellProtection or dict"),
    ({"font": {"bold": True}, "fill": 7}, ValueError, "fill must be a FillStyle or dict"),
    ({"fill": {}}, ValueError, "fill patch requires fill_type or color"),
    ({"fill": {"fill_type": "solid"}}, ValueError, "solid fill requires color"),
    ({"fill": {"fill_type": "Solid", "color": BLACK}}, ValueError, 'unknown fill_type "Solid"'),
    ({"fill": {"fill_type": "pattern"}}, ValueError, "pattern fill requires pattern"),
    ({"fill": {"fill_type": "pattern", "pattern": "stripes"}}, ValueError, 'unknown fill pattern "stripes"'),
    ({"fill": {"fill_type": "pattern", "pattern": "gray125"}}, ValueError, "pattern fill requires foreground"),
    ({"fill": {"fill_type": "pattern", "pattern": "gray125", "foreground": RED}}, ValueError,
     "pattern fill requires background"),
    ({"fill": {"fill_type": "gradient"}}, ValueError, "gradient fill requires stops"),
    ({"fill": {"fill_type": "gradient", "stops": ({"position": 0, "color": BLACK},)}}, ValueError,
     "gradient fill stops must be a list"),
    ({"fill": {"fill_type": "gradient", "stops": [1]}}, ValueError, "gradient stop must be a dict"),
    ({"fill": {"fill_type": "gradient", "stops": [{"color": BLACK}]}}, ValueError, "gradient stop requires position"),
    ({"fill": {"fill_type": "gradient", "stops": [{"position": 0}]}}, ValueError, "gradient stop requires color"),
    ({"fill": {"fill_type": "gradient", "stops": [], "gradient_type": "radial"}}, ValueError,
     'unknown gradient_type "radial"'),
    ({"fill": {"color": "red"}}, ValueError, "color must be a Color or dict"),
    ({"fill": {"color": {"hex": "#ff80"}}}, ValueError,
     "color hex must be 6 or 8 hexadecimal characters, with optional # prefix"),
    ({"border": {"left": {"style": "wavy"}}}, ValueError, 'unknown border style "wavy"'),
    ({"border": {"diagonal_direction": "sideways"}}, ValueError, 'unknown diagonal_direction "sideways"'),
    ({"alignment": {"horizontal": "middle"}}, ValueError, 'unknown horizontal alignment "middle"'),
    ({"alignment": {"vertical": "Top"}}, ValueError, 'unknown vertical alignment "Top"'),
    ({"alignment": {"reading_order": "rtl"}}, ValueError, 'unknown reading_order "rtl"'),
    ({"alignment": {"rotation": 91}}, ValueError, "rotation must be between -90 and 90, or 255"),
    ({"alignment": {"rotation": 254}}, ValueError, "rotation must be between -90 and 90, or 255"),
    ({"alignment": {"indent": 256}}, ValueError, "indent must be between 0 and 255"),
    ({"alignment": {"indent": -1}}, OverflowError, None),
    ({"alignment": {"rotation": 2**31}}, OverflowError, None),
    ({"alignment": {"wrap_text": 1}}, TypeError, None),
    ({"font": {"underline": "Single"}}, ValueError, 'unknown underline "Single"'),
    ({"font": {"vertical_align": "super"}}, ValueError, 'unknown vertical_align "super"'),
    ({"font": {"family": 256}}, ValueError, "family must be between 0 and 255"),
    ({"font": {"charset": 300}}, ValueError, "charset must be between 0 and 255"),
    ({"font": {"name": 5}}, TypeError, None),
    ({"font": {"size": "12"}}, TypeError, None),
    ({"number_format": {"format_type": "builtin"}}, ValueError, "builtin number format requires id"),
    ({"number_format": {"format_type": "custom", "id": 3}}, ValueError,
     "custom number format requires format_string"),
    ({"number_format": {"format_type": "date"}}, ValueError, 'unknown format_type "date"'),
    ({"number_format": {}}, ValueError, "number_format requires format_type, id, or format_string"),
    ({"number_format": {"id": -1}}, OverflowError, None),
    # Numbers no file can hold.
    ({"font": {"size": math.nan}}, ValueError, "font size must be a finite number, not negative"),
    ({"font": {"size": math.inf}}, ValueError, "font size must be a finite number, not negative"),
    ({"font": {"size": -3.0}}, ValueError, "font size must be a finite number, not negative"),
    ({"fill": {"fill_type": "gradient", "stops": [], "angle": -math.inf}}, ValueError,
     "gradient angle must be a finite number"),
    ({"fill": {"fill_type": "gradient", "stops": [{"position": math.nan, "color": BLACK}]}}, ValueError,
     "gradient stop position must be a finite number"),
    ({"font": {"color": {"theme_index": 1, "tint": math.nan}}}, ValueError, "tint must be between -1.0 and 1.0"),
]


@pytest.mark.parametrize("patch, exc, message", BAD_PATCHES)
def test_bad_patch_changes_nothing(patch, exc, message):
    s = sheet()
    s.set_range_style("A1:B2", {"fill": {"color": GREEN}})
    for setter, args in [(s.set_cell_style, ("A1",)), (s.set_cell_style_at, (0, 1)),
                         (s.set_range_style, ("A1:B2",))]:
        text = error(exc, setter, *args, patch)
        if message is not None:
            assert text == message
        elif exc is TypeError:
            assert text.startswith("argument '")
    for address in ["A1", "A2", "B1", "B2"]:
        st = s.get_cell_style(address)
        assert (st.fill.color.hex, st.font.bold, st.font.size) == ("00FF00", False, 11.0)


def rich_style():
    return {
        "font": {"name": "Arial", "size": 9.5, "bold": True, "underline": "single", "color": {"color_type": "argb", "hex": "80112233"}, "family": 2, "scheme": "major"},
        "fill": {"fill_type": "gradient", "gradient_type": "path", "angle": 45.0,
                 "stops": [{"position": 0.25, "color": {"palette_index": 10}},
                           {"position": 0.75, "color": {"theme_index": 2, "tint": -0.5}}]},
        "border": {"left": {"style": "hair"}, "diagonal": {"style": "double", "color": GREEN},
                   "diagonal_direction": "both"},
        "alignment": {"horizontal": "centerContinuous", "vertical": "distributed", "indent": 2, "rotation": -45,
                      "wrap_text": True},
        "number_format": {"format_string": "yyyy-mm-dd"},
        "protection": {"locked": False, "hidden": True},
    }


def test_style_object_copies_whole_style():
    s = sheet()
    s.set_cell_style("A1", rich_style())
    source = s.get_cell_style("A1")
    s.set_cell_style("C3", {"fill": {"color": RED}, "font": {"italic": True}, "border": {"top": {}}})
    s.set_cell_style("C3", source)
    s.set_cell_style_at(5, 5, source)
    expected = data(source)
    assert data(s.get_cell_style("C3")) == expected
    assert data(s.get_cell_style_at(5, 5)) == expected
    assert expected["fill"]["stops"][1]["color"]["tint"] == -0.5
    assert expected["font"]["color"]["hex"] == "80112233"


def test_parts_of_a_style_object_replace_their_part():
    s = sheet()
    s.set_cell_style("A1", rich_style())
    source = s.get_cell_style("A1")
    s.set_cell_style("B1", {"font": {"italic": True}, "alignment": {"indent": 9},
                            "border": {"top": {"style": "thick"}}})
    s.set_cell_style("B1", {"font": source.font, "alignment": source.alignment, "fill": source.fill,
                            "border": {"left": source.border.diagonal, "top": source.border.left},
                            "number_format": source.number_format, "protection": source.protection})
    got, want = data(s.get_cell_style("B1")), data(source)
    for part in ["font", "alignment", "fill", "number_format", "protection"]:
        assert got[part] == want[part], part
    assert got["border"]["left"] == want["border"]["diagonal"]
    assert got["border"]["top"] == want["border"]["left"]


def test_style_reads_give_fresh_copies_and_cannot_be_built():
    s = sheet()
    s.set_cell_style("A1", rich_style())
    st = s.get_cell_style("A1")
    assert st.font is not st.font and data(st.font) == data(st.font)
    assert st.fill.stops is not st.fill.stops
    with pytest.raises(AttributeError):
        st.font = None
    for name in STYLE_CLASSES:
        assert error(TypeError, getattr(tabvell, name)) == "No constructor defined for " + name


def test_every_name_reads_back_as_given():
    names = {
        ("font", "underline"): ["none", "single", "double", "singleAccounting", "doubleAccounting"],
        ("font", "vertical_align"): ["baseline", "superscript", "subscript"],
        ("alignment", "horizontal"): ["general", "left", "center", "right", "fill", "justify",
                                      "centerContinuous", "distributed"],
        ("alignment", "vertical"): ["top", "center", "bottom", "justify", "distributed"],
        ("alignment", "reading_order"): ["contextDependent", "leftToRight", "rightToLeft"],
        ("border", "diagonal_direction"): ["none", "down", "up", "both"],
    }
    s = sheet()
    s.set_cell_style("A1", UNLOCKED)
    for (part, key), values in names.items():
        for value in values:
            s.set_cell_style("A1", {part: {key: value}})
            assert getattr(getattr(s.get_cell_style("A1"), part), key) == value
    patterns = ["none", "solid", "mediumGray", "darkGray", "lightGray", "darkHorizontal", "darkVertical",
                "darkDown", "darkUp", "darkGrid", "darkTrellis", "lightHorizontal", "lightVertical", "lightDown",
                "lightUp", "lightGrid", "lightTrellis", "gray125", "gray0625"]
    for pattern in patterns:
        s.set_cell_style("A1", {"fill": {"fill_type": "pattern", "pattern": pattern, "foreground": RED,
                                         "background": GREEN}})
        assert s.get_cell_style("A1").fill.pattern == pattern
    edges = ["thin", "medium", "thick", "dashed", "dotted", "double", "hair", "mediumDashed", "dashDot",
             "mediumDashDot", "dashDotDot", "mediumDashDotDot", "slantDashDot"]
    for edge in edges:
        s.set_cell_style("A1", {"border": {"bottom": {"style": edge}}})
        assert s.get_cell_style("A1").border.bottom.style == edge


@pytest.mark.parametrize("number_format, format_string, is_date", [
    ({"id": 100}, "General", False),
    ({"id": 0}, "General", False),
    ({"id": 22}, "m/d/yy h:mm", True),
    ({"id": 45}, "mm:ss", True),
    ({"id": 23}, "General", False),
    ({"format_string": "#,##0.00"}, "#,##0.00", False),
    ({"format_string": '"day"0'}, '"day"0', False),
    ({"format_string": "[h]:mm"}, "[h]:mm", True),
    ({"format_string": "[Red]0"}, "[Red]0", False),
    ({"format_string": "0 AM/PM"}, "0 AM/PM", True),
])
def test_number_format_reads(number_format, format_string, is_date):
    s = sheet()
    s.set_cell_style("A1", {"number_format": number_format})
    nf = s.get_cell_style("A1").number_format
    assert (nf.format_string, nf.is_date_format) == (format_string, is_date)


def test_default_style_and_unstyled_cells():
    s = sheet()
    assert s.get_cell_style("A1") is None
    assert s.get_cell_style_at(2_000_000, 0) is None
    s.set_cell("A1", 1)
    assert s.get_cell_style("A1") is None
    s.set_cell_style("B2", {"protection": {"hidden": True}})
    assert data(s.get_cell_style("B2").protection) == {"locked": True, "hidden": True}
    assert s.used_range == (0, 0, 1, 1)
    s.set_cell_style("B2", {"protection": {"hidden": False}})
    assert s.get_cell_style("B2") is None
    assert "Invalid cell address" in error(RuntimeError, s.get_cell_style, "B")
    assert error(OverflowError, s.get_cell_style_at, 0, 70_000)


def test_range_style_patches_each_cell_over_its_own_style():
    s = sheet()
    s.set_cell_style("A1", {"fill": {"color": RED}})
    s.set_cell_style("B2", {"font": {"name": "Arial"}})
    s.set_cell("A2", 7)
    s.set_range_style("A1:B2", {"font": {"bold": True}})
    assert s.get_cell_style("A1").fill.color.hex == "FF0000"
    assert s.get_cell_style("B2").font.name == "Arial"
    assert s.get_cell_style("B2").fill.fill_type == "none"
    assert all(s.get_cell_style(a).font.bold for a in ["A1", "A2", "B1", "B2"])
    assert s.get_cell("A2").as_number() == 7
    s.set_range_style("$D$4", {"font": {"italic": True}})
    assert s.get_cell_style("D4").font.italic
    s.set_range_style("C10:A8", {"font": {"italic": True}})
    assert s.used_range == (0, 0, 9, 3)


def test_range_style_over_a_whole_row_and_too_large_ranges():
    s = sheet()
    s.set_range_style("A1:XFD1", {"fill": {"color": RED}})
    assert s.get_cell_style_at(0, 16383).fill.color.hex == "FF0000"
    s.set_range_style("A1:E20000", {"font": {"bold": True}})  # long enough to run without the interpreter lock
    assert s.get_cell_style_at(0, 4).fill.color.hex == "FF0000" and s.get_cell_style_at(0, 4).font.bold
    assert s.get_cell_style_at(19999, 4).fill.fill_type == "none" and s.get_cell_style_at(19999, 4).font.bold
    assert s.get_cell_style_at(20000, 0) is None
    for text, cells in [("A1:XFD1048576", 17179869184), ("A1:XFD1025", 16793600), ("A1:Q1048576", 17825792)]:
        message = error(ValueError, s.set_range_style, text, {"font": {"bold": True}})
        assert message == f"Range too large to style: {text} covers {cells} cells (at most 16777216)"
    assert s.get_cell_style("F2") is None


@pytest.mark.parametrize("call, exc, message", [
    (lambda s: s.set_cell_style("B", {}), ValueError,
     "Invalid cell address: no row number in 'B'"),
    (lambda s: s.set_cell_style("B", 5), ValueError,
     "Invalid cell address: no row number in 'B'"),
    (lambda s: s.set_range_style("A1:", 5), ValueError, None),
    (lambda s: s.set_cell_style_at(1_048_576, 0, {}), RuntimeError, "Row index 1048576 out of bounds (max: 1048575)"),
    (lambda s: s.set_cell_style_at(0, 16_384, {}), RuntimeError, "Column index 16384 out of bounds (max: 16383)"),
    (lambda s: s.set_cell_style_at(1_048_576, 0, 5), ValueError, "style must be a Style or dict"),
    (lambda s: s.set_cell_style_at(0, 65_536, {}), OverflowError, None),
    (lambda s: s.set_cell_style(1, {}), TypeError, None),
])
def test_style_setter_argument_errors(call, exc, message):
    text = error(exc, call, sheet())
    if message is not None:
        assert text == message
    elif exc is ValueError:
        assert text.startswith("Invalid range: ")


class SizeReadingTheSheet:
    """A font size whose conversion reads the workbook it is being applied to."""

    def __init__(self, sheet):
        self.sheet = sheet

    def __float__(self):
        return self.sheet.get_cell("A1").as_number()


def test_style_input_is_read_before_the_workbook_lock():
    s = sheet()
    s.set_cell("A1", 20)
    s.set_cell_style("A1", {"font": {"size": SizeReadingTheSheet(s)}})
    s.set_range_style("B1:B3", {"font": {"size": SizeReadingTheSheet(s)}})
    assert s.get_cell_style("A1").font.size == 20.0
    assert s.get_cell_style("B3").font.size == 20.0


def test_setters_on_a_removed_sheet():
    wb = Workbook()
    wb.add_sheet("Two")
    s = wb.get_sheet(1)
    wb.remove_sheet(1)
    for call in [lambda: s.set_cell_style("A1", 5), lambda: s.merge_cells("A1:B2"), lambda: s.get_row_height(0),
                 lambda: s.set_column_width(0, -1), lambda: s.set_protection(5), lambda: s.get_cell_style("A1")]:
        assert error(IndexError, call) == "Worksheet no longer exists"


# --- merged regions ---------------------------------------------------------------

def test_merges_and_unmerges():
    s = sheet()
    s.set_cell("B2", "v")
    s.merge_cells("A1:B2")
    assert error(RuntimeError, s.merge_cells, "B2:C3") == "Cell B2:C3 is part of a merged region"
    assert error(RuntimeError, s.merge_cells, "A1:B2") == "Cell A1:B2 is part of a merged region"
    assert error(RuntimeError, s.merge_cells, "$B$1") == "Cell $B$1 is part of a merged region"
    s.merge_cells("C3:D4")
    s.merge_cells("F6")
    s.merge_cells("$H$1:I2")
    assert s.get_cell("B2").as_text() == "v"
    assert s.unmerge_cells("H1:I2") is False  # "$" markers are part of the region
    assert s.unmerge_cells("$H$1:I2") is True
    assert s.unmerge_cells("B2:A1") is True  # corners are put in order
    assert s.unmerge_cells("A1:B2") is False
    s.merge_cells("A1:B2")  # free again after the unmerge
    assert s.unmerge_cells("F6") is True
    assert error(ValueError, s.merge_cells, "A1:ZZZZ1").startswith("Invalid range: ")
    assert error(ValueError, s.unmerge_cells, "").startswith("Invalid range: ")


def test_merged_regions_read_back():
    s = sheet()
    for text in ["C3:D4", "B2:A1", "F6", "$H$1:I2"]:
        s.merge_cells(text)
    s.unmerge_cells("F6")
    assert [r.range for r in s.merged_regions] == ["C3:D4", "A1:B2", "$H$1:I2"]


# --- row heights and column widths ------------------------------------------------

def test_row_heights_and_column_widths_read_back():
    s = sheet()
    assert s.get_row_height(3) is None and s.get_column_width(3) is None
    s.set_row_height(3, 30)
    s.set_row_height(1_048_575, 0.0)
    s.set_column_width(3, 20.5)
    s.set_column_width(16_383, 255)
    assert (s.get_row_height(3), s.get_row_height(1_048_575)) == (30.0, 0.0)
    assert (s.get_column_width(3), s.get_column_width(16_383)) == (20.5, 255.0)
    s.set_row_height(3, 15.0005)  # within 0.001 of the default height
    s.set_column_width(3, 8.43)
    assert s.get_row_height(3) is None and s.get_column_width(3) is None
    assert s.get_row_height(2_000_000) is None
    assert error(OverflowError, s.get_column_width, 70_000)


@pytest.mark.parametrize("call, exc, message", [
    (lambda s: s.set_row_height(1_048_576, 20), ValueError, "Row index 1048576 out of bounds (max: 1048575)"),
    (lambda s: s.set_column_width(16_384, 20), ValueError, "Column index 16384 out of bounds (max: 16383)"),
    (lambda s: s.set_row_height(0, -1), ValueError, "row height must be a finite number, not negative"),
    (lambda s: s.set_row_height(0, math.nan), ValueError, "row height must be a finite number, not negative"),
    (lambda s: s.set_column_width(0, math.inf), ValueError, "column width must be a finite number, not negative"),
    (lambda s: s.set_column_width(0, -0.5), ValueError, "column width must be a finite number, not negative"),
    (lambda s: s.set_column_width(65_536, 1), OverflowError, None),
    (lambda s: s.set_row_height(-1, 1), OverflowError, None),
    (lambda s: s.set_row_height(0, "20"), TypeError, None),
])
def test_row_and_column_size_errors(call, exc, message):
    s = sheet()
    text = error(exc, call, s)
    if message is not None:
        assert text == message
    assert s.get_row_height(0) is None and s.get_column_width(0) is None


# --- protection -------------------------------------------------------------------

@pytest.mark.parametrize("call, message", [
    (lambda s: s.set_protection(5), "protection must be a dict, SheetProtection, or None"),
    (lambda s: s.set_protection({"password": "a", "password_hash": 1}),
     "Specify either password or password_hash, not both"),
    (lambda s: s.set_protected_ranges({}), "protected ranges must be a list"),
    (lambda s: s.set_protected_ranges([{"ranges": ["A1"]}]), "protected range requires name"),
    (lambda s: s.set_protected_ranges([{"name": "r", "ranges": ["A1:"]}]), None),
])
def test_protection_setter_errors(call, message):
    text = error(ValueError, call, sheet())
    if message is not None:
        assert text == message


def test_protection_setters_read_back():
    s = sheet()
    s.set_protection({"password": "secret", "sort": True})
    assert (s.protection.sort, s.protection.format_cells, s.protection.password_hash is not None) == (True, False, True)
    s.set_protection(None)
    assert s.protection is None
    s.set_protected_ranges([{"name": "edit", "ranges": ["A1:B2", "D4"]}])
    assert [(r.name, r.ranges) for r in s.protected_ranges] == [("edit", ["A1:B2", "D4"])]
    s.set_protected_ranges([])
    assert s.protected_ranges == []


def test_a_path_gradient_keeps_where_it_spreads_from(tmp_path):
    # A path gradient spreads from a rectangle of the cell (its centre, as a
    # spreadsheet's "from centre" writes it, or any other): every save keeps
    # it, the style objects carrying it whole from cell to cell.
    openpyxl = pytest.importorskip("openpyxl")
    from openpyxl.styles import GradientFill
    source = tmp_path / "path.xlsx"
    book = openpyxl.Workbook()
    book.active["A1"].fill = GradientFill(type="path", left=0.5, right=0.5, top=0.5, bottom=0.5,
                                          stop=("FF0000", "0000FF"))
    book.active["A2"].fill = GradientFill(type="path", left=0.2, right=0.8, top=0.3, bottom=0.7, stop=("FF0000", "0000FF"))
    book.save(source)
    wb = Workbook.open(str(source))
    wb.get_sheet(0).set_cell_style("B1", wb.get_sheet(0).get_cell_style("A2"))
    wb.save(str(tmp_path / "out.xlsb"))
    Workbook.open(str(tmp_path / "out.xlsb")).save(str(tmp_path / "out.xlsx"))
    ws = openpyxl.load_workbook(tmp_path / "out.xlsx").active
    assert [(f.type, f.left, f.right, f.top, f.bottom) for f in (ws["A1"].fill, ws["A2"].fill, ws["B1"].fill)] == [
        ("path", 0.5, 0.5, 0.5, 0.5), ("path", 0.2, 0.8, 0.3, 0.7), ("path", 0.2, 0.8, 0.3, 0.7)]


# --- the palette ------------------------------------------------------------------

def test_palette_matches_openpyxl():
    colors = pytest.importorskip("openpyxl.styles.colors")
    for index in range(56):
        assert Color("indexed", palette_index=index).hex == colors.COLOR_INDEX[index][2:], index


def test_member_signatures_and_docs():
    from tabvell import Worksheet
    expected = {
        "merge_cells": ("($self, range_str)", 'Merge cells in a range\n\nArgs:\n    range_str: Range to merge (e.g., "A1:C3")'),
        "unmerge_cells": ("($self, range_str)", "Unmerge cells in a range"),
        "get_row_height": ("($self, row)", "Get the row height in points, or None if not explicitly set"),
        "set_row_height": ("($self, row, height)", "Set the height of a row in points"),
        "get_column_width": ("($self, col)",
                             "Get the column width in character units, or None if not explicitly set"),
        "set_column_width": ("($self, col, width)", "Set the width of a column in character units"),
        "set_cell_style": ("($self, address, style)", "Set or update a cell style by address.\n\n"
                           "Accepts either a Style object returned by get_cell_style() or a dict patch."),
        "set_cell_style_at": ("($self, row, col, style)", "Set or update a cell style by row/col (0-based)."),
        "set_range_style": ("($self, range_str, style)",
                            'Set or update the style for all cells in a range (e.g. "A1:C3").'),
        "set_protection": ("($self, protection)", "Set or clear sheet protection settings."),
        "set_protected_ranges": ("($self, ranges)", "Replace the protected editable ranges for this sheet."),
        "get_cell_style": ("($self, address)", None),
        "get_cell_style_at": ("($self, row, col)", None),
    }
    for name, (signature, doc) in expected.items():
        member = getattr(Worksheet, name)
        assert member.__text_signature__ == signature, name
        if doc is not None:  # None: a docstring of its own, not restated here
            assert member.__doc__ == doc, name

"""Worksheet cell members and the CellValue class."""
import math

import pytest

from tabvell import Workbook


class FloatLike:
    def __float__(self):
        return 2.5


class IndexOnly:
    def __index__(self):
        return 7


class FloatFails:
    def __float__(self):
        raise RuntimeError("no")

    def __index__(self):
        return 3


def sheet():
    return Workbook().get_sheet(0)


@pytest.mark.parametrize("value, expected_repr, python", [
    (None, "CellValue(Empty)", None),
    (True, "CellValue(Boolean(true))", True),
    (False, "CellValue(Boolean(false))", False),
    (1, "CellValue(Number(1))", 1.0),
    (2**53 + 1, "CellValue(Number(9007199254740992))", 9007199254740992.0),
    (0.5, "CellValue(Number(0.5))", 0.5),
    (1e21, "CellValue(Number(1000000000000000000000))", 1e21),
    (1.5e-7, "CellValue(Number(0.00000015))", 1.5e-7),
    (-0.0, "CellValue(Number(-0))", -0.0),
    (FloatLike(), "CellValue(Number(2.5))", 2.5),
    (IndexOnly(), "CellValue(Number(7))", 7.0),
    (FloatFails(), "CellValue(Number(3))", 3.0),
    ("ab", 'CellValue(Text("ab"))', "ab"),
    ("", 'CellValue(Text(""))', ""),
    ('q"\\\t\n\r\0', 'CellValue(Text("q\\"\\\\\\t\\n\\r\\0"))', 'q"\\\t\n\r\0'),
    ("e\u0301\u200b\x7f \u00e9", 'CellValue(Text("e\\u{301}\\u{200b}\\u{7f} \u00e9"))', "e\u0301\u200b\x7f \u00e9"),
])
def test_set_cell_conversions_and_cell_value_forms(value, expected_repr, python):
    s = sheet()
    s.set_cell("B3", value)
    for cell in (s.get_cell("B3"), s.get_cell_at(2, 1), s.get_calculated_value("$B$3"),
                 s.get_calculated_value_at(2, 1)):
        assert repr(cell) == expected_repr
        result = cell.to_python()
        assert type(result) is type(python) and result == python
        if isinstance(python, float):
            assert math.copysign(1, result) == math.copysign(1, python)


def test_cell_value_kinds_and_accessors():
    wb = Workbook()
    s = wb.get_sheet(0)
    s.set_cell("A1", 3.0)
    s.set_cell("A2", "x")
    s.set_cell("A3", True)
    s.set_formula("A5", "=1/0")
    wb.calculate()
    number, text, boolean, empty, error = (s.get_cell(a) for a in ("A1", "A2", "A3", "A4", "A5"))
    table = [
        # value, is_empty, is_number, is_text, is_boolean, is_error, as_number, as_text, as_boolean, as_error,
        # to_python, str
        (number, False, True, False, False, False, 3.0, None, None, None, 3.0, "3"),
        (text, False, False, True, False, False, None, "x", None, None, "x", "x"),
        (boolean, False, False, False, True, False, None, None, True, None, True, "TRUE"),
        (empty, True, False, False, False, False, None, None, None, None, None, ""),
        (error, False, False, False, False, True, None, None, None, "#DIV/0!", "#DIV/0!", "#DIV/0!"),
    ]
    for v, *expected in table:
        got = [v.is_empty, v.is_number, v.is_text, v.is_boolean, v.is_error, v.as_number(), v.as_text(),
               v.as_boolean(), v.as_error(), v.to_python(), str(v)]
        assert got == expected
    assert repr(error) == "CellValue(Error(#DIV/0!))"
    assert s.get_cell("A1") != s.get_cell("A1")  # identity only


def test_rich_text_reads_as_its_joined_text_but_is_no_text():
    probe = pytest.importorskip("_pyapi_probe", reason="the probe module is built with the tests")
    s = probe.Workbook().get_sheet(0)
    probe.Helpers.fill_sheet(s, "rich_text")  # A1: "two " (bold) + 'runs"'; B1: one empty run
    for v, joined in [(s.get_cell("A1"), 'two runs"'), (s.get_cell_at(0, 1), "")]:
        assert (v.is_text, v.is_empty, v.as_text(), v.as_error()) == (False, False, None, None)
        assert (v.to_python(), str(v)) == (joined, joined)
    assert repr(s.get_cell("A1")) == 'CellValue(RichText("two runs\\""))'
    assert [c.value for r in s.get_rows_batch(0, 1) for c in r.cells] == ['two runs"', ""]
    assert [c.col for r in s.get_rows_batch(0, 1, skip_blank_values=True) for c in r.cells] == [0]


def test_numpy_booleans_are_booleans():
    np = pytest.importorskip("numpy")
    s = sheet()
    s.set_cell("A1", np.bool_(True))
    s.set_cell("A2", np.bool_(False))
    assert (s.get_cell("A1").to_python(), s.get_cell("A2").to_python()) == (True, False)
    assert repr(s.get_cell("A1")) == "CellValue(Boolean(true))"


@pytest.mark.parametrize("value", [10**400, b"x", [1], {}, 1j, object(), "\ud800"])
def test_unconvertible_values(value):
    s = sheet()
    with pytest.raises(ValueError) as info:
        s.set_cell("A1", value)
    assert str(info.value) == "Cell value must be None, bool, int, float, or str"
    assert s.used_range is None


@pytest.mark.parametrize("value", [math.nan, math.inf, -math.inf, 1e308 * 10])
def test_non_finite_numbers_are_refused(value):
    s = sheet()
    s.set_cell("A1", 1)
    with pytest.raises(ValueError) as info:
        s.set_cell("A1", value)
    assert str(info.value) == "Cell value must be a finite number (NaN and infinity cannot be stored)"
    assert s.get_cell("A1").as_number() == 1.0


def test_address_errors():
    s = sheet()
    prefix = "Invalid cell address: "
    for fn in (s.get_cell, s.get_calculated_value, lambda a: s.set_cell(a, 1)):
        with pytest.raises(ValueError) as info:
            fn("B")
        assert str(info.value) == prefix + "no row number in 'B'"
        with pytest.raises(ValueError) as info:
            fn("A1048577")
        assert str(info.value) == (prefix + "Row index 1048576 out of bounds (max: 1048575): "
                                   "'A1048577' is past the last row, 1048576")
    with pytest.raises(RuntimeError) as info:
        s.set_formula("B", "=1")
    assert str(info.value) == prefix + "no row number in 'B'"
    # A word is no address, though its letters read as a column far past the
    # last; letters past the last column followed by a row are an address
    # past the grid. Each method raises its own class with the same words.
    no_address = prefix + ("'hello' is no cell address (column letters A to XFD, then a row number 1 to 1048576, "
                           "as in B7)")
    past = prefix + "Column index 16384 out of bounds (max: 16383): 'XFE1' is past the last column, XFD"
    for exc, fn in [(ValueError, s.get_cell), (ValueError, lambda a: s.set_cell(a, 1)),
                    (RuntimeError, lambda a: s.set_formula(a, "=1")), (RuntimeError, s.get_comment),
                    (RuntimeError, s.get_cell_style), (RuntimeError, s.get_formatted_value)]:
        for address, said in [("hello", no_address), ("XFE1", past)]:
            with pytest.raises(exc) as info:
                fn(address)
            assert str(info.value) == said, (fn, address)
    # A bad value is reported before a bad address.
    with pytest.raises(ValueError) as info:
        s.set_cell("B", b"x")
    assert str(info.value) == "Cell value must be None, bool, int, float, or str"


def test_formulas_and_used_range():
    s = sheet()
    assert s.used_range is None
    s.set_cell("C5", 1)
    assert s.used_range == (4, 2, 4, 2)
    s.set_formula("A1", "1+1")
    s.set_formula("D2", "")
    s.set_formula("E9", "=SUM(")  # not parsed when stored
    assert s.get_cell("A1").is_empty and s.get_calculated_value("A1").is_empty
    assert s.used_range == (0, 0, 8, 4)
    assert s.get_formula_at(0, 0) == "=1+1" and s.get_formula_at(1, 3) == ""
    s.set_cell("A1", None)  # removes the formula
    assert s.get_formula_at(0, 0) is None
    s.set_cell("E9", None)
    s.set_cell("D2", None)
    s.set_cell("C5", None)
    assert s.used_range is None
    assert s.get_cell_at(2_000_000, 0).is_empty
    assert s.get_image_at(0, 0) is None


def test_none_keeps_the_style_of_a_cell():
    s = sheet()
    s.set_cell("B2", 5)
    s.set_cell_style("B2", {"font": {"bold": True}})
    s.set_cell("B2", None)
    assert s.get_cell("B2").is_empty and s.get_cell_style("B2").font.bold is True
    assert (s.used_range, s.cell_count) == ((1, 1, 1, 1), 1)


def test_worksheet_repr_escapes_the_name():
    wb = Workbook()
    wb.add_sheet('My "Q" \u0301x')
    assert repr(wb.get_sheet(0)) == 'Worksheet("Sheet1")'
    assert repr(wb.get_sheet(1)) == 'Worksheet("My \\"Q\\" \\u{301}x")'
    assert wb.get_sheet(1).name == 'My "Q" \u0301x'


def test_cells_written_in_any_order_read_back():
    # Rows filled left to right take the width of the row above at once;
    # cells then put before, between and over stored ones, and cleared, must
    # land where they belong.
    s = sheet()
    for r in range(1, 4):
        for c in "ABCDEF":
            s.set_cell(f"{c}{r}", f"{c}{r}")
    s.set_cell("B4", 1)       # a narrow row under a wide one
    s.set_cell("A4", 0)       # before the stored cell
    s.set_cell("Z2", "far")   # after the end of an earlier row
    s.set_cell("C2", 2.5)     # over a stored cell of an earlier row
    s.set_cell("D1", None)    # cleared in the middle of a row
    s.set_cell("G3", True)
    s.set_cell("F2", None)
    expected = {(r, c): f"{'ABCDEF'[c]}{r + 1}" for r in range(3) for c in range(6)}
    expected.update({(3, 1): 1.0, (3, 0): 0.0, (1, 25): "far", (1, 2): 2.5, (2, 6): True})
    del expected[(0, 3)], expected[(1, 5)]
    for r in range(5):
        for c in range(27):
            assert s.get_cell_at(r, c).to_python() == expected.get((r, c)), (r, c)
    assert (s.used_range, s.cell_count) == ((0, 0, 3, 25), len(expected))


def test_address_argument_forms():
    s = sheet()
    s.set_cell(type("Address", (str,), {})("C3"), 1)  # a str subclass is a str
    assert s.get_cell("C3").to_python() == 1.0
    with pytest.raises(TypeError) as info:
        s.set_cell(3, 1)
    assert str(info.value) == "argument 'address': 'int' object cannot be converted to 'str'"
    with pytest.raises(UnicodeEncodeError):
        s.set_cell("A\ud8001", 1)

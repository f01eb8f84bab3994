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
    s = sheet()
    s.set_cell("A1", 3.0)
    s.set_cell("A2", "x")
    s.set_cell("A3", True)
    number, text, boolean, empty = (s.get_cell(a) for a in ("A1", "A2", "A3", "A4"))
    table = [
        # value, is_empty, is_number, is_text, is_boolean, is_error, as_number, as_text, as_boolean, str
        (number, False, True, False, False, False, 3.0, None, None, "3"),
        (text, False, False, True, False, False, None, "x", None, "x"),
        (boolean, False, False, False, True, False, None, None, True, "TRUE"),
        (empty, True, False, False, False, False, None, None, None, ""),
    ]
    for v, *expected in table:
        got = [v.is_empty, v.is_number, v.is_text, v.is_boolean, v.is_error, v.as_number(), v.as_text(),
               v.as_boolean(), str(v)]
        assert got == expected
        assert v.as_error() is None
    assert s.get_cell("A1") != s.get_cell("A1")  # identity only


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
        assert str(info.value) == prefix + prefix + "no row number in 'B'"
        with pytest.raises(ValueError) as info:
            fn("A1048577")
        assert str(info.value) == prefix + "Row index 1048576 out of bounds (max: 1048575)"
    with pytest.raises(RuntimeError) as info:
        s.set_formula("B", "=1")
    assert str(info.value) == prefix + "no row number in 'B'"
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
    s.set_cell("A1", None)  # removes the formula
    s.set_cell("E9", None)
    s.set_cell("D2", None)
    s.set_cell("C5", None)
    assert s.used_range is None
    assert s.get_cell_at(2_000_000, 0).is_empty
    assert s.get_image_at(0, 0) is None


def test_worksheet_repr_escapes_the_name():
    wb = Workbook()
    wb.add_sheet('My "Q" \u0301x')
    assert repr(wb.get_sheet(0)) == 'Worksheet("Sheet1")'
    assert repr(wb.get_sheet(1)) == 'Worksheet("My \\"Q\\" \\u{301}x")'
    assert wb.get_sheet(1).name == 'My "Q" \u0301x'

"""Workbook members: sheets, handles, names, settings, protection, colours."""
import gc

import pytest

import tabvell
from tabvell import Color, Workbook

from support import raises

DEFAULT_PALETTE = ["FFFFFF", "000000", "EEECE1", "1F497D", "4F81BD", "C0504D", "9BBB59", "8064A2",
                   "4BACC6", "F79646", "0000FF", "800080"]


def three_sheets():
    wb = Workbook()
    wb.add_sheet("Two")
    wb.add_sheet("Three")
    return wb


def test_new_workbook():
    wb = Workbook()
    assert (wb.sheet_count, wb.sheet_names, wb.is_empty) == (1, ["Sheet1"], False)
    assert (wb.total_sheet_count, wb.chartsheet_count, wb.active_sheet) == (1, 0, 0)
    assert [(s.slot_type, s.index) for s in wb.sheet_order] == [("worksheet", 0)]
    assert wb.named_ranges == [] and wb.workbook_protection is None
    assert repr(wb) == "Workbook(sheets=1)"
    s = wb.settings
    assert (s.date_1904, s.protected, s.calc_on_open, s.theme) == (False, False, True, None)
    assert wb.theme_palette == DEFAULT_PALETTE


def test_get_sheet_by_index_and_name():
    wb = three_sheets()
    assert wb.get_sheet(2).name == "Three"
    assert wb.get_sheet("Two").name == "Two"
    assert wb.get_sheet(True).name == "Two"
    a, b = wb.get_sheet(0), wb.get_sheet(0)
    assert a is not b and a.name == b.name == "Sheet1"
    raises(IndexError, "Sheet index 3 out of range (0..3)", wb.get_sheet, 3)
    raises(IndexError, "Sheet 'sheet1' not found", wb.get_sheet, "sheet1")
    for bad in (-1, 1.0, None, b"Two"):
        raises(ValueError, "Expected int or str for sheet index/name", wb.get_sheet, bad)


def test_add_and_remove_sheets():
    wb = Workbook()
    assert wb.add_sheet("Data") == 1
    raises(RuntimeError, "Sheet name already exists: SHEET1", wb.add_sheet, "SHEET1")
    with pytest.raises(RuntimeError) as info:
        wb.add_sheet("a/b")
    assert str(info.value).startswith("Invalid sheet name: ")
    assert wb.sheet_names == ["Sheet1", "Data"]
    assert wb.sheet_index("Data") == 1 and wb.sheet_index("data") is None
    raises(RuntimeError, "Sheet index 5 out of bounds (count: 2)", wb.remove_sheet, 5)
    wb.remove_sheet(0)
    wb.remove_sheet(0)
    assert (wb.sheet_count, wb.is_empty, wb.sheet_order) == (0, True, [])
    raises(IndexError, "Sheet index 0 out of range (0..0)", wb.get_sheet, 0)


def test_handle_follows_its_own_sheet():
    wb = three_sheets()
    middle = wb.get_sheet(1)
    by_name = wb.get_sheet("Three")
    middle.set_cell("A1", "two")
    wb.remove_sheet(0)
    # The handle still reaches the sheet it was made for, now at index 0.
    assert middle.name == "Two" and middle.get_cell("A1").as_text() == "two"
    assert by_name.name == "Three"
    wb.remove_sheet(0)
    wb.add_sheet("Four")  # a new sheet at the old position is not the old sheet
    stale_calls = [
        lambda: middle.name, lambda: repr(middle), lambda: middle.used_range,
        lambda: middle.get_cell("A1"), lambda: middle.get_cell_at(0, 0),
        lambda: middle.set_cell("A1", 1), lambda: middle.set_formula("A1", "=1"),
        lambda: middle.get_calculated_value("A1"), lambda: middle.get_calculated_value_at(0, 0),
        lambda: middle.get_image_at(0, 0),
    ]
    for call in stale_calls:
        raises(IndexError, "Worksheet no longer exists", call)
    assert by_name.name == "Three" and wb.get_sheet(1).name == "Four"


def test_worksheet_outlives_its_workbook_object():
    wb = Workbook()
    sheet = wb.get_sheet(0)
    sheet.set_cell("B2", 5)
    del wb
    gc.collect()
    sheet.set_cell("C3", "x")
    assert sheet.get_cell("B2").as_number() == 5.0 and sheet.used_range == (1, 1, 2, 2)


def test_defined_names():
    wb = Workbook()
    wb.define_name("Rate", "0.05")
    wb.define_name("Target", "Sheet1!$A$1")
    assert wb.get_named_range("RATE") == "0.05"
    assert wb.get_named_range("missing") is None
    with pytest.raises(RuntimeError):
        wb.define_name("rate", "1")
    with pytest.raises(RuntimeError):
        wb.define_name("A1", "1")  # a cell reference is not a name
    names = wb.named_ranges
    assert [(n.name, n.scope, n.sheet_index, n.refers_to, n.comment, n.hidden) for n in names] == [
        ("Rate", "workbook", None, "0.05", None, False),
        ("Target", "workbook", None, "Sheet1!$A$1", None, False),
    ]


@pytest.mark.parametrize("color, expected", [
    (Color("auto"), None),
    (Color("rgb", r=255, g=128, b=0), "FF8000"),
    (Color("argb", a=1, r=0, g=0, b=1), "000001"),
    (Color("theme", theme_index=4), "4F81BD"),
    (Color("indexed", palette_index=10), "FF0000"),
])
def test_resolve_color(color, expected):
    assert Workbook().resolve_color(color) == expected


def test_workbook_protection_round_trip():
    wb = Workbook()
    wb.set_workbook_protection(None)
    assert wb.workbook_protection is None and wb.settings.protected is False
    wb.set_workbook_protection({})
    p = wb.workbook_protection
    assert (p.structure, p.windows, p.password_hash) == (True, False, None)
    assert wb.settings.protected is True
    wb.set_workbook_protection({"structure": False, "windows": True, "password": "abc"})
    p = wb.workbook_protection
    assert (p.structure, p.windows, p.password_hash) == (False, True, 52250)
    assert wb.settings.protected is False  # the settings follow the structure flag
    other = Workbook()
    other.set_workbook_protection(p)  # a value read back is accepted as input
    q = other.workbook_protection
    assert (q.structure, q.windows, q.password_hash) == (False, True, 52250)
    wb.set_workbook_protection(None)
    assert wb.workbook_protection is None and wb.settings.protected is False


@pytest.mark.parametrize("value, exc, text", [
    ([], ValueError, "workbook protection must be a dict, WorkbookProtection, or None"),
    ({"password": "", "password_hash": 1}, ValueError, "Specify either password or password_hash, not both"),
    ({"password": "x", "passwordHash": 1}, ValueError, "Specify either password or password_hash, not both"),
    ({"password_hash": 65536}, ValueError, "password_hash must be between 0 and 65535"),
    ({"password_hash": -1}, OverflowError, "out of range integral type conversion attempted"),
    ({"structure": 1}, TypeError, "'int' object cannot be converted to 'bool'"),
])
def test_workbook_protection_errors_leave_it_unchanged(value, exc, text):
    wb = Workbook()
    wb.set_workbook_protection({"windows": True})
    raises(exc, text, wb.set_workbook_protection, value)
    assert wb.workbook_protection.windows is True


def test_password_hash_keys():
    wb = Workbook()
    for value, expected in [({"password_hash": 65535}, 65535), ({"passwordHash": 7}, 7),
                            ({"password_hash": None, "passwordHash": 9}, 9),
                            ({"password_hash": 3, "passwordHash": 9}, 3), ({"password": ""}, 52811)]:
        wb.set_workbook_protection(value)
        assert wb.workbook_protection.password_hash == expected


def test_handles_keep_the_workbook_alive_across_threads_of_ownership():
    sheets = [Workbook().get_sheet(0) for _ in range(3)]
    gc.collect()
    for i, sheet in enumerate(sheets):
        sheet.set_cell("A1", i)
    assert [s.get_cell("A1").as_number() for s in sheets] == [0.0, 1.0, 2.0]
    assert tabvell.Worksheet is type(sheets[0])

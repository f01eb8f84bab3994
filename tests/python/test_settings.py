"""Worksheet settings read from Python: view, page, protection, filter,
validation, conditional-format and outline settings."""
import pytest

import tabvell

probe = pytest.importorskip("_pyapi_probe", reason="the probe module is built with the tests")


def filled(scenario):
    wb = probe.Workbook()
    s = wb.get_sheet(0)
    probe.Helpers.fill_sheet(s, scenario)
    return wb, s


def attrs(value, names):
    return tuple(getattr(value, n) for n in names)


PAGE_FIELDS = ("paper_size", "orientation", "scale", "fit_to_width", "fit_to_height", "top_margin",
               "bottom_margin", "left_margin", "right_margin", "header_margin", "footer_margin",
               "print_gridlines", "print_headings", "odd_header", "odd_footer", "even_header", "even_footer",
               "first_header", "first_footer", "different_odd_even", "different_first", "scale_with_doc",
               "align_with_margins")


def test_a_new_sheet():
    wb = tabvell.Workbook()
    wb.add_sheet("New")
    s = wb.get_sheet(1)
    assert (s.visibility, s.is_selected, s.date_1904, s.zoom_scale, s.tab_color) == ("visible", False, False,
                                                                                     None, None)
    assert (s.protection, s.freeze_panes, s.split_panes, s.auto_filter) == (None, None, None, None)
    assert (s.print_area, s.repeat_rows, s.repeat_cols) == (None, None, None)
    assert (s.selections, s.row_breaks, s.col_breaks, s.data_validations, s.conditional_formats,
            s.protected_ranges) == ([], [], [], [], [], [])
    assert (s.data_validation_count, s.conditional_format_count) == (0, 0)
    assert (s.default_row_height, s.default_column_width) == (15.0, 8.43)
    assert attrs(s.page_setup, PAGE_FIELDS) == (
        1, "portrait", 100, None, None, 0.75, 0.75, 0.7, 0.7, 0.3, 0.3, False, False,
        None, None, None, None, None, None, False, False, True, True)


def test_view_and_page_settings():
    _, s = filled("settings")
    assert (s.visibility, s.is_selected, s.date_1904, s.zoom_scale) == ("veryHidden", True, True, 150)
    assert attrs(s.tab_color, ("color_type", "r", "g", "b")) == ("rgb", 0x12, 0xAB, 0xEF)
    assert (s.default_row_height, s.default_column_width) == (20.5, 12.25)
    assert attrs(s.split_panes, ("x_split", "y_split", "top_left_row", "top_left_col", "active_pane")) == \
        (100.5, 200.0, 3, 2, "bottomRight")
    assert s.freeze_panes is None
    assert [attrs(x, ("pane", "active_cell", "sqref")) for x in s.selections] == \
        [("bottomRight", "C4", "C4:D5 F1"), (None, None, None)]
    page = s.page_setup
    assert attrs(page, ("paper_size", "orientation", "scale", "fit_to_width", "fit_to_height")) == \
        (9, "landscape", 85, None, 0)
    assert (page.top_margin, page.footer_margin, page.print_gridlines) == (1.0, 0.25, True)
    assert (page.odd_header, page.even_footer, page.odd_footer) == ("&CPage &P", "", None)
    assert (page.different_odd_even, page.scale_with_doc) == (True, False)
    assert (s.print_area, s.repeat_rows, s.repeat_cols) == ("$A$1:$C$10", [2, 4], [0, 1])
    assert s.repeat_rows is not s.repeat_rows
    assert [attrs(b, ("id", "min", "max", "manual")) for b in s.row_breaks] == [(5, 0, 16383, True)]
    assert [attrs(b, ("id", "min", "max", "manual")) for b in s.col_breaks] == [(3, 0, 1048575, False)]


def test_frozen_panes():
    _, s = filled("freeze")
    assert attrs(s.freeze_panes, ("row", "col")) == (1, 1)
    assert s.split_panes is None


def test_rows_and_columns():
    _, s = filled("settings")  # row 3 and column 4: hidden, outline level, collapsed
    assert (s.is_row_hidden(3), s.get_row_outline_level(3), s.is_row_collapsed(3)) == (True, 2, True)
    assert (s.is_column_hidden(4), s.get_column_outline_level(4), s.is_column_collapsed(4)) == (True, 1, True)
    assert (s.is_row_hidden(2), s.get_row_outline_level(2), s.is_row_collapsed(2)) == (False, 0, False)
    assert (s.is_row_hidden(4_000_000), s.get_row_outline_level(4_000_000)) == (False, 0)
    for call in (lambda: s.is_row_hidden(-1), lambda: s.is_column_hidden(65536),
                 lambda: s.get_column_outline_level(-1)):
        with pytest.raises(OverflowError):
            call()


VALIDATION_FIELDS = ("validation_type", "ranges", "allow_blank", "show_dropdown", "show_input_message",
                     "input_title", "input_message", "show_error_alert", "error_style", "error_title",
                     "error_message", "operator", "value1", "value2", "list_source", "formula")


def test_data_validations():
    _, s = filled("validations")
    assert s.data_validation_count == 5
    got = [attrs(v, VALIDATION_FIELDS) for v in s.data_validations]
    assert got == [
        ("whole", ["A1:A10", "C3"], True, False, True, "Enter", "a whole number", True, "warning", "Bad",
         "1 to 10", "between", "1", "10", None, None),
        ("decimal", ["B1:B5"], False, False, False, None, None, False, "information", None, None,
         "greaterThan", "0.5", None, None, None),
        ("list", ["D1"], False, True, False, None, None, False, "stop", None, None,
         None, None, None, '"x,y,z"', None),
        ("custom", ["E1:E3"], False, False, False, None, None, False, "stop", None, None,
         None, None, None, None, "ISNUMBER(E1)"),
        ("none", ["F1"], False, False, False, None, None, False, "stop", None, None,
         None, None, None, None, None),
    ]


FORMAT_FIELDS = ("rule_type", "ranges", "priority", "stop_if_true", "operator", "formula1", "formula2", "text",
                 "rank", "percent", "bottom")


def test_conditional_formats():
    _, s = filled("formats")
    assert s.conditional_format_count == 12
    got = [attrs(r, FORMAT_FIELDS) for r in s.conditional_formats]
    plain = (None,) * 7
    assert got == [
        ("cellIs", ["A1:A9"], 1, True, "between", "1", "5", None, None, None, None),
        ("cellIs", ["B1:B9"], 2, False, "greaterThan", "$B$1", None, None, None, None, None),
        ("expression", ["C1:C9"], 3, False, None, "MOD(ROW(),2)=0", None, None, None, None, None),
        ("top10", ["D1:D9"], 4, False, None, None, None, None, 10, True, True),
        ("containsText", ["E1:E9"], 5, False, None, None, None, "abc", None, None, None),
        ("beginsWith", ["E1:E9"], 6, False, None, None, None, "pre", None, None, None),
        ("endsWith", ["E1:E9"], 7, False, None, None, None, "post", None, None, None),
        ("colorScale", ["F1:F9"], 8, False) + plain,
        ("dataBar", ["G1:G9"], 9, False) + plain,
        ("iconSet", ["H1:H9"], 10, False) + plain,
        ("timePeriod", ["I1"], 11, False) + plain,
        ("duplicateValues", ["A1:A3", "$C$5"], 1, False) + plain,
    ]


def test_auto_filter():
    _, s = filled("tables")
    f = s.auto_filter
    assert f.range == "A1:F20"
    got = [attrs(c, ("col_id", "hidden_button", "show_button", "filter_type", "values", "blank"))
           for c in f.filter_columns]
    assert got == [(0, False, True, "values", ["a", "b"], True), (1, True, False, "values", [], False),
                   (2, False, True, "custom", None, None), (3, False, True, "top10", None, None),
                   (4, False, True, "dynamic", None, None), (5, False, True, "color", None, None)]


def test_protection_and_protected_ranges():
    wb = tabvell.Workbook()
    s = wb.get_sheet(0)
    s.set_protection({"password_hash": 0xCC1A, "sort": True})
    s.set_protected_ranges([{"name": "Edit", "ranges": ["A1:B2", "$D$4"]}])
    p = s.protection
    assert (p.protected, p.password_hash, p.sort, p.select_locked_cells, p.format_cells) == \
        (True, 0xCC1A, True, True, False)
    [r] = s.protected_ranges
    assert (r.name, r.ranges, r.password_hash, r.security_descriptor) == ("Edit", ["A1:B2", "$D$4"], None, None)


def test_returned_values_are_snapshots():
    wb = tabvell.Workbook()
    s = wb.get_sheet(0)
    before = s.protection
    s.set_protection({"sort": True})
    assert before is None and s.protection.sort is True


MEMBERS = [
    "date_1904", "tab_color", "visibility", "is_selected", "zoom_scale", "selections", "default_row_height",
    "default_column_width", "freeze_panes", "split_panes", "data_validations", "data_validation_count",
    "conditional_formats", "conditional_format_count", "auto_filter", "protection", "protected_ranges",
    "page_setup", "print_area", "repeat_rows", "repeat_cols", "row_breaks", "col_breaks",
]


def test_every_setting_of_a_removed_sheet_raises_index_error():
    wb = tabvell.Workbook()
    wb.add_sheet("Gone")
    s = wb.get_sheet(1)
    wb.remove_sheet(1)
    calls = [lambda name=name: getattr(s, name) for name in MEMBERS] + [
        lambda: s.is_row_hidden(0), lambda: s.is_column_hidden(0), lambda: s.get_row_outline_level(0),
        lambda: s.get_column_outline_level(0), lambda: s.is_row_collapsed(0), lambda: s.is_column_collapsed(0)]
    for call in calls:
        with pytest.raises(IndexError, match="^Worksheet no longer exists$"):
            call()


def test_signatures():
    ws = tabvell.Worksheet
    for name, param in [("is_row_hidden", "row"), ("is_column_hidden", "col"), ("get_row_outline_level", "row"),
                        ("get_column_outline_level", "col"), ("is_row_collapsed", "row"),
                        ("is_column_collapsed", "col")]:
        assert getattr(ws, name).__text_signature__ == f"($self, {param})"

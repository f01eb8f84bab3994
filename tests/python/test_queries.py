"""Worksheet content queries: merges, hyperlinks, comments, tables, formulas,
spills, display texts and counts."""
import pytest

import tabvell

probe = pytest.importorskip("_pyapi_probe", reason="the probe module is built with the tests")


def new_sheet(module=tabvell):
    wb = module.Workbook()
    return wb, wb.get_sheet(0)


def span(s, row, col):
    found = s.get_merge_span(row, col)
    return found and (found.row_span, found.col_span)


def test_merge_span_and_secondary_members():
    _, s = new_sheet()
    s.merge_cells("B2:D3")
    s.merge_cells("F6")
    cases = [((1, 1), (2, 3), False), ((1, 2), None, True), ((2, 3), None, True), ((3, 3), None, False),
             ((0, 0), None, False), ((5, 5), (1, 1), False)]
    for (row, col), expected_span, secondary in cases:
        assert span(s, row, col) == expected_span, (row, col)
        assert s.is_merged_secondary(row, col) is secondary, (row, col)
    regions = [(m.range, m.start_row, m.start_col, m.end_row, m.end_col) for m in s.merged_regions]
    assert regions == [("B2:D3", 1, 1, 2, 3), ("F6", 5, 5, 5, 5)]


def test_hyperlink_entries_and_lookups():
    wb, s = new_sheet(probe)
    probe.Helpers.fill_sheet(s, "links")
    entries = {e.address: e for e in s.hyperlinks}
    # A link read under "$H$9" is listed under its cell's plain address.
    assert sorted(entries) == ["B2", "D5", "F1", "H9"] and s.hyperlink_count == 4
    full = entries["B2"].hyperlink
    assert (full.target, full.display, full.tooltip, full.location) == \
        ("https://example.com/", "Example", "Go there", "Sheet1!A1")
    bare = s.get_hyperlink("D5")
    assert (bare.target, bare.display, bare.tooltip, bare.location) == ("https://target.only/", None, None, None)
    assert s.get_hyperlink_at(0, 5).display == ""
    assert s.get_hyperlink_at(1, 1).target == "https://example.com/"
    assert entries["B2"].hyperlink is not entries["B2"].hyperlink
    assert s.get_hyperlink("A1") is None and s.get_hyperlink_at(9, 9) is None
    assert s.get_hyperlink("1A") is None  # text that is no address finds nothing


@pytest.mark.parametrize("call", [lambda s: s.get_comment("1A"), lambda s: s.has_comment("1A"),
                                  lambda s: s.get_formatted_value("1A")])
def test_bad_addresses_raise_runtime_error(call):
    _, s = new_sheet()
    with pytest.raises(RuntimeError, match="^Invalid cell address: "):
        call(s)


def test_a_sheet_without_notes():
    _, s = new_sheet()
    s.set_cell("A1", 1)
    assert (s.comments, s.comment_count, s.comment_authors) == ([], 0, [])
    assert s.get_comment("A1") is None and s.has_comment("A1") is False
    assert s.get_comment_at(0, 0) is None and s.has_comment_at(0, 0) is False


def test_comment_values():
    c = tabvell.Comment("two  words")
    assert (c.author, c.text) == ("", "two  words")
    assert tabvell.Comment("t", author=None).author == ""
    assert tabvell.Comment("", author="Ann").author == "Ann"
    for bad in (lambda: tabvell.Comment("t", "Ann"), lambda: tabvell.Comment(3),
                lambda: tabvell.Comment("t", author=1), lambda: tabvell.Comment()):
        with pytest.raises(TypeError):
            bad()


def test_tables():
    _, s = new_sheet(probe)
    probe.Helpers.fill_sheet(s, "tables")
    assert s.table_count == 3
    sales, one, styled = s.tables
    assert (sales.id, sales.name, sales.display_name, sales.reference) == (7, "Sales", "Sales_Display", "A1:C5")
    assert (sales.header_row_count, sales.totals_row_count, sales.totals_row_shown) == (1, 1, True)
    columns = [(c.id, c.name, c.totals_row_function, c.totals_row_formula, c.totals_row_label,
                c.calculated_column_formula) for c in sales.columns]
    assert columns == [(1, "Region", "none", None, "Total", None),
                       (2, "Amount", "sum", "SUBTOTAL(109,[Amount])", None, "=[@Price]*2"),
                       (3, "Note", None, None, None, None)]
    info = sales.style_info
    assert (info.name, info.show_first_column, info.show_last_column, info.show_row_stripes,
            info.show_column_stripes) == ("TableStyleMedium2", True, False, True, False)
    assert (one.reference, one.style_info, one.columns) == ("E1", None, [])
    assert styled.style_info.name is None and styled.style_info.show_column_stripes is True
    assert s.get_table_by_name("Sales").display_name == "Sales_Display"
    assert s.get_table_by_name("sales") is None and s.get_table_by_name("Sales_Display") is None
    assert new_sheet()[1].tables == []


def test_formulas_and_counts():
    _, s = new_sheet()
    assert (s.formula_cells, s.formula_count, s.cell_count, s.is_empty) == ([], 0, 0, True)
    s.set_cell("A1", 2)
    s.set_formula("B3", "=A1*2")  # no stored cell at B3
    assert s.get_formula_at(2, 1) == "=A1*2" and s.get_formula_at(0, 0) is None
    assert [(f.row, f.col, f.formula) for f in s.formula_cells] == [(2, 1, "=A1*2")]
    assert (s.formula_count, s.cell_count, s.is_empty) == (1, 2, False)


@pytest.mark.parametrize("fill, cell_count, is_empty", [
    (lambda s: s.set_cell_style("C3", {"font": {"italic": True}}), 1, False),
    (lambda s: s.merge_cells("A1:B2"), 0, True),
])
def test_what_makes_a_sheet_non_empty(fill, cell_count, is_empty):
    _, s = new_sheet()
    fill(s)
    assert (s.cell_count, s.is_empty) == (cell_count, is_empty)


def test_hyperlinks_alone_leave_a_sheet_empty():
    _, s = new_sheet(probe)
    probe.Helpers.fill_sheet(s, "links")
    assert (s.cell_count, s.is_empty) == (0, True)


def test_spills():
    _, s = new_sheet(probe)
    probe.Helpers.fill_sheet(s, "spill")  # =SEQUENCE(2,2) at A1
    assert (s.is_spill_source(0, 0), s.is_spill_target(0, 0), s.get_spill_source(0, 0)) == (True, False, None)
    source = s.get_spill_source(1, 1)
    assert (source.row, source.col) == (0, 0)
    assert (s.is_spill_source(1, 1), s.is_spill_target(1, 1)) == (False, True)
    assert s.get_spill_source(5, 5) is None
    # Covered cells read as their elements, not as markers.
    assert [s.get_cell_at(r, c).to_python() for r in (0, 1) for c in (0, 1)] == [1.0, 2.0, 3.0, 4.0]
    assert repr(s.get_cell("B2")) == repr(s.get_calculated_value("B2")) == "CellValue(Number(4))"


def test_formatted_values():
    _, s = new_sheet()
    s.set_cell("A1", 0.5)
    s.set_cell_style("A1", {"number_format": {"format_string": "0.0%"}})
    assert s.get_formatted_value("A1") == "50.0%" == s.get_formatted_value_at(0, 0)
    assert s.get_formatted_value_at(1048575, 16383) == ""


def test_out_of_range_positions_find_nothing_or_fail_in_conversion():
    _, s = new_sheet()
    assert s.get_merge_span(4_000_000, 3) is None and s.get_formula_at(4_000_000, 0) is None
    with pytest.raises(OverflowError):
        s.get_merge_span(0, 65536)
    with pytest.raises(OverflowError):
        s.get_hyperlink_at(-1, 0)


QUERIES = [
    lambda s: s.tables, lambda s: s.table_count, lambda s: s.comments, lambda s: s.comment_count,
    lambda s: s.comment_authors, lambda s: s.hyperlinks, lambda s: s.hyperlink_count,
    lambda s: s.merged_regions, lambda s: s.formula_cells, lambda s: s.formula_count, lambda s: s.cell_count,
    lambda s: s.is_empty, lambda s: s.get_comment("A1"), lambda s: s.has_comment("A1"),
    lambda s: s.get_hyperlink("A1"), lambda s: s.get_formatted_value("A1"), lambda s: s.get_comment_at(0, 0),
    lambda s: s.has_comment_at(0, 0), lambda s: s.get_hyperlink_at(0, 0), lambda s: s.get_formatted_value_at(0, 0),
    lambda s: s.get_formula_at(0, 0), lambda s: s.is_spill_source(0, 0), lambda s: s.is_spill_target(0, 0),
    lambda s: s.get_spill_source(0, 0), lambda s: s.get_merge_span(0, 0), lambda s: s.is_merged_secondary(0, 0),
    lambda s: s.get_table_by_name("T"),
]


def test_every_query_on_a_removed_sheet_raises_index_error():
    wb = tabvell.Workbook()
    wb.add_sheet("Gone")
    s = wb.get_sheet(1)
    wb.remove_sheet(1)
    for query in QUERIES:
        with pytest.raises(IndexError, match="^Worksheet no longer exists$"):
            query(s)


def test_docstrings():
    ws = tabvell.Worksheet
    assert ws.formula_count.__doc__ == "Get the number of formula cells in this worksheet."
    assert ws.get_hyperlink_at.__doc__ == "Get the hyperlink on a cell by row/col (0-based), or None if none."
    assert ws.get_merge_span.__doc__ == (
        "Get the merge span for a cell if it is the top-left origin of a merged region.\n\n"
        "Returns a MergeSpan with row_span/col_span if the cell is a merge origin, or None.")
    assert ws.is_merged_secondary.__doc__ == "Whether a cell is a non-origin member of a merged region."
    assert tabvell.MergedRegion.range.__doc__ == 'The range as an A1-style string (e.g., "A1:C3").'
    assert tabvell.Comment.__text_signature__ == "(text, *, author=None)"


def test_value_classes_have_no_entries_and_no_constructor():
    names = ["CommentEntry", "Hyperlink", "HyperlinkEntry", "PageBreak", "PageSetup", "AutoFilter", "FilterColumn",
             "Table", "TableColumn", "TableStyleInfo", "DataValidation", "ConditionalFormatRule", "FreezePanes",
             "MergeSpan", "MergedRegion", "Selection", "SpillSource", "SplitPanes", "FormulaCell", "Row", "RowCell",
             "RowIterator"]
    for name in names:
        cls = getattr(tabvell, name)
        assert (cls.__doc__, cls.__text_signature__) == (None, None), name
        with pytest.raises(TypeError, match=f"^No constructor defined for {name}$"):
            cls()

"""Row reading: get_rows_batch and iterate_rows, their windows, the value
texts, the facts attached on request and the cells left out."""
import gc

import pytest

import tabvell

probe = pytest.importorskip("_pyapi_probe", reason="the probe module is built with the tests")


def sheet_with(cells):
    wb = tabvell.Workbook()
    s = wb.get_sheet(0)
    for address, value in cells.items():
        s.set_cell(address, value)
    return wb, s


def layout(rows):
    return [(r.index, [(c.col, c.value) for c in r.cells]) for r in rows]


def indexes(rows):
    return [r.index for r in rows]


@pytest.mark.parametrize("filled, start, count, expected", [
    (range(5), 0, 3, [0, 1, 2]),
    (range(5), 3, 100, [3, 4]),
    (range(5), 5, 10, []),
    (range(5), 0, 0, []),
    ([0, 5], 0, 10, [0, 5]),
    ([0, 1048575], 1048575, 4294967295, [1048575]),  # the window's end is capped, not wrapped
])
def test_window_rows(filled, start, count, expected):
    _, s = sheet_with({f"A{r + 1}": r for r in filled})
    assert indexes(s.get_rows_batch(start, count)) == expected


def test_value_texts_and_nothing_attached_by_default():
    _, s = sheet_with({"A1": 1.5, "B1": 3, "C1": True, "D1": "text", "F1": -0.25})
    [row] = s.get_rows_batch(0, 10)
    assert layout([row]) == [(0, [(0, "1.5"), (1, "3"), (2, "TRUE"), (3, "text"), (5, "-0.25")])]
    for cell in row.cells:
        assert [cell.style, cell.merge_span, cell.is_merged_secondary, cell.hyperlink, cell.comment,
                cell.formula, cell.image] == [None] * 7


def test_cells_read_twice_are_new_objects():
    _, s = sheet_with({"A1": 1, "B1": 2})
    [row] = s.get_rows_batch(0, 1)
    first, second = row.cells, row.cells
    assert first is not second and first[0] is not second[0]
    assert [(c.col, c.value) for c in first] == [(c.col, c.value) for c in second]


def test_cell_attributes_read_alike_by_every_path():
    _, s = sheet_with({"C1": 1.5})
    [cell] = s.get_rows_batch(0, 1)[0].cells
    value, col = "".join(["val", "ue"]), "".join(["co", "l"])  # names that are not interned
    assert cell.value == getattr(cell, value) == type(cell).value.__get__(cell) == "1.5"
    assert cell.col == getattr(cell, col) == type(cell).col.__get__(cell) == 2
    for name in ("value", value, "col"):
        for change in (lambda: setattr(cell, name, "x"), lambda: delattr(cell, name)):
            with pytest.raises(AttributeError, match=f"^attribute '{name}' of 'RowCell' objects is not writable$"):
                change()
    with pytest.raises(AttributeError, match="^'RowCell' object has no attribute 'values'$"):
        cell.values


def test_row_attributes_read_alike_by_every_path():
    _, s = sheet_with({"B3": 1.5, "D3": "x"})
    [row] = s.get_rows_batch(0, 5)
    cells, index = "".join(["ce", "lls"]), "".join(["ind", "ex"])  # names that are not interned
    texts = [(c.col, c.value) for c in row.cells]
    for read in (getattr(row, cells), type(row).cells.__get__(row)):
        assert [(c.col, c.value) for c in read] == texts == [(1, "1.5"), (3, "x")]
    assert row.index == getattr(row, index) == type(row).index.__get__(row) == 2
    for name in ("cells", index):
        with pytest.raises(AttributeError, match=f"^attribute '{name}' of 'Row' objects is not writable$"):
            setattr(row, name, 1)
    with pytest.raises(AttributeError, match="^'Row' object has no attribute 'cell'$"):
        row.cell


def test_rows_outlive_their_batch_iterator_and_later_changes():
    _, s = sheet_with({f"A{r + 1}": f"v{r % 3}" for r in range(1200)})
    kept = s.get_rows_batch(0, 1200)[1100]
    it = s.iterate_rows()
    first = next(it)
    s.set_cell("A1", "changed")
    s.set_cell("A1101", "changed")
    del it
    gc.collect()
    assert (kept.index, [c.value for c in kept.cells]) == (1100, ["v2"])
    assert [c.value for c in first.cells] == ["v0"]


def number_text(x):
    return str(int(x)) if x == int(x) else repr(x)


def test_repeated_and_distinct_texts_each_read_as_their_own(tmp_path):
    """Many distinct and repeated shared strings, numbers and booleans in one
    window: every cell reads its own text, however the texts are shared."""
    xlsxwriter = pytest.importorskip("xlsxwriter")
    path = str(tmp_path / "texts.xlsx")
    book = xlsxwriter.Workbook(path)  # shared strings
    sheet = book.add_worksheet()
    expected = []
    for r in range(6000):
        row = [f"text {r}", f"rep {r % 37}", (r + 1) * 0.25, r % 50, -(r + 1) / 64, r % 2 == 0, "é€𝄞" * (r % 3)]
        for c, v in enumerate(row):
            sheet.write(r, c, v)
        expected.append((r, [(c, "TRUE" if v is True else "FALSE" if v is False else
                              number_text(v) if not isinstance(v, str) else v) for c, v in enumerate(row)
                             if v != ""]))
    book.close()
    s = tabvell.Workbook.open(path).get_sheet(0)
    assert layout(s.get_rows_batch(0, 6000)) == expected
    assert layout(list(s.iterate_rows())) == expected
    windows = [row for start in range(0, 6000, 777) for row in s.get_rows_batch(start, 777)]
    assert layout(windows) == expected


def test_styled_empty_cell_needs_include_styles_and_falls_to_skip_empty():
    _, s = sheet_with({"A1": 1})
    s.set_cell_style("B1", {"font": {"bold": True}})
    assert layout(s.get_rows_batch(0, 5)) == [(0, [(0, "1")])]
    [row] = s.get_rows_batch(0, 5, include_styles=True)
    assert layout([row]) == [(0, [(0, "1"), (1, "")])]
    assert row.cells[0].style is None  # default style
    assert row.cells[1].style.font.bold is True
    assert layout(s.get_rows_batch(0, 5, include_styles=True, skip_empty_values=True)) == [(0, [(0, "1")])]


@pytest.mark.parametrize("options, expected", [
    ({}, [0, 1, 2]),
    ({"skip_empty_values": True}, [0, 1, 2]),
    ({"skip_blank_values": True}, [0, 2]),
])
def test_empty_text_is_blank_not_empty(options, expected):
    _, s = sheet_with({"A1": "a", "B1": "", "C1": "c"})
    [row] = s.get_rows_batch(0, 1, **options)
    assert [c.col for c in row.cells] == expected


def test_merge_info_reports_every_covered_cell():
    _, s = sheet_with({"B2": "top", "A4": "below"})
    s.merge_cells("B2:C3")
    rows = s.get_rows_batch(0, 10, include_merge_info=True)
    assert layout(rows) == [(1, [(1, "top"), (2, "")]), (2, [(1, ""), (2, "")]), (3, [(0, "below")])]
    facts = {(r.index, c.col): (c.merge_span and (c.merge_span.row_span, c.merge_span.col_span),
                                c.is_merged_secondary) for r in rows for c in r.cells}
    assert facts == {(1, 1): ((2, 2), None), (1, 2): (None, True), (2, 1): (None, True),
                     (2, 2): (None, True), (3, 0): (None, None)}
    plain = s.get_rows_batch(0, 10)
    assert layout(plain) == [(1, [(1, "top")]), (3, [(0, "below")])]
    assert all(c.merge_span is None and c.is_merged_secondary is None for r in plain for c in r.cells)
    # Merged cells without values fall to the skip options.
    assert layout(s.get_rows_batch(0, 10, include_merge_info=True, skip_empty_values=True)) == \
        [(1, [(1, "top")]), (3, [(0, "below")])]


def test_merged_rows_below_the_last_used_row_are_not_read():
    _, s = sheet_with({"B2": "top"})
    s.merge_cells("B2:C3")
    assert layout(s.get_rows_batch(0, 10, include_merge_info=True)) == [(1, [(1, "top"), (2, "")])]
    assert layout(list(s.iterate_rows(include_merge_info=True))) == [(1, [(1, "top"), (2, "")])]


def test_merge_on_an_empty_sheet_reports_row_zero_only():
    wb = tabvell.Workbook()
    s = wb.get_sheet(0)
    s.merge_cells("A1:B2")
    assert layout(s.get_rows_batch(0, 10, include_merge_info=True)) == [(0, [(0, ""), (1, "")])]
    assert s.get_rows_batch(1, 10, include_merge_info=True) == []
    assert layout(list(s.iterate_rows(include_merge_info=True))) == [(0, [(0, ""), (1, "")])]


def test_overlapping_merged_regions_first_added_gives_the_span():
    wb = probe.Workbook()
    s = wb.get_sheet(0)
    s.set_cell("E5", 1)
    probe.Helpers.fill_sheet(s, "overlapping_merges")  # A1:B2, A1:C4, B2:D3
    rows = s.get_rows_batch(0, 10, include_merge_info=True)
    cells = {(r.index, c.col): c for r in rows for c in r.cells}
    assert (cells[0, 0].merge_span.row_span, cells[0, 0].merge_span.col_span) == (2, 2)
    assert cells[0, 0].is_merged_secondary is None
    # B2 starts a region and lies inside two others.
    assert (cells[1, 1].merge_span.row_span, cells[1, 1].merge_span.col_span) == (2, 3)
    assert cells[1, 1].is_merged_secondary is True
    covered = {(r, c) for r in range(4) for c in range(3)} | {(r, c) for r in (1, 2) for c in (1, 2, 3)}
    assert sorted(cells) == sorted(covered | {(4, 4)})
    assert (s.get_merge_span(0, 0).row_span, s.get_merge_span(0, 0).col_span) == (2, 2)


def test_formatted_and_calculated_values():
    wb = probe.Workbook()  # its stand-in engine answers =F() through external_fn
    s = wb.get_sheet(0)
    s.set_cell("A1", 1.5)
    s.set_cell("A2", 2)
    s.set_cell_style("A1", {"number_format": {"format_string": "0.00"}})
    s.set_formula("A3", "=F()")

    def texts(**options):
        return [c.value for r in s.get_rows_batch(0, 5, **options) for c in r.cells]

    assert texts() == ["1.5", "2"]  # the formula cell has no value yet
    assert texts(use_formatted_values=True) == ["1.50", "2"]
    assert texts(use_formatted_values=True, use_calculated_values=True) == ["1.50", "2"]
    wb.calculate(external_fn=lambda book, name, args: 3.5)
    assert texts(use_calculated_values=True) == ["1.5", "2", "3.5"]
    assert texts(use_formatted_values=True, use_calculated_values=True) == ["1.50", "2", "3.5"]


def test_formulas_are_reported_and_attached():
    _, s = sheet_with({"A1": 1})
    s.set_formula("C2", "=A1*2")  # no cached value yet
    rows = s.get_rows_batch(0, 10, include_formulas=True)
    assert layout(rows) == [(0, [(0, "1")]), (1, [(2, "")])]
    assert [c.formula for r in rows for c in r.cells] == [None, "=A1*2"]
    assert layout(s.get_rows_batch(0, 10, include_formulas=True, skip_empty_values=True)) == [(0, [(0, "1")])]
    assert layout(s.get_rows_batch(0, 10)) == [(0, [(0, "1")])]


def test_spilled_cells_read_as_their_elements():
    wb = probe.Workbook()
    s = wb.get_sheet(0)
    probe.Helpers.fill_sheet(s, "spill")
    assert layout(s.get_rows_batch(0, 5)) == [(0, [(0, "1"), (1, "2")]), (1, [(0, "3"), (1, "4")])]


def test_hyperlinks_are_reported_up_to_the_last_used_row():
    wb = probe.Workbook()
    s = wb.get_sheet(0)
    s.set_cell("A2", "x")
    probe.Helpers.fill_sheet(s, "links")  # B2, D5 and F1
    rows = s.get_rows_batch(0, 10, include_hyperlinks=True)
    assert layout(rows) == [(0, [(5, "")]), (1, [(0, "x"), (1, "")])]
    link = rows[1].cells[1].hyperlink
    assert (link.target, link.display, link.tooltip, link.location) == \
        ("https://example.com/", "Example", "Go there", "Sheet1!A1")
    assert rows[1].cells[0].hyperlink is None
    s.set_cell("A5", "y")  # now D5 lies in the used range
    assert (4, [(0, "y"), (3, "")]) in layout(s.get_rows_batch(0, 10, include_hyperlinks=True))


def test_images_attach_only_to_reported_cells():
    wb = probe.Workbook()
    s = wb.get_sheet(0)
    s.set_cell("A1", "a")
    s.set_cell("B2", "b")
    s.set_cell("E5", "last")
    probe.Helpers.fill_sheet(s, "images")  # images at A1, B2 and D4 (no value)
    rows = s.get_rows_batch(0, 10, include_images=True)
    assert layout(rows) == [(0, [(0, "a")]), (1, [(1, "b")]), (4, [(4, "last")])]
    fit, custom = rows[0].cells[0].image, rows[1].cells[0].image
    assert (fit.sizing, fit.width, fit.height, fit.alt_text) == ("fit_cell", None, None, "first")
    assert (custom.source, custom.sizing, custom.width, custom.height) == ("b.png", "custom", 40.0, 30.5)
    assert repr(fit) == 'CalculationImage(source="https://img.example/a \\"quoted\\" \\\\ path\\t.png")'
    assert s.get_rows_batch(0, 10)[0].cells[0].image is None


def test_comments_attach_nothing():
    _, s = sheet_with({"A1": 1})
    [row] = s.get_rows_batch(0, 5, include_comments=True)
    assert layout([row]) == [(0, [(0, "1")])] and row.cells[0].comment is None


def test_iterator_reads_windows_up_to_the_extent_and_stays_ended():
    filled = [0, 1, 998, 999, 1000, 1001, 1999, 2000, 2001, 2500]
    _, s = sheet_with({f"B{r + 1}": r for r in filled})
    it = s.iterate_rows()
    assert iter(it) is it
    got = list(it)
    assert layout(got) == layout(s.get_rows_batch(0, 2501))
    assert indexes(got) == filled
    s.set_cell("A3000", "later")  # past the extent fixed at the start
    for _ in range(3):
        with pytest.raises(StopIteration):
            next(it)


def test_iterator_over_an_empty_sheet_yields_nothing():
    wb = tabvell.Workbook()
    assert list(wb.get_sheet(0).iterate_rows()) == []


def test_iterator_gives_its_buffer_then_reports_a_removed_sheet():
    wb = tabvell.Workbook()
    wb.add_sheet("Other")
    s = wb.get_sheet(1)
    for r in range(1500):
        s.set_cell(f"A{r + 1}", r)
    it = s.iterate_rows()
    assert next(it).index == 0
    wb.remove_sheet(1)
    assert [next(it).index for _ in range(999)] == list(range(1, 1000))
    for _ in range(2):  # the failed window is tried again
        with pytest.raises(IndexError, match="^Worksheet no longer exists$"):
            next(it)


def test_iterator_keeps_reading_its_own_sheet_after_earlier_sheets_go():
    wb = tabvell.Workbook()
    wb.add_sheet("Mine")
    mine = wb.get_sheet(1)
    mine.set_cell("A1", "mine")
    it = mine.iterate_rows()
    wb.get_sheet(0).set_cell("A1", "first sheet")
    wb.remove_sheet(0)
    assert layout(list(it)) == [(0, [(0, "mine")])]


def test_methods_on_a_removed_sheet_fail():
    wb = tabvell.Workbook()
    wb.add_sheet("Gone")
    s = wb.get_sheet(1)
    wb.remove_sheet(1)
    for call in (lambda: s.get_rows_batch(0, 1), lambda: s.iterate_rows()):
        with pytest.raises(IndexError, match="^Worksheet no longer exists$"):
            call()


@pytest.mark.parametrize("call, error, text", [
    (lambda s: s.get_rows_batch(-1, 1), OverflowError, None),
    (lambda s: s.get_rows_batch(0, 2 ** 32), OverflowError, None),
    (lambda s: s.get_rows_batch(0, 1, use_formatted_values=None), TypeError,
     "argument 'use_formatted_values'"),
    (lambda s: s.get_rows_batch(0, 1, include_styles=1), TypeError, "argument 'include_styles'"),
    (lambda s: s.get_rows_batch(0, 1, True), TypeError, "takes 2 positional arguments but 3 were given"),
    (lambda s: s.iterate_rows(skip_blank_values="yes"), TypeError, "argument 'skip_blank_values'"),
    (lambda s: s.iterate_rows(include_everything=True), TypeError, "unexpected keyword argument"),
])
def test_argument_errors(call, error, text):
    _, s = sheet_with({"A1": 1})
    with pytest.raises(error) as info:
        call(s)
    if text:
        assert text in str(info.value)


def test_none_include_options_mean_no():
    _, s = sheet_with({"A1": 1})
    s.set_formula("B1", "=A1")
    rows = s.get_rows_batch(0, 1, include_styles=None, include_merge_info=None, include_hyperlinks=None,
                            include_comments=None, include_formulas=None, include_images=None)
    assert layout(rows) == [(0, [(0, "1")])]
    assert layout(list(s.iterate_rows(include_formulas=None))) == [(0, [(0, "1")])]


def expected_rows(values, styled, formulas, regions, start, count, options):
    """The rows the reading rules give, computed the slow way."""
    used = [r for r, _ in list(values) + list(styled) + list(formulas)]
    last_used = max(used) if used else 0
    last = min(start + count - 1, last_used)
    positions = set(values)
    if options.get("include_styles"):
        positions |= set(styled)
    if options.get("include_formulas"):
        positions |= set(formulas)
    if options.get("include_merge_info"):
        positions |= {(r, c) for (r0, c0, r1, c1) in regions for r in range(r0, r1 + 1) for c in range(c0, c1 + 1)}
    out = {}
    for r, c in sorted(p for p in positions if start <= p[0] <= last):
        value = values.get((r, c), "")
        empty = (r, c) not in values  # an empty text is blank, not empty
        if (empty and options.get("skip_empty_values")) or (value == "" and options.get("skip_blank_values")):
            continue
        span, secondary = None, None
        if options.get("include_merge_info"):
            for r0, c0, r1, c1 in regions:
                if (r0, c0) == (r, c) and span is None:
                    span = (r1 - r + 1, c1 - c + 1)
                elif r0 <= r <= r1 and c0 <= c <= c1:
                    secondary = True
        formula = formulas.get((r, c)) if options.get("include_formulas") else None
        out.setdefault(r, []).append((c, value, span, secondary, formula))
    return sorted(out.items())


def observed(rows):
    return [(r.index, [(c.col, c.value, c.merge_span and (c.merge_span.row_span, c.merge_span.col_span),
                        c.is_merged_secondary, c.formula) for c in r.cells]) for r in rows]


@pytest.mark.parametrize("seed", range(6))
def test_random_sheets_read_as_the_rules_say(seed):
    import random
    rnd = random.Random(seed)
    wb = tabvell.Workbook()
    s = wb.get_sheet(0)
    letters = "ABCDEFGHIJKL"
    regions = []
    for _ in range(rnd.randrange(1, 12)):
        r0, c0 = rnd.randrange(60), rnd.randrange(10)
        r1, c1 = r0 + rnd.randrange(4), c0 + rnd.randrange(3)
        try:
            s.merge_cells(f"{letters[c0]}{r0 + 1}:{letters[c1]}{r1 + 1}")
            regions.append((r0, c0, r1, c1))
        except RuntimeError:  # overlaps an earlier region
            pass
    values, styled, formulas = {}, {}, {}
    for _ in range(rnd.randrange(0, 40)):
        r, c = rnd.randrange(50), rnd.randrange(12)
        if (r, c) not in styled and (r, c) not in formulas:
            values[r, c] = rnd.choice(["x", "", "12"])
            s.set_cell(f"{letters[c]}{r + 1}", values[r, c])
    for _ in range(rnd.randrange(0, 5)):
        r, c = rnd.randrange(55), rnd.randrange(12)
        if (r, c) not in values and (r, c) not in formulas:
            styled[r, c] = True
            s.set_cell_style(f"{letters[c]}{r + 1}", {"font": {"bold": True}})
    for _ in range(rnd.randrange(0, 5)):
        r, c = rnd.randrange(58), rnd.randrange(12)
        if (r, c) not in values and (r, c) not in styled:
            formulas[r, c] = f"=A{r + 1}"
            s.set_formula(f"{letters[c]}{r + 1}", formulas[r, c])
    option_sets = [{}, {"include_merge_info": True}, {"include_merge_info": True, "include_styles": True},
                   {"include_merge_info": True, "include_formulas": True, "skip_empty_values": True},
                   {"include_formulas": True, "include_styles": True, "skip_blank_values": True}]
    for options in option_sets:
        for start, count in [(0, 100), (0, 7), (3, 20), (rnd.randrange(60), rnd.randrange(1, 30))]:
            assert observed(s.get_rows_batch(start, count, **options)) == \
                expected_rows(values, styled, formulas, regions, start, count, options), (options, start, count)
        assert observed(list(s.iterate_rows(**options))) == \
            expected_rows(values, styled, formulas, regions, 0, 10 ** 6, options), options


def test_iterator_windows_split_a_merged_region_like_one_batch():
    _, s = sheet_with({"A1": 0, "C1011": "end"})
    s.merge_cells("B996:C1006")
    s.merge_cells("A1999:B2001")  # below the last used row: never read
    options = {"include_merge_info": True}
    got = list(s.iterate_rows(**options))
    assert observed(got) == observed(s.get_rows_batch(0, 1011, **options))
    assert indexes(got) == [0] + list(range(995, 1006)) + [1010]

"""Formulas a file writes as shared formulas (the text once, in the group's
anchor; every other cell of the group naming it) calculate as the same
formulas written cell by cell: a group filled down, one filled across and
down, one whose anchor another takes over halfway, one another text
interrupts, one over whole rows; and so they do after a formula is changed,
and after a save and an open."""
from html import escape

import tabvell
from xlsx_package import MAIN, REL, write_package

ROWS = 30
# (first column, last column, first row, last row, anchor text); rows are
# 1-based. A second group with the same index takes over from F6 on.
GROUPS = [
    ("B", "B", 2, ROWS, "A1*2+A2"),
    ("C", "E", 2, 20, "SUM($A$1:A2)+B2"),
    ("F", "F", 2, 5, "A2+1"),
    ("F", "F", 6, 10, "A6*10"),
    ("G", "G", 2, 20, "A2*3"),
    ("H", "H", 2, 10, "SUM(1:1)"),
]
GROUP_INDEX = [0, 1, 2, 2, 3, 4]
OWN = {("G", 10): "A1-100"}  # a text of its own inside a group


def columns(first, last):
    return [chr(c) for c in range(ord(first), ord(last) + 1)]


def one_sheet_package(path, rows):
    """A package of one sheet holding the `rows` markup."""
    sheet = f'<worksheet xmlns="{MAIN}"><sheetData>{"".join(rows)}</sheetData></worksheet>'
    workbook = (f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets>'
                '<sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>')
    write_package(
        path,
        {"xl/workbook.xml": workbook, "xl/worksheets/sheet1.xml": sheet},
        {"": [("rId1", "officeDocument", "xl/workbook.xml")],
         "xl/workbook.xml": [("rId1", "worksheet", "worksheets/sheet1.xml")]},
        {"xl/workbook.xml": "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
         "xl/worksheets/sheet1.xml": "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"})


def shared_package(path):
    cells = {}  # (row, column letter) -> inner markup
    for r in range(1, ROWS + 1):
        cells[(r, "A")] = f"<v>{(r * 7) % 11}</v>"
    for (first, last, top, bottom, text), si in zip(GROUPS, GROUP_INDEX):
        for r in range(top, bottom + 1):
            for c in columns(first, last):
                if (r, c) == (top, first):
                    cells[(r, c)] = f'<f t="shared" ref="{first}{top}:{last}{bottom}" si="{si}">{text}</f>'
                else:
                    cells[(r, c)] = f'<f t="shared" si="{si}"/>'
    for (c, r), text in OWN.items():
        cells[(r, c)] = f"<f>{text}</f>"
    rows = []
    for r in range(1, ROWS + 1):
        row = "".join(f'<c r="{c}{r}">{cells[(r, c)]}</c>' for c in "ABCDEFGH" if (r, c) in cells)
        rows.append(f'<row r="{r}">{row}</row>')
    one_sheet_package(path, rows)


def cell_by_cell(opened):
    """A workbook made in memory with the opened one's values and formula
    texts, each set on its own cell."""
    wb = tabvell.Workbook()
    src, dst = opened.get_sheet(0), wb.get_sheet(0)
    for r in range(ROWS):
        dst.set_cell(f"A{r + 1}", src.get_calculated_value_at(r, 0).to_python())
    for fc in src.formula_cells:
        dst.set_formula(f"{chr(65 + fc.col)}{fc.row + 1}", fc.formula)
    return wb


def results(wb):
    s = wb.get_sheet(0)
    return {(fc.row, fc.col): (fc.formula, s.get_calculated_value_at(fc.row, fc.col).to_python()) for fc in s.formula_cells}


def edited_saved_and_opened_agree(tmp_path, opened, alone, edit):
    """The opened workbook and the one made cell by cell, edited alike and
    calculated, give the same results; so does the opened one saved and
    opened again, on one thread and on several."""
    for wb in (opened, alone):
        edit(wb.get_sheet(0))
        wb.calculate(max_threads=1)
    want = results(alone)
    assert results(opened) == want
    again_path = tmp_path / "again.xlsx"
    opened.save(again_path)
    for threads in (1, 4):
        again = tabvell.Workbook.open(again_path)
        again.calculate(max_threads=threads)
        assert results(again) == want


def test_shared_formulas_calculate_as_their_cells_texts(tmp_path):
    path = tmp_path / "shared.xlsx"
    shared_package(path)
    opened = tabvell.Workbook.open(path)
    s = opened.get_sheet(0)
    # The group's texts as the cells read them.
    assert s.get_formula_at(29, 1) == "=A29*2+A30"
    assert s.get_formula_at(19, 4) == "=SUM($A$1:C20)+D20"
    assert s.get_formula_at(7, 5) == "=A8*10"
    assert s.get_formula_at(9, 6) == "=A1-100"
    assert s.get_formula_at(9, 7) == "=SUM(9:9)"
    alone = cell_by_cell(opened)
    opened.calculate(max_threads=1)
    alone.calculate(max_threads=1)
    want = results(alone)
    assert len(want) == 29 + 57 + 9 + 19 + 9
    assert results(opened) == want

    # A formula changed after the open: the file's groups no longer say
    # where the formulas lie.
    def edit(sheet):
        sheet.set_formula("B15", "=A15*5")
        sheet.set_cell("A3", 40)

    edited_saved_and_opened_agree(tmp_path, opened, alone, edit)


def own_texts_package(path, texts, row_order=None):
    """A sheet whose formulas are texts of their own, as writers that mark no
    shared formulas write them: `texts` maps (row, column letter) to text;
    the rows are written in `row_order` (1-based numbers), else in order."""
    rows = []
    for r in row_order or range(1, ROWS + 1):
        row = f'<c r="A{r}"><v>{(r * 7) % 11}</v></c>'
        row += "".join(f'<c r="{c}{r}"><f>{escape(texts[(r, c)], quote=False)}</f><v/></c>'
                       for c in "BCDEFG" if (r, c) in texts)
        rows.append(f'<row r="{r}">{row}</row>')
    one_sheet_package(path, rows)


def test_texts_of_their_own_filled_down_calculate_as_written(tmp_path):
    # Filled down, with a string literal that stays put, a text without
    # relative rows, one text out of step and a row written with a leading
    # zero.
    texts = {}
    for r in range(2, ROWS + 1):
        texts[(r, "B")] = f"A{r - 1}*2+A{r}"
        texts[(r, "C")] = f"SUM($A$1:A{r})+B{r}"
        texts[(r, "D")] = f'"A5"&A{r}'
        texts[(r, "E")] = "$A$1*2"
        texts[(r, "F")] = "A1-100" if r == 10 else f"A{r}+1"
        texts[(r, "G")] = "A012*3" if r == 12 else f"A{r}*3"
    path = tmp_path / "own.xlsx"
    own_texts_package(path, texts)
    opened = tabvell.Workbook.open(path)
    assert opened.get_sheet(0).get_formula_at(11, 6) == "=A012*3"
    alone = cell_by_cell(opened)
    want = None
    for threads in (1, 4):
        wb = tabvell.Workbook.open(path)
        wb.calculate(max_threads=threads)
        if want is None:
            alone.calculate(max_threads=1)
            want = results(alone)
            assert len(want) == 6 * (ROWS - 1)
        assert results(wb) == want
    # Saved (filled-down runs as shared formulas) and opened again: the same
    # texts and results.
    opened.calculate(max_threads=1)
    again_path = tmp_path / "again.xlsx"
    opened.save(again_path)
    again = tabvell.Workbook.open(again_path)
    again.calculate(max_threads=1)
    assert results(again) == want


def test_columns_typed_cell_by_cell_calculate_as_written(tmp_path):
    # Each row a key typed in its own formulas: now and then the key above
    # again, a key of another length, one with a point; texts of their own
    # too. After an open, an edit, and a save and an open again.
    def key(r):
        if r == 17:
            return "2.5"
        if r % 6 == 0:
            return str(100 + r)
        if r == 9:
            return key(8)
        return str((r * 3) % 11)

    texts = {}
    for r in range(2, ROWS + 1):
        k = key(r)
        texts[(r, "B")] = f"MATCH({k},$A$1:$A${ROWS},0)"
        texts[(r, "C")] = f'LEN("t{k}")+{k}'
        texts[(r, "D")] = f'IF(A{r}>{k},"big{k}","small")'
    path = tmp_path / "typed.xlsx"
    own_texts_package(path, texts)
    column_a = [(r * 7) % 11 for r in range(1, ROWS + 1)]
    opened = tabvell.Workbook.open(path)
    alone = cell_by_cell(opened)
    opened.calculate(max_threads=1)
    alone.calculate(max_threads=1)
    want = results(alone)
    assert results(opened) == want
    s = opened.get_sheet(0)
    for r in range(2, ROWS + 1):
        k = float(key(r))
        assert s.get_calculated_value_at(r - 1, 2).to_python() == len("t" + key(r)) + k
        assert s.get_calculated_value_at(r - 1, 3).to_python() == (f"big{key(r)}" if column_a[r - 1] > k else "small")
        if k in column_a:
            assert s.get_calculated_value_at(r - 1, 1).to_python() == column_a.index(k) + 1

    edited_saved_and_opened_agree(tmp_path, opened, alone, lambda sheet: sheet.set_cell("A3", 9))


def test_typed_columns_stored_out_of_order_calculate_as_written(tmp_path):
    # Formulas are met in the order they were stored only while it is the
    # order of their cells: a sheet whose rows came out of order (rows 11 to
    # 15 last), from a file or set one by one, parsed
    # again when a sheet is added (the runs its first calculation noted still
    # hold), gives what the same texts in order give.
    texts = {}
    for r in range(1, ROWS + 1):
        texts[(r, "B")] = f"MATCH({(r * 5) % 11},$A$1:$A${ROWS},0)"
        texts[(r, "C")] = f'"k{r}"&A{r}'
    order = list(range(1, 11)) + list(range(16, ROWS + 1)) + list(range(11, 16))
    column_a = [(r * 7) % 11 for r in range(1, ROWS + 1)]
    want = {}
    for r in range(1, ROWS + 1):
        k = (r * 5) % 11
        want[(r - 1, 1)] = (f"={texts[(r, 'B')]}", float(column_a.index(k) + 1) if k in column_a else "#N/A")
        want[(r - 1, 2)] = (f"={texts[(r, 'C')]}", f"k{r}{column_a[r - 1]}")

    def as_set(row_order):
        wb = tabvell.Workbook()
        s = wb.get_sheet(0)
        for r in row_order:
            s.set_cell(f"A{r}", column_a[r - 1])
            for c in "BC":
                s.set_formula(f"{c}{r}", f"={texts[(r, c)]}")
        return wb

    for row_order in (range(1, ROWS + 1), order):
        path = tmp_path / "typed.xlsx"
        own_texts_package(path, texts, row_order)
        for wb in (tabvell.Workbook.open(path), as_set(row_order)):
            for more in ("More", None):
                wb.calculate(max_threads=1)
                assert results(wb) == want
                if more:
                    wb.add_sheet(more)

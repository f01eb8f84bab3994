"""References worked out while a formula runs (INDIRECT, OFFSET, INDEX and
CHOOSE over them, names standing for them, ranges between computed ends)
calculate in dependency order: each workbook below gives the values of the
same workbook written with plain references, on one thread and on a pool,
on the first calculation, after an edit, and after a save and an open."""

import os
import subprocess
import sys

import pytest

import tabvell

# Each case: the cells of the workbook written with computed references,
# the same cells written with plain ones, the edits made after the first
# calculation, and the defined names of each. A cell is "Sheet!A1" or "A1"
# (the first sheet); a text starting with "=" is a formula.
CASES = [
    (
        "indirect of indirect",
        {"B3": 10, "C2": '=INDIRECT("B3")', "D1": '=INDIRECT("C2")'},
        {"B3": 10, "C2": "=B3", "D1": "=C2"},
        {"B3": 20},
        None,
    ),
    (
        "static formula between",
        {"B3": 10, "C2": '=INDIRECT("B3")', "E5": "=C2*1", "D1": '=INDIRECT("E5")'},
        {"B3": 10, "C2": "=B3", "E5": "=C2*1", "D1": "=E5"},
        {"B3": 20},
        None,
    ),
    (
        "offset chain of four",
        {"A1": "=OFFSET(A2,0,1)+1", "B2": "=OFFSET(B3,0,1)+1", "C3": "=OFFSET(C4,0,1)*2", "D4": "=E5-1", "E5": 7},
        {"A1": "=B2+1", "B2": "=C3+1", "C3": "=D4*2", "D4": "=E5-1", "E5": 7},
        {"E5": 11},
        None,
    ),
    (
        "five kinds in a chain",
        {
            "A1": "=INDEX(OFFSET(B1,0,0,3,1),2)",
            "B2": '=CHOOSE(2,A9,INDIRECT("C3"))',
            "C3": "=SUM(OFFSET(D1,0,0,5,1))",
            "D4": "=Dyn+1",
            "E5": "=F6*2",
            "F6": 4,
            "D2": 100,
        },
        {
            "A1": "=INDEX(B1:B3,2)",
            "B2": "=CHOOSE(2,A9,C3)",
            "C3": "=SUM(D1:D5)",
            "D4": "=Dyn+1",
            "E5": "=F6*2",
            "F6": 4,
            "D2": 100,
        },
        {"F6": 9, "D2": 1},
        ({"Dyn": 'INDIRECT("Sheet1!E5")'}, {"Dyn": "Sheet1!$E$5"}),
    ),
    (
        "across sheets",
        {
            "A1": '=INDIRECT("Two!B2")+1',
            "Two!B2": "=OFFSET(Sheet1!C3,0,0)*3",
            "C3": '=INDIRECT("Two!D4")',
            "Two!D4": "=Sheet1!E5+Two!A1",
            "E5": 2,
            "Two!A1": 5,
        },
        {
            "A1": "=Two!B2+1",
            "Two!B2": "=Sheet1!C3*3",
            "C3": "=Two!D4",
            "Two!D4": "=Sheet1!E5+Two!A1",
            "E5": 2,
            "Two!A1": 5,
        },
        {"Two!A1": 50},
        None,
    ),
    (
        "through ranges",
        {
            "A1": "=SUM(OFFSET(B1,0,0,4,1))",
            "A2": "=SUM(B1:INDEX(B1:B4,C9))",
            "B1": '=INDIRECT("C1")',
            "B2": '=INDIRECT("C2")*2',
            "B3": "=OFFSET(C3,0,0)+B2",
            "B4": 1,
            "C1": "=D1",
            "C2": 3,
            "C3": "=A3",
            "A3": '=INDIRECT("C2")+1',
            "C9": 3,
            "D1": 8,
        },
        {
            "A1": "=SUM(B1:B4)",
            "A2": "=SUM(B1:B3)",
            "B1": "=C1",
            "B2": "=C2*2",
            "B3": "=C3+B2",
            "B4": 1,
            "C1": "=D1",
            "C2": 3,
            "C3": "=A3",
            "A3": "=C2+1",
            "C9": 3,
            "D1": 8,
        },
        {"C2": 30, "D1": -8},
        None,
    ),
    (
        "arrays of offsets and texts",
        {
            "A1": "=SUMPRODUCT(N(OFFSET(B1,{0,1,2},0)))",
            "A2": '=SUMPRODUCT(SUBTOTAL(9,INDIRECT("C"&{1,3})))',
            "B1": "=C1+1",
            "B2": "=SUMPRODUCT(SUBTOTAL(9,OFFSET(C1,{0;1},0,1,2)))",
            "B3": '=SUMPRODUCT(COUNTIF(INDIRECT({"C2","D3"}),">2"))',
            "C1": 1,
            "C2": "=D2*3",
            "C3": "=B1*10",
            "D1": 4,
            "D2": 2,
            "D3": 7,
        },
        {
            "A1": "=B1+B2+B3",
            "A2": "=C1+C3",
            "B1": "=C1+1",
            "B2": "=C1+D1+C2+D2",
            "B3": '=COUNTIF(C2,">2")+COUNTIF(D3,">2")',
            "C1": 1,
            "C2": "=D2*3",
            "C3": "=B1*10",
            "D1": 4,
            "D2": 2,
            "D3": 7,
        },
        {"D2": 0, "C1": 5},
        None,
    ),
    (
        "cycle through a computed reference",
        {"A1": '=INDIRECT("B1")+1', "B1": "=A1+1", "C1": "=B1*10"},
        {"A1": "=B1+1", "B1": "=A1+1", "C1": "=B1*10"},
        {},
        None,
    ),
    (
        "cycle of computed references only",
        {"A1": '=INDIRECT("B1")+1', "B1": "=OFFSET(A1,0,0)+1"},
        {"A1": "=B1+1", "B1": "=A1+1"},
        {},
        None,
    ),
]

# A column of formulas each reading the next row through a computed
# reference, and running totals over it: many at one level, most of them
# waiting for another, which the pool evaluates side by side.
LONG = 3000


def long_case(dynamic):
    cells = {f"A{LONG + 1}": 1}
    for r in range(1, LONG + 1):
        if dynamic:
            cells[f"A{r}"] = f'=INDIRECT("A{r + 1}")+1'
            cells[f"B{r}"] = f"=SUM(OFFSET(A$1,0,0,{r},1))"
        else:
            cells[f"A{r}"] = f"=A{r + 1}+1"
            cells[f"B{r}"] = f"=SUM(A$1:A{r})"
    return cells


CASES.append(("long chain and running totals", long_case(True), long_case(False), {f"A{LONG + 1}": 5}, None))


# A running balance: each row adds to the row above, reached by OFFSET from
# its own cell, which it does not read: no circular reference.
def balance_case(dynamic, rows=500):
    cells = {"C1": 100}
    for r in range(2, rows + 2):
        cells[f"B{r}"] = r % 7 - 3
        cells[f"C{r}"] = f"=OFFSET(C{r},-1,0)+B{r}" if dynamic else f"=C{r - 1}+B{r}"
    return cells


CASES.append(("running balance from its own cell", balance_case(True), balance_case(False), {"B9": 50}, None))

# Formulas that read nothing of the cases: with them a calculation is large
# enough to run on the pool.
PADDING = 5000


def split(address):
    return address.split("!") if "!" in address else ("Sheet1", address)


def put(wb, cells):
    for address, value in cells.items():
        sheet, cell = split(address)
        ws = wb.get_sheet(wb.sheet_index(sheet))
        if isinstance(value, str) and value.startswith("="):
            ws.set_formula(cell, value)
        else:
            ws.set_cell(cell, value)


def build(cells, names, pad):
    wb = tabvell.Workbook()
    for sheet in sorted({split(a)[0] for a in cells} - {"Sheet1"}):
        wb.add_sheet(sheet)
    for name, refers_to in (names or {}).items():
        wb.define_name(name, refers_to)
    put(wb, cells)
    if pad:
        ws = wb.get_sheet(wb.add_sheet("Pad"))
        for r in range(1, PADDING + 1):
            ws.set_formula(f"A{r}", "=ROW()*2")
    return wb


def values(wb, cells):
    out = {}
    for address in cells:
        sheet, cell = split(address)
        out[address] = wb.get_sheet(wb.sheet_index(sheet)).get_calculated_value(cell).to_python()
    return out


def calculated_pair(dynamic, static, threads, **options):
    a = dynamic.calculate(max_threads=threads, **options)
    b = static.calculate(max_threads=threads, **options)
    assert a.circular_references == b.circular_references
    assert a.errors == b.errors == 0


def check_case(name, threads, folder):
    _, dyn_cells, static_cells, edits, names = next(c for c in CASES if c[0] == name)
    dyn_names, static_names = names or (None, None)
    pad = threads > 1
    dynamic = build(dyn_cells, dyn_names, pad)
    static = build(static_cells, static_names, pad)

    calculated_pair(dynamic, static, threads)
    assert values(dynamic, dyn_cells) == values(static, static_cells)

    # An edit, calculated in full and then from the kept plan.
    put(dynamic, edits)
    put(static, edits)
    calculated_pair(dynamic, static, threads)
    assert values(dynamic, dyn_cells) == values(static, static_cells)
    calculated_pair(dynamic, static, threads, force_full_calculation=False)
    assert values(dynamic, dyn_cells) == values(static, static_cells)
    put(dynamic, {k: v * 2 for k, v in edits.items()})
    put(static, {k: v * 2 for k, v in edits.items()})
    calculated_pair(dynamic, static, threads, force_full_calculation=False)
    assert values(dynamic, dyn_cells) == values(static, static_cells)

    # Saved and opened again: the first calculation of the file.
    for suffix in (".xlsx", ".xls"):
        dynamic.save(os.path.join(folder, f"dynamic{suffix}"))
        static.save(os.path.join(folder, f"static{suffix}"))
        d = tabvell.Workbook.open(os.path.join(folder, f"dynamic{suffix}"))
        s = tabvell.Workbook.open(os.path.join(folder, f"static{suffix}"))
        calculated_pair(d, s, threads)
        assert values(d, dyn_cells) == values(s, static_cells), suffix


@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize("case", CASES, ids=[c[0] for c in CASES])
def test_computed_references_calculate_as_their_static_twin(case, threads, tmp_path):
    # In a process of its own: the pool's threads keep what the large
    # workbooks allocated, which tests measuring a child's memory (whose
    # count starts from this process's) would be charged with.
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    out = subprocess.run([sys.executable, __file__, case[0], str(threads), str(tmp_path)], env=env,
                         capture_output=True, text=True, timeout=600)
    assert out.returncode == 0, out.stderr[-4000:]


def test_indirect_chain_values_in_order():
    # The values themselves, as a calculation in dependency order gives them.
    wb = tabvell.Workbook()
    ws = wb.get_sheet(0)
    ws.set_cell("B3", 10)
    ws.set_formula("C2", '=INDIRECT("B3")')
    ws.set_formula("D1", '=INDIRECT("C2")')
    ws.set_formula("E1", "=SUM(OFFSET(C1,0,0,2,2))")
    stats = wb.calculate()
    assert ws.get_calculated_value("D1").as_number() == 10
    assert ws.get_calculated_value("E1").as_number() == 20
    assert stats.cells_calculated == 3 and stats.circular_references == 0
    ws.set_cell("B3", 20)
    wb.calculate(force_full_calculation=False)
    assert ws.get_calculated_value("D1").as_number() == 20
    assert ws.get_calculated_value("E1").as_number() == 40


def test_self_reference_through_indirect_is_circular():
    wb = tabvell.Workbook()
    ws = wb.get_sheet(0)
    ws.set_formula("A1", '=INDIRECT("A1")+1')
    ws.set_formula("B1", "=A1*2")
    stats = wb.calculate()
    assert stats.circular_references == 1
    assert ws.get_calculated_value("A1").as_number() == 1
    assert ws.get_calculated_value("B1").as_number() == 2



def test_index_filled_down_follows_edits_to_its_moved_range():
    # INDEX over a range that moves with its row, a fixed one and one fixed
    # at its start only, filled down; then INDEX over a column of formulas.
    # Edits inside some rows' ranges and outside others' are calculated from
    # the kept plan: each formula has the value its own range gives.
    rows = 30
    wb = tabvell.Workbook()
    ws = wb.get_sheet(0)
    b = {r: float(r) for r in range(1, rows + 4)}
    d = {r: float(r * 10) for r in range(1, rows + 4)}
    for r in range(1, rows + 4):
        ws.set_cell(f"B{r}", b[r])
        ws.set_cell(f"D{r}", d[r])
    last = rows + 3
    for r in range(1, rows + 1):
        ws.set_formula(f"C{r}", f"=INDEX(B{r}:B{r + 2},3)")
        ws.set_formula(f"E{r}", f"=INDEX($D$1:$D${last},MATCH(B{r},$B$1:$B${last},0))")
        ws.set_formula(f"F{r}", f"=INDEX(B$1:B{r},{r})")
        ws.set_formula(f"H{r}", f"=INDEX(C{r}:C{r + 1},2)")

    def expected(r):
        match = next(m for m in range(1, last + 1) if b[m] == b[r])
        return {"C": b[r + 2], "E": d[match], "F": b[r], "H": b[r + 3] if r < rows else None}

    def check():
        for r in range(1, rows + 1):
            for col, want in expected(r).items():
                got = ws.get_calculated_value(f"{col}{r}")
                if want is None:
                    continue
                assert got.as_number() == want, f"{col}{r}"

    wb.calculate()
    check()
    for edits in ({12: 100.0}, {3: 7.0}, {30: -4.0, 1: 2.0}):
        for r, v in edits.items():
            b[r] = v
            ws.set_cell(f"B{r}", v)
        wb.calculate(force_full_calculation=False)
        check()
    d[5] = -1.0
    ws.set_cell("D5", -1.0)
    wb.calculate(force_full_calculation=False)
    check()


@pytest.mark.parametrize("rows", [40, 6000])
def test_formulas_reading_fixed_rectangles_follow_spills_and_edits(rows):
    # Formulas filled down read a rectangle whose rows stay put wherever the
    # formula stands ($E$1:$F$1, filled by a spill; $B$2:$B$n, and $C$2:$C$n
    # in the lower half) beside a cell of their own row. The spill, a change
    # of it and edits inside the rectangles reach every formula, planned on
    # one thread and, with enough formulas, in parts on the pool (each part
    # listing the rectangles of the shapes it meets).
    last = rows + 1
    half = last // 2
    wb = tabvell.Workbook()
    ws = wb.get_sheet(0)
    ws.set_cell("K1", 1.0)
    ws.set_formula("D1", "=SEQUENCE(1,3,K1)")
    cells = {}
    for r in range(2, last + 1):
        for col in "BC":
            cells[f"{col}{r}"] = float(r if col == "B" else -r)
            ws.set_cell(f"{col}{r}", cells[f"{col}{r}"])
        ws.set_formula(f"G{r}", f"=SUM($E$1:$F$1)+B{r}")
        picked = "B" if r <= half else "C"
        ws.set_formula(f"H{r}", f"=INDEX(${picked}$2:${picked}${last},{r - 1})*2")

    def check(start):
        for r in range(2, last + 1):
            assert ws.get_calculated_value(f"G{r}").as_number() == 2 * start + 3 + cells[f"B{r}"], f"G{r}"
            picked = "B" if r <= half else "C"
            assert ws.get_calculated_value(f"H{r}").as_number() == 2 * cells[f"{picked}{r}"], f"H{r}"

    wb.calculate()
    check(1.0)
    ws.set_cell("K1", 10.0)
    wb.calculate(force_full_calculation=False)
    check(10.0)
    for at in ("B2", f"B{half}", f"C{half + 1}", f"C{last}", f"B{last}"):
        cells[at] = cells[at] * 3 + 1
        ws.set_cell(at, cells[at])
    wb.calculate(force_full_calculation=False)
    check(10.0)
    wb.calculate(max_threads=1)
    check(10.0)

if __name__ == "__main__":
    check_case(sys.argv[1], int(sys.argv[2]), sys.argv[3])

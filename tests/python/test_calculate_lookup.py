"""Lookup, reference, dynamic-array and external-data functions through
Workbook.calculate, the web_service_fn and rtd_fn callables included."""

import threading
import time

import pytest

import tabvell
from support import run_bounded


def value(sheet, address):
    return sheet.get_calculated_value(address).to_python()


@pytest.fixture
def table():
    wb = tabvell.Workbook()
    sheet = wb.get_sheet(0)
    for i, (name, price) in enumerate([("pear", 3), ("apple", 1), ("fig", 2), ("apple", 5)], 1):
        sheet.set_cell(f"A{i}", name)
        sheet.set_cell(f"B{i}", price)
    return wb, sheet


CASES = [
    ("=VLOOKUP(\"FIG\",A1:B4,2,FALSE)", 2.0),
    ("=HLOOKUP(\"apple\",A2:B2,2,FALSE)", "#REF!"),
    ("=XLOOKUP(\"apple\",A1:A4,B1:B4,,0,-1)", 5.0),
    ("=XLOOKUP(\"kiwi\",A1:A4,B1:B4,\"none\")", "none"),
    ("=MATCH(\"f*\",A1:A4,0)", 3.0),
    ("=INDEX(A1:B4,3,2)", 2.0),
    ("=LOOKUP(2.5,{1,2,3},{\"a\",\"b\",\"c\"})", "b"),
    ("=SUM(INDIRECT(\"B1:B\"&4))", 11.0),
    ("=ADDRESS(2,3,4,FALSE,\"My Sheet\")", "'My Sheet'!R[2]C[3]"),
    ("=ROWS(UNIQUE(A1:A4))", 3.0),
    ("=FILTERXML(\"<r><p>4</p></r>\",\"/r/p\")", 4.0),
    ("=ENCODEURL(\"a b\")", "a%20b"),
    ("=WEBSERVICE(\"http://x\")", "#N/A"),
]


@pytest.mark.parametrize("formula, expected", CASES, ids=[f for f, _ in CASES])
def test_functions(table, formula, expected):
    wb, sheet = table
    sheet.set_formula("D1", formula)
    wb.calculate()
    assert value(sheet, "D1") == expected


def test_dynamic_arrays_spill(table):
    wb, sheet = table
    sheet.set_formula("D1", "=SORTBY(A1:A4,B1:B4,-1)")
    sheet.set_formula("E1", "=FILTER(B1:B4,A1:A4=\"apple\")")
    sheet.set_formula("F1", "=TRANSPOSE(SEQUENCE(3))")
    sheet.set_formula("F2", "=WRAPROWS(B1:B4,3,0)")
    # XLOOKUP returns every column (a lookup row: every row) of its return range.
    sheet.set_formula("J1", "=XLOOKUP(\"fig\",A1:A4,A1:B4)")
    sheet.set_formula("J6", "=XLOOKUP(2,B1:B4,A1:B4)")
    sheet.set_formula("L1", "=XLOOKUP(\"fig\",TRANSPOSE(A1:A4),TRANSPOSE(A1:B4))")
    sheet.set_formula("J8", "=XLOOKUP(\"fig\",A1:A4,A1:B3)")
    wb.calculate()
    assert [value(sheet, c) for c in ("J1", "K1", "J6", "K6")] == ["fig", 2.0, "fig", 2.0]
    assert [value(sheet, c) for c in ("L1", "L2")] == ["fig", 2.0]
    assert value(sheet, "J8") == "#VALUE!"  # the return range is not as long as the lookup range
    assert [value(sheet, f"D{r}") for r in range(1, 5)] == ["apple", "pear", "fig", "apple"]
    assert [value(sheet, f"E{r}") for r in range(1, 3)] == [1.0, 5.0]
    assert [value(sheet, c) for c in ("F1", "G1", "H1")] == [1.0, 2.0, 3.0]
    assert [value(sheet, c) for c in ("F2", "G2", "H2", "F3", "G3", "H3")] == [3.0, 1.0, 2.0, 5.0, 0.0, 0.0]


def test_callables_on_eight_threads():
    # Enough formulas for the worker pool; every one calls Python.
    wb = tabvell.Workbook()
    sheet = wb.get_sheet(0)
    rows = 6000
    for r in range(1, rows + 1):
        sheet.set_formula(f"A{r}", f"=WEBSERVICE(\"u{r}\")")
        sheet.set_formula(f"B{r}", f"=RTD(\"prog\",\"srv\",\"t{r}\",{r})")
    threads = set()
    lock = threading.Lock()

    def web(url):
        with lock:
            threads.add(threading.get_ident())
        if url == "u1":
            # A slow call: fast ones stay on the calling thread, but while
            # this one waits the pool's threads take the others.
            deadline = time.monotonic() + 5
            while len(threads) < 2 and time.monotonic() < deadline:
                time.sleep(0.001)
        if url == "u7":
            raise ValueError("no service")
        if url == "u8":
            return None
        return url.upper()

    def rtd(prog_id, server, topics):
        return "|".join([prog_id, server, *topics])

    stats = run_bounded(lambda: wb.calculate(max_threads=8, web_service_fn=web, rtd_fn=rtd), timeout=120)
    assert stats.formula_count == 2 * rows
    assert value(sheet, "A1") == "U1"
    assert value(sheet, f"A{rows}") == f"U{rows}"
    # A callable that raises, or gives no text, gives #N/A.
    assert value(sheet, "A7") == "#N/A"
    assert value(sheet, "A8") == "#N/A"
    assert value(sheet, "B3") == "prog|srv|t3|3"
    assert len(threads) > 1


def test_image_is_recorded_for_its_cell():
    wb = tabvell.Workbook()
    sheet = wb.get_sheet(0)
    sheet.set_formula("B2", "=IMAGE(\"http://x/a.png\",\"a cat\",3,10,20)")
    wb.calculate()
    assert value(sheet, "B2") == "a cat"
    assert sheet.get_image_at(1, 1) == {"source": "http://x/a.png", "alt_text": "a cat", "sizing": "custom",
                                        "width": 20.0, "height": 10.0}


def test_structured_references_and_names_from_files(tmp_path):
    """Table references as files store them ([#This Row], a column whose
    name ends in a blank) and a defined name that looks like a cell beyond
    the last column."""
    openpyxl = pytest.importorskip("openpyxl")
    from openpyxl.workbook.defined_name import DefinedName
    from openpyxl.worksheet.table import Table

    book = openpyxl.Workbook()
    ws = book.active
    ws.append(["Item", "Amount ", "Qty"])
    for row in [("a", 1, 2), ("b", 3, 4), ("c", 5, 6)]:
        ws.append(row)
    ws.add_table(Table(displayName="T1", ref="A1:C4"))
    ws["D2"] = "=T1[[#This Row],[Amount ]]*2"
    ws["D3"] = "=T1[@[Amount ]]+T1[@Qty]"
    ws["D4"] = "=SUM(T1[Amount ])"
    ws["D6"] = "=T1[[#This Row],[Qty]]"  # outside the table's rows
    ws["E1"] = "=Vlook1*2"
    book.defined_names["Vlook1"] = DefinedName("Vlook1", attr_text="Sheet!$C$2")
    path = tmp_path / "tables.xlsx"
    book.save(path)
    wb = tabvell.Workbook.open(str(path))
    wb.calculate()
    sheet = wb.get_sheet(0)
    assert [value(sheet, a) for a in ("D2", "D3", "D4", "D6", "E1")] == [2.0, 7.0, 9.0, "#VALUE!", 4.0]

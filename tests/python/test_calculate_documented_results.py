"""Results real workbooks showed their authors, where they differed from
ours: each case gives the value the function's documentation (or the
stored value of a file LibreOffice computed, where it agrees) gives, and
why."""
import pytest

from support import calculated, plain
from tabvell import Workbook

# Cells the cases read: A1:A4 numbers and a blank, B1:B3 mixed values,
# C1:C5 truth values, a text, a number and errors.
CELLS = {"A1": 0.5, "A2": 0.01, "A3": 0.001, "B1": "x", "B2": True, "B3": 2,
         "C1": True, "C2": False, "C3": "abc", "C4": 1}
ERRORS = {"C5": "=NA()", "C6": "=1/0", "C7": "=NA()"}

# (formula, expected, reason)
CASES = [
    # Statistics over values typed directly: as arithmetic reads them.
    ("=MEDIAN(TRUE,2)", 1.5, "TRUE typed directly is 1"),
    ('=VAR("1","2")', 0.5, "numeric text typed directly is its number"),
    ("=STDEV(TRUE,FALSE,TRUE)", 0.5773502691896257, "truth values typed directly"),
    ('=LARGE("2.3",1)', 2.3, "the array argument given as one numeric text"),
    ('=MODE(1,"1",TRUE)', 1.0, "the three are the same number"),
    ('=AVEDEV(TRUE,"3")', 1.0, "1 and 3 around 2"),
    ('=GEOMEAN(TRUE,"4")', 2.0, "the square root of 1 * 4"),
    ('=MEDIAN("a",2)', "#VALUE!", "text that is no number typed directly"),
    ("=MEDIAN(B1:B3)", 2.0, "inside a range texts and truth values are passed over as before"),
    # Criteria.
    ('=SUMIF(A1:A3,">=1%")', 0.51, "a percentage compares as the number it is"),
    ('=COUNTIF(A1:A3,"<5%")', 2.0, "a percentage compares as the number it is"),
    ('=COUNTIF(C1:C7,"<TRUE")', 1.0, "an ordering of truth values holds for FALSE only, not for texts or 0"),
    ('=COUNTIF(C1:C7,">=FALSE")', 2.0, "both truth values, and no number"),
    ("=COUNTIF(C1:C7,NA())", 2.0, "an error as the criterion counts that error"),
    ("=SUMIF(C5:C7,C6,A1:A3)", 0.01, "the row of the #DIV/0! cell"),
    # Approximate lookups: a binary search over the positions, in order or
    # not (LibreOffice gives the same where the list holds one kind).
    ("=MATCH(6,{5,3,9,1,7},1)", 2.0, "unsorted: the halving ends on the 3"),
    ('=VLOOKUP(3,{5,"five";3,"three";9,"nine";1,"one";7,"seven"},2)', "#N/A", "unsorted: the halving misses the 3"),
    ("=LOOKUP(6,{5,3,9,1,7})", 3.0, "LOOKUP halves too"),
    ('=VLOOKUP(2,{1,"x";2,"y";2,"z";3,"w"},2)', "z", "the last of equal keys"),
    ("=MATCH(4,{9,7,5,3,1},-1)", 3.0, "descending: the smallest value not below"),
    ('=LOOKUP(2,1/{1,0,1,0},{"a","b","c","d"})', "c", "errors are passed over: the last 1"),
    ('=MATCH(2,{1,"a",3},1)', 1.0, "a probe on a text moves on to the 3, above 2"),
    ('=MATCH(5,{1,"a","b",4},1)', 4.0,
     "texts are passed over to the 4 (LibreOffice orders texts after numbers and gives 1)"),
    # Number formats (LibreOffice shows the same unless said otherwise).
    ('=TEXT(45000.5208,"h:mm dd/mm")', "12:29 15/03", "m after a day is the month, though an hour came earlier"),
    ('=TEXT(45000.5208,"m ""m"" s ""s""")', "29 m 57 s", "m before seconds is minutes, literal text between"),
    ('=TEXT(45000.5208,"mm ""min"" ss")', "29 min 57", "the quoted letters stay literal"),
    ('=TEXT(3.14159,"# ??/??")', "3 14/99", "the closest fraction of two digits, not 22/7"),
    ('=TEXT(0.123,"# ???/???")', " 100/813", "the closest fraction of three digits"),
    ('=TEXT(15,"[>10]0 ""big"";0 ""small""")', "15 big", "a conditional section with text"),
    ('=TEXT(0.5,"[s] ""[yes, ""[s]""] seconds""")', "43200 [yes, 43200] seconds",
     "a second elapsed part is the whole elapsed time again (LibreOffice refuses the code)"),
    ('=TEXT(2.5,"0 ""wholes and"" ?/?")', "2 wholes and 1/2",
     "literal text between the whole number and the fraction stays (LibreOffice drops it)"),
    # Documented results.
    ("=ISODD(1E+300)", False, "beyond 2^53 every number is even"),
    ("=ISEVEN(1E+300)", True, "beyond 2^53 every number is even"),
    ("=PRICE(DATE(2008,2,15),DATE(2017,11,15),0.0575,-0.065,100,2,0)", "#NUM!", "a negative yield"),
    ("=DDB(2400,300,10,11)", "#NUM!", "a period past the asset's life"),
    ("=VDB(2400,300,10,11,12)", "#NUM!", "periods past the asset's life"),
    ("=VDB(2400,300,10,0,10)", 2100.0, "the whole life still depreciates to salvage"),
    ("=ROMAN(4000)", "#VALUE!", "no numerals for numbers above 3999"),
    ("=ROMAN(-1)", "#VALUE!", "nor for negative numbers"),
    ("=MIRR({1,2,3},0.1,0.1)", "#DIV/0!", "flows without a payment"),
    ("=VLOOKUP(1,{1,2},3)", "#REF!", "a column beyond the table"),
    ("=INDEX({1,2;3,4},3,1)", "#REF!", "a row beyond the array"),
    ("=INDEX(A1:A4,5)", "#REF!", "a row beyond the reference"),
]


@pytest.fixture(scope="module")
def results():
    formulas = dict(ERRORS, **{f"Z{i + 1}": formula for i, (formula, _, _) in enumerate(CASES)})
    sheet = calculated(CELLS, formulas)
    return [plain(sheet.get_calculated_value_at(i, 25)) for i in range(len(CASES))]


@pytest.mark.parametrize("index", range(len(CASES)), ids=[c[0] for c in CASES])
def test_documented_result(results, index):
    formula, expected, reason = CASES[index]
    got = results[index]
    if isinstance(expected, float) and isinstance(got, float):
        assert got == pytest.approx(expected, rel=1e-12), reason
    else:
        assert got == expected, reason


# (name, what it refers to); (formula, expected, reason)
NAMES = [("rect1", "Sheet1!$A$1:$A$2"), ("rect2", "Sheet1!$A$3"), ("both", "rect1,rect2"),
         ("gone", "#REF!"), ("gone_cell", "#REF!$A$1"), ("gone_sheet", "Sheet1!#REF!")]
NAME_CASES = [
    ("=SUM(both)", 0.511, "a name defined as a bare union of names"),
    ("=COUNT(both)", 3.0, "every cell of the union"),
    ("=gone", "#REF!", "a name whose definition is #REF!"),
    ("=gone_cell", "#REF!", "a reference into a deleted sheet never reads another sheet's cell"),
    ("=gone_sheet", "#REF!", "a deleted area of a sheet"),
    ("=_xlfn.SINGLE({7,8})", 7.0, "the @ operator as older files store it: the top-left element"),
    ("=_xlfn.SINGLE(A1:B2)", "#VALUE!", "the @ operator: no cell of the area in the formula's row"),
]


def test_names_and_implicit_intersection():
    wb = Workbook()
    sheet = wb.get_sheet(0)
    for cell, value in [("A1", 0.5), ("A2", 0.01), ("A3", 0.001)]:
        sheet.set_cell(cell, value)
    for name, refers_to in NAMES:
        wb.define_name(name, refers_to)
    for i, (formula, _, _) in enumerate(NAME_CASES):
        sheet.set_formula(f"Z{i + 10}", formula)
    wb.calculate()
    for i, (formula, expected, reason) in enumerate(NAME_CASES):
        got = plain(sheet.get_calculated_value_at(i + 9, 25))
        assert got == (pytest.approx(expected) if isinstance(expected, float) else expected), (formula, reason)


def test_structured_references_are_references(tmp_path):
    """A structured reference given to a function that takes a reference is
    that reference: ROW([@Col]) is the formula's row in the table, not the
    row of a value."""
    openpyxl = pytest.importorskip("openpyxl")
    from openpyxl.worksheet.table import Table

    book = openpyxl.Workbook()
    ws = book.active
    ws.append(["Item", "Amount", "Qty"])
    for row in [("a", 1, 2), ("b", 3, 4), ("c", 5, 6)]:
        ws.append(row)
    ws.add_table(Table(displayName="T1", ref="A1:C4"))
    cases = {"D2": ("=ROW(T1[@Qty])", 2.0), "D3": ("=COLUMN(T1[[#This Row],[Qty]])", 3.0),
             "D4": ("=ROWS(T1[Qty])", 3.0), "E2": ("=ROW(T1[#Headers])", 1.0),
             "E3": ("=ISREF(T1[@Qty])", True), "E4": ("=SUM(OFFSET(T1[@Amount],0,0,1,2))", 11.0)}
    for cell, (formula, _) in cases.items():
        ws[cell] = formula
    path = tmp_path / "rows.xlsx"
    book.save(path)
    wb = Workbook.open(str(path))
    wb.calculate()
    sheet = wb.get_sheet(0)
    got = {cell: plain(sheet.get_calculated_value(cell)) for cell in cases}
    assert got == {cell: expected for cell, (_, expected) in cases.items()}


def test_totals_leave_out_the_rows_a_filter_hides(tmp_path):
    """SUBTOTAL and AGGREGATE count what a filtered list shows: rows a filter
    hid are left out by every code and option, rows hidden by hand only by
    SUBTOTAL's 101 to 111 and AGGREGATE's options that ignore hidden rows."""
    openpyxl = pytest.importorskip("openpyxl")
    from openpyxl.worksheet.table import Table

    book = openpyxl.Workbook()
    ws = book.active
    ws.append(["Item", "Sales"])
    for i in range(1, 9):  # B2:B9 hold 1, 2, 4, ... 128
        ws.append([f"i{i}", 2 ** (i - 1)])
    ws.auto_filter.ref = "A1:B7"
    for row in (3, 5):  # filtered out: 2 and 8
        ws.row_dimensions[row].hidden = True
    ws.row_dimensions[9].hidden = True  # hidden by hand, below the filter: 128
    ws.append([])
    ws.append(["Item", "Sales"])  # a table A11:B14 whose row 13 is filtered out
    for i, v in enumerate([1000, 2000, 4000]):
        ws.append([f"t{i}", v])
    ws.add_table(Table(displayName="T1", ref="A11:B14"))
    ws.row_dimensions[13].hidden = True
    cases = {
        "D1": ("=SUBTOTAL(9,B2:B9)", 245.0),   # 255 less the filtered 2 and 8
        "D2": ("=SUBTOTAL(109,B2:B9)", 117.0),  # less the hidden 128 too
        "D3": ("=AGGREGATE(9,4,B2:B9)", 245.0),
        "D4": ("=AGGREGATE(9,5,B2:B9)", 117.0),
        "D5": ("=SUBTOTAL(2,B2:B9)", 6.0),
        "D6": ("=SUBTOTAL(9,T1[Sales])", 5000.0),
        "D7": ("=SUM(B2:B9)", 255.0),  # other functions see every row
    }
    for cell, (formula, _) in cases.items():
        ws[cell] = formula
    path = tmp_path / "filtered.xlsx"
    book.save(path)
    wb = Workbook.open(str(path))
    wb.calculate()
    sheet = wb.get_sheet(0)
    assert {c: sheet.get_calculated_value(c).as_number() for c in cases} == {c: v for c, (_, v) in cases.items()}

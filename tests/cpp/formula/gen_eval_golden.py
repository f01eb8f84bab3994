#!/usr/bin/env python3
"""Builds the evaluator's golden table with LibreOffice as the oracle.

Writes a small fixture workbook with openpyxl (values, defined names, tables
and the formulas under test), has LibreOffice recalculate it on load and save
it again (soffice --headless --convert-to xlsx), reads the computed values
back with openpyxl and writes two tables beside this script:

  eval_golden_fixture.tsv  the fixture's cells, names and tables, which the
                           C++ test builds in memory;
  eval_golden.tsv          one line per formula: where it stands, the shape
                           of its result, LibreOffice's values and, where the
                           evaluator deliberately computes something else,
                           its own values with the reason.

Run it again after changing the cases: python3 gen_eval_golden.py
"""

import os
import sys

from openpyxl.workbook.defined_name import DefinedName
from openpyxl.worksheet.table import Table

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import libreoffice_golden as lo  # noqa: E402

SHEETS = ["Sheet1", "Sheet2", "Sheet3", "My Sheet", "It's", "Data"]

# (sheet, cell, value); a value starting with "=" is a formula whose
# LibreOffice result the C++ fixture stores as the cell's cached value.
CELLS = [
    ("Sheet1", "A1", 1), ("Sheet1", "A2", 2), ("Sheet1", "A3", 3), ("Sheet1", "A4", 4), ("Sheet1", "A5", 5),
    ("Sheet1", "B1", 10), ("Sheet1", "B2", 20), ("Sheet1", "B3", 30), ("Sheet1", "B4", 40), ("Sheet1", "B5", 50),
    ("Sheet1", "C1", "abc"), ("Sheet1", "C2", "ABC"), ("Sheet1", "C3", True), ("Sheet1", "C5", "5"),
    ("Sheet1", "D1", 1), ("Sheet1", "E1", 2), ("Sheet1", "F1", 3),
    ("Sheet1", "D2", -2.5), ("Sheet1", "E3", "x"),
    ("Sheet1", "G1", 1), ("Sheet1", "G2", 2), ("Sheet1", "G3", 3), ("Sheet1", "G4", 3), ("Sheet1", "G5", 5),
    ("Sheet1", "I1", "apple"), ("Sheet1", "I2", "banana"), ("Sheet1", "I3", "cherry"),
    ("Sheet1", "J1", 100), ("Sheet1", "J2", 200), ("Sheet1", "J3", 300),
    ("Sheet1", "H1", "=NA()"), ("Sheet1", "H2", "=1/0"), ("Sheet1", "H3", "=A1*2"),
    ("Sheet2", "A1", 100), ("Sheet2", "B1", 7),
    ("Sheet3", "A1", 1000),
    ("My Sheet", "B3", 42),
    ("It's", "A1", 7),
    ("Data", "A1", "Region"), ("Data", "B1", "Qty"), ("Data", "C1", "Price"),
    ("Data", "A2", "North"), ("Data", "B2", 2), ("Data", "C2", 1.5),
    ("Data", "A3", "South"), ("Data", "B3", 4), ("Data", "C3", 3),
    ("Data", "A4", "East"), ("Data", "B4", 6), ("Data", "C4", 4.5),
    ("Data", "A5", "Total"), ("Data", "B5", 12),
    ("Data", "A11", "Only"), ("Data", "A12", 9),
]

# (name, sheet scope or None, text as files store it: without "=").
NAMES = [
    ("Nums", None, "Sheet1!$A$1:$A$5"),
    ("Rate", None, "0.5"),
    ("Quoted", None, "'It''s'!$A$1"),
    ("Spaced", None, "'My Sheet'!$B$3"),
    ("Twice", None, "Sheet1!$A$2*2"),
    ("Flag", None, "TRUE"),
    ("Local", "Sheet1", "1"),
    ("Local", None, "2"),
    ("Shifted", None, "OFFSET(Sheet1!$A$1,1,1)"),
    ("Fruits", None, "Sheet1!$I$1:$J$3"),
]

# (sheet, name, ref, column names, totals rows)
TABLES = [
    ("Data", "Sales", "A1:C5", ["Region", "Qty", "Price"], 1),
    ("Data", "One", "A11:A12", ["Only"], 0),
]

# Cases: formula, and optionally where it stands ("Sheet!A1"), whether it is
# an array formula (its result read as a block of rows x cols), the text
# written to the file when it differs (LibreOffice knows no "@"), and the
# function family it needs beyond the evaluator's own.
def case(formula, at=None, shape=None, file_formula=None, needs=""):
    return dict(formula=formula, at=at, shape=shape, file_formula=file_formula, needs=needs)


CASES = [
    # literals and arithmetic
    case("=1+2"), case("=1-5"), case("=2*3.5"), case("=7/2"), case("=2^10"), case("=-3^2"),
    case("=2^-1"), case("=10%"), case("=50%*4"), case("=1/3"), case("=0.1+0.2"), case("=1e10*1e10"),
    case("=-(-4)"), case("=+5"), case("=3-2-1"), case("=2^3^2"), case("=(1+2)*(3+4)"), case("=1/0"),
    case("=0/0"), case("=0^0"), case("=(-8)^(1/3)"), case("=2^1024"), case("=1e308*10"),
    case("=\"3\"+4"), case("=\"a\"+1"), case("=TRUE+1"), case("=\"1e3\"*1"), case("=A1+B1*2"),
    case("=(A1+B1)/C3"), case("=C3*5"), case("=D2*-2"), case("=-D2%"), case("=A5/A2"), case("=B1^0.5"),
    case("=1-0.9"), case("=3*\"2\""), case("=\"2\"^\"3\""), case("=-TRUE"), case("=FALSE*5"),
    case("=123456789*987654321"), case("=1/7*7"), case("=2^0.5*2^0.5"),
    # comparisons
    case("=1<2"), case("=\"a\"<\"b\""), case("=\"abc\"=\"ABC\""), case("=\"a\"<\"B\""), case("=1<\"0\""),
    case("=\"z\"<FALSE"), case("=TRUE=1"), case("=Z999=0"), case("=Z999=\"\""), case("=Z999=FALSE"),
    case("=A1<>A2"), case("=A1>=1"), case("=B1<=10"), case("=\"10\"=10"), case("=1=1.0"),
    case("=\"ab\"<\"abc\""), case("=#N/A=1"), case("=1=#N/A"), case("=TRUE>FALSE"), case("=C1=C2"),
    case("=C1<>C2"), case("=D2<0"), case("=\"\"<\"a\""), case("=A3=3"), case("=C5=5"),
    # concatenation
    case("=1&2"), case("=\"a\"&\"b\""), case("=TRUE&\"\""), case("=A1&B1"), case("=1.5&\"\""),
    case("=Z999&\"x\""), case("=1/4&\"\""), case("=C1&\"-\"&C2"), case("=D2&\"\""), case("=C3&1"),
    # error values
    case("=#N/A"), case("=#DIV/0!+1"), case("=#N/A+#DIV/0!"), case("=1+#REF!"), case("=#VALUE!&\"x\""),
    case("=\"a\"*2"), case("=-\"a\""), case("=\"x\"%"), case("=NoSuchName"), case("=NOSUCHFN(1)"),
    case("=H1"), case("=H1+1"), case("=H2"), case("=H2*0"), case("=IFERROR(H1,\"e\")"),
    case("=IFNA(H1,\"na\")"), case("=IFNA(1/0,\"na\")"), case("=IFERROR(1+\"a\",0)"),
    case("=IFERROR(NoSuchName,\"n\")"), case("=IFERROR(NOSUCHFN(1),\"f\")"), case("=ISERROR(1/0)", needs="info"),
    case("=ISERROR(\"a\"+1)", needs="info"), case("=ISNA(H1)", needs="info"), case("=ISERR(H1)", needs="info"),
    case("=ERROR.TYPE(H2)", needs="info"),
    # references
    case("=A1"), case("=B5"), case("=Sheet2!A1"), case("='My Sheet'!B3"), case("='It''s'!A1"),
    case("=Sheet3!A1"), case("=C1"), case("=C3"), case("=C5"), case("=C5+1"), case("=Z999"),
    case("=Data!B2"), case("=$A$2"), case("=A$3"), case("=Sheet1!$B$4"), case("=H3"), case("=Sheet2!B1*A2"),
    case("=E3"), case("=D2"),
    # arrays, through array formulas
    case("=A1:B3", shape=(3, 2)), case("=D1:F1", shape=(1, 3)), case("=A1:A3*2", shape=(3, 1)),
    case("=A1:A3+D1:F1", shape=(3, 3)), case("={1,2,3}+{10;20}", shape=(2, 3)),
    case("={1,2}+{1,2,3}", shape=(1, 3)), case("=A1:A3>2", shape=(3, 1)), case("=-A1:A3", shape=(3, 1)),
    case("=A1:A3&\"x\"", shape=(3, 1)), case("={1,2;3,4}*10", shape=(2, 2)),
    case("=IF(A1:A3>1,B1:B3,0)", shape=(3, 1)), case("=CHOOSE({1,2},\"a\",\"b\")", shape=(1, 2)),
    case("=IFERROR(1/{1,0},0)", shape=(1, 2)), case("=A1:A2*B1:B2", shape=(2, 1)),
    case("=D1:F1*{2;3}", shape=(2, 3)), case("={1,2;3,4}+{10,20}", shape=(2, 2)),
    case("={1,2;3,4}+{10;20}", shape=(2, 2)), case("={1,2;3,4}+{1,2,3;4,5,6}", shape=(2, 3)),
    case("=A1:A3=G1:G3", shape=(3, 1)), case("=A1:A1", shape=(1, 1)), case("=Sheet2!A1:B1", shape=(1, 2)),
    case("={1,\"a\";TRUE,#N/A}", shape=(2, 2)), case("={1,2}/{0,1}", shape=(1, 2)),
    case("=(A1:A3)^2", shape=(3, 1)), case("=A1:A3%", shape=(3, 1)),
    # whole columns and rows
    case("=MATCH(4,A:A,0)"), case("=INDEX(B:B,3)"), case("=MATCH(\"banana\",I:I,0)"),
    case("=INDEX(1:1,2)"), case("=SUM(A:A)", needs="math"), case("=SUM(2:2)", needs="math"),
    case("=COUNT(B:B)", needs="math"), case("=VLOOKUP(3,A:B,2,FALSE)"), case("=INDEX(A:A,5)"),
    # unions, intersections and the range operator
    case("=A1:B3 B2:C2"), case("=A1:C3 B2"), case("=A1:A2 C1:C2"), case("=AREAS((A1,B2:C3,D4))"),
    case("=AREAS(A1:B2)"), case("=SUM((A1:A2,B1:B2))", needs="math"), case("=SUM(Sheet1:Sheet3!A1)", needs="math"),
    case("=A1:INDEX(A1:A5,3)", shape=(3, 1)), case("=SUM(A1:INDEX(A1:A5,3))", needs="math"),
    case("=(A1:B5 B3:C4)", shape=(2, 1)), case("=A1:B2 A2:B3", shape=(1, 2)),
    # defined names
    case("=Nums", shape=(5, 1)), case("=Rate*4"), case("=Quoted"), case("=Spaced"), case("=Twice"),
    case("=Flag"), case("=Local"), case("=Local", at="Sheet2!Z2"), case("=INDEX(Nums,2)"),
    case("=MATCH(3,Nums,0)"), case("=ROWS(Nums)", needs="math"), case("=AREAS(Nums)"),
    case("=ISREF(Nums)"), case("=Shifted"), case("=Nums*2", shape=(5, 1)), case("=VLOOKUP(\"cherry\",Fruits,2,FALSE)"),
    case("=Rate+Twice"), case("=IF(Flag,Rate,0)"),
    # tables
    case("=SUM(Sales[Qty])", at="Data!F2", needs="math"), case("=Sales[Qty]", at="Data!H1", shape=(3, 1)),
    case("=Sales[[#Totals],[Qty]]", at="Data!F3"), case("=Sales[[#Headers],[Price]]", at="Data!F4"),
    case("=Sales[[#This Row],[Qty]]", at="Data!D3"), case("=Sales[[#This Row],[Price]]*2", at="Data!D4"),
    case("=One[Only]", at="Data!F5"), case("=Sales[#Totals]", at="Data!H10", shape=(1, 3)),
    case("=Sales[#Headers]", at="Data!H12", shape=(1, 3)), case("=Sales[[#Data],[Region]:[Qty]]", at="Data!H14", shape=(3, 2)),
    case("=Sales[#All]", at="Data!L1", shape=(5, 3)), case("=Sales[Price]", at="Data!F6", shape=(3, 1)),
    # choices: only the branch taken is evaluated
    case("=IF(TRUE,1,1/0)"), case("=IF(FALSE,1/0,2)"), case("=IF(A1>0,B1,C1)"), case("=IF(0,1)"),
    case("=IF(1,,2)"), case("=IF(\"x\",1,2)"), case("=IF(Z999,1,2)"), case("=IF(H1,1,2)"),
    case("=IFS(FALSE,1/0,TRUE,2)"), case("=IFS(FALSE,1)"), case("=SWITCH(2,1,\"a\",2,\"b\",1/0)"),
    case("=SWITCH(9,1,\"a\",\"dflt\")"), case("=SWITCH(9,1,\"a\")"), case("=SWITCH(\"X\",\"x\",1)"),
    case("=CHOOSE(2,1/0,\"two\",1/0)"), case("=CHOOSE(4,1,2,3)"), case("=CHOOSE(1.9,\"a\",\"b\")"),
    case("=IFERROR(5,1/0)"), case("=IFNA(#N/A,\"na\")"), case("=IF(A1>2,\"big\",\"small\")"),
    case("=IF(A3>2,\"big\",\"small\")"), case("=IF(TRUE,NoSuchName,1)"), case("=IF(FALSE,NoSuchName,1)"),
    case("=IF(\"TRUE\",1,2)"), case("=IF(D2,\"nonzero\",\"zero\")"), case("=CHOOSE(0,1,2)"),
    case("=IF(TRUE,A1:A2,0)", shape=(2, 1)), case("=CHOOSE(2,A1:A2,B1:B2)", shape=(2, 1)),
    case("=IFERROR(H2,IFERROR(H1,\"both\"))"), case("=IF(IF(A1=1,FALSE,TRUE),\"a\",\"b\")"),
    case("=AND(TRUE,1)", needs="logical"), case("=IF(AND(A1>0,B1>0),\"both\",\"no\")", needs="logical"),
    # functions of references
    case("=ROW()"), case("=COLUMN()"), case("=ROW(B3)"), case("=COLUMN(D1)"),
    case("=ROW(B3:B6)", shape=(4, 1)), case("=COLUMN(C1:E1)", shape=(1, 3)), case("=ISREF(A1)"),
    case("=ISREF(1)"), case("=ISREF(OFFSET(A1,1,1))"), case("=OFFSET(A1,1,1)"), case("=OFFSET(A1,-1,0)"),
    case("=OFFSET(A1,0,0,2,2)", shape=(2, 2)), case("=OFFSET(A1,0,0,0)"), case("=OFFSET(B2,1,-1)"),
    case("=INDEX(A1:B3,2,2)"), case("=INDEX(A1:B3,4,1)"), case("=INDEX(A1:A5,3)"), case("=INDEX(D1:F1,3)"),
    case("=INDEX(A1:B3,0,0)", shape=(3, 2)), case("=INDEX(A1:B3,2,0)", shape=(1, 2)),
    case("=INDEX(A1:B3,0,2)", shape=(3, 1)), case("=ISFORMULA(H1)"), case("=ISFORMULA(A1)"),
    case("=FORMULATEXT(H3)"), case("=FORMULATEXT(A1)"), case("=ROW(Sheet2!C7)"), case("=OFFSET(A1,2,0,1,1)*10"),
    case("=INDEX(A1:B3,-1,1)"), case("=ROW(Nums)", shape=(5, 1)),
    # lookups over references
    case("=MATCH(3,G1:G5,1)"), case("=MATCH(3,G1:G5,0)"), case("=MATCH(3,G1:G5)"), case("=MATCH(0,G1:G5)"),
    case("=MATCH(9,G1:G5,0)"), case("=MATCH(\"a*\",C1:C5,0)"), case("=MATCH(\"abc\",C1:C5,0)"),
    case("=MATCH(\"ABC\",C1:C5,0)"), case("=MATCH(\"banana\",I1:I3,0)"), case("=MATCH(2,D1:F1,0)"),
    case("=MATCH(\"b?nana\",I1:I3,0)"), case("=MATCH(9,G1:G5)"), case("=MATCH(\"c\",I1:I3)"),
    case("=VLOOKUP(3,A1:B5,2,FALSE)"), case("=VLOOKUP(3,A1:B5,3,FALSE)"), case("=VLOOKUP(3,A1:B5,0,FALSE)"),
    case("=VLOOKUP(9,A1:B5,2,FALSE)"), case("=VLOOKUP(\"cherry\",I1:J3,2,FALSE)"),
    case("=VLOOKUP(\"CHERRY\",I1:J3,2,0)"), case("=VLOOKUP(2.5,A1:B5,2,TRUE)", needs="lookup"),
    case("=MATCH(\"5\",C1:C5,0)"),
    # implicit intersection with the formula's cell
    case("=@A1:A5", at="Sheet1!Z3", file_formula="=A1:A5"), case("=@A1:A5", at="Sheet1!Z7", file_formula="=A1:A5"),
    case("=@Nums", at="Sheet1!Z4", file_formula="=Nums"), case("=@D1:F1", at="Sheet1!E12", file_formula="=D1:F1"),
    case("=@D1:F1", at="Sheet1!H12", file_formula="=D1:F1"),
    case("=@Sheet1!A1:B5", at="Sheet2!B2", file_formula="=Sheet1!A1:B5"),
    case("=@Sheet1!A1:B5", at="Sheet2!C2", file_formula="=Sheet1!A1:B5"),
    case("=@Sheet1!A1:A5*10", at="Sheet2!Z5", file_formula="=Sheet1!A1:A5*10"),
]

# Where the evaluator deliberately differs from LibreOffice: formula ->
# (our values, encoded as in the table, and the reason). Each keeps what
# Excel computes where LibreOffice goes its own way.
EXCEL_ERRORS = "Excel's error value for this case (LibreOffice gives another)"
OURS = {
    "=0^0": ("e:#NUM!", "zero to the power zero is #NUM! as in Excel (LibreOffice: 1)"),
    "=(-8)^(1/3)": ("e:#NUM!", "a negative base with a fractional exponent is #NUM! as in Excel (LibreOffice takes the odd root)"),
    "=\"z\"<FALSE": ("b:TRUE", "texts order before booleans as in Excel (LibreOffice compares booleans as numbers)"),
    "=TRUE=1": ("b:FALSE", "a boolean never equals a number, as in Excel (LibreOffice booleans are numbers)"),
    "=TRUE&\"\"": ("s:TRUE", "booleans join as TRUE/FALSE, as in Excel (LibreOffice joins 1/0)"),
    "=C3&1": ("s:TRUE1", "booleans join as TRUE/FALSE, as in Excel (LibreOffice joins 1/0)"),
    "=A1:A3>2": ("b:FALSE|b:FALSE|b:TRUE", "comparisons give booleans (LibreOffice stores them as 0/1 in array cells)"),
    "=A1:A3=G1:G3": ("b:TRUE|b:TRUE|b:TRUE", "comparisons give booleans (LibreOffice stores them as 0/1 in array cells)"),
    "={1,\"a\";TRUE,#N/A}": ("n:1.0|s:a|b:TRUE|e:#N/A", "array literals keep booleans and errors as elements, as in Excel (LibreOffice refuses the literal)"),
    "=A1:A2 C1:C2": ("e:#NULL!", "an empty intersection is #NULL! as in Excel (LibreOffice: #REF!)"),
    "=OFFSET(A1,-1,0)": ("e:#REF!", "a reference moved off the sheet is #REF! as in Excel (LibreOffice: #VALUE!)"),
    "=OFFSET(A1,0,0,0)": ("e:#REF!", "a height of 0 is #REF! as in Excel (LibreOffice: #VALUE!)"),
    "=INDEX(A1:B3,4,1)": ("e:#REF!", "a row outside the range is #REF! as in Excel (LibreOffice: #VALUE!)"),
    "=VLOOKUP(3,A1:B5,3,FALSE)": ("e:#REF!", "a column beyond the table is #REF! as in Excel (LibreOffice: #VALUE!)"),
    "=Sales[#Totals]": ("s:Total|n:12.0|_", "LibreOffice 7.4 gives #NAME? for a lone #Totals item; Excel reads the totals row"),
    "=Sales[#Headers]": ("s:Region|s:Qty|s:Price", "LibreOffice 7.4 gives #NAME? for a lone #Headers item; Excel reads the header row"),
    "=Sales[#All]": ("s:Region|s:Qty|s:Price|s:North|n:2.0|n:1.5|s:South|n:4.0|n:3.0|s:East|n:6.0|n:4.5|s:Total|n:12.0|_",
                     "LibreOffice 7.4 gives #NAME? for a lone #All item; Excel reads the whole table"),
}

# Functions that files store with the "_xlfn." prefix (spreadsheets that do
# not know them then see an unknown name).
NEWER_FUNCTIONS = ["IFNA", "IFS", "SWITCH", "ISFORMULA", "FORMULATEXT", "XLOOKUP", "XMATCH"]


def file_text(formula):
    return lo.with_xlfn(formula, NEWER_FUNCTIONS)


def plain(text):
    """A text as the table holds it: it separates with tabs, bars and lines."""
    assert "\t" not in text and "|" not in text and "\n" not in text, text
    return text


def encode(value):
    """A value the fixture holds, as the C++ test reads it."""
    return lo.encode(value, text=plain)


def encode_cell(cell):
    return lo.encode_cell(cell, text=plain)


def case_fields(i, c, result):
    """The leading fields of case number i's line: its id, sheet, cell,
    formula, rows, columns and the values LibreOffice gave (row-major, |)."""
    rows, cols = c["shape"] or (1, 1)
    ws = result[c["sheet"]]
    values = "|".join(encode_cell(ws[x]) for row in lo.block(c["cell"], c["shape"]) for x in row)
    return [str(i), c["sheet"], c["cell"], c["formula"], str(rows), str(cols), values]


def place_cases():
    """Gives every case its cell: scalars in Sheet1!Z20 down, arrays in
    Sheet1!AB1 down, each block below the last."""
    lo.place_cases(CASES, "Sheet1", ("Z", 20), ("AB", 1))


def fixture_workbook():
    wb = lo.new_workbook(SHEETS, CELLS)
    for name, scope, text in NAMES:
        dn = DefinedName(name, attr_text=text)
        if scope:
            wb[scope].defined_names[name] = dn
        else:
            wb.defined_names[name] = dn
    for sheet, name, ref, columns, totals in TABLES:
        t = Table(displayName=name, ref=ref)
        if totals:
            t.totalsRowCount = totals
        wb[sheet].add_table(t)
    for c in CASES:
        lo.put_formula(wb[c["sheet"]], c["cell"], file_text(c["file_formula"] or c["formula"]), c["shape"])
    return wb


def main():
    lo.need_soffice("values")
    place_cases()
    result = lo.recalculated(fixture_workbook(), "fixture", recalc_on_load=True)

    with open(os.path.join(HERE, "eval_golden_fixture.tsv"), "w") as f:
        f.write("# Generated by gen_eval_golden.py: the fixture workbook of the evaluator's golden table.\n")
        f.write("sheets\t" + "\t".join(SHEETS) + "\n")
        for sheet, cell, value in CELLS:
            if isinstance(value, str) and value.startswith("="):
                f.write("formula\t%s\t%s\t%s\t%s\n" % (sheet, cell, value, encode_cell(result[sheet][cell])))
            else:
                f.write("cell\t%s\t%s\t%s\n" % (sheet, cell, encode(value)))
        for name, scope, text in NAMES:
            f.write("name\t%s\t%s\t%s\n" % (name, scope or "", text))
        for sheet, name, ref, columns, totals in TABLES:
            f.write("table\t%s\t%s\t%s\t%s\t%d\n" % (sheet, name, ref, ",".join(columns), totals))

    with open(os.path.join(HERE, "eval_golden.tsv"), "w") as f:
        f.write("# Generated by gen_eval_golden.py: formulas with the values LibreOffice computed.\n")
        f.write("# id\tsheet\tcell\tformula\trows\tcols\texpected (row-major, |)\tneeds\tours\treason\n")
        for i, c in enumerate(CASES, 1):
            ours, reason = OURS.get(c["formula"], ("", ""))
            f.write("\t".join(case_fields(i, c, result) + [c["needs"], ours, reason]) + "\n")
    print("%d cases written" % len(CASES))


if __name__ == "__main__":
    main()

"""Reads the workbooks writer_interop_test.cpp saved with openpyxl and
python-calamine and checks that each holds what the test set, in those
programs' terms. Prints one line per mismatch and exits 1 when there is any;
exits 77 (skip) when openpyxl or python-calamine is missing.

    writer_interop_check.py <folder with values.xlsx, styles.xlsx, features.xlsx, formulas.xlsx>
"""
import datetime
import sys
import warnings
from pathlib import Path

# A warning about the file is a fault of the file.
warnings.simplefilter("error")

try:
    import openpyxl
    import python_calamine
except ImportError as e:
    print(f"skipped: {e}")
    sys.exit(77)

problems = []


def expect(label, got, want):
    if got != want:
        problems.append(f"{label}: got {got!r}, want {want!r}")


def check_values(path):
    wb = openpyxl.load_workbook(path)
    expect("sheet names", wb.sheetnames, ["Values", "Second sheet"])
    ws = wb["Values"]
    want = {
        "A1": 42, "B1": -3.25, "C1": 0.1 + 0.2, "D1": 1e-7, "E1": 12345678901234567890.0,
        "A2": True, "B2": False,
        "A3": "plain", "B3": "  spaced  ", "C3": "caf\u00e9 \u20ac \U0001F600", "D3": "a<b>&\"c'",
        "E3": "line1\nline2", "F3": "plain",
        "A4": "#N/A", "B4": "#DIV/0!", "C4": "#VALUE!",
        "A6": "=A1*2", "B6": '=A3&"!"', "C6": "=A1>1", "D6": "=1/0", "E6": "=SUM(A1:E1)",
        "A7": datetime.datetime(2024, 1, 1, 12, 0), "B7": datetime.datetime(2024, 1, 2),
    }
    for ref, value in want.items():
        got = ws[ref].value
        # openpyxl reads a number written without a point as an int of its
        # digits; the double those digits stand for is what was stored.
        if isinstance(got, int) and not isinstance(got, bool) and isinstance(value, float):
            got = float(got)
        expect(f"values {ref}", got, value)
    expect("values A5", str(ws["A5"].value), "Bold and italic plain")
    expect("values A7 format", ws["A7"].number_format, "yyyy-mm-dd hh:mm")
    expect("values B7 format", ws["B7"].number_format, "mm-dd-yy")
    expect("values types", [ws[r].data_type for r in ("A1", "A2", "A3", "A4", "A6")], ["n", "b", "s", "e", "f"])
    expect("second sheet", [(c.coordinate, c.value) for row in wb["Second sheet"].iter_rows() for c in row
                            if c.value is not None], [("A1", "plain"), ("D10", 7)])

    rich = openpyxl.load_workbook(path, rich_text=True)["Values"]["A5"].value
    runs = [(getattr(b, "text", b), bool(getattr(getattr(b, "font", None), "b", None))) for b in rich]
    expect("rich runs", runs, [("Bold", True), (" and italic", False), (" plain", False)])
    expect("rich run font", (rich[0].font.color.rgb, rich[1].font.i, rich[1].font.sz, rich[1].font.rFont),
           ("FFFF0000", True, 14.0, "Arial"))

    cached = openpyxl.load_workbook(path, data_only=True)["Values"]
    expect("cached values", [cached[r].value for r in ("A6", "B6", "C6", "D6")], [84, "plain!", True, "#DIV/0!"])

    cal = python_calamine.CalamineWorkbook.from_path(str(path))
    expect("calamine sheets", cal.sheet_names, ["Values", "Second sheet"])
    rows = cal.get_sheet_by_name("Values").to_python(skip_empty_area=False)
    expect("calamine row 1", rows[0][:5], [42.0, -3.25, 0.1 + 0.2, 1e-7, 12345678901234567890.0])
    expect("calamine row 2", rows[1][:2], [True, False])
    expect("calamine row 3", rows[2][:6], ["plain", "  spaced  ", "caf\u00e9 \u20ac \U0001F600", "a<b>&\"c'",
                                           "line1\nline2", "plain"])
    expect("calamine rich", rows[4][0], "Bold and italic plain")
    expect("calamine formulas", rows[5][:3], [84.0, "plain!", True])
    expect("calamine dates", rows[6][:2], [datetime.datetime(2024, 1, 1, 12, 0), datetime.date(2024, 1, 2)])
    second = cal.get_sheet_by_name("Second sheet").to_python(skip_empty_area=False)
    expect("calamine second", (second[0][0], second[9][3]), ("plain", 7.0))


def color(c):
    if c is None:
        return None
    if c.type == "rgb":
        return ("rgb", c.rgb)
    if c.type == "theme":
        return ("theme", c.theme, round(c.tint, 6))
    if c.type == "indexed":
        return ("indexed", c.indexed)
    return (c.type,)


def check_styles(path):
    ws = openpyxl.load_workbook(path).active
    cells = [ws.cell(row=r, column=1) for r in range(1, 13)]
    for i, c in enumerate(cells):
        expect(f"style value {i}", c.value, i + 0.5)
    f = cells[0].font
    expect("font 0", (f.b, f.i, f.sz, f.name, color(f.color)), (True, True, 14.0, "Arial", ("rgb", "FF123456")))
    f = cells[1].font
    expect("font 1", (f.u, f.strike, f.vertAlign, color(f.color)), ("double", True, "superscript", ("theme", 4, -0.25)))
    f = cells[2].font
    expect("font 2", (f.u, color(f.color)), ("singleAccounting", ("indexed", 10)))
    expect("default font", (cells[3].font.name, cells[3].font.sz, cells[3].font.b), ("Calibri", 11.0, False))
    fill = cells[3].fill
    expect("solid fill", (fill.fill_type, color(fill.fgColor)), ("solid", ("rgb", "FFFFFF00")))
    fill = cells[4].fill
    expect("pattern fill", (fill.fill_type, color(fill.fgColor), color(fill.bgColor)),
           ("darkGrid", ("rgb", "FFFF0000"), ("theme", 1, 0.5)))
    fill = cells[5].fill
    expect("gradient fill", (fill.type, fill.degree, [(s.position, color(s.color)) for s in fill.stop]),
           ("linear", 90.0, [(0.0, ("rgb", "FFFF0000")), (1.0, ("rgb", "FF0000FF"))]))
    b = cells[6].border
    expect("borders", [(e.style, color(e.color)) for e in (b.left, b.right, b.top, b.bottom, b.diagonal)],
           [("thin", ("rgb", "FFFF0000")), ("thick", ("auto",)), ("dashed", ("theme", 5, 0.0)),
            ("double", ("indexed", 12)), ("hair", ("rgb", "FF008000"))])
    expect("diagonals", (b.diagonalUp, b.diagonalDown), (True, True))
    a = cells[7].alignment
    expect("alignment 7", (a.horizontal, a.vertical, a.wrap_text, a.textRotation), ("center", "top", True, 45))
    a = cells[8].alignment
    expect("alignment 8", (a.horizontal, a.indent, a.shrink_to_fit, a.readingOrder), ("left", 2.0, True, 2.0))
    expect("builtin format", cells[9].number_format, "#,##0.00")
    expect("custom format", cells[10].number_format, "0.000%;[Red]-0.000%")
    p = cells[11].protection
    expect("protection", (p.locked, p.hidden), (False, True))
    expect("unstyled protection", (cells[0].protection.locked, cells[0].protection.hidden), (True, False))

    cal = python_calamine.CalamineWorkbook.from_path(str(path)).get_sheet_by_index(0).to_python()
    expect("calamine styled values", [r[0] for r in cal], [i + 0.5 for i in range(12)])


def check_features(path):
    wb = openpyxl.load_workbook(path)
    expect("sheets", wb.sheetnames, ["Data-2024", "Other sheet", "Chart"])
    expect("chartsheets", [c.title for c in wb.chartsheets], ["Chart"])
    expect("epoch", wb.epoch, datetime.datetime(1904, 1, 1))
    expect("workbook protection", (wb.security.lockStructure, wb.security.workbookPassword), (True, "CBEB"))
    ws = wb["Data-2024"]
    other = wb["Other sheet"]
    expect("visibility", (ws.sheet_state, other.sheet_state), ("visible", "hidden"))
    expect("values", [[c.value for c in row] for row in ws.iter_rows(min_row=1, max_row=2, max_col=4)],
           [["HeadA", "HeadB", "HeadC", "HeadD"], [10, 11, 12, 13]])
    expect("merges", sorted(str(r) for r in ws.merged_cells.ranges), ["F1:G2", "F4:F6"])
    links = {c: (ws[c].hyperlink.target, ws[c].hyperlink.location, ws[c].hyperlink.tooltip) for c in
             ("A2", "A3", "A4", "A5")}
    expect("hyperlinks", links, {"A2": ("https://example.com/path?q=1&r=2", None, "Visit"),
                                 "A3": (None, "'Other sheet'!B2", None),
                                 "A4": ("mailto:someone@example.com", None, None),
                                 "A5": ("other.xlsx", "Sheet1!A1", None)})
    expect("freeze", ws.freeze_panes, "B2")
    expect("tab colour", ws.sheet_properties.tabColor.rgb, "FF1F497D")
    expect("zoom", ws.sheet_view.zoomScale, 120)
    dims = ws.column_dimensions
    expect("columns", [(dims[c].width, dims[c].hidden, dims[c].outline_level) for c in "BCD"],
           [(20.0, False, 0), (5.5, False, 1), (8.43, True, 0)])
    rows = ws.row_dimensions
    expect("rows", [(rows[r].height, rows[r].hidden, rows[r].outline_level) for r in (2, 6, 7)],
           [(30.0, False, 0), (None, True, 0), (None, False, 2)])

    cf = {str(rng.sqref): [(r.type, r.operator, r.formula, r.priority, r.text) for r in rules]
          for rng, rules in ws.conditional_formatting._cf_rules.items()}
    expect("conditional formats", cf, {
        "B2:B12": [("cellIs", "greaterThan", ["50"], 1, None)],
        "C2:C12": [("colorScale", None, [], 2, None)],
        "A1:D1": [("containsText", "containsText", ['NOT(ISERROR(SEARCH("ea",A1)))'], 3, "ea")],
        "D2:D12": [("iconSet", None, [], 4, None)],
    })
    rules = {str(rng.sqref): rules for rng, rules in ws.conditional_formatting._cf_rules.items()}
    dxf = rules["B2:B12"][0].dxf
    expect("dxf", (dxf.font.b, dxf.fill.fgColor.rgb if dxf.fill.fill_type else dxf.fill.bgColor.rgb),
           (True, "FFFFC7CE"))
    scale = rules["C2:C12"][0].colorScale
    expect("colour scale", ([v.type for v in scale.cfvo], [c.rgb for c in scale.color]),
           (["min", "max"], ["FFF8696B", "FF63BE7B"]))
    icons = rules["D2:D12"][0].iconSet
    expect("icon set", (icons.iconSet, [(v.type, v.val) for v in icons.cfvo]),
           ("3TrafficLights1", [("percent", 0.0), ("percent", 33.0), ("percent", 67.0)]))

    dv = {str(v.sqref): (v.type, v.operator, v.formula1, v.formula2, v.showDropDown, v.showErrorMessage,
                         v.showInputMessage, v.promptTitle, v.prompt, v.errorStyle)
          for v in ws.data_validations.dataValidation}
    expect("validations", dv, {
        "H1:H10": ("list", None, '"Yes,No,Maybe"', None, False, True, False, None, None, None),
        "I1": ("list", None, "$A$1:$D$1", None, False, True, False, None, None, None),
        "J1:J5": ("whole", "between", "1", "10", False, False, True, "Enter", "1 to 10", "warning"),
    })
    af = ws.auto_filter
    cols = {c.colId: c for c in af.filterColumn}
    expect("autofilter", (af.ref, sorted(cols), cols[1].filters.filter,
                          [(f.operator, f.val) for f in cols[2].customFilters.customFilter]),
           ("A1:D12", [1, 2], ["11", "21"], [("greaterThanOrEqual", "30")]))
    ps = ws.page_setup
    expect("page setup", (ps.orientation, ps.paperSize, ps.scale), ("landscape", 9, 80))
    pm = ws.page_margins
    expect("margins", (pm.left, pm.right, pm.top, pm.bottom, pm.header, pm.footer), (0.5, 0.7, 1.0, 0.75, 0.3, 0.3))
    expect("gridlines", ws.print_options.gridLines, True)
    expect("header", (ws.oddHeader.center.text, ws.oddFooter.left.text), ("Report", "Page &P of &N"))
    expect("print area", ws.print_area, "'Data-2024'!$A$1:$D$12")
    expect("print titles", ws.print_title_rows, "$1:$1")
    expect("row breaks", [(b.id, b.man) for b in ws.row_breaks.brk], [(6, True)])
    prot = ws.protection
    expect("sheet protection", (prot.sheet, prot.password, prot.formatColumns, prot.sort, prot.formatCells,
                                prot.selectLockedCells), (True, "83AF", False, False, True, False))
    t = ws.tables.get("Numbers")
    expect("table", (t.ref, [c.name for c in t.tableColumns], t.tableStyleInfo.name, t.tableStyleInfo.showRowStripes)
           if t else None, ("K1:L4", ["Key", "Value"], "TableStyleMedium9", True))
    expect("defined names", (wb.defined_names["Total"].attr_text, other.defined_names["Local"].attr_text),
           ("SUM('Data-2024'!$B$2:$B$12)", "'Other sheet'!$A$1"))
    arrays = {c: (type(ws[c].value).__name__, getattr(ws[c].value, "ref", None), getattr(ws[c].value, "text", None))
              for c in ("N1", "O1")}
    expect("array formulas", arrays, {"N1": ("ArrayFormula", "N1:N3", "=_xlfn.SEQUENCE(3)"),
                                      "O1": ("ArrayFormula", "O1", "=SUM(B2:B4*C2:C4)")})
    pane = other.sheet_view.pane
    expect("split pane", (pane.xSplit, pane.ySplit, pane.topLeftCell, pane.activePane, pane.state),
           (3000, 2000, "F11", "bottomRight", "split"))

    cal = python_calamine.CalamineWorkbook.from_path(str(path), load_tables=True)
    meta = [(s.name, str(s.visible)) for s in cal.sheets_metadata]
    expect("calamine sheets", meta, [("Data-2024", "SheetVisibleEnum.Visible"), ("Other sheet", "SheetVisibleEnum.Hidden"),
                                     ("Chart", "SheetVisibleEnum.Visible")])
    values = cal.get_sheet_by_name("Data-2024").to_python(skip_empty_area=False)
    expect("calamine values", values[1][:4], [10.0, 11.0, 12.0, 13.0])
    expect("calamine arrays", [values[r][13] for r in range(3)] + [values[0][14]], [1.0, 2.0, 3.0, 11.0 * 12 + 21 * 22 + 31 * 32])
    expect("calamine table", cal.get_table_by_name("Numbers").to_python() if "Numbers" in cal.table_names else None,
           [["k1", 1.0], ["k2", 2.0], ["k3", 3.0]])


def check_formulas(path):
    # Two columns are shared formulas: openpyxl moves them to every cell.
    ws = openpyxl.load_workbook(path)["Filled"]
    for r in range(2, 301):
        expect(f"B{r}", ws[f"B{r}"].value, f"=B{r - 1}*0.5+A{r}")
        expect(f"C{r}", ws[f"C{r}"].value, f'=IF(A{r}>5,SUM($A$1:A{r}),"A{r}")&Filled!$A{r}')
        expect(f"D{r}", ws[f"D{r}"].value, "=SUM(2:2)")
    values = python_calamine.CalamineWorkbook.from_path(str(path)).get_sheet_by_name("Filled").to_python()
    expect("calamine cached values", [row[1] for row in values[1:4]], [1.0, 2.0, 3.0])


folder = Path(sys.argv[1])
for name, check in (("values", check_values), ("styles", check_styles), ("features", check_features),
                    ("formulas", check_formulas)):
    try:
        check(folder / f"{name}.xlsx")
    except Exception as e:  # a reader that fails counts as a mismatch
        problems.append(f"{name}: {type(e).__name__}: {e}")
for p in problems:
    print(p)
sys.exit(1 if problems else 0)

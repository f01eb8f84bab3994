#!/usr/bin/env python3
"""Worksheets written by other programs, and what other readers see in them.

    worksheet_interop_gen.py OUTDIR
        Writes XLSX files with openpyxl and xlsxwriter into OUTDIR, then the
        table OUTDIR/expected.tsv of what python-calamine (values) and
        openpyxl (formulas, merges, hyperlinks and sheet settings) read from
        every file in OUTDIR. Exits 77 when a package is missing.

    worksheet_interop_gen.py --table DIR
        Rewrites DIR/expected.tsv for the XLSX files already in DIR.

    worksheet_interop_gen.py --libreoffice FIXTURE_DIR
        Run once by hand: converts a generated workbook through LibreOffice
        (soffice --headless --convert-to xlsx) into FIXTURE_DIR and writes its
        expected.tsv there, so that the test reads LibreOffice's output
        without LibreOffice.

Lines of expected.tsv: file, sheet, kind, key, value (tab-separated; tabs,
newlines and backslashes in texts escaped as \\t, \\n, \\r, \\\\).
"""
import datetime
import os
import shutil
import subprocess
import sys
import tempfile

try:
    import openpyxl
    import python_calamine
    import xlsxwriter
    from openpyxl.formatting.rule import (CellIsRule, ColorScaleRule, DataBarRule, FormulaRule,
                                          IconSetRule, Rule)
    from openpyxl.styles import Font, PatternFill
    from openpyxl.styles.differential import DifferentialStyle
    from openpyxl.worksheet.datavalidation import DataValidation
    from openpyxl.worksheet.formula import ArrayFormula
    from openpyxl.cell.rich_text import CellRichText, TextBlock
    from openpyxl.cell.text import InlineFont
    from openpyxl.worksheet.pagebreak import Break
except ImportError as e:
    print("missing:", e)
    sys.exit(77)

EPOCH = datetime.datetime(1899, 12, 30)


def cfvo_val(v):
    if v is None:
        return ""
    if isinstance(v, (int, float)):
        return "%.15g" % v
    return esc(v)


def esc(text):
    return (str(text).replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")
            .replace("\r", "\\r"))


# --- writers -------------------------------------------------------------------

def write_openpyxl(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Values"
    ws["A1"] = 42
    ws["A2"] = -0.1
    ws["A3"] = 1e-300
    ws["A4"] = 12345678901234.5
    ws["B1"] = "text"
    ws["B2"] = "  spaced & <marked> \"quoted\"  "
    ws["B3"] = "line\nbreak\ttab"
    ws["B4"] = "\u00e9t\u00e9 \u65e5\u672c \U0001F600"
    ws["B5"] = "_x0041_ stays"
    ws["C1"] = True
    ws["C2"] = False
    ws["D1"] = datetime.datetime(2024, 2, 29, 13, 45, 30)
    ws["D2"] = datetime.date(1999, 12, 31)
    ws["D3"] = datetime.time(6, 30)
    ws["E1"] = "=SUM(A1:A4)"
    ws["E2"] = '=IF(A1>0,"yes","no")'
    ws["E3"] = "=Sheet2!A1*2"
    ws["E4"] = ArrayFormula("E4:E5", "=A1:A2*2")
    ws["F1"] = CellRichText([TextBlock(InlineFont(b=True), "bold"), " plain ",
                             TextBlock(InlineFont(i=True, color="FF0000"), "red")])
    ws.merge_cells("G1:H2")
    ws.merge_cells("G4:G6")
    ws["I1"] = "link"
    ws["I1"].hyperlink = "https://example.com/page?q=1&r=2"
    ws["I1"].hyperlink.tooltip = "tip"
    ws["I2"].hyperlink = "#Sheet2!A1"
    ws.freeze_panes = "B2"
    ws.sheet_view.zoomScale = 85
    ws.column_dimensions["B"].width = 30
    ws.column_dimensions["K"].hidden = True
    ws.column_dimensions["L"].outlineLevel = 2
    ws.row_dimensions[3].height = 30
    ws.row_dimensions[8].hidden = True
    ws.sheet_properties.tabColor = "FF00B050"

    other = wb.create_sheet("Sheet2")
    other["A1"] = 7
    for r in range(1, 11):
        other.cell(row=r + 1, column=1, value=r)
        other.cell(row=r + 1, column=2, value=f"item {r}")
        other.cell(row=r + 1, column=3, value=r * 1.5)
    other["A1"], other["B1"], other["C1"] = "n", "name", "x"
    other.auto_filter.ref = "A1:C11"
    other.auto_filter.add_filter_column(1, ["item 1", "item 2"])
    red = DifferentialStyle(font=Font(color="9C0006"), fill=PatternFill(bgColor="FFC7CE"))
    other.conditional_formatting.add("A2:A11", CellIsRule(operator="between", formula=["2", "5"],
                                                          fill=PatternFill(bgColor="FFC7CE")))
    other.conditional_formatting.add("C2:C11", FormulaRule(formula=["C2>5"], stopIfTrue=True,
                                                           font=Font(bold=True)))
    other.conditional_formatting.add("A2:A11", ColorScaleRule(start_type="min", start_color="F8696B",
                                                              end_type="max", end_color="63BE7B"))
    other.conditional_formatting.add("C2:C11", DataBarRule(start_type="min", end_type="max",
                                                           color="638EC6"))
    other.conditional_formatting.add("A2:A11", IconSetRule("3Arrows", "percent", [0, 33, 67]))
    dup = Rule(type="duplicateValues", dxf=red)
    other.conditional_formatting.add("B2:B11", dup)
    dv = DataValidation(type="list", formula1='"Red,Green,Blue"', allow_blank=True)
    dv.add("D2:D11")
    other.add_data_validation(dv)
    dv2 = DataValidation(type="whole", operator="between", formula1="1", formula2="10",
                         showErrorMessage=True, errorTitle="Bad", error="1 to 10")
    dv2.add("E2:E11")
    dv2.add("G2")
    other.add_data_validation(dv2)
    dv3 = DataValidation(type="custom", formula1="ISNUMBER(F2)", showInputMessage=True,
                         promptTitle="Hint", prompt="a number")
    dv3.add("F2:F11")
    other.add_data_validation(dv3)
    other.protection.sheet = True
    other.protection.password = "secret"
    other.protection.formatCells = False
    other.protection.insertRows = False
    other.page_setup.orientation = "landscape"
    other.page_setup.paperSize = other.PAPERSIZE_A4
    other.page_setup.scale = 80
    other.page_margins.left = 0.25
    other.page_margins.top = 1.25
    other.print_options.gridLines = True
    other.oddHeader.center.text = "Report &D"
    other.row_breaks.append(Break(id=5))
    other.col_breaks.append(Break(id=2))
    wb.save(path)


def write_xlsxwriter(path):
    wb = xlsxwriter.Workbook(path)
    ws = wb.add_worksheet("Data")
    bold = wb.add_format({"bold": True})
    money = wb.add_format({"num_format": "#,##0.00"})
    date = wb.add_format({"num_format": "yyyy-mm-dd"})
    ws.write_number("A1", 3.25, money)
    ws.write_number("A2", -7)
    ws.write_string("B1", "shared")
    ws.write_string("B2", "shared")
    ws.write_string("B3", "")
    ws.write_rich_string("B4", "plain ", bold, "bold", " end")
    ws.write_boolean("C1", True)
    ws.write_datetime("D1", datetime.datetime(2020, 1, 15, 8, 0), date)
    ws.write_formula("E1", "=A1*2", None, 6.5)
    ws.write_formula("E2", '="x"&B1', None, "xshared")
    ws.write_formula("E3", "=1/0", None, "#DIV/0!")
    ws.write_formula("E4", "=A1>0", None, True)
    ws.write_array_formula("F1:F3", "{=A1:A3*2}", None, 6.5)
    ws.write_dynamic_array_formula("G1:G3", "=_xlfn.SEQUENCE(3)", None, 1)
    ws.write_number("G2", 2)
    ws.write_number("G3", 3)
    ws.merge_range("H1:I2", "merged", bold)
    ws.write_url("J1", "https://example.com/x", string="site", tip="open")
    ws.write_url("J2", "internal:Data!A1", string="home")
    ws.freeze_panes(1, 2)
    ws.set_zoom(120)
    ws.set_column("K:M", 18.5)
    ws.set_column("N:N", None, None, {"hidden": True})
    ws.set_column("O:O", 9, None, {"level": 1})
    ws.set_row(5, 40)
    ws.set_row(6, None, None, {"hidden": True})
    ws.set_tab_color("#FF9900")
    for r in range(10, 20):
        ws.write_number(r, 0, r)
        ws.write_string(r, 1, "k%d" % (r % 3))
    ws.autofilter("A10:B20")
    ws.filter_column("A", "x > 12 and x < 18")
    ws.filter_column_list("B", ["k1", "k2"])
    ws.conditional_format("A10:A20", {"type": "cell", "criteria": ">=", "value": 15, "format": bold})
    ws.conditional_format("A10:A20", {"type": "3_color_scale"})
    ws.conditional_format("A10:A20", {"type": "data_bar"})
    ws.conditional_format("B10:B20", {"type": "text", "criteria": "containing", "value": "k1",
                                      "format": bold})
    ws.conditional_format("A10:A20", {"type": "top", "value": 3, "format": bold})
    ws.conditional_format("A10:A20", {"type": "average", "criteria": "below", "format": bold})
    ws.conditional_format("A10:A20", {"type": "duplicate", "format": bold})
    ws.conditional_format("A10:A20", {"type": "blanks", "format": bold})
    ws.conditional_format("A10:A20", {"type": "icon_set", "icon_style": "4_red_to_black"})
    ws.conditional_format("A10:A20", {"type": "formula", "criteria": "=$A10>15", "format": bold,
                                      "stop_if_true": True})
    ws.data_validation("C10:C20", {"validate": "integer", "criteria": "between", "minimum": 1,
                                   "maximum": 10, "input_title": "Number", "input_message": "1-10"})
    ws.data_validation("D10", {"validate": "list", "source": ["open", "closed"],
                               "dropdown": False})
    ws.data_validation("D11", {"validate": "decimal", "criteria": ">", "value": 0.5,
                               "error_type": "information"})
    ws.data_validation("D12", {"validate": "any", "input_message": "anything"})
    ws.protect("pw", {"format_cells": True, "insert_rows": True, "select_locked_cells": False})
    ws.set_landscape()
    ws.set_paper(9)
    ws.fit_to_pages(1, 0)
    ws.set_margins(left=0.5, right=0.5, top=1, bottom=1)
    ws.set_header("&LLeft&CCenter&RRight")
    ws.set_footer("&CPage &P of &N")
    ws.print_row_col_headers()
    ws.hide_gridlines(0)
    ws.set_h_pagebreaks([10, 20])
    ws.set_v_pagebreaks([3])

    split = wb.add_worksheet("Split")
    split.split_panes(15, 8.43)
    split.write_number(0, 0, 1)
    split.set_selection("B2:C3")
    wb.close()


def write_xlsxwriter_inline(path):
    # Constant-memory mode writes strings inline.
    wb = xlsxwriter.Workbook(path, {"constant_memory": True})
    ws = wb.add_worksheet("Inline")
    for r in range(200):
        ws.write_string(r, 0, "row %d" % r)
        ws.write_number(r, 1, r * 0.5)
        ws.write_string(r, 2, "<&>\u00e9" if r % 7 == 0 else "same")
    wb.close()


# --- what the oracles read ---------------------------------------------------------------

def serial(value):
    if isinstance(value, datetime.datetime):
        return (value - EPOCH).total_seconds() / 86400.0
    if isinstance(value, datetime.date):
        return float((value - EPOCH.date()).days)
    if isinstance(value, datetime.time):
        return (value.hour * 3600 + value.minute * 60 + value.second + value.microsecond / 1e6) / 86400.0
    if isinstance(value, datetime.timedelta):
        return value.total_seconds() / 86400.0
    return None


def tagged(value):
    if isinstance(value, bool):
        return "b:" + ("true" if value else "false")
    if isinstance(value, (int, float)):
        return "n:" + repr(float(value))
    s = serial(value)
    if s is not None:
        return "n:" + repr(s)
    return "s:" + esc(value)


def expectations(path):
    name = os.path.basename(path)
    out = []

    def emit(sheet, kind, key, value=""):
        out.append("\t".join([name, sheet, kind, key, value]))

    cal = python_calamine.CalamineWorkbook.from_path(path)
    formulas_wb = openpyxl.load_workbook(path)
    values_wb = openpyxl.load_workbook(path, data_only=True)
    for index, sheet_name in enumerate(cal.sheet_names):
        cs = cal.get_sheet_by_index(index)
        ws = formulas_wb[sheet_name]
        vs = values_wb[sheet_name]
        seen = {}
        r0, c0 = cs.start if cs.start else (0, 0)
        for i, row in enumerate(cs.to_python(skip_empty_area=False)):
            for j, value in enumerate(row):
                if value == "":
                    continue
                seen[(i, j)] = tagged(value)
        # calamine reads error cells and empty texts as "": take openpyxl's.
        for row in vs.iter_rows():
            for cell in row:
                key = (cell.row - 1, cell.column - 1)
                if key in seen or cell.value is None:
                    continue
                if cell.data_type == "e":
                    seen[key] = "e:" + cell.value
                elif cell.value == "":
                    seen[key] = "s:"
        for (r, c), v in sorted(seen.items()):
            emit(sheet_name, "value", openpyxl.utils.get_column_letter(c + 1) + str(r + 1), v)
        emit(sheet_name, "values", str(len(seen)))

        formulas = 0
        for row in ws.iter_rows():
            for cell in row:
                v = cell.value
                if isinstance(v, ArrayFormula):
                    emit(sheet_name, "array", cell.coordinate, v.ref + "\t" + esc(v.text))
                    formulas += 1
                elif isinstance(v, str) and cell.data_type == "f":
                    emit(sheet_name, "formula", cell.coordinate, esc(v))
                    formulas += 1
        emit(sheet_name, "formulas", str(formulas))

        merges = sorted(str(m) for m in ws.merged_cells.ranges)
        for m in merges:
            emit(sheet_name, "merge", m)
        emit(sheet_name, "merges", str(len(merges)))

        links = 0
        for row in ws.iter_rows():
            for cell in row:
                h = cell.hyperlink
                if h is None:
                    continue
                links += 1
                emit(sheet_name, "link", cell.coordinate,
                     "\t".join(esc(x) if x is not None else "-" for x in
                               (h.target, h.location, h.display, h.tooltip)))
        emit(sheet_name, "links", str(links))

        view = ws.sheet_view
        frozen = view.pane is not None and view.pane.state in ("frozen", "frozenSplit")
        emit(sheet_name, "freeze", "-", (ws.freeze_panes or "-") if frozen else "-")
        emit(sheet_name, "zoom", "-", str(view.zoomScale) if view.zoomScale is not None else "-")
        emit(sheet_name, "selected", "-", "1" if view.tabSelected else "0")
        if view.pane is not None and view.pane.state in (None, "split"):
            p = view.pane
            emit(sheet_name, "split", "-", "%r\t%r\t%s" % (float(p.xSplit or 0), float(p.ySplit or 0),
                                                         p.topLeftCell or "-"))
        for letter, dim in ws.column_dimensions.items():
            lo, hi = dim.min or openpyxl.utils.column_index_from_string(letter), dim.max
            hi = hi or lo
            for col in range(lo, hi + 1):
                key = openpyxl.utils.get_column_letter(col)
                if dim.customWidth and dim.width:
                    emit(sheet_name, "colwidth", key, repr(float(dim.width)))
                if dim.hidden:
                    emit(sheet_name, "colhidden", key)
                if dim.outlineLevel:
                    emit(sheet_name, "coloutline", key, str(dim.outlineLevel))
        for r, dim in ws.row_dimensions.items():
            if dim.customHeight and dim.ht is not None:
                emit(sheet_name, "rowheight", str(r), repr(float(dim.ht)))
            if dim.hidden:
                emit(sheet_name, "rowhidden", str(r))
        tab = ws.sheet_properties.tabColor
        if tab is not None and tab.rgb is not None and isinstance(tab.rgb, str):
            emit(sheet_name, "tabcolor", "-", tab.rgb)

        af = ws.auto_filter
        emit(sheet_name, "autofilter", "-", af.ref or "-")
        for fc in af.filterColumn:
            desc = "-"
            if fc.filters is not None:
                desc = "values:" + ",".join(esc(f) for f in fc.filters.filter)
            elif fc.customFilters is not None:
                desc = "custom:%s:" % ("and" if fc.customFilters._and else "or") + ",".join(
                    "%s %s" % (c.operator or "equal", esc(c.val)) for c in fc.customFilters.customFilter)
            emit(sheet_name, "filtercol", str(fc.colId), desc)

        # A rule's kind, priority, its comparison and formulas (the kinds that
        # keep them), its text (text matches), stop flag and format number.
        rules = []
        for cf in ws.conditional_formatting:
            for rule in cf.rules:
                kind = rule.type or "expression"
                keeps_formulas = kind in ("cellIs", "expression")
                detail = ""
                if rule.colorScale is not None:
                    detail = ",".join("%s:%s" % (c.type, cfvo_val(c.val))
                                      for c in rule.colorScale.cfvo) + ";" + ",".join(
                        (c.rgb or "")[-6:] for c in rule.colorScale.color)
                elif rule.dataBar is not None:
                    detail = ",".join("%s:%s" % (c.type, cfvo_val(c.val))
                                      for c in rule.dataBar.cfvo[:2]) + ";" + (
                        (rule.dataBar.color.rgb or "")[-6:] if rule.dataBar.color is not None else "638EC6")
                elif rule.iconSet is not None:
                    detail = "%s:%s" % (rule.iconSet.iconSet or "3TrafficLights1", ",".join(
                        "%s:%s" % (c.type, cfvo_val(c.val)) for c in rule.iconSet.cfvo))
                rules.append("|".join([
                    " ".join(sorted(str(r) for r in cf.sqref.ranges)), kind,
                    str(rule.priority), (rule.operator or "equal") if kind == "cellIs" else "-",
                    ";".join(esc(f) for f in (rule.formula or [])[:2 if kind == "cellIs" else 1])
                    if keeps_formulas else "",
                    esc(rule.text or "") if kind in ("containsText", "beginsWith", "endsWith") else "",
                    "1" if rule.stopIfTrue else "0",
                    str(rule.dxfId) if rule.dxfId is not None else "-", detail]))
        for rule in sorted(rules):
            emit(sheet_name, "cf", rule)
        emit(sheet_name, "cfs", str(len(rules)))

        # A list's source without its quotes; the comparison of the kinds that
        # compare (between when not given).
        dvs = []
        for dv in ws.data_validations.dataValidation:
            kind = dv.type or "none"
            compares = kind in ("whole", "decimal", "date", "time", "textLength")
            f1 = dv.formula1 if dv.formula1 is not None else "-"
            if kind == "list" and dv.formula1 is not None:
                f1 = dv.formula1.strip('"')
            f2 = dv.formula2 if dv.formula2 is not None and compares else "-"
            dvs.append("|".join(esc(x) for x in [
                " ".join(sorted(str(r) for r in dv.sqref.ranges)), kind,
                (dv.operator or "between") if compares else "-", f1 if kind != "none" else "-", f2,
                "1" if dv.allow_blank else "0", "1" if dv.showDropDown else "0",
                "1" if dv.showInputMessage else "0", "1" if dv.showErrorMessage else "0",
                dv.errorStyle or "stop", dv.error or "-", dv.errorTitle or "-", dv.prompt or "-",
                dv.promptTitle or "-"]))
        for dv in sorted(dvs):
            emit(sheet_name, "dv", dv)
        emit(sheet_name, "dvs", str(len(dvs)))

        prot = ws.protection
        if prot.sheet:
            emit(sheet_name, "protection", "-", "|".join([
                (prot.password or "-").upper(),
                *("1" if getattr(prot, f) else "0" for f in (
                    "selectLockedCells", "selectUnlockedCells", "formatCells", "formatColumns",
                    "formatRows", "insertColumns", "insertRows", "insertHyperlinks", "deleteColumns",
                    "deleteRows", "sort", "autoFilter", "pivotTables"))]))
        ps = ws.page_setup
        emit(sheet_name, "pagesetup", "-", "|".join(str(x) if x is not None else "-" for x in (
            ps.orientation, ps.paperSize, ps.scale, ps.fitToWidth, ps.fitToHeight)))
        pm = ws.page_margins
        emit(sheet_name, "margins", "-", "|".join(repr(float(x)) for x in (
            pm.left, pm.right, pm.top, pm.bottom, pm.header, pm.footer)))
        po = ws.print_options
        emit(sheet_name, "printoptions", "-", "%d|%d" % (bool(po.gridLines), bool(po.headings)))
        emit(sheet_name, "rowbreaks", "-", ",".join(str(b.id) for b in ws.row_breaks.brk))
        emit(sheet_name, "colbreaks", "-", ",".join(str(b.id) for b in ws.col_breaks.brk))
    return out


def write_table(directory):
    lines = []
    for name in sorted(os.listdir(directory)):
        if name.endswith(".xlsx"):
            lines.extend(expectations(os.path.join(directory, name)))
    with open(os.path.join(directory, "expected.tsv"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--table":
        write_table(sys.argv[2])
        return
    if len(sys.argv) == 3 and sys.argv[1] == "--libreoffice":
        target = sys.argv[2]
        soffice = shutil.which("soffice") or shutil.which("libreoffice")
        if not soffice:
            print("LibreOffice (soffice) is needed to make the fixtures")
            sys.exit(1)
        os.makedirs(target, exist_ok=True)
        with tempfile.TemporaryDirectory() as tmp:
            sources = {"libreoffice_from_openpyxl.xlsx": write_openpyxl,
                       "libreoffice_from_xlsxwriter.xlsx": write_xlsxwriter}
            for out_name, writer in sources.items():
                src = os.path.join(tmp, "src_" + out_name)
                writer(src)
                outdir = os.path.join(tmp, "out")
                subprocess.run([soffice, "--headless", "--convert-to", "xlsx:Calc MS Excel 2007 XML",
                                "--outdir", outdir, src], check=True, capture_output=True)
                shutil.copy(os.path.join(outdir, "src_" + out_name), os.path.join(target, out_name))
        write_table(target)
        return
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    write_openpyxl(os.path.join(out, "openpyxl_book.xlsx"))
    write_xlsxwriter(os.path.join(out, "xlsxwriter_book.xlsx"))
    write_xlsxwriter_inline(os.path.join(out, "xlsxwriter_inline.xlsx"))
    write_table(out)


if __name__ == "__main__":
    main()

"""Facts of workbooks other programs wrote that a load and a save used to
lose or change, each made by openpyxl or xlsxwriter in a small file, loaded
and saved by us, and read back by openpyxl: as XLSX, and through XLSB (saved
as XLSB, opened again and saved as XLSX) where that format holds the fact."""
import re
import zipfile

import pytest

from tabvell import Workbook

openpyxl = pytest.importorskip("openpyxl")
xlsxwriter = pytest.importorskip("xlsxwriter")


def book_active_sheet(path):
    wb = openpyxl.Workbook()
    wb.active.title = "One"
    wb.create_sheet("Two")
    wb.create_sheet("Three")
    wb.active = 2
    wb.save(path)


def read_active_sheet(wb):
    return wb.active.title


def book_protected_objects(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws["A1"] = 1
    ws.protection.sheet = True
    ws.protection.objects = True
    ws.protection.scenarios = True
    ws.protection.formatCells = False
    wb.save(path)


def read_protection(wb):
    p = wb.active.protection
    return bool(p.sheet), bool(p.objects), bool(p.scenarios), bool(p.formatCells)


def book_unprotected_with_options(path):
    """A sheet not protected whose protection options are set, the ones a
    later protection starts from."""
    book_protected_objects(path)
    patched(path, "xl/worksheets/sheet1.xml", lambda xml: xml.replace(' sheet="1"', ""))


def book_print_settings(path):
    from openpyxl.worksheet.properties import PageSetupProperties
    wb = openpyxl.Workbook()
    ws = wb.active
    ws["A1"] = 1
    setup = ws.page_setup
    setup.orientation, setup.paperSize, setup.fitToWidth, setup.fitToHeight = "landscape", 9, 2, 0
    setup.cellComments, setup.errors, setup.draft, setup.blackAndWhite = "atEnd", "dash", True, True
    setup.firstPageNumber, setup.useFirstPageNumber, setup.pageOrder = 3, True, "overThenDown"
    setup.horizontalDpi, setup.verticalDpi, setup.copies = 300, 300, 2
    ws.print_options.horizontalCentered = ws.print_options.verticalCentered = True
    ws.sheet_properties.pageSetUpPr = PageSetupProperties(fitToPage=True)
    wb.save(path)


def read_print_settings(wb):
    ws = wb.active
    s, o = ws.page_setup, ws.print_options
    fields = ("orientation", "paperSize", "fitToWidth", "fitToHeight", "cellComments", "errors", "draft",
              "blackAndWhite", "firstPageNumber", "useFirstPageNumber", "pageOrder", "horizontalDpi", "verticalDpi",
              "copies")
    return ([getattr(s, f) for f in fields], o.horizontalCentered, o.verticalCentered,
            ws.sheet_properties.pageSetUpPr.fitToPage)


def book_sheet_views(path):
    """Sheets shown without gridlines, as page break preview or page layout,
    scrolled away from A1."""
    wb = openpyxl.Workbook()
    for i, (grid, view, top_left) in enumerate([(False, "pageBreakPreview", "C5"), (True, "pageLayout", None),
                                                (False, "normal", "B20")]):
        ws = wb.active if i == 0 else wb.create_sheet()
        ws["A1"] = i
        ws.sheet_view.showGridLines, ws.sheet_view.view, ws.sheet_view.topLeftCell = grid, view, top_left
    wb.save(path)


def read_sheet_views(wb):
    return [(ws.sheet_view.showGridLines is not False, ws.sheet_view.view or "normal", ws.sheet_view.topLeftCell)
            for ws in wb.worksheets]


def book_frozen_and_scrolled(path):
    wb = xlsxwriter.Workbook(path)
    ws = wb.add_worksheet()
    ws.write("A1", 1)
    # Two rows and a column frozen, the scrolling pane showing D6 first.
    ws.freeze_panes(2, 1, 5, 3)
    wb.close()


def read_pane(wb):
    pane = wb.active.sheet_view.pane
    return pane.state, pane.xSplit, pane.ySplit, pane.topLeftCell


def patched(path, part, change):
    """Rewrites one part of the package at `path` through `change`."""
    with zipfile.ZipFile(path) as z:
        parts = {n: z.read(n) for n in z.namelist()}
    parts[part] = change(parts[part].decode()).encode()
    with zipfile.ZipFile(path, "w") as z:
        for name, data in parts.items():
            z.writestr(name, data)


def book_empty_colour_scale(path):
    """A colour scale written without its points (LibreOffice writes one for
    a scale it has no entries for) beside a whole one."""
    from openpyxl.formatting.rule import ColorScaleRule
    wb = openpyxl.Workbook()
    ws = wb.active
    for r in range(1, 5):
        ws.cell(row=r, column=1, value=r)
    ws.conditional_formatting.add("A1:A4", ColorScaleRule(start_type="min", start_color="FF0000FF",
                                                          end_type="max", end_color="FFFF0000"))
    ws.conditional_formatting.add("B1:B4", ColorScaleRule(start_type="min", start_color="FF0000FF",
                                                          end_type="max", end_color="FFFF0000"))
    wb.save(path)
    patched(path, "xl/worksheets/sheet1.xml",
            lambda xml: re.sub(r'(sqref="B1:B4">.*?<colorScale>).*?(</colorScale>)', r"\1\2", xml))


def read_rule_kinds(wb):
    return sorted((str(r.sqref), rule.type, len(rule.colorScale.cfvo) if rule.colorScale else None)
                  for r in wb.active.conditional_formatting for rule in r.rules)


def book_bar_lengths(path):
    from openpyxl.formatting.rule import DataBarRule
    wb = openpyxl.Workbook()
    ws = wb.active
    for r in range(1, 5):
        ws.cell(row=r, column=1, value=r)
    ws.conditional_formatting.add("A1:A4", DataBarRule(start_type="min", end_type="max", color="FF638EC6",
                                                       minLength=0, maxLength=100))
    ws.conditional_formatting.add("B1:B4", DataBarRule(start_type="min", end_type="max", color="FF638EC6"))
    wb.save(path)


def read_bar_lengths(wb):
    return sorted((str(r.sqref), rule.dataBar.minLength, rule.dataBar.maxLength)
                  for r in wb.active.conditional_formatting for rule in r.rules)


def book_rule_font_colour(path):
    """A rule that only colours the text of cells in another font."""
    from openpyxl.formatting.rule import CellIsRule
    from openpyxl.styles import Font
    wb = openpyxl.Workbook()
    ws = wb.active
    ws["A1"] = 5
    ws["A1"].font = Font(name="Arial", sz=14)
    ws.conditional_formatting.add("A1", CellIsRule(operator="greaterThan", formula=["1"], font=Font(color="FFFF0000")))
    wb.save(path)


def read_rule_fonts(wb):
    return [(rule.dxf.font.name, rule.dxf.font.sz, rule.dxf.font.color.rgb)
            for r in wb.active.conditional_formatting for rule in r.rules]


def book_sorted_filter(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.append(["Name", "Sales"])
    for row in (["a", 3], ["b", 1], ["c", 2]):
        ws.append(row)
    ws.auto_filter.ref = "A1:B4"
    ws.auto_filter.add_filter_column(0, ["a", "c"])
    ws.auto_filter.add_sort_condition("B2:B4", descending=True)
    wb.save(path)


def read_filter(wb):
    f = wb.active.auto_filter
    return (f.ref, [(c.colId, c.filters.filter) for c in f.filterColumn],
            f.sortState and (f.sortState.ref, [(s.ref, s.descending) for s in f.sortState.sortCondition]))


def book_runs_without_fonts(path):
    """Text in two runs that state no font, in a cell whose format names
    one (as a program that writes its titles in pieces does)."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws["A1"] = "Title for 01/30/17"
    ws["A1"].font = openpyxl.styles.Font(name="Trebuchet MS", sz=12, b=True)
    ws["B1"] = "plain"
    wb.save(path)
    patched(path, "xl/worksheets/sheet1.xml", lambda xml: re.sub(
        r'<c r="A1"([^>]*?) t="s"><v>\d+</v></c>',
        r'<c r="A1"\1 t="inlineStr"><is><r><t xml:space="preserve">Title for </t></r><r><t>01/30/17</t></r></is></c>',
        xml))


def read_shown_fonts(wb):
    """Each text cell's text and the fonts its pieces show in."""
    from openpyxl.cell.rich_text import CellRichText, TextBlock
    out = {}
    for row in wb.active.iter_rows():
        for c in row:
            if isinstance(c.value, CellRichText):
                fonts = {(p.font.rFont if isinstance(p, TextBlock) and p.font.rFont else c.font.name)
                         for p in c.value}
                out[c.coordinate] = (str(c.value), sorted(fonts))
            elif isinstance(c.value, str):
                out[c.coordinate] = (c.value, [c.font.name])
    return out


def book_quoted_texts(path):
    """Texts typed with a leading apostrophe, as xlsxwriter writes them."""
    wb = xlsxwriter.Workbook(path)
    ws = wb.add_worksheet()
    quoted = wb.add_format({"quote_prefix": True})
    ws.write_string("A1", "0123", quoted)
    ws.write_string("A2", "=not a formula", quoted)
    ws.write_string("A3", "plain")
    wb.close()


def read_quote_prefixes(wb):
    return {c.coordinate: bool(c.quotePrefix) for row in wb.active.iter_rows() for c in row}


def book_stated_rule_conditions(path):
    """Rules whose kind other programs state with a condition of their own:
    a text that must not be contained, a text match and an average written
    with the formulas LibreOffice gives them."""
    from openpyxl.formatting.rule import Rule
    from openpyxl.styles.differential import DifferentialStyle
    from openpyxl.styles import Font
    wb = openpyxl.Workbook()
    ws = wb.active
    for r in range(1, 5):
        ws.cell(row=r, column=1, value=f"item{r}")
        ws.cell(row=r, column=2, value=r)
    red = DifferentialStyle(font=Font(color="FFFF0000"))
    rules = [
        ("A1:A4", Rule(type="notContainsText", operator="notContains", text="ta", dxf=red,
                       formula=['ISERROR(SEARCH("ta",A1))'])),
        ("A1:A4", Rule(type="beginsWith", operator="beginsWith", text="it", dxf=red,
                       formula=['LEFT(A1,LEN("it"))="it"'])),
        ("B1:B4", Rule(type="aboveAverage", aboveAverage=False, dxf=red, formula=["0"])),
    ]
    for ranges, rule in rules:
        ws.conditional_formatting.add(ranges, rule)
    wb.save(path)


def read_rule_conditions(wb):
    return sorted((str(r.sqref), rule.type, rule.operator, rule.text, tuple(rule.formula))
                  for r in wb.active.conditional_formatting for rule in r.rules)


def book_chartsheet_view(path):
    """A chartsheet shown on open, with its code name and zoom."""
    from openpyxl.chart import BarChart, Reference
    from openpyxl.chartsheet.properties import ChartsheetProperties
    from openpyxl.chartsheet.views import ChartsheetView, ChartsheetViewList
    wb = openpyxl.Workbook()
    ws = wb.active
    for r in range(1, 4):
        ws.cell(row=r, column=1, value=r)
    for name, zoom, fit, selected in (("Shown", 88, True, True), ("Other", 150, False, False)):
        chart = BarChart()
        chart.add_data(Reference(ws, min_col=1, min_row=1, max_row=3))
        sheet = wb.create_chartsheet(name)
        sheet.add_chart(chart)
        sheet.sheetPr = ChartsheetProperties(codeName=f"Diagram{name}")
        sheet.sheetViews = ChartsheetViewList(
            sheetView=[ChartsheetView(zoomScale=zoom, zoomToFit=fit, tabSelected=selected)])
    ws.sheet_view.tabSelected = False
    wb.active = 1
    wb.save(path)


def read_chartsheet_view(wb):
    return wb.active.title, [(c.title, c.sheetPr.codeName, [(v.zoomScale, bool(v.zoomToFit), bool(v.tabSelected))
                                                            for v in c.sheetViews.sheetView])
                             for c in wb.chartsheets]


# (name, the file's maker, what openpyxl reads of the fact, also through XLSB)
CASES = [
    ("the sheet shown on open", book_active_sheet, read_active_sheet, True),
    ("protected drawings and scenarios", book_protected_objects, read_protection, True),
    ("protection options of a sheet not protected", book_unprotected_with_options, read_protection, True),
    ("print settings", book_print_settings, read_print_settings, True),
    ("gridlines, kind of view and top-left cell", book_sheet_views, read_sheet_views, True),
    ("frozen panes scrolled away from the frozen cells", book_frozen_and_scrolled, read_pane, True),
    ("the shortest and longest data bar", book_bar_lengths, read_bar_lengths, True),
    ("a rule's font states only its colour", book_rule_font_colour, read_rule_fonts, True),
    ("the sort order of a sheet's filter", book_sorted_filter, read_filter, False),
    ("text in runs that state no font", book_runs_without_fonts, read_shown_fonts, True),
    ("texts typed with a leading apostrophe", book_quoted_texts, read_quote_prefixes, True),
    ("a colour scale without points stays a colour scale", book_empty_colour_scale, read_rule_kinds, False),
    ("rule conditions as the file states them", book_stated_rule_conditions, read_rule_conditions, True),
    ("a chartsheet's code name, zoom and place on open", book_chartsheet_view, read_chartsheet_view, True),
]


def resaved(original, tmp_path, via_xlsb):
    wb = Workbook.open(str(original))
    if via_xlsb:
        wb.save(str(tmp_path / "step.xlsb"))
        wb = Workbook.open(str(tmp_path / "step.xlsb"))
    target = tmp_path / "saved.xlsx"
    wb.save(str(target))
    return target


@pytest.mark.filterwarnings("ignore::UserWarning")
@pytest.mark.parametrize("via_xlsb", [False, True], ids=["xlsx", "xlsb"])
@pytest.mark.parametrize("name, make, read, xlsb", CASES, ids=[c[0] for c in CASES])
def test_a_load_and_save_keeps_the_fact(name, make, read, xlsb, via_xlsb, tmp_path):
    if via_xlsb and not xlsb:
        pytest.skip("the XLSB format does not hold it")
    original = tmp_path / "original.xlsx"
    make(str(original))
    want = read(openpyxl.load_workbook(original, rich_text=True))
    got = read(openpyxl.load_workbook(resaved(original, tmp_path, via_xlsb), rich_text=True))
    assert got == want

"""Compares, in a process of its own, what openpyxl reads from an original
XLSX file and from our save of it: the sheets, cell values, formulas,
merged cells and how the cells holding values look; column widths and row
heights, the view and print settings, conditional formats, data
validations and hyperlinks; and, by package part, the document properties
and the parts no model holds, which come back byte for byte. A formula
whose text does not read as a formula is the one change a save makes to a
cell: it comes back as its value. Run by test_xlsx_resave_interop.py as

    python openpyxl_resave_compare.py ORIGINAL RESAVED

Exits 0 when they agree (or when openpyxl cannot read the original, where
ours opening is the test), 3 when the original alone does not fit in the
memory the process may use; an AssertionError or any other failure exits
1 with the traceback on stderr. Each workbook is dropped before the
next is read, so at most one pair is held at a time."""
import datetime
import gc
import math
import re
import sys
import warnings
import zipfile

import openpyxl

XSTRING_ESCAPE = re.compile(r"_x([0-9A-Fa-f]{4})_")


def load(path, data_only):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return openpyxl.load_workbook(path, data_only=data_only)


def normal(value):
    """A cell value in the form both files give it: numbers as floats (a
    whole number may come back as int or float), dates as openpyxl makes them
    from the serial and the number format, texts with the "_xHHHH_" escapes
    openpyxl leaves in shared strings decoded."""
    if isinstance(value, bool) or value is None:
        return value
    if isinstance(value, (int, float)):
        return float(value)
    if isinstance(value, (datetime.datetime, datetime.date, datetime.time, datetime.timedelta)):
        return value
    return XSTRING_ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), str(value))


def cells(ws):
    # The cells openpyxl holds. Not iter_rows: over a sheet whose row
    # settings reach the last row it makes every empty cell of the sheet.
    return {c.coordinate: normal(c.value) for c in ws._cells.values() if c.value is not None}


def look(cell):
    """How a cell looks, as far as the two files can be held to it: number
    format, font name, size, bold and italic, fill pattern. A part the
    original leaves unstated (a font without a name) matches anything."""
    f = cell.font
    fill = cell.fill.fill_type
    return (cell.number_format, f.name, float(f.sz) if f.sz else None, bool(f.b), bool(f.i),
            None if fill in (None, "none") else fill)


def looks(ws, other):
    diffs = []
    for key, c in ws._cells.items():
        if c.value is None:
            continue
        want, got = look(c), look(other._cells[key])
        if any(w is not None and w != g for w, g in zip(want, got)):
            diffs.append((c.coordinate, want, got))
    return diffs


# Parts the writer makes anew (their content is compared through openpyxl),
# and those of the drawing layer, which is not part of this comparison.
REMADE = re.compile(r"(\[Content_Types\]\.xml|.*\.rels|xl/workbook\.xml|xl/styles\.xml|xl/sharedStrings\.xml|"
                    r"xl/theme/.*|xl/worksheets/sheet\d+\.xml|xl/chartsheets/.*|xl/tables/.*|xl/calcChain\.xml|"
                    r"xl/metadata\.xml|xl/drawings/.*|xl/charts/.*|xl/media/.*|xl/comments.*|xl/ctrlProps/.*|"
                    r"xl/threadedComments/.*|xl/persons/.*|xl/activeX/.*|xl/vbaProject\.bin|.*/)$", re.IGNORECASE)


# The content types of the parts the writer makes, wherever a package put them.
REMADE_TYPES = re.compile(r".*(sheet\.main|macroEnabled\.main|template\.main|worksheet|chartsheet|styles|"
                          r"sharedStrings|theme|table|calcChain|sheetMetadata|drawing|vmlDrawing|comments)\+?xml$|"
                          r".*vmlDrawing$")


def part_types(zf):
    import xml.etree.ElementTree as ET
    root = ET.fromstring(zf.read("[Content_Types].xml"))
    defaults, overrides = {}, {}
    for e in root:
        if e.tag.endswith("Default"):
            defaults[e.get("Extension", "").lower()] = e.get("ContentType", "")
        else:
            overrides[e.get("PartName", "").lstrip("/").lower()] = e.get("ContentType", "")
    return lambda name: overrides.get(name.lower()) or defaults.get(name.rsplit(".", 1)[-1].lower(), "")


def kept_parts(original, resaved):
    """Every part the writer does not make comes back byte for byte (a part
    no relationship reaches is no part of the package and may go)."""
    with zipfile.ZipFile(original) as a, zipfile.ZipFile(resaved) as b:
        names = set(b.namelist())
        reached = reached_parts(a)
        type_of = part_types(a)
        for name in a.namelist():
            if REMADE.match(name) or REMADE_TYPES.match(type_of(name)) or name not in reached:
                continue
            assert name in names, f"part {name} lost"
            assert a.read(name) == b.read(name), f"part {name} changed"


def reached_parts(zf):
    import posixpath
    import xml.etree.ElementTree as ET
    out = set()
    for rels in zf.namelist():
        if not rels.endswith(".rels"):
            continue
        folder = posixpath.dirname(posixpath.dirname(rels))
        try:
            root = ET.fromstring(zf.read(rels))
        except ET.ParseError:
            continue
        for r in root:
            if r.get("TargetMode") == "External" or not r.get("Target"):
                continue
            target = r.get("Target")
            path = target.lstrip("/") if target.startswith("/") else posixpath.normpath(posixpath.join(folder, target))
            out.add(path)
    return out


def columns(ws):
    out = {}
    for d in ws.column_dimensions.values():
        if d.width and d.min and d.max:
            for c in range(d.min, min(d.max, 256) + 1):
                out[c] = round(d.width, 6)
    return out


def attributes(obj, names):
    return tuple(getattr(obj, n, None) for n in names) if obj is not None else None


def settings(ws):
    """What a sheet states beside its cells, as openpyxl reads it."""
    rules = sorted((str(r.sqref), x.type, x.operator, tuple(x.formula or ()), x.timePeriod, x.text, x.dxfId is None,
                    repr(x.dxf.font) if x.dxf else None, repr(x.dxf.fill) if x.dxf else None,
                    (x.iconSet.iconSet or "3TrafficLights1") if x.iconSet else None,
                    tuple((v.type, v.val, v.gte) for v in x.iconSet.cfvo) if x.iconSet else None)
                   for r in ws.conditional_formatting for x in r.rules)
    validations = sorted((str(v.sqref), v.type, v.operator, v.formula1, v.formula2, bool(v.allow_blank))
                         for v in ws.data_validations.dataValidation)
    links = sorted((c.coordinate, c.hyperlink.target, c.hyperlink.location) for c in ws._cells.values() if c.hyperlink)
    setup = ws.sheet_properties.pageSetUpPr
    return {
        "columns": columns(ws),
        "rows": {r: d.height for r, d in ws.row_dimensions.items() if d.height is not None},
        "view": attributes(ws.sheet_view, ("showGridLines", "view", "topLeftCell", "zoomScale", "tabSelected")),
        "fit to page": bool(setup and setup.fitToPage),
        "print options": attributes(ws.print_options, ("horizontalCentered", "verticalCentered", "gridLines",
                                                       "headings")),
        "page setup": attributes(ws.page_setup, ("orientation", "paperSize", "scale", "fitToWidth", "fitToHeight",
                                                 "pageOrder", "blackAndWhite", "firstPageNumber",
                                                 "useFirstPageNumber")),
        "margins": attributes(ws.page_margins, ("left", "right", "top", "bottom", "header", "footer")),
        "conditional formats": rules,
        "validations": validations,
        "hyperlinks": links,
    }


def same(a, b):
    if isinstance(a, float) and isinstance(b, float):
        return a == b or (math.isnan(a) and math.isnan(b))
    return a == b


# The exit status when the original alone takes more memory in openpyxl
# than the process may use: the caller skips the file.
TOO_LARGE = 3


def reads_as_formula(text):
    """Whether our save keeps `text` as a formula: a save of a cell holding
    it says whether it kept it as text instead."""
    import os
    import tempfile

    import tabvell

    wb = tabvell.Workbook()
    wb.get_sheet(0).set_formula("A1", text)
    with tempfile.TemporaryDirectory() as folder, warnings.catch_warnings(record=True) as told:
        warnings.simplefilter("always")
        wb.save(os.path.join(folder, "probe.xlsx"))
    return not any("do not parse and are kept as text" in str(w.message) for w in told)


def kept_as_text(formula, got):
    """Whether a cell whose formula `formula` reads as no formula came back
    as that text, which is what a save keeps of it (in place of the
    original's cached result)."""
    return (isinstance(formula, str) and formula.startswith("=") and got == formula
            and not reads_as_formula(formula))


def compare(original, resaved):
    typed = None
    for data_only in (False, True):
        try:
            theirs = load(original, data_only)
        except MemoryError:
            sys.exit(TOO_LARGE)
        except Exception:  # openpyxl cannot read the original: ours opening is the test
            theirs = None
        ours = load(resaved, data_only)
        if theirs is None:
            continue
        assert ours.sheetnames == theirs.sheetnames
        for name in theirs.sheetnames:
            a, b = theirs[name], ours[name]
            assert type(a) is type(b), name
            if not hasattr(a, "iter_rows"):
                continue
            want, got = cells(a), cells(b)
            diffs = [(k, want.get(k), got.get(k)) for k in sorted(set(want) | set(got))
                     if not same(want.get(k), got.get(k))]
            if diffs and data_only:
                typed = typed or load(original, False)
                formulas = cells(typed[name])
                diffs = [d for d in diffs if not kept_as_text(formulas.get(d[0]), d[2])]
            assert not diffs, f"{name} (data_only={data_only}): {diffs[:10]}"
            assert sorted(map(str, a.merged_cells.ranges)) == sorted(map(str, b.merged_cells.ranges)), name
            if not data_only:
                diffs = looks(a, b)
                assert not diffs, f"{name} looks: {diffs[:10]}"
                want, got = settings(a), settings(b)
                for key in want:
                    assert want[key] == got[key], f"{name} {key}: {want[key]} != {got[key]}"
        del ours, theirs
        gc.collect()


if __name__ == "__main__":
    kept_parts(sys.argv[1], sys.argv[2])
    compare(sys.argv[1], sys.argv[2])


# --- every fact openpyxl sees, for the load-and-save sweep -----------------------------------

# What openpyxl gives for an attribute the file leaves out, by class: a file
# that states the default and one that leaves it out say the same.
DEFAULTS = {
    "SheetView": {"windowProtection": False, "showFormulas": False, "showGridLines": True, "showRowColHeaders": True,
                  "showZeros": True, "rightToLeft": False, "tabSelected": False, "showRuler": True,
                  "showOutlineSymbols": True, "defaultGridColor": True, "showWhiteSpace": True, "view": "normal",
                  "topLeftCell": "A1", "colorId": 64, "zoomScale": 100, "zoomScaleNormal": 0,
                  "zoomScaleSheetLayoutView": 0, "zoomScalePageLayoutView": 0, "zoomToFit": False,
                  "workbookViewId": 0},
    "Pane": {"xSplit": 0, "ySplit": 0, "activePane": "topLeft", "state": "split"},
    "Selection": {"pane": "topLeft", "activeCellId": 0},
    "DataValidation": {"showDropDown": False, "showInputMessage": False, "showErrorMessage": False,
                       "allowBlank": False, "type": "none", "errorStyle": "stop", "imeMode": "noControl",
                       "operator": "between"},
    "Rule": {"stopIfTrue": False, "percent": False, "bottom": False, "aboveAverage": True, "equalAverage": False},
    "PrintPageSetup": {"orientation": "default", "scale": 100, "fitToHeight": 1, "fitToWidth": 1,
                       "firstPageNumber": 1, "useFirstPageNumber": False, "pageOrder": "downThenOver",
                       "usePrinterDefaults": True, "blackAndWhite": False, "draft": False, "cellComments": "none",
                       "errors": "displayed", "horizontalDpi": 600, "verticalDpi": 600, "copies": 1, "paperSize": 1},
    "PrintOptions": {"horizontalCentered": False, "verticalCentered": False, "headings": False, "gridLines": False,
                     "gridLinesSet": True},
    "SheetProtection": {"sheet": False, "objects": False, "scenarios": False, "formatCells": True,
                        "formatColumns": True, "formatRows": True, "insertColumns": True, "insertRows": True,
                        "insertHyperlinks": True, "deleteColumns": True, "deleteRows": True,
                        "selectLockedCells": False, "selectUnlockedCells": False, "sort": True, "autoFilter": True,
                        "pivotTables": True},
    "Table": {"headerRowCount": 1, "totalsRowCount": 0, "insertRow": False, "insertRowShift": False,
              "published": False, "totalsRowShown": True, "tableType": "worksheet"},
    "TableStyleInfo": {"showFirstColumn": False, "showLastColumn": False, "showRowStripes": False,
                       "showColumnStripes": False},
    "Font": {"b": False, "i": False, "strike": False, "outline": False, "shadow": False, "condense": False,
             "extend": False, "vertAlign": "baseline"},
    "InlineFont": {"b": False, "i": False, "strike": False, "outline": False, "shadow": False, "condense": False,
                   "extend": False, "vertAlign": "baseline"},
    "SheetFormatProperties": {"outlineLevelRow": 0, "outlineLevelCol": 0, "zeroHeight": False,
                              "customHeight": False, "thickTop": False, "thickBottom": False, "baseColWidth": 8},
    "Alignment": {"textRotation": 0, "indent": 0, "relativeIndent": 0, "readingOrder": 0, "wrapText": False,
                  "shrinkToFit": False, "justifyLastLine": False, "horizontal": "general", "vertical": "bottom"},
    "Protection": {"locked": True, "hidden": False},
    "Border": {"outline": True, "diagonalUp": False, "diagonalDown": False},
    "PatternFill": {"patternType": "none"},
    "GradientFill": {"type": "linear", "degree": 0, "left": 0, "right": 0, "top": 0, "bottom": 0},
    "Color": {"tint": 0},
    "DefinedName": {"hidden": False, "function": False, "vbProcedure": False, "xlm": False,
                    "publishToServer": False, "workbookParameter": False},
    "WorkbookProtection": {"lockStructure": False, "lockWindows": False, "lockRevision": False},
    "PageMargins": {"left": 0.75, "right": 0.75, "top": 1, "bottom": 1, "header": 0.5, "footer": 0.5},
    "HeaderFooter": {"differentOddEven": False, "differentFirst": False, "scaleWithDoc": True,
                     "alignWithMargins": True},
    "DataBar": {"minLength": 10, "maxLength": 90, "showValue": True},
    "IconSet": {"iconSet": "3TrafficLights1", "showValue": True, "percent": True, "reverse": False},
    "FormatObject": {"gte": True},
    "Break": {"min": 0, "max": 0, "man": True, "pt": False},
    "Outline": {"applyStyles": False, "summaryBelow": True, "summaryRight": True, "showOutlineSymbols": True},
    "PageSetupProperties": {"autoPageBreaks": True, "fitToPage": False},
    "FilterColumn": {"hiddenButton": False, "showButton": True},
    "SortState": {"columnSort": False, "caseSensitive": False},
    "SortCondition": {"descending": False, "sortBy": "value"},
    "CustomFilters": {"_and": False},
    "Filters": {"blank": False},
}
# Attributes that name a place in the file rather than a fact: part
# numbers, indexes into tables the writer builds anew, printer settings.
IGNORED = {"id", "dxfId", "priority", "uniqueName", "headerRowDxfId", "dataDxfId", "totalsRowDxfId",
           "headerRowBorderDxfId", "tableBorderDxfId", "totalsRowBorderDxfId", "queryTableFieldId", "extLst",
           "tagname", "namespace", "idx_base", "count", "xfId", "builtinId", "iconId"}


# Attributes that mean nothing for the kind of the object that states them
# (a rank on a cell-value rule, a second bound on a list validation).
RULE_FIELDS = {"top10": {"rank", "percent", "bottom"}, "aboveAverage": {"aboveAverage", "equalAverage", "stdDev"},
               "timePeriod": {"timePeriod"}, "cellIs": {"operator"}}
for kind in ("containsText", "notContainsText", "beginsWith", "endsWith"):
    RULE_FIELDS[kind] = {"operator", "text"}
IDLE = {
    "Rule": lambda r: {"rank", "percent", "bottom", "aboveAverage", "equalAverage", "stdDev", "timePeriod",
                       "operator", "text"} - RULE_FIELDS.get(r.type, set()),
    "DataValidation": lambda v: ({"operator", "formula1", "formula2"} if v.type in (None, "none", "any") else
                                {"operator", "formula2"} if v.type in ("list", "custom") else
                                set() if v.operator in (None, "between", "notBetween") else {"formula2"}),
}


def normal_attribute(value):
    if isinstance(value, bool) or value is None:
        return value
    if isinstance(value, (int, float)):
        return float(value)
    return value


def fact_of(obj):
    """A comparable form of an openpyxl object: its attributes and child
    elements that differ from what a file leaving them out would give."""
    from openpyxl.descriptors.serialisable import Serialisable
    from openpyxl.styles.colors import Color
    from openpyxl.styles.proxy import StyleProxy
    if isinstance(obj, StyleProxy):
        obj = obj._StyleProxy__target
    if isinstance(obj, Color):
        # One of rgb, theme, indexed and auto is set: the one `type` names.
        value = obj.value.upper() if obj.type == "rgb" and isinstance(obj.value, str) else obj.value
        return ("Color", obj.type, normal_attribute(value), normal_attribute(obj.tint or 0))
    if isinstance(obj, (list, tuple)):
        return tuple(fact_of(o) for o in obj)
    if not isinstance(obj, Serialisable):
        if obj is None or isinstance(obj, (bool, int, float, str, datetime.datetime, datetime.date)):
            return normal_attribute(obj)
        # Cell ranges and the like, by their text; several ranges in order.
        return " ".join(sorted(str(obj).split()))
    cls = type(obj).__name__
    defaults = DEFAULTS.get(cls, {})
    out = []
    for name in tuple(obj.__attrs__) + tuple(obj.__elements__) + tuple(getattr(obj, "__nested__", ())):
        if name in IGNORED:
            continue
        try:
            value = getattr(obj, name)
        except AttributeError:
            continue
        value = fact_of(value)
        if name in ("password", "hashValue") and isinstance(value, str):
            value = value.upper()
        if cls == "Side" and name == "color" and (value == ("Color", "auto", True, 0.0) or not obj.style):
            continue  # a line of no stated colour is drawn in the automatic one; no line has none
        if value is None or value == () or value == "" or (name in defaults and value == normal_attribute(
                defaults[name])):
            continue
        out.append((name, value))
    out = [(k, v) for k, v in out if k not in IDLE.get(cls, lambda o: ())(obj)]
    if cls == "PatternFill" and obj.patternType in (None, "none", "solid"):
        # A solid fill shows its foreground colour alone, no fill neither.
        out = [(k, v) for k, v in out if k != "bgColor" and (obj.patternType == "solid" or k != "fgColor")]
    # An element that states nothing but defaults says what its absence says.
    return (cls, tuple(sorted(set(out), key=repr))) if out else None


def rich_fact(value):
    from openpyxl.cell.rich_text import CellRichText, TextBlock
    if not isinstance(value, CellRichText):
        return None
    runs = []
    for part in value:
        if isinstance(part, TextBlock):
            runs.append((part.text, fact_of(part.font)))
        else:
            runs.append((part, None))
    return tuple(runs)


def formula_fact(value):
    from openpyxl.worksheet.formula import ArrayFormula, DataTableFormula
    if isinstance(value, ArrayFormula):
        first, _, last = value.ref.partition(":")
        return ("array", first if last in ("", first) else value.ref, value.text)
    if isinstance(value, DataTableFormula):
        return ("table", tuple(sorted((k, v) for k, v in dict(value).items() if v is not None)))
    return None


def cell_look(cell):
    """Number format, font, fill, border, alignment, protection and the
    name of the cell style (of a cell, a row or a column)."""
    named = cell.parent.parent._named_styles
    xf = cell._style.xfId if getattr(cell, "_style", None) is not None else 0
    quoted = bool(cell._style.quotePrefix) if getattr(cell, "_style", None) is not None else False
    return (cell.number_format, fact_of(cell.font), fact_of(cell.fill), fact_of(cell.border),
            fact_of(cell.alignment), fact_of(cell.protection), named[xf].name if xf < len(named) else xf, quoted)


def default_look(wb):
    """How a cell without a format of its own looks: the first cell format."""
    from openpyxl.cell import Cell
    return cell_look(Cell(wb.worksheets[0] if wb.worksheets else wb.active)) if wb.worksheets else None


def own_look(styled, plain):
    look = cell_look(styled)
    return None if look == plain else look


def column_facts(ws, plain):
    """Each run of columns with the same settings, as (first, last): the
    settings; how a file splits a run into elements means nothing."""
    columns = {}
    for d in ws.column_dimensions.values():
        if not d.min or not d.max:
            continue
        fact = (round(d.width, 4) if d.customWidth else None, bool(d.hidden), d.outline_level or 0,
                bool(d.collapsed), own_look(d, plain))
        if fact == (None, False, 0, False, None):
            continue
        for c in range(d.min, min(d.max, 16384) + 1):
            columns[c] = fact
    out = {}
    start = None
    for c in sorted(columns):
        if start is not None and c == last + 1 and columns[c] == columns[start]:
            last = c
            continue
        if start is not None:
            out[f"{start}:{last}"] = columns[start]
        start = last = c
    if start is not None:
        out[f"{start}:{last}"] = columns[start]
    return out


def row_facts(ws, plain):
    out = {}
    for r, d in ws.row_dimensions.items():
        fact = (d.height if d.customHeight else None, bool(d.hidden), d.outline_level or 0, bool(d.collapsed),
                own_look(d, plain) if d.s else None)
        if fact != (None, False, 0, False, None):
            out[r] = fact
    return out


def header_footer_facts(hf):
    out = {}
    for part in ("oddHeader", "oddFooter", "evenHeader", "evenFooter", "firstHeader", "firstFooter"):
        item = getattr(hf, part)
        text = item.to_tree(part) if item is not None else None
        if text is not None and text.text:
            out[part] = text.text
    for flag in ("differentOddEven", "differentFirst", "scaleWithDoc", "alignWithMargins"):
        value = getattr(hf, flag)
        if value is not None and value != DEFAULTS["HeaderFooter"][flag]:
            out[flag] = value
    return out


def sheet_facts(ws, cached_ws, add, plain):
    """Each fact of one sheet, given to `add(category, key, value)`."""
    name = ws.title
    add("sheet", "kind", type(ws).__name__)
    add("sheet", "state", ws.sheet_state)
    if not hasattr(ws, "iter_rows"):
        return
    for key, c in ws._cells.items():
        formula = formula_fact(c.value)
        rich = rich_fact(c.value)
        if formula is not None:
            add("formula", c.coordinate, formula)
        elif rich is not None:
            add("value", c.coordinate, "".join(r[0] for r in rich))
            add("rich text", c.coordinate, rich)
        elif c.data_type == "f" or (isinstance(c.value, str) and c.value.startswith("=") and c.data_type != "s"):
            add("formula", c.coordinate, c.value)
        elif c.value is not None:
            add("value", c.coordinate, normal(c.value))
        if c.value is not None:
            add("style", c.coordinate, cell_look(c))
        elif c.has_style:
            add("style", c.coordinate, own_look(c, plain))
        if c.hyperlink is not None:
            add("hyperlink", c.coordinate, fact_of(c.hyperlink))
        if c.comment is not None:
            add("note", c.coordinate, (c.comment.text, c.comment.author))
    if cached_ws is not None:
        for c in cached_ws._cells.values():
            if c.value is not None and ws._cells.get((c.row, c.column)) is not None and \
                    (ws._cells[(c.row, c.column)].data_type == "f" or formula_fact(ws._cells[(c.row, c.column)].value)):
                add("cached value", c.coordinate, normal(c.value))
    for r in ws.merged_cells.ranges:
        add("merge", str(r), True)
    for c, fact in column_facts(ws, plain).items():
        add("column", c, fact)
    for r, fact in row_facts(ws, plain).items():
        add("row", r, fact)
    add("sheet", "format", fact_of(ws.sheet_format))
    for i, view in enumerate(ws.views.sheetView):
        add("view", i, fact_of(view))
    add("sheet", "properties", fact_of(ws.sheet_properties))
    if ws.auto_filter.ref:
        add("autofilter", ws.auto_filter.ref, fact_of(ws.auto_filter))
    for t in ws.tables.values():
        add("table", t.displayName, fact_of(t))
    for v in ws.data_validations.dataValidation:
        add("validation", str(v.sqref), fact_of(v))
    for rng in ws.conditional_formatting:
        rules = sorted(rng.rules, key=lambda x: x.priority or 0)
        for i, rule in enumerate(rules):
            add("conditional format", f"{rng.sqref} #{i}", (fact_of(rule), fact_of(rule.dxf)))
    add("page", "setup", fact_of(ws.page_setup))
    add("page", "margins", fact_of(ws.page_margins))
    add("page", "options", fact_of(ws.print_options))
    for k, v in header_footer_facts(ws.HeaderFooter).items():
        add("header/footer", k, v)
    for kind, breaks in (("row", ws.row_breaks), ("column", ws.col_breaks)):
        for b in breaks.brk:
            add("page break", f"{kind} {b.id}", fact_of(b))
    add("page", "print area", ws.print_area)
    add("page", "print titles", (ws.print_title_rows, ws.print_title_cols))
    add("protection", "sheet", fact_of(ws.protection))
    for n, d in ws.defined_names.items():
        add("name", n, fact_of(d))
    add("drawing", "images", len(ws._images))
    add("drawing", "charts", len(ws._charts))


def book_facts(wb, add, stated_created):
    add("book", "sheets", tuple(wb.sheetnames))
    add("book", "date1904", wb.epoch.year == 1904)
    for n, d in wb.defined_names.items():
        add("name", n, fact_of(d))
    add("book", "protection", fact_of(wb.security))
    for style in wb._named_styles:
        add("named style", style.name, (style.number_format, fact_of(style.font), fact_of(style.fill),
                                        fact_of(style.border), fact_of(style.alignment), fact_of(style.protection)))
    props = wb.properties
    for key in ("creator", "title", "description", "subject", "identifier", "language", "created", "lastModifiedBy",
                "category", "contentStatus", "version", "revision", "keywords", "lastPrinted"):
        # openpyxl gives the time of reading for a creation time the file
        # does not state.
        if key != "created" or stated_created:
            add("property", key, getattr(props, key))
    for p in wb.custom_doc_props.props:
        add("custom property", p.name, normal_attribute(p.value))
    for i, view in enumerate(wb.views):
        add("book view", i, (view.activeTab, view.firstSheet, view.visibility))


def workbook_facts(path):
    """{(sheet, category, key): value} for every fact openpyxl reads from
    `path` (sheet "" for the workbook's own)."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        wb = openpyxl.load_workbook(path, rich_text=True)
        cached = openpyxl.load_workbook(path, data_only=True)
    out = {}

    def adder(sheet):
        def add(category, key, value):
            if value is None or value == () or value == {}:
                return
            out[(sheet, category, str(key))] = value
        return add
    with zipfile.ZipFile(path) as z:
        stated_created = any(b"created" in z.read(n) for n in z.namelist() if n.lower().endswith("core.xml"))
        styles = [z.read(n) for n in z.namelist() if n.lower().endswith("styles.xml")]
    # openpyxl makes up the formats of a file without a styles part, and the
    # cell styles of one that lists none.
    adder("")("book", "styles stated", bool(styles) and b"<font" in styles[0])
    adder("")("book", "cell styles stated", bool(styles) and b"cellStyle " in styles[0])
    book_facts(wb, adder(""), stated_created)
    plain = default_look(wb)
    for ws in wb.worksheets + wb.chartsheets:
        sheet_facts(ws, cached[ws.title] if ws.title in cached.sheetnames else None, adder(ws.title), plain)
    return out


def fact_paths(value, path=""):
    """The leaves of a fact, by their path: to show what of a fact changed."""
    if isinstance(value, tuple) and len(value) == 2 and isinstance(value[0], str) and isinstance(value[1], tuple) \
            and all(isinstance(x, tuple) and len(x) == 2 and isinstance(x[0], str) for x in value[1]):
        out = {}
        for name, v in value[1]:
            out.update(fact_paths(v, f"{path}.{name}" if path else name))
        return out or {path: ()}
    if isinstance(value, tuple) and not (len(value) == 4 and value[0] == "Color"):
        out = {}
        for i, v in enumerate(value):
            out.update(fact_paths(v, f"{path}[{i}]"))
        return out
    return {path: value}


def fact_change(a, b):
    """The leaves of two forms of a fact that differ: {path: (a, b)}."""
    pa, pb = fact_paths(a), fact_paths(b)
    return {k: (pa.get(k), pb.get(k)) for k in sorted(set(pa) | set(pb)) if pa.get(k) != pb.get(k)}

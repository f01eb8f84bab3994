"""Compares, in a process of its own, what openpyxl reads from an original
XLSX file and from our save of it: the sheets, cell values, formulas,
merged cells and how the cells holding values look; column widths and row
heights, the view and print settings, conditional formats, data
validations and hyperlinks; and, by package part, the document properties
and the parts no model holds, which come back byte for byte. Run by test_xlsx_resave_interop.py as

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


def compare(original, resaved):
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

"""Generates the styles oracle of the xlsx tests.

Writes workbooks with xlsxwriter and openpyxl whose cells carry bold, italic
and underlined fonts, theme and ARGB colours with tints, pattern and gradient
fills, borders with diagonals, built-in and custom number formats, alignment
and protection. For each workbook it keeps the styles part
(tests/fixtures/xlsx/styles_oracle/<name>.styles.xml) and records, per cell,
the cell's `s` index (read from the sheet XML) and the style openpyxl reports
for that cell, field group by field group, in the text forms of style_text.h
(tests/cpp/xlsx/styles_oracle_cases.tsv). styles_oracle_test.cpp reads each
styles part with our reader and compares cell_xf_styles[s] with the table.

Run from anywhere:  python3 tests/cpp/xlsx/gen_styles_oracle.py
"""

import io
import re
import sys
import tempfile
import zipfile
from decimal import Decimal
from pathlib import Path

import openpyxl
import xlsxwriter
from openpyxl.styles import (Alignment, Border, Color, Font, GradientFill, NamedStyle,
                             PatternFill, Protection, Side)
from openpyxl.styles.fills import Stop

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent.parent
FIXTURES = ROOT / "tests" / "fixtures" / "xlsx" / "styles_oracle"
TABLE = HERE / "styles_oracle_cases.tsv"

PATTERNS = ["none", "solid", "mediumGray", "darkGray", "lightGray", "darkHorizontal", "darkVertical",
            "darkDown", "darkUp", "darkGrid", "darkTrellis", "lightHorizontal", "lightVertical",
            "lightDown", "lightUp", "lightGrid", "lightTrellis", "gray125", "gray0625"]
BORDER_STYLES = ["thin", "medium", "thick", "dashed", "dotted", "double", "hair", "mediumDashed",
                 "dashDot", "mediumDashDot", "dashDotDot", "mediumDashDotDot", "slantDashDot"]


# --- text forms, as style_text.h writes them ------------------------------------

def num(x):
    """Shortest round-trip decimal in positional notation, no ".0"."""
    s = format(Decimal(repr(float(x))), "f")
    if "." in s:
        s = s.rstrip("0").rstrip(".")
    return s


def color_text(c):
    if c is None or c.type == "auto":
        return "auto"
    if c.type == "rgb":
        return "rgb:" + c.rgb.upper()
    if c.type == "theme":
        return f"theme:{c.theme}:{num(c.tint)}"
    if c.type == "indexed":
        return f"indexed:{c.indexed}"
    raise ValueError(c.type)


def font_text(f):
    # A font element without `name` or `sz` stands for the default font's.
    opt = lambda v: "-" if v is None else str(int(v))
    name = "Calibri" if f.name is None else f.name
    size = 11 if f.sz is None else f.sz
    return (f"{name}|{num(size)}|b{int(bool(f.b))}|i{int(bool(f.i))}|u={f.u or 'none'}|s{int(bool(f.strike))}"
            f"|va={f.vertAlign or 'baseline'}|c={color_text(f.color)}"
            f"|fam={opt(f.family)}|cs={opt(f.charset)}|sch={f.scheme or '-'}")


def fill_text(f):
    if f.tagname == "gradientFill":  # a style proxy: no isinstance
        stops = "".join(f"{num(s.position)}={color_text(s.color)}," for s in f.stop)
        return f"gradient:{f.type}:{num(f.degree)}:{stops}"
    if f.patternType is None or f.patternType == "none":
        return "none"
    if f.patternType == "solid":
        return "solid:" + color_text(f.fgColor)
    return f"pattern:{f.patternType}:{color_text(f.fgColor)}:{color_text(f.bgColor)}"


def side_text(s):
    if s is None or s.style is None:
        return "-"
    return f"{s.style}:{color_text(s.color)}"


def border_text(b):
    up, down = bool(b.diagonalUp), bool(b.diagonalDown)
    d = "both" if up and down else "up" if up else "down" if down else "none"
    return (f"l={side_text(b.left)};r={side_text(b.right)};t={side_text(b.top)};b={side_text(b.bottom)}"
            f";d={side_text(b.diagonal)};dir={d}")


def alignment_text(a):
    return (f"h={a.horizontal or 'general'}|v={a.vertical or 'bottom'}|wrap={int(bool(a.wrap_text))}"
            f"|shrink={int(bool(a.shrink_to_fit))}|indent={int(a.indent or 0)}|rot={int(a.textRotation or 0)}"
            f"|ro={int(a.readingOrder or 0)}")


def protection_text(p):
    return f"locked={int(bool(p.locked))}|hidden={int(bool(p.hidden))}"


# --- workbooks ----------------------------------------------------------------

def xlsxwriter_book(path):
    wb = xlsxwriter.Workbook(path)
    ws = wb.add_worksheet()
    formats = [
        {"bold": True}, {"italic": True}, {"underline": 1}, {"underline": 2}, {"underline": 33},
        {"underline": 34}, {"font_strikeout": True}, {"font_script": 1}, {"font_script": 2},
        {"font_name": "Arial", "font_size": 14.5, "font_color": "#FF0000"},
        {"bold": True, "italic": True, "font_color": "#0080C0"},
        {"bg_color": "#FFFF00", "pattern": 1},
        {"bg_color": "#00FF00"},
    ]
    for p in range(2, 19):
        formats.append({"pattern": p, "fg_color": "#112233", "bg_color": "#445566"})
    for i, style in enumerate(range(1, 14)):
        formats.append({"border": style, "border_color": "#00%02X00" % (i * 16)})
    formats += [
        {"left": 1, "right": 2, "top": 5, "bottom": 6, "left_color": "#FF0000", "bottom_color": "#0000FF"},
        {"diag_type": 1, "diag_border": 1, "diag_color": "#FF0000"},
        {"diag_type": 2, "diag_border": 2},
        {"diag_type": 3, "diag_border": 7, "diag_color": "#123456"},
        {"num_format": 14}, {"num_format": 2}, {"num_format": 10}, {"num_format": 49},
        {"num_format": "0.000"}, {"num_format": "#,##0.00 \"EUR\";[Red]-#,##0.00"}, {"num_format": "yyyy-mm-dd hh:mm"},
        {"align": "left"}, {"align": "center"}, {"align": "right"}, {"align": "fill"}, {"align": "justify"},
        {"align": "center_across"}, {"align": "distributed"},
        {"valign": "top"}, {"valign": "vcenter"}, {"valign": "vjustify"}, {"valign": "vdistributed"},
        {"text_wrap": True}, {"shrink": True}, {"indent": 3, "align": "left"}, {"rotation": 45},
        {"rotation": -45}, {"rotation": 270}, {"reading_order": 2},
        {"locked": False}, {"hidden": True}, {"locked": False, "hidden": True},
        {"bold": True, "bg_color": "#C0C0C0", "border": 2, "num_format": "0.0%", "align": "center",
         "locked": False},
    ]
    for row, props in enumerate(formats):
        ws.write_number(row, 0, row, wb.add_format(props))
    ws.write_string(len(formats), 0, "plain")
    wb.close()


def openpyxl_book(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    heading = NamedStyle(name="My Heading", font=Font(b=True, size=16, color=Color(theme=3)),
                         border=Border(bottom=Side(style="thick", color=Color(theme=4, tint=0.5))),
                         alignment=Alignment(horizontal="center"))
    wb.add_named_style(heading)
    cells = [
        dict(font=Font(b=True)), dict(font=Font(i=True)), dict(font=Font(u="single")),
        dict(font=Font(u="double")), dict(font=Font(u="singleAccounting")),
        dict(font=Font(u="doubleAccounting")), dict(font=Font(strike=True)),
        dict(font=Font(vertAlign="superscript")), dict(font=Font(vertAlign="subscript")),
        dict(font=Font(name="Courier New", sz=9, family=3, charset=0)),
        dict(font=Font(color=Color(theme=4, tint=0.3999755851924192))),
        dict(font=Font(color=Color(theme=1, tint=-0.249977111117893))),
        dict(font=Font(color=Color(rgb="80FF0000"))), dict(font=Font(color=Color(indexed=10))),
        dict(font=Font(b=True, i=True, u="single", color=Color(theme=5))),
        dict(fill=PatternFill("solid", fgColor=Color(theme=6, tint=0.7999816888943144))),
        dict(fill=PatternFill("solid", fgColor="FF00B050")),
        dict(fill=PatternFill("gray125", fgColor=Color(theme=2), bgColor="FFFFFF00")),
        dict(fill=PatternFill("darkTrellis", fgColor=Color(indexed=12), bgColor=Color(theme=7, tint=-0.5))),
        dict(fill=GradientFill(type="linear", degree=90, stop=[Stop(Color(theme=0), 0), Stop(Color(theme=4), 1)])),
        dict(fill=GradientFill(type="linear", degree=45.5,
                               stop=[Stop("FFFF0000", 0), Stop("FF00FF00", 0.5), Stop("FF0000FF", 1)])),
        dict(fill=GradientFill(type="path", stop=[Stop("FFFFFFFF", 0), Stop(Color(theme=8, tint=0.25), 1)])),
        dict(border=Border(left=Side("thin"), right=Side("medium", color="FFFF0000"),
                           top=Side("dashDot", color=Color(theme=9, tint=-0.1)), bottom=Side("double"))),
        dict(border=Border(diagonal=Side("thin", color="FF00FF00"), diagonalUp=True)),
        dict(border=Border(diagonal=Side("hair"), diagonalDown=True)),
        dict(border=Border(diagonal=Side("slantDashDot", color=Color(indexed=8)), diagonalUp=True, diagonalDown=True)),
        dict(number_format="0.00"), dict(number_format="mm-dd-yy"), dict(number_format="0.00E+00"),
        dict(number_format="[$-409]mmmm d, yyyy;@"), dict(number_format="#,##0.000_);(#,##0.000)"),
        dict(alignment=Alignment(horizontal="centerContinuous", vertical="center", wrap_text=True)),
        dict(alignment=Alignment(horizontal="right", indent=2, shrink_to_fit=True)),
        dict(alignment=Alignment(textRotation=90, vertical="top")),
        dict(alignment=Alignment(textRotation=135)), dict(alignment=Alignment(textRotation=255)),
        dict(alignment=Alignment(readingOrder=1, horizontal="justify", vertical="distributed")),
        dict(protection=Protection(locked=False)), dict(protection=Protection(hidden=True)),
        dict(style="My Heading"),
        dict(style="My Heading", font=Font(i=True)),
    ]
    for row, props in enumerate(cells, start=1):
        c = ws.cell(row=row, column=1, value=row)
        for key, value in props.items():
            setattr(c, key, value)
    ws.cell(row=len(cells) + 1, column=1, value="plain")
    wb.save(path)


def cell_style_indexes(path):
    """Cell reference -> s index, from the first sheet's XML."""
    with zipfile.ZipFile(path) as z:
        sheet = z.read("xl/worksheets/sheet1.xml").decode()
        styles = z.read("xl/styles.xml")
    out = {}
    for m in re.finditer(r"<c\b([^>]*?)/?>", sheet):
        attrs = dict(re.findall(r'(\w+)="([^"]*)"', m.group(1)))
        out[attrs["r"]] = int(attrs.get("s", "0"))
    return out, styles


def main():
    FIXTURES.mkdir(parents=True, exist_ok=True)
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        for name, make in (("xlsxwriter", xlsxwriter_book), ("openpyxl", openpyxl_book)):
            path = str(Path(tmp) / f"{name}.xlsx")
            make(path)
            indexes, styles = cell_style_indexes(path)
            (FIXTURES / f"{name}.styles.xml").write_bytes(styles)
            ws = openpyxl.load_workbook(path).active
            for row in ws.iter_rows():
                for c in row:
                    if c.coordinate not in indexes:
                        continue
                    rows.append("\t".join([
                        name, c.coordinate, str(indexes[c.coordinate]), font_text(c.font), fill_text(c.fill),
                        border_text(c.border), c.number_format, alignment_text(c.alignment),
                        protection_text(c.protection)]))
    with open(TABLE, "w", encoding="utf-8", newline="\n") as f:
        f.write("# workbook\tcell\ts\tfont\tfill\tborder\tnumfmt\talignment\tprotection\n")
        f.write("# Generated by gen_styles_oracle.py from openpyxl %s and xlsxwriter %s; do not edit.\n"
                % (openpyxl.__version__, xlsxwriter.__version__))
        for r in rows:
            f.write(r + "\n")
    print(f"{len(rows)} cells written to {TABLE}")


if __name__ == "__main__":
    sys.exit(main())

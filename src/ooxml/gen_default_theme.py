"""Generates default_theme.cpp: the theme part a workbook without a theme of
its own is saved with, built from its description below (colour scheme, font
scheme, format scheme), indented two blanks per level.

    python3 src/ooxml/gen_default_theme.py > src/ooxml/default_theme.cpp

With openpyxl installed the text is also compared with openpyxl's default
theme, which describes the same Office theme.
"""
import sys

A = "http://schemas.openxmlformats.org/drawingml/2006/main"

def el(name, attrs=(), children=()):
    return (name, list(attrs), list(children))

def render(node, level, out):
    name, attrs, children = node
    a = "".join(f' {k}="{v}"' for k, v in attrs)
    pad = "  " * level
    if children:
        out.append(f"{pad}<{name}{a}>")
        for c in children:
            render(c, level + 1, out)
        out.append(f"{pad}</{name}>")
    else:
        out.append(f"{pad}<{name}{a}/>")

def ph(*mods):
    return el("a:schemeClr", [("val", "phClr")], [el(m, [("val", v)]) for m, v in mods])

def grad(stops, shade):
    return el("a:gradFill", [("rotWithShape", "1")],
              [el("a:gsLst", [], [el("a:gs", [("pos", p)], [c]) for p, c in stops]), shade])

colors = [
    ("a:dk1", el("a:sysClr", [("val", "windowText"), ("lastClr", "000000")])),
    ("a:lt1", el("a:sysClr", [("val", "window"), ("lastClr", "FFFFFF")])),
] + [(n, el("a:srgbClr", [("val", v)])) for n, v in [
    ("a:dk2", "1F497D"), ("a:lt2", "EEECE1"), ("a:accent1", "4F81BD"), ("a:accent2", "C0504D"),
    ("a:accent3", "9BBB59"), ("a:accent4", "8064A2"), ("a:accent5", "4BACC6"), ("a:accent6", "F79646"),
    ("a:hlink", "0000FF"), ("a:folHlink", "800080")]]

scripts = [
    ("Jpan", "&#xFF2D;&#xFF33; &#xFF30;&#x30B4;&#x30B7;&#x30C3;&#x30AF;", None),
    ("Hang", "&#xB9D1;&#xC740; &#xACE0;&#xB515;", None),
    ("Hans", "&#x5B8B;&#x4F53;", None),
    ("Hant", "&#x65B0;&#x7D30;&#x660E;&#x9AD4;", None),
    ("Arab", "Times New Roman", "Arial"), ("Hebr", "Times New Roman", "Arial"),
    ("Thai", "Tahoma", None), ("Ethi", "Nyala", None), ("Beng", "Vrinda", None),
    ("Gujr", "Shruti", None), ("Khmr", "MoolBoran", "DaunPenh"), ("Knda", "Tunga", None),
    ("Guru", "Raavi", None), ("Cans", "Euphemia", None), ("Cher", "Plantagenet Cherokee", None),
    ("Yiii", "Microsoft Yi Baiti", None), ("Tibt", "Microsoft Himalaya", None), ("Thaa", "MV Boli", None),
    ("Deva", "Mangal", None), ("Telu", "Gautami", None), ("Taml", "Latha", None),
    ("Syrc", "Estrangelo Edessa", None), ("Orya", "Kalinga", None), ("Mlym", "Kartika", None),
    ("Laoo", "DokChampa", None), ("Sinh", "Iskoola Pota", None), ("Mong", "Mongolian Baiti", None),
    ("Viet", "Times New Roman", "Arial"), ("Uigh", "Microsoft Uighur", None),
]

def font(kind, latin):
    fonts = [el("a:font", [("script", s), ("typeface", major if kind == "major" or minor is None else minor)])
             for s, major, minor in scripts]
    return el(f"a:{kind}Font", [], [el("a:latin", [("typeface", latin)]), el("a:ea", [("typeface", "")]),
                                     el("a:cs", [("typeface", "")])] + fonts)

def shadow(blur, dist, alpha, extra=()):
    return el("a:effectStyle", [], [el("a:effectLst", [], [el("a:outerShdw",
        [("blurRad", blur), ("dist", dist), ("dir", "5400000"), ("rotWithShape", "0")],
        [el("a:srgbClr", [("val", "000000")], [el("a:alpha", [("val", alpha)])])])])] + list(extra))

def line(w, fill):
    return el("a:ln", [("w", w), ("cap", "flat"), ("cmpd", "sng"), ("algn", "ctr")],
              [el("a:solidFill", [], [fill]), el("a:prstDash", [("val", "solid")])])

fmt = el("a:fmtScheme", [("name", "Office")], [
    el("a:fillStyleLst", [], [
        el("a:solidFill", [], [ph()]),
        grad([("0", ph(("a:tint", "50000"), ("a:satMod", "300000"))),
              ("35000", ph(("a:tint", "37000"), ("a:satMod", "300000"))),
              ("100000", ph(("a:tint", "15000"), ("a:satMod", "350000")))],
             el("a:lin", [("ang", "16200000"), ("scaled", "1")])),
        grad([("0", ph(("a:shade", "51000"), ("a:satMod", "130000"))),
              ("80000", ph(("a:shade", "93000"), ("a:satMod", "130000"))),
              ("100000", ph(("a:shade", "94000"), ("a:satMod", "135000")))],
             el("a:lin", [("ang", "16200000"), ("scaled", "0")])),
    ]),
    el("a:lnStyleLst", [], [line("9525", ph(("a:shade", "95000"), ("a:satMod", "105000"))),
                            line("25400", ph()), line("38100", ph())]),
    el("a:effectStyleLst", [], [
        shadow("40000", "20000", "38000"),
        shadow("40000", "23000", "35000"),
        shadow("40000", "23000", "35000", [
            el("a:scene3d", [], [
                el("a:camera", [("prst", "orthographicFront")],
                   [el("a:rot", [("lat", "0"), ("lon", "0"), ("rev", "0")])]),
                el("a:lightRig", [("rig", "threePt"), ("dir", "t")],
                   [el("a:rot", [("lat", "0"), ("lon", "0"), ("rev", "1200000")])])]),
            el("a:sp3d", [], [el("a:bevelT", [("w", "63500"), ("h", "25400")])])]),
    ]),
    el("a:bgFillStyleLst", [], [
        el("a:solidFill", [], [ph()]),
        grad([("0", ph(("a:tint", "40000"), ("a:satMod", "350000"))),
              ("40000", ph(("a:tint", "45000"), ("a:shade", "99000"), ("a:satMod", "350000"))),
              ("100000", ph(("a:shade", "20000"), ("a:satMod", "255000")))],
             el("a:path", [("path", "circle")],
                [el("a:fillToRect", [("l", "50000"), ("t", "-80000"), ("r", "50000"), ("b", "180000")])])),
        grad([("0", ph(("a:tint", "80000"), ("a:satMod", "300000"))),
              ("100000", ph(("a:shade", "30000"), ("a:satMod", "200000")))],
             el("a:path", [("path", "circle")],
                [el("a:fillToRect", [("l", "50000"), ("t", "50000"), ("r", "50000"), ("b", "50000")])])),
    ]),
])

theme = el("a:theme", [("xmlns:a", A), ("name", "Office Theme")], [
    el("a:themeElements", [], [
        el("a:clrScheme", [("name", "Office")], [el(n, [], [c]) for n, c in colors]),
        el("a:fontScheme", [("name", "Office")], [font("major", "Cambria"), font("minor", "Calibri")]),
        fmt,
    ]),
    el("a:objectDefaults"),
    el("a:extraClrSchemeLst"),
])

lines = ['<?xml version="1.0"?>']
render(theme, 0, lines)
text = "\n".join(lines) + "\n"
assert len(text.encode()) == 10140, len(text.encode())
try:
    from openpyxl.writer.theme import theme_xml
    assert text == theme_xml, "differs from openpyxl's default theme"
except ImportError:
    pass

out = sys.stdout
out.write("// Generated by gen_default_theme.py: the theme part of a workbook saved\n")
out.write("// without a theme of its own (10,140 bytes). Do not edit.\n")
out.write('#include "ooxml/default_theme.h"\n\nnamespace tabvell::ooxml {\n\n')
out.write("const std::string_view kDefaultThemeXml =\n")
for ln in text.splitlines(keepends=True):
    out.write('    "' + ln.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"\n')
out.write("    ;\n\n}  // namespace tabvell::ooxml\n")

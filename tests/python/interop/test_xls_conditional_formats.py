"""Conditional formats of every kind through XLS: an XLSX openpyxl writes
here with a rule of each kind, saved as XLS and that saved as XLSX (and as
XLSB, then XLSX), holds the same rules as openpyxl reads them; the kinds a CF record cannot
hold go into CONDFMT12 and CF12 records, and a rule an XLS file cannot
hold is named in a warning with the reason. What a CF record does not
carry (a number format, the alignment, the priority, stopping the rules
after it) goes in its CFEX record, so that the CF records hold only what
their readers expect (xlrd reads the saves), and comes back."""
import struct

import pytest

from support import libreoffice_convert
from tabvell import Workbook

openpyxl = pytest.importorskip("openpyxl")
olefile = pytest.importorskip("olefile")

from openpyxl.formatting.rule import (CellIsRule, ColorScale, ColorScaleRule, DataBarRule,  # noqa: E402
                                      FormatObject, FormulaRule, IconSetRule, Rule)
from openpyxl.styles import Alignment, Color, Font, PatternFill  # noqa: E402
from openpyxl.styles.numbers import NumberFormat  # noqa: E402
from openpyxl.styles.differential import DifferentialStyle  # noqa: E402


def make_rules(path, extra=()):
    """A sheet with a rule of every kind, one column each."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Rules"
    for r in range(1, 21):
        for c in range(1, 12):
            ws.cell(r, c, (r * 7 + c * 3) % 23)
    red = DifferentialStyle(font=Font(bold=True, color="FF9C0006"), fill=PatternFill(bgColor="FFFFC7CE",
                                                                                    fill_type="solid"))
    add = ws.conditional_formatting.add
    add("A1:A20", CellIsRule(operator="greaterThan", formula=["10"], font=Font(bold=True)))
    add("B1:B20", FormulaRule(formula=["MOD(B1,2)=0"], font=Font(italic=True)))
    add("C1:C20", ColorScaleRule(start_type="min", start_color="FFF8696B", end_type="max", end_color="FF63BE7B"))
    add("D1:D20", ColorScaleRule(start_type="num", start_value=2, start_color="FFF8696B", mid_type="percentile",
                                 mid_value=50, mid_color="FFFFEB84", end_type="formula", end_value="$A$1",
                                 end_color="FF63BE7B"))
    add("E1:E20", DataBarRule(start_type="min", end_type="percent", end_value=90, color="FF638EC6",
                              showValue=False, minLength=5, maxLength=95))
    add("F1:F20", IconSetRule("3Arrows", "percent", [0, 33, 67]))
    add("F1:F20", IconSetRule("5Rating", "num", [0, 4, 8, 12, 16], reverse=True, showValue=False))
    add("G1:G20", Rule(type="top10", rank=3, dxf=red))
    add("G1:G20", Rule(type="top10", rank=20, percent=True, bottom=True, dxf=red, stopIfTrue=True))
    add("H1:H20", Rule(type="aboveAverage", dxf=red))
    add("H1:H20", Rule(type="aboveAverage", aboveAverage=False, equalAverage=True, dxf=red))
    add("H1:H20", Rule(type="aboveAverage", stdDev=2, aboveAverage=False, dxf=red))
    add("I1:I20", Rule(type="duplicateValues", dxf=red))
    add("I1:I20", Rule(type="uniqueValues", dxf=red))
    add("J1:J20", Rule(type="containsText", operator="containsText", text='1"2',
                       formula=['NOT(ISERROR(SEARCH("1""2",J1)))'], dxf=red))
    add("J1:J20", Rule(type="beginsWith", operator="beginsWith", text="2", formula=['LEFT(J1,1)="2"'], dxf=red))
    add("J1:J20", Rule(type="endsWith", operator="endsWith", text="3", formula=['RIGHT(J1,1)="3"'], dxf=red))
    add("K1:K20", Rule(type="containsBlanks", formula=["LEN(TRIM(K1))=0"], dxf=red))
    add("K1:K20", Rule(type="notContainsErrors", formula=["NOT(ISERROR(K1))"], dxf=red))
    add("K1:K20", Rule(type="timePeriod", timePeriod="lastMonth", dxf=red,
                       formula=["AND(MONTH(K1)=MONTH(EDATE(TODAY(),0-1)),YEAR(K1)=YEAR(EDATE(TODAY(),0-1)))"]))
    add("K1:K20", Rule(type="timePeriod", timePeriod="today", formula=["FLOOR(K1,1)=TODAY()"], dxf=red))
    for sqref, rule in extra:
        add(sqref, rule)
    wb.save(str(path))


def rules_of(path):
    """Each rule as openpyxl reads it, defaults spelled out."""
    ws = openpyxl.load_workbook(str(path)).worksheets[0]
    out = []
    values = lambda cfvo: [(v.type, None if v.val is None else str(v.val)) for v in cfvo]  # noqa: E731
    for cf in ws.conditional_formatting:
        for r in cf.rules:
            rule = {"range": str(cf.sqref), "type": r.type, "operator": r.operator, "formula": list(r.formula or []),
                    "text": r.text, "rank": r.rank, "percent": bool(r.percent), "bottom": bool(r.bottom),
                    "above": r.aboveAverage in (None, True), "equal": bool(r.equalAverage), "std dev": r.stdDev,
                    "period": r.timePeriod, "stop": bool(r.stopIfTrue),
                    "format": (bool(r.dxf and r.dxf.font and (r.dxf.font.b or r.dxf.font.i)),
                               bool(r.dxf and r.dxf.fill))}
            if r.colorScale:
                rule["scale"] = values(r.colorScale.cfvo) + [c.rgb[-6:] for c in r.colorScale.color]
            if r.dataBar:
                bar = r.dataBar
                rule["bar"] = values(bar.cfvo) + [bar.color.rgb[-6:], bar.showValue in (None, True), bar.minLength,
                                                  bar.maxLength]
            if r.iconSet:
                icons = r.iconSet
                rule["icons"] = [icons.iconSet, bool(icons.reverse), icons.showValue in (None, True)] + values(icons.cfvo)
            out.append(rule)
    return sorted(out, key=lambda r: (r["range"], str(r)))


def cf_record_types(path):
    """The rule types of the sheet's CF and CF12 records, in stream order."""
    data = olefile.OleFileIO(str(path)).openstream("Workbook").read()
    at, sheets, out = 0, 0, []
    while at + 4 <= len(data):
        kind, size = struct.unpack_from("<HH", data, at)
        body = data[at + 4:at + 4 + size]
        at += 4 + size
        if kind == 0x0809 and struct.unpack_from("<H", body, 2)[0] == 0x10:
            sheets += 1
        elif sheets and kind == 0x01B1:
            out.append(("CF", body[0]))
        elif sheets and kind == 0x087A:
            out.append(("CF12", body[12]))
    return out


def sheet_records(path):
    """The records of the first worksheet substream: (type, body)."""
    data = olefile.OleFileIO(str(path)).openstream("Workbook").read()
    at, sheets, out = 0, 0, []
    while at + 4 <= len(data):
        kind, size = struct.unpack_from("<HH", data, at)
        body = data[at + 4:at + 4 + size]
        at += 4 + size
        if kind == 0x0809 and struct.unpack_from("<H", body, 2)[0] == 0x10:
            sheets += 1
        elif sheets == 1:
            out.append((kind, body))
    return out


def cfex_records(path):
    """Each CFEX record about a CF rule, read field by field as the format
    lays it out (and no reader here knows), with the CONDFMT block it names:
    its id and rule count."""
    blocks, out = {}, []
    for kind, body in sheet_records(path):
        if kind == 0x01B0:
            blocks[struct.unpack_from("<H", body, 2)[0] >> 1] = struct.unpack_from("<H", body, 0)[0]
        if kind != 0x087B:
            continue
        rt, grbit = struct.unpack_from("<HH", body, 0)
        is_cf12, block, icf, cp, _, priority, options, has_format = struct.unpack_from("<IHHBBHBB", body, 12)
        at = 26
        dxf = None
        if has_format:
            size, = struct.unpack_from("<I", body, at)
            dxf = body[at + 4:at + 4 + size]
            at += 4 + size
        template, params = body[at], body[at + 1]
        assert (rt, grbit, is_cf12, params, len(body)) == (0x087B, 1, 0, 16, at + 2 + params)
        assert block in blocks and icf < blocks[block], "a CFEX names a rule of a block before it"
        out.append({"priority": priority, "active": bool(options & 1), "stop": bool(options & 2),
                    "template": template, "dxf": dxf})
    return out


def test_every_kind_of_rule_comes_back_from_an_xls_save(tmp_path):
    source = tmp_path / "kinds.xlsx"
    make_rules(source)
    Workbook.open(str(source)).save(str(tmp_path / "kinds.xls"))
    # Cell-value and formula rules stay CF records, which every reader
    # knows; the others are CF12 records: colour scales 3, data bars 4,
    # top and bottom 5, icon sets 6, the formula-like kinds 2.
    assert cf_record_types(tmp_path / "kinds.xls") == [("CF", 1), ("CF", 2)] + [
        ("CF12", t) for t in [3, 3, 4, 6, 6, 5, 5] + [2] * 12]
    read = Workbook.open(str(tmp_path / "kinds.xls"))
    read.save(str(tmp_path / "back.xlsx"))
    assert rules_of(tmp_path / "back.xlsx") == rules_of(source)
    # And on into XLSB, stated conditions included.
    read.save(str(tmp_path / "kinds.xlsb"))
    Workbook.open(str(tmp_path / "kinds.xlsb")).save(str(tmp_path / "binary.xlsx"))
    assert rules_of(tmp_path / "binary.xlsx") == rules_of(source)


def test_a_rule_an_xls_file_cannot_hold_is_named_with_the_reason(tmp_path, caplog):
    four = ColorScale(cfvo=[FormatObject(type=t) for t in ("min", "percentile", "percentile", "max")],
                      color=[Color(rgb) for rgb in ("FFF8696B", "FFFFEB84", "FFFFEB84", "FF63BE7B")])
    four.cfvo[1].val, four.cfvo[2].val = 30, 60
    source = tmp_path / "extra.xlsx"
    make_rules(source, [("C1:C20", Rule(type="colorScale", colorScale=four)),
                        ("A70000:A70010", CellIsRule(operator="equal", formula=["1"], font=Font(bold=True)))])
    wb = Workbook.open(str(source))
    with caplog.at_level("WARNING"):
        wb.save(str(tmp_path / "extra.xls"))
    said = [r.getMessage() for r in caplog.records if r.name == "tabvell.xls.writer" and "conditional" in r.getMessage()]
    assert said == [
        "sheet 'Rules': conditional format \"colorScale\" on C1:C20 is not written: "
        "a colour scale in an XLS file has two or three colours",
        "sheet 'Rules': 1 conditional format past row 65,536 is not written: XLS holds 65,536 rows"]
    # Everything else is written.
    make_rules(tmp_path / "kinds.xlsx")
    Workbook.open(str(tmp_path / "extra.xls")).save(str(tmp_path / "back.xlsx"))
    assert rules_of(tmp_path / "back.xlsx") == rules_of(tmp_path / "kinds.xlsx")


def formats_source(path):
    """Rules whose formats carry what a CF record does not: a number
    format, alignment, stopping the rules after it."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Rules"
    for r in range(1, 21):
        ws.cell(r, 1, r)
        ws.cell(r, 2, r)
    percent = DifferentialStyle(numFmt=NumberFormat(numFmtId=200, formatCode="0.0%"), font=Font(bold=True),
                                alignment=Alignment(horizontal="center"))
    add = ws.conditional_formatting.add
    # Rules over whole columns reach past the XLS grid: they are cut at it.
    add("A1:A1048576", Rule(type="cellIs", operator="greaterThan", formula=["15"], dxf=percent, stopIfTrue=True))
    add("A1:A1048576", FormulaRule(formula=["MOD(A1,2)=0"], font=Font(italic=True)))
    add("B1:B20", CellIsRule(operator="lessThan", formula=["3"], fill=PatternFill(bgColor="FFFFC7CE",
                                                                                fill_type="solid")))
    wb.save(str(path))


def cf_rules(path):
    sheet = openpyxl.load_workbook(str(path)).worksheets[0]
    out = []
    for cf in sheet.conditional_formatting:
        for r in cf.rules:
            dxf = r.dxf
            out.append((str(cf.sqref).replace("1048576", "65536"), r.type, r.priority, bool(r.stopIfTrue),
                        list(r.formula), dxf.numFmt.formatCode if dxf and dxf.numFmt else None,
                        bool(dxf and dxf.font and dxf.font.b), bool(dxf and dxf.font and dxf.font.i),
                        dxf.alignment.horizontal if dxf and dxf.alignment else None))
    return sorted(out, key=lambda r: r[2])


def test_what_a_cf_record_does_not_carry_goes_in_its_cfex_and_comes_back(tmp_path):
    xlrd = pytest.importorskip("xlrd")
    source = tmp_path / "formats.xlsx"
    formats_source(source)
    saved = tmp_path / "formats.xls"
    Workbook.open(str(source)).save(str(saved))
    # The CF records carry only the groups their readers know: xlrd reads
    # no other (it refuses a CF record with a number format, alignment or
    # protection, however encoded).
    book = xlrd.open_workbook(str(saved), formatting_info=True)
    assert book.sheet_by_index(0).cell_value(19, 0) == 20
    # The rest is in the CFEX records: the percent rule's priority, stop
    # flag and whole format (its number format a code of its own, after the
    # block's flags), the other rules' priorities.
    extensions = cfex_records(saved)
    assert [(e["priority"], e["active"], e["stop"], e["template"]) for e in extensions] == [
        (1, True, True, 0), (2, True, False, 1), (3, True, False, 0)]
    number = extensions[0]["dxf"]
    flags, own = struct.unpack_from("<IH", number, 0)
    assert (flags >> 25 & 1, flags >> 19 & 1, own & 1) == (1, 0, 1)
    size, count, wide = struct.unpack_from("<HHB", number, 6)
    assert (size, number[11:11 + count].decode("latin-1")) == (5 + count, "0.0%")
    assert extensions[1]["dxf"] is None and extensions[2]["dxf"] is None
    Workbook.open(str(saved)).save(str(tmp_path / "back.xlsx"))

    assert cf_rules(tmp_path / "back.xlsx") == cf_rules(source)


def test_libreoffice_reads_the_rules_of_an_xls_save(tmp_path):
    # LibreOffice reads the CF records alone: each rule, its condition and
    # its font and fill come through; the number format and alignment are
    # in the CFEX record, which it does not read (it writes no number
    # format into an XLS rule itself, and reads one from a CF record only
    # as a built-in format's id, which xlrd refuses).
    source = tmp_path / "formats.xlsx"
    formats_source(source)
    Workbook.open(str(source)).save(str(tmp_path / "formats.xls"))
    libreoffice_convert(tmp_path / "formats.xls", "xlsx", tmp_path / "lo", tmp_path / "profile")
    seen = [(r[0], r[1], r[4], r[6], r[7]) for r in cf_rules(tmp_path / "lo" / "formats.xlsx")]
    assert seen == [(r[0], r[1], r[4], r[6], r[7]) for r in cf_rules(source)]

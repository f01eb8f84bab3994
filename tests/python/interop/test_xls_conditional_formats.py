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

from hostile_xls import compound_file, sheets_workbook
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


def cf_record_types(path):
    """The rule types of the sheet's CF and CF12 records, in stream order."""
    out = []
    for kind, body in sheet_records(path):
        if kind == 0x01B1:
            out.append(("CF", body[0]))
        elif kind == 0x087A:
            out.append(("CF12", body[12]))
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


def later_rules_xls():
    """An XLS file whose rules are all CONDFMT12 and CF12 records, as the
    authoring program writes a sheet's later kinds of rule: a colour scale
    and a data bar in one block, an icon set, a top-3 rule and a cell-value
    rule with number formats (their formats carrying an extension of
    colours after the block), a formula rule that applies only while
    another formula holds and stops the rules after it, and duplicate
    values."""
    rec = lambda kind, body: struct.pack("<HH", kind, len(body)) + body  # noqa: E731
    ref8 = lambda col: struct.pack("<HHHH", 0, 9, col, col)  # noqa: E731  rows 1-10 of a column

    def block(col, count, block_id):
        return rec(0x0879, struct.pack("<HH", 0x0879, 1) + ref8(col) + struct.pack("<HH", count, 1 | block_id << 1)
                   + ref8(col) + struct.pack("<H", 1) + ref8(col))

    def fmt(code, fill):
        # Number format of its own and a solid fill; then the colour
        # extension (one full colour for the fill).
        flags = (0x003FFFFF & ~(1 << 19) & ~(1 << 16) & ~(1 << 18)) | 1 << 25 | 1 << 29 | 1 << 31
        text = struct.pack("<HB", len(code), 0) + code.encode("latin-1")
        dxfn = struct.pack("<IH", flags, 1) + struct.pack("<H", 2 + len(text)) + text
        dxfn += struct.pack("<HH", 1 << 10, 0x40 | fill << 7)
        ext = struct.pack("<HHHH", 0, 0xFFFF, 0, 1) + struct.pack("<HH", 5, 20) + struct.pack("<HhI8x", 2, 0, 0x00C7CEFF)
        return struct.pack("<I", len(dxfn) + len(ext)) + dxfn + ext

    no_format = struct.pack("<IH", 0, 0)

    def cf12(col, ct, cp, f1, dxf, priority, template, params=b"", data=b"", active=b"", stop=False):
        return rec(0x087A, struct.pack("<HH", 0x087A, 1) + ref8(col) + struct.pack("<BBHH", ct, cp, len(f1), 0) + dxf
                   + f1 + struct.pack("<H", len(active)) + active
                   + struct.pack("<BHHB", 2 if stop else 0, priority, template, 16) + params.ljust(16, b"\0") + data)

    cfvo = lambda kind, number=None: struct.pack("<BH", kind, 0) + (b"" if number is None else struct.pack("<d", number))  # noqa: E731,E501
    rgb = lambda r, g, b: struct.pack("<I", 2) + bytes([r, g, b, 0xFF]) + struct.pack("<d", 0)  # noqa: E731
    scale = struct.pack("<HBBBB", 0, 0, 3, 3, 3) + cfvo(2) + struct.pack("<d", 0) + cfvo(5, 50) + struct.pack("<d", .5) \
        + cfvo(3) + struct.pack("<d", 1) + struct.pack("<d", 0) + rgb(0xF8, 0x69, 0x6B) \
        + struct.pack("<d", .5) + rgb(0xFF, 0xEB, 0x84) + struct.pack("<d", 1) + rgb(0x63, 0xBE, 0x7B)
    bar = struct.pack("<HBBBB", 0, 0, 2, 10, 90) + rgb(0x63, 0x8E, 0xC6) + cfvo(2) + cfvo(3)
    icons = struct.pack("<HBBBB", 0, 0, 3, 1, 0) + b"".join(cfvo(4, v) + struct.pack("<BI", 1, 0) for v in (0, 33, 67))
    five, true = bytes([0x1E, 5, 0]), bytes([0x1D, 1])
    body = (block(2, 2, 1) + cf12(2, 3, 0, b"", no_format, 1, 2, data=scale) + cf12(2, 4, 0, b"", no_format, 2, 3, data=bar)
            + block(3, 1, 2) + cf12(3, 6, 0, b"", no_format, 3, 4, data=icons)
            + block(4, 2, 3) + cf12(4, 5, 0, b"", fmt('0.0"%"', 0x2D), 4, 5, params=bytes([1, 3, 0]), data=b"\0\0")
            + cf12(4, 1, 5, five, fmt("0.00", 0x2C), 5, 0)
            + block(5, 2, 4) + cf12(5, 2, 0, true, fmt("@", 0x2B), 6, 1, active=true, stop=True)
            + cf12(5, 2, 0, b"", fmt("0", 0x2A), 7, 27))
    cells = b"".join(rec(0x0203, struct.pack("<HHHd", r, c, 15, r + c)) for r in range(10) for c in range(6))
    return compound_file("Workbook", sheets_workbook([cells + body]))


def later_rules_of(path):
    """Each rule as openpyxl reads it (as rules_of does), with its priority,
    number format and fill colour."""
    ws = openpyxl.load_workbook(str(path)).worksheets[0]
    formats = {}
    for cf in ws.conditional_formatting:
        for r in cf.rules:
            dxf = r.dxf
            formats[(str(cf.sqref), r.type, str(r.formula))] = (
                r.priority, dxf.numFmt.formatCode if dxf and dxf.numFmt else None,
                dxf.fill.bgColor.rgb if dxf and dxf.fill else None)
    return [(rule, formats[(rule["range"], rule["type"], str(rule["formula"]))]) for rule in rules_of(path)]


def test_rules_of_the_later_kinds_another_program_wrote_come_through_every_save(tmp_path, caplog):
    source = tmp_path / "later.xls"
    source.write_bytes(later_rules_xls())
    wb = Workbook.open(str(source))
    assert [r.rule_type for r in wb.get_sheet(0).conditional_formats] == [
        "colorScale", "dataBar", "iconSet", "top10", "cellIs", "expression", "duplicateValues"]
    with caplog.at_level("WARNING"):
        for ext in ("xlsx", "xls", "xlsb"):
            wb.save(str(tmp_path / f"direct.{ext}"))
    assert caplog.records == []
    first = later_rules_of(tmp_path / "direct.xlsx")
    assert sorted((f, r["type"], r["stop"]) for r, f in first) == [
        ((1, None, None), "colorScale", False), ((2, None, None), "dataBar", False),
        ((3, None, None), "iconSet", False), ((4, '0.0"%"', "FFFF99CC"), "top10", False),
        ((5, "0.00", "FF99CCFF"), "cellIs", False), ((6, "@", "FFFFFF99"), "expression", True),
        ((7, "0", "FFCCFFCC"), "duplicateValues", False)]
    # Each rule, its thresholds, colours and format, comes back from an XLS
    # and an XLSB save as it came from the file.
    for ext in ("xls", "xlsb"):
        Workbook.open(str(tmp_path / f"direct.{ext}")).save(str(tmp_path / f"from_{ext}.xlsx"))
        assert later_rules_of(tmp_path / f"from_{ext}.xlsx") == first, ext


def older_cfex_layout(body):
    """A CFEX body as an earlier build of this library laid it out: no
    flags word in the header, and the stop flag (1) and "a format follows"
    (2) in one word."""
    is_cf12, block, icf, cp, zero, priority, options, has_format = struct.unpack_from("<IHHBBHBB", body, 12)
    return (body[:2] + body[4:12] + struct.pack("<IHHBBHH", is_cf12, block, icf, cp, zero, priority,
                                                (1 if options & 2 else 0) | (2 if has_format else 0)) + body[26:])


def test_cfex_records_an_earlier_build_saved_still_give_their_formats(tmp_path):
    source = tmp_path / "formats.xlsx"
    formats_source(source)
    saved = tmp_path / "formats.xls"
    Workbook.open(str(source)).save(str(saved))
    data = olefile.OleFileIO(str(saved)).openstream("Workbook").read()
    out, at, rewritten = bytearray(), 0, 0
    while at < len(data):
        kind, size = struct.unpack_from("<HH", data, at)
        body = data[at + 4:at + 4 + size]
        if kind == 0x087B:
            body = older_cfex_layout(body)
            rewritten += 1
        out += struct.pack("<HH", kind, len(body)) + body
        at += 4 + size
    # One sheet, its CFEX records after its cells: no offset the stream
    # holds moves.
    assert rewritten == 3 and data.count(struct.pack("<H", 0x0085)) >= 1
    older = tmp_path / "older.xls"
    older.write_bytes(compound_file("Workbook", bytes(out) + bytes(max(0, 4096 - len(out)))))
    Workbook.open(str(older)).save(str(tmp_path / "back.xlsx"))
    assert cf_rules(tmp_path / "back.xlsx") == cf_rules(source)

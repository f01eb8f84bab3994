"""Hostile and damaged XLSX packages, built in code and small on disk: a raw
zip writer that writes exactly what it is told (repeated names, sizes that
lie, deflate streams made once and repeated) and the packages the hostile
input tests open."""

import random
import struct
import zlib

SHEET_CONTENT_TYPE = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"
SST_CONTENT_TYPE = "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"


def content_types(overrides):
    return ('<?xml version="1.0" encoding="UTF-8"?>'
            '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>'
            '<Override PartName="/xl/workbook.xml" '
            'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>' +
            "".join(f'<Override PartName="/{p}" ContentType="{t}"/>' for p, t in overrides) +
            '</Types>').encode()
PACKAGE_RELS = (
    b'<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    b'<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
    b'officeDocument" Target="xl/workbook.xml"/></Relationships>')
WORKSHEET_TYPE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet"
SST_TYPE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings"
MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
R_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


class Entry:
    """One zip entry: its name, the bytes stored for it, the compression
    method (0 stored, 8 deflated) and what the directory declares."""

    def __init__(self, name, stored, method, crc, size):
        self.name = name.encode() if isinstance(name, str) else name
        self.stored = stored
        self.method = method
        self.crc = crc
        self.size = size
        self.declared_compressed = len(stored)


def deflated(name, data):
    c = zlib.compressobj(6, zlib.DEFLATED, -15)
    return Entry(name, c.compress(data) + c.flush(), 8, zlib.crc32(data), len(data))


def stored(name, data):
    return Entry(name, data, 0, zlib.crc32(data), len(data))


def repeated(name, head, block, times, tail, checksum=True):
    """A deflated entry of head + block * times + tail whose block is
    compressed once and its compressed bytes repeated: each copy starts
    afresh (a full flush), so the stream stays valid while being built in
    milliseconds, however large it inflates. Without `checksum` the entry
    declares none (for a part that must be refused long before its end)."""
    c = zlib.compressobj(6, zlib.DEFLATED, -15)
    start = c.compress(head) + c.flush(zlib.Z_FULL_FLUSH)
    c2 = zlib.compressobj(6, zlib.DEFLATED, -15)
    middle = c2.compress(block) + c2.flush(zlib.Z_FULL_FLUSH)
    c3 = zlib.compressobj(6, zlib.DEFLATED, -15)
    end = c3.compress(tail) + c3.flush()
    crc = 0
    if checksum:
        crc = zlib.crc32(head)
        for _ in range(times):
            crc = zlib.crc32(block, crc)
        crc = zlib.crc32(tail, crc)
    return Entry(name, start + middle * times + end, 8, crc & 0xFFFFFFFF,
                 len(head) + len(block) * times + len(tail))


def zip_bytes(entries):
    out = bytearray()
    central = bytearray()
    for e in entries:
        offset = len(out)
        size = e.size & 0xFFFFFFFF
        header = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, e.method, 0, 0x21, e.crc,
                             e.declared_compressed & 0xFFFFFFFF, size, len(e.name), 0)
        out += header + e.name + e.stored
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, e.method, 0, 0x21, e.crc,
                               e.declared_compressed & 0xFFFFFFFF, size, len(e.name), 0, 0, 0, 0, 0,
                               offset) + e.name
    cd_offset = len(out)
    out += central
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central), cd_offset, 0)
    return bytes(out)


def workbook_entries(sheets, extra_rels="", with_sst=False, after_sheets=""):
    """The parts of a workbook whose sheets are (name, zip path) pairs; the
    sheet parts themselves are the caller's. `after_sheets` follows the
    list of sheets in the workbook part."""
    book = (f'<workbook xmlns="{MAIN_NS}" xmlns:r="{R_NS}"><sheets>' +
            "".join(f'<sheet name="{n}" sheetId="{i + 1}" r:id="rId{i + 1}"/>' for i, (n, _) in enumerate(sheets)) +
            "</sheets>" + after_sheets + "</workbook>")
    rels = ('<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
            "".join(f'<Relationship Id="rId{i + 1}" Type="{WORKSHEET_TYPE}" Target="/{p}"/>'
                    for i, (_, p) in enumerate(sheets)) +
            (f'<Relationship Id="rIdS" Type="{SST_TYPE}" Target="sharedStrings.xml"/>' if with_sst else "") +
            extra_rels + "</Relationships>")
    overrides = [(p, SHEET_CONTENT_TYPE) for _, p in sheets]
    if with_sst:
        overrides.append(("xl/sharedStrings.xml", SST_CONTENT_TYPE))
    return [stored("[Content_Types].xml", content_types(overrides)), stored("_rels/.rels", PACKAGE_RELS),
            deflated("xl/workbook.xml", book.encode()), deflated("xl/_rels/workbook.xml.rels", rels.encode())]


def sheet_xml(body, before=""):
    return f'<worksheet xmlns="{MAIN_NS}">{before}<sheetData>{body}</sheetData></worksheet>'.encode()


def one_sheet(sheet_entry_or_xml):
    entry = sheet_entry_or_xml
    if isinstance(entry, bytes):
        entry = deflated("xl/worksheets/sheet1.xml", entry)
    return zip_bytes(workbook_entries([("Sheet1", "xl/worksheets/sheet1.xml")]) + [entry])


# --- the hostile packages --------------------------------------------------------

def long_token(blocks=2048):
    """One attribute of 128 MB (`blocks` of 64 KiB) in a file of a few MB:
    the text of the attribute varies enough that it is no decompression
    bomb."""
    rng = random.Random(7)
    alphabet = b"ABCDEFGHIJ"
    # 64 KiB of runs of letters, each run 60 to 200 long: about 40 to 1.
    block = bytearray()
    while len(block) < 65536:
        block += alphabet[rng.randrange(10):][:1] * rng.randrange(60, 200)
    block = bytes(block[:65536])
    head = f'<worksheet xmlns="{MAIN_NS}"><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>x</t></is></c>' \
           f'</row></sheetData><sheetPr codeName="'.encode()
    tail = b'"/></worksheet>'
    return one_sheet(repeated("xl/worksheets/sheet1.xml", head, block, blocks, tail))


def lying_bomb(megabytes=1024):
    """A sheet that inflates to a gigabyte from a megabyte, whose directory
    says it is a few bytes inflated and gigabytes compressed."""
    head = sheet_xml("").replace(b"</sheetData></worksheet>", b"")
    entry = repeated("xl/worksheets/sheet1.xml", head, b" " * (1 << 20), megabytes, b"</sheetData></worksheet>",
                     checksum=False)
    entry.size = 100
    entry.declared_compressed = 0xFFFFFFF0
    return one_sheet(entry)


def many_part_bomb(parts=1000, blocks=152):
    """A thousand sheets of 9.5 MB (`blocks` of 64 KiB) each, every one
    below the limits of a part, ten gigabytes in all."""
    head = sheet_xml("").replace(b"</sheetData></worksheet>", b"")
    one = repeated("x", head, b" " * (1 << 16), blocks, b"</sheetData></worksheet>")
    sheets = [(f"S{i}", f"xl/worksheets/sheet{i}.xml") for i in range(parts)]
    entries = workbook_entries(sheets)
    for _, path in sheets:
        e = Entry(path, one.stored, 8, one.crc, one.size)
        entries.append(e)
    return zip_bytes(entries)


def many_columns(count=1_000_000):
    """A million column definitions each over every column of the sheet."""
    rng = random.Random(3)
    lines = b"".join(f'<col min="1" max="16384" width="{rng.uniform(1, 90):.2f}" customWidth="1"/>'.encode()
                     for _ in range(1000))
    head = f'<worksheet xmlns="{MAIN_NS}"><cols>'.encode()
    tail = b'</cols><sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData></worksheet>'
    return one_sheet(repeated("xl/worksheets/sheet1.xml", head, lines, count // 1000, tail))


def rows_outside():
    body = ('<row r="0"><c><v>1</v></c><c r="B1"><v>2</v></c></row>'
            '<row r="3"><c r="A3"><v>3</v></c></row>'
            '<row r="1048577"><c><v>4</v></c></row>'
            '<row r="99999999999"><c><v>5</v></c></row>'
            '<row r="-2"><c><v>6</v></c></row>'
            '<row r="1048576"><c r="A1048576"><v>7</v></c></row>')
    return one_sheet(sheet_xml(body))


def skips_inside():
    """Two sheets holding one of each thing a sheet's read passes over beside
    what it keeps (A1 on each): cells whose reference names no cell, cells
    after column XFD, merges and a hyperlink over no range, filter columns
    without what they need, and (on the second) an auto filter over no
    range; defined names without formula text or without a name, and a
    worksheet part the workbook part lists no sheet of."""
    def worksheet(rows, after):
        return f'<worksheet xmlns="{MAIN_NS}"><sheetData>{rows}</sheetData>{after}</worksheet>'.encode()
    first = worksheet(
        '<row r="1"><c r="A1"><v>1</v></c><c r="A0"><v>2</v></c><c r="XFE1"><v>3</v></c></row>'
        '<row r="2"><c r="XFD2"><v>4</v></c><c><v>5</v></c><c><v>6</v></c></row>',
        '<autoFilter ref="A1:C9"><filterColumn><filters><filter val="1"/></filters></filterColumn>'
        '<filterColumn colId="1"><top10/></filterColumn><filterColumn colId="2"><dynamicFilter/></filterColumn>'
        '</autoFilter><mergeCells count="2"><mergeCell ref="A1:nowhere"/><mergeCell ref="B5:C6"/></mergeCells>'
        '<hyperlinks><hyperlink ref="not a cell" location="Sheet2!A1"/></hyperlinks>')
    second = worksheet('<row r="1"><c r="A1"><v>7</v></c></row>', '<autoFilter ref="A:nowhere"/>')
    names = ('<definedNames><definedName name="Kept">Data!$A$1</definedName><definedName name="Empty"/>'
             '<definedName name="Blank"> </definedName><definedName>Data!$B$1</definedName></definedNames>')
    unlisted = f'<Relationship Id="rIdX" Type="{WORKSHEET_TYPE}" Target="/xl/worksheets/sheet3.xml"/>'
    entries = workbook_entries([("Data", "xl/worksheets/sheet1.xml"), ("Other", "xl/worksheets/sheet2.xml")],
                               extra_rels=unlisted, after_sheets=names)
    entries += [deflated("xl/worksheets/sheet1.xml", first), deflated("xl/worksheets/sheet2.xml", second),
                deflated("xl/worksheets/sheet3.xml", worksheet('<row r="1"><c r="A1"><v>8</v></c></row>', ""))]
    return zip_bytes(entries)


def xlsb_skips_inside():
    """The XLSB form: a row numbered past the sheet (with its cell), a cell
    past the last column, and a hyperlink at no cell, beside A1."""
    xb = _xlsb_book()
    data = (xb.row_header(0) + xb.cell_record(0, 1.0, None) + xb.cell_record(16384, 2.0, None) +
            xb.row_header(1048576) + xb.cell_record(0, 3.0, None) + xb.row_header(1048577))
    link = xb.record(494, struct.pack("<IIII", 1048576, 1048576, 0, 0) + xb.wide("") + xb.wide("Data!A1") +
                     xb.wide("") + xb.wide("here"))
    book = xb.Book()
    book.add_sheet("Data", data=data, trailer=link)
    return book.to_bytes()


def duplicate_entries():
    first = deflated("xl/worksheets/sheet1.xml", sheet_xml('<row r="1"><c r="A1" t="inlineStr"><is><t>first</t>'
                                                          '</is></c></row>'))
    last = deflated("xl/worksheets/sheet1.xml", sheet_xml('<row r="1"><c r="A1" t="inlineStr"><is><t>last</t>'
                                                         '</is></c></row>'))
    return zip_bytes(workbook_entries([("Sheet1", "xl/worksheets/sheet1.xml")]) + [first, last])


def missing_sheet(keep_first=True):
    sheets = [("Kept", "xl/worksheets/sheet1.xml"), ("Gone", "xl/worksheets/sheet2.xml")]
    entries = workbook_entries(sheets)
    if keep_first:
        entries.append(deflated("xl/worksheets/sheet1.xml", sheet_xml('<row r="1"><c r="A1"><v>1</v></c></row>')))
    return zip_bytes(entries)


def not_utf8():
    """Latin-1 text in the shared strings, in an inline string and in the
    target of a hyperlink."""
    sst = f'<sst xmlns="{MAIN_NS}" count="1" uniqueCount="1"><si><t>caf\xe9 au lait</t></si></sst>'.encode("latin-1")
    sheet = (f'<worksheet xmlns="{MAIN_NS}" xmlns:r="{R_NS}"><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c>'
             '<c r="B1" t="inlineStr"><is><t>na\xefve \xff</t></is></c></row></sheetData>'
             '<hyperlinks><hyperlink ref="C1" r:id="rId1"/></hyperlinks></worksheet>').encode("latin-1")
    rels = ('<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
            'hyperlink" Target="https://example.com/caf\xe9" TargetMode="External"/></Relationships>').encode("latin-1")
    return zip_bytes(workbook_entries([("Sheet1", "xl/worksheets/sheet1.xml")], with_sst=True) +
                     [deflated("xl/sharedStrings.xml", sst), deflated("xl/worksheets/sheet1.xml", sheet),
                      deflated("xl/worksheets/_rels/sheet1.xml.rels", rels)])


def many_cells(sheets=4, rows=32000):
    """A valid workbook of 10 MB: sheets of random numbers, each part large
    enough to be inflated ahead of its reader and read in blocks side by
    side. Rows are drawn from a thousand made once, so that it is built in a
    fraction of a second yet compresses as real data does."""
    rng = random.Random(5)
    pool = ["<row>" + "".join(f"<c><v>{rng.random():.12g}</v></c>" for _ in range(10)) + "</row>"
            for _ in range(1000)]
    entries = workbook_entries([(f"S{s + 1}", f"xl/worksheets/sheet{s + 1}.xml") for s in range(sheets)])
    for s in range(sheets):
        data = sheet_xml("".join(pool[rng.randrange(1000)] for _ in range(rows)))
        c = zlib.compressobj(1, zlib.DEFLATED, -15)
        entries.append(Entry(f"xl/worksheets/sheet{s + 1}.xml", c.compress(data) + c.flush(), 8, zlib.crc32(data),
                             len(data)))
    return zip_bytes(entries)


REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
VML_NS = ('xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office" '
          'xmlns:x="urn:schemas-microsoft-com:office:excel"')
DRAWING_NS = ('xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" '
              'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
              f'xmlns:r="{R_NS}"')


def rels_xml(*rels):
    """A relationships part of (id, type, target) triples; a type without a
    scheme is one of the office document's."""
    return ('<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
            "".join(f'<Relationship Id="{i}" Type="{t if ":" in t else REL + t}" Target="{target}"/>'
                    for i, t, target in rels) + "</Relationships>").encode()


def note_shape(shape_id, row, col):
    return (f'<v:shape id="_x0000_s{shape_id}" type="#_x0000_t202"><x:ClientData ObjectType="Note">'
            f'<x:Anchor>2, 15, 1, 10, 4, 15, 5, 4</x:Anchor><x:Visible/><x:Row>{row}</x:Row>'
            f'<x:Column>{col}</x:Column></x:ClientData></v:shape>')


def anchored(body, row):
    return (f'<xdr:twoCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>{row}</xdr:row>'
            f'<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>4</xdr:col><xdr:colOff>0</xdr:colOff>'
            f'<xdr:row>{row + 5}</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>{body}<xdr:clientData/>'
            '</xdr:twoCellAnchor>')


def chart_ex_frame(rel_id):
    return ('<xdr:graphicFrame macro=""><xdr:nvGraphicFramePr><xdr:cNvPr id="2" name="Funnel"/>'
            '<xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/>'
            '</xdr:xfrm><a:graphic><a:graphicData uri="http://schemas.microsoft.com/office/drawing/2014/chartex">'
            f'<cx:chart xmlns:cx="http://schemas.microsoft.com/office/drawing/2014/chartex" r:id="{rel_id}"/>'
            '</a:graphicData></a:graphic></xdr:graphicFrame>')


def shape(name):
    return (f'<xdr:sp macro="" textlink=""><xdr:nvSpPr><xdr:cNvPr id="3" name="{name}"/><xdr:cNvSpPr/></xdr:nvSpPr>'
            '<xdr:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="100" cy="100"/></a:xfrm>'
            '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></xdr:spPr></xdr:sp>')


def damaged_secondary_parts():
    """One sheet whose every secondary part is damaged in its own way, and
    the parts still readable beside them: a comments part cut off after its
    first note, a VML drawing with bytes that are not UTF-8, a table part
    that names no range, a control-properties part that is no XML, a
    drawing part whose entry fails its checksum, and a drawing part with a
    shape beside a chartEx frame whose part is cut short."""
    sheet = (f'<worksheet xmlns="{MAIN_NS}" xmlns:r="{R_NS}"><sheetData><row r="1"><c r="A1"><v>7</v></c></row>'
             '</sheetData><drawing r:id="rId5"/><legacyDrawing r:id="rId2"/>'
             '<controls><control shapeId="1026" r:id="rId4" name="Button 1"></control></controls>'
             '<tableParts count="1"><tablePart r:id="rId3"/></tableParts></worksheet>').encode()
    sheet_rels = rels_xml(("rId1", "comments", "../comments1.xml"), ("rId2", "vmlDrawing", "../drawings/vml1.vml"),
                          ("rId3", "table", "../tables/table1.xml"), ("rId4", "ctrlProp", "../ctrlProps/ctrlProp1.xml"),
                          ("rId5", "drawing", "../drawings/drawing1.xml"),
                          ("rId6", "drawing", "../drawings/drawing2.xml"))
    comments = (f'<comments xmlns="{MAIN_NS}"><authors><author>Ann</author></authors><commentList>'
                '<comment ref="B2" authorId="0"><text><t>kept</t></text></comment>'
                '<comment ref="C3" authorId="0"><text><t>lost</t></tex></comment></commentList></comments>').encode()
    vml = (f'<xml {VML_NS}>' + note_shape(1025, 1, 1) +
           '<v:shape id="_x0000_s1026" alt="caf\xe9"><x:ClientData ObjectType="Button">'
           '<x:Anchor>1, 0, 1, 0, 2, 0, 2, 0</x:Anchor></x:ClientData></v:shape></xml>').encode("latin-1")
    table = f'<table xmlns="{MAIN_NS}" id="1" name="T" displayName="T" ref="nonsense"/>'.encode()
    drawing1 = f'<xdr:wsDr {DRAWING_NS}>{anchored(shape("Lost"), 1)}</xdr:wsDr>'.encode()
    broken = deflated("xl/drawings/drawing1.xml", drawing1)
    broken.crc ^= 1
    drawing2 = f'<xdr:wsDr {DRAWING_NS}>{anchored(shape("Kept"), 1)}{anchored(chart_ex_frame("rId1"), 8)}</xdr:wsDr>'
    chart_ex = b'<cx:chartSpace xmlns:cx="http://schemas.microsoft.com/office/drawing/2014/chartex"><cx:chart>'
    types = [("xl/worksheets/sheet1.xml", SHEET_CONTENT_TYPE),
             ("xl/comments1.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml"),
             ("xl/drawings/vml1.vml", "application/vnd.openxmlformats-officedocument.vmlDrawing"),
             ("xl/tables/table1.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml"),
             ("xl/ctrlProps/ctrlProp1.xml", "application/vnd.ms-excel.controlproperties+xml"),
             ("xl/drawings/drawing1.xml", "application/vnd.openxmlformats-officedocument.drawing+xml"),
             ("xl/drawings/drawing2.xml", "application/vnd.openxmlformats-officedocument.drawing+xml"),
             ("xl/charts/chartEx1.xml", "application/vnd.ms-office.chartex+xml")]
    entries = workbook_entries([("Sheet1", "xl/worksheets/sheet1.xml")])
    entries[0] = stored("[Content_Types].xml", content_types(types))
    return zip_bytes(entries + [
        deflated("xl/worksheets/sheet1.xml", sheet), deflated("xl/worksheets/_rels/sheet1.xml.rels", sheet_rels),
        deflated("xl/comments1.xml", comments), deflated("xl/drawings/vml1.vml", vml),
        deflated("xl/tables/table1.xml", table), deflated("xl/ctrlProps/ctrlProp1.xml", b"\x00not xml"),
        broken, deflated("xl/drawings/drawing2.xml", drawing2.encode()),
        deflated("xl/drawings/_rels/drawing2.xml.rels",
                 rels_xml(("rId1", "http://schemas.microsoft.com/office/2014/relationships/chartEx",
                           "../charts/chartEx1.xml"))),
        deflated("xl/charts/chartEx1.xml", chart_ex)])


def damaged_xlsb_parts():
    """The XLSB form: a sheet whose comments part (in XML form) is cut off
    after its first note, whose VML drawing holds bytes that are not UTF-8,
    whose table part holds no table, and whose drawing part shows a shape
    beside a chartEx frame whose part is cut short."""
    import sys
    from pathlib import Path
    sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "fixtures" / "xlsb"))
    import xlsb_build
    book = xlsb_build.Book()
    book.add_sheet("Sheet1", rows=[[7]])
    comments = (f'<comments xmlns="{MAIN_NS}"><authors><author>Ann</author></authors><commentList>'
                '<comment ref="B2" authorId="0"><text><t>kept</t></text></comment>'
                '<comment ref="C3" authorId="0"><text><t>lost</t></tex></comment></commentList></comments>').encode()
    vml = (f'<xml {VML_NS}>' + note_shape(1025, 1, 1).replace('type="#_x0000_t202"', 'alt="caf\xe9"') +
           '</xml>').encode("latin-1")
    drawing = f'<xdr:wsDr {DRAWING_NS}>{anchored(shape("Kept"), 1)}{anchored(chart_ex_frame("rId1"), 8)}</xdr:wsDr>'
    book.extra.update({
        "xl/worksheets/_rels/sheet1.bin.rels": rels_xml(
            ("rId1", "comments", "../comments1.xml"), ("rId2", "vmlDrawing", "../drawings/vml1.vml"),
            ("rId3", "table", "../tables/table1.bin"), ("rId4", "drawing", "../drawings/drawing1.xml")),
        "xl/comments1.xml": comments,
        "xl/drawings/vml1.vml": vml,
        "xl/tables/table1.bin": b"\x01\x02garbage",
        "xl/drawings/drawing1.xml": drawing.encode(),
        "xl/drawings/_rels/drawing1.xml.rels": rels_xml(
            ("rId1", "http://schemas.microsoft.com/office/2014/relationships/chartEx", "../charts/chartEx1.xml")),
        "xl/charts/chartEx1.xml": b'<cx:chartSpace xmlns:cx="http://schemas.microsoft.com/office/drawing/2014/'
                                  b'chartex"><cx:chart>',
    })
    return book.to_bytes()


def data_tables(sheets=20, rows=65536, columns=16, long_input=True):
    """`sheets` sheets, each one data table over `rows` x `columns` cells
    (a million) of which the part gives none; with `long_input` the first
    table's input is a long text that names no cell."""
    ref = f"A2:{chr(ord('A') + columns - 1)}{rows + 1}"
    names = [(f"S{i + 1}", f"xl/worksheets/sheet{i + 1}.xml") for i in range(sheets)]
    entries = workbook_entries(names)
    for i, (_, path) in enumerate(names):
        given = "Q" * 20000 if i == 0 and long_input else "Q1"
        body = (f'<row r="1"><c r="A1"><v>{i}</v></c></row><row r="2"><c r="A2"><f t="dataTable" ref="{ref}" '
                f'dt2D="0" dtr="0" r1="{given}"/></c></row>')
        entries.append(deflated(path, sheet_xml(body)))
    return zip_bytes(entries)


def note_boxes(boxes=400_000, notes=10, cut=False):
    """A sheet with `notes` notes (B1 to B`notes`) whose VML drawing holds
    `boxes` note boxes, nearly all of cells without a note, the boxes of
    the notes last. It compresses as real VML does. With `cut`, the VML
    part of a few boxes stops inside one."""
    comments = (f'<comments xmlns="{MAIN_NS}"><authors><author>A</author></authors><commentList>' +
                "".join(f'<comment ref="B{r + 1}" authorId="0"><text><t>note {r}</t></text></comment>'
                        for r in range(notes)) + "</commentList></comments>").encode()
    rng = random.Random(11)
    shapes = [note_shape(1025 + i, notes + rng.randrange(1_000_000), rng.randrange(16384)) for i in range(boxes)]
    shapes += [note_shape(1025 + boxes + r, r, 1) for r in range(notes)]
    vml = f'<xml {VML_NS}>{"".join(shapes)}</xml>'.encode()
    if cut:
        vml = vml[:vml.index(b"<x:Row>", vml.index(b"_x0000_s" + str(1025 + boxes).encode()))]
    sheet = (f'<worksheet xmlns="{MAIN_NS}" xmlns:r="{R_NS}"><sheetData><row r="1"><c r="A1"><v>1</v></c></row>'
             '</sheetData><legacyDrawing r:id="rId2"/></worksheet>').encode()
    types = [("xl/worksheets/sheet1.xml", SHEET_CONTENT_TYPE),
             ("xl/comments1.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml"),
             ("xl/drawings/vml1.vml", "application/vnd.openxmlformats-officedocument.vmlDrawing")]
    entries = workbook_entries([("Sheet1", "xl/worksheets/sheet1.xml")])
    entries[0] = stored("[Content_Types].xml", content_types(types))
    c = zlib.compressobj(1, zlib.DEFLATED, -15)
    vml_entry = Entry("xl/drawings/vml1.vml", c.compress(vml) + c.flush(), 8, zlib.crc32(vml), len(vml))
    return zip_bytes(entries + [
        deflated("xl/worksheets/sheet1.xml", sheet),
        deflated("xl/worksheets/_rels/sheet1.xml.rels",
                 rels_xml(("rId1", "comments", "../comments1.xml"), ("rId2", "vmlDrawing", "../drawings/vml1.vml"))),
        deflated("xl/comments1.xml", comments), vml_entry])


def cut_note_boxes():
    return note_boxes(boxes=3, notes=2, cut=True)


def deflated_best(package):
    """The package (zip bytes) with each entry deflated at the best level."""
    import io
    import zipfile
    with zipfile.ZipFile(io.BytesIO(package)) as z:
        entries = []
        for name in z.namelist():
            part = z.read(name)
            c = zlib.compressobj(9, zlib.DEFLATED, -15)
            entries.append(Entry(name, c.compress(part) + c.flush(), 8, zlib.crc32(part), len(part)))
    return zip_bytes(entries)


def _xlsb_book():
    import sys
    from pathlib import Path
    sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "fixtures" / "xlsb"))
    import xlsb_build
    return xlsb_build


def xlsb_blank_cells(rows=3000, columns=1000):
    """A valid XLSB sheet of rows x columns blank cells with a style (three
    million), whose records differ by a byte or two: 30 MB that compress
    140 to 1."""
    xb = _xlsb_book()
    row = b"".join(xb.record(xb.CELL_BLANK, xb.cell(c, 1)) for c in range(columns))
    data = b"".join(xb.row_header(r) + row for r in range(rows))
    book = xb.Book()
    book.style(14)
    book.add_sheet("Blank", data=xb.ws_dim(0, rows - 1, 0, columns - 1) + data)
    return deflated_best(book.to_bytes())


def xlsb_linking(records):
    """An XLSB workbook linking one other book, whose link part holds
    `records` after the link's first record (a book, its path by the
    relationship rId1) and before its last."""
    xb = _xlsb_book()
    link_rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/externalLink"
    book = xb.Book()
    book.add_sheet("S", rows=[[1.0]])
    book.names = (xb.record(355, xb.wide("rIdLink")) +
                  xb.record(362, struct.pack("<I", 1) + struct.pack("<III", 0, 0, 0)))
    book.workbook_rels.append(("rIdLink", link_rel, "externalLinks/externalLink1.bin"))
    book.overrides["xl/externalLinks/externalLink1.bin"] = "application/vnd.ms-excel.externalLink"
    part = xb.record(360, struct.pack("<H", 0) + xb.wide("rId1")) + records + xb.record(588)
    book.extra["xl/externalLinks/externalLink1.bin"] = part
    book.extra["xl/externalLinks/_rels/externalLink1.bin.rels"] = rels_xml(
        ("rId1", "externalLinkPath", "Other.xlsb")).replace(b'"/>', b'" TargetMode="External"/>')
    return book.to_bytes()


def xlsb_link_names(names=2_000_000):
    """An XLSB workbook linking one other book whose link part lists
    `names` names without text: some tens of KB inflating over 500 times."""
    xb = _xlsb_book()
    return xlsb_linking(xb.record(359, struct.pack("<I", 1) + xb.wide("Data")) + xb.record(577, xb.wide("")) * names)


def xlsb_link_sheets(sheets=2_000_000):
    """The link part names `sheets` sheets without text in one record of
    8 MB: a part read whole, which inflates no further while its names are
    made."""
    xb = _xlsb_book()
    return xlsb_linking(xb.record(359, struct.pack("<I", sheets) + bytes(4 * sheets)))


def xlsb_link_cells(cells=4_000_000):
    """The link caches `cells` numbers of one sheet, one row each (rows
    past the grid wrap to its top)."""
    xb = _xlsb_book()
    block = b"".join(xb.record(366, struct.pack("<I", r)) + xb.record(368, struct.pack("<Id", 0, r * 0.5))
                     for r in range(1000))
    return xlsb_linking(xb.record(359, struct.pack("<I", 1) + xb.wide("Data")) + xb.record(363, b"\0\0\0\0\0") +
                        block * (cells // 1000) + xb.record(364))


def xlsb_link_tables(tables=3_000_000):
    """The link opens the cache of its last sheet (far past the one it
    names) again and again, each time without a cell."""
    xb = _xlsb_book()
    return xlsb_linking(xb.record(359, struct.pack("<I", 1) + xb.wide("Data")) +
                        (xb.record(363, struct.pack("<IB", 65535, 0)) + xb.record(364)) * tables)


def xlsb_row_headers(rows=3_000_000, heights=True, order="up"):
    """A sheet of `rows` row headers without cells: in increasing order
    from the first row (the rows past the grid's last among them), in
    decreasing order over the grid again and again ("down"), or at random
    rows ("random"). With `heights`, each states one of a dozen heights,
    set by hand or fitted, and some are hidden or outlined."""
    xb = _xlsb_book()
    rng = random.Random(13)
    pool = []
    for _ in range(16):
        twips = rng.randrange(200, 800) if heights else 0
        flags = rng.choice((0x00, 0x20, 0x10, 0x03)) if heights else 0
        pool.append((twips, flags))
    if order == "up":
        numbers = range(rows)
    elif order == "down":
        numbers = ((rows - 1 - i) % 1048576 for i in range(rows))
    else:
        numbers = (rng.randrange(1048576) for _ in range(rows))
    data = b"".join(xb.record(xb.ROW_HDR, struct.pack("<IIHBB", r, 0, pool[r % 13][0], 0, pool[r % 13][1]) +
                              bytes(4) + struct.pack("<I", 0)) for r in numbers)
    book = xb.Book()
    book.add_sheet("Rows", data=data)
    return deflated_best(book.to_bytes())


def xlsb_rows_down():
    return xlsb_row_headers(order="down")


def xlsb_rows_random():
    return xlsb_row_headers(rows=2_000_000, order="random")


def external_control_properties():
    """A sheet whose two form controls name control-properties parts outside
    the package: one relationship says TargetMode="External", the other is
    a URL without it. The controls' VML shapes are in the package."""
    sheet = (f'<worksheet xmlns="{MAIN_NS}" xmlns:r="{R_NS}"><sheetData><row r="1"><c r="A1"><v>7</v></c></row>'
             '</sheetData><legacyDrawing r:id="rId1"/><controls>'
             '<control shapeId="1025" r:id="rId2" name="Button 1"></control>'
             '<control shapeId="1026" r:id="rId3" name="Box"></control>'
             '</controls></worksheet>').encode()
    sheet_rels = rels_xml(("rId1", "vmlDrawing", "../drawings/vml1.vml"),
                          ("rId2", "ctrlProp", "https://example.com/ctrlProp1.xml"),
                          ("rId3", "ctrlProp", "https://example.com/ctrlProp2.xml"))
    sheet_rels = sheet_rels.replace(b'ctrlProp1.xml"/>', b'ctrlProp1.xml" TargetMode="External"/>')
    vml = (f'<xml {VML_NS}>' + "".join(
        f'<v:shape id="_x0000_s{i}"><x:ClientData ObjectType="{kind}"><x:Anchor>1, 0, {r}, 0, 2, 0, {r + 1}, 0'
        '</x:Anchor></x:ClientData></v:shape>' for i, kind, r in ((1025, "Button", 1), (1026, "Checkbox", 4))) +
        '</xml>').encode()
    types = [("xl/worksheets/sheet1.xml", SHEET_CONTENT_TYPE),
             ("xl/drawings/vml1.vml", "application/vnd.openxmlformats-officedocument.vmlDrawing")]
    entries = workbook_entries([("Sheet1", "xl/worksheets/sheet1.xml")])
    entries[0] = stored("[Content_Types].xml", content_types(types))
    return zip_bytes(entries + [
        deflated("xl/worksheets/sheet1.xml", sheet), deflated("xl/worksheets/_rels/sheet1.xml.rels", sheet_rels),
        deflated("xl/drawings/vml1.vml", vml)])


DAMAGED_DOCUMENT_TYPE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocumen"


def damaged_root_type():
    """A workbook whose package relationship to it has a damaged type (the
    workbook is found by its content type), beside document properties."""
    entries = workbook_entries([("Sheet1", "xl/worksheets/sheet1.xml")], with_sst=True)
    core_type = "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties"
    entries[0] = stored("[Content_Types].xml", content_types([
        ("xl/worksheets/sheet1.xml", SHEET_CONTENT_TYPE), ("xl/sharedStrings.xml", SST_CONTENT_TYPE),
        ("docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml")]))
    entries[1] = stored("_rels/.rels", rels_xml(("rId1", DAMAGED_DOCUMENT_TYPE, "xl/workbook.xml"),
                                                ("rId2", core_type, "docProps/core.xml")))
    props = (b'<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/'
             b'core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:creator>Ann</dc:creator>'
             b'</cp:coreProperties>')
    sst = f'<sst xmlns="{MAIN_NS}" count="1" uniqueCount="1"><si><t>kept</t></si></sst>'.encode()
    return zip_bytes(entries + [
        deflated("xl/worksheets/sheet1.xml", sheet_xml('<row r="1"><c r="A1" t="s"><v>0</v></c></row>')),
        deflated("xl/sharedStrings.xml", sst), deflated("docProps/core.xml", props)])


def xlsb_damaged_root_type():
    """The XLSB form of damaged_root_type."""
    import io
    import zipfile
    xb = _xlsb_book()
    book = xb.Book()
    book.add_sheet("Sheet1", rows=[[7.0]])
    out = io.BytesIO()
    with zipfile.ZipFile(io.BytesIO(book.to_bytes())) as z, zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as w:
        for name in z.namelist():
            data = z.read(name)
            if name == "_rels/.rels":
                data = data.replace(b"relationships/officeDocument", b"relationships/officeDocumen")
            w.writestr(name, data)
    return out.getvalue()


def many_note_boxes():
    """A million note boxes behind 10 notes: 11 MB that inflate 58 times."""
    return note_boxes(boxes=1_000_000)


def shared_long_text(cells=12_000, length=1 << 20):
    """`cells` cells naming one shared string of `length` characters."""
    sst = f'<sst xmlns="{MAIN_NS}" count="{cells}" uniqueCount="1"><si><t>{"x" * length}</t></si></sst>'.encode()
    body = "".join(f'<row r="{r + 1}"><c r="A{r + 1}" t="s"><v>0</v></c></row>' for r in range(cells))
    return zip_bytes(workbook_entries([("Sheet1", "xl/worksheets/sheet1.xml")], with_sst=True) + [
        deflated("xl/worksheets/sheet1.xml", sheet_xml(body)), deflated("xl/sharedStrings.xml", sst)])


def many_notes(notes=1 << 20):
    """`notes` notes, one a cell down column A (no VML drawing places them:
    each takes the default box)."""
    return notes_package("".join(f'<comment ref="A{r + 1}" authorId="0"><text><t>n</t></text></comment>'
                                 for r in range(notes)))


def notes_package(comment_list, authors="<author>A</author>"):
    """A workbook whose one sheet has the notes part of `comment_list` (the
    markup inside commentList) and `authors`, with no VML drawing."""
    comments = (f'<comments xmlns="{MAIN_NS}"><authors>{authors}</authors><commentList>' + comment_list +
                "</commentList></comments>").encode()
    sheet = (f'<worksheet xmlns="{MAIN_NS}" xmlns:r="{R_NS}"><sheetData/></worksheet>').encode()
    types = [("xl/worksheets/sheet1.xml", SHEET_CONTENT_TYPE),
             ("xl/comments1.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml")]
    entries = workbook_entries([("Sheet1", "xl/worksheets/sheet1.xml")])
    entries[0] = stored("[Content_Types].xml", content_types(types))
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return zip_bytes(entries + [
        deflated("xl/worksheets/sheet1.xml", sheet),
        deflated("xl/worksheets/_rels/sheet1.xml.rels", rels_xml(("rId1", "comments", "../comments1.xml"))),
        Entry("xl/comments1.xml", c.compress(comments) + c.flush(), 8, zlib.crc32(comments), len(comments))])


def xlsb_link_bomb(links=12, megabytes=64):
    """An XLSB workbook linking `links` other books whose link parts, after
    their first records, hold records no reader takes: each inflates some
    700 times, far past the workbook's own bytes together."""
    import io
    import zipfile
    xb = _xlsb_book()
    link_rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/externalLink"
    book = xb.Book()
    book.add_sheet("S", rows=[[1.0]])
    book.names = b"".join(xb.record(355, xb.wide(f"rIdLink{i}")) for i in range(links))
    book.names += xb.record(362, struct.pack("<I", links) + b"".join(struct.pack("<III", i, 0, 0)
                                                                     for i in range(links)))
    head = xb.record(360, struct.pack("<H", 0) + xb.wide("rId1")) + xb.record(359, struct.pack("<I", 1) + xb.wide("D"))
    block = xb.record(0x3FF0, bytes(1 << 16))  # a record of no kind, 64 KB of zeros
    parts = []
    for i in range(links):
        name = f"xl/externalLinks/externalLink{i + 1}.bin"
        book.workbook_rels.append((f"rIdLink{i}", link_rel, name[3:]))
        book.overrides[name] = "application/vnd.ms-excel.externalLink"
        parts.append(repeated(name, head, block, (megabytes << 20) // len(block), xb.record(588)))
    with zipfile.ZipFile(io.BytesIO(book.to_bytes())) as z:
        entries = [deflated(n, z.read(n)) for n in z.namelist()]
    return zip_bytes(entries + parts)


UNKNOWN_RELATIONSHIP = "http://example.com/relationships/unknown"


def png(width=4, height=2):
    """A small PNG picture."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + bytes(c for x in range(width) for c in (40 * x % 256, 90 * y % 256, 200))
                   for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def book_of_every_part(ext):
    """A workbook as this library saves it in `ext` ("xlsx" or "xlsb"),
    with a part of every kind its writer writes for what a workbook holds:
    shared strings, a note with its VML drawing, a drawing with a picture
    and a chart, two sheets, document properties."""
    import os
    import tempfile
    import tabvell
    wb = tabvell.Workbook()
    ws = wb.get_sheet(0)
    ws.set_cell("A1", 7.0)
    ws.set_cell("B1", "shared text")
    ws.set_formula("C1", "=A1*2")
    anchor = tabvell.DrawingAnchor.two_cell(3, 1, 8, 5)
    ws.add_drawing(tabvell.Drawing(tabvell.DrawingComment(0, 0, "a note", author="Ann"),
                                   anchor=tabvell.DrawingAnchor.two_cell(0, 1, 3, 3)))
    ws.add_drawing(tabvell.Drawing(tabvell.EmbeddedImage(png(), "png", width_emu=95250, height_emu=47625),
                                   anchor=anchor))
    ws.add_drawing(tabvell.Drawing(tabvell.Chart("pie", title="P"), anchor=tabvell.DrawingAnchor.two_cell(9, 1, 14, 5)))
    wb.add_sheet("Second")
    wb.get_sheet(1).set_cell("A1", 2.0)
    fd, path = tempfile.mkstemp(suffix="." + ext)
    os.close(fd)
    try:
        wb.save(path)
        with open(path, "rb") as f:
            return f.read()
    finally:
        os.unlink(path)


def with_relationship(package, source, target, rel_type=UNKNOWN_RELATIONSHIP):
    """`package` (zip bytes) with one more relationship, of `rel_type`, from
    the part `source` (a zip path; "" for the package) to the part `target`
    (a zip path), the source's relationships part made when it has none."""
    import io
    import posixpath
    import zipfile
    folder, name = posixpath.split(source)
    rels_name = posixpath.join(folder, "_rels", name + ".rels") if source else "_rels/.rels"
    added = f'<Relationship Id="rIdAdded" Type="{rel_type}" Target="/{target}"/>'.encode()
    out = io.BytesIO()
    with zipfile.ZipFile(io.BytesIO(package)) as z, zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as w:
        found = False
        for info in z.infolist():
            data = z.read(info)
            if info.filename == rels_name:
                data = data.replace(b"</Relationships>", added + b"</Relationships>")
                found = True
            w.writestr(info.filename, data)
        if not found:
            w.writestr(rels_name, rels_xml(("rIdAdded", rel_type, "/" + target)))
    return out.getvalue()


def long_text(i, length=32762):
    """The `i`th of distinct texts of `length` characters: its number, then
    one letter over and over, as a long text of a few letters compresses."""
    head = f"{i:06d} "
    return head + "a" * (length - len(head))


def long_texts(cells=600, inline=False):
    """`cells` cells of distinct long texts (long_text) down column A, as
    shared strings or inline strings: 20 MB of real text that compresses
    some 700 to 1."""
    sheets = [("Sheet1", "xl/worksheets/sheet1.xml")]
    if inline:
        body = "".join(f'<row r="{r + 1}"><c r="A{r + 1}" t="inlineStr"><is><t>{long_text(r)}</t></is></c></row>'
                       for r in range(cells))
        return zip_bytes(workbook_entries(sheets) + [deflated(sheets[0][1], sheet_xml(body))])
    sst = (f'<sst xmlns="{MAIN_NS}" count="{cells}" uniqueCount="{cells}">' +
           "".join(f"<si><t>{long_text(r)}</t></si>" for r in range(cells)) + "</sst>").encode()
    body = "".join(f'<row r="{r + 1}"><c r="A{r + 1}" t="s"><v>{r}</v></c></row>' for r in range(cells))
    return zip_bytes(workbook_entries(sheets, with_sst=True) + [
        deflated(sheets[0][1], sheet_xml(body)), deflated("xl/sharedStrings.xml", sst)])


def inline_long_texts():
    return long_texts(inline=True)


def xlsb_long_texts(cells=600):
    """The XLSB form of long_texts (shared strings): 40 MB of UTF-16 text."""
    xb = _xlsb_book()
    book = xb.Book()
    book.add_sheet("Sheet1", rows=[[long_text(r)] for r in range(cells)])
    return book.to_bytes()


def xlsxwriter_long_texts(constant_memory=False, cells=600):
    """long_texts as xlsxwriter writes them: shared strings, or inline
    strings in its constant-memory mode."""
    import io
    import xlsxwriter
    out = io.BytesIO()
    wb = xlsxwriter.Workbook(out, {"constant_memory": constant_memory, "in_memory": not constant_memory})
    ws = wb.add_worksheet()
    for r in range(cells):
        ws.write_string(r, 0, long_text(r))
    wb.close()
    return out.getvalue()


def xlsxwriter_inline_long_texts():
    return xlsxwriter_long_texts(constant_memory=True)


def long_run_bomb(megabytes=300):
    """A shared string of one letter repeated 300 million times: no cell
    holds a text that long, so past a cell's longest text it is no text
    but a bomb, 1000 to 1."""
    head = f'<sst xmlns="{MAIN_NS}" count="1" uniqueCount="1"><si><t>'.encode()
    sst = repeated("xl/sharedStrings.xml", head, b"x" * (1 << 20), megabytes, b"</t></si></sst>", checksum=False)
    body = '<row r="1"><c r="A1" t="s"><v>0</v></c></row>'
    return zip_bytes(workbook_entries([("Sheet1", "xl/worksheets/sheet1.xml")], with_sst=True) + [
        deflated("xl/worksheets/sheet1.xml", sheet_xml(body)), sst])


def xlsb_long_run_bomb(units=100 << 20):
    """The XLSB form of long_run_bomb: one shared string of 100 million
    UTF-16 units."""
    import io
    import zipfile
    xb = _xlsb_book()
    book = xb.Book()
    book.add_sheet("Sheet1", rows=[["x"]])
    # The item's record: its header states the whole size, then the flags
    # and the count of units; the units follow, repeated.
    size, varint = 5 + 2 * units, bytearray()
    while True:
        varint.append((size & 0x7F) | (0x80 if size >> 7 else 0))
        size >>= 7
        if not size:
            break
    head = (xb.record(xb.BEGIN_SST, struct.pack("<II", 1, 1)) + bytes([xb.SST_ITEM]) + bytes(varint) + b"\x00" +
            struct.pack("<I", units))
    sst = repeated("xl/sharedStrings.bin", head, b"x\x00" * (1 << 19), units >> 19, xb.record(xb.END_SST),
                   checksum=False)
    with zipfile.ZipFile(io.BytesIO(book.to_bytes())) as z:
        entries = [deflated(n, z.read(n)) for n in z.namelist() if n != "xl/sharedStrings.bin"]
    return zip_bytes(entries + [sst])


def xlsb_control_characters(code_name="Book\x00Mod\x01ule"):
    """An XLSB whose texts hold control characters no XML holds (a NUL
    among them): the workbook's and the sheet's code names, the sheet's name
    and a cell's text."""
    xb = _xlsb_book()
    book = xb.Book()
    # The sheet's properties: flags, tab colour and sync cells (19 bytes),
    # then its code name.
    book.add_sheet("Sheet\x01One", rows=[["te\x00x\x1ft"]], header=xb.record(147, bytes(19) + xb.wide("Sheet\x02One")))
    plain = book.workbook_part()
    # The workbook's properties: flags and theme version, then the code name.
    prop = xb.record(xb.WB_PROP, struct.pack("<I", 0))
    book.workbook_part = lambda: plain.replace(prop, xb.record(xb.WB_PROP, bytes(8) + xb.wide(code_name)), 1)
    return book.to_bytes()


HOSTILE = {
    "long_token": long_token,
    "lying_bomb": lying_bomb,
    "many_part_bomb": many_part_bomb,
    "many_columns": many_columns,
    "rows_outside": rows_outside,
    "skips_inside": skips_inside,
    "xlsb_skips_inside": xlsb_skips_inside,
    "duplicate_entries": duplicate_entries,
    "missing_sheet": missing_sheet,
    "not_utf8": not_utf8,
    "many_cells": many_cells,
    "damaged_secondary_parts": damaged_secondary_parts,
    "damaged_xlsb_parts": damaged_xlsb_parts,
    "data_tables": data_tables,
    "note_boxes": note_boxes,
    "cut_note_boxes": cut_note_boxes,
    "xlsb_blank_cells": xlsb_blank_cells,
    "xlsb_link_names": xlsb_link_names,
    "xlsb_link_sheets": xlsb_link_sheets,
    "xlsb_link_cells": xlsb_link_cells,
    "xlsb_link_tables": xlsb_link_tables,
    "xlsb_row_headers": xlsb_row_headers,
    "xlsb_rows_down": xlsb_rows_down,
    "xlsb_rows_random": xlsb_rows_random,
    "external_control_properties": external_control_properties,
    "damaged_root_type": damaged_root_type,
    "xlsb_damaged_root_type": xlsb_damaged_root_type,
    "many_note_boxes": many_note_boxes,
    "shared_long_text": shared_long_text,
    "many_notes": many_notes,
    "xlsb_link_bomb": xlsb_link_bomb,
    "long_texts": long_texts,
    "inline_long_texts": inline_long_texts,
    "xlsb_long_texts": xlsb_long_texts,
    "xlsxwriter_long_texts": xlsxwriter_long_texts,
    "xlsxwriter_inline_long_texts": xlsxwriter_inline_long_texts,
    "long_run_bomb": long_run_bomb,
    "xlsb_long_run_bomb": xlsb_long_run_bomb,
    "xlsb_control_characters": xlsb_control_characters,
}

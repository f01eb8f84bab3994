#!/usr/bin/env python3
"""Writes the seed corpora of the package and worksheet fuzz targets into
<out>/fuzz_package and <out>/fuzz_worksheet: well-formed workbooks and
sheets to start from, and the shapes hostile files take - long tokens,
sizes in the zip directory that lie, repeated entries, decompression bombs,
rows and columns outside the sheet, text that is not UTF-8. The packages are
those of the hostile input tests, made small. The XLSB targets
(<out>/fuzz_xlsb_reader, <out>/fuzz_xlsb_records) start from the corpus's
XLSB files and from parts built record by record; the XLS reader's
(<out>/fuzz_xls_reader) from XLS files with charts and picture stores built
in code whose metafiles claim or inflate to far more than they hold. The
package and XLSB reader targets also start from sheets with many pictures,
with media whose sizes lie, with a chart whose relationships name itself
many times, and with every secondary part of a sheet damaged. The
workbook-wide budgets have seeds in every reader's corpus: data tables of a
million cells on several sheets, a VML drawing of thousands of note boxes
behind a few notes (and one cut short), a sheet of blank cells that
compresses far better than 100 to 1, a link part of many names without
text, and hyperlinks whose file moniker climbs 65,535 folders. The
calculation target (<out>/fuzz_calculation) starts from a few cells and
formulas of the kinds the engine orders and spills.

    python3 fuzz/make_seeds.py build/fuzz/seeds
"""

import os
import random
import struct
import sys
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "python"))
sys.path.insert(0, str(ROOT / "tests" / "fixtures" / "xlsb"))
import hostile_packages as hp  # noqa: E402
import hostile_xls as hx  # noqa: E402
import xlsb_build as xb  # noqa: E402


def worksheet_seeds():
    rng = random.Random(1)
    cells = "".join(f'<row r="{r}"><c r="A{r}"><v>{r}</v></c><c r="B{r}" t="s"><v>0</v></c>'
                    f'<c r="C{r}"><f>A{r}*2</f><v>{2 * r}</v></c></row>' for r in range(1, 40))
    token = "".join(rng.choice("ABCDEFGH") * rng.randrange(1, 9) for _ in range(20000))
    sheet = hp.sheet_xml
    return {
        "plain": sheet(cells, '<sheetPr><tabColor rgb="FF00FF00"/></sheetPr><dimension ref="A1:C39"/>'),
        "long_attribute": sheet('<row r="1"><c r="A1"><v>1</v></c></row>', f'<sheetPr codeName="{token}"/>'),
        "long_text": sheet(f'<row r="1"><c r="A1" t="inlineStr"><is><t>{token}</t></is></c></row>'),
        "long_name": sheet(f'<row r="1"><c{token[:30000]} r="A1"/></row>'),
        "long_formula": sheet(f'<row r="1"><c r="A1"><f>{"+".join(["A2"] * 8000)}</f></c></row>'),
        "long_white_space": sheet(" " * 60000 + '<row r="1"><c r="A1"><v>1</v></c></row>'),
        "rows_outside": sheet('<row r="0"><c><v>1</v></c></row><row r="1048577"><c><v>2</v></c></row>'
                              '<row r="99999999999"><c r="A1"><v>3</v></c></row><row r="-1"/><row><c/></row>'
                              '<row r="1048576"><c r="XFD1048576"><v>4</v></c><c><v>5</v></c></row>'),
        "columns": sheet('<row r="1"><c r="A1"><v>1</v></c></row>',
                         "<cols>" + '<col min="1" max="16384" width="9" customWidth="1"/>' * 200 +
                         '<col min="5" max="3" hidden="1"/><col min="0" max="4294967295" style="1"/>'
                         '<col min="16000" max="99999" outlineLevel="3" collapsed="1"/></cols>'),
        "not_utf8": sheet('<row r="1"><c r="A1" t="inlineStr"><is><t>caf\xe9 \xff\xfe</t></is></c>'
                          '<c r="B1" t="inlineStr"><is><t>\xe2\x82</t></is></c></row>').decode().encode("latin-1"),
        "spills": sheet('<row r="1"><c r="A1" cm="1"><f t="array" ref="A1:A3">SEQUENCE(3)</f><v>1</v></c></row>'
                        '<row r="2"><c r="A2"><v>2</v></c></row><row r="3"><c r="A3"><v>3</v></c></row>'
                        '<row r="4"><c r="B4"><f t="shared" ref="B4:B9" si="0">A1+1</f></c>'
                        '<c r="C4"><f t="shared" si="0"/></c></row>'),
    }


def lying(field, value):
    """A workbook whose sheet entry declares `field` as `value`."""
    entry = hp.deflated("xl/worksheets/sheet1.xml", hp.sheet_xml('<row r="1"><c r="A1"><v>2.5</v></c></row>'))
    setattr(entry, field, value)
    return hp.one_sheet(entry)


def with_local_headers_lying(zip_bytes):
    """The same archive with every local header's sizes off by a few bytes
    (the directory, which readers trust, stays right)."""
    out = bytearray(zip_bytes)
    at = out.find(b"PK\x03\x04")
    while at >= 0:
        csize, size = struct.unpack_from("<II", out, at + 18)
        struct.pack_into("<II", out, at + 18, (csize + 9) & 0xFFFFFFFF, (size + 7) & 0xFFFFFFFF)
        at = out.find(b"PK\x03\x04", at + 4)
    return bytes(out)


def package_seeds():
    seeds = {
        "plain": hp.one_sheet(hp.sheet_xml('<row r="1"><c r="A1" t="inlineStr"><is><t>x</t></is></c></row>')),
        "lying_size_small": lying("size", 3),
        "lying_size_large": lying("size", 1 << 31),
        "lying_compressed_large": lying("declared_compressed", 0xFFFFFFF0),
        "lying_compressed_small": lying("declared_compressed", 5),
        "lying_checksum": lying("crc", 1),
        "long_token": hp.long_token(blocks=2),
        "lying_bomb": hp.lying_bomb(megabytes=4),
        "many_part_bomb": hp.many_part_bomb(parts=24, blocks=8),
        "many_columns": hp.many_columns(count=2000),
        "rows_outside": hp.rows_outside(),
        "duplicate_entries": hp.duplicate_entries(),
        "missing_sheet": hp.missing_sheet(),
        "no_sheet_left": hp.missing_sheet(keep_first=False),
        "not_utf8": hp.not_utf8(),
    }
    for kind in ("pictures", "lying_media", "fan_out"):
        seeds[f"drawing_{kind}"] = xlsx_with_drawing(kind)
    seeds["damaged_secondary_parts"] = hp.damaged_secondary_parts()
    # Tables of 16,000 cells: the targets save what they read, and a
    # million formulas take seconds to save under the fuzzer.
    seeds["data_tables"] = hp.data_tables(sheets=4, rows=1000)
    seeds["note_boxes"] = hp.note_boxes(boxes=2000)
    seeds["cut_note_boxes"] = hp.cut_note_boxes()
    seeds["lying_local_headers"] = with_local_headers_lying(seeds["plain"])
    other_method = hp.deflated("xl/worksheets/sheet1.xml", hp.sheet_xml(""))
    other_method.method = 12
    seeds["other_method"] = hp.one_sheet(other_method)
    # The first byte of a package seed picks how the target reads it: 0 the
    # zip itself, 8 the same with the whole loader behind it.
    out = {}
    for name, data in seeds.items():
        out[name] = b"\x00" + data
        out[name + "_loaded"] = b"\x08" + data
    return out


# --- drawings: many pictures, media that claim to be huge, and a chart whose
# relationships name itself many times -----------------------------------

CHART_TYPE = "http://schemas.openxmlformats.org/drawingml/2006/chart"
PNG = b"\x89PNG\r\n\x1a\n" + bytes(24)


def picture(i, rel_id):
    return (f'<xdr:pic><xdr:nvPicPr><xdr:cNvPr id="{i + 2}" name="Picture {i}"/><xdr:cNvPicPr/></xdr:nvPicPr>'
            f'<xdr:blipFill><a:blip r:embed="{rel_id}"/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill>'
            '<xdr:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="9525" cy="9525"/></a:xfrm>'
            '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></xdr:spPr></xdr:pic>')


def chart_frame(rel_id):
    return ('<xdr:graphicFrame macro=""><xdr:nvGraphicFramePr><xdr:cNvPr id="1" name="Chart"/>'
            '<xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/>'
            f'</xdr:xfrm><a:graphic><a:graphicData uri="{CHART_TYPE}"><c:chart xmlns:c="{CHART_TYPE}" '
            f'r:id="{rel_id}"/></a:graphicData></a:graphic></xdr:graphicFrame>')


def drawing_layer(kind, count=300):
    """The parts below a sheet's drawing relationship (zip path -> bytes,
    the drawing part first): `pictures`, `count` pictures over three media
    parts; `fan_out`, a chart whose relationships name itself twelve times
    and a picture. The media of `lying_media` declare 2 GB each."""
    if kind == "fan_out":
        anchors = hp.anchored(chart_frame("rId1"), 1)
        rels = [("rId1", "chart", "../charts/chart1.xml")]
        chart = (f'<c:chartSpace xmlns:c="{CHART_TYPE}" xmlns:r="{hp.R_NS}"><c:chart><c:plotArea><c:lineChart>'
                 '<c:grouping val="standard"/></c:lineChart></c:plotArea></c:chart></c:chartSpace>').encode()
        chart_rels = [(f"rIdSelf{i}", "http://example.com/self", "chart1.xml") for i in range(12)]
        chart_rels.append(("rIdImage", "image", "../media/image1.png"))
        extra = {"xl/charts/chart1.xml": chart, "xl/charts/_rels/chart1.xml.rels": hp.rels_xml(*chart_rels),
                 "xl/media/image1.png": PNG}
    else:
        anchors = "".join(hp.anchored(picture(i, f"rId{i % 3 + 1}"), i) for i in range(count))
        rels = [(f"rId{k + 1}", "image", f"../media/image{k + 1}.png") for k in range(3)]
        extra = {f"xl/media/image{k + 1}.png": PNG for k in range(3)}
    parts = {"xl/drawings/drawing1.xml": f"<xdr:wsDr {hp.DRAWING_NS}>{anchors}</xdr:wsDr>".encode(),
             "xl/drawings/_rels/drawing1.xml.rels": hp.rels_xml(*rels)}
    parts.update(extra)
    return parts


def xlsx_with_drawing(kind):
    parts = drawing_layer("pictures" if kind == "lying_media" else kind)
    sheet = (f'<worksheet xmlns="{hp.MAIN_NS}" xmlns:r="{hp.R_NS}"><sheetData><row r="1"><c r="A1"><v>1</v></c>'
             '</row></sheetData><drawing r:id="rId1"/></worksheet>').encode()
    types = [("xl/worksheets/sheet1.xml", hp.SHEET_CONTENT_TYPE),
             ("xl/drawings/drawing1.xml", "application/vnd.openxmlformats-officedocument.drawing+xml"),
             ("xl/charts/chart1.xml", "application/vnd.openxmlformats-officedocument.drawingml.chart+xml")]
    entries = hp.workbook_entries([("Sheet1", "xl/worksheets/sheet1.xml")])
    entries[0] = hp.stored("[Content_Types].xml", hp.content_types(types))
    entries += [hp.deflated("xl/worksheets/sheet1.xml", sheet),
                hp.deflated("xl/worksheets/_rels/sheet1.xml.rels",
                            hp.rels_xml(("rId1", "drawing", "../drawings/drawing1.xml")))]
    for name, data in parts.items():
        entry = hp.deflated(name, data)
        if kind == "lying_media" and name.startswith("xl/media/"):
            entry.size = 1 << 31
        entries.append(entry)
    return hp.zip_bytes(entries)


def xlsb_with_drawing(kind):
    book = xb.Book()
    book.add_sheet("S", rows=[[1.0]])
    book.extra["xl/worksheets/_rels/sheet1.bin.rels"] = hp.rels_xml(("rId1", "drawing", "../drawings/drawing1.xml"))
    book.extra.update(drawing_layer(kind))
    return book.to_bytes()


XLSB_SEPARATOR = b"\xff\xfe\xfd\xfc"


def xlsb_parts():
    """A workbook's parts in the order the whole-reader target takes them:
    workbook, worksheet, styles, shared strings, table, comments (binary and
    XML), the sheet's relationships, its VML drawing, its drawing part and
    the drawing's relationships."""
    book = xb.Book()
    rows = [[1.5, "text", True, None, -7], ["\u00e9 \U0001F600", 2, "text", False]]
    book.add_sheet("S", rows=rows)
    sheet = book.sheets[0][1]
    rec, wide = xb.record, xb.wide
    comments = (rec(628) + rec(630) + rec(632, wide("Ann")) + rec(631) + rec(633) +
                rec(635, struct.pack("<IIIII", 0, 0, 0, 1, 1) + bytes(16)) + rec(637, b"\x00" + wide("note")) +
                rec(636) + rec(634) + rec(629))
    comments_xml = ('<comments xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><authors>'
                    '<author>A</author></authors><commentList><comment ref="B2" authorId="0"><text><r><t>x</t>'
                    '</r></text></comment></commentList></comments>').encode()
    table = (rec(343, struct.pack("<IIIIIIIII", 0, 1, 0, 1, 0, 1, 1, 0, 0) + b"\xff" * 24 + bytes(4) + wide("T1") +
                 wide("T1") + bytes(16)) + rec(345, struct.pack("<I", 2)) +
             rec(347, struct.pack("<II", 1, 0) + b"\xff" * 12 + bytes(4) + b"\xff" * 4 + wide("a") + bytes(20)) +
             rec(348) + rec(346) + rec(344))
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    sheet_rels = ('<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/'
                  f'relationships"><Relationship Id="rId1" Type="{rel}table" Target="../tables/table1.bin"/>'
                  f'<Relationship Id="rId2" Type="{rel}comments" Target="../comments1.bin"/>'
                  f'<Relationship Id="rId3" Type="{rel}vmlDrawing" Target="../drawings/vmlDrawing1.vml"/>'
                  f'<Relationship Id="rId4" Type="{rel}drawing" Target="../drawings/drawing1.xml"/>'
                  f'<Relationship Id="rId5" Type="{rel}hyperlink" Target="https://example.com/" '
                  'TargetMode="External"/></Relationships>').encode()
    vml = ('<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office" '
           'xmlns:x="urn:schemas-microsoft-com:office:excel"><v:shape id="_x0000_s1025" type="#_x0000_t202">'
           '<x:ClientData ObjectType="Note"><x:Anchor>1, 15, 0, 2, 3, 15, 3, 16</x:Anchor><x:Row>0</x:Row>'
           '<x:Column>1</x:Column></x:ClientData></v:shape><v:shape id="_x0000_s1026"><x:ClientData '
           'ObjectType="Button"><x:Anchor>1, 0, 1, 0, 2, 0, 2, 0</x:Anchor><x:FmlaMacro>M</x:FmlaMacro>'
           '</x:ClientData></v:shape></xml>').encode()
    drawing = ('<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" '
               'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.'
               'openxmlformats.org/officeDocument/2006/relationships"><xdr:twoCellAnchor editAs="oneCell">'
               '<xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row><xdr:rowOff>0'
               '</xdr:rowOff></xdr:from><xdr:to><xdr:col>3</xdr:col><xdr:colOff>5</xdr:colOff><xdr:row>4</xdr:row>'
               '<xdr:rowOff>9</xdr:rowOff></xdr:to><xdr:pic><xdr:blipFill><a:blip r:embed="rId1"/></xdr:blipFill>'
               '</xdr:pic><xdr:clientData/></xdr:twoCellAnchor><xdr:absoluteAnchor><xdr:pos x="1" y="2"/>'
               '<xdr:ext cx="3" cy="4"/><xdr:sp/><xdr:clientData/></xdr:absoluteAnchor></xdr:wsDr>').encode()
    drawing_rels = ('<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/'
                    f'relationships"><Relationship Id="rId1" Type="{rel}image" Target="../media/image1.png"/>'
                    '</Relationships>').encode()
    return [book.workbook_part(), sheet, xb.default_styles(), book.sst.part(), table, comments, comments_xml,
            sheet_rels, vml, drawing, drawing_rels]


def xlsb_seeds():
    parts = xlsb_parts()
    reader = {"pieces": b"\x01" + XLSB_SEPARATOR.join(parts)}
    records = {f"part{i}": p for i, p in enumerate(parts) if i in (0, 1, 2, 3, 4, 5)}
    corpus = ROOT / ".." / "shared" / "corpus" / "real"
    for path in sorted(corpus.glob("*.xlsb")) if corpus.is_dir() else []:
        reader[path.stem] = b"\x00" + path.read_bytes()
    book = xb.Book()
    book.add_sheet("S", rows=[[1, "a"], [2, "b"]])
    reader["built"] = b"\x00" + book.to_bytes()
    for kind in ("pictures", "fan_out"):
        reader[f"drawing_{kind}"] = b"\x00" + xlsb_with_drawing(kind)
    reader["damaged_parts"] = b"\x00" + hp.damaged_xlsb_parts()
    reader["blank_cells"] = b"\x00" + hp.xlsb_blank_cells(rows=200, columns=100)
    reader["link_names"] = b"\x00" + hp.xlsb_link_names(names=20000)
    # The drawing part and its relationships as pieces: fewer pictures, so
    # that the input stays small enough to mutate quickly.
    pictures = drawing_layer("pictures", count=40)
    few = parts[:9] + [pictures["xl/drawings/drawing1.xml"], pictures["xl/drawings/_rels/drawing1.xml.rels"]]
    reader["pieces_pictures"] = b"\x01" + XLSB_SEPARATOR.join(few)
    return {"fuzz_xlsb_reader": reader, "fuzz_xlsb_records": records}


def xls_seeds():
    """XLS files with charts (embedded ones and chart sheets), whole and as
    their bare workbook streams, which the reader's target takes too and
    which mutate into the record handlers more directly."""
    files = sorted((ROOT / "tests" / "fixtures" / "xls_charts").glob("*.xls"))
    corpus = ROOT / ".." / "shared" / "corpus" / "real"
    for name in ("any_sheets.xls", "xls_cross_sheet_chart.xls"):
        if (corpus / name).is_file():
            files.append(corpus / name)
    seeds = {}
    for path in files:
        data = path.read_bytes()
        seeds[path.stem] = data
        try:
            import xlrd.compdoc
            with open(os.devnull, "w") as quiet:
                stream = xlrd.compdoc.CompDoc(data, logfile=quiet).get_named_stream("Workbook")
        except Exception:
            stream = None
        if stream:
            seeds[path.stem + "_stream"] = bytes(stream)
    # Picture stores: many pictures, metafiles that claim far more than they
    # hold, and metafiles that truly inflate a thousand times over.
    tiny = zlib.compress(b"\x01\x00\x00\x00" * 40)
    many = [hx.deflated_emf(160, tiny) for _ in range(150)]
    stores = {
        "picture_store_many": hx.workbook(many),
        "picture_store_lying": hx.workbook([hx.deflated_emf(256 << 20, b"\x78\x9c\x03\x00")] * 60),
        "picture_store_bombs": hx.workbook([hx.deflated_emf(16 << 20, hx.zero_bomb(16))] * 4),
        "picture_store_mixed": hx.workbook([hx.deflated_emf(0xFFFFFFFF, tiny), hx.deflated_emf(1, tiny)] + many[:20]),
    }
    for name, stream in stores.items():
        seeds[name + "_stream"] = stream
        seeds[name] = hx.compound_file("Workbook", stream)
    seeds["data_tables"] = hx.data_tables(sheets=4, rows=1000)
    seeds["up_level_links"] = hx.up_level_links(count=200)
    return {"fuzz_xls_reader": seeds}


def calculation_seeds():
    """A few cells (a count byte, then kind, position and value of each) and
    formula texts, one a line: lookups, arrays that spill, references
    across sheets, dynamic references, a circle, names of functions."""
    cells = bytes([6,
                   1, 0, 5,            # A1 = 5
                   1, 4, 0xFE,         # B1 = -2
                   2, 8, 3]) + b"abc" + bytes([  # C1 = "abc"
                   3, 1, 1,            # A2 = TRUE
                   0, 0x80]) + struct.pack(">d", 2.5) + bytes([  # Data!A1 = 2.5
                   4, 5, 1])           # B2 = #DIV/0!
    formulas = [
        "=SUM(A1:D4)*2\n=E1+1\n=INDEX(A1:D4,2,1)",
        "=VLOOKUP(5,A1:C4,3,FALSE)\n=XLOOKUP(\"abc\",C1:C4,A1:A4)",
        "=SEQUENCE(3,3)\n=E1#*2\n=SORT(A1:A4,1,-1)",
        "=Data!A1*A1\n=INDIRECT(\"Data!A\"&1)\n=OFFSET(A1,1,1,2,2)",
        "=E2\n=E1",
        "=LET(x,A1,LAMBDA(y,y*x)(B1))\n=MAP(A1:A4,LAMBDA(v,v+1))",
        "=TEXT(A1,\"0.00\")&C1\n=IFERROR(1/0,\"z\")\n=SUMPRODUCT((A1:A4>0)*(B1:B4))",
        "=REDUCE(0,SEQUENCE(1000),LAMBDA(a,b,a+b))\n=MMULT(A1:B2,A1:B2)",
    ]
    return {"fuzz_calculation": {f"calc{i}": cells + f.encode() for i, f in enumerate(formulas)}}


def comments_seeds():
    """Comments parts of every form the reader meets: plain and rich notes,
    runs given up halfway, escapes, a note at no cell, a part cut short."""
    ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    notes = ['<comment ref="A1" authorId="0"><text><t>plain</t></text></comment>',
             '<comment ref="A2" authorId="1"><text><r><t>a</t></r> <r><t>b</t></r></text></comment>',
             '<comment ref="A3" authorId="0"><text><r><t>x</t></r><r><rPr><b/><sz val="9"/></rPr>'
             '<t>y</t></r></text></comment>',
             '<comment ref="A4" authorId="1"><text><t>a&amp;b_x000D_c</t></text></comment>',
             '<comment ref="A&#53;" authorId="0"><text><t>escaped ref</t></text></comment>',
             '<comment ref="ZZZ" authorId="0"><text><t>no cell</t></text></comment>',
             '<comment ref="A6" authorId="9"><text><t xml:space="preserve"> s </t></text></comment>',
             '<comment authorId="0" ref="A7">\n <text><t>after</t></text>\n</comment>',
             '<comment ref="A8" authorId="1"><text><r><t>q</t></r><rPh sb="0" eb="1"><t>Q</t></rPh></text></comment>']
    whole = (f'<comments xmlns="{ns}"><authors><author>Ann</author><author>B_x006F_</author></authors>'
             f'<commentList>{"".join(notes)}</commentList></comments>').encode()
    return {"every_form": whole, "cut": whole[: len(whole) * 2 // 3],
            "one_plain": whole.replace("".join(notes[1:]).encode(), b"")}


def main(out):
    targets = [("fuzz_package", package_seeds()), ("fuzz_worksheet", worksheet_seeds())]
    targets += list(calculation_seeds().items())
    targets += list(xls_seeds().items())
    targets += list(xlsb_seeds().items())
    targets.append(("fuzz_comments_part", comments_seeds()))
    for target, seeds in targets:
        folder = Path(out) / target
        folder.mkdir(parents=True, exist_ok=True)
        for name, data in seeds.items():
            (folder / name).write_bytes(data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "build/fuzz/seeds")

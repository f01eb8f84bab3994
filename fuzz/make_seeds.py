#!/usr/bin/env python3
"""Writes the seed corpora of the package and worksheet fuzz targets into
<out>/fuzz_package and <out>/fuzz_worksheet: well-formed workbooks and
sheets to start from, and the shapes hostile files take - long tokens,
sizes in the zip directory that lie, repeated entries, decompression bombs,
rows and columns outside the sheet, text that is not UTF-8.

    python3 fuzz/make_seeds.py build/fuzz/seeds
"""

import random
import struct
import sys
import zlib
from pathlib import Path

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_REL = "http://schemas.openxmlformats.org/package/2006/relationships"
CT = ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/'
      'content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.'
      'relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override '
      'PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.'
      'sheet.main+xml"/></Types>').encode()


def entry(name, data, deflate=True, size=None, csize=None, crc=None):
    if deflate:
        c = zlib.compressobj(6, zlib.DEFLATED, -15)
        stored, method = c.compress(data) + c.flush(), 8
    else:
        stored, method = data, 0
    return dict(name=name.encode(), stored=stored, method=method,
                crc=zlib.crc32(data) if crc is None else crc,
                size=len(data) if size is None else size,
                csize=len(stored) if csize is None else csize)


def zip_of(entries, local_sizes_lie=False):
    out, central = bytearray(), bytearray()
    for e in entries:
        offset = len(out)
        lsize, lcsize = (e["size"] + 7, e["csize"] + 9) if local_sizes_lie else (e["size"], e["csize"])
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, e["method"], 0, 0x21, e["crc"], lcsize & 0xFFFFFFFF,
                           lsize & 0xFFFFFFFF, len(e["name"]), 0) + e["name"] + e["stored"]
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, e["method"], 0, 0x21, e["crc"],
                               e["csize"] & 0xFFFFFFFF, e["size"] & 0xFFFFFFFF, len(e["name"]), 0, 0, 0, 0, 0,
                               offset) + e["name"]
    at = len(out)
    out += central + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central), at, 0)
    return bytes(out)


def workbook(sheet_parts, sst=None):
    rels = "".join(f'<Relationship Id="rId{i}" Type="{R}/worksheet" Target="worksheets/sheet{i}.xml"/>'
                   for i in range(1, len(sheet_parts) + 1))
    if sst is not None:
        rels += f'<Relationship Id="rIdS" Type="{R}/sharedStrings" Target="sharedStrings.xml"/>'
    sheets = "".join(f'<sheet name="S{i}" sheetId="{i}" r:id="rId{i}"/>' for i in range(1, len(sheet_parts) + 1))
    entries = [
        entry("[Content_Types].xml", CT, deflate=False),
        entry("_rels/.rels", f'<Relationships xmlns="{PKG_REL}"><Relationship Id="rId1" '
                             f'Type="{R}/officeDocument" Target="xl/workbook.xml"/></Relationships>'.encode()),
        entry("xl/workbook.xml", f'<workbook xmlns="{MAIN}" xmlns:r="{R}"><sheets>{sheets}</sheets>'
                                 f'</workbook>'.encode()),
        entry("xl/_rels/workbook.xml.rels", f'<Relationships xmlns="{PKG_REL}">{rels}</Relationships>'.encode()),
    ]
    if sst is not None:
        entries.append(entry("xl/sharedStrings.xml", sst))
    for i, part in enumerate(sheet_parts, 1):
        entries.append(part if isinstance(part, dict) else entry(f"xl/worksheets/sheet{i}.xml", part))
    return entries


def sheet(body, before="", after=""):
    return f'<worksheet xmlns="{MAIN}" xmlns:r="{R}">{before}<sheetData>{body}</sheetData>{after}</worksheet>'.encode()


def worksheet_seeds():
    rng = random.Random(1)
    cells = "".join(f'<row r="{r}"><c r="A{r}"><v>{r}</v></c><c r="B{r}" t="s"><v>0</v></c>'
                    f'<c r="C{r}"><f>A{r}*2</f><v>{2 * r}</v></c></row>' for r in range(1, 40))
    long_attr = "".join(rng.choice("ABCDEFGH") * rng.randrange(1, 9) for _ in range(20000))
    return {
        "plain": sheet(cells, '<sheetPr><tabColor rgb="FF00FF00"/></sheetPr><dimension ref="A1:C39"/>',
                       '<mergeCells count="1"><mergeCell ref="D1:E2"/></mergeCells>'),
        "long_attribute": sheet('<row r="1"><c r="A1"><v>1</v></c></row>', f'<sheetPr codeName="{long_attr}"/>'),
        "long_text": sheet(f'<row r="1"><c r="A1" t="inlineStr"><is><t>{long_attr}</t></is></c></row>'),
        "long_name": sheet(f'<row r="1"><c{long_attr[:30000]} r="A1"/></row>'),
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


def package_seeds():
    rng = random.Random(2)
    simple = sheet('<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1"><v>2.5</v></c></row>')
    sst = f'<sst xmlns="{MAIN}"><si><t>text</t></si></sst>'.encode()
    seeds = {"plain": zip_of(workbook([simple, simple], sst))}
    # Sizes the directory declares that lie, both ways, and local headers
    # that disagree with the directory.
    for what, kwargs in {"size_small": {"size": 3}, "size_large": {"size": 1 << 31},
                         "csize_large": {"csize": 0xFFFFFFF0}, "csize_small": {"csize": 5},
                         "crc": {"crc": 1}}.items():
        seeds["lying_" + what] = zip_of(workbook([entry("xl/worksheets/sheet1.xml", simple, **kwargs)], sst))
    seeds["lying_local_headers"] = zip_of(workbook([simple], sst), local_sizes_lie=True)
    # Repeated entries and names that differ in case only.
    seeds["repeated"] = zip_of(workbook([simple], sst) + [entry("xl/worksheets/sheet1.xml", sheet("")),
                                                          entry("[Content_Types].xml", CT, deflate=False),
                                                          entry("XL/Worksheets/Sheet1.xml", simple)])
    # Bombs: a part far larger inflated than compressed, alone and many.
    bomb = sheet(" " * (4 << 20))
    seeds["bomb"] = zip_of(workbook([bomb], sst))
    seeds["many_bombs"] = zip_of(workbook([sheet(" " * (512 << 10))] * 24, sst))
    # A long token in a part of a valid package.
    token = "".join(rng.choice("XYZ") * rng.randrange(1, 30) for _ in range(8000))
    seeds["long_token"] = zip_of(workbook([sheet("", f'<sheetPr codeName="{token}"/>')], sst))
    seeds["stored_and_other_methods"] = zip_of(
        workbook([entry("xl/worksheets/sheet1.xml", simple, deflate=False)], sst) +
        [dict(entry("xl/other.xml", b"<a/>"), method=12)])
    seeds["missing_sheet"] = zip_of([e for e in workbook([simple, simple], sst)
                                     if e["name"] != b"xl/worksheets/sheet2.xml"])
    seeds["not_utf8"] = zip_of(workbook([worksheet_seeds()["not_utf8"]],
                                        f'<sst xmlns="{MAIN}"><si><t>\xe9\xff</t></si></sst>'.encode("latin-1")))
    # The first byte of a package seed picks how the target reads it: 0 the
    # zip itself, 8 the same with the whole loader behind it.
    out = {}
    for name, data in seeds.items():
        out[name] = b"\x00" + data
        out[name + "_loaded"] = b"\x08" + data
    return out


def main(out):
    for target, seeds in (("fuzz_package", package_seeds()), ("fuzz_worksheet", worksheet_seeds())):
        folder = Path(out) / target
        folder.mkdir(parents=True, exist_ok=True)
        for name, data in seeds.items():
            (folder / name).write_bytes(data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "build/fuzz/seeds")

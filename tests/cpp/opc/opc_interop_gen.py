"""Writes XLSX packages with other producers and the table of what Python's
zipfile and xml.etree read from them: for each package, every part (zip
item) with the content type that "[Content_Types].xml" gives it.

    opc_interop_gen.py OUTDIR               openpyxl and xlsxwriter packages
    opc_interop_gen.py --libreoffice OUTDIR packages saved by LibreOffice

Each run writes the packages into OUTDIR and OUTDIR/expected.tsv with the
lines "file<TAB>part name<TAB>content type" ("-" when the part has none).
The package tests generate the first set at test time; the LibreOffice set
is generated once (LibreOffice is not a test dependency) and committed with
its table under tests/fixtures/opc/libreoffice/.

Exits with status 77 when a producer it needs is missing.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib
import xml.etree.ElementTree as ET

CT_NS = "{http://schemas.openxmlformats.org/package/2006/content-types}"


def expected_rows(path):
    """(part name, content type) for every item of the package, as zipfile
    lists them and as the content types resolve them."""
    rows = []
    with zipfile.ZipFile(path) as z:
        root = ET.fromstring(z.read("[Content_Types].xml"))
        defaults = {}
        overrides = {}
        for el in root:
            if el.tag == CT_NS + "Default":
                defaults[el.get("Extension").lower()] = el.get("ContentType")
            elif el.tag == CT_NS + "Override":
                overrides[el.get("PartName").lower()] = el.get("ContentType")
        for info in z.infolist():
            name = info.filename
            if name.endswith("/") or name == "[Content_Types].xml":
                continue
            part = "/" + name
            ctype = overrides.get(part.lower())
            if ctype is None:
                last = part.rsplit("/", 1)[1]
                if "." in last:
                    ctype = defaults.get(last.rsplit(".", 1)[1].lower())
            rows.append((part, ctype or "-"))
    return rows


def png_bytes():
    """A 2x2 RGB PNG, built by hand so no imaging library is needed."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + b"\xff\x00\x00" * 2 for _ in range(2))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 2, 2, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def openpyxl_files(out):
    import openpyxl
    from openpyxl.chart import BarChart, Reference
    from openpyxl.comments import Comment
    from openpyxl.formatting.rule import CellIsRule
    from openpyxl.styles import Font, PatternFill
    from openpyxl.workbook.defined_name import DefinedName
    from openpyxl.worksheet.datavalidation import DataValidation
    from openpyxl.worksheet.table import Table

    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Values"
    ws.append(["text", 1, 2.5, True])
    ws["A2"] = "=SUM(B1:C1)"
    ws["A3"].font = Font(bold=True)
    ws["A3"].fill = PatternFill("solid", fgColor="FFFF00")
    wb.create_sheet("Empty")
    wb.save(os.path.join(out, "openpyxl_basic.xlsx"))

    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    ws.append(["name", "n", "square"])
    for i in range(1, 5):
        ws.append([f"r{i}", i, i * i])
    ws["A1"].comment = Comment("a note", "tester")
    ws["A2"].hyperlink = "https://example.com/x?a=1&b=2"
    ws["A3"].hyperlink = "#Data!B2"
    ws.add_table(Table(displayName="Tbl", ref="A1:C5"))
    dv = DataValidation(type="whole", operator="between", formula1="1", formula2="9")
    ws.add_data_validation(dv)
    dv.add("B1:B5")
    ws.conditional_formatting.add("C1:C5", CellIsRule(operator="greaterThan", formula=["4"],
                                                      fill=PatternFill("solid", fgColor="FF0000")))
    chart = BarChart()
    chart.add_data(Reference(ws, min_col=2, min_row=1, max_row=5))
    ws.add_chart(chart, "E2")
    cs = wb.create_chartsheet("ChartSheet")
    chart2 = BarChart()
    chart2.add_data(Reference(ws, min_col=3, min_row=1, max_row=5))
    cs.add_chart(chart2)
    wb.defined_names["Total"] = DefinedName("Total", attr_text="Data!$C$1:$C$5")
    wb.save(os.path.join(out, "openpyxl_features.xlsx"))

    wb = openpyxl.Workbook()
    wb.active["A1"] = "template"
    wb.template = True
    wb.save(os.path.join(out, "openpyxl_template.xltx"))


def xlsxwriter_files(out):
    import xlsxwriter

    png = os.path.join(out, "image.png")
    with open(png, "wb") as f:
        f.write(png_bytes())

    wb = xlsxwriter.Workbook(os.path.join(out, "xlsxwriter_basic.xlsx"))
    ws = wb.add_worksheet("Values")
    bold = wb.add_format({"bold": True, "num_format": "0.00"})
    ws.write_row(0, 0, ["text", 1, 2.5, True])
    ws.write_formula("A2", "=SUM(B1:C1)", bold, 3.5)
    ws.write_datetime("A3", __import__("datetime").datetime(2024, 2, 29), wb.add_format({"num_format": "yyyy-mm-dd"}))
    wb.add_worksheet("Empty")
    wb.close()

    wb = xlsxwriter.Workbook(os.path.join(out, "xlsxwriter_features.xlsx"))
    ws = wb.add_worksheet("Data")
    for i in range(5):
        ws.write_row(i, 0, [f"r{i}", i, i * i])
    ws.write_comment("A1", "a note")
    ws.write_url("A7", "https://example.com/x?a=1&b=2")
    ws.write_url("A8", "internal:Data!B2")
    ws.insert_image("E10", png)
    ws.insert_textbox("H2", "a text box")
    ws.add_table("A10:C12", {"columns": [{"header": "h1"}, {"header": "h2"}, {"header": "h3"}]})
    ws.data_validation("B1:B5", {"validate": "integer", "criteria": "between", "minimum": 1, "maximum": 9})
    ws.conditional_format("C1:C5", {"type": "cell", "criteria": ">", "value": 4,
                                    "format": wb.add_format({"bg_color": "red"})})
    ws.autofilter("A1:C5")
    ws.merge_range("E1:F1", "merged")
    chart = wb.add_chart({"type": "column"})
    chart.add_series({"values": "=Data!$B$1:$B$5"})
    ws.insert_chart("E3", chart)
    cs = wb.add_chartsheet("ChartSheet")
    chart2 = wb.add_chart({"type": "line"})
    chart2.add_series({"values": "=Data!$C$1:$C$5"})
    cs.set_chart(chart2)
    wb.define_name("Total", "=Data!$C$1:$C$5")
    wb.set_properties({"title": "interop", "author": "tests"})
    wb.set_custom_property("Checked", True)
    wb.close()

    wb = xlsxwriter.Workbook(os.path.join(out, "xlsxwriter_memory.xlsx"),
                             {"constant_memory": True, "use_zip64": True})
    ws = wb.add_worksheet()
    for r in range(200):
        ws.write_row(r, 0, [r, f"s{r % 7}", r / 3])
    wb.close()
    os.remove(png)


def libreoffice_files(out):
    soffice = shutil.which("soffice") or shutil.which("libreoffice")
    if not soffice:
        sys.exit(77)
    work = tempfile.mkdtemp()
    try:
        openpyxl_files(work)
        with open(os.path.join(work, "plain.csv"), "w") as f:
            f.write("name,value\nalpha,1\nbeta,2.5\n")
        sources = ["openpyxl_basic.xlsx", "openpyxl_features.xlsx", "plain.csv"]
        for src in sources:
            subprocess.run([soffice, "--headless", "--convert-to", "xlsx", "--outdir", out,
                            os.path.join(work, src)], check=True, capture_output=True, timeout=300,
                           env=dict(os.environ, HOME=work))
        for src in sources:
            base = os.path.splitext(src)[0]
            os.replace(os.path.join(out, base + ".xlsx"), os.path.join(out, "libreoffice_" + base + ".xlsx"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    args = sys.argv[1:]
    libreoffice = "--libreoffice" in args
    args = [a for a in args if a != "--libreoffice"]
    out = args[0]
    os.makedirs(out, exist_ok=True)
    if libreoffice:
        libreoffice_files(out)
    else:
        try:
            import openpyxl  # noqa: F401
            import xlsxwriter  # noqa: F401
        except ImportError:
            sys.exit(77)
        openpyxl_files(out)
        xlsxwriter_files(out)
    with open(os.path.join(out, "expected.tsv"), "w", encoding="utf-8", newline="\n") as f:
        for name in sorted(os.listdir(out)):
            if not name.endswith((".xlsx", ".xlsm", ".xltx", ".xltm")):
                continue
            for part, ctype in expected_rows(os.path.join(out, name)):
                f.write(f"{name}\t{part}\t{ctype}\n")


if __name__ == "__main__":
    main()

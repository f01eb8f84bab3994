"""Generates the corpus oracle of the xlsx tests.

For every XLSX-family package of the real-world corpus (../shared/corpus/real
from the project root) that openpyxl opens, records what openpyxl (and, for
theme colours, Python's ElementTree) sees in the workbook-level parts our
readers read:

- `style`: for each distinct `s` index that a cell of a worksheet uses, the
  style openpyxl reports for such a cell, in the text forms of style_text.h;
- `sst`: each shared string's text (runs joined, phonetic runs left out,
  `_xHHHH_` escapes decoded), as hexadecimal UTF-8;
- `theme`: the twelve colours of the theme's main colour scheme;
- `table`: each table's name, display name, reference and column names.

Writes tests/cpp/xlsx/corpus_oracle.tsv, which corpus_oracle_test.cpp reads
alongside the packages themselves (the test skips when the corpus is absent).

Run from anywhere:  python3 tests/cpp/xlsx/gen_corpus_oracle.py [corpus/real folder]
"""

import glob
import os
import posixpath
import re
import sys
import warnings
import zipfile
import xml.etree.ElementTree as ET
from pathlib import Path

import openpyxl
from openpyxl.cell.cell import MergedCell
from openpyxl.reader.strings import read_string_table

sys.path.insert(0, str(Path(__file__).resolve().parent))
from gen_styles_oracle import (alignment_text, border_text, fill_text, font_text,  # noqa: E402
                               protection_text)

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent.parent
CORPUS = ROOT.parent / "shared" / "corpus" / "real"
TABLE = HERE / "corpus_oracle.tsv"

A = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
SLOTS = ["lt1", "dk1", "lt2", "dk2", "accent1", "accent2", "accent3", "accent4", "accent5", "accent6",
         "hlink", "folHlink"]
DEFAULTS = ["FFFFFF", "000000", "EEECE1", "1F497D", "4F81BD", "C0504D", "9BBB59", "8064A2", "4BACC6",
            "F79646", "0000FF", "800080"]


def part_named(z, suffix):
    return [n for n in z.namelist() if n.lower().endswith(suffix)]


def theme_colors(data):
    root = ET.fromstring(data)
    colors = list(DEFAULTS)
    scheme = root.find(f"{A}themeElements/{A}clrScheme")
    if scheme is None:
        return colors
    for i, slot in enumerate(SLOTS):
        el = scheme.find(A + slot)
        if el is None:
            continue
        for c in el:
            if c.tag == A + "srgbClr" and re.fullmatch(r"#*[0-9A-Fa-f]{6}", c.get("val", "")):
                colors[i] = c.get("val").lstrip("#").upper()
            elif c.tag == A + "sysClr" and re.fullmatch(r"[0-9A-Fa-f]{6}", c.get("lastClr", "")):
                colors[i] = c.get("lastClr").upper()
    return colors


def merged(ws, ref):
    return any(ref in r for r in ws.merged_cells.ranges)


def decode_xstring(text):
    """The `_xHHHH_` escapes of SpreadsheetML text as Excel shows them
    (openpyxl leaves them as written): four hex digits naming a character
    other than a surrogate."""
    def one(m):
        cp = int(m.group(1), 16)
        return m.group(0) if 0xD800 <= cp <= 0xDFFF else chr(cp)
    return re.sub(r"_x([0-9A-Fa-f]{4})_", one, text)


def sheet_style_indexes(z, wb):
    """Sheet title -> {cell ref: s} from the sheet parts, via the workbook's relationships."""
    rels = ET.fromstring(z.read("xl/_rels/workbook.xml.rels"))
    targets = {r.get("Id"): r.get("Target") for r in rels}
    book = ET.fromstring(z.read("xl/workbook.xml"))
    out = {}
    for sheet in book.iter("{http://schemas.openxmlformats.org/spreadsheetml/2006/main}sheet"):
        rid = sheet.get("{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id")
        target = targets.get(rid)
        if not target:
            continue
        name = target.lstrip("/") if target.startswith("/") else posixpath.normpath("xl/" + target)
        if name not in z.namelist():
            continue
        xml = z.read(name).decode("utf-8", "replace")
        cells = {}
        for m in re.finditer(r"<(?:\w+:)?c\b([^>]*?)/?>", xml):
            attrs = dict(re.findall(r'(\w+)="([^"]*)"', m.group(1)))
            if "r" in attrs and attrs.get("s", "").isdigit():
                cells[attrs["r"]] = int(attrs["s"])
        out[sheet.get("name")] = cells
    return out


def main():
    global CORPUS
    if len(sys.argv) > 1:
        CORPUS = Path(sys.argv[1])
    if not CORPUS.is_dir():
        print(f"no corpus at {CORPUS}")
        return 1
    rows = []
    warnings.simplefilter("ignore")
    for path in sorted(glob.glob(str(CORPUS / "*.xls[xm]"))):
        base = os.path.basename(path)
        try:
            z = zipfile.ZipFile(path)
            wb = openpyxl.load_workbook(path)
        except Exception as e:  # not a package openpyxl opens
            print(f"skip {base}: {e}")
            continue
        styles = [n for n in z.namelist() if n == "xl/styles.xml"]
        if styles:
            try:
                indexes = sheet_style_indexes(z, wb)
            except Exception as e:
                print(f"skip styles of {base}: {e}")
                indexes = {}
            for ws in wb.worksheets:
                seen = set()
                for ref, s in sorted(indexes.get(ws.title, {}).items()):
                    c = ws[ref]
                    # openpyxl gives the cells of a merged range the range's
                    # outer borders, not their own format.
                    if s in seen or isinstance(c, MergedCell) or merged(ws, ref):
                        continue
                    seen.add(s)
                    rows.append("\t".join(["style", base, styles[0], f"{ws.title}!{ref}", str(s), font_text(c.font),
                                           fill_text(c.fill), border_text(c.border), c.number_format,
                                           alignment_text(c.alignment), protection_text(c.protection)]))
        for name in part_named(z, "sharedstrings.xml"):
            for i, text in enumerate(read_string_table(z.open(name))):
                rows.append("\t".join(["sst", base, name, str(i), decode_xstring(str(text)).encode("utf-8").hex()]))
        for name in part_named(z, "theme1.xml"):
            rows.append("\t".join(["theme", base, name] + theme_colors(z.read(name))))
        for ws in wb.worksheets:
            for t in ws.tables.values():
                for name in z.namelist():
                    if name.startswith("xl/tables/") and name.endswith(".xml"):
                        root = ET.fromstring(z.read(name))
                        if root.get("name") == t.name:
                            cols = "|".join(c.name for c in t.tableColumns)
                            rows.append("\t".join(["table", base, name, t.name, t.displayName, t.ref, cols]))
    with open(TABLE, "w", encoding="utf-8", newline="\n") as f:
        f.write("# kind\tpackage\tpart\t...: see gen_corpus_oracle.py. Generated from openpyxl %s; do not edit.\n"
                % openpyxl.__version__)
        for r in rows:
            f.write(r + "\n")
    print(f"{len(rows)} rows written to {TABLE}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""Whole-column lookups into another workbook's cached values: 400
=VLOOKUP(key,[1]Data!$A:$B,2,FALSE) over what the file cached of a linked
book (a table of 5,000 rows), the first calculation after the open and a
recalculation, one thread, for keys the cached table holds, keys it does
not hold (the search meets no key down the whole column) and half of each.
Side by side in the same run: the same 400 lookups into the same table held
on a sheet of the workbook itself (=VLOOKUP(key,Data!$A:$B,2,FALSE)), and
the limit. The approximate form (TRUE) into the cache is timed beside them.

Both files are written here as a spreadsheet program writes them: the
formulas with their cached results, the linked book's cells in its
externalLink part. Target: the first calculation of the 400 external
lookups under 0.2 s whatever the keys.

Usage: bench_calc_external.py [formulas=400] [table_rows=5000]"""

import os
import shutil
import sys
import tempfile
import time
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from harness import best_time  # noqa: E402

import tabvell  # noqa: E402

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"
CT = "application/vnd.openxmlformats-officedocument.spreadsheetml."


def rels(items):
    body = "".join(f'<Relationship Id="{i}" Type="{REL}/{t}" Target="{target}"{extra}/>'
                   for i, t, target, extra in items)
    return f'<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="{PKG}">{body}</Relationships>'


def table_rows(rows):
    """(key, value) of the looked-up table."""
    return [(float(k), k * 2.5) for k in range(1, rows + 1)]


def lookup_keys(formulas, n, mix):
    """The key of each lookup and whether the table holds it: all held, none
    held ("not held": past the table's keys) or every other one ("half")."""
    keys = []
    for r in range(1, formulas + 1):
        held = mix == "held" or (mix == "half" and r % 2 == 1)
        keys.append((float((r * 37) % n + 1) + (0 if held else n), held))
    return keys


def write_book(path, formulas, table, external, mix, approximate=False):
    """A workbook whose sheet Lookups holds keys in A and lookups in B, into
    the linked book's cached table (external) or its own sheet Data."""
    n = len(table)
    target = "[1]Data!$A:$B" if external else "Data!$A:$B"
    mode = "TRUE" if approximate else "FALSE"
    cells = []
    for r, (key, held) in enumerate(lookup_keys(formulas, n, mix), 1):
        if held or approximate:
            kind, cached = "", repr(min(key, n) * 2.5)
        else:
            kind, cached = ' t="e"', "#N/A"
        cells.append(f'<row r="{r}"><c r="A{r}"><v>{key!r}</v></c><c r="B{r}"{kind}>'
                     f'<f>VLOOKUP(A{r},{target},2,{mode})</f><v>{cached}</v></c></row>')
    lookups = f'<worksheet xmlns="{MAIN}"><sheetData>{"".join(cells)}</sheetData></worksheet>'
    data_rows = "".join(f'<row r="{i}"><c r="A{i}"><v>{k!r}</v></c><c r="B{i}"><v>{v!r}</v></c></row>'
                        for i, (k, v) in enumerate(table, 1))
    sheets = '<sheet name="Lookups" sheetId="1" r:id="rId1"/>'
    book_rels = [("rId1", "worksheet", "worksheets/sheet1.xml", "")]
    parts = {"xl/worksheets/sheet1.xml": lookups}
    types = {"xl/workbook.xml": CT + "sheet.main+xml", "xl/worksheets/sheet1.xml": CT + "worksheet+xml"}
    extra = ""
    if external:
        cached = "".join(f'<row r="{i}"><cell r="A{i}"><v>{k!r}</v></cell><cell r="B{i}"><v>{v!r}</v></cell></row>'
                         for i, (k, v) in enumerate(table, 1))
        parts["xl/externalLinks/externalLink1.xml"] = (
            f'<externalLink xmlns="{MAIN}"><externalBook xmlns:r="{REL}" r:id="rId1"><sheetNames>'
            f'<sheetName val="Data"/></sheetNames><sheetDataSet><sheetData sheetId="0">{cached}</sheetData>'
            f'</sheetDataSet></externalBook></externalLink>')
        parts["xl/externalLinks/_rels/externalLink1.xml.rels"] = rels(
            [("rId1", "externalLinkPath", "Rates.xlsx", ' TargetMode="External"')])
        book_rels.append(("rId2", "externalLink", "externalLinks/externalLink1.xml", ""))
        types["xl/externalLinks/externalLink1.xml"] = CT + "externalLink+xml"
        extra = '<externalReferences><externalReference r:id="rId2"/></externalReferences>'
    else:
        sheets += '<sheet name="Data" sheetId="2" r:id="rId2"/>'
        parts["xl/worksheets/sheet2.xml"] = f'<worksheet xmlns="{MAIN}"><sheetData>{data_rows}</sheetData></worksheet>'
        book_rels.append(("rId2", "worksheet", "worksheets/sheet2.xml", ""))
        types["xl/worksheets/sheet2.xml"] = CT + "worksheet+xml"
    parts["xl/workbook.xml"] = (f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets>{sheets}</sheets>{extra}'
                                f'</workbook>')
    parts["xl/_rels/workbook.xml.rels"] = rels(book_rels)
    parts["_rels/.rels"] = rels([("rId1", "officeDocument", "xl/workbook.xml", "")])
    overrides = "".join(f'<Override PartName="/{p}" ContentType="{t}"/>' for p, t in types.items())
    parts["[Content_Types].xml"] = (
        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        f'<Default Extension="xml" ContentType="application/xml"/>{overrides}</Types>')
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in parts.items():
            z.writestr(name, text)


def first_and_recalculation(path, expect):
    first = float("inf")
    wb = None
    for _ in range(3):
        wb = tabvell.Workbook.open(path)
        t0 = time.perf_counter()
        wb.calculate(max_threads=1)
        first = min(first, time.perf_counter() - t0)
    sheet = wb.get_sheet(0)
    got = sheet.get_calculated_value_at(0, 1)
    got = got.as_error() if got.is_error else got.as_number()
    assert got == expect, (path, got, expect)
    recalc = best_time(lambda: wb.calculate(max_threads=1), repeat=5)
    return first, recalc


def main(argv):
    formulas = int(argv[1]) if len(argv) > 1 else 400
    rows = int(argv[2]) if len(argv) > 2 else 5000
    limit = 0.2
    print(f"cores: {os.cpu_count()}, load average before: {os.getloadavg()[0]:.2f}", flush=True)
    table = table_rows(rows)
    workdir = tempfile.mkdtemp(prefix="calc_external_")
    worst = 0.0
    try:
        for mix, approximate in (("held", False), ("not held", False), ("half", False), ("not held", True)):
            key, held = lookup_keys(formulas, rows, mix)[0]
            expect = min(key, rows) * 2.5 if held or approximate else "#N/A"
            times = {}
            for external in (True, False):
                path = os.path.join(workdir, f"book_{external}_{mix}_{approximate}.xlsx")
                write_book(path, formulas, table, external, mix, approximate)
                times[external] = first_and_recalculation(path, expect)
            (first, recalc), (local_first, local_recalc) = times[True], times[False]
            worst = max(worst, first)
            form = "approximate (TRUE)" if approximate else "exact (FALSE)"
            print(f"{formulas} whole-column VLOOKUPs {form}, keys {mix} ({rows:,} rows, one thread): "
                  f"into the linked book's cache: first calculation {first * 1e3:.1f} ms, recalculation "
                  f"{recalc * 1e3:.1f} ms; into a sheet of the workbook: {local_first * 1e3:.1f} ms and "
                  f"{local_recalc * 1e3:.1f} ms; limit {limit * 1e3:.0f} ms: "
                  f"{'under' if first < limit else 'past'} ({first / limit:.2f} of it)", flush=True)
        print(f"slowest first calculation into the cache {worst:.3f} s: "
              f"{'under' if worst < limit else 'past'} the {limit} s target")
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    print(f"load average after: {os.getloadavg()[0]:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

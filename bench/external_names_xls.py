"""Saving as XLS a workbook whose link to another book lists many names:
the link of tests/fixtures/calc/links_libreoffice.xlsx given 50,000 names
(each referring to a cell of the book), opened from XLSX and from XLSB, and
saved as XLS beside the same save with a quarter of the names. The save
grows with the names (the goal: the four times larger save in under 5 times
the time; a search of the names written so far per name made it 10 times).

    python bench/external_names_xls.py [--names N]"""

import argparse
import io
import os
import sys
import tempfile
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from harness import best_time  # noqa: E402

FIXTURE = Path(__file__).resolve().parent.parent / "tests" / "fixtures" / "calc" / "links_libreoffice.xlsx"
LINK_PART = "xl/externalLinks/externalLink1.xml"


def with_names(count):
    """The fixture's bytes with `count` names in its link part."""
    names = "".join(f'<definedName name="Name{i}" refersTo="=Data!$B${i % 1000 + 1}"/>' for i in range(count))
    out = io.BytesIO()
    with zipfile.ZipFile(FIXTURE) as zin, zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as zout:
        for item in zin.infolist():
            data = zin.read(item.filename)
            if item.filename == LINK_PART:
                data = data.replace(b"</sheetNames>", f"</sheetNames><definedNames>{names}</definedNames>".encode())
            zout.writestr(item, data)
    return out.getvalue()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--names", type=int, default=50_000)
    args = parser.parse_args()
    import tabvell

    with tempfile.TemporaryDirectory() as tmp:
        times = {}
        for count in (args.names // 4, args.names):
            source = os.path.join(tmp, f"names{count}.xlsx")
            Path(source).write_bytes(with_names(count))
            binary = os.path.join(tmp, f"names{count}.xlsb")
            tabvell.Workbook.open(source).save(binary)
            for kind, path in (("XLSX", source), ("XLSB", binary)):
                wb = tabvell.Workbook.open(path)
                out = os.path.join(tmp, f"out{count}.xls")
                times[(kind, count)] = best_time(lambda: wb.save(out), repeat=3)
        for kind in ("XLSX", "XLSB"):
            small, large = times[(kind, args.names // 4)], times[(kind, args.names)]
            print(f"save as XLS of a workbook opened from {kind}: {args.names // 4:,} names {small * 1e3:.0f} ms, "
                  f"{args.names:,} names {large * 1e3:.0f} ms; {large / small:.1f} times for 4 times the names "
                  f"(goal: under 5)", flush=True)


if __name__ == "__main__":
    main()

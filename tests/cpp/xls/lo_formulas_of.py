"""The formulas of an XLS file as LibreOffice reads it: the file is
converted to XLSX by LibreOffice (a private profile in a temporary folder)
and read with openpyxl; one line per formula cell, "sheet\\tcell\\ttext",
texts escaped as in the fixtures' TSV files. Exit status 77 when LibreOffice
or openpyxl is missing."""
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

try:
    import openpyxl
except ImportError:
    sys.exit(77)
if shutil.which("soffice") is None:
    sys.exit(77)


def esc(s):
    return s.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


src = Path(sys.argv[1])
with tempfile.TemporaryDirectory() as t:
    tmp = Path(t)
    subprocess.run(["soffice", "-env:UserInstallation=" + (tmp / "profile").as_uri(), "--headless", "--norestore",
                    "--convert-to", "xlsx", "--outdir", str(tmp), str(src)],
                   check=True, capture_output=True, timeout=300)
    wb = openpyxl.load_workbook(tmp / (src.stem + ".xlsx"))
    for ws in wb.worksheets:
        for row in ws.iter_rows():
            for c in row:
                if c.data_type == "f" and isinstance(c.value, str) and c.value.startswith("="):
                    print("%s\t%s\t%s" % (esc(ws.title), c.coordinate, esc(c.value[1:])))

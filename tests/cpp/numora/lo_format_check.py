"""Writes lo_format_check.tsv: the text LibreOffice shows for each (format
code, value) pair below, used to cross-check the rows of render_test.cpp
marked "lo". Needs LibreOffice (soffice) and openpyxl; the tests themselves
never run it. Usage: python3 lo_format_check.py [out.tsv]
"""
import csv
import os
import subprocess
import sys
import tempfile

import openpyxl

CASES = [
    ("[<10]#\" Wow\"", 11), ("[<10]#\" Wow\"", 5), ("[<10]#\" Wow\"", -5),
    ("[<10]0.0;[>100]0.00", 50), ("[<10]0.0;[>100]0.00;0.000", 50), ("[<10]0.0;0.00", 50),
    ("[>0]0;[>10]0", -7),
    ("#,.#,", 1234567), ("0,.0", 1234567),
    ("[ss]", 7384 / 86400), ("[s]", 7384 / 86400), ("[mm]", 7384 / 86400), ("[h]:mm:ss", 7384 / 86400),
    ("|#_#/#|", 3.75), ("|0\\:0=/=0|", -1), ("#_)?/?", 3.75),
    ("# 0/0", 3), ("0 0/0", 0), ("# ?/0", 2), ("# 0/4", 3), ("# ?/?", 3), ("# #/#", 3),
    ("00 00/00", 3.75), ("# 0?/?", 3.75), ("# ??/00", 3.75), ("# ?/??", 3.75), ("# ??/?", 3.75),
    ("#\" and \"?/?", 3.75), ("#\" and \"0/0", 3), ("# ?/ ?", 3.75), ("?/\"x\"?", 0.75),
    ("# ?/4", 3), ("# 0/0", 0),
    # A fraction of 0 under "#" places shows nothing, not blanks.
    ("# #/#", 0), ("# #/#", 0.5), ("# #/# \"in\"", 3), ("#,### #/#", 1234), ("# ##/##", 5), ("# #/4", 3),
    ("# #/?", 3),
    # Numbers of more than 15 significant digits show 15 and zeros.
    ("0.00", 1.2345678901234567e20), ("#,##0.000", -1e20), ("0.0000000000", 123456.1234567891),
    ("0%", 1.2345678901234567e16), ("0", 9007199254740993), ("0.0,,", 1.2345678901234567e100),
    ("0.000000000000000000E+00", 1 / 3), ("##0.0000000000000000E+0", 1.2345678901234567e20),
]


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "lo_format_check.tsv")
    with tempfile.TemporaryDirectory() as d:
        wb = openpyxl.Workbook()
        ws = wb.active
        for i, (code, value) in enumerate(CASES, 1):
            ws.cell(row=i, column=1, value=float(value)).number_format = code
        src = os.path.join(d, "in.xlsx")
        wb.save(src)
        subprocess.run(["soffice", f"-env:UserInstallation=file://{d}/profile", "--headless", "--convert-to",
                        "csv:Text - txt - csv (StarCalc):9,34,76,1,,0,false,true,true", "--outdir", d, src],
                       check=True, capture_output=True)
        with open(os.path.join(d, "in.csv"), encoding="utf-8") as f:
            shown = [row[0] if row else "" for row in csv.reader(f, delimiter="\t")]
    with open(out, "w", encoding="utf-8") as f:
        f.write("code\tvalue\tlibreoffice\n")
        for (code, value), text in zip(CASES, shown):
            f.write(f"{code}\t{value!r}\t|{text}|\n")


if __name__ == "__main__":
    main()

"""Opens an XLSX file with openpyxl and prints what it read, one line per
item, for the package tests to compare (a warning counts as a failure): the sheet names, then each
non-empty cell as sheet!coordinate=value, then each hyperlink.

Exits with status 77 when openpyxl is not installed (the test then skips).
"""
import sys
import warnings

# A warning about the file is a fault of the file.
warnings.simplefilter("error")

try:
    import openpyxl
except ImportError:
    sys.exit(77)

wb = openpyxl.load_workbook(sys.argv[1])
print("sheets=" + ",".join(wb.sheetnames))
for ws in wb.worksheets:
    for row in ws.iter_rows():
        for cell in row:
            if cell.value is not None:
                print(f"{ws.title}!{cell.coordinate}={cell.value!r}")
            if cell.hyperlink is not None:
                print(f"{ws.title}!{cell.coordinate} link={cell.hyperlink.target}")

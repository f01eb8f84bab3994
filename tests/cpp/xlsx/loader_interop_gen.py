"""Writes the workbooks of the loader's interop test with openpyxl and
xlsxwriter, and expected.tsv with what openpyxl reads back from each, one
fact per line, tab-separated:

  <file> sheet <index> <worksheet|chartsheet> <name> <visible|hidden|veryHidden>
  <file> date1904 <0|1>
  <file> protection <structure 0|1> <windows 0|1> <legacy hash, 4 hex digits, or ->
  <file> name <scope: sheet name, or * for the workbook> <name> <refers-to text>
  <file> print_area <sheet> <range, e.g. A1:C10>
  <file> print_rows <sheet> <first> <last>      (0-based)
  <file> print_cols <sheet> <first> <last>      (0-based)
  <file> cell <sheet> <row> <col> <value>       (0-based; values as in
         loader_calamine_dump.py, and "e:" with the error text)

  python3 loader_interop_gen.py OUT_DIR
Exits 77 when openpyxl or xlsxwriter is missing.
"""

import datetime
import os
import sys
import warnings

try:
    import openpyxl
    import xlsxwriter
    from openpyxl.chart import BarChart, Reference
    from openpyxl.utils.datetime import CALENDAR_MAC_1904
    from openpyxl.workbook.protection import WorkbookProtection
except ImportError:
    sys.exit(77)


def values(ws):
    ws.append(["Name", "Amount", "When", "Flag"])
    ws.append(["Ann  ", 12.5, datetime.datetime(2024, 2, 29, 13, 30), True])
    ws.append(["Bob & Co <x>", -3, datetime.date(1999, 12, 31), False])
    ws.append(["Zoë 😀", 1e-300, datetime.datetime(1904, 1, 2), None])
    ws.append([" leading", 123456789012345, datetime.time(6, 15), "=B2*2"])


def openpyxl_books(out):
    wb = openpyxl.Workbook()
    data = wb.active
    data.title = "Data"
    values(data)
    hidden = wb.create_sheet("Hidden")
    hidden.sheet_state = "hidden"
    hidden["A1"] = "secret"
    very = wb.create_sheet("Very Hidden")
    very.sheet_state = "veryHidden"
    very["B2"] = 42
    data.print_area = "A1:D5"
    hidden.print_title_rows = "1:2"
    hidden.print_title_cols = "A:B"
    wb.defined_names["Rate"] = openpyxl.workbook.defined_name.DefinedName("Rate", attr_text="Data!$B$2")
    hidden.defined_names["Local"] = openpyxl.workbook.defined_name.DefinedName("Local", attr_text="Hidden!$A$1")
    wb.security = WorkbookProtection(workbookPassword="secret", lockStructure=True)
    wb.save(os.path.join(out, "openpyxl_sheets_names.xlsx"))

    wb = openpyxl.Workbook()
    wb.epoch = CALENDAR_MAC_1904
    ws = wb.active
    ws.title = "Mac"
    values(ws)
    wb.save(os.path.join(out, "openpyxl_1904.xlsx"))

    # A chartsheet first: names and print settings count it in their sheet
    # positions.
    wb = openpyxl.Workbook()
    first = wb.active
    first.title = "First"
    values(first)
    second = wb.create_sheet("Second")
    second["A1"] = "two"
    chart = BarChart()
    chart.add_data(Reference(first, min_col=2, min_row=1, max_row=5), titles_from_data=True)
    cs = wb.create_chartsheet("Chart", 0)
    cs.add_chart(chart)
    first.print_area = "B2:C4"
    second.print_area = "A1:A9"
    second.print_title_rows = "3:4"
    second.defined_names["OnSecond"] = openpyxl.workbook.defined_name.DefinedName("OnSecond", attr_text="Second!$A$1")
    wb.save(os.path.join(out, "openpyxl_chartsheet_first.xlsx"))


def xlsxwriter_books(out):
    wb = xlsxwriter.Workbook(os.path.join(out, "xlsxwriter_chartsheet_first.xlsx"), {"date_1904": True})
    cs = wb.add_chartsheet("Chart")
    data = wb.add_worksheet("Data")
    hidden = wb.add_worksheet("Hidden")
    very = wb.add_worksheet("Very")
    date = wb.add_format({"num_format": "yyyy-mm-dd hh:mm"})
    bold = wb.add_format({"bold": True})
    data.write_row(0, 0, ["Name", "Amount", "When"])
    data.write_string(1, 0, "Ann")
    data.write_number(1, 1, 12.5)
    data.write_datetime(1, 2, datetime.datetime(2024, 2, 29, 13, 30), date)
    data.write_rich_string(2, 0, "plain ", bold, "bold", " tail")
    data.write_formula(2, 1, "=B2*2", None, 25)
    data.write_formula(3, 1, "=1/0", None, "#DIV/0!")
    data.write_boolean(3, 0, True)
    hidden.write(0, 0, "h")
    hidden.hide()
    very.write(0, 0, "v")
    very.very_hidden()
    chart = wb.add_chart({"type": "column"})
    chart.add_series({"values": "=Data!$B$2:$B$3"})
    cs.set_chart(chart)
    data.print_area("A1:C4")
    data.repeat_rows(0)
    hidden.repeat_rows(1, 2)
    hidden.repeat_columns("B:C")
    wb.define_name("Rate", "=Data!$B$2")
    wb.define_name("Hidden!Local", "=Hidden!$A$1")
    wb.close()


def serial(value, epoch1904):
    if isinstance(value, datetime.timedelta):
        return value.total_seconds() / 86400.0
    if isinstance(value, datetime.time):
        return (value.hour * 3600 + value.minute * 60 + value.second + value.microsecond / 1e6) / 86400.0
    if isinstance(value, datetime.datetime):
        base = datetime.datetime(1904, 1, 1) if epoch1904 else datetime.datetime(1899, 12, 30)
        return (value - base).total_seconds() / 86400.0
    base = datetime.date(1904, 1, 1) if epoch1904 else datetime.date(1899, 12, 30)
    return float((value - base).days)


def cell_text(cell, epoch1904):
    v = cell.value
    if cell.data_type == "e":
        return "e:" + str(v)
    if isinstance(v, bool):
        return "b:1" if v else "b:0"
    if isinstance(v, (int, float)):
        return "n:%.17g" % float(v)
    if isinstance(v, str):
        return "s:" + v.encode("utf-8").hex()
    if isinstance(v, (datetime.date, datetime.time, datetime.timedelta)):
        return "d:%.17g" % serial(v, epoch1904)
    raise ValueError(repr(v))


def first_area(text):
    ref = text.rsplit("!", 1)[-1].replace("$", "")
    return ref.split(",")[0]


def col_index(letters):
    n = 0
    for ch in letters.upper():
        n = n * 26 + ord(ch) - 64
    return n - 1


def describe(path, lines):
    name = os.path.basename(path)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        wb = openpyxl.load_workbook(path, data_only=True)
    epoch1904 = wb.epoch == CALENDAR_MAC_1904

    def out(*fields):
        lines.append("\t".join([name] + [str(f) for f in fields]))

    out("date1904", int(epoch1904))
    sec = wb.security
    if sec is not None:
        structure = bool(sec.lockStructure)
        windows = bool(sec.lockWindows)
        pw = sec.workbookPassword
        if structure or windows or pw:
            out("protection", int(structure), int(windows), ("%04X" % int(pw, 16)) if pw else "-")
    for key, dn in wb.defined_names.items():
        if not key.startswith("_xlnm."):
            out("name", "*", key, dn.value)
    for i, sheet in enumerate(wb._sheets):
        kind = "chartsheet" if sheet.__class__.__name__ == "Chartsheet" else "worksheet"
        out("sheet", i, kind, sheet.title, sheet.sheet_state)
        if kind != "worksheet":
            continue
        for key, dn in sheet.defined_names.items():
            out("name", sheet.title, key, dn.value)
        if sheet.print_area:
            out("print_area", sheet.title, first_area(sheet.print_area))
        if sheet.print_title_rows:
            a, b = sheet.print_title_rows.replace("$", "").split(":")
            out("print_rows", sheet.title, int(a) - 1, int(b) - 1)
        if sheet.print_title_cols:
            a, b = sheet.print_title_cols.replace("$", "").split(":")
            out("print_cols", sheet.title, col_index(a), col_index(b))
        for row in sheet.iter_rows():
            for cell in row:
                if cell.value is None:
                    continue
                out("cell", sheet.title, cell.row - 1, cell.column - 1, cell_text(cell, epoch1904))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    openpyxl_books(out)
    xlsxwriter_books(out)
    lines = []
    for f in sorted(os.listdir(out)):
        if f.endswith(".xlsx"):
            describe(os.path.join(out, f), lines)
    with open(os.path.join(out, "expected.tsv"), "w", encoding="utf-8") as fh:
        fh.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()

"""Prints what python-calamine reads from XLSX packages, for the loader's
corpus test (loader_interop_test.cpp), one fact per line, tab-separated:

  book   <file>  ok | fail <error>
  sheet  <file>  <index> <name as hex UTF-8> <worksheet|chartsheet|...> <visibility>
  cell   <file>  <sheet index> <row> <col> <value>

Values: "n:" and a number (%.17g); "d:" and the serial a date, time or
duration stands for in the workbook's date system (calamine turns numbers
with a date format into those); "s:" and hexadecimal UTF-8; "b:0" or "b:1".
Empty cells, the empty strings calamine gives for error cells and texts of
white space only are left out.

  python3 loader_calamine_dump.py FILE...
Exits 77 when python-calamine is missing.
"""

import datetime
import re
import sys
import zipfile

try:
    import python_calamine as pc
except ImportError:
    sys.exit(77)


def uses_1904(path):
    try:
        with zipfile.ZipFile(path) as z:
            for name in z.namelist():
                if name.lower().endswith("workbook.xml"):
                    text = z.read(name).decode("utf-8", "replace")
                    m = re.search(r"<(?:\w+:)?workbookPr\b[^>]*\bdate1904\s*=\s*[\"'](\w+)[\"']", text)
                    return bool(m) and m.group(1).lower() in ("1", "true")
    except Exception:
        pass
    return False


def serial(value, date1904):
    if isinstance(value, datetime.timedelta):
        return value.total_seconds() / 86400.0
    if isinstance(value, datetime.time):
        return (value.hour * 3600 + value.minute * 60 + value.second + value.microsecond / 1e6) / 86400.0
    if isinstance(value, datetime.datetime):
        day = value.date()
        frac = (value.hour * 3600 + value.minute * 60 + value.second + value.microsecond / 1e6) / 86400.0
    else:
        day, frac = value, 0.0
    if date1904:
        return (day - datetime.date(1904, 1, 1)).days + frac
    # The 1900 system counts a day 29 February 1900 that never was.
    days = (day - datetime.date(1899, 12, 30)).days
    if day < datetime.date(1900, 3, 1):
        days -= 1
    return days + frac


def text(value, date1904):
    if isinstance(value, bool):
        return "b:1" if value else "b:0"
    if isinstance(value, (int, float)):
        return "n:%.17g" % float(value)
    if isinstance(value, str):
        # Blank texts are left out like empty ones: calamine trims some texts
        # and not others.
        return "s:" + value.encode("utf-8").hex() if value.strip(" \t\r\n") != "" else None
    if isinstance(value, (datetime.date, datetime.time, datetime.timedelta)):
        return "d:%.17g" % serial(value, date1904)
    return None


def dump(path, out):
    name = path.rsplit("/", 1)[-1]
    try:
        wb = pc.CalamineWorkbook.from_path(path)
    except Exception as e:  # noqa: BLE001 - any failure is recorded
        out.append(f"book\t{name}\tfail {type(e).__name__}: {e}".replace("\n", " "))
        return
    date1904 = uses_1904(path)
    lines = []
    try:
        for i, meta in enumerate(wb.sheets_metadata):
            kind = str(meta.typ).rsplit(".", 1)[-1].lower()
            vis = str(meta.visible).rsplit(".", 1)[-1].lower()
            lines.append(f"sheet\t{name}\t{i}\t{meta.name.encode('utf-8').hex()}\t{kind}\t{vis}")
            if kind != "worksheet":
                continue
            sheet = wb.get_sheet_by_index(i)
            start = sheet.start
            if start is None:
                continue
            for r, row in enumerate(sheet.to_python()):
                for c, value in enumerate(row):
                    t = text(value, date1904)
                    if t is not None:
                        lines.append(f"cell\t{name}\t{i}\t{start[0] + r}\t{start[1] + c}\t{t}")
    except Exception as e:  # noqa: BLE001
        out.append(f"book\t{name}\tfail {type(e).__name__}: {e}".replace("\n", " "))
        return
    out.append(f"book\t{name}\tok")
    out.extend(lines)


def main():
    out = []
    for path in sys.argv[1:]:
        dump(path, out)
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()

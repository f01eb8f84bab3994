"""CSV import and export of 1,000,000 fields (100,000 records of 10 fields:
numbers, repeated labels, quoted fields with commas and doubled quotes, a
line break inside quotes now and then). Import: Workbook.from_csv_string
(typed cells in a new workbook) against Python's csv module reading the same
text into lists of strings. Export: save_csv_string against csv.writer
writing the same records from lists. Same run; ratio = csv module / tabvell.

Then an import of 1,000,000 fields with many distinct texts (customer names,
addresses in quotes with commas and doubled quotes, notes with line breaks,
ISO dates, numbers of many digits, booleans, prices, labels) against
pandas.read_csv of the same bytes into a DataFrame (target: at least
pandas's speed; skipped when pandas is not installed:
pip install -r bench/requirements.txt)."""

import csv
import datetime
import gc
import io
import os
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from harness import compare  # noqa: E402

import tabvell  # noqa: E402

RECORDS, FIELDS = 100_000, 10


def field(r, c):
    kind = c % 5
    if kind == 0:
        return repr(r * 0.25 + c)
    if kind == 1:
        return f"label {r % 977}"
    if kind == 2:
        return 'say "hi", twice' if r % 2 else str(r)
    if kind == 3:
        return "two\nlines" if r % 50 == 0 else "TRUE"
    return ""


def distinct_field(r, c):
    if c == 0:
        return repr(r * 0.731 + 1 / 7)
    if c == 1:
        return f"customer {r * 7919 % 1000003}"
    if c == 2:
        return f'{r % 97} Main St, "Apt {r % 13}", Springfield'
    if c == 3:
        return "TRUE" if r % 3 == 0 else "FALSE"
    if c == 4:
        return (datetime.date(2020, 1, 1) + datetime.timedelta(days=r % 3000)).isoformat()
    if c == 5:
        return str(r)
    if c == 6:
        return f"note {r}: line one\nline two" if r % 50 == 0 else f"note {r}"
    if c == 7:
        return f"{(r % 1000) / 100:.2f}"
    if c == 8:
        return f"label {r % 977}"
    return ""


def make_text(field=field):
    buf = io.StringIO(newline="")
    w = csv.writer(buf)
    w.writerow([f"h{c}" for c in range(FIELDS)])
    for r in range(RECORDS):
        w.writerow([field(r, c) for c in range(FIELDS)])
    return buf.getvalue()


def best_kept(fn, repeat):
    """Best time of fn(); its result is dropped after the clock stops, so
    freeing a workbook (or a list of lists) is not counted."""
    best = float("inf")
    for _ in range(repeat):
        gc.collect()
        t0 = time.perf_counter()
        result = fn()
        best = min(best, time.perf_counter() - t0)
        del result
    return best


def main():
    text = make_text()
    fields = (RECORDS + 1) * FIELDS
    print(f"text: {len(text.encode()) / 1e6:.1f} MB, {fields:,} fields", flush=True)
    t_ours = best_kept(lambda: tabvell.Workbook.from_csv_string(text), 7)
    t_peer = best_kept(lambda: list(csv.reader(io.StringIO(text, newline=""))), 7)
    print(f"CSV import: tabvell {t_ours * 1e3:.1f} ms ({fields / t_ours / 1e6:.1f} M fields/s); "
          f"csv.reader into lists {t_peer * 1e3:.1f} ms; ratio {t_peer / t_ours:.1f}x", flush=True)

    wb = tabvell.Workbook.from_csv_string(text)
    rows = list(csv.reader(io.StringIO(text, newline="")))

    def peer_export():
        buf = io.StringIO(newline="")
        csv.writer(buf).writerows(rows)
        return buf.getvalue()

    compare("CSV export", ours=wb.save_csv_string, peer=("csv.writer from lists", peer_export), repeat=5,
            units=fields, unit_name="fields")
    back = list(csv.reader(io.StringIO(wb.save_csv_string(), newline="")))
    assert len(back) == RECORDS + 1 and back[1][1] == "label 0", back[1]

    text = make_text(distinct_field)
    data = text.encode()
    print(f"many distinct texts: {len(data) / 1e6:.1f} MB, {fields:,} fields; cores: {os.cpu_count()}, "
          f"load average: {os.getloadavg()[0]:.2f}", flush=True)
    book = tabvell.Workbook.from_csv_string(text)
    assert book.get_sheet(0).get_cell_at(1, 2).as_text() == '0 Main St, "Apt 0", Springfield'
    try:
        import pandas
    except ImportError:
        print("pandas not installed (pip install -r bench/requirements.txt): no peer")
        return
    t_ours = best_kept(lambda: tabvell.Workbook.from_csv_string(text), 7)
    t_peer = best_kept(lambda: pandas.read_csv(io.BytesIO(data)), 7)
    print(f"CSV import, many distinct texts: tabvell {t_ours * 1e3:.1f} ms ({fields / t_ours / 1e6:.1f} M fields/s); "
          f"pandas.read_csv {t_peer * 1e3:.1f} ms; ratio {t_peer / t_ours:.2f}x (target: at least 1.0)", flush=True)


if __name__ == "__main__":
    main()

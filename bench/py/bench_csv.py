"""CSV import and export of 1,000,000 fields (100,000 records of 10 fields:
numbers, repeated labels, quoted fields with commas and doubled quotes, a
line break inside quotes now and then), every side starting from the same
file, as users call it. Import: Workbook.open of the file (typed cells in a
new workbook) against Python's csv module reading the same file into lists
of strings. Export: a save to a .csv file against csv.writer writing the
same records from lists into a file. Same run; ratio = csv module / tabvell.

Then imports of 1,000,000 fields against pandas.read_csv of the same file
into a DataFrame (Workbook.open("x.csv") against pandas.read_csv("x.csv"):
each reads the file's bytes, decodes and types them), each in fresh
processes taking turns (the first import of a process, as a user meets it;
best of 5, the load average beside), on all cores and pinned to two
(BENCH_TWO_CORES, "0,1" by default), by time and by processor time (all
threads; pandas reads on one): files of numbers alone (17-digit decimals;
whole numbers; two-place decimals), a file of numbers (17-digit decimals,
whole numbers, repeated labels) and a file of many distinct texts
(customer names, addresses in quotes with commas and doubled quotes, notes
with line breaks, ISO dates, numbers of many digits, booleans, prices,
labels). Target: at least 1.2 times pandas's speed on the files of numbers
alone, by both measures and on both core counts; at least pandas's on the
others. Skipped when pandas is not installed: pip install -r
bench/requirements.txt. BENCH_ROUNDS sets the number of turns."""

import csv
import datetime
import gc
import io
import os
import random
import subprocess
import sys
import tempfile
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


def number_record(rnd, r):
    return [repr(rnd.random() * 1000), str(rnd.randrange(1_000_000)), f"cat{r % 40}", repr(rnd.random()), str(r),
            repr(rnd.uniform(-1e5, 1e5)), f"cat{r * 7 % 40}", str(rnd.randrange(-500, 500)), repr(rnd.random() * 10),
            str(r * 3)]


def make_text(field=field):
    buf = io.StringIO(newline="")
    w = csv.writer(buf)
    w.writerow([f"h{c}" for c in range(FIELDS)])
    if field is None:
        rnd = random.Random(5)
        for r in range(RECORDS):
            w.writerow(number_record(rnd, r))
        return buf.getvalue()
    for r in range(RECORDS):
        w.writerow([field(r, c) for c in range(FIELDS)])
    return buf.getvalue()


# One import of the file in a fresh process, pinned to the cores given
# (all when none): its time and its processor time (all threads), printed.
CHILD = r"""
import os, sys, time
who, path, cores = sys.argv[1], sys.argv[2], sys.argv[3]
if cores:
    os.sched_setaffinity(0, {int(c) for c in cores.split(",")})
if who == "pandas":
    import pandas
    run = lambda: pandas.read_csv(path)
else:
    import tabvell
    run = lambda: tabvell.Workbook.open(path)
t, c = time.perf_counter(), time.process_time()
kept = run()
print(time.perf_counter() - t, time.process_time() - c)
"""

TWO_CORES = os.environ.get("BENCH_TWO_CORES", "0,1")


def fresh_turns(label, text, rounds, target=None):
    """Fresh processes importing `text`, ours and pandas's taking turns, on
    all cores and pinned to two: the best time and the best processor time
    of each, and their ratios (beside `target`, the ratio both should
    reach, when given)."""
    with tempfile.NamedTemporaryFile("w", suffix=".csv", encoding="utf-8", newline="", delete=False) as f:
        f.write(text)
    try:
        for cores, where in (("", "all cores"), (TWO_CORES, "two cores")):
            best = {"tabvell": [float("inf")] * 2, "pandas": [float("inf")] * 2}
            loads = []
            for _ in range(rounds):
                for who in best:
                    out = subprocess.run([sys.executable, "-c", CHILD, who, f.name, cores], capture_output=True,
                                         text=True, check=True,
                                         env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
                    wall, cpu = map(float, out.stdout.split()[-2:])
                    best[who] = [min(best[who][0], wall), min(best[who][1], cpu)]
                    loads.append(os.getloadavg()[0])
            fields = (RECORDS + 1) * FIELDS
            (ours, ours_cpu), (peer, peer_cpu) = best["tabvell"], best["pandas"]
            print(f"CSV import, {label}, fresh processes, {where}: tabvell {ours * 1e3:.1f} ms "
                  f"({fields / ours / 1e6:.1f} M fields/s, processor {ours_cpu * 1e3:.1f} ms); pandas.read_csv "
                  f"{peer * 1e3:.1f} ms (processor {peer_cpu * 1e3:.1f} ms); ratio {peer / ours:.2f}x, by processor "
                  f"time {peer_cpu / ours_cpu:.2f}x{verdict(min(peer / ours, peer_cpu / ours_cpu), target)}; load "
                  f"{min(loads):.1f}-{max(loads):.1f}", flush=True)
    finally:
        os.unlink(f.name)


def verdict(ratio, target):
    """Whether the lesser of the two ratios reaches the target."""
    if target is None:
        return ""
    return f" (target {target}x by both: {'met' if ratio >= target else 'missed'})"


# Files of numbers alone, 10 columns: the target is at least 1.2 times
# pandas's speed, by time and by processor time.
NUMBERS_TARGET = 1.2
ALL_NUMBERS = {
    "17-digit decimals": lambda rnd: repr(rnd.random() * 10 ** rnd.randrange(6)),
    "whole numbers": lambda rnd: str(rnd.randrange(-10 ** 9, 10 ** 9)),
    "two-place decimals": lambda rnd: f"{rnd.randrange(-10 ** 6, 10 ** 6) / 100:.2f}",
}


def number_text(make):
    rnd = random.Random(7)
    buf = io.StringIO(newline="")
    w = csv.writer(buf)
    w.writerow([f"h{c}" for c in range(FIELDS)])
    for _ in range(RECORDS):
        w.writerow([make(rnd) for _ in range(FIELDS)])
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
    with tempfile.TemporaryDirectory() as folder:
        path, out = os.path.join(folder, "in.csv"), os.path.join(folder, "out.csv")
        with open(path, "w", encoding="utf-8", newline="") as f:
            f.write(text)

        def peer_import():
            with open(path, encoding="utf-8", newline="") as f:
                return list(csv.reader(f))

        t_ours = best_kept(lambda: tabvell.Workbook.open(path), 7)
        t_peer = best_kept(peer_import, 7)
        print(f"CSV import from the file: tabvell Workbook.open {t_ours * 1e3:.1f} ms ({fields / t_ours / 1e6:.1f} M "
              f"fields/s); csv.reader into lists {t_peer * 1e3:.1f} ms; ratio {t_peer / t_ours:.1f}x", flush=True)

        wb = tabvell.Workbook.open(path)
        rows = peer_import()

        def peer_export():
            with open(out, "w", encoding="utf-8", newline="") as f:
                csv.writer(f).writerows(rows)

        compare("CSV export to a file", ours=lambda: wb.save(out), peer=("csv.writer from lists", peer_export),
                repeat=5, units=fields, unit_name="fields")
        wb.save(out)
        with open(out, encoding="utf-8", newline="") as f:
            back = list(csv.reader(f))
        assert len(back) == RECORDS + 1 and back[1][1] == "label 0", back[1]

    try:
        import pandas  # noqa: F401
    except ImportError:
        print("pandas not installed (pip install -r bench/requirements.txt): no peer")
        return
    text = make_text(distinct_field)
    book = tabvell.Workbook.from_csv_string(text)
    assert book.get_sheet(0).get_cell_at(1, 2).as_text() == '0 Main St, "Apt 0", Springfield'
    print(f"cores: {os.cpu_count()}", flush=True)
    rounds = int(os.environ.get("BENCH_ROUNDS", "5"))
    for name, make in ALL_NUMBERS.items():
        fresh_turns(f"{name} alone", number_text(make), rounds, NUMBERS_TARGET)
    fresh_turns("numbers (17-digit decimals, whole numbers, repeated labels)", make_text(None), rounds)
    fresh_turns("many distinct texts", text, rounds)


if __name__ == "__main__":
    main()

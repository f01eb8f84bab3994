"""Workbook.calculate() with formulas that call the caller's Python callables
(=[Book2.xlsx]!Name(...) through external_fn, WEBSERVICE through
web_service_fn), on one thread and with max_threads=8.

Slow calls: 50 formulas whose callable sleeps 0.05 s (the interpreter lock is
let go while it sleeps, as in I/O). One at a time they take 2.5 s; eight at
a time the least is 7 rounds, 0.35 s: the figure shown beside each time.

Fast calls: 20,000 formulas whose callable answers at once, each beside a
formula reading its result. Handing the interpreter lock from thread to
thread costs more than such a call, so eight threads should take no longer
than one.

Usage: bench_calc_callables.py [slow_sleep_s=0.05]"""

import math
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from harness import best_time  # noqa: E402

import tabvell  # noqa: E402


def book(count, kind):
    wb = tabvell.Workbook()
    sheet = wb.get_sheet(0)
    for r in range(1, count + 1):
        sheet.set_cell(f"A{r}", r)
        call = f"=[Book2.xlsx]!Ask(A{r})" if kind == "external_fn" else f'=WEBSERVICE("u"&A{r})'
        sheet.set_formula(f"B{r}", call)
        sheet.set_formula(f"C{r}", f'=B{r}&"!"')
    return wb


def callables(sleep):
    def external(book_name, name, args):
        if sleep:
            time.sleep(sleep)
        return float(args[0])

    def web(url):
        if sleep:
            time.sleep(sleep)
        return url

    return {"external_fn": external, "web_service_fn": web}


def main(argv):
    sleep = float(argv[1]) if len(argv) > 1 else 0.05
    slow, fast, threads = 50, 20_000, 8
    floor = math.ceil(slow / threads) * sleep
    for kind in ("external_fn", "web_service_fn"):
        wb = book(slow, kind)
        fns = callables(sleep)
        one = best_time(lambda: wb.calculate(max_threads=1, **fns), repeat=1)
        many = best_time(lambda: wb.calculate(max_threads=threads, **fns), repeat=3)
        print(f"{slow} slow calls ({kind}, {sleep * 1e3:.0f} ms each): one thread {one * 1e3:.0f} ms, "
              f"{threads} threads {many * 1e3:.0f} ms (least possible {floor * 1e3:.0f} ms; "
              f"{one / many:.1f}x)", flush=True)
    for kind in ("external_fn", "web_service_fn"):
        wb = book(fast, kind)
        fns = callables(0)
        one = best_time(lambda: wb.calculate(max_threads=1, **fns), repeat=5)
        many = best_time(lambda: wb.calculate(max_threads=threads, **fns), repeat=5)
        print(f"{fast} fast calls ({kind}): one thread {one * 1e3:.1f} ms, {threads} threads {many * 1e3:.1f} ms "
              f"({one / many:.2f}x)", flush=True)


if __name__ == "__main__":
    main(sys.argv)

"""Floating-point work after an open, in one process: a workbook of
100,000 =PMT(..) and 100,000 =(1+rate)^periods*amount built in memory and
recalculated on one thread (best of five), then an unrelated XLSX file
opened, then the same recalculation again; and the same workbook saved and
opened from the file, recalculated. The unrelated files are an XLSX and an
XLSB file (ISA-L inflates the parts of both). An interpreter loop of
math.pow is timed beside each, for the floating-point work of the process
around the library; processor times are given beside wall times (a busy
machine makes a process wait for cores, which processor time leaves out).

What it shows: an open leaves the processor as it found it. A library that
returns with the upper halves of the vector registers dirty (ISA-L's inflate
and CRC do) makes every later SSE instruction on the thread pay for merging
them, until something clears the state. The limit in the same run: the pow
loop right after one call of ISA-L's CRC through ctypes with nothing
clearing the state after it (skipped when libisal is absent), what an open
used to leave behind on its thread.

Target: after/before within 5%, and the workbook opened from a file as fast
as the one built in memory.

Usage: bench_calc_after_open.py [rows=100000]"""

import ctypes
import ctypes.util
import gc
import math
import os
import shutil
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
import tabvell  # noqa: E402


def financial_book(rows):
    wb = tabvell.Workbook()
    s = wb.get_sheet(0)
    for r in range(1, rows + 1):
        s.set_cell(f"A{r}", 0.01 + (r % 97) * 0.0007)
        s.set_cell(f"B{r}", float(12 + r % 349))
        s.set_cell(f"C{r}", 1000.0 + (r * 37) % 90000)
        s.set_formula(f"D{r}", f"=PMT(A{r}/12,B{r},C{r})")
        s.set_formula(f"E{r}", f"=(1+A{r}/12)^B{r}*C{r}")
    return wb


def unrelated_books(path):
    wb = tabvell.Workbook()
    s = wb.get_sheet(0)
    for r in range(1, 20001):
        s.set_cell(f"A{r}", r * 0.5)
        s.set_cell(f"B{r}", f"label {r % 500}")
    wb.save(path + ".xlsx")
    wb.save(path + ".xlsb")


def pow_loop(n=300_000):
    x = 0.0
    for i in range(n):
        x += math.pow(1.0001 + i * 1e-9, 12.5)
    return x


def best_times(fn, repeat=7, before_each=None):
    """The best wall time and the best processor time of the process (the
    latter does not count waiting for a core on a busy machine); each run
    right after before_each() when given (not timed)."""
    wall = cpu = float("inf")
    for _ in range(repeat):
        gc.collect()
        if before_each:
            before_each()
        c0, t0 = time.process_time(), time.perf_counter()
        fn()
        wall = min(wall, time.perf_counter() - t0)
        cpu = min(cpu, time.process_time() - c0)
    return wall, cpu


def recalc_time(wb, before_each=None):
    return best_times(lambda: wb.calculate(max_threads=1), before_each=before_each)


def shown(t, base=None):
    text = f"{t[0] * 1e3:.1f} ms (processor {t[1] * 1e3:.1f} ms"
    if base:
        text += f"; {t[0] / base[0]:.2f}x and {t[1] / base[1]:.2f}x"
    return text + ")"


def isal_crc():
    """ISA-L's CRC as a callable over bytes, or None without libisal."""
    name = ctypes.util.find_library("isal")
    if not name:
        return None
    lib = ctypes.CDLL(name)
    fn = lib.crc32_gzip_refl
    fn.restype = ctypes.c_uint32
    fn.argtypes = [ctypes.c_uint32, ctypes.c_char_p, ctypes.c_uint64]
    return lambda data: fn(0, data, len(data))


def main(argv):
    rows = int(argv[1]) if len(argv) > 1 else 100_000
    print(f"cores: {os.cpu_count()}, load average before: {os.getloadavg()[0]:.2f}", flush=True)
    workdir = tempfile.mkdtemp(prefix="calc_after_open_")
    try:
        other = os.path.join(workdir, "other")
        book = os.path.join(workdir, "financial.xlsx")
        # The files are written before anything is opened: a save inflates
        # nothing.
        unrelated_books(other)
        wb = financial_book(rows)
        wb.calculate(max_threads=1)
        wb.save(book)
        label = f"{2 * rows:,} PMT and power formulas, one thread"

        before = recalc_time(wb)
        loop_before = best_times(pow_loop, repeat=3)
        print(f"{label}: recalculation before any open {shown(before)}; "
              f"interpreter pow loop {shown(loop_before)}", flush=True)

        def open_others():
            tabvell.Workbook.open(other + ".xlsx")
            tabvell.Workbook.open(other + ".xlsb")

        # Each run right after the opens: nothing else runs in between.
        after = recalc_time(wb, open_others)
        loop_after = best_times(pow_loop, repeat=3, before_each=open_others)
        print(f"after unrelated XLSX and XLSB opens: recalculation {shown(after, before)}; "
              f"pow loop {shown(loop_after, loop_before)}", flush=True)

        opened = tabvell.Workbook.open(book)
        opened.calculate(max_threads=1)
        from_file = recalc_time(opened)
        print(f"the same workbook opened from its file: recalculation {shown(from_file, before)} "
              f"against the one built in memory", flush=True)

        crc = isal_crc()
        if crc is None:
            print("libisal not found: the limit (a dirty state left behind) skipped")
        else:
            # The interpreter's thread only: the loop runs right after.
            crc(os.urandom(1 << 16))
            loop_dirty = best_times(pow_loop, repeat=1)
            print(f"limit, the pow loop right after one raw ISA-L CRC call left uncleared: "
                  f"{shown(loop_dirty, loop_before)}", flush=True)
        ratio, loop_ratio = after[1] / before[1], loop_after[1] / loop_before[1]
        verdict = "within" if max(ratio, loop_ratio) <= 1.05 else "past"
        print(f"after/before in processor time: recalculation {ratio:.3f}, pow loop {loop_ratio:.3f}: "
              f"{verdict} the 5% target")
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    print(f"load average after: {os.getloadavg()[0]:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

"""XLSX notes: the 1,000,000-cell sheet of read_xlsx.py (100,000 rows of 10
columns) written by xlsxwriter twice, once as it is and once with 10,000 cell
notes (authors, a comments part and a VML drawing). tabvell's open of each,
and what the notes add to it (the goal: under 10%); then the save of the
workbook with notes against the one without, and openpyxl loading both
(its only mode that reads notes) as the peer. All in the same run.

With --reopen N: N notes one a cell down column A, as another program
writes them without a VML drawing (the hostile-input tests' million-note
workbook) and as xlsxwriter writes them (with one), opened beside the same
notes as tabvell saves them as XLSX and XLSB (whose VML drawing holds a box
for every note): each open in fresh processes taking turns, wall and
processor time, pinned to --cores when given. What we write should open as
fast as what others write.

    python bench/notes_xlsx.py [--rows N] [--notes N]
    python bench/notes_xlsx.py --reopen 1000000 [--cores 0,1]"""

import argparse
import os
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from harness import best_time  # noqa: E402
from read_xlsx import COLS  # noqa: E402


def make_file(path, rows, notes):
    import xlsxwriter

    wb = xlsxwriter.Workbook(path)
    ws = wb.add_worksheet()
    for r in range(rows):
        for c in range(COLS):
            if c % 2:
                ws.write_string(r, c, f"item {r % 5000}")
            else:
                ws.write_number(r, c, r * 0.5 + c)
    step = max(rows // max(notes, 1), 1)
    for i in range(notes):
        ws.write_comment(i * step % rows, i % COLS, f"note {i}: checked by reviewer\nsecond line",
                         {"author": f"author {i % 13}"})
    wb.close()


# The opens of --reopen, each of a file in the folder given.
READERS = {name: (lambda folder, name=name: __import__("tabvell").Workbook.open(f"{folder}/{name}"))
           for name in ("original.xlsx", "xlsxwriter.xlsx", "ours.xlsx", "ours.xlsb")}


def reopen(notes, cores):
    import tabvell
    from harness import fresh_process_turns

    sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "python"))
    import hostile_packages
    import xlsxwriter

    with tempfile.TemporaryDirectory() as folder:
        Path(f"{folder}/original.xlsx").write_bytes(hostile_packages.many_notes(notes))
        book = xlsxwriter.Workbook(f"{folder}/xlsxwriter.xlsx")
        sheet = book.add_worksheet()
        for r in range(notes):
            sheet.write_comment(r, 0, "n", {"author": "A"})
        book.close()
        wb = tabvell.Workbook.open(f"{folder}/original.xlsx")
        for ext in ("xlsx", "xlsb"):
            wb.save(f"{folder}/ours.{ext}")
        del wb
        best = fresh_process_turns("notes_xlsx", READERS, folder, turns=3, repeat=1, cores=cores)
        w0, c0 = best["original.xlsx"]
        for name, (w, c) in best.items():
            print(f"open {notes:,} notes, {name}: {w * 1e3:.0f} ms (processor {c * 1e3:.0f} ms); against the "
                  f"original {w / w0:.2f}x, by processor time {c / c0:.2f}x; load {os.getloadavg()[0]:.1f}",
                  flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=100_000)
    parser.add_argument("--notes", type=int, default=10_000)
    parser.add_argument("--reopen", type=int, default=0)
    parser.add_argument("--cores", default="")
    args = parser.parse_args()
    if args.reopen:
        reopen(args.reopen, tuple(int(c) for c in args.cores.split(",")) if args.cores else None)
        return
    import tabvell

    with tempfile.TemporaryDirectory() as tmp:
        plain, noted = os.path.join(tmp, "plain.xlsx"), os.path.join(tmp, "notes.xlsx")
        t0 = time.perf_counter()
        make_file(plain, args.rows, 0)
        make_file(noted, args.rows, args.notes)
        print(f"files: {args.rows * COLS:,} cells, {args.notes:,} notes; written by xlsxwriter in "
              f"{time.perf_counter() - t0:.1f} s", flush=True)

        wb = tabvell.Workbook.open(noted)
        assert wb.get_sheet(0).comment_count == args.notes, wb.get_sheet(0).comment_count

        # The two opens take turns, so that a change in the machine's load
        # weighs on both alike.
        t_plain = t_noted = float("inf")
        for _ in range(9):
            t_plain = min(t_plain, best_time(lambda: tabvell.Workbook.open(plain), repeat=1))
            t_noted = min(t_noted, best_time(lambda: tabvell.Workbook.open(noted), repeat=1))
        print(f"tabvell open: without notes {t_plain * 1e3:.0f} ms, with notes {t_noted * 1e3:.0f} ms; "
              f"notes add {(t_noted / t_plain - 1) * 100:.1f}% (goal: under 10%)", flush=True)

        books = {name: tabvell.Workbook.open(p) for name, p in (("plain", plain), ("noted", noted))}
        out = os.path.join(tmp, "out.xlsx")
        s_plain = s_noted = float("inf")
        for _ in range(5):
            s_plain = min(s_plain, best_time(lambda: books["plain"].save(out), repeat=1))
            s_noted = min(s_noted, best_time(lambda: books["noted"].save(out), repeat=1))
        print(f"tabvell save: without notes {s_plain * 1e3:.0f} ms, with notes {s_noted * 1e3:.0f} ms; "
              f"notes add {(s_noted / s_plain - 1) * 100:.1f}%", flush=True)

        try:
            import openpyxl
        except ImportError:
            print("openpyxl: not installed")
            return
        o_plain = best_time(lambda: openpyxl.load_workbook(plain), repeat=1)
        o_noted = best_time(lambda: openpyxl.load_workbook(noted), repeat=1)
        print(f"openpyxl load: without notes {o_plain * 1e3:.0f} ms, with notes {o_noted * 1e3:.0f} ms; "
              f"notes add {(o_noted / o_plain - 1) * 100:.1f}%; ratio with notes {o_noted / t_noted:.1f}x",
              flush=True)


if __name__ == "__main__":
    main()

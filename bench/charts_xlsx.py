"""Charts: a workbook of 1,000 charts (two-series column and line charts
with titles, axes and a legend, written by xlsxwriter), once as chart
sheets and once as charts on worksheets (50 to a sheet), opened and
saved by tabvell (every chart read into the model, and saved: an unchanged
chart goes back as read; the chart writer's own cost, for a chart written
from the model, is in the codec figures of the C++ benchmark), against
openpyxl loading and saving the same file. All in the same
run; the goal is under 1 ms per chart in each direction.

Then one column chart over a long series (200,000 rows by default): the
open, a save of the book as read, and saves after a cell of the series
changed, which write the chart's cached data from the cells again (XLSX
and XLSB; XLS holds at most 32,000 points of a series).

    python bench/charts_xlsx.py [--charts N] [--points N]"""

import argparse
import os
import sys
import tempfile
import time


def make_book(path, charts, on_worksheets=False):
    import xlsxwriter

    wb = xlsxwriter.Workbook(path)
    ws = wb.add_worksheet("Data")
    ws.write_row(0, 0, ["Cat", "A", "B"])
    for r in range(1, 13):
        ws.write_row(r, 0, [f"m{r}", r * 3, 40 - r])
    sheet = None
    for i in range(charts):
        chart = wb.add_chart({"type": "column" if i % 2 == 0 else "line"})
        for col in (1, 2):
            chart.add_series({"name": ["Data", 0, col], "categories": ["Data", 1, 0, 12, 0],
                              "values": ["Data", 1, col, 12, col]})
        chart.set_title({"name": f"Chart {i}"})
        chart.set_x_axis({"name": "Month"})
        chart.set_y_axis({"name": "Amount", "major_gridlines": {"visible": True}})
        if on_worksheets:
            if i % 50 == 0:
                sheet = wb.add_worksheet(f"S{i // 50}")
            sheet.insert_chart((i % 50) * 16, 1, chart)
        else:
            wb.add_chartsheet(f"C{i}").set_chart(chart)
    wb.close()


def make_long_series_book(path, points):
    import xlsxwriter

    # Not in constant-memory mode: the chart part then caches its data, as
    # a spreadsheet program's does.
    wb = xlsxwriter.Workbook(path)
    ws = wb.add_worksheet("Data")
    for r in range(points):
        ws.write_row(r, 0, [f"p{r}", (r * 7) % 1000])
    chart = wb.add_chart({"type": "column"})
    chart.add_series({"name": "Long", "categories": ["Data", 0, 0, points - 1, 0],
                      "values": ["Data", 0, 1, points - 1, 1]})
    ws.insert_chart("D2", chart)
    wb.close()


def long_series(points):
    import tabvell

    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "long.xlsx")
        make_long_series_book(src, points)
        results = {"tabvell open": best(lambda: tabvell.Workbook.open(src))}
        wb = tabvell.Workbook.open(src)
        results["tabvell save (unchanged)"] = best(lambda: wb.save(os.path.join(tmp, "out.xlsx")))
        wb.get_sheet(0).set_cell("B2", 12345)
        for ext in ("xlsx", "xlsb"):
            out = os.path.join(tmp, f"edited.{ext}")
            results[f"tabvell save {ext.upper()} (a cell edited)"] = best(lambda: wb.save(out))
        print(f"one chart over {points} rows")
        for name, t in results.items():
            print(f"  {name:36s} {t * 1000:9.1f} ms")


def best(fn, repeat=3):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--charts", type=int, default=1000)
    parser.add_argument("--points", type=int, default=200_000)
    args = parser.parse_args()
    import tabvell

    n = args.charts
    for layout, on_worksheets in (("chart sheets", False), ("worksheet charts", True)):
        with tempfile.TemporaryDirectory() as tmp:
            src = os.path.join(tmp, "charts.xlsx")
            make_book(src, n, on_worksheets)
            out = os.path.join(tmp, "out.xlsx")

            t_open = best(lambda: tabvell.Workbook.open(src))
            wb = tabvell.Workbook.open(src)
            if on_worksheets:
                assert sum(wb.get_sheet(i).chart_count for i in range(wb.sheet_count)) == n
            else:
                assert wb.chartsheet_count == n and wb.chartsheets[0].chart.series
            t_save = best(lambda: wb.save(out))

            results = {"tabvell open": t_open, "tabvell save (unchanged)": t_save}
            try:
                import openpyxl

                results["openpyxl load"] = best(lambda: openpyxl.load_workbook(src), 1)
                book = openpyxl.load_workbook(src)
                results["openpyxl save"] = best(lambda: book.save(out), 1)
            except ImportError:
                print("openpyxl is not installed: no peer figures", file=sys.stderr)

            print(f"{n} charts, {layout}")
            for name, t in results.items():
                print(f"  {name:28s} {t * 1000:9.1f} ms  {t * 1000 / n:7.3f} ms per chart")
    long_series(args.points)
    codec = charts_codec_figures()
    if codec:
        print(codec)


def charts_codec_figures():
    """The chart reader and writer alone, from the C++ benchmark when built
    (make benchmarks), over a few of the peers' chart parts."""
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    exe = os.path.join(root, "build", "release", "bench", "bench_drawingml_chart")
    if not os.path.exists(exe):
        return None
    import subprocess

    fixtures = os.path.join(root, "tests", "fixtures", "charts")
    parts = [os.path.join(fixtures, f) for f in ("xlsxwriter_01.xml", "xlsxwriter_19.xml", "libreoffice_01.xml")]
    return subprocess.run([exe, *parts], capture_output=True, text=True).stdout.rstrip()


if __name__ == "__main__":
    main()

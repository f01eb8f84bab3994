"""XLS and XLSB open of a sheet of formulas: what decoding their token lists
costs. 40,000 rows of five formulas each (references and areas, relative and
absolute, other sheets' cells, functions of fixed and variable arity, IF and
CHOOSE with their jumps, strings, numbers, names and array constants),
written by tabvell as XLS and XLSB, then opened, each open the best of a few.

With --against PYTHONPATH the same opens are timed for a second build of
tabvell (a build from before a change) in fresh processes taking turns with
this one's, and the ratio printed: the time of this build / that of the other.

    python bench/formula_tokens_open.py [--rows N] [--against PATH]"""

import argparse
import os
import subprocess
import sys
import tempfile

FORMULAS = [
    "=A{r}+$B${r}*Data!C{r}-SUM(A{r}:E{r})",
    '=IF(A{r}>2,"big "&B{r},CHOOSE(MOD({r},3)+1,1,2,3))',
    "=VLOOKUP(A{r},Data!$A$1:$E$500,3,FALSE)+ROUND(AVERAGE(B{r}:D{r}),2)",
    "=SUMPRODUCT({{1,2,3}},A{r}:C{r})+Rate*COUNTIF($A$1:$A$100,\">0\")",
    "=IFERROR(INDEX(Data!B:B,MATCH(A{r},Data!A:A,0)),-1.5)",
]


def make_files(folder, rows):
    import tabvell

    wb = tabvell.Workbook()
    sheet = wb.get_sheet(0)
    data = wb.get_sheet(wb.add_sheet("Data"))
    for r in range(1, 501):
        for c, col in enumerate("ABCDE"):
            data.set_cell(f"{col}{r}", r * 10 + c)
    wb.define_name("Rate", "0.25")
    for r in range(1, rows + 1):
        for c, col in enumerate("ABCDE"):
            sheet.set_cell(f"{col}{r}", (r * 7 + c) % 11)
        for c, (col, text) in enumerate(zip("FGHIJ", FORMULAS)):
            sheet.set_formula(f"{col}{r}", text.format(r=r))
    paths = {}
    for ext in ("xls", "xlsb"):
        paths[ext] = os.path.join(folder, f"formulas.{ext}")
        wb.save(paths[ext])
    return paths


MEASURE = ("import sys, time, tabvell; best = float('inf')\n"
           "for _ in range({repeat}):\n"
           "    t = time.perf_counter(); tabvell.Workbook.open({path!r}); best = min(best, time.perf_counter() - t)\n"
           "print(best)")


def measure(pythonpath, path, repeat):
    env = dict(os.environ, PYTHONPATH=pythonpath)
    out = subprocess.run([sys.executable, "-c", MEASURE.format(repeat=repeat, path=path)], env=env,
                         capture_output=True, text=True, check=True)
    return float(out.stdout.split()[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=40000)
    parser.add_argument("--turns", type=int, default=5)
    parser.add_argument("--against", help="PYTHONPATH of another tabvell build to compare with")
    args = parser.parse_args()
    ours = os.environ.get("PYTHONPATH", "")
    with tempfile.TemporaryDirectory() as folder:
        paths = make_files(folder, args.rows)
        for ext, path in paths.items():
            best = {"this": float("inf"), "other": float("inf")}
            for _ in range(args.turns):
                best["this"] = min(best["this"], measure(ours, path, 3))
                if args.against:
                    best["other"] = min(best["other"], measure(args.against, path, 3))
            line = f"{ext} open, {5 * args.rows:,} formulas: {best['this'] * 1000:.1f} ms"
            if args.against:
                line += f"; other build {best['other'] * 1000:.1f} ms; ratio {best['this'] / best['other']:.3f}"
            print(line)


if __name__ == "__main__":
    main()

"""Saves each workbook of the corpus and of the fixtures as XLSX, XLSB and
XLS, opens each save and saves it again in the same format, and lists every
(file, format) whose second save differs from the first: for XLSX and XLSB
the package parts that differ, for XLS the stream ('').

    PYTHONPATH=BUILD/python python3 scripts/save_again.py OUT_DIR [FILTER...]

The corpus is ../shared/corpus from the project root (CORPUS sets another
folder). The exit status is 1 when any pair differs."""
import sys
import warnings
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from fidelity_sources import opened  # noqa: E402


def parts(path):
    if path.suffix == ".xls":
        return {"": path.read_bytes()}
    with zipfile.ZipFile(path) as z:
        return {n: z.read(n) for n in z.namelist()}


def main():
    import tabvell
    warnings.simplefilter("ignore")
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    differing = 0
    for i, f, wb in opened(sys.argv[2:]):
        for kind in ("xlsx", "xlsb", "xls"):
            a, b = out / f"{i:03d}_{f.stem}_a.{kind}", out / f"{i:03d}_{f.stem}_b.{kind}"
            try:
                wb.save(str(a))
                tabvell.Workbook.open(str(a)).save(str(b))
            except Exception as e:
                print(f, kind, "error:", repr(e)[:150])
                differing += 1
                continue
            pa, pb = parts(a), parts(b)
            diff = sorted(set(pa) ^ set(pb)) + [n for n in pa if n in pb and pa[n] != pb[n]]
            if diff:
                differing += 1
                print(f.relative_to(f.parents[1]), kind, diff[:8], sep=" | ")
    print("differing", differing)
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())

"""Saves each workbook of the corpus and of the fixtures as XLSX, XLSB and
XLS, opens each save and saves it again in the same format, and lists every
(file, format) whose second save differs from the first: for XLSX and XLSB
the package parts that differ, for XLS the stream ('').

    PYTHONPATH=BUILD/python python3 scripts/save_again.py OUT_DIR [FILTER...]

The corpus is ../shared/corpus from the project root (CORPUS sets another
folder). The exit status is 1 when any pair differs."""
import os
import sys
import warnings
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
CORPUS = Path(os.environ.get("CORPUS", ROOT.parent / "shared" / "corpus"))
PASSWORDS = {"example_password.xlsx": "Password1234_", "rc4cryptoapi_password.xls": "Password1234_",
             "xor_password_123456789012345.xls": "123456789012345"}


def sources(filters=()):
    """The corpus's workbooks and the test fixtures, those whose path holds
    one of the filters when any are given."""
    found = [p for p in sorted(CORPUS.rglob("*")) if p.suffix.lower() in (".xls", ".xlsx", ".xlsm", ".xlsb")]
    found += sorted((ROOT / "tests" / "fixtures").rglob("*.xls*"))
    return [f for f in found if not filters or any(a in str(f) for a in filters)]


def open_book(path):
    import tabvell
    if path.name in PASSWORDS:
        return tabvell.Workbook.open_with_password(str(path), PASSWORDS[path.name])
    return tabvell.Workbook.open(str(path))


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
    for i, f in enumerate(sources(sys.argv[2:])):
        try:
            wb = open_book(f)
        except Exception:
            continue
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

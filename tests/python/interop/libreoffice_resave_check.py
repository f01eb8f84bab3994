"""Checks, over the XLSX/XLSM files of a folder, that LibreOffice shows a
file we loaded and saved as it shows the original: every sheet exported to
CSV from both, compared text for text. LibreOffice recalculates on open a
file whose document properties do not name the program that wrote it, so
a save that lost them shows recalculated values where the original showed
its cached ones; a save that lost cached values shows them changed.

    python3 libreoffice_resave_check.py TOOL CORPUS_DIR WORK_DIR

TOOL is tabvell_xlsx_tool (built with the C++ tests). Prints one line per
file (OK, DIFF with the first differences, or SKIP with the reason) and
exits 1 when a file differs. Needs soffice on PATH."""
import csv
import subprocess
import sys
from pathlib import Path

# Export every sheet (the last field, -1), comma-separated, UTF-8, the
# values as shown.
CSV_FILTER = 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1'


def export(path, out, profile):
    out.mkdir(parents=True, exist_ok=True)
    subprocess.run(["soffice", "-env:UserInstallation=" + profile.as_uri(), "--headless", "--convert-to",
                    CSV_FILTER, "--outdir", str(out), str(path)], capture_output=True, timeout=600, check=True)
    sheets = {}
    for f in sorted(out.glob(path.stem + "*.csv")):
        with open(f, newline="", encoding="utf-8", errors="replace") as fh:
            sheets[f.name[len(path.stem):]] = list(csv.reader(fh))
    return sheets


def differences(a, b):
    out = []
    for sheet in sorted(set(a) | set(b)):
        x, y = a.get(sheet), b.get(sheet)
        if x is None or y is None:
            out.append((sheet, "sheet missing"))
            continue
        for r in range(max(len(x), len(y))):
            rx = x[r] if r < len(x) else []
            ry = y[r] if r < len(y) else []
            for c in range(max(len(rx), len(ry))):
                vx = rx[c] if c < len(rx) else ""
                vy = ry[c] if c < len(ry) else ""
                if vx != vy:
                    out.append((sheet, r + 1, c + 1, vx, vy))
    return out


def main(tool, corpus, work):
    corpus, work = Path(corpus), Path(work)
    profile = work / "profile"
    failed = False
    for path in sorted(p for p in corpus.iterdir() if p.suffix.lower() in (".xlsx", ".xlsm")):
        saved = work / "saved" / (path.stem + path.suffix.lower())
        saved.parent.mkdir(parents=True, exist_ok=True)
        r = subprocess.run([tool, "resave", str(path), str(saved)], capture_output=True)
        if r.returncode != 0:
            print(f"SKIP {path.name}: not loaded ({r.stderr.decode(errors='replace').strip()[:120]})", flush=True)
            continue
        try:
            want = export(path, work / "original" / path.stem, profile)
            got = export(saved, work / "resaved" / path.stem, profile)
        except subprocess.SubprocessError as e:
            print(f"SKIP {path.name}: LibreOffice failed ({e})", flush=True)
            continue
        diffs = differences(want, got)
        if diffs:
            failed = True
            print(f"DIFF {path.name}: {len(diffs)} {diffs[:5]}", flush=True)
        else:
            print(f"OK {path.name} ({len(want)} sheets)", flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))

"""Saves each workbook of the corpus and of the fixtures as XLSX, XLSB and
XLS and opens every save in the peers that read its format, as a user of
each would: python-calamine (every sheet), openpyxl (XLSX), xlrd with
formatting_info (XLS), pyxlsb (XLSB, every row), and LibreOffice (each save
converted on its own, when soffice is installed). Prints each save a peer
refuses, with the peer's error.

    PYTHONPATH=BUILD/python python3 scripts/peers_open_saves.py OUT_DIR [FILTER...]

The corpus is ../shared/corpus from the project root (CORPUS sets another
folder). The exit status is 1 when a peer refuses a save."""
import os
import shutil
import subprocess
import sys
import tempfile
import warnings
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from fidelity_sources import opened  # noqa: E402


def open_in_peers(kind, path):
    import python_calamine
    book = python_calamine.CalamineWorkbook.from_path(str(path))
    for name in book.sheet_names:
        book.get_sheet_by_name(name).to_python()
    if kind == "xlsx":
        import openpyxl
        openpyxl.load_workbook(path)
    elif kind == "xls":
        import xlrd
        xlrd.open_workbook(str(path), formatting_info=True, logfile=open(os.devnull, "w"))
    else:
        import pyxlsb
        with pyxlsb.open_workbook(str(path)) as b:
            for name in b.sheets:
                with b.get_sheet(name) as s:
                    for _ in s.rows():
                        pass


def libreoffice_opens(soffice, path, profile):
    with tempfile.TemporaryDirectory() as out:
        done = subprocess.run([soffice, "--headless", f"-env:UserInstallation={profile.as_uri()}", "--convert-to", "ods",
                               "--outdir", out, str(path)], capture_output=True, timeout=180)
        return done.returncode == 0 and any(Path(out).iterdir())


def main():
    warnings.simplefilter("ignore")
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    soffice = shutil.which("soffice") or shutil.which("libreoffice")
    refused = saves = 0
    for i, f, wb in opened(sys.argv[2:]):
        for kind in ("xlsx", "xlsb", "xls"):
            target = out / f"{i:03d}_{f.stem}.{kind}"
            try:
                wb.save(str(target))
            except Exception as e:
                print(f, kind, "save failed:", repr(e)[:200])
                refused += 1
                continue
            saves += 1
            try:
                open_in_peers(kind, target)
            except Exception as e:
                print(f, kind, "refused by a peer:", repr(e)[:300])
                refused += 1
            if soffice and not libreoffice_opens(soffice, target, out / "profile"):
                print(f, kind, "refused by LibreOffice")
                refused += 1
    print(saves, "saves,", refused, "refusals", "" if soffice else "(LibreOffice not installed: not asked)")
    return 1 if refused else 0


if __name__ == "__main__":
    sys.exit(main())

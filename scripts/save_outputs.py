"""Saves every workbook of the corpus and of the test fixtures that opens as
XLSX and XLSB into one folder, and opens each save and saves it again in
both formats, so that two builds' saves can be compared byte for byte: a
change meant to leave the files alone shows every file it alters.

    PYTHONPATH=BUILD/python python3 scripts/save_outputs.py OUT_DIR
    python3 scripts/save_outputs.py --compare BEFORE_DIR AFTER_DIR

The corpus is found at ../shared/corpus from the project root, or one
folder further up (CORPUS sets another folder); encrypted files are opened
with the passwords its README lists. A file that does not open, or a save
that fails, is noted in OUT_DIR/failures.txt (the same list is expected
from both builds)."""

import os
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
CORPUS = Path(os.environ.get("CORPUS", ROOT.parent / "shared" / "corpus"))
if "CORPUS" not in os.environ and not CORPUS.is_dir():  # a worktree one level further down
    CORPUS = ROOT.parent.parent / "shared" / "corpus"
SOURCES = (".xlsx", ".xlsm", ".xlsb", ".xls")
PASSWORDS = {
    "example_password.xlsx": "Password1234_",
    "rc4cryptoapi_password.xls": "Password1234_",
    "xor_password_123456789012345.xls": "123456789012345",
}


def sources():
    for base, label in ((CORPUS, "corpus"), (ROOT / "tests", "tests")):
        if not base.is_dir():
            continue
        for path in sorted(base.rglob("*")):
            if path.suffix.lower() in SOURCES and path.is_file():
                yield path, label + "__" + "__".join(path.relative_to(base).parts)


def save_all(out):
    import tabvell

    out.mkdir(parents=True, exist_ok=True)
    failures = []
    for path, name in sources():
        try:
            password = PASSWORDS.get(path.name)
            wb = tabvell.Workbook.open_with_password(str(path), password) if password else tabvell.Workbook.open(
                str(path)
            )
        except Exception as e:  # noqa: BLE001 - damaged files are part of the corpus
            failures.append(f"{name}: open: {type(e).__name__}")
            continue
        for ext in ("xlsx", "xlsb"):
            try:
                wb.save(str(out / f"{name}.{ext}"))
            except Exception as e:  # noqa: BLE001
                failures.append(f"{name}.{ext}: save: {type(e).__name__}")
        # Our own saves opened and saved again: what a package of ours keeps.
        for first in ("xlsx", "xlsb"):
            saved = out / f"{name}.{first}"
            if not saved.exists():
                continue
            try:
                again = tabvell.Workbook.open(str(saved))
                for ext in ("xlsx", "xlsb"):
                    again.save(str(out / f"{name}.{first}.{ext}"))
            except Exception as e:  # noqa: BLE001
                failures.append(f"{name}.{first}: again: {type(e).__name__}")
    (out / "failures.txt").write_text("".join(f + "\n" for f in failures))
    print(f"{len(list(out.glob('*.xls*')))} saves, {len(failures)} failures")


def compare(before, after):
    names = sorted({p.name for p in before.iterdir()} | {p.name for p in after.iterdir()})
    differ = 0
    for name in names:
        a, b = before / name, after / name
        if not a.exists() or not b.exists():
            print(f"only in {'after' if b.exists() else 'before'}: {name}")
            differ += 1
        elif a.read_bytes() != b.read_bytes():
            print(f"differs: {name}")
            differ += 1
    print(f"{len(names)} files, {differ} differ")
    return 1 if differ else 0


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--compare":
        sys.exit(compare(Path(sys.argv[2]), Path(sys.argv[3])))
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    save_all(Path(sys.argv[1]))

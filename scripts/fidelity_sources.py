"""The workbooks the fidelity scripts save: those of the corpus (at
../shared/corpus from the project root, or where CORPUS says) and of the
test fixtures, each opened as a user opens it."""
import os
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


def opened(filters=()):
    """(number, path, workbook) for each source that opens; the number keeps
    the names of the saves of files with the same name apart."""
    for i, path in enumerate(sources(filters)):
        try:
            wb = open_book(path)
        except Exception:
            continue
        yield i, path, wb

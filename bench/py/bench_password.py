"""Password save and open of a workbook of 1,000,000 cells (numbers and
repeated labels) from Python, Agile AES-256 with SHA-512 and 100,000 spins
on both sides. Save: Workbook.save_with_password against the plain save
followed by msoffcrypto-tool encrypting the file. Open:
Workbook.open_with_password against msoffcrypto-tool decrypting (with its
password and integrity checks) followed by Workbook.from_bytes. Both sides
write and load the same package, so the difference is the encryption and
its container. Same run; ratio = peer / tabvell."""

import io
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from harness import compare  # noqa: E402

import tabvell  # noqa: E402

ROWS, COLS = 100_000, 10
PASSWORD = "Bench password 1"


def build():
    wb = tabvell.Workbook()
    set_cell = wb.get_sheet(0).set_cell
    letters = "ABCDEFGHIJ"
    for r in range(ROWS):
        suffix = str(r + 1)
        for c in range(COLS):
            set_cell(letters[c] + suffix, f"label {r % 997}" if c % 3 == 2 else r * 0.5 + c)
    return wb


def main():
    try:
        import msoffcrypto
    except ImportError:
        print("msoffcrypto-tool is not installed: nothing to compare")
        return
    wb = build()
    with tempfile.TemporaryDirectory() as tmp:
        plain = Path(tmp) / "plain.xlsx"
        ours = Path(tmp) / "ours.xlsx"
        theirs = Path(tmp) / "theirs.xlsx"

        def save_ours():
            wb.save_with_password(str(ours), PASSWORD)

        def save_theirs():
            wb.save(str(plain))
            with open(plain, "rb") as f, open(theirs, "wb") as out:
                msoffcrypto.OfficeFile(f).encrypt(PASSWORD, out)

        save_ours()
        wb.save(str(plain))
        print(f"package {plain.stat().st_size / 1e6:.1f} MB, encrypted file {ours.stat().st_size / 1e6:.1f} MB")
        compare("save with password", save_ours, ("save + msoffcrypto-tool", save_theirs), repeat=3)

        def open_ours():
            return tabvell.Workbook.open_with_password(str(ours), PASSWORD)

        def open_theirs():
            with open(ours, "rb") as f:
                office = msoffcrypto.OfficeFile(f)
                office.load_key(password=PASSWORD, verify_password=True)
                out = io.BytesIO()
                office.decrypt(out, verify_integrity=True)
            return tabvell.Workbook.from_bytes(out.getvalue())

        assert open_ours().get_sheet(0).get_cell_at(5, 2).as_text() == "label 5"
        compare("open with password", open_ours, ("msoffcrypto-tool + from_bytes", open_theirs), repeat=3)


if __name__ == "__main__":
    main()

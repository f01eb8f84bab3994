"""Password-protected files through msoffcrypto-tool and openpyxl: what
save_with_password writes decrypts there to exactly the package the plain
save writes, and openpyxl reads the same values from it; what
msoffcrypto-tool encrypts, and the encrypted files of the corpus, open with
open_with_password as their plain packages do."""
import io

import pytest

from tabvell import Workbook

msoffcrypto = pytest.importorskip("msoffcrypto")
openpyxl = pytest.importorskip("openpyxl")
from msoffcrypto_decrypt import decrypt_with_msoffcrypto as decrypt  # noqa: E402
from support import corpus_absent, corpus_dir, unavailable

CORPUS = corpus_dir()
PASSWORD = "Pässwörd 1"


def sample():
    wb = Workbook()
    s = wb.get_sheet(0)
    s.set_cell("A1", "name")
    s.set_cell("B1", 2.5)
    s.set_cell("C1", True)
    s.set_cell("A2", "Grüße, 世界")
    s.set_cell("B2", -1.5e-7)
    s.set_formula("C2", "=B1*4")
    for r in range(3, 400):  # enough rows for several 4096-byte segments
        s.set_cell(f"A{r}", f"row {r}")
        s.set_cell(f"B{r}", r * 0.5)
    wb.add_sheet("Other")
    wb.get_sheet(1).set_cell("D7", "second")
    wb.calculate()
    return wb


EXPECTED = {
    "Sheet1": {"A1": "name", "B1": 2.5, "C1": True, "A2": "Grüße, 世界", "B2": -1.5e-7, "C2": 10,
               "A3": "row 3", "B399": 199.5},
    "Other": {"D7": "second"},
}


def sheet_values(wb):
    return [[(r.index, [(c.col, c.value) for c in r.cells]) for r in wb.get_sheet(i).get_rows_batch(0, 1 << 20)]
            for i in range(wb.sheet_count)]


@pytest.fixture(scope="module")
def saved(tmp_path_factory):
    folder = tmp_path_factory.mktemp("password")
    wb = sample()
    plain = folder / "plain.xlsx"
    wb.save(str(plain))
    return wb, plain.read_bytes(), folder


@pytest.mark.parametrize("profile, key_bits, spin_count", [
    ("agile", 128, 1000),
    ("agile", 192, 1000),
    ("agile", 256, None),  # 100,000 spins
    ("standard", 128, None),
    ("standard", 192, None),
    ("standard", 256, None),
])
def test_our_encrypted_files_decrypt_in_msoffcrypto(saved, profile, key_bits, spin_count):
    wb, plain, folder = saved
    path = folder / f"{profile}{key_bits}.xlsx"
    wb.save_with_password(str(path), PASSWORD, profile, key_bits, spin_count)
    data = path.read_bytes()
    package = decrypt(data, PASSWORD)
    assert package == plain
    book = openpyxl.load_workbook(io.BytesIO(package), data_only=True)
    for sheet, cells in EXPECTED.items():
        assert {a: book[sheet][a].value for a in cells} == cells
    with pytest.raises(Exception):
        decrypt(data, "wrong")
    # And back through our own open.
    assert sheet_values(Workbook.open_with_password(str(path), PASSWORD)) == sheet_values(wb)


def test_msoffcrypto_files_open_here(saved):
    wb, plain, folder = saved
    path = folder / "theirs.xlsx"
    with open(path, "wb") as out:
        msoffcrypto.OfficeFile(io.BytesIO(plain)).encrypt(PASSWORD, out)
    ours = Workbook.open_with_password(str(path), PASSWORD)
    assert sheet_values(ours) == sheet_values(Workbook.from_bytes(plain))
    with pytest.raises(OSError) as info:
        Workbook.open_with_password(str(path), PASSWORD.upper())
    assert info.value.strerror == "Incorrect password for encrypted XLSX file"


def test_integrity_check_and_its_skipping(saved):
    olefile = pytest.importorskip("olefile")
    wb, plain, folder = saved
    path = folder / "tampered.xlsx"
    wb.save_with_password(str(path), PASSWORD, "agile", 128, 10)
    # Another HMAC value of the same length: the package is intact, its
    # integrity value no longer matches.
    with olefile.OleFileIO(str(path), write_mode=True) as ole:
        info = ole.openstream("EncryptionInfo").read()
        at = info.index(b'encryptedHmacValue="') + len(b'encryptedHmacValue="')
        info = info[:at] + (b"B" if info[at:at + 1] == b"A" else b"A") + info[at + 1:]
        ole.write_stream("EncryptionInfo", info)
    with pytest.raises(OSError) as err:
        Workbook.open_with_password(str(path), PASSWORD)
    assert err.value.strerror == "Encrypted XLSX file failed integrity check (HMAC mismatch)"
    opened = Workbook.open_with_password(str(path), PASSWORD, skip_integrity_check=True)
    assert sheet_values(opened) == sheet_values(wb)


# Encrypted workbooks of the corpus with their passwords; each is compared
# with its package as msoffcrypto-tool decrypts it.
CORPUS_FILES = [("encrypted/example_password.xlsx", "Password1234_"), ("real/pass_protected.xlsx", "123")]


@pytest.mark.parametrize("name, password", CORPUS_FILES)
def test_corpus_encrypted_workbooks(name, password):
    path = CORPUS / name
    if not path.exists():
        unavailable(corpus_absent())
    package = decrypt(path.read_bytes(), password)
    ours = Workbook.open_with_password(str(path), password)
    assert ours.sheet_names == Workbook.from_bytes(package).sheet_names
    assert sheet_values(ours) == sheet_values(Workbook.from_bytes(package))
    book = openpyxl.load_workbook(io.BytesIO(package), data_only=True)
    assert ours.sheet_names == book.sheetnames
    with pytest.raises(OSError) as info:
        Workbook.open_with_password(str(path), password + "x")
    assert info.value.strerror == "Incorrect password for encrypted XLSX file"

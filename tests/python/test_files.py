"""Workbook file methods: open by content and extension, bytes and CSV
loads, saves by extension, the password entry points, their exact exception
types and texts, and the corpus opened through the front door."""
import csv
import errno
import io
import logging
import os
import re
import subprocess
import sys
import warnings
import zipfile
from pathlib import Path

import olefile
import pytest

from tabvell import Workbook, WorkbookReadError

from support import corpus_absent, corpus_dir, os_error_text, raises

UNDETECTED = "Unable to detect file format from bytes (expected XLSX, XLSB, or XLS magic bytes)"
CFB_MAGIC = bytes.fromhex("d0cf11e0a1b11ae1")
CORPUS = corpus_dir()


def sample():
    wb = Workbook()
    s = wb.get_sheet(0)
    s.set_cell("A1", "name")
    s.set_cell("B1", 2.5)
    s.set_formula("C1", "=B1*2")
    wb.add_sheet("Other")
    wb.get_sheet(1).set_cell("A1", "second")
    wb.calculate()
    return wb


def test_open_goes_by_content_then_extension(tmp_path):
    data_path = tmp_path / "book.xlsx"
    sample().save(str(data_path))
    data = data_path.read_bytes()
    # Content wins: a package named .xls is read as XLSX.
    (tmp_path / "really.xls").write_bytes(data)
    wb = Workbook.open(str(tmp_path / "really.xls"))
    assert wb.sheet_names == ["Sheet1", "Other"]
    assert wb.get_sheet(0).get_calculated_value("C1").as_number() == 5.0
    # Unrecognised content: the extension decides, in any letter case.
    (tmp_path / "tiny.CSV").write_bytes(b"a,b")
    assert Workbook.open(str(tmp_path / "tiny.CSV")).get_sheet(0).get_cell("B1").as_text() == "b"
    txt = tmp_path / "tiny.txt"
    txt.write_bytes(b"a,b")
    # Content that is no workbook: one exception, both an OSError and a ValueError.
    raises(WorkbookReadError, f"Unsupported file format: {txt}", Workbook.open, str(txt))
    # A damaged package is still XLSX, and the loader says what is wrong.
    (tmp_path / "cut.xlsx").write_bytes(data[: len(data) // 2])
    with pytest.raises(OSError) as info:
        Workbook.open(str(tmp_path / "cut.xlsx"))
    assert str(info.value).startswith("ZIP error: ")
    # A compound file goes to the XLS reader whatever its name, which says
    # what is wrong with it.
    (tmp_path / "legacy.xlsx").write_bytes(CFB_MAGIC + bytes(504))
    raises(WorkbookReadError, "IO error: damaged compound file (the container of an XLS workbook): unsupported sector size: 1", Workbook.open, str(tmp_path / "legacy.xlsx"))
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        z.writestr("xl/workbook.bin", b"")
    (tmp_path / "b.bin").write_bytes(buf.getvalue())
    # A package with a binary workbook part is XLSB, read as such (here an
    # empty part, which lists no sheet).
    raises(WorkbookReadError, "Parse error: unexpected end of BIFF12 stream in part xl/workbook.bin", Workbook.open,
           str(tmp_path / "b.bin"))


def test_from_bytes(tmp_path):
    path = tmp_path / "b.xlsx"
    sample().save(str(path))
    data = path.read_bytes()
    # Any bytes-like object: bytes, bytearray, a memoryview (of a slice too).
    for form in (data, bytearray(data), memoryview(data), memoryview(b"??" + data)[2:]):
        wb = Workbook.from_bytes(form)
        assert wb.get_sheet(1).get_cell("A1").as_text() == "second"
    for data in (b"", b"PK\x03", b"a,b\n1,2\n", bytearray(b"a,b")):
        raises(WorkbookReadError, "Failed to read file from bytes: " + UNDETECTED, Workbook.from_bytes, data)
    for wrong in ("PK", None, [80, 75]):
        with pytest.raises(TypeError, match="^argument 'data': "):
            Workbook.from_bytes(wrong)


def test_from_csv_string_types_and_errors():
    wb = Workbook.from_csv_string("a,b,c\n1,x,NaN\nTRUE,2.5,inf\n0, false ,\n")
    s = wb.get_sheet(0)
    assert wb.sheet_names == ["Sheet1"]
    got = [[s.get_cell_at(r, c) for c in range(3)] for r in range(4)]
    assert [v.as_text() for v in got[0]] == ["a", "b", "c"]
    assert got[1][0].as_number() == 1.0 and got[1][1].as_text() == "x" and got[1][2].as_text() == "NaN"
    assert got[2][0].as_boolean() is True and got[2][1].as_number() == 2.5 and got[2][2].as_text() == "inf"
    assert got[3][0].as_number() == 0.0 and got[3][1].as_boolean() is False and got[3][2].is_empty
    empty = Workbook.from_csv_string("")
    assert empty.sheet_names == ["Sheet1"] and empty.get_sheet(0).used_range is None
    raises(WorkbookReadError,
           "Failed to read CSV: CSV error: record 2 (line: 4, byte: 9): found record with 1 fields, "
           "but the previous record has 2 fields",
           Workbook.from_csv_string, "a,b\n1,2\n\nx\n")
    with pytest.raises(TypeError, match="^argument 'csv': "):
        Workbook.from_csv_string(b"a,b")


def test_save_by_extension(tmp_path):
    wb = sample()
    upper = tmp_path / "Book.XLSX"
    wb.save(str(upper))
    assert zipfile.is_zipfile(upper)
    csv_path = tmp_path / "first.csv"
    wb.save(str(csv_path))
    assert csv_path.read_bytes() == b"name,2.5,5\r\n"
    assert wb.save_csv_string() == "name,2.5,5\r\n"
    for name in ("book.xlsm", "book.xltx", "book", "book.txt"):
        raises(OSError, f"Unsupported file format: {tmp_path / name}", wb.save, str(tmp_path / name))
    wb.save(str(tmp_path / "b.XLS"))
    assert (tmp_path / "b.XLS").read_bytes()[:8] == CFB_MAGIC
    wb.save(str(tmp_path / "b.xlsb"))
    assert "xl/workbook.bin" in zipfile.ZipFile(tmp_path / "b.xlsb").namelist()
    assert Workbook.open(str(tmp_path / "b.xlsb")).get_sheet(0).get_cell("A1").to_python() == "name"


def test_a_save_that_leaves_something_out_warns(tmp_path, caplog):
    # 70,000 rows on two sheets: XLS holds 65,536, so 4,464 of each are left
    # out. The warning comes once per kind and save, with the record's text;
    # the records still reach the log.
    wb = Workbook()
    wb.add_sheet("Other")
    for index in (0, 1):
        sheet = wb.get_sheet(index)
        for row in range(1, 70_001):
            sheet.set_cell(f"A{row}", row)
    left_out = "sheet 'Sheet1': 4464 cells (the first A65537) past row 65,536 are not written: XLS holds 65,536 rows"
    with caplog.at_level(logging.WARNING, logger="tabvell"), pytest.warns(UserWarning) as told:
        wb.save(str(tmp_path / "big.xls"))
    assert [str(w.message) for w in told] == [left_out + " (and 1 more like it)"]
    assert told[0].filename == __file__
    assert sum("4464 cells" in r.getMessage() for r in caplog.records) == 2
    # Nothing left out, nothing said.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        wb.save(str(tmp_path / "big.xlsx"))
        sample().save(str(tmp_path / "small.xls"))
    # A warning made an error is raised once the file is written.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(UserWarning, match="^sheet 'Sheet1': 4464 cells"):
            wb.save(str(tmp_path / "again.xls"))
    assert Workbook.open(str(tmp_path / "again.xls")).get_sheet(1).get_cell("A65536").as_number() == 65536


class FsPath:
    """An os.PathLike whose __fspath__ gives what it was made with."""

    def __init__(self, value):
        self.value = value

    def __fspath__(self):
        return self.value


def test_paths_may_be_str_or_path_like(tmp_path):
    wb = sample()
    forms = [str, Path, lambda p: FsPath(str(p)), lambda p: FsPath(os.fsencode(p))]
    for i, form in enumerate(forms):
        plain, locked = tmp_path / f"plain{i}.xlsx", tmp_path / f"locked{i}.xlsx"
        wb.save(form(plain))
        wb.save_with_password(form(locked), "pw", "agile", 128, 10)
        assert Workbook.open(form(plain)).sheet_names == ["Sheet1", "Other"]
        assert Workbook.open_with_password(form(locked), "pw").sheet_names == ["Sheet1", "Other"]
    for wrong in (1, None):
        with pytest.raises(TypeError, match="^argument 'path': "):
            Workbook.open(wrong)
        with pytest.raises(TypeError, match="^argument 'path': "):
            wb.save(wrong)


def test_failures_of_the_system_raise_the_oserror_of_their_errno(tmp_path):
    # As Python's own file calls raise them: the interpreter's OSError of the
    # errno, with the system's words and the file, whatever the call and the
    # format.
    wb = sample()
    (tmp_path / "folder.xlsx").mkdir()
    (tmp_path / "file").write_bytes(b"")
    missing, no_folder, folder = tmp_path / "missing", tmp_path / "no" / "such", tmp_path / "folder.xlsx"
    in_file = tmp_path / "file" / "x.xlsx"
    ENOENT, EISDIR, ENOTDIR = errno.ENOENT, errno.EISDIR, errno.ENOTDIR
    cases = [
        *[(Workbook.open, missing.with_suffix(ext), ENOENT) for ext in (".xlsx", ".xlsb", ".xls", ".csv")],
        (lambda p: Workbook.open_with_password(p, "pw"), missing.with_suffix(".xlsx"), ENOENT),
        (Workbook.open, folder, EISDIR),
        (Workbook.open, in_file, ENOTDIR),
        *[(wb.save, no_folder / f"dir.{ext}", ENOENT) for ext in ("xlsx", "xlsb", "xls", "csv")],
        *[(lambda p: wb.save_with_password(p, "pw"), no_folder / f"dir.{ext}", ENOENT) for ext in ("xlsx", "xls")],
        (wb.save, folder, EISDIR),
        (wb.save, tmp_path / "file" / "x.csv", ENOTDIR),
    ]
    if os.geteuid() != 0:  # the superuser may write anywhere
        (tmp_path / "locked").mkdir(mode=0o500)
        cases.append((wb.save, tmp_path / "locked" / "x.xlsx", errno.EACCES))
    for call, path, number in cases:
        for form in (str, Path, os.fsencode):
            with pytest.raises(OSError) as info:
                call(form(path))
            error, given = info.value, os.fspath(form(path))
            expected = OSError(number, os.strerror(number), given)
            assert type(error) is type(expected), (call, path)
            assert (error.errno, error.strerror, error.filename) == (number, os.strerror(number), given), (call, path)
            # "[Errno 2] No such file or directory: '.../missing.xlsx'"
            assert str(error) == str(expected) == f"[Errno {number}] {os.strerror(number)}: {given!r}", (call, path)
    # Failures that are not the system's stay OSErrors without an errno,
    # naming the file.
    error = raises(OSError, f"Unsupported file format: {tmp_path / 'x.txt'}", wb.save, tmp_path / "x.txt")
    assert (error.errno, error.filename) == (None, str(tmp_path / "x.txt"))


# (the call, as a user types it, in a folder holding the folder ro.xlsx;
# the last line Python prints when the call is not caught)
UNCAUGHT = [
    ("Workbook.open('missing.xlsx')", f"FileNotFoundError: [Errno {errno.ENOENT}] No such file or directory: "
     "'missing.xlsx'"),
    ("Workbook.open_with_password('missing.xls', 'pw')", f"FileNotFoundError: [Errno {errno.ENOENT}] No such "
     "file or directory: 'missing.xls'"),
    ("Workbook.open('ro.xlsx')", f"IsADirectoryError: [Errno {errno.EISDIR}] Is a directory: 'ro.xlsx'"),
    ("Workbook().save('ro.xlsx')", f"IsADirectoryError: [Errno {errno.EISDIR}] Is a directory: 'ro.xlsx'"),
    ("Workbook().save('no/book.csv')", f"FileNotFoundError: [Errno {errno.ENOENT}] No such file or directory: "
     "'no/book.csv'"),
    ("Workbook().save_with_password('no/book.xls', 'pw')", f"FileNotFoundError: [Errno {errno.ENOENT}] No such "
     "file or directory: 'no/book.xls'"),
]


@pytest.mark.parametrize("call, said", UNCAUGHT, ids=[c for c, _ in UNCAUGHT])
def test_an_uncaught_failure_of_the_system_reads_as_python_writes_it(tmp_path, call, said):
    (tmp_path / "ro.xlsx").mkdir()
    run = subprocess.run([sys.executable, "-c", f"from tabvell import Workbook\n{call}"], cwd=tmp_path,
                         capture_output=True, text=True, env=dict(os.environ))
    assert run.returncode == 1 and run.stderr.splitlines()[-1] == said, run.stderr


def test_a_file_whose_name_the_message_spells_inside_a_word_is_still_named(tmp_path, monkeypatch):
    # "ro" is inside "error": a message names a file only as a word of its
    # own, as "Unsupported file format: ro" does.
    monkeypatch.chdir(tmp_path)
    (tmp_path / "ro").mkdir()
    for call, name, exc, text in [
        (Workbook.open, "ro", IsADirectoryError, f"[Errno {errno.EISDIR}] Is a directory: 'ro'"),
        (Workbook.open, "o", FileNotFoundError, f"[Errno {errno.ENOENT}] No such file or directory: 'o'"),
        (Workbook().save, "ro", OSError, "Unsupported file format: ro"),
    ]:
        with pytest.raises(exc) as info:
            call(name)
        assert str(info.value) == text, name


def test_saving_without_worksheets(tmp_path):
    wb = Workbook()
    wb.remove_sheet(0)
    target = tmp_path / "kept.csv"
    target.write_bytes(b"previous")
    raises(OSError, "No worksheets to save", wb.save, str(target))
    raises(IndexError, "No worksheets to save", wb.save_csv_string)
    # A failed save leaves the previous file as it was.
    assert target.read_bytes() == b"previous"


def test_save_replaces_the_previous_file_only_when_complete(tmp_path):
    target = tmp_path / "book.xlsx"
    target.write_bytes(b"old content")
    os.chmod(target, 0o640)
    sample().save(str(target))
    assert Workbook.open(str(target)).sheet_names == ["Sheet1", "Other"]
    assert os.stat(target).st_mode & 0o777 == 0o640
    assert sorted(p.name for p in tmp_path.iterdir()) == ["book.xlsx"]


def sheet_values(wb):
    """Every sheet's rows as (row, [(column, value text)])."""
    return [[(r.index, [(c.col, c.value) for c in r.cells]) for r in wb.get_sheet(i).get_rows_batch(0, 1 << 20)]
            for i in range(wb.sheet_count)]


def encryption_info(path):
    """The EncryptionInfo stream of an encrypted file, read by olefile."""
    olefile = pytest.importorskip("olefile")
    with olefile.OleFileIO(str(path)) as ole:
        return ole.openstream("EncryptionInfo").read()


def test_save_with_password_profiles(tmp_path):
    wb = sample()
    xlsx = tmp_path / "p.xlsx"
    xls = str(tmp_path / "p.xls")
    # Profile names in any letter case; key_bits and spin_count replace the
    # defaults of the profiles that use them and mean nothing to the others.
    cases = [
        ((None,), {}, b'keyBits="256"', b'spinCount="100000"'),
        (("AGILE",), {}, b'keyBits="256"', b'spinCount="100000"'),
        (("ooxml-agile",), {"key_bits": 128, "spin_count": 7}, b'keyBits="128"', b'spinCount="7"'),
        (("default",), {"key_bits": 512, "spin_count": 3}, b'keyBits="256"', b'spinCount="100000"'),
    ]
    for args, kwargs, bits, spins in cases:
        wb.save_with_password(str(xlsx), "pw", *args, **kwargs)
        info = encryption_info(xlsx)
        assert info[:4] == bytes([4, 0, 4, 0]) and bits in info and spins in info, (args, kwargs)
        assert Workbook.open_with_password(str(xlsx), "pw").sheet_names == ["Sheet1", "Other"]
    for profile, key_bits in (("Standard", None), ("ooxml-standard", 256)):
        wb.save_with_password(str(xlsx), "pw", profile, key_bits)
        info = encryption_info(xlsx)
        assert info[:4] == bytes([4, 0, 2, 0])
        assert int.from_bytes(info[12 + 16:12 + 20], "little") == (key_bits or 128)
        assert Workbook.open_with_password(str(xlsx), "pw").get_sheet(1).get_cell("A1").as_text() == "second"
    # Sizes the scheme cannot use are the caller's mistake; nothing is written.
    target = str(tmp_path / "q.xlsx")
    raises(ValueError, "key_bits 512 is not supported by the agile profile (128, 192 or 256)",
           wb.save_with_password, target, "pw", "agile", 512)
    raises(ValueError, "spin_count 10000001 is more than the agile profile allows (10000000)",
           wb.save_with_password, target, "pw", "agile", spin_count=10_000_001)
    raises(ValueError, "key_bits 40 is not supported by the standard profile (128, 192 or 256)",
           wb.save_with_password, target, "pw", "standard", 40)
    assert not os.path.exists(target)
    # Profiles of the other family are the caller's mistake too, refused
    # naming the profiles the file takes.
    ooxml_takes = '; an .xlsx, .xlsm, .xltx or .xltm file takes the profiles "default", "agile" and "standard"'
    xls_takes = '; an .xls file takes the profiles "default", "rc4-cryptoapi", "rc4-legacy" and "xor"'
    raises(ValueError, 'OOXML write does not yet support encryption profile "xor"' + ooxml_takes,
           wb.save_with_password, str(xlsx), "pw", "xor")
    raises(ValueError, 'OOXML write does not yet support encryption profile "rc4-cryptoapi"'
           + ooxml_takes, wb.save_with_password, str(xlsx), "pw", "rc4-cryptoapi", 40)
    raises(ValueError, 'XLS write does not support encryption profile "agile"'
           + xls_takes, wb.save_with_password, xls, "pw", "agile", key_bits=128, spin_count=5)
    raises(ValueError, 'XLS write does not support encryption profile "standard"' + xls_takes,
           wb.save_with_password, xls, "pw", "standard")
    # Numbers that are no size or count of any scheme, whatever the profile.
    for profile in (None, "agile", "xor"):
        raises(ValueError, "spin_count -1 is no spin count (0 to 10000000 for the agile profile)",
               wb.save_with_password, str(xlsx), "pw", profile, spin_count=-1)
        raises(ValueError, "key_bits -1 is no key size (128, 192 or 256 for the agile and standard profiles; 40, "
               "or 48 to 128 in steps of 8, for rc4-cryptoapi)", wb.save_with_password, xls, "pw", profile, -1)
    raises(ValueError, f"key_bits {2**32} is no key size (128, 192 or 256 for the agile and standard profiles; "
           "40, or 48 to 128 in steps of 8, for rc4-cryptoapi)", wb.save_with_password, xls, "pw", None, 2**32)
    # key_bits means nothing to XOR and legacy RC4, spin_count nothing to
    # either; XOR's passwords hold 15 characters.
    wb.save_with_password(xls, "pw", "xls-xor", 512)
    wb.save_with_password(xls, "pw", "rc4-legacy", 999, 5)
    assert Workbook.open_with_password(xls, "pw").sheet_names == ["Sheet1", "Other"]
    raises(OSError, "Invalid XLS format: crypto: XOR Obfuscation password must be \u2264 15 characters (got 16)",
           wb.save_with_password, xls, "p" * 16, "xor")
    raises(ValueError, "unknown encryption profile: agile2", wb.save_with_password, str(xlsx), "pw", "Agile2")
    raises(ValueError, "unknown encryption profile: xor ", wb.save_with_password, str(xlsx), "pw", "xor ")
    csv_path = str(tmp_path / "p.csv")
    raises(OSError, "encrypted save is only implemented for .xlsx-family and .xls extensions; got " + csv_path,
           wb.save_with_password, csv_path, "pw")
    with pytest.raises(TypeError, match="^argument 'password': "):
        wb.save_with_password(str(xlsx), None)
    assert sorted(os.listdir(tmp_path)) == ["p.xls", "p.xlsx"]


@pytest.mark.parametrize("ext, content_type", [
    ("xlsm", "application/vnd.ms-excel.sheet.macroEnabled.main+xml"),
    ("xltx", "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml"),
    ("XLTM", "application/vnd.ms-excel.template.macroEnabled.main+xml"),
])
def test_password_save_writes_the_extensions_content_type(tmp_path, ext, content_type):
    msoffcrypto = pytest.importorskip("msoffcrypto")
    path = tmp_path / f"book.{ext}"
    sample().save_with_password(str(path), "pw", "agile", 128, 10)
    office = msoffcrypto.OfficeFile(io.BytesIO(path.read_bytes()))
    office.load_key(password="pw", verify_password=True)
    out = io.BytesIO()
    office.decrypt(out, verify_integrity=True)
    with zipfile.ZipFile(out) as z:
        types = z.read("[Content_Types].xml").decode()
    assert f'PartName="/xl/workbook.xml" ContentType="{content_type}"' in types
    assert Workbook.open_with_password(str(path), "pw").sheet_names == ["Sheet1", "Other"]
    # The plain save still knows only .xlsx of the family.
    raises(OSError, f"Unsupported file format: {path}", sample().save, str(path))


def test_open_with_password(tmp_path):
    path = tmp_path / "plain.xlsx"
    sample().save(str(path))
    # A plain package opens whatever the password; so does CSV.
    assert Workbook.open_with_password(str(path), "anything").sheet_names == ["Sheet1", "Other"]
    (tmp_path / "c.csv").write_text("h\n1\n")
    assert Workbook.open_with_password(str(tmp_path / "c.csv"), "", skip_integrity_check=True).sheet_count == 1
    with pytest.raises(TypeError, match="^argument 'skip_integrity_check': "):
        Workbook.open_with_password(str(path), "pw", 1)
    # An encrypted package: its password, a wrong one, an empty one.
    enc = tmp_path / "enc.xlsx"
    sample().save_with_password(str(enc), "Pässwörd", "agile", 256, 100)
    wb = Workbook.open_with_password(str(enc), "Pässwörd")
    assert wb.get_sheet(0).get_calculated_value("C1").as_number() == 5.0
    raises(WorkbookReadError, "Incorrect password for encrypted XLSX file", Workbook.open_with_password, str(enc),
           "Passwörd")
    raises(WorkbookReadError, "Incorrect password for encrypted XLSX file", Workbook.open_with_password, str(enc), "")
    # The plain open says that a password is needed, and how to give it.
    raises(WorkbookReadError, "Encrypted XLSX file: workbook is encrypted but no password was supplied; open it with "
           "Workbook.open_with_password(path, password)", Workbook.open, str(enc))
    # A damaged envelope is final; a compound file without one is left to the XLS reader.
    data = enc.read_bytes()
    (tmp_path / "cut.xlsx").write_bytes(data[: len(data) // 2])
    with pytest.raises(OSError) as info:
        Workbook.open_with_password(str(tmp_path / "cut.xlsx"), "Pässwörd")
    assert str(info.value).startswith("Invalid XLSX format: ")
    (tmp_path / "legacy.xls").write_bytes(CFB_MAGIC + bytes(504))
    raises(WorkbookReadError, "IO error: damaged compound file (the container of an XLS workbook): unsupported sector size: 1", Workbook.open_with_password,
           str(tmp_path / "legacy.xls"), "pw")


@pytest.mark.skipif(not (CORPUS / "encrypted").is_dir(), reason=corpus_absent())
def test_corpus_encrypted_workbooks_open_with_their_passwords():
    enc = CORPUS / "encrypted"
    ours = Workbook.open_with_password(str(enc / "example_password.xlsx"), "Password1234_")
    plain = Workbook.open(str(enc / "example.xlsx"))
    assert ours.sheet_names == plain.sheet_names
    assert sheet_values(ours) == sheet_values(plain)
    assert sheet_values(plain)[0]
    raises(WorkbookReadError, "Incorrect password for encrypted XLSX file", Workbook.open_with_password,
           str(enc / "example_password.xlsx"), "password1234_")


def test_saves_leave_the_workbook_unchanged(tmp_path):
    wb = sample()
    s = wb.get_sheet(0)
    wb.save(str(tmp_path / "a.xlsx"))
    wb.save(str(tmp_path / "a.csv"))
    wb.save_csv_string()
    assert s.get_formula_at(0, 2) == "=B1*2"
    assert s.get_calculated_value("C1").as_number() == 5.0


# --- CSV against Python's csv module -------------------------------------------

AWKWARD = [
    ["plain", "with,comma", 'say "hi"', "two\nlines", "crlf\r\ninside", "", "  padded  "],
    ["ünïcödé", "日本語", "emoji 😀", "semi;colon", "'single'", "tab\there", "#N/A?"],
]


def a1(row, col):
    return f"{chr(ord('A') + col)}{row + 1}"


def test_python_csv_reads_what_we_write():
    wb = Workbook()
    s = wb.get_sheet(0)
    for r, row in enumerate(AWKWARD):
        for c, text in enumerate(row):
            if text:
                s.set_cell(a1(r, c), text)
    for c, value in enumerate([0.1, 1e21, True, -3.0]):
        s.set_cell(a1(2, c), value)
    text = wb.save_csv_string()
    records = list(csv.reader(io.StringIO(text, newline="")))
    assert records[:2] == AWKWARD
    assert records[2] == ["0.1", "1000000000000000000000", "TRUE", "-3", "", "", ""]
    assert text.endswith("\r\n") and text.count("\r\n") >= 3


@pytest.mark.parametrize("lineterminator", ["\r\n", "\n"])
@pytest.mark.parametrize("bom", ["", "\ufeff"])
def test_we_read_what_python_csv_writes(lineterminator, bom):
    header = ["h1", "h,2", 'h"3', "", "h5", "h6", "h7"]
    buf = io.StringIO(newline="")
    writer = csv.writer(buf, lineterminator=lineterminator)
    writer.writerow(header)
    writer.writerows(AWKWARD)
    writer.writerow(["1", "-2.5e3", "true", "FALSE", "NaN", "1e400", "0x10"])
    wb = Workbook.from_csv_string(bom + buf.getvalue())
    s = wb.get_sheet(0)
    assert [s.get_cell_at(0, c).as_text() for c in range(7)] == header
    for r, row in enumerate(AWKWARD, start=1):
        got = [s.get_cell_at(r, c) for c in range(7)]
        # Data fields are typed and trimmed; empty ones store nothing.
        assert [v.to_python() for v in got] == [t.strip() or None for t in row]
    typed = [s.get_cell_at(3, c) for c in range(7)]
    assert [typed[0].as_number(), typed[1].as_number()] == [1.0, -2500.0]
    assert [typed[2].as_boolean(), typed[3].as_boolean()] == [True, False]
    assert [v.as_text() for v in typed[4:]] == ["NaN", "1e400", "0x10"]


def test_csv_numbers_read_as_float_reads_them():
    # Decimals of 15 to 19 digits (the point anywhere), with exponents,
    # whole numbers and short ones, signed and not: each field's number is
    # the one Python's float() gives its text, whether the text is read in
    # pieces on several threads (over a megabyte) or by one reader.
    import random
    rnd = random.Random(103)

    def number():
        shape = rnd.randrange(4)
        digits = "".join(rnd.choice("0123456789") for _ in range(
            rnd.randrange(15, 20) if shape == 0 else rnd.randrange(1, 5) if shape == 1 else rnd.randrange(1, 24)))
        if shape != 1 and rnd.randrange(4):
            cut = rnd.randrange(len(digits) + 1)
            digits = digits[:cut] + "." + digits[cut:]
            if digits == ".":
                digits = "0."
        if shape == 3:
            digits += rnd.choice("eE") + rnd.choice(["", "+", "-"]) + str(rnd.randrange(330))
        return rnd.choice(["", "-", "+"]) + digits

    for records in (300, 15000):
        rows = [[number() for _ in range(8)] for _ in range(records)]
        text = "\n".join(",".join(r) for r in [["h"] * 8] + rows) + "\n"
        sheet = Workbook.from_csv_string(text).get_sheet(0)
        got = [[cell.value for cell in row.cells] for row in sheet.get_rows_batch(1, records)]
        for want, have in zip(rows, got):
            for t, v in zip(want, have):
                x = float(t)
                if x in (float("inf"), float("-inf")):
                    assert v == t, t  # beyond the double range: kept as text
                else:
                    assert float(v) == x and str(float(v))[0] == str(x)[0], (t, v)


def test_csv_round_trip_through_files(tmp_path):
    wb = Workbook()
    s = wb.get_sheet(0)
    s.set_cell("A1", "x")
    s.set_cell("B1", "y,z")
    s.set_cell("A2", 3.5)
    s.set_cell("B2", "line\nbreak")
    path = tmp_path / "rt.csv"
    wb.save(str(path))
    back = Workbook.open(str(path)).get_sheet(0)
    assert back.get_cell("B1").as_text() == "y,z"
    assert back.get_cell("A2").as_number() == 3.5
    assert back.get_cell("B2").as_text() == "line\nbreak"


def test_malformed_csv_names_record_line_and_byte(tmp_path):
    bad = tmp_path / "bad.csv"
    bad.write_bytes(b"a,b\n1,\"x\xffy\"\n")
    raises(WorkbookReadError,
           "CSV error: record 1 (line 2, field: 1, byte: 4): invalid UTF-8 in field 1 "
           "near byte index 1",
           Workbook.open, str(bad))
    raises(WorkbookReadError,
           "Failed to read CSV: CSV error: record 1 (line: 2, byte: 5): found record with 3 fields, but the "
           "previous record has 2 fields",
           Workbook.from_csv_string, "a,b\r\n1,2,3\r\n")


def test_large_csv_imports_alike_in_pieces(tmp_path):
    # Large inputs are read in pieces at once; quoted line breaks that
    # straddle a cut, and errors far into the text, must come out exactly as
    # the sequential reader gives them.
    rows = ["k,v,w"]
    for i in range(60000):
        rows.append(f'{i},"multi\nline {i}, quoted",{i % 7 == 0}')
    text = "\n".join(rows) + "\n"
    s = Workbook.from_csv_string(text).get_sheet(0)
    assert s.get_cell_at(60000, 0).as_number() == 59999.0
    assert s.get_cell_at(60000, 1).as_text() == "multi\nline 59999, quoted"
    assert s.get_cell_at(7, 2).as_boolean() is False and s.get_cell_at(8, 2).as_boolean() is True
    path = tmp_path / "large.csv"
    path.write_text(text, newline="")
    f = Workbook.open(str(path)).get_sheet(0)
    assert f.used_range == s.used_range
    assert f.get_cell_at(30001, 1).as_text() == "multi\nline 30000, quoted"
    cut = re.compile(r"\n(?=\d)").search(text, len(text) // 2).end()
    broken = text[:cut] + "only,two\n" + text[cut:]
    with pytest.raises(ValueError) as info:
        Workbook.from_csv_string(broken)
    record = len(list(csv.reader(io.StringIO(text[:cut]))))
    line = text[:cut].count("\n") + 1
    assert str(info.value) == (f"Failed to read CSV: CSV error: record {record} (line: {line}, byte: "
                               f"{len(broken[:cut].encode())}): found record with 2 fields, but the previous record "
                               f"has 3 fields")


# --- the corpus ------------------------------------------------------------------

def corpus_files():
    if not CORPUS.is_dir():
        return []
    return sorted(p for p in CORPUS.rglob("*") if p.is_file() and p.suffix.lower() != ".md")


@pytest.mark.skipif(not corpus_files(), reason=corpus_absent())
def test_corpus_opens_or_fails_cleanly(tmp_path):
    opened = 0
    for path in corpus_files():
        try:
            wb = Workbook.open(str(path))
        except OSError:
            continue
        opened += 1
        # What opens saves and opens again with the same sheets.
        if path.suffix.lower() in (".xlsx", ".xlsm"):
            out = tmp_path / "again.xlsx"
            wb.save(str(out))
            again = Workbook.open(str(out))
            assert again.sheet_names == wb.sheet_names, path
            assert Workbook.from_bytes(out.read_bytes()).sheet_names == wb.sheet_names, path
    assert opened > 0


# --- what Python shows of the methods ---------------------------------------------

FILE_METHODS = [
    ("open", "(path)", "Open a workbook from a file\n\nSupported formats:\n- .xlsx (Excel 2007+)\n"
     "- .csv (Comma-separated values)\n"
     "- .xlsm, .xltx and .xltm (the same package, with macros or as a template)\n"
     "- .xlsb (Excel binary workbook)\n- .xls (Excel 97-2003)\n"
     "The format is told by the file's content, whatever its extension; a\n"
     "file is read as CSV by its .csv extension alone. An encrypted file is\n"
     "refused: open it with open_with_password.\n"
     "\nArgs:\n    path: Path to the file\n\nReturns:\n    Workbook instance"),
    ("open_with_password", "(path, password, skip_integrity_check=False)",
     "Open a password-protected workbook.\n\n"
     "Opens encrypted .xlsx, .xlsm, .xltx and .xltm files, and .xls files\n"
     "encrypted with XOR obfuscation, RC4 or RC4 CryptoAPI. A file without a\n"
     "password opens as open() opens it (.xlsb and .csv files take no\n"
     "password; the one given is not used).\n"
     "\nArgs:\n    path: File path\n    password: Password to attempt\n"
     "    skip_integrity_check: If True, skip the HMAC integrity check\n"
     "        on Agile-encrypted files (matches Office behaviour).\n        Default False."),
    ("from_bytes", "(data)", "Load a workbook from bytes, auto-detecting the format.\n\n"
     "Supports XLSX and XLS formats. The format is detected from magic bytes.\n"
     "XLSB, XLSM, XLTX and XLTM content is read too; CSV text is not (see\n"
     "from_csv_string), and an encrypted file is refused (see\n"
     "open_with_password)."),
    ("from_csv_string", "(csv)", None),
    ("save", "($self, path)", "Save the workbook to a file.\n\n"
     "Form-control state is synchronized into linked cells in the output,\n"
     "replacing existing values and formulas there; this workbook is left\nunchanged.\n\n"
     "The format is determined by the file extension:\n- .xlsx for Excel format\n"
     "- .xls for legacy Excel binary format\n- .csv for CSV format (first sheet only)\n"
     "- .xlsb for the Excel binary workbook format\n"
     "The extension's letter case does not matter. Any other extension,\n"
     ".xlsm, .xltx and .xltm among them, raises OSError \"Unsupported file\n"
     "format\"; save_with_password writes those three.\n\n"
     "Args:\n    path: Path to save to"),
    ("save_with_password", "($self, path, password, profile=None, key_bits=None, spin_count=None)",
     "Save the workbook to a password-protected file. Form-control state is\n"
     "synchronized into linked cells in the serialized file, replacing\nexisting values and formulas there.\n\n"
     "The encryption variant is chosen by `profile`:\n"
     '- "default" (or None): Agile AES-256 for .xlsx, RC4 CryptoAPI 128\n  for .xls.\n'
     '- "agile": OOXML Agile (AES-CBC + HMAC-SHA*); pass key_bits to\n  override the default 256.\n'
     '- "standard": OOXML Standard Encryption (AES-ECB).\n'
     '- "rc4-cryptoapi": XLS RC4 CryptoAPI; key_bits 40 or 128.\n'
     '- "rc4-legacy": XLS legacy RC4 (MD5 KDF).\n'
     '- "xor": XLS XOR Obfuscation. Round-trips via tabvell but\n'
     "  does not interoperate with modern Excel; use only for legacy\n  reader compatibility.\n"
     "The extension chooses the file: .xlsx, .xlsm, .xltx and .xltm take\n"
     '"default", "agile" and "standard"; .xls takes "default", "rc4-cryptoapi",\n'
     '"rc4-legacy" and "xor"; any other extension raises OSError. key_bits is\n'
     '128, 192 or 256 for "agile" and "standard" (default 256 and 128), and\n'
     '40, or 48 to 128 in steps of 8, for "rc4-cryptoapi" (default 128);\n'
     'spin_count is 0 to 10,000,000 for "agile". The other profiles ignore\n'
     'both, as "standard" ignores spin_count.\n\n'
     "Args:\n    path: Path to save to\n    password: Password to encrypt with\n"
     "    profile: Optional encryption variant string (see above)\n"
     "    key_bits: Optional key size override (Agile / RC4 CryptoAPI)\n"
     "    spin_count: Optional iteration count (Agile only; default 100,000)"),
    ("save_csv_string", "($self)", "Save the workbook as a CSV string (first sheet only, with\n"
     "form-control state synchronized into linked cells in the output)."),
]


@pytest.mark.parametrize("name,signature,doc", FILE_METHODS)
def test_method_signatures_and_docstrings(name, signature, doc):
    method = getattr(Workbook, name)
    assert method.__text_signature__ == signature
    if doc is not None:  # None: a docstring of its own, not restated here
        assert method.__doc__ == doc


def test_argument_binding_words_errors_as_python_does():
    raises(TypeError, "Workbook.open() missing 1 required positional argument: 'path'", Workbook.open)
    raises(TypeError, "Workbook.open() got an unexpected keyword argument 'file'", Workbook.open, file="x")
    raises(TypeError, "Workbook.open_with_password() missing 1 required positional argument: 'password'",
           Workbook.open_with_password, "x.xlsx")
    raises(TypeError, "Workbook.save() takes 1 positional argument but 2 were given", Workbook().save, "a", "b")
    raises(TypeError, "Workbook.save_csv_string() takes no arguments (1 given)", Workbook().save_csv_string, 1)


def with_part(path, part, edit):
    """The bytes of the package at `path` with `part` changed by `edit`."""
    out = io.BytesIO()
    with zipfile.ZipFile(path) as zin, zipfile.ZipFile(out, "w") as zout:
        for info in zin.infolist():
            data = zin.read(info.filename)
            zout.writestr(info, edit(data) if info.filename == part else data)
    return out.getvalue()


def damaged_files(tmp_path):
    """(file name, bytes, what the message must name) of files damaged where
    a reader meets it: a part of a package, a record of a workbook stream."""
    wb = sample()
    for ext in ("xlsx", "xlsb", "xls"):
        wb.save(str(tmp_path / f"good.{ext}"))
    half = lambda data: data[: len(data) // 2]  # noqa: E731
    # The last record of the workbook stream (the second sheet's EOF) claims
    # a body past the stream's end; olefile rewrites the stream in place.
    cut = tmp_path / "cut.xls"
    cut.write_bytes((tmp_path / "good.xls").read_bytes())
    with olefile.OleFileIO(str(cut), write_mode=True) as ole:
        stream = ole.openstream("Workbook").read()
        assert stream[-4:] == bytes.fromhex("0a000000")
        ole.write_stream("Workbook", stream[:-2] + bytes.fromhex("1000"))
    cut_xls = cut.read_bytes()
    return [
        ("sheet.xlsx", with_part(tmp_path / "good.xlsx", "xl/worksheets/sheet1.xml", half),
         " in part xl/worksheets/sheet1.xml"),
        ("book.xlsb", with_part(tmp_path / "good.xlsb", "xl/workbook.bin", half), " in part xl/workbook.bin"),
        ("sheet.xlsb", with_part(tmp_path / "good.xlsb", "xl/worksheets/sheet1.bin", lambda d: d[:40]),
         " in part xl/worksheets/sheet1.bin"),
        ("cut.xls", cut_xls, ", sheet 'Other')"),
        ("notes.txt", b"not a workbook", "Unsupported file format: "),
    ]


def test_read_errors_name_the_file_and_what_failed(tmp_path):
    for name, data, said in damaged_files(tmp_path):
        path = tmp_path / name
        path.write_bytes(data)
        for given in (str(path), os.fsencode(path), path):
            with pytest.raises(WorkbookReadError) as info:
                Workbook.open(given)
            error = info.value
            assert said in str(error), (name, str(error))
            # The file in `filename` as it was given (a path object as its
            # str), and no errno: the system did not fail.
            assert (error.filename, error.errno) == (os.fspath(given), None), name
            assert isinstance(error, OSError) and isinstance(error, ValueError)
            assert str(error) == os_error_text(error)
        with pytest.raises(WorkbookReadError) as info:
            Workbook.open_with_password(str(path), "pw")
        assert info.value.filename == str(path) and said in str(info.value), name
    # Bytes have no file to name.
    with pytest.raises(WorkbookReadError) as info:
        Workbook.from_bytes(damaged_files(tmp_path)[0][1])
    assert info.value.filename is None and str(info.value).startswith("Failed to read file from bytes: XML error: ")


def test_an_xls_damaged_inside_a_record_names_it(tmp_path):
    # The reader's words for damaged content are no I/O failure: they name
    # the record, its offset and the sheet.
    name, data, _ = damaged_files(tmp_path)[3]
    path = tmp_path / name
    path.write_bytes(data)
    with pytest.raises(WorkbookReadError) as info:
        Workbook.open(str(path))
    assert re.fullmatch(r"Parse error: failed to fill whole buffer: the body needs \d+ bytes, \d+ remain "
                        r"\(record 0x[0-9A-F]{4}(?: [A-Z0-9]+)? at offset \d+, sheet 'Other'\)", info.value.strerror), str(info.value)


@pytest.mark.skipif(os.name != "posix", reason="file names that are not UTF-8 are a POSIX matter")
@pytest.mark.parametrize("ext", ["xlsx", "xlsb", "xls", "csv"])
def test_file_names_that_are_not_utf8(tmp_path, ext):
    wb = sample()
    raw = os.fsencode(tmp_path) + b"/\xff-book." + ext.encode()
    for given in (raw, os.fsdecode(raw)):
        wb.save(given)
        assert os.path.exists(raw)
        assert Workbook.open(given).get_sheet(0).get_cell("A1").as_text() == "name"
        os.remove(raw)
    if ext in ("xlsx", "xls"):
        wb.save_with_password(raw, "pw")
        assert Workbook.open_with_password(os.fsdecode(raw), "pw").sheet_names == ["Sheet1", "Other"]
    # Failures name the file as it was given; the message shows what cannot
    # be text as U+FFFD.
    missing = os.fsencode(tmp_path) + b"/\xfe-missing." + ext.encode()
    for given in (missing, os.fsdecode(missing)):
        with pytest.raises(FileNotFoundError) as info:
            Workbook.open(given)
        assert info.value.filename == given
    unknown = os.fsencode(tmp_path) + b"/\xfe.unknown"
    with pytest.raises(OSError) as info:
        wb.save(unknown)
    assert info.value.filename == unknown
    assert str(info.value) == "Unsupported file format: " + os.fsdecode(tmp_path) + "/\ufffd.unknown"

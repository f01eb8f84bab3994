"""The README's guide to errors says what the calls do: each exception it
lists is raised by the calls it names, with the text it quotes. The guide's
entries are read from the README itself, so an entry added there without a
case here fails."""
import errno
import os
import re
from pathlib import Path

import pytest

import tabvell
from tabvell import Workbook

README = Path(__file__).resolve().parents[2] / "README.md"


def guide_entries():
    """The exception names that open the entries of the README's error guide."""
    text = README.read_text(encoding="utf-8")
    guide = text.split("### What errors to expect", 1)[1].split("```", 1)[0]
    return [re.findall(r"`([\w.]+)`", entry.split(":", 1)[0])
            for entry in re.findall(r"^- (.*?)(?=^- |\Z)", guide, flags=re.M | re.S)]


def one_sheet_book():
    wb = Workbook()
    wb.get_sheet(0).set_cell("A1", 1)
    return wb


def folder(parent, name):
    (parent / name).mkdir()
    return parent / name


def broken_file(folder):
    path = folder / "broken.xlsx"
    path.write_bytes(b"PK\x03\x04" + bytes(20))
    return path


def encrypted_file(folder):
    path = folder / "secret.xlsx"
    one_sheet_book().save_with_password(str(path), "right")
    return path


def damaged_compound_file(folder):
    # A compound file whose first directory entry has an odd name length.
    path = folder / "damaged.xls"
    header = bytearray(512)
    header[0:8] = bytes.fromhex("D0CF11E0A1B11AE1")
    header[24:26] = (0x3E).to_bytes(2, "little")   # minor version
    header[26:28] = (3).to_bytes(2, "little")      # major version 3: 512-byte sectors
    header[28:30] = (0xFFFE).to_bytes(2, "little")  # little-endian
    header[30:32] = (9).to_bytes(2, "little")       # sector shift
    header[32:34] = (6).to_bytes(2, "little")       # mini sector shift
    header[44:48] = (1).to_bytes(4, "little")       # one FAT sector
    header[48:52] = (1).to_bytes(4, "little")       # directory at sector 1
    header[56:60] = (4096).to_bytes(4, "little")    # mini stream cutoff
    header[60:64] = (0xFFFFFFFE).to_bytes(4, "little")
    header[68:72] = (0xFFFFFFFE).to_bytes(4, "little")
    header[76:80] = (0).to_bytes(4, "little")       # the FAT is sector 0
    header[80:512] = b"\xff" * 432
    fat = bytearray(b"\xff" * 512)
    fat[0:4] = (0xFFFFFFFD).to_bytes(4, "little")   # sector 0: the FAT itself
    fat[4:8] = (0xFFFFFFFE).to_bytes(4, "little")   # sector 1: end of the directory
    directory = bytearray(512)
    directory[64:66] = (3).to_bytes(2, "little")    # an odd name length
    path.write_bytes(bytes(header) + bytes(fat) + bytes(directory))
    return path


def corner_book():
    wb = Workbook()
    wb.get_sheet(0).set_cell("A1", 1)
    wb.get_sheet(0).set_cell("XFD1048576", 1)
    return wb


def huge_csv_text():
    return corner_book().save_csv_string()


# (exception named by the guide, the call, the exception expected, the text
# it must read: exactly, or a prefix when it ends with "...").
CASES = [
    ("FileNotFoundError", lambda d: Workbook.open(str(d / "missing.xlsx")), FileNotFoundError,
     f"[Errno {errno.ENOENT}] No such file or directory: '{{d}}/missing.xlsx'"),
    ("PermissionError", lambda d: one_sheet_book().save(str(d / "locked" / "book.xlsx")), PermissionError,
     f"[Errno {errno.EACCES}] Permission denied: '{{d}}/locked/book.xlsx'"),
    ("IsADirectoryError", lambda d: one_sheet_book().save(str(folder(d, "folder.xlsx"))), IsADirectoryError,
     f"[Errno {errno.EISDIR}] Is a directory: '{{d}}/folder.xlsx'"),
    ("OSError", lambda d: one_sheet_book().save(str(d / "book.ods")), OSError,
     "Unsupported file format: {d}/book.ods"),
    ("OSError", lambda d: corner_book().save(str(d / "book.csv")), OSError,
     "the CSV text of sheet 'Sheet1' would take 17180917762 bytes (its used range is A1:XFD1048576), more than the "
     "4294967296 a CSV save writes; nothing was written: '{d}/book.csv'"),
    ("tabvell.WorkbookReadError", lambda d: Workbook.open(str(broken_file(d))), tabvell.WorkbookReadError,
     "ZIP error: the package is damaged or truncated (Not a zip archive): '{d}/broken.xlsx'"),
    ("tabvell.WorkbookReadError", lambda d: Workbook.open(str(damaged_compound_file(d))), tabvell.WorkbookReadError,
     "IO error: damaged compound file (the container of an XLS workbook): invalid directory name length: "
     "'{d}/damaged.xls'"),
    ("tabvell.WorkbookReadError", lambda d: Workbook.open_with_password(str(encrypted_file(d)), "wrong"),
     tabvell.WorkbookReadError, "Incorrect password for encrypted XLSX file: '{d}/secret.xlsx'"),
    ("tabvell.WorkbookReadError", lambda d: Workbook.from_bytes(b"not a workbook"), tabvell.WorkbookReadError,
     "Failed to read file from bytes: Unable to detect file format from bytes (expected XLSX, XLSB, or XLS "
     "magic bytes)"),
    ("ValueError", lambda d: one_sheet_book().save_with_password(str(d / "s.xlsx"), "pw", spin_count=-1),
     ValueError, "spin_count -1 is no spin count (0 to 10000000 for the agile profile)"),
    ("ValueError", lambda d: one_sheet_book().get_sheet(0).set_cell("A1", [1]), ValueError,
     "Cell value must be None, bool, int, float, or str"),
    *[("ValueError", lambda d, x=x: one_sheet_book().get_sheet(0).set_cell("A1", x), ValueError,
       "Cell value must be a finite number (NaN and infinity cannot be stored)")
      for x in (float("nan"), float("inf"), float("-inf"))],
    ("ValueError", lambda d: one_sheet_book().get_sheet(0).set_cell_style("A1", {"fill": {"fill_type": "dots"}}),
     ValueError, 'unknown fill_type "dots"'),
    ("ValueError", lambda d: one_sheet_book().get_sheet(0).get_cell("1A"), ValueError,
     "Invalid cell address: no column letters in '1A'"),
    ("ValueError", lambda d: one_sheet_book().get_sheet(0).get_cell("hello"), ValueError,
     "Invalid cell address: 'hello' is no cell address (column letters A to XFD, then a row number 1 to 1048576, "
     "as in B7)"),
    ("ValueError", lambda d: one_sheet_book().get_sheet(0).set_cell("ZZZZ1", 1), ValueError,
     "Invalid cell address: Column index 475253 out of bounds (max: 16383): 'ZZZZ1' is past the last column, XFD"),
    ("ValueError", lambda d: one_sheet_book().get_sheet(0).get_calculated_value("A1048577"), ValueError,
     "Invalid cell address: Row index 1048576 out of bounds (max: 1048575): 'A1048577' is past the last row, "
     "1048576"),
    ("ValueError", lambda d: one_sheet_book().get_sheet(-1), ValueError, "Expected int or str for sheet index/name"),
    ("IndexError", lambda d: one_sheet_book().get_sheet("Summary"), IndexError, "Sheet 'Summary' not found"),
    ("IndexError", lambda d: one_sheet_book().get_sheet(1), IndexError, "Sheet index 1 out of range (0..1)"),
    ("IndexError", lambda d: one_sheet_book().calculate(sheets=(5,)), IndexError, "Sheet index 5 out of range (0..1)"),
    ("IndexError", lambda d: removed_sheet().name, IndexError, "Worksheet no longer exists"),
    ("TypeError", lambda d: Workbook.open(42), TypeError,
     "argument 'path': 'int' object cannot be converted to 'PathLike'"),
    ("OverflowError", lambda d: one_sheet_book().get_sheet(0).get_cell_at(-1, 0), OverflowError,
     "argument 'row': out of range integral type conversion attempted"),
    ("OverflowError", lambda d: one_sheet_book().get_sheet(0).get_cell_at(0, 70000), OverflowError,
     "argument 'col': out of range integral type conversion attempted"),
    ("RuntimeError", lambda d: add_twice(), RuntimeError, "Sheet name already exists: notes"),
    ("RuntimeError", lambda d: one_sheet_book().remove_sheet(3), RuntimeError, "Sheet index 3 out of bounds (count: 1)"),
    ("RuntimeError", lambda d: one_sheet_book().get_sheet(0).get_comment("1A"), RuntimeError,
     "Invalid cell address: no column letters in '1A'"),
    ("RuntimeError", lambda d: one_sheet_book().get_sheet(0).get_formatted_value("1A"), RuntimeError,
     "Invalid cell address: no column letters in '1A'"),
    ("RuntimeError", lambda d: one_sheet_book().get_sheet(0).set_formula("1A", "=1"), RuntimeError,
     "Invalid cell address: no column letters in '1A'"),
    ("MemoryError", lambda d: huge_csv_text(), MemoryError,
     "out of memory for the CSV text of sheet 'Sheet1': it would take ..."),
]


def removed_sheet():
    wb = Workbook()
    wb.add_sheet("Other")
    sheet = wb.get_sheet(1)
    wb.remove_sheet(1)
    return sheet


def add_twice():
    wb = Workbook()
    wb.add_sheet("Notes")
    wb.add_sheet("notes")


def test_every_entry_of_the_guide_has_its_cases():
    named = {case[0] for case in CASES} | {"tabvell.FaultException"}  # the fault: test below
    entries = guide_entries()
    assert len(entries) >= 8
    for names in entries:
        # Each entry's own exception, and every other error class it lists
        # beside it ("FileNotFoundError, PermissionError, ..."), save the
        # bases it names to place it ("both an OSError and a ValueError").
        required = {names[0]} | {n for n in names[1:] if n.endswith("Error") and n not in ("OSError", "ValueError")}
        for name in required:
            assert name in named, f"the README's error guide names {name} and no case here raises it"


@pytest.mark.parametrize("entry, call, exception, text", CASES, ids=[f"{c[0]}-{i}" for i, c in enumerate(CASES)])
def test_the_guide_says_what_the_calls_raise(tmp_path, entry, call, exception, text):
    if exception is PermissionError:
        if os.geteuid() == 0:
            pytest.skip("root writes into a folder without write permission")
        (tmp_path / "locked").mkdir(mode=0o500)
    with pytest.raises(exception) as info:
        call(tmp_path)
    said = str(info.value)
    expected = text.replace("{d}", str(tmp_path))
    if expected.endswith("..."):
        assert said.startswith(expected[:-3]), said
    else:
        assert said == expected


def test_a_fault_is_a_base_exception():
    probe = pytest.importorskip("_binding_probe", reason="the probe module is built with the C++ tests")
    fault = probe.Probe.fault
    with pytest.raises(BaseException) as info:
        fault("broken invariant")
    # The class the guide names, which the caller can import and catch.
    assert type(info.value) is tabvell.FaultException and not isinstance(info.value, Exception)

"""Facts of workbooks other programs wrote that a load and a save used to
lose or change, each made by openpyxl or xlsxwriter in a small file, loaded
and saved by us, and read back by openpyxl: as XLSX, and through XLSB (saved
as XLSB, opened again and saved as XLSX) where that format holds the fact."""
import pytest

from tabvell import Workbook

openpyxl = pytest.importorskip("openpyxl")
xlsxwriter = pytest.importorskip("xlsxwriter")


def book_active_sheet(path):
    wb = openpyxl.Workbook()
    wb.active.title = "One"
    wb.create_sheet("Two")
    wb.create_sheet("Three")
    wb.active = 2
    wb.save(path)


def read_active_sheet(wb):
    return wb.active.title


# (name, the file's maker, what openpyxl reads of the fact, also through XLSB)
CASES = [
    ("the sheet shown on open", book_active_sheet, read_active_sheet, True),
]


def resaved(original, tmp_path, via_xlsb):
    wb = Workbook.open(str(original))
    if via_xlsb:
        wb.save(str(tmp_path / "step.xlsb"))
        wb = Workbook.open(str(tmp_path / "step.xlsb"))
    target = tmp_path / "saved.xlsx"
    wb.save(str(target))
    return target


@pytest.mark.parametrize("via_xlsb", [False, True], ids=["xlsx", "xlsb"])
@pytest.mark.parametrize("name, make, read, xlsb", CASES, ids=[c[0] for c in CASES])
def test_a_load_and_save_keeps_the_fact(name, make, read, xlsb, via_xlsb, tmp_path):
    if via_xlsb and not xlsb:
        pytest.skip("the XLSB format does not hold it")
    original = tmp_path / "original.xlsx"
    make(str(original))
    want = read(openpyxl.load_workbook(original))
    got = read(openpyxl.load_workbook(resaved(original, tmp_path, via_xlsb)))
    assert got == want

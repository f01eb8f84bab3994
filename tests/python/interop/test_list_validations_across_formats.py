"""A list validation keeps its kind through every format: a formula (a
reference, a function, a defined name) stays a formula and a list of values
stays a list, read from an openpyxl file, saved as XLSX, XLSB or XLS, read
again and saved as XLSX for openpyxl to compare."""

import pytest

openpyxl = pytest.importorskip("openpyxl")
from openpyxl.workbook.defined_name import DefinedName  # noqa: E402
from openpyxl.worksheet.datavalidation import DataValidation  # noqa: E402

from tabvell import Workbook  # noqa: E402

SOURCES = ['$G$1:$G$3', 'OFFSET($G$1,0,0,2,1)', 'Choices', '"a,b"', '"one"']


@pytest.fixture(scope="module")
def source(tmp_path_factory):
    path = tmp_path_factory.mktemp("lists") / "source.xlsx"
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    for row, formula in enumerate(SOURCES, start=1):
        dv = DataValidation(type="list", formula1=formula)
        dv.add(f"A{row}")
        ws.add_data_validation(dv)
    wb.defined_names["Choices"] = DefinedName("Choices", attr_text="Data!$G$1:$G$3")
    wb.save(path)
    return path


@pytest.mark.parametrize("ext", ["xlsx", "xlsb", "xls"])
def test_list_sources_keep_their_kind(source, tmp_path, ext):
    saved = tmp_path / f"saved.{ext}"
    Workbook.open(str(source)).save(str(saved))
    back = tmp_path / "back.xlsx"
    Workbook.open(str(saved)).save(str(back))
    got = [dv.formula1 for dv in openpyxl.load_workbook(back).active.data_validations.dataValidation]
    assert got == SOURCES

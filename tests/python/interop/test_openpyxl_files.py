"""Files through openpyxl: a workbook openpyxl writes opens here, is changed,
calculated and saved, and openpyxl reads back the new values, the formulas
and the results we cached."""
import datetime

import pytest

from tabvell import Workbook

openpyxl = pytest.importorskip("openpyxl")


def test_openpyxl_book_edited_calculated_and_read_back(tmp_path):
    source = tmp_path / "from_openpyxl.xlsx"
    book = openpyxl.Workbook()
    ws = book.active
    ws.title = "Data"
    ws.append(["item", "qty", "price", "total"])
    ws.append(["apple", 3, 0.5, "=B2*C2"])
    ws.append(["pear", 2, 0.75, "=B3*C3"])
    ws["A5"] = "sum"
    ws["D5"] = "=SUM(D2:D3)"
    ws["F1"] = datetime.datetime(2024, 2, 29)
    ws["F1"].number_format = "yyyy-mm-dd"
    ws["G1"] = True
    other = book.create_sheet("Other")
    other["A1"] = "=Data!D5*2"
    book.save(source)

    wb = Workbook.open(str(source))
    assert wb.sheet_names == ["Data", "Other"]
    data = wb.get_sheet("Data")
    assert data.get_cell("A2").as_text() == "apple"
    assert data.get_formula_at(1, 3) == "=B2*C2"
    assert data.get_cell("G1").as_boolean() is True
    # Edit: new values, a changed formula and a new one.
    data.set_cell("B2", 10)
    data.set_cell("A4", "plum")
    data.set_cell("B4", 4)
    data.set_cell("C4", 0.25)
    data.set_formula("D4", "=B4*C4")
    data.set_formula("D5", "=SUM(D2:D4)")
    data.set_formula("E5", '=IF(D5>5,"big","small")')
    wb.calculate()
    assert data.get_calculated_value("D5").as_number() == 7.5
    out = tmp_path / "edited.xlsx"
    wb.save(str(out))

    values = openpyxl.load_workbook(out, data_only=True)
    v = values["Data"]
    assert [v["A4"].value, v["B2"].value, v["B4"].value, v["C4"].value] == ["plum", 10, 4, 0.25]
    assert [v["D2"].value, v["D3"].value, v["D4"].value, v["D5"].value] == [5, 1.5, 1, 7.5]
    assert v["E5"].value == "big"
    assert v["F1"].value == datetime.datetime(2024, 2, 29) and v["G1"].value is True
    assert values["Other"]["A1"].value == 15
    formulas = openpyxl.load_workbook(out)
    f = formulas["Data"]
    assert [f["D2"].value, f["D4"].value, f["D5"].value] == ["=B2*C2", "=B4*C4", "=SUM(D2:D4)"]
    assert f["E5"].value == '=IF(D5>5,"big","small")'
    assert formulas["Other"]["A1"].value == "=Data!D5*2"


def test_csv_and_xlsx_saves_agree(tmp_path):
    wb = Workbook()
    s = wb.get_sheet(0)
    s.set_cell("A1", "label, with comma")
    s.set_cell("B1", 1.0 / 3)
    s.set_formula("C1", "=B1*3")
    wb.calculate()
    wb.save(str(tmp_path / "a.xlsx"))
    ws = openpyxl.load_workbook(tmp_path / "a.xlsx", data_only=True).active
    assert [ws["A1"].value, ws["B1"].value, ws["C1"].value] == ["label, with comma", 1.0 / 3, 1.0]
    assert wb.save_csv_string() == '"label, with comma",0.3333333333333333,1\r\n'

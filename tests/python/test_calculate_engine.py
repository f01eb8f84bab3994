"""Workbook.calculate over the real calculation engine."""

import pytest

import tabvell


def test_zero_threads_is_refused_before_anything_runs():
    wb = tabvell.Workbook()
    sheet = wb.get_sheet(0)
    sheet.set_cell("A1", 2)
    sheet.set_formula("A2", "=A1*2")
    with pytest.raises(ValueError, match="max_threads must be at least 1"):
        wb.calculate(max_threads=0)
    assert sheet.get_calculated_value("A2") is None or sheet.get_calculated_value("A2").is_empty
    wb.calculate(max_threads=1)
    assert sheet.get_calculated_value("A2").as_number() == 4.0

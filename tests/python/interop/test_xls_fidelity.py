"""Workbooks LibreOffice wrote for the purpose (tests/fixtures/xls/
gen_fidelity.py), loaded and saved as XLS and as XLSX: hyperlinks of each
kind and notes as xlrd reads them, document properties as olefile reads
them, page setups, conditional formats, validations and objects record by
record, and the same facts through openpyxl in the XLSX; xlrd,
python-calamine and openpyxl open what we wrote. The checks are those of
the corpus sweep (xls_corpus_sweep.py), run there over every XLS file."""
from pathlib import Path

import pytest

from tabvell import Workbook

pytest.importorskip("xlrd")
pytest.importorskip("olefile")
pytest.importorskip("openpyxl")

import xls_corpus_sweep as sweep  # noqa: E402

FIXTURES = Path(__file__).resolve().parents[2] / "fixtures" / "xls"


@pytest.mark.parametrize("name", ["lo_fidelity.xls", "lo_fidelity_nopls.xls"])
def test_a_load_and_save_keeps_what_the_file_holds(tmp_path, name):
    path = FIXTURES / name
    report = sweep.Report(path)
    wb = Workbook.open(str(path))
    sweep.check_resave(report, wb, path, tmp_path)
    sweep.check_fidelity(report, wb, path, tmp_path)
    assert report.mismatches == []


def test_the_fixtures_hold_what_they_were_made_for():
    """So that the test above tests something: each kind of fact is there."""
    xlrd = pytest.importorskip("xlrd")
    book = xlrd.open_workbook(str(FIXTURES / "lo_fidelity.xls"))
    kinds = {h.type for h in book.sheet_by_name("Links").hyperlink_list}
    assert kinds == {"url", "local file", "workbook"}
    assert max(len(n.text) for n in book.sheet_by_name("Notes").cell_note_map.values()) > 8224
    sheets = dict(zip(book.sheet_names(), sweep.sheet_records(FIXTURES / "lo_fidelity.xls")))
    facts = {name: sweep.record_facts(records) for name, records in sheets.items()}
    assert facts["FitOn"]["sheet options"] & 0x0100 and not facts["FitOff"]["sheet options"] & 0x0100
    assert len(facts["Rules"]["conditional formats"]) >= 4 and len(facts["Rules"]["validations"]) == 2
    assert facts["Pictures"]["objects"] == {8: 3}
    nopls = sweep.record_facts(sweep.sheet_records(FIXTURES / "lo_fidelity_nopls.xls")[2])
    assert nopls["setup"]["flags"] & 0x04 and nopls["margins"] == sweep.MARGINS
    properties = sweep.olefile_properties(FIXTURES / "lo_fidelity.xls")
    assert properties["title"] and properties["author"] and properties["create_time"]

"""Log records of the library reach Python's logging under the package's
loggers, named by their target."""
import io
import logging
import zipfile

import pytest

from tabvell import Workbook

probe = pytest.importorskip("_pyapi_probe", reason="the probe module is built with the tests")


def test_records_from_worker_threads_are_forwarded(caplog):
    caplog.set_level(logging.DEBUG)
    probe.Helpers.log("tabvell_xlsx::reader", "skipped", 3, 4)
    records = [r for r in caplog.records if r.name == "tabvell.xlsx.reader"]
    assert [(r.levelno, r.getMessage()) for r in records[:1]] == [(logging.INFO, "skipped (calling thread)")]
    warnings = sorted(r.getMessage() for r in records if r.levelno == logging.WARNING)
    assert warnings == sorted(f"skipped {t}/{i}" for t in range(3) for i in range(4))
    assert all("below the forwarded level" not in r.getMessage() for r in records)


def test_a_flood_of_records_is_bounded(caplog):
    caplog.set_level(logging.INFO)
    probe.Helpers.log("tabvell_xlsb::reader", "x", 8, 2000)  # 16,001 records
    forwarded = [r for r in caplog.records if r.name == "tabvell.xlsb.reader"]
    summary = [r.getMessage() for r in caplog.records if r.name == "tabvell"]
    assert len(forwarded) == 10000
    assert summary == ["6001 log records were dropped (queue full)"]


@pytest.mark.parametrize("target, logger", [
    ("tabvell_xlsx::reader::drawing", "tabvell.xlsx.reader.drawing"),
    ("tabvell_xls::biff::strings", "tabvell.xls.biff.strings"),
    ("tabvell", "tabvell"),
    ("other::part", "tabvell.other.part"),
])
def test_targets_become_loggers_of_the_package(caplog, target, logger):
    caplog.set_level(logging.INFO)
    probe.Helpers.log(target, "said", 0, 0)
    assert [r.name for r in caplog.records if r.getMessage() == "said (calling thread)"] == [logger]


class Kept(logging.Handler):
    def __init__(self):
        super().__init__()
        self.records = []

    def emit(self, record):
        self.records.append(record)


@pytest.mark.parametrize("cut, said", [
    (3, "ends at byte {} without its end record"),  # the whole end record
    (1, "breaks after its sheet data, at byte {}: IO error: unexpected end of data inside a BIFF12 record"),
])
def test_a_damaged_part_warns_under_the_package_logger(tmp_path, cut, said):
    wb = Workbook()
    wb.get_sheet(0).set_cell("A1", 1.5)
    wb.save(str(tmp_path / "good.xlsb"))
    # The worksheet part without its end record, or cut inside it: the sheet
    # opens, and the loss is said, naming the part.
    out = io.BytesIO()
    with zipfile.ZipFile(tmp_path / "good.xlsb") as zin, zipfile.ZipFile(out, "w") as zout:
        for info in zin.infolist():
            data = zin.read(info.filename)
            if info.filename == "xl/worksheets/sheet1.bin":
                assert data[-3:] == bytes.fromhex("820100")
                data = data[:-cut]
                said = said.format(len(data))
            zout.writestr(info, data)
    cut = tmp_path / "cut.xlsb"
    cut.write_bytes(out.getvalue())
    package = logging.getLogger("tabvell")
    kept = Kept()
    package.addHandler(kept)
    try:
        assert Workbook.open(str(cut)).get_sheet(0).get_cell("A1").as_number() == 1.5
        assert [(r.name, r.levelno) for r in kept.records] == [("tabvell.xlsb.reader.worksheet", logging.WARNING)]
        assert kept.records[0].getMessage().startswith("worksheet part xl/worksheets/sheet1.bin " + said)
        # One line silences every logger of the package.
        package.setLevel(logging.ERROR)
        Workbook.open(str(cut))
        assert len(kept.records) == 1
    finally:
        package.removeHandler(kept)
        package.setLevel(logging.NOTSET)
    assert any(isinstance(h, logging.NullHandler) for h in package.handlers)

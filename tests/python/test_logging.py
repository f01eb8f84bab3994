"""Log records of the library reach Python's logging under their target."""
import logging

import pytest

probe = pytest.importorskip("_pyapi_probe", reason="the probe module is built with the tests")


def test_records_from_worker_threads_are_forwarded(caplog):
    caplog.set_level(logging.DEBUG)
    probe.Helpers.log("tabvell_xlsx::reader", "skipped", 3, 4)
    records = [r for r in caplog.records if r.name == "tabvell_xlsx::reader"]
    assert [(r.levelno, r.getMessage()) for r in records[:1]] == [(logging.INFO, "skipped (calling thread)")]
    warnings = sorted(r.getMessage() for r in records if r.levelno == logging.WARNING)
    assert warnings == sorted(f"skipped {t}/{i}" for t in range(3) for i in range(4))
    assert all("below the forwarded level" not in r.getMessage() for r in records)


def test_a_flood_of_records_is_bounded(caplog):
    caplog.set_level(logging.INFO)
    probe.Helpers.log("tabvell_xlsb::reader", "x", 8, 2000)  # 16,001 records
    forwarded = [r for r in caplog.records if r.name == "tabvell_xlsb::reader"]
    summary = [r.getMessage() for r in caplog.records if r.name == "tabvell"]
    assert len(forwarded) == 10000
    assert summary == ["6001 log records were dropped (queue full)"]

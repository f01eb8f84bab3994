"""Helpers the Python tests share: an exception's exact type and text, a
sheet calculated from a few cells and formulas, reading its results, and
running a calculation that must not hang."""

import threading

import pytest

import tabvell


def raises(exc, text, fn, *args, **kwargs):
    """Calls fn, which must raise exactly `exc` with `text`: that class, or
    the final subclass of the same name that an OSError naming its file is
    raised as (so that its str() stays the message alone)."""
    with pytest.raises(exc) as info:
        fn(*args, **kwargs)
    kind = type(info.value)
    assert kind is exc or (kind.__name__ == exc.__name__ and kind.__mro__[1] is exc), kind
    assert str(info.value) == text
    return info.value


def calculated(cells, formulas, **options):
    """The first sheet of a new workbook holding `cells` ({address: value})
    and `formulas` ({address: text}), after calculate(**options)."""
    wb = tabvell.Workbook()
    sheet = wb.get_sheet(0)
    for address, value in cells.items():
        sheet.set_cell(address, value)
    for address, formula in formulas.items():
        sheet.set_formula(address, formula)
    wb.calculate(**options)
    return sheet


def plain(v):
    """A cell value as Python sees it: None when empty, an error's text, a
    number, a truth value or a text."""
    if v is None or v.is_empty:
        return None
    if v.is_error:
        return v.as_error()
    if v.is_number:
        return v.as_number()
    if v.is_boolean:
        return v.as_boolean()
    return v.as_text()


def number_or_error(sheet, address):
    """A calculated result that should be a number: the number, the error's
    text, or None for anything else."""
    v = sheet.get_calculated_value(address)
    return v.as_error() if v.is_error else v.as_number()


def run_bounded(fn, timeout=60):
    """Runs fn on a thread; a hang fails the test instead of the suite."""
    outcome = {}

    def target():
        try:
            outcome["value"] = fn()
        except BaseException as e:  # noqa: BLE001 - handed back to the test
            outcome["error"] = e

    t = threading.Thread(target=target, daemon=True)
    t.start()
    t.join(timeout)
    assert not t.is_alive(), "calculation did not finish (deadlock?)"
    if "error" in outcome:
        raise outcome["error"]
    return outcome["value"]

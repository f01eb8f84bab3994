"""Helpers the Python tests share: where the real-world corpus is, an
exception's exact type and text, a sheet calculated from a few cells and
formulas, reading its results, and running a calculation that must not
hang."""

import os
import threading
from pathlib import Path

import pytest

import tabvell


ROOT = Path(__file__).resolve().parents[2]


def corpus_dir(sub: str = "") -> Path:
    """The real-world corpus, or its sub-folder `sub` ("real", "encrypted"):
    the environment variable TABVELL_CORPUS_DIR when set, else
    ../shared/corpus beside the repository. One setting for every test; the
    folder may be absent (a checkout on its own has none)."""
    env = os.environ.get("TABVELL_CORPUS_DIR")
    root = Path(env) if env else ROOT.parent / "shared" / "corpus"
    return root / sub if sub else root


CORPUS = corpus_dir()


def corpus_absent(sub: str = "") -> str:
    """Why a test that needs the corpus folder `sub` did not run."""
    return f"no corpus at {corpus_dir(sub)} (set TABVELL_CORPUS_DIR to the corpus folder to run this test)"


def require_corpus(sub: str = "") -> Path:
    """The corpus folder `sub`; skips the running test, saying why, when it
    is absent."""
    folder = corpus_dir(sub)
    if not folder.is_dir():
        pytest.skip(corpus_absent(sub))
    return folder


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

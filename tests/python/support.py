"""Helpers the Python tests share: what `make test` does not install (the
real-world corpus, LibreOffice) and the one way a test skips without it, the
records of an XLS file, an exception's exact type and text, a sheet
calculated from a few cells and formulas, reading its results, and running a
calculation that must not hang."""

import os
import re
import shutil
import subprocess
import threading
from pathlib import Path
from typing import NoReturn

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


def unavailable(reason: str) -> NoReturn:
    """Skips the running test because something `make test` does not install
    (the corpus, LibreOffice) is not on this machine, saying what. Every test
    that needs such a thing goes through here, never through a bare return,
    which would report a pass for what did not run."""
    pytest.skip(reason)


def corpus_absent(sub: str = "") -> str:
    """Why a test that needs the corpus folder `sub` did not run."""
    return f"no corpus at {corpus_dir(sub)} (set TABVELL_CORPUS_DIR to the corpus folder to run this test)"


def require_corpus(sub: str = "") -> Path:
    """The corpus folder `sub`; skips the running test, saying why, when it
    is absent."""
    folder = corpus_dir(sub)
    if not folder.is_dir():
        unavailable(corpus_absent(sub))
    return folder


def require_corpus_file(name: str) -> Path:
    """The corpus file `name` ("real/book.xls"); skips the running test,
    saying why, when the corpus or the file is absent."""
    require_corpus()
    path = corpus_dir() / name
    if not path.exists():
        unavailable(f"{name} is not in the corpus at {corpus_dir()}")
    return path


LIBREOFFICE_ABSENT = "LibreOffice is not installed (no soffice or libreoffice on PATH)"


def soffice() -> str | None:
    """LibreOffice's program on PATH, or None."""
    return shutil.which("soffice") or shutil.which("libreoffice")


def require_soffice() -> str:
    """LibreOffice's program; skips the running test, saying why, when it is
    not installed."""
    program = soffice()
    if program is None:
        unavailable(LIBREOFFICE_ABSENT)
    return program


def libreoffice_convert(files, to, outdir, profile, timeout=180, check=True):
    """Converts `files` with LibreOffice into the folder `outdir` as `to` (an
    extension, optionally with a filter: "xlsx", "csv", "fods"), with the
    user profile folder `profile` of its own so that runs never share one;
    skips the running test when LibreOffice is not installed. Returns the
    finished process (its output captured)."""
    if isinstance(files, (str, os.PathLike)):
        files = [files]
    command = [require_soffice(), "--headless", "--norestore", f"-env:UserInstallation={Path(profile).resolve().as_uri()}",
               "--convert-to", to, "--outdir", str(outdir), *(str(f) for f in files)]
    # A sanitizer's run library preloaded for the tests is none of LibreOffice's.
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    return subprocess.run(command, check=check, capture_output=True, timeout=timeout, env=env)


def xls_records(path):
    """The records of an XLS file's workbook stream, in order, as (type,
    body, substreams) with the kinds of the substreams open at the record
    (0x0010 a worksheet, 0x0020 a chart, ...; a BOF record counts in its
    own substream, an EOF in the one it ends). Skips the running test when
    olefile is not installed."""
    import struct
    olefile = pytest.importorskip("olefile")
    with olefile.OleFileIO(str(path)) as ole:
        data = ole.openstream("Workbook").read()
    stack, pos = [], 0
    while pos + 4 <= len(data):
        kind, size = struct.unpack_from("<HH", data, pos)
        body = data[pos + 4:pos + 4 + size]
        pos += 4 + size
        if kind == 0x0809 and len(body) >= 4:
            stack.append(struct.unpack_from("<H", body, 2)[0])
        yield kind, body, tuple(stack)
        if kind == 0x000A and stack:
            stack.pop()


def os_error_text(error: OSError) -> str:
    """The str() of an OSError that names its file. A failure of the system
    (an errno) reads as Python's own: "[Errno 2] No such file or directory:
    'book.xlsx'". Any other: the message and, unless the message names it
    already (as a word of its own, as the message quotes it, bytes that are
    no UTF-8 shown as U+FFFD), the file."""
    if error.errno is not None:
        return str(OSError(error.errno, error.strerror, error.filename))
    named = os.fsencode(error.filename).decode("utf-8", "replace")
    word = r"(?<![^ '\"(\[])" + re.escape(named) + r"(?![^ '\")\],;:])"
    if not named or re.search(word, error.strerror):
        return error.strerror
    return f"{error.strerror}: {error.filename!r}"


def raises(exc, text, fn, *args, **kwargs):
    """Calls fn, which must raise exactly `exc` with the message `text`: that
    class, or the final subclass of the same name that an OSError naming its
    file without an errno is raised as. The message of an OSError is its
    `strerror`; its str() is os_error_text's."""
    with pytest.raises(exc) as info:
        fn(*args, **kwargs)
    error = info.value
    kind = type(error)
    assert kind is exc or (error.errno is None and kind.__name__ == exc.__name__ and kind.__mro__[1] is exc), kind
    if isinstance(error, OSError) and error.filename is not None:
        assert error.strerror == text
        assert str(error) == os_error_text(error)
    else:
        assert str(error) == text
    return error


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

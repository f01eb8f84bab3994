"""tabvell - High-performance Excel file library for Python."""

import logging as _logging

from . import _native
from ._native import *  # noqa: F401,F403
from ._version import __version__  # written by the build from pyproject.toml

__doc__ = _native.__doc__

# What the readers and writers skip or repair is logged under "tabvell" and
# its children ("tabvell.xlsx.reader.drawing", ...): one logger silences or
# raises all of them. As a library, the package prints nothing of its own
# unless the application configures logging.
_logging.getLogger(__name__).addHandler(_logging.NullHandler())
del _logging
__all__ = list(getattr(_native, "__all__", []))


def _read_error():
    # The exception of content that is no workbook (an OSError and a
    # ValueError at once) is made by the extension when first raised; it is
    # named here so that it can be caught by name and pickled.
    try:
        _native.Workbook.from_bytes(b"")
    except ValueError as error:
        return type(error)
    raise ImportError("tabvell: the extension raised no error for empty bytes")


WorkbookReadError = _read_error()
del _read_error


class FaultException(BaseException):
    """An internal fault inside the tabvell extension (a broken invariant, not
    a user error): please report it. A BaseException, as `except Exception`
    must not swallow a broken invariant."""

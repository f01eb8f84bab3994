# The types of the tabvell package: the extension module's classes, the
# package version, the error raised for content that is no workbook and the
# one raised for a fault inside the extension.
from ._native import *
from ._native import __all__ as __all__

__version__: str

class WorkbookReadError(OSError, ValueError):
    """Raised for content that is no workbook (damaged, truncated or of an unknown format)."""

class FaultException(BaseException):
    """An internal fault inside the tabvell extension (a broken invariant, not a user error): please report it."""

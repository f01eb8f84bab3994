# The types of the tabvell package: the extension module's classes, the
# package version and the error raised for content that is no workbook.
from ._native import *
from ._native import __all__ as __all__

__version__: str

class WorkbookReadError(OSError, ValueError):
    """Raised for content that is no workbook (damaged, truncated or of an unknown format)."""

"""tabvell - High-performance Excel file library for Python."""

from . import _native
from ._native import *  # noqa: F401,F403

__doc__ = _native.__doc__
__all__ = list(getattr(_native, "__all__", []))

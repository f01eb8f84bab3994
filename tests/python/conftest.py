"""Shared by every Python test. Being here puts this folder on the import
path, so that the tests under interop/ (and the scripts beside them) import
the shared helpers of support.py as the tests of this folder do."""

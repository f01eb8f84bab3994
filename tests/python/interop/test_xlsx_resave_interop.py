"""What we save from each XLSX file of the real-world corpus opens in openpyxl,
with the sheets, cell values, formulas, merged cells and cell looks (number
format, font, fill) openpyxl finds in the original.

Our side runs through tabvell_xlsx_tool (load, then save), a test-only program
built with the C++ tests and staged beside the test-only modules; the files
pass through a temporary folder. Skips when the corpus is absent.

Memory is bounded per file: the save and openpyxl's reading run in child
processes of their own (openpyxl_resave_compare.py), each with its address
space capped, so one file that makes openpyxl build millions of objects fails
its own case with a MemoryError instead of taking the machine, and nothing is
held from one file to the next. Originals above a size, or that alone do not
fit in openpyxl under the cap, are skipped with the reason."""
import os
import resource
import shutil
import subprocess
import sys
from pathlib import Path

import pytest
from support import corpus_absent, corpus_dir

pytest.importorskip("openpyxl")

TOOL = shutil.which("tabvell_xlsx_tool", path=os.pathsep.join(p for p in sys.path if p))
if TOOL is None:
    pytest.skip("tabvell_xlsx_tool is built with the C++ tests", allow_module_level=True)

CORPUS = corpus_dir()
REAL = CORPUS / "real"
FILES = sorted(p for p in REAL.glob("*") if p.suffix.lower() in (".xlsx", ".xlsm", ".xltx", ".xltm")) if REAL.is_dir() else []
COMPARE = Path(__file__).with_name("openpyxl_resave_compare.py")

# openpyxl holds some hundreds of bytes per cell; a package above this size
# could take gigabytes in it, more than a test may use.
MAX_ORIGINAL_BYTES = 8 << 20
# The address space each child may map: openpyxl's interpreter alone maps
# about 400 MB.
MEMORY_CAP = 1536 << 20
SECONDS = 300

# Files the loader refuses, with the reason (each has a test of its own).
REFUSED = {
    "issue252.xlsx": "CRC error",  # a damaged entry
    "pass_protected.xlsx": "Not a zip archive",  # an encrypted package
}


def capped():
    resource.setrlimit(resource.RLIMIT_AS, (MEMORY_CAP, MEMORY_CAP))


# A sanitizer reserves terabytes of address space for its shadow memory and
# cannot start under the cap: sanitized runs go uncapped.
SANITIZED = "san" in os.environ.get("LD_PRELOAD", "") or "ASAN_OPTIONS" in os.environ or "TSAN_OPTIONS" in os.environ


# openpyxl imports numpy where it is installed, whose BLAS maps a buffer per
# core: one thread keeps that within the cap on machines with many cores.
CHILD_ENV = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")


def run(args):
    return subprocess.run(args, capture_output=True, env=CHILD_ENV, preexec_fn=None if SANITIZED else capped,
                          timeout=SECONDS)


@pytest.mark.skipif(not FILES, reason=corpus_absent("real"))
@pytest.mark.parametrize("path", FILES, ids=[p.name for p in FILES])
def test_saved_file_opens_in_openpyxl_with_the_same_content(path, tmp_path):
    size = path.stat().st_size
    if size > MAX_ORIGINAL_BYTES:
        pytest.skip(f"{size} bytes: too large for openpyxl within the memory a test may use")
    out = tmp_path / ("resaved" + path.suffix.lower().replace("xltx", "xlsx").replace("xltm", "xlsm"))
    r = run([TOOL, "resave", str(path), str(out)])
    if r.returncode == 1:
        reason = REFUSED.get(path.name)
        assert reason and reason in r.stderr.decode(), r.stderr.decode()
        return
    assert r.returncode == 0, r.stderr.decode()
    # A save many times the original's size is a fault of its own, and would
    # be what makes openpyxl run out of memory.
    assert out.stat().st_size <= 10 * size + (1 << 20), f"saved {out.stat().st_size} bytes from {size}"

    r = run([sys.executable, str(COMPARE), str(path), str(out)])
    if r.returncode == 3:
        pytest.skip("the original alone takes more memory in openpyxl than a test may use")
    assert r.returncode == 0, r.stderr.decode()[-4000:]

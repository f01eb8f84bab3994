"""Runs the benchmarks: every C++ program in <build>/bench, every
bench/py/bench_*.py script and the bench/*_xlsx.py and *_xlsb.py file benchmarks. Pass
names (substrings) to run only some.

Each benchmark measures tabvell and, where one exists, a peer in the same run
and prints its own figures and ratios."""

import os
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = ROOT / os.environ.get("BUILD_DIR", "build/release")


def main(argv):
    wanted = argv[1:]
    jobs = []
    cpp_dir = BUILD / "bench"
    if cpp_dir.is_dir():
        jobs += [[str(p)] for p in sorted(cpp_dir.glob("bench_*")) if p.is_file() and os.access(p, os.X_OK)]
    jobs += [[sys.executable, str(p)] for p in sorted((ROOT / "bench" / "py").glob("bench_*.py"))]
    # The file benchmarks against peer libraries.
    jobs += [[sys.executable, str(p)] for pattern in ("*_xlsx.py", "*_xlsb.py", "*_xls.py")
             for p in sorted((ROOT / "bench").glob(pattern))]
    failed = 0
    for cmd in jobs:
        name = Path(cmd[-1]).stem
        if wanted and not any(w in name for w in wanted):
            continue
        print(f"=== {name}", flush=True)
        rc = subprocess.call(cmd, cwd=ROOT)
        if rc:
            print(f"!!! {name} exited with {rc}")
            failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Checks that every source under src/ compiles on its own, as it does
outside the unity batches (the fuzz targets, UNITY=OFF): a source that uses
a name it does not include compiles in a batch whose earlier sources
include it, and fails everywhere else. With --every-source, every source of
the build is checked (the tests and the fuzz targets too): a build
configured with another compiler checks that every source compiles with it.

    scripts/check_includes.py [--every-source] BUILD_DIR [JOBS]

BUILD_DIR must be a configured build without unity batches
(-DTABVELL_UNITY=OFF); its compile_commands.json gives each source's exact
command (flags, definitions, include folders). Each command is run with
-fsyntax-only and without the compiler cache: the compiler parses and
checks the unit and writes nothing, a fraction of a real compile's time.
Prints each failing source with the compiler's words and exits 1 when one
fails.
"""
import concurrent.futures
import json
import os
import pathlib
import shlex
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent


def syntax_only(command: list[str]) -> list[str]:
    """The compile command checking the unit alone: no launcher, no object
    file, no dependency file."""
    out, skip = [], False
    for i, arg in enumerate(command):
        if skip:
            skip = False
            continue
        if i == 0 and os.path.basename(arg) == "ccache":
            continue
        if arg in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if arg in ("-c", "-MD", "-MMD"):
            continue
        out.append(arg)
    return out + ["-fsyntax-only"]


def main(argv: list[str]) -> int:
    every = "--every-source" in argv
    argv = [a for a in argv if a != "--every-source"]
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    build = pathlib.Path(argv[1])
    jobs = int(argv[2]) if len(argv) > 2 else os.cpu_count() or 1
    entries = json.loads((build / "compile_commands.json").read_text())
    src = ROOT / "src"
    units = []
    for e in entries:
        path = pathlib.Path(e["file"])
        if not path.is_absolute():
            path = pathlib.Path(e["directory"]) / path
        if "/unity/" in str(path):
            print(f"{build} builds unity batches: configure it with -DTABVELL_UNITY=OFF", file=sys.stderr)
            return 2
        if ROOT / "tests" / "cpp" / "compile_fail" in path.resolve().parents:
            continue  # sources that must not compile: their test checks how they fail
        if every or src in path.resolve().parents:
            command = e["arguments"] if "arguments" in e else shlex.split(e["command"])
            units.append((path, e["directory"], syntax_only(command)))
    if not units:
        print(f"no sources to check in {build}/compile_commands.json", file=sys.stderr)
        return 2

    def check(unit):
        path, directory, command = unit
        run = subprocess.run(command, cwd=directory, capture_output=True, text=True)
        return path, run.returncode, run.stderr

    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for path, code, stderr in pool.map(check, units):
            if code != 0:
                failed += 1
                print(f"== {path.relative_to(ROOT) if ROOT in path.parents else path}\n{stderr}", flush=True)
    print(f"check_includes: {len(units) - failed} of {len(units)} sources compile on their own")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

"""The XLSX open as a user meets it against what no reader of the file can
skip, in one run: `Workbook.open(path)` in a fresh process, against
inflating every part of the same file on one thread with ISA-L (the `isal`
package; zlib when it is missing, said in the output), in a fresh process
too. The two take turns, ROUNDS times (5 unless --rounds); the best of each
is kept, with the load average beside it.

Files: one sheet of 10 columns (numbers, shared strings, whole numbers),
1,000,000 and 10,000,000 cells, written by tabvell and by xlsxwriter
(xlsxwriter's 10M file in its constant-memory mode, which writes the strings
inline). Each file is opened on a quiet machine and on a busy one (--load:
"quiet,busy" unless given): busy means one process spinning on each core of
the machine while the opens and the inflates run, started before them and
ended after, as a machine shared with other work is. The opens' processes
are pinned to the cores of each set of --cpus ("0,1/" unless given: two
cores, then all; sets parted by "/", "" for no pinning: the worker pool has
as many threads as the process has cores); the processor time of each open
(all threads) is printed beside its time, which shows the work apart from
waiting for cores on a busy machine.

Limit: the open within 2x the inflate; goal: within 1.5x. Each figure is
printed beside them.

Usage: bench_open_inflate.py [--sizes 1M,10M] [--writers ours,xlsxwriter]
                             [--rounds N] [--cpus 0,1/] [--load quiet,busy]"""

LIMIT = 2.0
GOAL = 1.5

import argparse
import contextlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

COLS = 10
STRINGS = 5000


def cell(r, c):
    kind = c % 3
    if kind == 0:
        return r * 0.5 + c + 1 / 7
    if kind == 1:
        return f"item {(r * 7 + c) % STRINGS}"
    return float(40000 + r % 3000)


def write_ours(path, rows):
    import tabvell

    wb = tabvell.Workbook()
    s = wb.get_sheet(0)
    letters = [chr(65 + c) for c in range(COLS)]
    for r in range(rows):
        n = str(r + 1)
        for c in range(COLS):
            s.set_cell(letters[c] + n, cell(r, c))
    wb.save(path)


def write_xlsxwriter(path, rows):
    import xlsxwriter

    wb = xlsxwriter.Workbook(path, {"constant_memory": rows * COLS > 2_000_000})
    ws = wb.add_worksheet()
    for r in range(rows):
        for c in range(COLS):
            v = cell(r, c)
            if isinstance(v, str):
                ws.write_string(r, c, v)
            else:
                ws.write_number(r, c, v)
    wb.close()


OPEN = r"""
import json, os, resource, sys, time
import tabvell
def cpu():
    u = resource.getrusage(resource.RUSAGE_SELF)
    return u.ru_utime + u.ru_stime
c0 = cpu()
t0 = time.perf_counter()
wb = tabvell.Workbook.open(sys.argv[1])
t = time.perf_counter() - t0
c = cpu() - c0
load = os.getloadavg()[0]
assert wb.get_sheet(0).cell_count == int(sys.argv[2])
print(json.dumps({"time": t, "cpu": c, "load": load, "threads": len(os.sched_getaffinity(0))}))
"""

# Every part's raw Deflate stream read from the file first (not timed), then
# inflated on this one thread, best of three.
INFLATE = r"""
import json, os, struct, sys, time, zipfile
try:
    from isal import isal_zlib as z
    lib = "ISA-L"
except ImportError:
    import zlib as z
    lib = "zlib"
streams = []
with open(sys.argv[1], "rb") as f, zipfile.ZipFile(sys.argv[1]) as zf:
    for info in zf.infolist():
        f.seek(info.header_offset)
        head = f.read(30)
        name_len, extra_len = struct.unpack("<HH", head[26:30])
        f.seek(info.header_offset + 30 + name_len + extra_len)
        streams.append((info.compress_type, f.read(info.compress_size), info.file_size))
best = float("inf")
for _ in range(3):
    t0 = time.perf_counter()
    for kind, raw, size in streams:
        if kind == zipfile.ZIP_DEFLATED:
            out = z.decompressobj(-15).decompress(raw)
            assert len(out) == size
    best = min(best, time.perf_counter() - t0)
print(json.dumps({"time": best, "load": os.getloadavg()[0], "lib": lib}))
"""


def run(script, args, cpus=None):
    kwargs = {}
    if cpus:
        kwargs["preexec_fn"] = lambda: os.sched_setaffinity(0, cpus)
    out = subprocess.run([sys.executable, "-c", script, *args], capture_output=True, text=True, **kwargs)
    if out.returncode != 0:
        raise RuntimeError(out.stderr.strip()[-2000:])
    return json.loads(out.stdout.strip().splitlines()[-1])


# One process spinning on the core it is given, until it is ended.
SPIN = "import os, sys\nos.sched_setaffinity(0, {int(sys.argv[1])})\nwhile True:\n    pass\n"


class BusyMachine:
    """Other work on every core while the block runs: a spinning process
    pinned to each core the machine has, ended (each by its own handle)
    when the block is left."""

    def __enter__(self):
        self.spinners = [subprocess.Popen([sys.executable, "-c", SPIN, str(core)])
                         for core in sorted(os.sched_getaffinity(0))]
        time.sleep(0.5)  # all of them running before the first turn
        return self

    def __exit__(self, *exc):
        for p in self.spinners:
            p.kill()
        for p in self.spinners:
            p.wait()
        return False


def verdict(ratio):
    """The ratio beside the limit and the goal."""
    if ratio <= GOAL:
        return f"meets the goal {GOAL}x and the limit {LIMIT}x"
    if ratio <= LIMIT:
        return f"within the limit {LIMIT}x, {ratio / GOAL - 1:.0%} over the goal {GOAL}x"
    return f"{ratio / LIMIT - 1:.0%} over the limit {LIMIT}x, goal {GOAL}x"


def parse_size(text):
    text = text.strip().upper()
    scale = {"K": 1_000, "M": 1_000_000}.get(text[-1], 1)
    return int(float(text.rstrip("KM")) * scale)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sizes", default="1M,10M")
    parser.add_argument("--writers", default="ours,xlsxwriter")
    parser.add_argument("--rounds", type=int, default=int(os.environ.get("ROUNDS", "5")))
    parser.add_argument("--cpus", default="0,1/",
                        help='sets of cores the opens are pinned to, parted by "/" ("" for none)')
    parser.add_argument("--load", default="quiet,busy", help="quiet, busy or both")
    args = parser.parse_args(argv[1:])
    core_sets = [{int(c) for c in part.split(",") if c} for part in args.cpus.split("/")]
    loads = [w for w in args.load.split(",") if w]
    writers = {"ours": write_ours, "xlsxwriter": write_xlsxwriter}
    print(f"cores: {os.cpu_count()}, opens pinned to: "
          f"{', '.join(str(sorted(c)) if c else 'none' for c in core_sets)}, rounds: {args.rounds}, "
          f"load average before: {os.getloadavg()[0]:.2f}", flush=True)
    folder = tempfile.mkdtemp(prefix="open_inflate_")
    worst = {}
    try:
        for size in args.sizes.split(","):
            cells = parse_size(size)
            rows = cells // COLS
            for writer in args.writers.split(","):
                path = os.path.join(folder, f"{writer}_{size}.xlsx")
                t0 = time.perf_counter()
                writers[writer](path, rows)
                made = time.perf_counter() - t0
                for load in loads:
                    with (BusyMachine() if load == "busy" else contextlib.nullcontext()):
                        for cpus in core_sets:
                            opens, inflates = [], []
                            for _ in range(args.rounds):
                                opens.append(run(OPEN, [path, str(rows * COLS)], cpus))
                                inflates.append(run(INFLATE, [path]))
                            o = min(r["time"] for r in opens)
                            cpu = min(r["cpu"] for r in opens)
                            i = min(r["time"] for r in inflates)
                            loads_seen = [r["load"] for r in opens + inflates]
                            worst[load] = max(worst.get(load, 0.0), o / i)
                            print(f"{rows * COLS:,} cells by {writer} ({os.path.getsize(path) / 1e6:.1f} MB, written "
                                  f"in {made:.0f} s), {load} machine: Workbook.open {o * 1e3:.0f} ms on "
                                  f"{opens[0]['threads']} cores (processor time {cpu * 1e3:.0f} ms), inflate "
                                  f"({inflates[0]['lib']}, one thread) {i * 1e3:.0f} ms: {o / i:.2f}x "
                                  f"({verdict(o / i)}); load {min(loads_seen):.1f}-{max(loads_seen):.1f}",
                                  flush=True)
                os.remove(path)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    for load, w in worst.items():
        print(f"largest open/inflate, {load} machine: {w:.2f}x ({verdict(w)})")
    print(f"load average after: {os.getloadavg()[0]:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

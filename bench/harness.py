"""Side-by-side timing of tabvell against a peer, in one run.

    from harness import compare
    compare("read 1M cells", ours=lambda: ..., peer=("openpyxl", lambda: ...))

Each callable runs `repeat` times; the best time of each is reported with the
ratio peer/ours (above 1 means tabvell is faster)."""

import gc
import os
import time


def best_time(fn, repeat=3):
    best = float("inf")
    for _ in range(repeat):
        gc.collect()
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best


def compare(label, ours, peer=None, repeat=3, units=None, unit_name="items"):
    t_ours = best_time(ours, repeat)
    line = f"{label}: tabvell {t_ours * 1e3:.1f} ms"
    if units:
        line += f" ({units / t_ours:,.0f} {unit_name}/s)"
    result = {"ours": t_ours}
    if peer is not None:
        peer_name, peer_fn = peer
        t_peer = best_time(peer_fn, repeat)
        line += f"; {peer_name} {t_peer * 1e3:.1f} ms; ratio {t_peer / t_ours:.1f}x"
        result["peer"] = t_peer
    print(line, flush=True)
    return result


def peak_memory(module, imports, run):
    """Peak resident size (bytes) of a fresh process that imports `module`
    (a benchmark script beside this file) and `imports`, then runs `run`
    (Python code naming the module `b`), minus that of one that only does
    the imports. VmHWM, not ru_maxrss: the latter keeps the size of the
    process that started the child."""
    return memory_use(module, imports, run)[0]


def memory_use(module, imports, run):
    """(peak, resident) of a fresh process that imports `module` and
    `imports`, then runs `run`, each minus that of one that only does the
    imports: the peak resident size (VmHWM), and the resident size once
    `run` is done and the collector has run (VmRSS), which is what the
    process goes on holding (what `run` keeps, and what the allocator keeps
    of what `run` let go)."""
    import subprocess
    import sys
    from pathlib import Path

    here = str(Path(__file__).resolve().parent)
    code = ("import sys, gc; sys.path.insert(0, {d!r}); import {m} as b; {imp}; kept = {run}; gc.collect(); "
            "s = dict(l.split(':', 1) for l in open('/proc/self/status')); "
            "print(s['VmHWM'].split()[0], s['VmRSS'].split()[0])")
    sizes = []
    for step in (run, "None"):
        out = subprocess.run([sys.executable, "-c", code.format(d=here, m=module, imp=imports, run=step)],
                             capture_output=True, text=True, check=True)
        sizes.append([int(v) * 1024 for v in out.stdout.split()[-2:]])
    return sizes[0][0] - sizes[1][0], sizes[0][1] - sizes[1][1]


# The cores the two-core figures are taken on (BENCH_TWO_CORES, "0,1" by
# default): a child pins itself to them before it imports anything, so that
# the thread pools it starts see two cores, as a user's on a machine of two.
TWO_CORES = tuple(int(c) for c in os.environ.get("BENCH_TWO_CORES", "0,1").split(","))

# Put at the start of a child's code: pins it to the cores given (a tuple of
# core numbers, or None for all).
PIN = "import os; _cores = {cores!r}\nif _cores: os.sched_setaffinity(0, _cores)\n"


def best_times(fn, repeat=3):
    """The best wall time and the best processor time (all threads of the
    process) of `repeat` calls of fn, in seconds; what fn returns is
    dropped inside the timing, as a program's reading ends."""
    wall = cpu = float("inf")
    for _ in range(repeat):
        gc.collect()
        t0, c0 = time.perf_counter(), time.process_time()
        fn()
        wall = min(wall, time.perf_counter() - t0)
        cpu = min(cpu, time.process_time() - c0)
    return wall, cpu


def fresh_process_turns(module, readers, path, turns=5, repeat=3, cores=None):
    """The best times (seconds: wall, processor) of each reader of `module`
    (a benchmark script beside this file, whose READERS maps names to
    readers of a path) on `path`, each timed in fresh processes taking turns,
    `turns` of them per reader, every process the best of `repeat` reads,
    pinned to `cores` when given. Fresh processes measure what a program
    reading one file meets: no reader inherits the objects or the
    collector's state another left behind, and taking turns spreads the
    machine's other load over all of them."""
    import subprocess
    import sys
    from pathlib import Path

    here = str(Path(__file__).resolve().parent)
    code = (PIN.format(cores=cores) +
            "import sys, gc, time; sys.path.insert(0, {d!r}); import {m} as b; from harness import best_times; "
            "print(*best_times(lambda: b.READERS[{name!r}]({path!r}), repeat={repeat}))")
    best = {name: (float("inf"), float("inf")) for name in readers}
    for _ in range(turns):
        for name in readers:
            out = subprocess.run([sys.executable, "-c", code.format(d=here, m=module, name=name, path=path,
                                                                    repeat=repeat)],
                                 capture_output=True, text=True, check=True)
            wall, cpu = map(float, out.stdout.split()[-2:])
            best[name] = (min(best[name][0], wall), min(best[name][1], cpu))
    return best


def turns_line(label, best, ours="tabvell", peer="calamine", target=None):
    """A line of fresh_process_turns' figures: each reader's wall and
    processor time, and the ratios peer/ours of both."""
    (w_ours, c_ours), (w_peer, c_peer) = best[ours], best[peer]
    line = (f"{label}: {ours} {w_ours * 1e3:.0f} ms (processor {c_ours * 1e3:.0f} ms), {peer} {w_peer * 1e3:.0f} ms "
            f"(processor {c_peer * 1e3:.0f} ms); ratio {w_peer / w_ours:.2f}x, "
            f"by processor time {c_peer / c_ours:.2f}x")
    if target:
        line += f" (target: {target})"
    return line + f"; load {os.getloadavg()[0]:.1f}"

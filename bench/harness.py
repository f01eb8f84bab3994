"""Side-by-side timing of tabvell against a peer, in one run.

    from harness import compare
    compare("read 1M cells", ours=lambda: ..., peer=("openpyxl", lambda: ...))

Each callable runs `repeat` times; the best time of each is reported with the
ratio peer/ours (above 1 means tabvell is faster)."""

import gc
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

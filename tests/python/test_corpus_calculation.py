"""Recalculating real files: every workbook of the corpus (XLS, XLSX, XLSM,
XLSB) is opened, calculated, and each formula's new value is compared with
the value the program that wrote the file stored for it, leaving out
volatile formulas and what reads them (tests/python/interop/corpus_recalc.py
does the measuring and prints the classes of what differs). The test prints
the agreement per format and holds the whole to 99.5%."""
import pytest

from interop.corpus_recalc import corpus_files, measure, rate, report
from support import CORPUS, corpus_absent


@pytest.mark.skipif(not corpus_files(CORPUS), reason=corpus_absent())
def test_corpus_formulas_recalculate_to_their_stored_values():
    results = measure(CORPUS)
    compared = sum(r.compared for r in results)
    differing = sum(len(r.differing) for r in results)
    text = report(results, examples=2)
    print(text)
    raised = [f"{r.path.name}:\n{r.raised}" for r in results if r.raised]
    assert not raised, "calculate() raised on:\n" + "\n".join(raised)
    assert compared > 0
    assert rate(compared, differing) >= 0.995, text

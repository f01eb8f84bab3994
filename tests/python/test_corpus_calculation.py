"""Recalculating real files: every workbook of the corpus (XLS, XLSX, XLSM,
XLSB) is opened, calculated, and each formula's new value is compared with
the value the program that wrote the file stored for it, leaving out
volatile formulas and what reads them (tests/python/interop/corpus_recalc.py
does the measuring and prints the classes of what differs). The test prints
the agreement per format and holds the whole to 99.5%."""
import pytest

from interop.corpus_recalc import corpus_files, default_corpus, measure, rate, report

CORPUS = default_corpus()


@pytest.mark.skipif(not corpus_files(CORPUS), reason="corpus not present")
def test_corpus_formulas_recalculate_to_their_stored_values():
    results = measure(CORPUS)
    compared = sum(r.compared for r in results)
    differing = sum(len(r.differing) for r in results)
    text = report(results, examples=2)
    print(text)
    assert compared > 0
    assert rate(compared, differing) >= 0.995, text

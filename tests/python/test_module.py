import tabvell


def test_module_imports():
    assert tabvell._native is not None

"""Unity batching (cmake/unity_batches.py): every source is compiled exactly
once, and sources whose file-local names would clash, or that change what
later sources see, never share a unit. The quick build packs batches in an
order CI's build does not, so the rules are checked here for both ways."""
import pathlib
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]

SOURCES = {
    "a.cpp": "namespace { int helper() { return 1; } }\nint a() { return helper(); }\n",
    "b.cpp": "namespace { int helper() { return 2; } }\nint b() { return helper(); }\n",
    "c.cpp": "static const int kLimit = 3;\nint c() { return kLimit; }\n",
    "d.cpp": "using namespace std;\nint d() { return 4; }\n",
    "e.cpp": "namespace { struct Row { int v; }; }\nint e() { return Row{5}.v; }\n",
    "f.cpp": "#include \"f.h\"\nint f() { return 6; }\n",
    "g.cpp": "namespace { int kept() { return 7; } }\nint g() { return kept(); }\n",
    # A local helper named like something f.h declares at namespace scope.
    "h.cpp": "namespace { int shared_name() { return 8; } }\nint h() { return shared_name(); }\n",
}
HEADERS = {"f.h": "int shared_name();\n"}


def batches(tmp_path, size, pack):
    src = tmp_path / "src"
    src.mkdir(exist_ok=True)
    for name, text in {**SOURCES, **HEADERS}.items():
        (src / name).write_text(text)
    files = [str(src / n) for n in SOURCES]
    args = [sys.executable, str(ROOT / "cmake" / "unity_batches.py"), str(tmp_path / "unity"), "t", str(size),
            str(src)] + (["--pack"] if pack else []) + files
    out = subprocess.run(args, capture_output=True, text=True, check=True).stdout.strip()
    units = []
    for entry in out.split(";"):
        path = pathlib.Path(entry)
        if path.parent.name == "unity":
            units.append([line.split('"')[1] for line in path.read_text().splitlines() if line.startswith("#include")])
        else:
            units.append([path.name])
    return units


@pytest.mark.parametrize("size,pack", [(8, False), (2, False), (8, True), (3, True), (100, True)])
def test_batches_keep_clashing_sources_apart(tmp_path, size, pack):
    units = batches(tmp_path, size, pack)
    flat = [f for u in units for f in u]
    assert sorted(flat) == sorted(SOURCES)
    where = {f: i for i, u in enumerate(units) for f in u}
    for x, y in [("a.cpp", "b.cpp"), ("f.cpp", "h.cpp")]:
        assert where[x] != where[y], units
    assert units[where["d.cpp"]] == ["d.cpp"], units
    assert all(len(u) <= size for u in units), units


def test_packing_fills_earlier_batches(tmp_path):
    # In order, b.cpp closes a's batch; packed, the files after it that fit
    # join the first batch again.
    assert len(batches(tmp_path, 100, True)) < len(batches(tmp_path, 100, False))

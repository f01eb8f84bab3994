"""The README's examples run as they stand: its python blocks, in order, in
one namespace and a fresh folder, each printing what the comments beside
its print calls say (a print without such a comment is followed by comment
lines that show what it prints)."""
import contextlib
import io
import re
from pathlib import Path

README = Path(__file__).resolve().parents[2] / "README.md"


def python_blocks(text):
    return re.findall(r"^```python\n(.*?)^```$", text, flags=re.M | re.S)


def expected_output(block):
    expected, pending = [], False
    for line in block.splitlines():
        code, sep, comment = line.partition("  # ")
        stripped = line.strip()
        if "print(" in code:
            if sep:
                expected.append(comment)
            pending = not sep
        elif pending and stripped.startswith("# "):
            expected.append(stripped[2:])
        elif stripped:
            pending = False
    return expected


def test_readme_examples_run_and_print_what_they_say(tmp_path, monkeypatch):
    blocks = python_blocks(README.read_text(encoding="utf-8"))
    assert blocks
    monkeypatch.chdir(tmp_path)
    namespace = {"__name__": "__readme__"}
    for number, block in enumerate(blocks, start=1):
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            exec(compile(block, f"README.md python block {number}", "exec"), namespace)
        assert out.getvalue().splitlines() == expected_output(block), block

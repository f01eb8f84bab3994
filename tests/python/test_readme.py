"""The README's examples run as they stand: its python blocks, in order, in
one namespace and a fresh folder, each printing what the comments beside
its print calls say (a print without such a comment is followed by comment
lines that show what it prints)."""
import contextlib
import io
import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

import tabvell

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


def test_mypy_strict_accepts_every_call_the_readme_shows(tmp_path):
    # The examples as one module, as a user's script would hold them: the
    # stubs must take every call form shown (paths as bytes, say), and a
    # line that shows a wrong argument on purpose says so to the checker.
    pytest.importorskip("mypy", reason="mypy is not installed")
    script = tmp_path / "readme_examples.py"
    script.write_text("\n".join(python_blocks(README.read_text(encoding="utf-8"))))
    package = Path(tabvell.__file__).parent
    env = dict(os.environ)
    if not {"site-packages", "dist-packages"} & set(package.parts):
        env["MYPYPATH"] = str(package.parent)
    run = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-incremental", "--cache-dir",
                          str(tmp_path / "cache"), str(script)], capture_output=True, text=True, cwd=tmp_path, env=env)
    assert run.returncode == 0, run.stdout + run.stderr

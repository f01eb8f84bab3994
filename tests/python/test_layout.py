"""The source tree keeps its layering: components include only what lies
below them, declare exactly what they include, and the README names them."""
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]


def test_components_include_only_what_lies_below_them():
    run = subprocess.run([sys.executable, str(ROOT / "scripts" / "check_layers.py")],
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stdout + run.stderr


def test_readme_layout_names_every_component_in_order():
    cmake = (ROOT / "CMakeLists.txt").read_text()
    components = re.findall(r"tabvell_component\((\w+)", cmake) + ["python"]
    readme = (ROOT / "README.md").read_text()
    layout = readme[readme.index("Layout:"):]
    layout = layout[:layout.index("\n\n")]
    named = re.findall(r"`(\w+)`", layout)
    listed = [n for n in named if n in components]
    assert listed == components, listed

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


def test_functions_stay_short():
    """No function in src/ grows into a state machine of flags: each fits
    on a screen or two and does one named thing; readers read by descent,
    the nesting of what they read in the call stack."""
    run = subprocess.run([sys.executable, str(ROOT / "scripts" / "function_lengths.py")],
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stdout + run.stderr


def test_function_lengths_are_measured_from_signature_to_closing_brace(tmp_path):
    # Braces in comments, strings and raw strings do not count; a brace
    # member initializer does not end the constructor; a lambda belongs to
    # its function; a table at namespace scope is no function. A macro
    # invocation standing alone on its lines (written without a semicolon,
    # as a class registration is) is a declaration of its own, not the head
    # of what follows it; a macro call in a body is a statement; an access
    # specifier is no part of the method after it; an encoded character
    # literal is no digit separator; a brace in a default argument or in a
    # member initializer's lambda belongs to the signature.
    source = tmp_path / "sample.cpp"
    source.write_text(
        "namespace a {\n"
        "constexpr int kTable[] = {1, 2, 3};\n"
        "struct S {\n"
        "  S() : x_{1}, y_(2) {\n"
        "    int z = 0;\n"
        "    (void)z;\n"
        "  }\n"
        " public:\n"
        "  int get() const { return x_; }\n"
        "  int x_, y_;\n"
        "};\n"
        "// \"}\" in a comment {\n"
        "int f(int v) {\n"
        "  const char* s = \"}}}{\";\n"
        "  const char* r = R\"x(}})x\";\n"
        "  auto g = [](int q) {\n"
        "    return q;\n"
        "  };\n"
        "  return g(v) + (s != r);\n"
        "}\n"
        "}  // namespace a\n"
        "DECLARE_CLASS(a::S)\n"
        "DEFINE_CLASS(a::S, \"S\",\n"
        "             nullptr)\n"
        "namespace a {\n"
        "bool is_quote(char16_t c) { return c == u'\"' || c == u'\\''; }\n"
        "int h(int v) {\n"
        "  TRY(w, g(v));\n"
        "  return w;\n"
        "}\n"
        "int k(int v = {});\n"
        "struct T {\n"
        "  T() : f_([](int q) { return q; }) {}\n"
        "  int (*f_)(int);\n"
        "};\n"
        "}  // namespace a\n")
    run = subprocess.run([sys.executable, str(ROOT / "scripts" / "function_lengths.py"), "--max", "7", "--top", "9",
                          str(source)], capture_output=True, text=True)
    rows = [line.split() for line in run.stdout.splitlines() if not line.startswith(str(source))]
    assert [(int(r[0]), r[1].rsplit(":", 1)[1], r[2]) for r in rows] == [
        (8, "13", "f"), (4, "4", "S"), (4, "27", "h"), (1, "9", "get"), (1, "26", "is_quote"), (1, "33", "T")]
    assert run.returncode == 1 and f"{source}:13: f is 8 lines long (at most 7)" in run.stdout

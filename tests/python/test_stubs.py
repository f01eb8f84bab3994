"""The package's type stubs stay in step with the module: every class,
constructor, method and attribute of the module is in the stub with the same
parameters, nothing else is; the attribute types the stub declares are the
types the attributes give; a type checker given only `import tabvell` sees
the classes; and every public method says what it does."""
import ast
import inspect
import os
import pathlib
import subprocess
import sys

import pytest

import tabvell
from tabvell import _native

ROOT = pathlib.Path(__file__).resolve().parents[2]
PACKAGE = pathlib.Path(tabvell.__file__).parent  # as imported: staged by the build, or installed
STUBS = ROOT / "python" / "tabvell"
FIXTURES = ROOT / "tests" / "fixtures"


def stub_tree(name):
    return ast.parse((STUBS / name).read_text())


def stub_classes():
    return {node.name: node for node in stub_tree("_native.pyi").body if isinstance(node, ast.ClassDef)}


def decorators(function):
    return {ast.unparse(d) for d in function.decorator_list}


def stub_parameters(function, *, drop_receiver):
    """(name, kind, has default) of a stub function's parameters."""
    args = function.args
    positional = args.posonlyargs + args.args
    defaults = [False] * (len(positional) - len(args.defaults)) + [True] * len(args.defaults)
    out = [(a.arg, "positional", d) for a, d in zip(positional, defaults)]
    out += [(a.arg, "keyword", d is not None) for a, d in zip(args.kwonlyargs, args.kw_defaults)]
    if args.vararg or args.kwarg:
        out.append(("*args/**kwargs", "variadic", False))
    return out[1:] if drop_receiver else out


def runtime_parameters(signature, *, drop_receiver):
    kinds = {inspect.Parameter.POSITIONAL_OR_KEYWORD: "positional", inspect.Parameter.POSITIONAL_ONLY: "positional",
             inspect.Parameter.KEYWORD_ONLY: "keyword"}
    params = list(signature.parameters.values())
    if drop_receiver and params and params[0].name == "self":
        params = params[1:]
    return [(p.name, kinds.get(p.kind, "variadic"), p.default is not p.empty) for p in params]


def module_members(cls):
    return {name: value for name, value in vars(cls).items() if not name.startswith("_")}


def test_stub_names_every_class_of_the_module_in_order():
    tree = stub_tree("_native.pyi")
    declared = next(node for node in tree.body
                    if isinstance(node, ast.Assign) and ast.unparse(node.targets[0]) == "__all__")
    assert ast.literal_eval(declared.value) == list(_native.__all__)
    assert list(stub_classes()) == list(_native.__all__)


def test_stub_members_match_the_module():
    classes = stub_classes()
    problems = []
    for name in _native.__all__:
        cls, node = getattr(_native, name), classes[name]
        assert "final" in decorators(node), name  # no class of the module can be subclassed
        functions = {f.name: f for f in node.body if isinstance(f, ast.FunctionDef)}
        # The constructor: only where the class has one, with its parameters.
        init = functions.pop("__init__", None)
        if cls.__text_signature__ is None:
            if init is not None:
                problems.append(f"{name}: stub has a constructor, the class has none")
        elif init is None or stub_parameters(init, drop_receiver=True) != runtime_parameters(
                inspect.signature(cls), drop_receiver=False):
            problems.append(f"{name}.__init__: parameters differ")
        # Iteration, where the class defines it.
        for slot in ("__iter__", "__next__"):
            if (slot in vars(cls)) != (functions.pop(slot, None) is not None):
                problems.append(f"{name}.{slot}: present in one of stub and module only")
        members = module_members(cls)
        if set(functions) != set(members):
            problems.append(f"{name}: only in stub {sorted(set(functions) - set(members))}, "
                            f"only in module {sorted(set(members) - set(functions))}")
            continue
        for member, value in members.items():
            function = functions[member]
            marks = decorators(function)
            if inspect.isgetsetdescriptor(value) or inspect.ismemberdescriptor(value):
                if marks != {"property"}:
                    problems.append(f"{name}.{member}: an attribute, not a property in the stub")
                continue
            static = isinstance(value, staticmethod)
            if static != ("staticmethod" in marks):
                problems.append(f"{name}.{member}: static in one of stub and module only")
            runtime = inspect.signature(value.__func__ if static else value)
            if stub_parameters(function, drop_receiver=not static) != runtime_parameters(
                    runtime, drop_receiver=not static):
                problems.append(f"{name}.{member}: parameters differ from {runtime}")
            if function.returns is None or any(a.annotation is None for a in function.args.args[1:]):
                problems.append(f"{name}.{member}: not fully annotated")
    assert not problems, "\n".join(problems)


def test_stub_is_what_the_generator_writes():
    # Docstrings, defaults and order as the module has them (the types are
    # kept from the stub itself).
    run = subprocess.run([sys.executable, str(ROOT / "scripts" / "gen_stubs.py"), "--check"],
                         capture_output=True, text=True, env={**os.environ, "PYTHONPATH": str(PACKAGE.parent)})
    assert run.returncode == 0, run.stderr


def test_package_stub_and_version():
    tree = stub_tree("__init__.pyi")
    names = {ast.unparse(t) for node in tree.body if isinstance(node, ast.AnnAssign) for t in [node.target]}
    names |= {node.name for node in tree.body if isinstance(node, ast.ClassDef)}
    assert names == {"__version__", "WorkbookReadError", "FaultException"}
    assert issubclass(tabvell.WorkbookReadError, (OSError, ValueError))
    assert issubclass(tabvell.FaultException, BaseException) and not issubclass(tabvell.FaultException, Exception)
    assert (PACKAGE / "py.typed").exists()
    # One version: the one pyproject.toml gives the package.
    import tomllib
    with open(ROOT / "pyproject.toml", "rb") as f:
        assert tabvell.__version__ == tomllib.load(f)["project"]["version"]


# --- the declared attribute types against what the attributes give ----------------------

ALIASES = {}


def matches(value, node):
    """Whether `value` is of the stub type expression `node`."""
    if isinstance(node, ast.BinOp):  # X | Y
        return matches(value, node.left) or matches(value, node.right)
    if isinstance(node, ast.Constant) and node.value is None:
        return value is None
    if isinstance(node, ast.Subscript):
        outer, inner = ast.unparse(node.value), node.slice
        args = inner.elts if isinstance(inner, ast.Tuple) else [inner]
        if outer == "list":
            return type(value) is list and all(matches(v, args[0]) for v in value)
        if outer == "dict":
            return type(value) is dict and all(matches(k, args[0]) and matches(v, args[1]) for k, v in value.items())
        if outer == "tuple":
            return type(value) is tuple and len(value) == len(args) and all(map(matches, value, args))
        raise AssertionError(f"no check for {ast.unparse(node)}")
    name = ast.unparse(node)
    if name in ALIASES:
        return matches(value, ALIASES[name])
    simple = {"int": int, "str": str, "bool": bool, "bytes": bytes}
    if name in simple:
        return type(value) is simple[name]
    if name == "float":
        return type(value) is float
    if name == "Any":
        return True
    return type(value) is getattr(_native, name)


def attribute_types():
    out = {}
    tree = stub_tree("_native.pyi")
    for node in tree.body:
        if isinstance(node, ast.Assign) and isinstance(node.targets[0], ast.Name) and node.targets[0].id != "__all__":
            ALIASES[node.targets[0].id] = node.value
        if isinstance(node, ast.ClassDef):
            for f in node.body:
                if isinstance(f, ast.FunctionDef) and "property" in decorators(f):
                    out[(node.name, f.name)] = f.returns
    return out


def sample_objects(tmp_path):
    """Objects of as many classes as the fixtures and the constructors give."""
    from test_chart_ex import hand_made  # a workbook with a chartEx chart and its style parts
    workbooks = [tabvell.Workbook.open(str(hand_made(tmp_path)))]
    for path in sorted(FIXTURES.rglob("*")):
        if path.suffix.lower() in (".xlsx", ".xlsm", ".xls", ".xlsb"):
            try:
                workbooks.append(tabvell.Workbook.open(str(path)))
            except (OSError, ValueError):
                pass  # the fixtures include damaged files
    made = tabvell.Workbook()
    sheet = made.get_sheet(0)
    sheet.set_cell("A1", 2)
    sheet.set_formula("B1", "=SEQUENCE(2)")
    sheet.set_formula("C1", '=IMAGE("https://example.com/a.png", "a")')
    red = {"color_type": "rgb", "r": 255, "g": 0, "b": 0}
    sheet.set_cell_style("A1", {"fill": {"fill_type": "gradient", "stops": [{"position": 0, "color": red}]}})
    sheet.set_protected_ranges([{"name": "r", "ranges": ["A1:B2"]}])
    objects = [made.calculate(), sheet.get_spill_source(1, 1), sheet.iterate_rows(), sheet.get_cell("A1"),
               tabvell.ChartEx("funnel", title="t"), made]
    check = tabvell.FormControl.checkbox("c", cell_link="Sheet1!C1")
    sheet.add_drawing(tabvell.Drawing(check, anchor=tabvell.DrawingAnchor(0, 0, 1, 1)))
    objects.append(sheet.set_form_control_check_state([0], "checked"))
    for wb in workbooks + [made]:
        objects.append(wb)
        for index in range(wb.sheet_count):
            ws = wb.get_sheet(index)
            objects.append(ws)
            objects += ws.get_rows_batch(0, 40, include_styles=True, include_merge_info=True, include_hyperlinks=True,
                                         include_comments=True, include_formulas=True, include_images=True)
    return objects


def test_attributes_give_the_types_the_stub_declares(tmp_path):
    declared = attribute_types()
    checked, wrong, pending = set(), [], list(sample_objects(tmp_path))
    visits = {}
    while pending:
        obj = pending.pop()
        cls = type(obj).__name__
        if getattr(_native, cls, None) is not type(obj):
            continue
        visits[cls] = visits.get(cls, 0) + 1
        if visits[cls] > 1000:  # enough of one class, past what the fixtures hold of most
            continue
        for name, descriptor in vars(type(obj)).items():
            if not (inspect.isgetsetdescriptor(descriptor) or inspect.ismemberdescriptor(descriptor)):
                continue
            value = getattr(obj, name)
            checked.add((cls, name))
            if not matches(value, declared[(cls, name)]):
                wrong.append(f"{cls}.{name}: {value!r} is no {ast.unparse(declared[(cls, name)])}")
            items = value if isinstance(value, list) else value.values() if isinstance(value, dict) else [value]
            pending.extend(items)
    assert not wrong, "\n".join(sorted(set(wrong))[:40])
    # The samples reach most of the module (a guard against a walk that
    # silently checks nothing).
    assert len({cls for cls, _ in checked}) >= 105, sorted(set(_native.__all__) - {cls for cls, _ in checked})


# --- a type checker's view --------------------------------------------------------------

SNIPPET = '''\
import tabvell
wb = tabvell.Workbook.open("book.xlsx")
reveal_type(wb)
sheet = wb.get_sheet(0)
reveal_type(sheet)
reveal_type(sheet.get_cell_at(0, 0).to_python())
for row in sheet.iterate_rows():
    reveal_type(row.cells[0].value)
reveal_type(tabvell.__version__)
for data in (b"", bytearray(), memoryview(b"")):
    tabvell.Workbook.from_bytes(data)
sheet.set_cell("A1", object())
'''


def test_mypy_sees_the_package_types(tmp_path):
    pytest.importorskip("mypy", reason="mypy is not installed")
    (tmp_path / "snippet.py").write_text(SNIPPET)
    # The package as this run imports it: the build's staged copy, found
    # through MYPYPATH before any other, or the installed one.
    env = dict(os.environ)
    if not {"site-packages", "dist-packages"} & set(PACKAGE.parts):
        env["MYPYPATH"] = str(PACKAGE.parent)
    run = subprocess.run([sys.executable, "-m", "mypy", "--no-incremental", "--cache-dir", str(tmp_path / "cache"),
                          "--no-error-summary", str(tmp_path / "snippet.py")],
                         capture_output=True, text=True, cwd=tmp_path, env=env)
    out = run.stdout
    revealed = [line.split("Revealed type is ")[1].strip('"').replace("builtins.", "")
                for line in out.splitlines() if "Revealed type" in line]
    assert revealed == ["tabvell._native.Workbook", "tabvell._native.Worksheet", "float | str | bool | None",
                        "str", "str"], out
    # A wrong argument type is caught, and nothing else is reported.
    errors = [line for line in out.splitlines() if ": error:" in line]
    assert len(errors) == 1 and 'Argument 2 to "set_cell"' in errors[0], out + run.stderr


# --- docstrings -------------------------------------------------------------------------

def test_every_public_method_has_a_docstring():
    missing = []
    for name in _native.__all__:
        for member, value in module_members(getattr(_native, name)).items():
            if inspect.isgetsetdescriptor(value) or inspect.ismemberdescriptor(value):
                continue
            function = value.__func__ if isinstance(value, staticmethod) else value
            if not (function.__doc__ or "").strip():
                missing.append(f"{name}.{member}")
    assert not missing, missing


def test_row_readers_say_how_to_get_typed_values():
    for method in (tabvell.Worksheet.get_rows_batch, tabvell.Worksheet.iterate_rows):
        assert "text" in method.__doc__ and "to_python()" in method.__doc__, method.__name__

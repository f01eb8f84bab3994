#!/usr/bin/env python3
"""Writes the type stub of the extension module, python/tabvell/_native.pyi,
from the built module itself: its classes in their order, each constructor,
method, static method and attribute with the parameters of its text
signature and its docstring. The types are the stub's own: the script keeps
every annotation the current stub gives (by class, member and parameter) and
writes `Any` for a member or parameter it has none for, naming each one on
stderr so that a person gives it its type.

    PYTHONPATH=build/release/python python3 scripts/gen_stubs.py [--check]

--check writes nothing and fails when the stub is not what the module and
its annotations would give (tests/python/test_stubs.py checks the same).
"""
import argparse
import ast
import inspect
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parents[1]
STUB = ROOT / "python" / "tabvell" / "_native.pyi"
INDENT = "    "

HEADER = '''\
# The types of tabvell's extension module. Written by scripts/gen_stubs.py
# from the module's signatures and docstrings; the types are kept by hand.
from collections.abc import Callable, Iterable, Sequence
from os import PathLike
from typing import Any, final

# A colour given as a Color or as a dict of Color's keyword arguments
# ({"color_type": "rgb", "r": 255, ...}).
ColorInput = Color | dict[str, Any]
# A style given as a Style or as a dict of style parts ({"font": {...}, ...}).
StyleInput = Style | dict[str, Any]
# A typed cell value: what set_cell takes and CellValue.to_python gives.
CellScalar = float | str | bool | None
# A file path as Python's open takes one: text, bytes or a path object.
FilePath = str | bytes | PathLike[str] | PathLike[bytes]
'''


def is_attribute(value):
    return inspect.isgetsetdescriptor(value) or inspect.ismemberdescriptor(value)


def public_members(cls):
    """(name, raw class attribute) of the members a stub shows, in class order."""
    out = []
    for name, value in vars(cls).items():
        if name in ("__iter__", "__next__"):
            out.append((name, value))
        elif not name.startswith("_"):
            out.append((name, value))
    return out


def known_annotations(path):
    """{class: {member: {parameter or "return": annotation text}}} of a stub."""
    if not path.exists():
        return {}
    tree = ast.parse(path.read_text())
    out = {}
    for node in tree.body:
        if not isinstance(node, ast.ClassDef):
            continue
        members = out.setdefault(node.name, {})
        for item in node.body:
            if not isinstance(item, ast.FunctionDef):
                continue
            notes = members.setdefault(item.name, {})
            args = item.args
            for arg in args.posonlyargs + args.args + args.kwonlyargs:
                if arg.annotation is not None:
                    notes[arg.arg] = ast.unparse(arg.annotation)
            if item.returns is not None:
                notes["return"] = ast.unparse(item.returns)
    return out


def docstring_lines(doc, indent):
    if not doc:
        return []
    text = doc.replace("\\", "\\\\").replace('"""', '\\"\\"\\"')
    if text.endswith('"'):
        text = text[:-1] + '\\"'
    lines = text.split("\n")
    if len(lines) == 1:
        return [f'{indent}"""{lines[0]}"""']
    body = [f'{indent}"""{lines[0]}'] + [f"{indent}{line}" if line else "" for line in lines[1:]]
    return body + [f'{indent}"""']


def default_text(value):
    if value is Ellipsis:
        return "..."
    if value is None or isinstance(value, (bool, int, float, str)):
        return repr(value).replace("'", '"')
    return "..."


class Writer:
    def __init__(self, known):
        self.known = known
        self.missing = []
        self.lines = []

    def note(self, cls_name, member, key):
        found = self.known.get(cls_name, {}).get(member, {}).get(key)
        if found is None:
            self.missing.append(f"{cls_name}.{member}" + ("" if key == "return" else f"({key})"))
            return "Any"
        return found

    def function(self, cls_name, name, signature, *, receiver, decorator=None, doc=None, returns=None):
        params = [receiver] if receiver else []
        star = False
        declared = list(signature.parameters.values())
        if receiver and declared and declared[0].name == receiver:
            declared = declared[1:]  # a method's own "$self"
        for p in declared:
            if p.kind is p.KEYWORD_ONLY and not star:
                params.append("*")
                star = True
            text = f"{p.name}: {self.note(cls_name, name, p.name)}"
            if p.default is not p.empty:
                text += f" = {default_text(p.default)}"
            params.append(text)
        result = returns or self.note(cls_name, name, "return")
        if decorator:
            self.lines.append(f"{INDENT}@{decorator}")
        head = f"{INDENT}def {name}({', '.join(params)}) -> {result}:"
        if len(head) > 110:  # one parameter a line
            inner = "".join(f"{INDENT * 2}{p},\n" for p in params)
            head = f"{INDENT}def {name}(\n{inner}{INDENT}) -> {result}:"
        body = docstring_lines(doc, INDENT * 2)
        if body:
            self.lines += [head] + body
        else:
            self.lines.append(head + " ...")

    def klass(self, cls):
        name = cls.__name__
        self.lines += ["", "", "@final", f"class {name}:"]
        start = len(self.lines)
        self.lines += docstring_lines(cls.__doc__, INDENT)
        if cls.__text_signature__ is not None:
            self.function(name, "__init__", inspect.signature(cls), receiver="self", returns="None")
        for member, value in public_members(cls):
            if is_attribute(value):
                self.lines.append(f"{INDENT}@property")
                head = f"{INDENT}def {member}(self) -> {self.note(name, member, 'return')}:"
                body = docstring_lines(value.__doc__, INDENT * 2)
                self.lines += [head] + body if body else [head + " ..."]
            elif member == "__iter__":
                self.lines.append(f"{INDENT}def __iter__(self) -> {name}: ...")
            elif member == "__next__":
                self.lines.append(f"{INDENT}def __next__(self) -> {self.note(name, member, 'return')}: ...")
            elif isinstance(value, staticmethod):
                function = value.__func__
                self.function(name, member, inspect.signature(function), receiver=None,
                              decorator="staticmethod", doc=function.__doc__)
            else:
                self.function(name, member, inspect.signature(value), receiver="self", doc=value.__doc__)
        if len(self.lines) == start:
            self.lines.append(f"{INDENT}...")


def render(native, known):
    writer = Writer(known)
    writer.lines = HEADER.rstrip("\n").split("\n")
    names = list(native.__all__)
    writer.lines += ["", "__all__ = ["] + [f'{INDENT}"{n}",' for n in names] + ["]"]
    for name in names:
        writer.klass(getattr(native, name))
    return "\n".join(writer.lines) + "\n", writer.missing


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--check", action="store_true", help="fail when the stub is out of date")
    args = parser.parse_args()
    from tabvell import _native

    text, missing = render(_native, known_annotations(STUB))
    for item in missing:
        print(f"gen_stubs: no type for {item}; written as Any", file=sys.stderr)
    if args.check:
        if STUB.read_text() != text:
            print(f"gen_stubs: {STUB.relative_to(ROOT)} is out of date; run scripts/gen_stubs.py", file=sys.stderr)
            return 1
        return 0
    STUB.write_text(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Checks that the components under src/ include only what lies below them.

Each folder under src/ is one static library. The components are ordered
lowest first (the order of the tabvell_component() calls in CMakeLists.txt);
a component may include its own headers and those of components before it,
never one after it. The DEPS each component declares in CMake must name
exactly the components its sources include, so that the link order says
the same as the code. Inside src/formula the sub-folders are layered too:
kernels/ needs only base, the catalogue (names, numbers, arities) nothing
of the language, syntax/ (which binds names to catalogue rows) nothing of
eval/. Some pairs are kept apart although their order would allow the
include: the XLSX codec reads and writes plain packages only (decrypting and
encrypting them is the front door's step), so it includes nothing of the
compound files or of the encryption; the extension module reaches files
only through the front door (io), never a codec.

The format folders (xls, xlsx, xlsb) include none of each other's headers.

Prints every fault and exits 1 when there is one.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SRC = ROOT / "src"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
COMPONENT = re.compile(r"tabvell_component\((\w+)(?:\s+DEPS([^)]*))?\)")

# The format folders hold codecs only: what formats share lives below them
# (bridge, ooxml, formula/syntax), so none of them includes another's
# headers.
FORMATS = {"xls", "xlsx", "xlsb"}

# Sub-layers of the formula component: a folder may include those listed
# for it (and itself).
FORMULA_LAYERS = {
    "kernels": {"kernels"},
    "catalogue": {"catalogue", "kernels"},
    "syntax": {"syntax", "catalogue", "kernels"},
    "eval": {"eval", "syntax", "catalogue", "kernels"},
}

# Components that may not include another, whatever their order.
FORBIDDEN = {
    "xlsx": {"cfb", "crypto"},
    "python": {"xls", "xlsx", "xlsb", "cfb", "crypto", "opc", "drawingml", "vml", "ooxml"},
}


def declared_components():
    text = (ROOT / "CMakeLists.txt").read_text()
    order, deps = [], {}
    for m in COMPONENT.finditer(text):
        name = m.group(1)
        order.append(name)
        deps[name] = set((m.group(2) or "").split())
    # The extension module sits on top and links every component.
    if (SRC / "python" / "CMakeLists.txt").exists():
        order.append("python")
    return order, deps


def sources(component):
    for path in sorted((SRC / component).rglob("*")):
        if path.suffix in (".h", ".cpp"):
            yield path


def main():
    order, deps = declared_components()
    rank = {name: i for i, name in enumerate(order)}
    faults = []
    for folder in sorted(p.name for p in SRC.iterdir() if p.is_dir()):
        if folder not in rank:
            faults.append(f"src/{folder}/ is not declared as a component in CMakeLists.txt")
    for component in order:
        included = set()
        for path in sources(component):
            rel = path.relative_to(SRC)
            for target in INCLUDE.findall(path.read_text(errors="replace")):
                head = target.split("/", 1)[0]
                if head not in rank:
                    continue  # a header beside the file, or a generated one
                if head != component:
                    included.add(head)
                if rank[head] > rank[component]:
                    faults.append(f"{rel}: includes {target}, which lies above {component}")
                if component in FORMATS and head in FORMATS and head != component:
                    faults.append(f"{rel}: includes {target}; format folders include no other format's headers")
                if head in FORBIDDEN.get(component, ()):
                    faults.append(f"{rel}: includes {target}; {component} includes nothing of {head}")
                if rel.parts[:2] == ("formula", "kernels") and head not in ("base", "formula"):
                    faults.append(f"{rel}: includes {target}; the kernels need only base")
                if component == "formula" and head == "formula" and len(rel.parts) > 2:
                    own, their = rel.parts[1], target.split("/")[1]
                    if own in FORMULA_LAYERS and their in FORMULA_LAYERS and their not in FORMULA_LAYERS[own]:
                        faults.append(f"{rel}: includes {target}, which lies above formula/{own}")
        if component in deps and included != deps[component]:
            missing = sorted(included - deps[component])
            extra = sorted(deps[component] - included)
            if missing:
                faults.append(f"{component}: includes {', '.join(missing)} but does not declare it in DEPS")
            if extra:
                faults.append(f"{component}: declares {', '.join(extra)} in DEPS but includes nothing of it")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

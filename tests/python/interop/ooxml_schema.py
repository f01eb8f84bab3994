"""Validates the XML parts of an XLSX, XLSM or XLSB package against the
ECMA-376 transitional schemas, as a program that validates as it reads
would, so a test can tell a save that others must repair from one they
open as it is.

The schemas are those in ../shared/ooxml-schemas (beside the corpus, or
TABVELL_SCHEMA_DIR); they are loaded once per process. Before a part is
validated, markup compatibility is applied as a consumer applies it: each
`mc:AlternateContent` gives way to its Fallback (else its first Choice),
the `mc:` attributes go, and elements and attributes of namespaces the
schemas do not define are dropped outside `extLst` (their content kept
where `mc:ProcessContent` asks for it). Three places where the files of the
programs that made the format depart from the schemas are tolerated: the
`xml:space` attribute on `t` elements, `workbookPr/@dateCompatibility` and
a bullet size written as an integer percentage.

The package parts (relationships, content types) are checked against the
small schemas of the package conventions given below; VML parts, which the
schemas specify only loosely, are validated shape by shape (each child of
the root the schemas declare), and the core properties only for being
well-formed.

    problems = validate_package(path_or_bytes)

gives, for each part that has any, the part kind (the root element's local
name: worksheet, styleSheet, chartSpace, ...) and its errors, each as a
short class (`error_class`) that says what is wrong where without values or
line numbers, so a save can be compared with its original part kind by part
kind."""

from __future__ import annotations

import io
import os
import re
import threading
import zipfile
from dataclasses import dataclass, field
from pathlib import Path

from support import corpus_dir

try:
    from lxml import etree
except ImportError:  # the callers skip, saying why
    etree = None


MC = "http://schemas.openxmlformats.org/markup-compatibility/2006"
XML_NS = "http://www.w3.org/XML/1998/namespace"
RELS_NS = "http://schemas.openxmlformats.org/package/2006/relationships"
TYPES_NS = "http://schemas.openxmlformats.org/package/2006/content-types"
CORE_NS = "http://schemas.openxmlformats.org/package/2006/metadata/core-properties"
SML_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
VML_NAMESPACES = (
    "urn:schemas-microsoft-com:vml",
    "urn:schemas-microsoft-com:office:office",
    "urn:schemas-microsoft-com:office:excel",
)

# The schema files whose global elements a spreadsheet package may hold
# (each pulls in what it imports).
SCHEMA_FILES = (
    "sml.xsd",
    "dml-main.xsd",
    "dml-chart.xsd",
    "dml-chartDrawing.xsd",
    "dml-spreadsheetDrawing.xsd",
    "shared-documentPropertiesExtended.xsd",
    "shared-documentPropertiesCustom.xsd",
    "vml-main.xsd",
    "vml-officeDrawing.xsd",
    "vml-spreadsheetDrawing.xsd",
)

# The attributes of the XML namespace that the schemas refer to.
XML_NAMESPACE_SCHEMA = f"""<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" targetNamespace="{XML_NS}">
  <xs:attribute name="lang" type="xs:language"/>
  <xs:attribute name="space">
    <xs:simpleType>
      <xs:restriction base="xs:NCName">
        <xs:enumeration value="default"/>
        <xs:enumeration value="preserve"/>
      </xs:restriction>
    </xs:simpleType>
  </xs:attribute>
  <xs:attribute name="base" type="xs:anyURI"/>
  <xs:attribute name="id" type="xs:ID"/>
</xs:schema>
"""

# The package conventions: a part's relationships and the content types of
# the parts.
PACKAGE_SCHEMAS = {
    RELS_NS: f"""<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns="{RELS_NS}"
    targetNamespace="{RELS_NS}" elementFormDefault="qualified" attributeFormDefault="unqualified">
  <xs:element name="Relationships">
    <xs:complexType>
      <xs:sequence>
        <xs:element ref="Relationship" minOccurs="0" maxOccurs="unbounded"/>
      </xs:sequence>
    </xs:complexType>
  </xs:element>
  <xs:element name="Relationship">
    <xs:complexType>
      <xs:simpleContent>
        <xs:extension base="xs:string">
          <xs:attribute name="TargetMode" use="optional">
            <xs:simpleType>
              <xs:restriction base="xs:token">
                <xs:enumeration value="External"/>
                <xs:enumeration value="Internal"/>
              </xs:restriction>
            </xs:simpleType>
          </xs:attribute>
          <xs:attribute name="Target" type="xs:anyURI" use="required"/>
          <xs:attribute name="Type" type="xs:anyURI" use="required"/>
          <xs:attribute name="Id" type="xs:ID" use="required"/>
        </xs:extension>
      </xs:simpleContent>
    </xs:complexType>
  </xs:element>
</xs:schema>
""",
    TYPES_NS: f"""<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns="{TYPES_NS}"
    targetNamespace="{TYPES_NS}" elementFormDefault="qualified" attributeFormDefault="unqualified">
  <xs:element name="Types">
    <xs:complexType>
      <xs:sequence>
        <xs:choice minOccurs="0" maxOccurs="unbounded">
          <xs:element ref="Default"/>
          <xs:element ref="Override"/>
        </xs:choice>
      </xs:sequence>
    </xs:complexType>
  </xs:element>
  <xs:element name="Default">
    <xs:complexType>
      <xs:attribute name="Extension" use="required">
        <xs:simpleType>
          <xs:restriction base="xs:string">
            <xs:pattern value="([!$&amp;'\\(\\)\\*\\+,:=]|(%[0-9a-fA-F][0-9a-fA-F])|[:@]|[a-zA-Z0-9\\-_~])+"/>
          </xs:restriction>
        </xs:simpleType>
      </xs:attribute>
      <xs:attribute name="ContentType" type="xs:string" use="required"/>
    </xs:complexType>
  </xs:element>
  <xs:element name="Override">
    <xs:complexType>
      <xs:attribute name="ContentType" type="xs:string" use="required"/>
      <xs:attribute name="PartName" type="xs:anyURI" use="required"/>
    </xs:complexType>
  </xs:element>
</xs:schema>
""",
}


def schema_dir() -> Path:
    """The schemas: TABVELL_SCHEMA_DIR when set, else ooxml-schemas beside
    the corpus folder (../shared). The folder may be absent."""
    env = os.environ.get("TABVELL_SCHEMA_DIR")
    return Path(env) if env else corpus_dir().parent / "ooxml-schemas"


def unavailable_reason() -> str | None:
    """Why validation cannot run here, or None when it can."""
    if etree is None:
        return "lxml is not installed (scripts/install-deps installs it)"
    folder = schema_dir()
    missing = [name for name in SCHEMA_FILES if not (folder / name).is_file()]
    if missing:
        return (f"no OOXML schemas at {folder} ({', '.join(missing[:3])} missing; "
                "set TABVELL_SCHEMA_DIR to the schema folder to run this test)")
    return None


class _Schemas:
    """The loaded schemas: one for every namespace the schema files define
    (all global elements of SpreadsheetML, DrawingML, VML and the document
    properties) and one per package convention."""

    def __init__(self, folder: Path):
        self.folder = folder
        self.namespaces = {XML_NS}
        for path in folder.glob("*.xsd"):
            target = etree.parse(str(path)).getroot().get("targetNamespace")
            if target:
                self.namespaces.add(target)
        # The XML namespace's schema is imported first so that the schema
        # files importing that namespace without a location find it.
        xml_schema = etree.XMLSchema(etree.fromstring(XML_NAMESPACE_SCHEMA.encode()))
        del xml_schema  # checked to load; it is imported by location below
        self._xml_uri = self._materialize("xml.xsd", XML_NAMESPACE_SCHEMA)
        imports = [f'<xsd:import namespace="{XML_NS}" schemaLocation="{self._xml_uri}"/>']
        for name in SCHEMA_FILES:
            target = etree.parse(str(folder / name)).getroot().get("targetNamespace")
            imports.append(f'<xsd:import namespace="{target}" schemaLocation="{(folder / name).as_uri()}"/>')
        wrapper = ('<xsd:schema xmlns:xsd="http://www.w3.org/2001/XMLSchema" '
                   'targetNamespace="urn:tabvell:tests:all-parts">' + "".join(imports) + "</xsd:schema>")
        self.main = etree.XMLSchema(etree.fromstring(wrapper.encode()))
        self.package = {ns: etree.XMLSchema(etree.fromstring(text.encode())) for ns, text in PACKAGE_SCHEMAS.items()}
        self.lock = threading.Lock()  # an lxml schema validates one document at a time

    @staticmethod
    def _materialize(name: str, text: str) -> str:
        import tempfile
        folder = Path(tempfile.gettempdir()) / f"tabvell-schema-{os.getpid()}"
        folder.mkdir(exist_ok=True)
        path = folder / name
        path.write_text(text, encoding="utf-8")
        return path.as_uri()


_loaded: _Schemas | None = None
_load_lock = threading.Lock()


def schemas() -> _Schemas:
    """The schemas, loaded on first use."""
    global _loaded
    with _load_lock:
        if _loaded is None:
            reason = unavailable_reason()
            if reason:
                raise RuntimeError(reason)
            _loaded = _Schemas(schema_dir())
        return _loaded


# ---------------------------------------------------------------- markup compatibility

def _namespace(tag: str) -> str:
    return tag[1:].split("}", 1)[0] if tag.startswith("{") else ""


def _local(tag: str) -> str:
    return tag.split("}", 1)[1] if tag.startswith("{") else tag


def _prefixes_to_namespaces(element, text: str | None) -> set[str]:
    if not text:
        return set()
    return {element.nsmap.get(prefix, prefix) for prefix in text.split()}


def apply_markup_compatibility(root, known: set[str]):
    """The element tree a consumer that knows the namespaces `known` sees.
    Modifies `root` in place and returns it."""

    def process(element, processed: set[str], in_ext: bool):
        # mc: attributes, and attributes of unknown namespaces outside extLst.
        processed = processed | _prefixes_to_namespaces(element, element.get(f"{{{MC}}}ProcessContent"))
        for name in list(element.attrib):
            ns = _namespace(name)
            if ns == MC or (ns and ns not in known and not in_ext):
                del element.attrib[name]
        index = 0
        while index < len(element):
            child = element[index]
            if not isinstance(child.tag, str):  # comments, processing instructions
                element.remove(child)
                continue
            ns = _namespace(child.tag)
            if ns == MC and _local(child.tag) == "AlternateContent":
                chosen = child.find(f"{{{MC}}}Fallback")
                if chosen is None:
                    chosen = child.find(f"{{{MC}}}Choice")
                replacement = list(chosen) if chosen is not None else []
                _splice(element, index, child, replacement)
                continue  # the replacement is processed in its turn
            if not in_ext and ns not in known:
                replacement = list(child) if ns in processed else []
                _splice(element, index, child, replacement)
                continue
            process(child, processed, in_ext or _local(child.tag) == "extLst")
            index += 1

    if _namespace(root.tag) in known:
        process(root, set(), _local(root.tag) == "extLst")
    return root


def _splice(parent, index, child, replacement):
    """Puts `replacement` where `child` was, keeping the text around it."""
    tail = child.tail
    parent.remove(child)
    for offset, node in enumerate(replacement):
        parent.insert(index + offset, node)
    if tail and tail.strip():
        if index + len(replacement) > 0 and (index + len(replacement) - 1) < len(parent):
            previous = parent[index + len(replacement) - 1]
            previous.tail = (previous.tail or "") + tail
        else:
            parent.text = (parent.text or "") + tail


# ---------------------------------------------------------------- errors

# What the programs that made the format write where the schemas say
# otherwise: reported in their own files too, so never held against a save.
KNOWN_DEPARTURES = (
    re.compile(r"^Element 't', attribute 'xml:space':"),
    re.compile(r"^Element 'workbookPr', attribute 'dateCompatibility':"),
    re.compile(r"^Element 'buSzPct', attribute 'val': '\d+' is not a valid value"),
)

_NAMESPACE_IN_NAME = re.compile(r"\{[^}]*\}")


def error_class(message: str) -> str:
    """A validation message without namespaces, values, or the list of what
    was expected instead, so that errors of one kind compare equal whatever
    the cell or value they met: "Element 'family', attribute 'val':
    [facet 'maxInclusive']", "Element 'selection': This element is not
    expected."."""
    text = _NAMESPACE_IN_NAME.sub("", message)
    text = re.sub(r"\[facet '([^']*)'\].*", r"[facet '\1']", text)
    text = re.sub(r"'[^']*' is not a valid value of the", "<value> is not a valid value of the", text)
    text = re.sub(r"The value '[^']*'", "The value <value>", text)
    text = re.sub(r"\s*Expected is (one of )?\(.*\)\.?$", "", text)
    return text.strip()


def _is_known_departure(message: str) -> bool:
    text = message.replace("{%s}" % XML_NS, "xml:")
    text = _NAMESPACE_IN_NAME.sub("", text)
    return any(pattern.search(text) for pattern in KNOWN_DEPARTURES)


@dataclass
class PartProblems:
    """The schema errors of one part."""
    part: str
    kind: str
    errors: list[str] = field(default_factory=list)  # full messages, with line numbers

    def classes(self) -> set[str]:
        return {error_class(message) for message in self.errors}


def _schema_errors(schema, tree) -> list[str]:
    schema.validate(tree)
    out = []
    for entry in schema.error_log:
        message = entry.message
        if _is_known_departure(message):
            continue
        out.append(f"line {entry.line}: {message}")
    return out


def _strip_line(message: str) -> str:
    return message.split(": ", 1)[1] if message.startswith("line ") else message


def validate_part(name: str, data: bytes) -> PartProblems | None:
    """The schema errors of the XML part `name`, or None when the part is
    not XML the schemas cover (a binary part, a strict-namespace part, the
    core properties once well-formed)."""
    loaded = schemas()
    parser = etree.XMLParser(resolve_entities=False, no_network=True, huge_tree=True, remove_blank_text=False)
    try:
        root = etree.fromstring(data, parser)
    except etree.XMLSyntaxError as error:
        return PartProblems(name, "not well-formed", [f"not well-formed XML: {error}"])
    ns = _namespace(root.tag)
    kind = _local(root.tag)
    if ns in loaded.package:
        with loaded.lock:
            errors = _schema_errors(loaded.package[ns], etree.ElementTree(root))
        return PartProblems(name, kind, errors)
    if ns == CORE_NS:
        return None
    if ns == "" and kind == "xml":
        return _validate_vml(name, root, loaded)
    if ns not in loaded.namespaces:
        return None
    apply_markup_compatibility(root, loaded.namespaces)
    with loaded.lock:
        errors = _schema_errors(loaded.main, etree.ElementTree(root))
    return PartProblems(name, kind, errors)


def _validate_vml(name, root, loaded) -> PartProblems:
    """A legacy drawing: its root is no element of the schemas, so each of
    its shapes and layouts is validated on its own."""
    problems = PartProblems(name, "vml")
    for child in root:
        if not isinstance(child.tag, str) or _namespace(child.tag) not in VML_NAMESPACES:
            continue
        shape = apply_markup_compatibility(etree.fromstring(etree.tostring(child)), loaded.namespaces)
        with loaded.lock:
            problems.errors += _schema_errors(loaded.main, etree.ElementTree(shape))
    return problems


def _is_xml_part(name: str, data: bytes) -> bool:
    lower = name.lower()
    if lower.endswith((".xml", ".rels", ".vml")):
        return True
    head = data[:64].lstrip()
    return head.startswith(b"<?xml") or head.startswith(b"\xef\xbb\xbf<?xml")


def validate_package(source) -> list[PartProblems]:
    """The parts of the package `source` (a path or bytes) that have schema
    errors. A source that is no zip package (an XLS file) has no parts."""
    data = Path(source).read_bytes() if isinstance(source, (str, os.PathLike)) else bytes(source)
    try:
        package = zipfile.ZipFile(io.BytesIO(data))
    except (zipfile.BadZipFile, OSError, EOFError):
        return []
    out = []
    with package:
        for info in package.infolist():
            if info.is_dir():
                continue
            try:
                content = package.read(info)
            except (zipfile.BadZipFile, OSError, EOFError, NotImplementedError, RuntimeError):
                continue  # a damaged member of a damaged original: nothing to hold a save to
            if not _is_xml_part(info.filename, content):
                continue
            problems = validate_part(info.filename, content)
            if problems is not None and problems.errors:
                out.append(problems)
    return out


def error_classes_by_kind(problems: list[PartProblems]) -> dict[str, set[str]]:
    """Each part kind's error classes, gathered over all parts of that kind."""
    out: dict[str, set[str]] = {}
    for part in problems:
        out.setdefault(part.kind, set()).update(error_class(_strip_line(m)) for m in part.errors)
    return out


def new_errors(original: list[PartProblems], saved: list[PartProblems]) -> dict[str, list[str]]:
    """The errors of a save whose class its original does not have in a part
    of the same kind: for each part of the save, its first few such
    messages (with line numbers)."""
    allowed = error_classes_by_kind(original)
    out: dict[str, list[str]] = {}
    for part in saved:
        fresh = [m for m in part.errors
                 if error_class(_strip_line(m)) not in allowed.get(part.kind, set())]
        if fresh:
            out[f"{part.part} ({part.kind})"] = fresh
    return out

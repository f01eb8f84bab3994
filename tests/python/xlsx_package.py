"""Small XLSX packages written part by part, for tests that need markup no
writer we have makes: the parts are given as XML texts, the content types
and relationships are derived from what the caller lists."""
import zipfile

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_REL = "http://schemas.openxmlformats.org/package/2006/relationships"
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'

# Relationship types by short name.
TYPES = {
    "officeDocument": REL + "/officeDocument",
    "core": "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
    "app": REL + "/extended-properties",
    "custom": REL + "/custom-properties",
    "worksheet": REL + "/worksheet",
    "styles": REL + "/styles",
    "sharedStrings": REL + "/sharedStrings",
    "externalLink": REL + "/externalLink",
    "externalLinkPath": REL + "/externalLinkPath",
    "pivotCacheDefinition": REL + "/pivotCacheDefinition",
    "pivotCacheRecords": REL + "/pivotCacheRecords",
    "pivotTable": REL + "/pivotTable",
    "customXml": REL + "/customXml",
    "customXmlProps": REL + "/customXmlProps",
    "connections": REL + "/connections",
    "queryTable": REL + "/queryTable",
    "table": REL + "/table",
    "printerSettings": REL + "/printerSettings",
    "oleObject": REL + "/oleObject",
    "hyperlink": REL + "/hyperlink",
    "sheetMetadata": REL + "/sheetMetadata",
    "vbaProject": "http://schemas.microsoft.com/office/2006/relationships/vbaProject",
    "calcChain": REL + "/calcChain",
}


def rels_xml(rels):
    """rels: list of (id, short type or URI, target[, 'External'])."""
    out = [DECL, f'<Relationships xmlns="{PKG_REL}">']
    for r in rels:
        rid, kind, target = r[:3]
        mode = f' TargetMode="{r[3]}"' if len(r) > 3 else ""
        out.append(f'<Relationship Id="{rid}" Type="{TYPES.get(kind, kind)}" Target="{target}"{mode}/>')
    out.append("</Relationships>")
    return "".join(out)


def write_package(path, parts, rels, content_types):
    """parts: {zip path: text or bytes}; rels: {source zip path ('' for the
    package): [relationship, ...]}; content_types: {zip path: type}."""
    ct = [DECL, '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">',
          '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>',
          '<Default Extension="xml" ContentType="application/xml"/>']
    for name, kind in content_types.items():
        ct.append(f'<Override PartName="/{name}" ContentType="{kind}"/>')
    ct.append("</Types>")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", "".join(ct))
        for source, list_ in rels.items():
            if source == "":
                name = "_rels/.rels"
            else:
                folder, _, file = source.rpartition("/")
                name = (folder + "/" if folder else "") + "_rels/" + file + ".rels"
            z.writestr(name, rels_xml(list_))
        for name, data in parts.items():
            z.writestr(name, data)


def relationships(zf, source):
    """The relationships of a source part of an open zip, as
    {id: (type, target, mode)}."""
    import xml.etree.ElementTree as ET
    folder, _, file = source.rpartition("/")
    name = "_rels/.rels" if source == "" else (folder + "/" if folder else "") + "_rels/" + file + ".rels"
    if name not in zf.namelist():
        return {}
    root = ET.fromstring(zf.read(name))
    return {r.get("Id"): (r.get("Type"), r.get("Target"), r.get("TargetMode")) for r in root}


def resolve(source, target):
    """The zip path a relative target of `source` names."""
    if target.startswith("/"):
        return target.lstrip("/")
    parts = source.split("/")[:-1] if source else []
    for piece in target.split("/"):
        if piece == "..":
            parts.pop()
        elif piece not in ("", "."):
            parts.append(piece)
    return "/".join(parts)


def content_types(zf):
    """{zip path: content type} of every part of an open zip."""
    import xml.etree.ElementTree as ET
    root = ET.fromstring(zf.read("[Content_Types].xml"))
    defaults, overrides = {}, {}
    for e in root:
        tag = e.tag.split("}")[1]
        if tag == "Default":
            defaults[e.get("Extension").lower()] = e.get("ContentType")
        else:
            overrides[e.get("PartName").lstrip("/").lower()] = e.get("ContentType")
    out = {}
    for name in zf.namelist():
        if name.endswith("/"):
            continue
        out[name] = overrides.get(name.lower()) or defaults.get(name.rsplit(".", 1)[-1].lower())
    return out

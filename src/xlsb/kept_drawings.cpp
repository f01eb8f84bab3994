/*
 * Carries drawings of a sheet through reading and writing as raw text, without modelling their
 * content. On reading, scan_anchors cuts each drawing part into anchors, and follow gathers for
 * each anchor the related parts that its markup names, with their bytes. On writing, the anchors
 * of a sheet are joined into one new drawing part, and Writer stores the gathered parts at the
 * paths their targets resolve to. KeptPartsState has to be shared by the sheets of a save: it
 * hands out the drawing numbers and remembers which parts are written.
 */
#include "xlsb/kept_drawings.h"

#include <algorithm>
#include <map>
#include <optional>

#include "base/log.h"
#include "base/number_text.h"
#include "base/result.h"
#include "base/unicode.h"
#include "base/xml/reader.h"
#include "base/xml/writer.h"
#include "core/drawing/image.h"
#include "core/drawing/sheet_drawings.h"
#include "core/workbook.h"
#include "opc/part_kind.h"

namespace tabvell::xlsb {
namespace {

constexpr std::string_view kDrawingLogTarget = "tabvell_xlsb::reader::drawing";
// How many levels of parts below a drawing part are followed.
constexpr int kFollowDepth = 4;
constexpr std::string_view kDrawingFolderPart = "xl/drawings/drawing.xml";

void warn(const std::string& message) { log(LogLevel::kWarn, kDrawingLogTarget, message); }

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// The number of an id "rId7" ("rId+7" too); none for another id.
std::optional<std::uint64_t> rid_number(std::string_view id) {
  if (!id.starts_with("rId")) return std::nullopt;
  id.remove_prefix(3);
  if (id.starts_with('+')) id.remove_prefix(1);
  if (id.empty() || !std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return parse_u64(id);
}

// Ids with a number first, by number; the others after them, by their bytes.
bool rid_before(std::string_view a, std::string_view b) {
  // rId2 goes before rId10, which a comparison by bytes would turn round. Different ids with equal
  // numbers, such as rId7 and rId07, fall through to the bytes, so their order is still fixed.
  const auto na = rid_number(a), nb = rid_number(b);
  if (na && nb && *na != *nb) return *na < *nb;
  if (na.has_value() != nb.has_value()) return na.has_value();
  return a < b;
}

// Every attribute value of the document, unescaped, each once, in document
// order; the scan stops at the first fault of the markup.
std::vector<std::string> attribute_values(std::string_view xml) {
  std::vector<std::string> out;
  std::string scratch;
  xml::Reader reader(xml);
  // An attribute counts whatever its name, since follow compares the values with relationship ids,
  // and a value that is no id simply matches nothing.
  while (reader.advance()) {
    const xml::Event& ev = reader.event();
    if (ev.kind == xml::EventKind::kEndOfInput) break;
    if (ev.kind != xml::EventKind::kStartElement && ev.kind != xml::EventKind::kEmptyElement) continue;
    for (const xml::Attribute& a : reader.attributes()) {
      if (a.is_namespace_declaration()) continue;
      auto v = a.value(scratch);
      if (!v) continue;
      if (std::find(out.begin(), out.end(), v->text) == out.end()) out.emplace_back(v->text);
    }
  }
  return out;
}

// The relationships that the values name (the first of each id, in the
// order named), each with the bytes of its part and, `depth` levels down,
// the relationships of that part that its own markup names. A part is
// followed once per tree.
std::vector<core::RawDrawingRelationship> follow(XlsbPackage& package, const std::vector<std::string>& values,
                                                 const std::vector<XlsbRelationship>& rels, int depth,
                                                 std::set<std::string>& visited) {
  // The depth counts down with each level. Starting at 4, parts on the first four levels have
  // their markup followed; one on the fifth is kept with its bytes but without relationships of
  // its own.
  std::vector<core::RawDrawingRelationship> out;
  for (const std::string& value : values) {
    const auto r = std::find_if(rels.begin(), rels.end(), [&](const XlsbRelationship& x) { return x.id == value; });
    if (r == rels.end()) continue;
    core::RawDrawingRelationship rel;
    rel.id = r->id;
    rel.rel_type = r->type;
    rel.target = r->target;
    rel.external = r->external;
    if (!r->external && !r->part.empty()) {
      rel.part_data = package.bytes(r->part);
      // A part enters visited when it is first followed. Met again, through a cycle or a second
      // reference, it still gets its bytes but no nested relationships, which ends the recursion.
      if (rel.part_data && depth > 0 && visited.insert(r->part).second) {
        auto inner = package.relationships(r->part);
        if (inner && !inner->empty()) {
          rel.nested_relationships =
              follow(package, attribute_values(*rel.part_data), *inner, depth - 1, visited);
        }
      }
    }
    out.push_back(std::move(rel));
  }
  return out;
}

// Gives 0 for a number that could not be read; a value that is present passes unchanged.
std::int64_t clamp_i64(std::optional<std::int64_t> v) { return v.value_or(0); }

std::optional<std::int64_t> parse_i64_text(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '\n' || t.front() == '\r')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\n' || t.back() == '\r')) t.remove_suffix(1);
  bool negative = false;
  if (t.starts_with('-')) negative = true, t.remove_prefix(1);
  else if (t.starts_with('+')) t.remove_prefix(1);
  auto v = parse_u64(t);
  // The size is held to INT64_MAX before the sign is applied, so the negation can't overflow. The
  // lowest 64-bit value is refused as a result.
  if (!v || *v > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return negative ? -static_cast<std::int64_t>(*v) : static_cast<std::int64_t>(*v);
}

core::AnchorMarker marker_of(const core::RawMarker& m) {
  core::AnchorMarker out;
  // The markup can hold any 64-bit number, so column and row are brought into the range of their
  // narrower types before the cast: -1 becomes 0, and a column of 70000 becomes 65535.
  out.col = static_cast<std::uint16_t>(std::clamp<std::int64_t>(m.col, 0, 65535));
  out.row = static_cast<std::uint32_t>(std::clamp<std::int64_t>(m.row, 0, 4294967295));
  out.col_offset = m.col_offset;
  out.row_offset = m.row_offset;
  return out;
}

// One anchor of a drawing part, as the scan finds it.
struct ScannedAnchor {
  std::string xml;
  core::DrawingAnchor placement;
};

// The anchors of a drawing part, or the fault of its markup.
Result<std::vector<ScannedAnchor>, std::string> scan_anchors(std::string_view part) {
  // One pass over the markup, steered by depth: 2 is an anchor, 3 its from, to, ext and pos, 4 the
  // fields of a marker. The text of an anchor is copied from the part by byte positions, so what
  // the scan doesn't interpret is kept as it stood.
  std::vector<ScannedAnchor> out;
  xml::Reader reader(part);
  std::string scratch;
  // The anchor being read.
  std::size_t begin = 0;
  bool in_anchor = false;
  std::size_t name_end = 0;
  std::string declarations;
  std::string_view kind;
  std::optional<core::EditAs> edit_as;
  core::RawMarker from, to;
  std::int64_t x = 0, y = 0, cx = 0, cy = 0;
  core::RawMarker* marker = nullptr;
  std::int64_t* field = nullptr;
  while (true) {
    auto ev = reader.next();
    // One fault discards the anchors found so far too: the caller gets the error alone and leaves
    // out the whole part.
    if (!ev) return Err(ev.error().message());
    if (ev->kind == xml::EventKind::kEndOfInput) break;
    const std::size_t depth = reader.depth();
    const std::string_view local = ev->local_name();
    const bool start = ev->kind == xml::EventKind::kStartElement || ev->kind == xml::EventKind::kEmptyElement;
    if (start && depth == 2 && !in_anchor &&
        (local == "twoCellAnchor" || local == "oneCellAnchor" || local == "absoluteAnchor")) {
      kind = local;
      edit_as.reset();
      from = to = core::RawMarker{};
      x = y = cx = cy = 0;
      // The declarations in scope that the anchor does not make itself go on
      // its start tag, so that its text stands alone.
      declarations.clear();
      const auto own = reader.declared_namespaces();
      for (const xml::NamespaceBinding& b : reader.namespace_bindings()) {
        // A prefix the anchor declares itself is left out, because the same attribute twice on one
        // tag is not well-formed XML.
        const bool shadowed = std::any_of(own.begin(), own.end(), [&](const xml::NamespaceBinding& o) {
          return o.prefix == b.prefix;
        });
        if (shadowed) continue;
        declarations += b.prefix.empty() ? " xmlns=\"" : " xmlns:" + std::string(b.prefix) + "=\"";
        xml::append_escaped(declarations, b.uri, xml::kAttributeEscape);
        declarations += '"';
      }
      if (const xml::Attribute* a = reader.find_attribute("editAs")) {
        if (auto v = a->value(scratch)) {
          if (v->text == "twoCell") edit_as = core::EditAs::TwoCell;
          else if (v->text == "oneCell") edit_as = core::EditAs::OneCell;
          else if (v->text == "absolute") edit_as = core::EditAs::Absolute;
        }
      }
      begin = ev->begin;
      in_anchor = true;
      // The position right after the tag name: one byte for the opening bracket plus the name, so
      // begin + 18 for xdr:twoCellAnchor. The declarations are put in there, ahead of the anchor's
      // own attributes.
      name_end = ev->begin + 1 + ev->name.size();
      // An anchor with content waits for its end tag. An empty element goes on to the closing code
      // below, as no end event follows for it.
      if (ev->kind == xml::EventKind::kStartElement) continue;
    } else if (in_anchor && start && depth == 3) {
      // Just the direct children of the anchor count, so an ext element deeper down, as shapes
      // have, does not change its size.
      marker = local == "from" ? &from : local == "to" ? &to : nullptr;
      std::int64_t* px = nullptr;
      std::int64_t* py = nullptr;
      if (local == "ext") px = &cx, py = &cy;
      if (local == "pos") px = &x, py = &y;
      if (px) {
        for (const xml::Attribute& a : reader.attributes()) {
          auto v = a.value(scratch);
          if (!v) continue;
          if (a.local_name() == (px == &cx ? "cx" : "x")) *px = clamp_i64(parse_i64_text(v->text));
          if (a.local_name() == (py == &cy ? "cy" : "y")) *py = clamp_i64(parse_i64_text(v->text));
        }
      }
    } else if (in_anchor && start && depth == 4 && marker) {
      field = local == "col"      ? &marker->col
              : local == "colOff" ? &marker->col_offset
              : local == "row"    ? &marker->row
              : local == "rowOff" ? &marker->row_offset
                                  : nullptr;
    } else if (in_anchor && field && ev->kind == xml::EventKind::kText) {
      if (auto v = xml::unescape_text(ev->content, scratch)) *field = clamp_i64(parse_i64_text(v->text));
    } else if (ev->kind == xml::EventKind::kEndElement) {
      if (depth == 4) field = nullptr;
      if (depth == 3) marker = nullptr;
    }
    const bool closes = (ev->kind == xml::EventKind::kEndElement && depth == 2) ||
                        (ev->kind == xml::EventKind::kEmptyElement && depth == 2 && in_anchor);
    if (in_anchor && closes) {
      ScannedAnchor a;
      a.xml.reserve(ev->end - begin + declarations.size());
      a.xml.append(part.substr(begin, name_end - begin));
      a.xml += declarations;
      a.xml.append(part.substr(name_end, ev->end - name_end));
      if (kind == "twoCellAnchor") {
        a.placement = core::TwoCellAnchor{edit_as, marker_of(from), marker_of(to)};
      } else if (kind == "oneCellAnchor") {
        a.placement = core::OneCellAnchor{marker_of(from), cx, cy};
      } else {
        a.placement = core::AbsoluteAnchor{x, y, cx, cy};
      }
      out.push_back(std::move(a));
      in_anchor = false;
      field = nullptr;
      marker = nullptr;
    }
  }
  return out;
}

// --- writing -------------------------------------------------------------------------

constexpr std::string_view kDrawingHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">";
constexpr std::string_view kDrawingTail = "</xdr:wsDr>";

// The content type a kept part is declared with.
std::string kept_content_type(std::string_view name) {
  if (name.ends_with(".xml")) {
    const bool rels = name.find("/_rels/") != std::string_view::npos;
    if (name.find("/drawings/") != std::string_view::npos && !rels) {
      return "application/vnd.openxmlformats-officedocument.drawing+xml";
    }
    // chartEx has to be tested before chart, since a path with /charts/chartEx contains
    // /charts/chart too.
    if (name.find("/charts/chartEx") != std::string_view::npos) return "application/vnd.ms-office.chartex+xml";
    if (name.find("/charts/chart") != std::string_view::npos) {
      return "application/vnd.openxmlformats-officedocument.drawingml.chart+xml";
    }
    if (name.find("/charts/style") != std::string_view::npos) return "application/vnd.ms-office.chartstyle+xml";
    if (name.find("/charts/colors") != std::string_view::npos) return "application/vnd.ms-office.chartcolorstyle+xml";
    return "application/xml";
  }
  const std::size_t dot = name.rfind('.');
  const std::size_t slash = name.rfind('/');
  // The last dot starts an extension just when it lies in the file name and not in a folder name.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    if (auto format = core::image_format_from_extension(name.substr(dot + 1))) {
      return std::string(core::image_content_type(*format));
    }
  }
  return "application/octet-stream";
}

bool is_registered(const opc::PackageManifest& manifest, std::string_view path) {
  auto name = opc::part_name_from_path(path);
  return name && manifest.parts.count(*name) > 0;
}

struct Writer {
  opc::ZipWriter& zip;
  opc::PackageManifest& manifest;
  KeptPartsState& state;

  // Stores a kept part, the parts it refers to first, then its
  // relationships; a part this save already holds is not stored again.
  opc::PackageResult<bool> store(const std::string& name, const std::string& bytes,
                                 const std::vector<core::RawDrawingRelationship>& rels) {
    // The name is marked as written before the parts below it are visited, so two parts that refer
    // to each other don't recurse without end. Lower case makes names that differ in case alone
    // count as one.
    if (!state.written.insert(lower(name)).second || is_registered(manifest, name)) return true;
    for (const core::RawDrawingRelationship& r : rels) {
      if (r.external || !r.part_data) continue;
      // A target is relative to the part that holds it, so each level resolves against its own
      // name. The targets are written back unchanged, hence the parts must be stored at just these
      // paths.
      TABVELL_TRY_VOID(store(resolve_part_target(name, r.target), *r.part_data, r.nested_relationships));
    }
    TABVELL_TRY_VOID(opc::manifest_add_raw_part(manifest, name, kept_content_type(name)));
    TABVELL_TRY_VOID(zip.add(name, bytes));
    for (const core::RawDrawingRelationship& r : rels) {
      TABVELL_TRY_VOID(opc::add_preserved_relationship(manifest, name, r.id, r.rel_type, r.target, r.external));
    }
    return true;
  }
};

// The quotes are part of the search, so rId1 is not found inside "rId12"; both quote styles are
// handled. The search goes on behind each replacement, so new text is not matched again.
void replace_quoted(std::string& xml, std::string_view from, std::string_view to) {
  for (const char q : {'"', '\''}) {
    const std::string needle = q + std::string(from) + q;
    const std::string with = q + std::string(to) + q;
    for (std::size_t at = xml.find(needle); at != std::string::npos; at = xml.find(needle, at + with.size())) {
      xml.replace(at, needle.size(), with);
    }
  }
}

// Raises highest to the largest number among kept parts whose path is xl/drawings/drawing plus
// digits, at any level of nesting. xl/drawings/drawing12.xml counts as 12, a name without digits
// not at all.
void note_numbers(const std::vector<core::RawDrawingRelationship>& rels, std::string_view source,
                  std::uint64_t& highest) {
  for (const core::RawDrawingRelationship& r : rels) {
    if (r.external || !r.part_data) continue;
    const std::string name = resolve_part_target(source, r.target);
    const std::string folded = lower(name);
    constexpr std::string_view kPrefix = "xl/drawings/drawing";
    if (folded.starts_with(kPrefix)) {
      std::string_view digits = std::string_view(folded).substr(kPrefix.size());
      const std::size_t n = std::find_if(digits.begin(), digits.end(), [](char c) { return c < '0' || c > '9'; }) -
                            digits.begin();
      if (auto v = parse_u64(digits.substr(0, n)); v && n > 0) highest = std::max(highest, *v);
    }
    note_numbers(r.nested_relationships, name, highest);
  }
}

}  // namespace

// Each anchor becomes a drawing of its own, ordered by relationship id and then by place in the
// part. A part without bytes is passed over silently, one with broken markup after a warning, so
// one bad part doesn't cost the others.
std::vector<core::Drawing> read_kept_drawings(XlsbPackage& package, const std::vector<XlsbRelationship>& rels) {
  std::vector<const XlsbRelationship*> drawings;
  for (const XlsbRelationship& r : rels) {
    if (r.kind() == "drawing" && !r.external && !r.part.empty()) drawings.push_back(&r);
  }
  std::stable_sort(drawings.begin(), drawings.end(),
                   [](const XlsbRelationship* a, const XlsbRelationship* b) { return rid_before(a->id, b->id); });
  std::vector<core::Drawing> out;
  for (const XlsbRelationship* r : drawings) {
    auto bytes = package.bytes(r->part);
    if (!bytes) continue;
    auto anchors = scan_anchors(*bytes);
    if (!anchors) {
      warn("failed to parse drawing part " + r->part + ": XML error: " + anchors.error());
      continue;
    }
    if (anchors->empty()) continue;
    auto part_rels = package.relationships(r->part);
    const std::vector<XlsbRelationship> none;
    const std::vector<XlsbRelationship>& inner = part_rels ? *part_rels : none;
    for (ScannedAnchor& a : *anchors) {
      core::Drawing d;
      d.placement = a.placement;
      d.meta.hidden = false;
      core::RawDrawing raw;
      // A new set for each anchor, so that two anchors using the same chart both carry its tree
      // and neither depends on the other.
      std::set<std::string> visited;
      raw.relationships = follow(package, attribute_values(a.xml), inner, kFollowDepth, visited);
      raw.xml = std::move(a.xml);
      d.payload = std::move(raw);
      out.push_back(std::move(d));
    }
  }
  return out;
}

// Looks through the same item list that write_kept_drawings walks. That function does not test for
// a lack of kept drawings and would then write a drawing part without anchors.
bool has_kept_drawings(const core::Worksheet& sheet) {
  return std::any_of(sheet.drawings().items().begin(), sheet.drawings().items().end(),
                     [](const core::Drawing& d) { return d.kind() == core::DrawingKind::Raw; });
}

// A number above those of the kept parts, so that a new drawing part doesn't take the path of one
// of them. Gives 1 where there is none; at the top of the range it stays put instead of wrapping
// to 0.
std::uint64_t first_free_drawing_number(const core::Workbook& workbook) {
  std::uint64_t highest = 0;
  for (const core::Worksheet& sheet : workbook.worksheets()) {
    for (const core::DrawingEntry& e : sheet.drawings().collect_drawings()) {
      if (const auto* raw = std::get_if<core::RawDrawing>(&e.drawing->payload)) {
        // The targets are resolved from the folder that write_kept_drawings puts its parts in, so
        // both arrive at the same paths.
        note_numbers(raw->relationships, kDrawingFolderPart, highest);
      }
    }
  }
  return highest == UINT64_MAX ? highest : highest + 1;
}

opc::PackageResult<std::string> write_kept_drawings(const core::Worksheet& sheet, opc::ZipWriter& zip,
                                                    opc::PackageManifest& manifest, KeptPartsState& state) {
  const std::string path = "xl/drawings/drawing" + std::to_string(state.next_drawing++) + ".xml";
  // The relationship ids the anchors keep; an id a later anchor keeps for
  // another target takes a free id, in its text as well.
  std::map<std::string, std::string> taken;  // id -> what it relates to
  for (const core::Drawing& d : sheet.drawings().items()) {
    if (const auto* raw = std::get_if<core::RawDrawing>(&d.payload)) {
      // All ids are entered first with an empty value, meaning kept by some anchor but not yet
      // claimed. Thus free_id can't hand out an id that a later anchor still needs.
      for (const core::RawDrawingRelationship& r : raw->relationships) taken.try_emplace(r.id);
    }
  }
  std::uint64_t next_free = 1;
  auto free_id = [&] {
    while (taken.count("rId" + std::to_string(next_free))) ++next_free;
    return "rId" + std::to_string(next_free);
  };
  std::string text(kDrawingHead);
  std::vector<core::RawDrawingRelationship> relationships;
  for (const core::Drawing& d : sheet.drawings().items()) {
    const auto* raw = std::get_if<core::RawDrawing>(&d.payload);
    if (!raw) continue;
    std::string xml = raw->xml;
    for (const core::RawDrawingRelationship& r : raw->relationships) {
      // Two relationships are the same when type, target and the external flag agree. The key
      // holds line breaks and so is never empty, which keeps it apart from an unclaimed id.
      const std::string key = r.rel_type + '\n' + r.target + (r.external ? "\n1" : "\n0");
      std::string& held = taken[r.id];
      if (held.empty()) {
        held = key;
        relationships.push_back(r);
      } else if (held != key) {
        // Say two anchors both use rId1, for chart1.xml and chart2.xml, and rId2 is taken as well:
        // the second anchor gets rId3. The entry in taken is what reserves the id, as free_id just
        // looks for one.
        std::string id = free_id();
        taken[id] = key;
        replace_quoted(xml, r.id, id);
        relationships.push_back(r);
        relationships.back().id = std::move(id);
      }
    }
    text += xml;
  }
  text += kDrawingTail;
  TABVELL_TRY_VOID(opc::manifest_add_part(
      manifest, path, opc::part_content_type(opc::RelationshipKind::kDrawing, opc::PackageFormat::kXlsb)));
  TABVELL_TRY_VOID(zip.add(path, std::move(text)));
  Writer writer{zip, manifest, state};
  // The parts referred to are stored once the drawing part itself is declared and written; its
  // relationships come last, with the ids settled above. Linking the sheet to the returned path is
  // left to the caller.
  for (const core::RawDrawingRelationship& r : relationships) {
    if (r.external || !r.part_data) continue;
    TABVELL_TRY_VOID(writer.store(resolve_part_target(path, r.target), *r.part_data, r.nested_relationships));
  }
  for (const core::RawDrawingRelationship& r : relationships) {
    TABVELL_TRY_VOID(opc::add_preserved_relationship(manifest, path, r.id, r.rel_type, r.target, r.external));
  }
  return path;
}

}  // namespace tabvell::xlsb

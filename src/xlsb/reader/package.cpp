/*
 * Indexes a ZIP archive's entries by name, then answers lookups, reads and relationship queries
 * from that index. Control runs downwards: relationships() reads through bytes(), which drains
 * stream(), which locates its entry with find(). The two name maps are filled once, in open(), and
 * hold entry numbers of the archive kept beside them.
 */
#include "xlsb/reader/package.h"

#include "opc/diagnostics.h"
#include "opc/part_name.h"
#include "opc/relationships.h"

namespace tabvell::xlsb {
namespace {

// Only the bytes A to Z change, whatever the locale, so UTF-8 sequences pass through intact:
// "xl/Workbook.BIN" gives "xl/workbook.bin".
std::string folded(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::string_view XlsbRelationship::kind() const {
  const std::size_t slash = type.rfind('/');
  // The view points into `type`, so it must not outlive this relationship or a change to that
  // string.
  return slash == std::string::npos ? std::string_view(type) : std::string_view(type).substr(slash + 1);
}

XlsbResult<XlsbPackage> XlsbPackage::open(opc::ByteSource source) {
  auto archive = opc::ZipArchive::open(std::move(source));
  if (!archive) return Err(XlsbError::InvalidFormat("not a valid ZIP: " + archive.error().text()));
  XlsbPackage package;
  package.archive_ = std::move(*archive);
  const opc::ZipArchive& a = *package.archive_;
  // emplace keeps the first entry of a repeated key. With "A.bin" at 0 and "a.bin" at 1, "a.bin"
  // finds 1 exactly, while "A.BIN" falls back to 0.
  for (std::uint64_t i = 0; i < a.entry_count(); ++i) {
    const std::string name(a.entry_name(i));
    package.exact_.emplace(name, i);
    package.folded_.emplace(folded(name), i);
  }
  return package;
}

std::optional<std::uint64_t> XlsbPackage::find(std::string_view name) const {
  if (auto it = exact_.find(std::string(name)); it != exact_.end()) return it->second;
  if (auto it = folded_.find(folded(name)); it != folded_.end()) return it->second;
  return std::nullopt;
}

std::optional<opc::PartStream> XlsbPackage::stream(std::string_view name) {
  const auto index = find(name);
  if (!index) return std::nullopt;
  auto s = archive_->open_entry(*index, std::string(name));
  if (!s) return std::nullopt;
  return std::move(*s);
}

std::optional<std::string> XlsbPackage::bytes(std::string_view name) {
  auto s = stream(name);
  if (!s) return std::nullopt;
  auto all = s->read_all();
  if (!all) return std::nullopt;
  return std::move(*all);
}

Result<std::vector<XlsbRelationship>, std::string> XlsbPackage::relationships(std::string_view part) {
  std::vector<XlsbRelationship> out;
  const std::size_t slash = part.rfind('/');
  const std::string folder(slash == std::string_view::npos ? std::string_view() : part.substr(0, slash));
  const std::string file(slash == std::string_view::npos ? part : part.substr(slash + 1));
  // "xl/workbook.bin" gives "xl/_rels/workbook.bin.rels"; a part at the root, "a.bin", gives
  // "_rels/a.bin.rels" without a leading slash.
  const std::string rels_name = folder.empty() ? "_rels/" + file + ".rels" : folder + "/_rels/" + file + ".rels";
  auto text = bytes(rels_name);
  if (!text) return out;
  auto source = opc::part_name_from_path(part);
  if (!source) return out;
  opc::PackageDiagnostics diagnostics;
  auto parsed = opc::parse_relationships_xml(*text, &*source, diagnostics);
  if (!parsed) {
    const opc::PackageError& e = parsed.error();
    return Err(e.xml_error() ? opc::xml_error_text(*e.xml_error()) : e.text());
  }
  out.reserve(parsed->relationships.size());
  for (opc::Relationship& rel : parsed->relationships) {
    XlsbRelationship r;
    r.external = rel.resolved.is_external();
    // An external target leaves `part` empty too, so `external` tells it from an unresolved one.
    if (rel.resolved.is_internal()) r.part = std::string(rel.resolved.part().zip_path());
    r.id = std::move(rel.id);
    r.type = std::move(rel.rel_type);
    r.target = std::move(rel.target);
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace tabvell::xlsb

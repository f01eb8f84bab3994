#include "ooxml/reader/kept_parts.h"

#include "base/log.h"
#include "base/unicode.h"
#include "ooxml/reader/xml_part.h"

namespace tabvell::ooxml {
namespace {

using opc::RelationshipKind;

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Parts are kept below a kept part this deep at most: the trees real files
// have are two or three levels deep.
constexpr int kMaxDepth = 16;

}  // namespace

bool is_kept_sheet_relationship(const opc::Relationship& rel) {
  switch (opc::relationship_kind_of(rel)) {
    case RelationshipKind::kHyperlink:
    case RelationshipKind::kTable:
    case RelationshipKind::kComments:
    case RelationshipKind::kVmlDrawing:
    case RelationshipKind::kCtrlProp:
    case RelationshipKind::kDrawing:
      return false;
    default:
      break;
  }
  // Comment threads too are kept as read: a save writes them while the
  // notes they belong to stand.
  return true;
}

bool is_kept_workbook_relationship(const opc::Relationship& rel) {
  // The calculation chain is rebuilt by whoever calculates next; a shared
  // workbook's revision log names sheets by ids a save gives anew.
  return !ends_with(rel.rel_type, "/calcChain") && !ends_with(rel.rel_type, "/revisionHeaders") &&
         !ends_with(rel.rel_type, "/usernames");
}

opc::PackageResult<void> KeptPartCollector::keep_package_relationships(std::string_view workbook) {
  workbook_ = ascii_to_lower(opc::trim_leading_slashes(workbook));
  TABVELL_TRY(rels, opc::read_part_relationships(package_, nullptr, false));
  for (const opc::Relationship& rel : rels->relationships) {
    if (opc::relationship_kind_of(rel) != RelationshipKind::kOfficeDocument) keep(rel, kept_.package_relationships);
  }
  return {};
}

void KeptPartCollector::keep(const opc::Relationship& rel, std::vector<KeptRelationship>& into) {
  KeptRelationship kept;
  kept.id = rel.id;
  kept.rel_type = rel.rel_type;
  kept.target = rel.target;
  if (rel.resolved.is_external()) {
    kept.external = true;
    into.push_back(std::move(kept));
    return;
  }
  if (!rel.resolved.is_internal() || !opc::contains_part(package_, rel.resolved.part())) return;
  kept.part.assign(rel.resolved.part().zip_path());
  if (!read_part(kept.part, rel.rel_type, 0)) return;
  into.push_back(std::move(kept));
}

bool KeptPartCollector::read_part(const std::string& path, std::string_view rel_type, int depth) {
  const std::string folded = ascii_to_lower(path);
  if (failed_.count(folded) != 0 || folded == workbook_) return false;
  const auto named = opc::part_name_from_path(path);
  const auto type = named ? opc::content_type_for(package_.content_types, *named) : std::nullopt;
  const std::string content_type = type ? std::string(*type) : std::string("application/octet-stream");
  // A part the writers make from the model, reached by a relationship of
  // another kind, is kept as a name and a type only: a save leads such a
  // relationship to its own part of that name, or drops it, and never
  // writes the part read (which the workbook's own reading took in, and
  // which may be large). Read whole only once a relationship needs it so.
  const bool as_read = opc::kept_as_read(rel_type, content_type);
  if (const auto shallow = unread_.find(folded); shallow != unread_.end()) {
    if (!as_read) return true;
    const std::size_t at = shallow->second;
    unread_.erase(shallow);
    std::optional<KeptPart> part = read_whole(path, folded, content_type, depth);
    if (!part) return false;
    kept_.parts[at] = std::move(*part);
    return true;
  }
  if (!seen_.insert(folded).second) return true;
  if (!named) return fail(path, folded, named.error());
  if (!as_read) {
    unread_.emplace(folded, kept_.parts.size());
    kept_.parts.push_back(KeptPart{path, content_type, {}, {}});
    return true;
  }
  std::optional<KeptPart> part = read_whole(path, folded, content_type, depth);
  if (!part) return false;
  kept_.parts.push_back(std::move(*part));
  return true;
}

std::optional<KeptPart> KeptPartCollector::read_whole(const std::string& path, const std::string& folded,
                                                      const std::string& content_type, int depth) {
  KeptPart part;
  part.path = path;
  part.content_type = content_type;
  auto name = opc::part_name_from_path(path);
  auto bytes = name ? opc::read_part(package_, *name) : opc::PackageResult<std::string>(Err(name.error()));
  if (!bytes) {
    fail(path, folded, bytes.error());
    return std::nullopt;
  }
  part.bytes = std::move(*bytes);
  auto rels = opc::relationships_for_path(package_, path);
  if (!rels) {
    fail(path, folded, rels.error());
    return std::nullopt;
  }
  for (const opc::Relationship& rel : (*rels)->relationships) {
    if (depth >= kMaxDepth) break;
    KeptRelationship child;
    child.id = rel.id;
    child.rel_type = rel.rel_type;
    child.target = rel.target;
    if (rel.resolved.is_external()) {
      child.external = true;
    } else if (rel.resolved.is_internal() && opc::contains_part(package_, rel.resolved.part())) {
      child.part.assign(rel.resolved.part().zip_path());
      if (!read_part(child.part, rel.rel_type, depth + 1)) continue;
    } else {
      continue;  // nothing to lead to
    }
    part.relationships.push_back(std::move(child));
  }
  return part;
}

bool KeptPartCollector::fail(const std::string& path, const std::string& folded, const opc::PackageError& error) {
  failed_.insert(folded);
  log(LogLevel::kWarn, kReaderLogTarget,
      "part " + path + " cannot be read (" + error.display() + "); it is not kept for the next save");
  lost_.push_back("the part " + path + " cannot be read and is not saved");
  return false;
}

}  // namespace tabvell::ooxml

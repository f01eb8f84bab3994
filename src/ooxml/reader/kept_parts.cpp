#include "ooxml/reader/kept_parts.h"

#include "base/log.h"
#include "base/unicode.h"
#include "ooxml/reader/xml_part.h"

namespace tabvell::ooxml {
namespace {

using opc::RelationshipKind;

// Relationship types of the comments that the part kinds table does not
// name. (An ActiveX control's part is kept as read, with the entry of the
// controls block that names it.)
constexpr std::string_view kDrawingLayerTypes[] = {
    "http://schemas.microsoft.com/office/2017/10/relationships/threadedComment",
};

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
  for (const std::string_view t : kDrawingLayerTypes) {
    if (rel.rel_type == t) return false;
  }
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
  if (!read_part(kept.part, 0)) return;
  into.push_back(std::move(kept));
}

bool KeptPartCollector::read_part(const std::string& path, int depth) {
  const std::string folded = ascii_to_lower(path);
  if (failed_.count(folded) != 0 || folded == workbook_) return false;
  if (!seen_.insert(folded).second) return true;
  auto fail = [&](const opc::PackageError& error) {
    failed_.insert(folded);
    log(LogLevel::kWarn, kReaderLogTarget,
        "part " + path + " cannot be read (" + error.display() + "); it is not kept for the next save");
    return false;
  };
  auto name = opc::part_name_from_path(path);
  if (!name) return fail(name.error());
  const auto type = opc::content_type_for(package_.content_types, *name);
  KeptPart part;
  part.path = path;
  part.content_type = type ? std::string(*type) : std::string("application/octet-stream");
  auto bytes = opc::read_part(package_, *name);
  if (!bytes) return fail(bytes.error());
  part.bytes = std::move(*bytes);
  auto rels = opc::relationships_for_path(package_, path);
  if (!rels) return fail(rels.error());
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
      if (!read_part(child.part, depth + 1)) continue;
    } else {
      continue;  // nothing to lead to
    }
    part.relationships.push_back(std::move(child));
  }
  kept_.parts.push_back(std::move(part));
  return true;
}

}  // namespace tabvell::ooxml

#include "xlsb/reader/package.h"

#include "opc/diagnostics.h"
#include "opc/part_name.h"
#include "opc/relationships.h"

namespace tabvell::xlsb {

std::string_view XlsbRelationship::kind() const {
  const std::size_t slash = type.rfind('/');
  return slash == std::string::npos ? std::string_view(type) : std::string_view(type).substr(slash + 1);
}

XlsbResult<opc::OpcPackage> open_xlsb_package(opc::ByteSource source) {
  auto archive = opc::ZipArchive::open(std::move(source));
  if (!archive) return Err(XlsbError::InvalidFormat("not a valid ZIP: " + archive.error().text()));
  auto package = opc::open_package(std::move(*archive), false, opc::ContentTypesNeed::kOptional);
  if (!package) return Err(XlsbError::InvalidFormat("not a valid ZIP: " + package.error().text()));
  return std::move(*package);
}

Result<std::vector<XlsbRelationship>, std::string> read_xlsb_relationships(opc::OpcPackage& package,
                                                                           std::string_view part) {
  std::vector<XlsbRelationship> out;
  auto source = opc::part_name_from_path(part);
  if (!source) return out;
  auto rels_name = opc::relationships_part_name(&*source);
  if (!rels_name || !opc::contains_part(package, *rels_name)) return out;
  auto text = opc::read_part(package, *rels_name);
  if (!text) return out;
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
    if (rel.resolved.is_internal()) r.part = std::string(rel.resolved.part().zip_path());
    r.id = std::move(rel.id);
    r.type = std::move(rel.rel_type);
    r.target = std::move(rel.target);
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace tabvell::xlsb

// The loader's collection of what a package holds beyond the model: the
// parts the package, the workbook part, the worksheets and their tables
// relate to that nothing reads (document properties, pivot tables and
// caches, external links, embedded objects, custom XML, connections, query
// tables, printer settings, ...), each read once with its content type and
// its own relationships, and every part those lead to in turn. The writer
// puts them back unchanged (ooxml/kept_from_file.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "opc/package.h"
#include "ooxml/kept_from_file.h"

namespace tabvell::ooxml {

// Whether a relationship of a worksheet part leads to something kept as read
// rather than read into the model or left to the drawing layer (hyperlinks,
// tables, drawings, notes, VML, controls).
bool is_kept_sheet_relationship(const opc::Relationship& rel);
// The same for the workbook part's relationships the loader does not read
// (the calculation chain, rebuilt by whoever calculates next, is not kept).
bool is_kept_workbook_relationship(const opc::Relationship& rel);

class KeptPartCollector {
 public:
  explicit KeptPartCollector(opc::OpcPackage& package) : package_(package) {}

  // Keeps the package's own relationships (document properties, a
  // thumbnail, ...), all but those to the workbook part read (zip path
  // `workbook`), whatever their type says: that part and what it relates
  // to are the model's, and no kept relationship leads to it.
  opc::PackageResult<void> keep_package_relationships(std::string_view workbook);

  // The relationship as kept, reading the part it leads to (and every part
  // that one relates to, once each) into the collection. Nothing is kept of
  // an internal target the package does not hold, or of a part that cannot
  // be read (reported as a warning): the model never needed it.
  void keep(const opc::Relationship& rel, std::vector<KeptRelationship>& into);

  KeptPackage& kept() { return kept_; }
  // The parts that could not be read, each in the words of a save's warning:
  // no save writes them.
  std::vector<std::string> take_lost() { return std::move(lost_); }

 private:
  // The part a relationship of `rel_type` leads to, kept; false (reported)
  // when it cannot be read.
  bool read_part(const std::string& path, std::string_view rel_type, int depth);
  // The part with its bytes and what it relates to; none (reported) when
  // it cannot be read.
  std::optional<KeptPart> read_whole(const std::string& path, const std::string& folded,
                                     const std::string& content_type, int depth);
  // Reports the part as not kept; false.
  bool fail(const std::string& path, const std::string& folded, const opc::PackageError& error);

  opc::OpcPackage& package_;
  KeptPackage kept_;
  std::unordered_set<std::string> seen_;    // lower-cased paths read or being read
  // Parts kept as a name and a type only (see read_part), by lower-cased
  // path: their place in the collection.
  std::unordered_map<std::string, std::size_t> unread_;
  std::string workbook_;                    // lower-cased path of the workbook part read
  std::unordered_set<std::string> failed_;  // lower-cased paths that could not be read
  std::vector<std::string> lost_;
};

}  // namespace tabvell::ooxml

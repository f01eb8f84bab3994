// Part names: the validated absolute names ("/xl/workbook.xml") by which the
// parts of an OPC package are addressed, with the rules a text must meet to
// be one, the conversion of zip item names and paths into part names, and the
// resolution of a relationship's target against its source part.
//
// Part names compare and hash without regard to ASCII case (A-Z only); the
// stored text keeps its spelling, with no percent-decoding and no Unicode
// normalisation.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "opc/package_error.h"

namespace tabvell::opc {

class PartName;
namespace detail {
PartName make_part_name(std::string text);
}

class PartName {
 public:
  const std::string& str() const { return text_; }
  std::string_view view() const { return text_; }
  // The zip item name: the text without its leading "/".
  std::string_view zip_path() const { return std::string_view(text_).substr(1); }

  // Equal when the texts have the same bytes after folding A-Z to a-z.
  friend bool operator==(const PartName& a, const PartName& b);

 private:
  friend PartName detail::make_part_name(std::string text);
  explicit PartName(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// Hash agreeing with the case-insensitive equality.
std::size_t part_name_hash(std::string_view text);
struct PartNameHash {
  std::size_t operator()(const PartName& name) const { return part_name_hash(name.view()); }
};

// Byte order of the texts with ASCII letters folded to lower case (a prefix
// first): the order in which written output lists part names.
bool folded_less(std::string_view a, std::string_view b);

// Validating constructors: the segment rules, then the character rules.
PackageResult<PartName> part_name_new(std::string_view text);
PackageResult<PartName> part_name_from_string(std::string text);
// A zip item name as a part name. Lenient: backslashes become "/", and only
// the segment rules apply. Strict: an item name that begins with "/" or holds
// a backslash fails, and the character rules apply too.
PackageResult<PartName> part_name_from_zip_item(std::string_view item_name, bool lenient);
// A path the program built ("xl/worksheets/sheet1.xml"): the lenient form.
PackageResult<PartName> part_name_from_path(std::string_view path);

PackageResult<void> check_part_name_segments(std::string_view text);
// `text` begins with "/".
PackageResult<void> check_part_name_chars(std::string_view text);
// The display text of the character-rule failure of a name admitted
// leniently, or nothing when the name passes.
std::optional<std::string> part_name_char_problem(const PartName& name);

// The text after all leading "/" characters.
std::string_view trim_leading_slashes(std::string_view text);
// "&", "<", ">" and '"' as entities; apostrophes unchanged.
std::string xml_escape(std::string_view text);

// Resolves the Target of an internal relationship against its source part
// (nullptr: the package root). The strict flavour refuses backslashes and
// applies the character rules to the result.
PackageResult<PartName> resolve_relationship_target(const PartName* source, std::string_view target,
                                                 bool lenient);
// The same for zip paths: source "xl/worksheets/sheet1.xml" (empty: the
// package root) and target "../media/image1.png" give "xl/media/image1.png".
// Always lenient.
PackageResult<std::string> resolve_target_zip_path(std::string_view source_path,
                                                std::string_view target);

}  // namespace tabvell::opc

template <>
struct std::hash<tabvell::opc::PartName> : tabvell::opc::PartNameHash {};

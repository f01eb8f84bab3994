// Attribute values of the package XML parts: the exact rules by which an attribute's
// text becomes a number or a flag, the `_xHHHH_` escapes of SpreadsheetML
// text, and the one way every part reader walks a tag's attributes. Shared by
// the styles, shared-strings, theme, table and worksheet readers so that a
// value reads the same wherever it stands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/xml/reader.h"

namespace tabvell::ooxml {

// Unsigned decimal integers: an optional "+" then ASCII digits, nothing else
// (no blanks, no "-"), within the type's range; anything else gives none.
std::optional<std::uint64_t> parse_u64_attr(std::string_view text);
std::optional<std::uint32_t> parse_u32_attr(std::string_view text);
std::optional<std::uint8_t> parse_u8_attr(std::string_view text);
// Signed: an optional "+" or "-" then digits, within -32768..32767.
std::optional<std::int16_t> parse_i16_attr(std::string_view text);
// An optional "+" then hexadecimal digits of either case, at most FFFF.
std::optional<std::uint16_t> parse_hex_u16_attr(std::string_view text);

// A decimal floating-point number (optional sign, fraction and exponent).
// Only finite values are readable: "INF", "NaN" and literals beyond the
// double range give none, so no infinity or NaN ever enters a style, a tint
// or a font size from a file.
std::optional<double> parse_double_attr(std::string_view text);

// xsd:boolean: "true" and "1" are true, "false" and "0" false; any other text
// is no boolean, and the caller keeps the attribute's default. This is the
// rule for every flag attribute of the package XML parts.
std::optional<bool> parse_xsd_bool(std::string_view text);
inline bool xsd_bool_or(std::string_view text, bool fallback) {
  return parse_xsd_bool(text).value_or(fallback);
}
// The workbook part's flags: xsd:boolean, and "true" in any letter case too.
bool parse_bool_attr(std::string_view text);

// Replaces each "_x" + four hexadecimal digits + "_" naming a non-surrogate
// code point by that character; everything else (an incomplete escape,
// "_X", a surrogate) is kept as written. Works on text already XML-unescaped.
std::string decode_xstring_escapes(std::string_view text);
// The same in place; a text without "_x" is left untouched at no cost.
void decode_xstring_escapes_in_place(std::string& text);

// Walks the attributes of the reader's current tag: f(local name, value) for
// each, in document order. A repeat of a name already given in the tag is
// skipped (the first occurrence counts), and so is a value that cannot be
// unescaped (an undefined entity): it counts as absent. The value view lives
// until the next attribute is unescaped.
template <class F>
void for_each_attribute(const xml::Reader& reader, std::string& scratch, F&& f) {
  for (const xml::Attribute& attr : reader.attributes()) {
    if (attr.duplicate) continue;
    auto value = attr.value(scratch);
    if (!value || value->unknown_entity) continue;
    f(attr.local_name(), value->text);
  }
}

// The options every XML part reader starts from: repeated attributes and
// undefined entities are left to the reader (skipped or reported by it)
// instead of ending the read.
inline xml::Options part_reader_options() {
  xml::Options o;
  o.allow_duplicate_attributes = true;
  o.allow_unknown_entities = true;
  return o;
}

}  // namespace tabvell::ooxml

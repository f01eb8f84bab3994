// What the XLSX part writers share: the escaping of the texts they write, the
// number and reference texts of SpreadsheetML, the namespaces, and the
// relationship records a part hands back to the package writer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/xml/writer.h"
#include "core/address.h"
#include "core/color.h"
#include "xlsx/xlsx_error.h"

namespace tabvell::xlsx {

template <class T>
using WriteResult = Result<T, XlsxError>;

inline constexpr std::string_view kMainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr std::string_view kRelationshipsNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// A writer whose element text and attribute values come back unchanged from
// any reader: the five entities, "_xHHHH_" for what XML cannot hold (with a
// literal escape protected), carriage returns and, in attributes, tabs and
// line breaks as character references.
inline xml::Writer part_xml_writer() {
  return xml::Writer(xml::WriterOptions{xml::kXStringText, xml::kXStringAttribute});
}
// Formula texts: escaped like other text, except that a literal "_xHHHH_"
// stays as written, as formulas have always been stored.
inline constexpr xml::Escape kFormulaText =
    xml::Escape::kQuote | xml::Escape::kApostrophe | xml::Escape::kXString | xml::Escape::kCarriageReturn;
inline constexpr xml::Escape kFormulaAttribute =
    xml::Escape::kQuote | xml::Escape::kApostrophe | xml::Escape::kBreaks | xml::Escape::kXString;
class ExternalLinks;

// A formula's text as the format stores it: calls of functions newer than
// the binary format carry their "_xlfn." prefix, and other workbooks named
// by their path are named by the number `links` gives them (when given).
// `scratch` holds the text when it had to be changed.
std::string_view stored_formula_text(std::string_view text, std::string& scratch,
                                     const ExternalLinks* links = nullptr);
// The element `name` holding the stored text of a formula.
void write_formula_element(xml::Writer& w, std::string_view name, std::string_view text,
                           const ExternalLinks* links = nullptr);

// A relationship of a part being written: Id "rId" + number, Type URI,
// Target relative to the part's folder (or the external address).
struct PartRelationship {
  std::string id;
  std::string type;
  std::string target;
  bool external = false;
  // Kept from the package read: dropped (with a warning) rather than failing
  // the save when its target is not in the package.
  bool preserved = false;
};

// "rId" + the number.
std::string relationship_id(std::uint64_t number);
// The number N of an id "rId" + N (an optional "+" before the digits; within
// 64 bits); none for any other id.
std::optional<std::uint64_t> relationship_id_number(std::string_view id);

// --- number and reference texts ----------------------------------------------

// A double as xsd:double: the shortest text that reads back the same value,
// without exponent; "NaN", "INF" and "-INF" for the values that are no number.
void append_xsd_double(std::string& out, double value);
std::string xsd_double(double value);
// Four upper-case hexadecimal digits (password hashes).
std::string hex4(std::uint16_t value);
// Column letters of a 0-based column, appended ("A" .. "XFD").
void append_column_letters(std::string& out, std::uint16_t col);
// "B3": letters and the 1-based row, without "$".
void append_cell_ref(std::string& out, std::uint32_t row, std::uint16_t col);
std::string cell_ref(std::uint32_t row, std::uint16_t col);
// A range as A1 text: one address for a single cell, else two joined by ":",
// "$" where a corner carries absolute flags.
std::string range_ref(const core::CellRange& range);
// The A1 texts of the ranges joined by one blank.
std::string sqref(std::span<const core::CellRange> ranges);

// How an automatic colour is written: `auto="1"` in run fonts, the system
// colour `indexed="64"` elsewhere.
enum class AutoColor : std::uint8_t { kIndexed64, kAutoAttribute };
// A self-closing element of the given name whose attributes describe the
// colour (RGB and ARGB: rgb; theme: theme and, when not 0, tint; indexed:
// indexed).
void write_color_element(xml::Writer& w, std::string_view name, const core::Color& color,
                         AutoColor automatic = AutoColor::kIndexed64);

}  // namespace tabvell::xlsx

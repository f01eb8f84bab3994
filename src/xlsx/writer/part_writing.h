// What the XLSX part writers share: the escaping of the texts they write, the
// number and reference texts of SpreadsheetML and its namespace (with the
// relationship records every package part writer uses).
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
#include "core/font_enums.h"
#include "ooxml/kept_from_file.h"
#include "ooxml/kept_markup.h"
#include "ooxml/writer/kept_parts.h"
#include "ooxml/writer/xml_parts.h"
#include "xlsx/xlsx_error.h"

namespace tabvell::xlsx {

template <class T>
using WriteResult = Result<T, XlsxError>;

// Where the writer's warnings are logged.
inline constexpr std::string_view kWriterLogTarget = "tabvell_xlsx::writer";
inline constexpr std::string_view kMainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
using ooxml::kRelationshipsNamespace;
using ooxml::part_xml_writer;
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

using ooxml::PartRelationship;
using ooxml::relationship_id;
using ooxml::relationship_id_number;

// What the part writers take of the markup and parts kept from the package
// read.
using ooxml::KeptAttribute;
using ooxml::KeptElement;
using ooxml::KeptSave;
using ooxml::KeptSheet;
using ooxml::KeptTable;
using ooxml::KeptWorkbookMarkup;
using ooxml::next_relationship_number;
using ooxml::renumbered;
using ooxml::SheetSlot;
using ooxml::stated;
using ooxml::ValueMetadataCell;
using ooxml::write_kept_attributes;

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
// colour (RGB and ARGB: rgb; theme: theme and, when not 0 and a number,
// tint; indexed: indexed).
void write_color_element(xml::Writer& w, std::string_view name, const core::Color& color,
                         AutoColor automatic = AutoColor::kIndexed64);

// A font's properties as the styles part (the children of `font`) and
// rich-text runs (those of `rPr`) write them: one order, one form of each,
// and nothing for what is absent.
struct FontProperties {
  std::optional<bool> bold, italic;  // false: val="0"
  bool strikethrough = false, condense = false, extend = false, outline = false, shadow = false;
  core::UnderlineStyle underline = core::UnderlineStyle::None;
  std::optional<core::FontVerticalAlign> vertical_align;
  std::optional<double> size;  // written only when it is a number
  const core::Color* color = nullptr;  // automatic: auto="1"
  const std::string* name = nullptr;
  std::optional<std::uint8_t> family;  // as stored
  std::optional<std::uint8_t> charset;
  const std::string* scheme = nullptr;
};
// `name_element`: "name" in a font of the styles part, "rFont" in a run.
void write_font_properties(xml::Writer& w, const FontProperties& font, std::string_view name_element);

}  // namespace tabvell::xlsx

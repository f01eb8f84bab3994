/*
 * Turns SpreadsheetML colour attributes and the children of an `rPr` into core values. The caller
 * holds the run font as an optional: it must contain a font before the first property arrives,
 * each property call then writes into it, and the finishing call moves the result out and empties
 * it for the next run. Colours are read by one shared routine that gathers the attributes first
 * and picks a winner afterwards.
 */
#include "ooxml/reader/run_font.h"

#include "ooxml/attribute_values.h"
#include "ooxml/style_vocabulary.h"

namespace tabvell::ooxml {

namespace {

// The unescaped `val` of the current tag, copied; none when absent or not
// unescapable.
std::optional<std::string> val_text(const xml::Reader& reader, std::string& scratch) {
  std::optional<std::string> out;
  for_each_attribute(reader, scratch, [&](std::string_view name, std::string_view value) {
    // The first `val` wins; a later one is passed over.
    if (name == "val" && !out) out.emplace(value);
  });
  return out;
}

// Matches exact, case-sensitive names. None for any other name also clears an alignment set
// earlier in the run.
std::optional<core::FontVerticalAlign> vertical_align_from_name(std::string_view name) {
  if (name == "baseline") return core::FontVerticalAlign::Baseline;
  if (name == "superscript") return core::FontVerticalAlign::Superscript;
  if (name == "subscript") return core::FontVerticalAlign::Subscript;
  return std::nullopt;
}

}  // namespace

core::Color read_color_attributes(const xml::Reader& reader, std::string& scratch, RgbAlpha alpha) {
  std::optional<core::Color> rgb;
  // The seen flags are apart from the values so that the first occurrence counts even when it is
  // unreadable; a later duplicate cannot fill the gap.
  bool rgb_seen = false;
  std::optional<std::uint8_t> theme, indexed;
  std::optional<double> tint;
  bool theme_seen = false, indexed_seen = false, tint_seen = false;
  for_each_attribute(reader, scratch, [&](std::string_view name, std::string_view value) {
    if (name == "rgb") {
      if (rgb_seen) return;
      rgb_seen = true;
      rgb = core::color_from_hex(value);
      // With kDrop, "80FF0000" becomes plain FF0000; a six-digit value has no alpha and passes
      // through unchanged.
      if (rgb && rgb->type == core::Color::Type::Argb && alpha == RgbAlpha::kDrop) {
        rgb = core::Color::rgb(rgb->r, rgb->g, rgb->b);
      }
    } else if (name == "theme") {
      if (theme_seen) return;
      theme_seen = true;
      theme = parse_u8_attr(value);
    } else if (name == "indexed") {
      if (indexed_seen) return;
      indexed_seen = true;
      indexed = parse_u8_attr(value);
    } else if (name == "tint") {
      if (tint_seen) return;
      tint_seen = true;
      tint = parse_double_attr(value);
    }
  });
  // Chosen only after the loop, so attribute order does not matter: an unreadable `rgb` beside
  // theme="4" tint="0.5" gives theme 4 at tint 0.5. The tint is dropped for the other kinds.
  if (rgb) return *rgb;
  if (theme) return core::Color::theme(*theme, tint.value_or(0.0));
  if (indexed) return core::Color::indexed(*indexed);
  return core::Color::automatic();
}

void read_run_font_property(std::string_view local_name, const xml::Reader& reader,
                            std::optional<core::RunFont>& font, std::string& scratch) {
  if (!font) return;
  core::RunFont& f = *font;
  // b, i and strike: a missing or unreadable `val` means the element's
  // default, which is "on".
  auto flag = [&] {
    const auto val = val_text(reader, scratch);
    return val ? xsd_bool_or(*val, true) : true;
  };
  // One- and two-letter names end here, known or not; only longer names reach the comparisons
  // below.
  switch (local_name.size()) {
    case 1:
      if (local_name == "b") f.bold = flag();
      else if (local_name == "i") f.italic = flag();
      else if (local_name == "u") {
        // A `u` without `val`, or with a name not in the table, is single.
        const auto val = val_text(reader, scratch);
        f.underline = val ? parse_underline(*val).value_or(core::UnderlineStyle::Single) : core::UnderlineStyle::Single;
      }
      return;
    case 2:
      if (local_name == "sz") {
        const auto val = val_text(reader, scratch);
        // An unreadable size stores none, replacing a size set before, unlike a colour.
        f.size = val ? parse_double_attr(*val) : std::nullopt;
      }
      return;
    default: break;
  }
  if (local_name == "strike") {
    f.strikethrough = flag();
  } else if (local_name == "vertAlign") {
    const auto val = val_text(reader, scratch);
    f.vertical_align = val ? vertical_align_from_name(*val) : std::nullopt;
  } else if (local_name == "rFont") {
    // An escaped string: "_xHHHH_" stands for a character XML cannot hold.
    f.name = val_text(reader, scratch);
    if (f.name) decode_xstring_escapes_in_place(*f.name);
  } else if (local_name == "family" || local_name == "charset") {
    const auto val = val_text(reader, scratch);
    // Must fit eight bits: "255" is kept, "256" gives none.
    std::optional<std::uint8_t> v = val ? parse_u8_attr(*val) : std::nullopt;
    (local_name == "family" ? f.family : f.charset) = v;
  } else if (local_name == "scheme") {
    f.scheme = val_text(reader, scratch);
  } else if (local_name == "color") {
    // A colour element that names no colour (no attribute, or `auto` only)
    // never replaces one set before.
    const core::Color c = read_color_element(reader, scratch);
    if (!core::color_eq(c, core::Color::automatic())) f.color = c;
  }
}

std::optional<core::RunFont> finish_run_font(std::optional<core::RunFont>& font) {
  std::optional<core::RunFont> out;
  if (font && !(*font == core::RunFont{})) out = std::move(font);
  // A moved-from optional still holds a value, so the reset is needed to keep this run's leftovers
  // out of the next.
  font.reset();
  return out;
}

}  // namespace tabvell::ooxml

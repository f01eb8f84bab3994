#include "ooxml/theme.h"

#include <algorithm>
#include <array>

#include "base/number_text.h"
#include "core/color.h"
#include "core/workbook.h"
#include "ooxml/attribute_values.h"
#include "ooxml/default_theme.h"
#include "ooxml/remembered.h"

namespace tabvell::ooxml {
namespace {

// The theme index of a scheme slot element, or -1.
int slot_index(std::string_view name) {
  static constexpr std::array<std::string_view, 12> kSlots = {
      "lt1", "dk1", "lt2", "dk2", "accent1", "accent2", "accent3", "accent4", "accent5", "accent6", "hlink", "folHlink"};
  for (std::size_t i = 0; i < kSlots.size(); ++i) {
    if (kSlots[i] == name) return static_cast<int>(i);
  }
  return -1;
}

std::optional<core::Rgb> read_scheme_color(const xml::Reader& reader, std::string& scratch) {
  std::optional<std::string> val, last;
  for_each_attribute(reader, scratch, [&](std::string_view name, std::string_view value) {
    if (name == "val" && !val) val.emplace(value);
    else if (name == "lastClr" && !last) last.emplace(value);
  });
  if (val) {
    if (auto c = parse_theme_hex_color(*val)) return c;
  }
  if (last) return parse_theme_hex_color(*last);
  return std::nullopt;
}

}  // namespace

const ThemeColors& default_theme_colors() { return core::default_theme_palette(); }

const ThemeColors& theme_colors_of(const core::Workbook& workbook) {
  return workbook.theme_palette ? *workbook.theme_palette : core::default_theme_palette();
}

std::optional<core::Rgb> parse_theme_hex_color(std::string_view text) {
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() < 6) return std::nullopt;
  // Eight hex digits are AARRGGBB; any other text of six or more bytes is
  // read from its first six.
  if (text.size() == 8 && std::all_of(text.begin(), text.end(), [](char c) { return hex_digit_value(c) >= 0; })) {
    text.remove_prefix(2);
  }
  // Any non-ASCII byte among the six fails as a hex digit, so a cut inside a
  // multi-byte character never yields a colour.
  const auto r = core::color_hex_byte(text[0], text[1]);
  const auto g = core::color_hex_byte(text[2], text[3]);
  const auto b = core::color_hex_byte(text[4], text[5]);
  if (!r || !g || !b) return std::nullopt;
  return core::Rgb{*r, *g, *b};
}

opc::PackageResult<ThemeRead> read_theme_colors(std::string part) {
  ThemeColors colors = default_theme_colors();
  {
    xml::Reader reader(part, part_reader_options());
    std::string scratch;
    // Depth of the open `themeElements` (0: none), of the main `clrScheme`
    // (0: none), and the slot being read.
    std::size_t elements_depth = 0;
    std::size_t scheme_depth = 0;
    int slot = -1;
    auto on_start = [&](std::string_view name) {
      if (name == "themeElements") {
        if (elements_depth == 0) elements_depth = reader.depth();
      } else if (name == "clrScheme") {
        // Only the scheme directly inside themeElements is the theme's own.
        if (elements_depth != 0 && scheme_depth == 0 && reader.depth() == elements_depth + 1) {
          scheme_depth = reader.depth();
        }
      } else if (scheme_depth != 0) {
        if (const int i = slot_index(name); i >= 0) {
          slot = i;
        } else if (slot >= 0 && (name == "srgbClr" || name == "sysClr")) {
          if (auto c = read_scheme_color(reader, scratch)) colors[static_cast<std::size_t>(slot)] = *c;
        }
      }
    };
    auto on_end = [&](std::string_view name) {
      if (slot_index(name) >= 0) {
        slot = -1;
      } else if (name == "clrScheme" && scheme_depth != 0 && reader.depth() == scheme_depth) {
        scheme_depth = 0;
        slot = -1;
      } else if (name == "themeElements" && elements_depth != 0 && reader.depth() == elements_depth) {
        elements_depth = 0;
      }
    };
    for (;;) {
      auto next = reader.next();
      if (!next) return Err(opc::PackageError::Xml(next.error()));
      const xml::Event& e = *next;
      if (e.kind == xml::EventKind::kEndOfInput) break;
      if (e.kind == xml::EventKind::kStartElement) {
        on_start(e.local_name());
      } else if (e.kind == xml::EventKind::kEmptyElement) {
        // depth() does not count an empty element itself, so an empty
        // clrScheme or themeElements opens nothing here.
        on_start(e.local_name());
        on_end(e.local_name());
      } else if (e.kind == xml::EventKind::kEndElement) {
        on_end(e.local_name());
      }
    }
  }
  return ThemeRead{colors, std::move(part)};
}

std::string_view theme_part_text(const core::Workbook& workbook) {
  if (const std::string* kept = remembered_theme_xml(workbook)) return *kept;
  return kDefaultThemeXml;
}

}  // namespace tabvell::ooxml

// libFuzzer target for the styles and shared strings readers (and the theme
// and table readers, which share their attribute rules): arbitrary bytes must
// read or fail with an XML error, never crash or hang. A stylesheet that
// reads is also written back through the registry and must read again with
// its cell formats intact. Shared strings read through the fast path of
// common items and through the XML events must give the same table.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "bridge/style_table.h"
#include "core/conditional_format.h"
#include "core/workbook.h"
#include "xlsx/reader/shared_strings_part.h"
#include "xlsx/reader/table_part.h"
#include "ooxml/theme.h"
#include "xlsx/styles/styles_reader.h"
#include "xlsx/styles/styles_writer.h"

namespace {

namespace xlsx = tabvell::xlsx;
namespace ooxml = tabvell::ooxml;
namespace core = tabvell::core;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void styles_round_trip(const xlsx::Stylesheet& sheet) {
  core::Workbook wb;
  core::Worksheet& ws = *wb.worksheet(wb.add_worksheet("S"));
  std::uint32_t row = 0;
  for (const core::Style& s : sheet.cell_xf_styles) {
    if (row > 2000) break;
    check(static_cast<bool>(ws.set_cell_style(row++, 0, s)));
  }
  for (const core::Style& s : sheet.dxf_styles) {
    core::ConditionalFormatRule r;
    r.format = s;
    ws.add_conditional_format(r);
  }
  const tabvell::bridge::StyleTable reg = tabvell::bridge::build_style_table(wb, nullptr);
  auto back = xlsx::read_styles_xml(xlsx::write_styles_part(reg));
  check(static_cast<bool>(back));
  check(back->cell_xf_styles.size() == reg.cell_xf_styles.size());
  check(back->dxf_styles.size() == reg.dxf_styles.size());
}

// A table's texts, runs and shared storage, as text.
std::string describe(const xlsx::SharedStringTable& t) {
  std::string out;
  std::unordered_map<const char*, std::size_t> first;  // storage -> first item using it
  for (std::size_t i = 0; i < t.size(); ++i) {
    const auto& e = t.entries[i];
    if (e.is_rich()) {
      out += "r";
      for (const auto& run : e.runs()) out += "[" + run.text + (run.font ? "|f]" : "]");
    } else {
      out += "p[" + std::string(e.text().view()) + "]";
      if (!e.text().empty()) out += "=" + std::to_string(first.emplace(e.text().view().data(), i).first->second);
    }
    out += "\n";
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (auto sheet = xlsx::read_styles_xml(input)) {
    check(!sheet->cell_xf_styles.empty());
    check(sheet->cell_xf_parent_ids.size() == sheet->cell_xf_styles.size());
    styles_round_trip(*sheet);
  } else {
    check(sheet.error().kind() == xlsx::XlsxError::Kind::Xml);
  }

  auto table = xlsx::read_shared_strings_xml(input);
  if (table) {
    std::size_t sink = 0;
    for (const auto& e : table->entries) sink += e.is_rich() ? e.runs().size() : e.text().size();
    check(sink <= size * 3 + table->size());
  } else {
    check(table.error().kind() == xlsx::XlsxError::Kind::Xml);
  }
  // An empty comment before each item sends it through the XML events
  // instead of the fast path: the table must come out the same. (Only for
  // inputs without comments, CDATA or instructions, where "<si" is always
  // markup and a comment before it changes nothing else.)
  if (input.find("<!") == std::string_view::npos && input.find("<?") == std::string_view::npos) {
    std::string slow;
    for (std::size_t at = 0;;) {
      const std::size_t next = input.find("<si", at);
      slow.append(input.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
      if (next == std::string_view::npos) break;
      slow += "<!---->";
      at = next + 1;
      slow += '<';
    }
    auto by_events = xlsx::read_shared_strings_xml(slow);
    check(static_cast<bool>(by_events) == static_cast<bool>(table));
    if (table) check(describe(*by_events) == describe(*table));
  }

  if (auto theme = ooxml::read_theme_colors(std::string(input))) check(theme->xml == input);

  if (auto t = xlsx::read_table_part(input); !t) {
    const auto kind = t.error().kind();
    check(kind == xlsx::XlsxError::Kind::Xml || kind == xlsx::XlsxError::Kind::InvalidFormat);
  }
  return 0;
}

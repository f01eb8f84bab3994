// libFuzzer target for the styles and shared strings readers (and the theme
// and table readers, which share their attribute rules): arbitrary bytes must
// read or fail with an XML error, never crash or hang. A stylesheet that
// reads is also written back through the registry and must read again with
// its cell formats intact.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/workbook.h"
#include "xlsx/parts/shared_strings.h"
#include "xlsx/parts/table.h"
#include "xlsx/parts/theme.h"
#include "xlsx/styles/registry.h"
#include "xlsx/styles/stylesheet.h"
#include "xlsx/styles/writer.h"

namespace {

namespace xlsx = tabvell::xlsx;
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
  const xlsx::StyleRegistry reg = xlsx::build_style_registry(wb);
  auto back = xlsx::read_styles_xml(xlsx::write_styles_part(reg));
  check(static_cast<bool>(back));
  check(back->cell_xf_styles.size() == reg.cell_xf_styles.size());
  check(back->dxf_styles.size() == reg.dxf_styles.size());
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

  if (auto table = xlsx::read_shared_strings_xml(input)) {
    std::size_t sink = 0;
    for (const auto& e : table->entries) sink += e.is_rich() ? e.runs().size() : e.text().size();
    check(sink <= size * 3 + table->size());
  } else {
    check(table.error().kind() == xlsx::XlsxError::Kind::Xml);
  }

  if (auto theme = xlsx::read_theme_colors(std::string(input))) check(theme->xml == input);

  if (auto t = xlsx::read_table_part(input); !t) {
    const auto kind = t.error().kind();
    check(kind == xlsx::XlsxError::Kind::Xml || kind == xlsx::XlsxError::Kind::InvalidFormat);
  }
  return 0;
}

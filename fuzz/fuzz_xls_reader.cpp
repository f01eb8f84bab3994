// libFuzzer target for the whole XLS reader: arbitrary bytes are an XLS
// file (a compound file, or a raw stream of an older BIFF version) or, when
// they do not start as a compound file does, the workbook stream itself, so
// that most inputs reach the record handlers. The default password is
// allowed, so that FILEPASS records are deciphered too. The read must end
// with a workbook or an error, within the sanitizers' limits. A raw stream
// is also read with its sheets cut into tiny parts read side by side, which
// must give the same workbook or the same error as one pass. Every
// workbook read is saved again as XLS and as XLSX: a save may refuse what
// its format cannot hold, but what it writes must read back with the same
// sheets.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include <string>

#include "cfb/compound_file.h"
#include "xls/reader/sheet_reader.h"
#include "xls/reader/xls_reader.h"
#include "xls/writer/xls_writer.h"
#include "xlsx/reader/loader.h"
#include "xlsx/writer/xlsx_writer.h"

namespace {

void save_and_read_back(const tabvell::core::Workbook& workbook) {
  namespace xls = tabvell::xls;
  if (auto saved = xls::write_biff8_workbook(workbook)) {
    xls::set_sheet_split({static_cast<std::size_t>(-1), 1, 0});
    auto again = xls::read_xls_stream(*saved, tabvell::crypto::PasswordOpenOptions{std::nullopt, false, false});
    if (!again || again->worksheet_count() != workbook.worksheet_count()) __builtin_trap();
  }
  auto package = tabvell::xlsx::write_xlsx_bytes(workbook);
  if (!package) return;
  auto loaded = tabvell::xlsx::open_xlsx_bytes(*package);
  if (!loaded || loaded->workbook.worksheet_count() != workbook.worksheet_count()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace xls = tabvell::xls;
  const std::span<const std::uint8_t> bytes(data, size);
  const tabvell::crypto::PasswordOpenOptions options{std::nullopt, true, false};
  if (tabvell::cfb::has_cfb_signature(bytes)) {
    if (auto read = xls::read_xls_bytes(bytes, options)) save_and_read_back(*read);
  } else {
    const xls::Bytes stream(bytes.begin(), bytes.end());
    xls::set_sheet_split({static_cast<std::size_t>(-1), 1, 0});
    auto one_pass = xls::read_xls_stream(stream, options);
    xls::set_sheet_split({0, 1 + size % 97, 8});
    auto in_parts = xls::read_xls_stream(stream, options);
    if (one_pass.has_value() != in_parts.has_value()) __builtin_trap();
    if (!one_pass) {
      if (xls::xls_error_display(one_pass.error()) != xls::xls_error_display(in_parts.error())) __builtin_trap();
      return 0;
    }
    if (one_pass->worksheet_count() != in_parts->worksheet_count()) __builtin_trap();
    for (std::size_t i = 0; i < one_pass->worksheet_count(); ++i) {
      const auto& a = *one_pass->worksheet(i);
      const auto& b = *in_parts->worksheet(i);
      if (a.cells().cell_count() != b.cells().cell_count() ||
          a.cells().formulas().size() != b.cells().formulas().size() ||
          a.cells().style_pool().size() != b.cells().style_pool().size()) {
        __builtin_trap();
      }
      a.cells().for_each_cell([&](std::uint64_t row, std::uint64_t col, const auto& v, std::uint32_t style) {
        const auto* other = b.cells().value_at(row, col);
        // Numbers by their bits: a NaN read from the file equals itself.
        const bool same = other && other->kind() == v.kind() &&
                          (v.kind() == tabvell::core::CellValueKind::Number
                               ? std::bit_cast<std::uint64_t>(v.as_number()) ==
                                     std::bit_cast<std::uint64_t>(other->as_number())
                               : *other == v);
        if (!same || b.cells().style_index_at(row, col) != style) __builtin_trap();
      });
    }
    save_and_read_back(*one_pass);
  }
  return 0;
}

// libFuzzer target for the shared string table: the first byte gives the
// number of CONTINUE boundaries, the next two bytes each their positions
// (sorted, as the record reader gives them), the rest is the SST body.
// Whatever parses is written back as SST and CONTINUE records, which must
// read back to the same strings; the strings themselves also go through
// the single-string readers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "xls/biff/records.h"
#include "xls/biff/strings.h"

namespace {

namespace xls = tabvell::xls;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t count = std::min<std::size_t>(data[0], (size - 1) / 2);
  std::vector<std::uint32_t> offsets;
  for (std::size_t i = 0; i < count; ++i) offsets.push_back(data[1 + 2 * i] | (data[2 + 2 * i] << 8));
  std::sort(offsets.begin(), offsets.end());
  const std::span<const std::uint8_t> body(data + 1 + 2 * count, size - 1 - 2 * count);

  xls::ByteCursor c(body);
  (void)xls::read_rich_extended_string(c);
  xls::ByteCursor d(body, body.empty() ? 0 : 1);
  (void)xls::read_xl_string_chars(d, body.empty() ? 0 : body[0], 1);

  auto entries = xls::parse_sst(body, offsets);
  if (!entries) return 0;
  auto records = xls::write_sst_records(*entries, 7);
  check(records.has_value());
  xls::Biff8RecordReader reader(*records);
  auto r = reader.next();
  check(r.has_value() && r->type == xls::kRecordSst);
  auto back = xls::parse_sst(r->body, r->continue_offsets);
  check(back.has_value() && *back == *entries);
  check(!reader.next().has_value() && !reader.truncated());
  return 0;
}

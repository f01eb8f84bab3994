// libFuzzer target for the BIFF8 record reader and the record codecs that
// work on one record body: arbitrary bytes are a workbook stream, split
// into records (CONTINUE bodies joined); every record goes to the codec of
// its type (BOF, FONT, FORMAT, XF, PALETTE, OBJ, the OfficeArt data of
// MSODRAWING and MSODRAWINGGROUP), and the password check walks the whole
// stream. Checks that the reader covers the stream in order, that joined
// bodies keep their boundaries, and that every OfficeArt record handed out
// lies inside its data.
#include <cstddef>
#include <cstdint>
#include <span>

#include "xls/biff/obj.h"
#include "xls/biff/officeart.h"
#include "xls/biff/picture_store.h"
#include "xls/biff/records.h"
#include "xls/biff/styles.h"

namespace {

namespace xls = tabvell::xls;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void officeart(std::span<const std::uint8_t> data) {
  xls::walk_officeart(data, [&](const xls::OfficeArtRecordHeader& h, std::span<const std::uint8_t> record, int) {
    check(record.data() >= data.data() && record.data() + record.size() <= data.data() + data.size());
    check(record.size() >= 8);
    switch (h.type) {
      case xls::kOfficeArtFsp: (void)xls::parse_officeart_fsp(record); break;
      case xls::kOfficeArtFspgr: (void)xls::parse_officeart_fspgr(record); break;
      case xls::kOfficeArtClientAnchor: (void)xls::parse_officeart_client_anchor(record); break;
      case xls::kOfficeArtChildAnchor: (void)xls::parse_officeart_child_anchor(record); break;
      case xls::kOfficeArtFopt: {
        auto r = xls::parse_officeart_fopt(record);
        if (r) check(r->consumed <= record.size());
        break;
      }
      case xls::kOfficeArtFbse: {
        auto r = xls::parse_officeart_fbse(record);
        if (r) check(r->second <= record.size());
        break;
      }
      default: break;
    }
    return true;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> stream(data, size);
  (void)xls::password_protected_error(stream);
  xls::XlsStyleTable styles = xls::new_xls_style_table();
  xls::Biff8RecordReader reader(stream);
  std::size_t last = 0;
  bool first = true;
  while (auto r = reader.next()) {
    check(first || r->offset > last);
    first = false;
    last = r->offset;
    check(reader.position() <= size);
    std::uint32_t previous = 0;
    for (std::uint32_t o : r->continue_offsets) {
      check(o >= previous && o <= r->body.size());
      previous = o;
    }
    const auto body = r->body;
    switch (r->type) {
      case xls::kRecordBof: (void)xls::parse_bof_record(body); break;
      case 0x0031:
        if (auto f = xls::parse_font_record(body); f && styles.fonts.size() < 1000) styles.fonts.push_back(*f);
        break;
      case 0x041E:
        if (auto f = xls::parse_format_record(body)) styles.formats[f->index] = f->code;
        break;
      case 0x00E0:
        if (auto x = xls::parse_xf_record(body); x && styles.xfs.size() < 1000) styles.xfs.push_back(*x);
        break;
      case 0x0092: (void)xls::parse_palette_record(body, styles.palette); break;
      case 0x005D: (void)xls::parse_obj_record(body); break;
      case 0x00EB:
      case 0x00EC: officeart(body); break;
      default: break;
    }
  }
  const auto all = xls::build_xls_styles(styles);
  check(all.size() == styles.xfs.size());
  for (std::uint16_t i = 0; i < 8; ++i) (void)xls::font_record_to_font(styles, i);
  return 0;
}

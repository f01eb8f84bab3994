#include "xls/reader/page_setup_records.h"

#include <algorithm>

#include "xls/biff/strings.h"

namespace tabvell::xls {
namespace {

void header_footer(ByteView body, std::optional<std::string>& text) {
  if (body.size() < 3) return;
  ByteCursor c(body);
  auto read = read_rich_extended_string(c);
  if (!read || read->empty()) return;
  text = std::move(*read);
}

void setup(ByteView body, core::PageSetup& s) {
  if (body.size() < 12) return;
  const std::uint8_t* p = body.data();
  const std::uint16_t flags = le16(p + 10);
  // fNoPls: the printer fields (paper, scale, orientation, resolution,
  // copies) were never set, so the printer's own apply. What the file holds
  // in them is taken all the same, as what stands in for them: a save
  // writes them back as they were.
  s.printer_settings_unset = (flags & 0x04) != 0;
  s.paper_size = static_cast<std::uint8_t>(std::min<std::uint16_t>(le16(p), 255));
  s.scale = std::clamp<std::uint16_t>(le16(p + 2), 10, 400);
  // fNoOrient: the orientation is not set.
  if (!(flags & 0x40)) s.orientation = (flags & 0x02) ? core::PageOrientation::Portrait : core::PageOrientation::Landscape;
  if (body.size() >= 16) {
    s.horizontal_dpi = le16(p + 12);
    s.vertical_dpi = le16(p + 14);
  }
  if (body.size() >= 34) s.copies = le16(p + 32);
  // The fit-to sizes as stated: 0 is "as many pages as it takes", which
  // the sizes' absence does not say.
  s.fit_to_width = le16(p + 6);
  s.fit_to_height = le16(p + 8);
  const std::uint16_t first_page = le16(p + 4);
  s.use_first_page_number = (flags & 0x80) != 0;
  if (first_page != 1 || s.use_first_page_number) s.first_page_number = first_page;
  s.page_order = (flags & 0x01) ? core::PageOrder::OverThenDown : core::PageOrder::DownThenOver;
  s.black_and_white = (flags & 0x08) != 0;
  s.draft = (flags & 0x10) != 0;
  s.cell_comments = !(flags & 0x20) ? core::PrintedComments::None
                    : (flags & 0x200) ? core::PrintedComments::AtEnd
                                      : core::PrintedComments::AsDisplayed;
  s.errors = static_cast<core::PrintedErrors>((flags >> 10) & 0x03);
  if (body.size() >= 32) {
    s.header_margin = le_f64(p + 16);
    s.footer_margin = le_f64(p + 24);
  }
}

}  // namespace

void set_xls_default_margins(core::PageSetup& s) {
  s.left_margin = s.right_margin = 0.75;
  s.top_margin = s.bottom_margin = 1.0;
  s.header_margin = s.footer_margin = 0.5;
}

bool read_page_setup_record(std::uint16_t type, ByteView body, core::PageSetup& s) {
  switch (type) {
    case kRecordHeader: header_footer(body, s.odd_header); return true;
    case kRecordFooter: header_footer(body, s.odd_footer); return true;
    case kRecordLeftMargin:
    case kRecordRightMargin:
    case kRecordTopMargin:
    case kRecordBottomMargin:
      if (body.size() >= 8) {
        (type == kRecordLeftMargin    ? s.left_margin
         : type == kRecordRightMargin ? s.right_margin
         : type == kRecordTopMargin   ? s.top_margin
                                : s.bottom_margin) = le_f64(body.data());
      }
      return true;
    case kRecordPrintHeaders:
    case kRecordPrintGridlines:
      if (body.size() >= 2 && le16(body.data()) != 0) (type == kRecordPrintHeaders ? s.print_headings : s.print_gridlines) = true;
      return true;
    case kRecordHCenter:
    case kRecordVCenter:
      if (body.size() >= 2) (type == kRecordHCenter ? s.horizontal_centered : s.vertical_centered) = le16(body.data()) != 0;
      return true;
    case kRecordSetup: setup(body, s); return true;
    default: return false;
  }
}

}  // namespace tabvell::xls

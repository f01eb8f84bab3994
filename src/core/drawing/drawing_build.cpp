/*
 * Builds drawings around a chart, a group or a note. Charts and groups get a placeholder anchor
 * for the caller to replace, while a note comes out already placed and hidden.
 */
#include "core/drawing/drawing_build.h"

#include <algorithm>

#include "core/address.h"

namespace tabvell::core {
namespace {

Drawing with_payload(DrawingPayload payload) {
  Drawing d;
  d.placement = DrawingAnchor{TwoCellAnchor{}};
  d.payload = std::move(payload);
  return d;
}

}  // namespace

Drawing drawing_payload_chart(std::unique_ptr<ChartModel> chart) { return with_payload(ChartBox(std::move(chart))); }

Drawing drawing_payload_group(DrawingGroup group) { return with_payload(Box<DrawingGroup>(std::move(group))); }

TwoCellAnchor default_note_anchor(std::uint32_t row, std::uint16_t col) {
  const std::uint32_t c = std::min<std::uint32_t>(col, kMaxColumn);
  // From column 16381 on the box flips left: 16380 still spans 16381 to 16383, while 16381 spans
  // 16378 to 16380.
  const bool mirrored = c >= 16381;
  TwoCellAnchor a;
  a.from.col = static_cast<std::uint16_t>(mirrored ? c - 3 : c + 1);
  a.from.col_offset = 142875;
  // Row 0 has no row above, and the unsigned subtraction would wrap.
  a.from.row = row == 0 ? 0 : row - 1;
  a.from.row_offset = 95250;
  a.to.col = static_cast<std::uint16_t>(mirrored ? c - 1 : c + 3);
  a.to.col_offset = 142875;
  // Added in 64 bits so that a huge row cannot wrap before the cap applies.
  a.to.row = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{row} + 3, kMaxRow));
  a.to.row_offset = 38100;
  return a;
}

Drawing new_comment_drawing(std::uint32_t row, std::uint16_t col, Comment content) {
  Drawing d;
  d.placement = DrawingAnchor{default_note_anchor(row, col)};
  d.meta.hidden = true;
  d.payload = DrawingComment{row, col, std::move(content.author), std::move(content.text), std::nullopt};
  return d;
}

}  // namespace tabvell::core

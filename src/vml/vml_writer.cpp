#include "vml/vml_writer.h"

#include <algorithm>
#include <cstdio>

#include "core/drawing/drawing.h"
#include "core/drawing/drawing_build.h"
#include "core/drawing/worksheet_metrics.h"
#include "core/drawing/sheet_drawings.h"
#include "core/worksheet.h"
#include "vml/control_shapes.h"
#include "vml/placed_controls.h"

namespace tabvell::vml {
namespace {

using core::Emu128;

void line(std::string& out, int indent, std::string_view text) {
  out.append(static_cast<std::size_t>(indent), ' ');
  out += text;
  out += '\n';
}

// EMU to whole pixels, rounded to the nearest: a box read back from these
// pixels and saved again (through a format that keeps fractions of cells,
// as XLS does) comes out at the same pixels, where cutting the fraction off
// moved its edges a pixel each time.
Emu128 nearest_pixel(Emu128 emu) {
  const Emu128 half = core::kEmuPerPixel / 2;
  return emu >= 0 ? (emu + half) / core::kEmuPerPixel : -((-emu + half) / core::kEmuPerPixel);
}

std::string emu_pixels_text(std::int64_t emu) { return std::to_string(core::saturate_emu(nearest_pixel(emu))); }

std::int64_t pixels_of(Emu128 emu) { return core::saturate_emu(nearest_pixel(emu)); }

}  // namespace

std::vector<VmlIdBlocks> plan_vml_id_blocks(std::span<const std::size_t> shapes_per_sheet) {
  std::vector<VmlIdBlocks> out(shapes_per_sheet.size());
  std::uint64_t next = 1;
  for (std::size_t i = 0; i < shapes_per_sheet.size(); ++i) {
    const std::size_t shapes = shapes_per_sheet[i];
    if (shapes == 0) continue;
    const std::uint64_t first = std::max<std::uint64_t>(next, i + 1);
    // Ids run from first × 1024 + 1, so the last block must reach that plus
    // the shape count minus one.
    const std::uint64_t count = shapes / 1024 + 1;
    out[i] = VmlIdBlocks{static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(count)};
    next = first + count;
  }
  return out;
}

std::size_t vml_shape_count(const core::Worksheet& sheet) {
  return sheet.drawings().comment_count() + sheet.drawings().form_control_count();
}

VmlBox vml_box(const core::DrawingAnchor& anchor, const core::SheetMetrics& metrics) {
  const core::TwoCellAnchor a = core::to_two_cell_with_metrics(anchor, metrics);
  const Emu128 left = metrics.column_start_emu(a.from.col) + a.from.col_offset;
  const Emu128 top = metrics.row_start_emu(a.from.row) + a.from.row_offset;
  const Emu128 right = metrics.column_start_emu(a.to.col) + a.to.col_offset;
  const Emu128 bottom = metrics.row_start_emu(a.to.row) + a.to.row_offset;
  VmlBox box;
  box.left = format_vml_points(pixels_of(left));
  box.top = format_vml_points(pixels_of(top));
  // The size between the edges' pixels, so that the box and the anchor
  // agree.
  box.width = format_vml_points(std::max<std::int64_t>(pixels_of(right) - pixels_of(left), 0));
  box.height = format_vml_points(std::max<std::int64_t>(pixels_of(bottom) - pixels_of(top), 0));
  box.anchor = std::to_string(a.from.col) + ", " + emu_pixels_text(a.from.col_offset) + ", " +
               std::to_string(a.from.row) + ", " + emu_pixels_text(a.from.row_offset) + ", " +
               std::to_string(a.to.col) + ", " + emu_pixels_text(a.to.col_offset) + ", " + std::to_string(a.to.row) +
               ", " + emu_pixels_text(a.to.row_offset);
  return box;
}

std::string format_vml_points(std::int64_t pixels) {
  // Three quarters of a whole number: the fraction is one of four, so the
  // text is made exactly from integers (a sheet of a million notes writes
  // four of these a note).
  const __int128 quarters = static_cast<__int128>(pixels) * 3;
  const unsigned __int128 magnitude = quarters < 0 ? -static_cast<unsigned __int128>(quarters) : quarters;
  std::string text = quarters < 0 ? "-" : "";
  text += std::to_string(static_cast<std::uint64_t>(magnitude / 4));
  static constexpr std::string_view kFractions[] = {"", ".25", ".5", ".75"};
  text += kFractions[static_cast<std::size_t>(magnitude % 4)];
  return text;
}

namespace {

struct PartWriter {
  std::string& out;
  const core::Worksheet& sheet;
  const core::SheetMetrics& metrics;
  const core::ThemePalette& theme;
  const std::vector<std::pair<std::uint32_t, std::uint16_t>>& cells;
  const std::vector<PlacedControl>& placed;
  const std::vector<bool>& heads;
  const VmlIdBlocks& ids;
  std::uint64_t z = 0;
  std::size_t next_control = 0;

  void note(const core::Drawing& d, const core::DrawingComment& c) {
    // Two notes on one cell share the id of the first.
    const auto k = static_cast<std::uint64_t>(
        std::lower_bound(cells.begin(), cells.end(), std::pair{c.row, c.col}) - cells.begin());
    const VmlBox box = vml_box(d.anchor() ? *d.anchor() : core::DrawingAnchor{core::default_note_anchor(c.row, c.col)},
                               metrics);
    const bool visible = !d.meta.hidden.value_or(true);
    line(out, 1, R"(<v:shape id="_x0000_s)" + std::to_string(ids.first_shape_id() + k) + R"(" type="#_x0000_t202")");
    line(out, 2, "style='position:absolute;margin-left:" + box.left + "pt;margin-top:" + box.top +
                     "pt;width:" + box.width + "pt;height:" + box.height + "pt;z-index:" + std::to_string(++z) +
                     ";visibility:" + (visible ? "visible" : "hidden") + "'");
    line(out, 2, R"(fillcolor="#ffffe1" o:insetmode="auto">)");
    line(out, 2, R"(<v:fill color2="#ffffe1"/>)");
    line(out, 2, R"(<v:shadow on="t" color="black" obscured="t"/>)");
    line(out, 2, R"(<v:path o:connecttype="none"/>)");
    line(out, 2, R"(<v:textbox style='mso-direction-alt:auto'>)");
    line(out, 3, R"(<div style='text-align:left'></div>)");
    line(out, 2, "</v:textbox>");
    line(out, 2, R"(<x:ClientData ObjectType="Note">)");
    line(out, 3, "<x:MoveWithCells/>");
    line(out, 3, "<x:SizeWithCells/>");
    line(out, 3, "<x:Anchor>" + box.anchor + "</x:Anchor>");
    line(out, 3, "<x:AutoFill>False</x:AutoFill>");
    if (visible) line(out, 3, "<x:Visible/>");
    line(out, 3, "<x:Row>" + std::to_string(c.row) + "</x:Row>");
    line(out, 3, "<x:Column>" + std::to_string(c.col) + "</x:Column>");
    line(out, 2, "</x:ClientData>");
    line(out, 1, "</v:shape>");
  }

  // The controls of a payload, groups walked as collect_placed_drawings
  // walks them, so that the i-th control met is the i-th placed one.
  void controls(const core::Drawing& d, std::size_t level) {
    if (d.form_control()) {
      if (next_control >= placed.size()) return;
      ControlShapeContext context;
      context.shape_id = ids.control_shape_id(cells.size(), next_control);
      context.z = ++z;
      context.is_group_head = heads[next_control];
      context.metrics = &metrics;
      context.theme = &theme;
      write_control_shape(out, placed[next_control], context);
      ++next_control;
    } else if (const core::DrawingGroup* g = d.group(); g && level <= core::kMaxDrawingDepth) {
      for (const core::Drawing& child : g->children) controls(child, level + 1);
    }
  }
};

}  // namespace

std::optional<std::string> write_vml_drawing(const core::Worksheet& sheet, const VmlIdBlocks& ids,
                                             const core::ThemePalette& theme, std::string_view kept) {
  std::string out;
  if (!write_vml_drawing_to(sheet, ids, theme, kept, [&out](std::string_view bytes) { out += bytes; })) {
    return std::nullopt;
  }
  return out;
}

bool write_vml_drawing_to(const core::Worksheet& sheet, const VmlIdBlocks& ids, const core::ThemePalette& theme,
                          std::string_view kept, const std::function<void(std::string_view)>& sink) {
  const std::vector<core::Drawing>& drawings = sheet.drawings().items();
  std::vector<std::pair<std::uint32_t, std::uint16_t>> cells;
  for (const core::Drawing& d : drawings) {
    if (const core::DrawingComment* c = d.comment()) cells.emplace_back(c->row, c->col);
  }
  const std::vector<PlacedControl> placed = collect_placed_drawings(sheet);
  if (cells.empty() && placed.empty() && kept.empty()) return false;
  std::sort(cells.begin(), cells.end());
  const std::vector<bool> heads = radio_group_heads(sheet);

  const core::WorksheetMetrics metrics(sheet);
  std::string out;
  // Handed on in blocks of about this size.
  constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
  out.reserve(std::min<std::size_t>(256 + cells.size() * 720 + placed.size() * 1024, kBlockBytes + 4096));
  line(out, 0, R"(<xml xmlns:v="urn:schemas-microsoft-com:vml")");
  line(out, 1, R"(xmlns:o="urn:schemas-microsoft-com:office:office")");
  line(out, 1, R"(xmlns:x="urn:schemas-microsoft-com:office:excel">)");
  line(out, 1, R"(<o:shapelayout v:ext="edit">)");
  std::string idmap;
  for (std::uint32_t b = 0; b < std::max<std::uint32_t>(ids.count, 1); ++b) {
    if (b) idmap += ',';
    idmap += std::to_string(std::uint64_t{ids.first} + b);
  }
  line(out, 2, R"(<o:idmap v:ext="edit" data=")" + idmap + R"("/>)");
  line(out, 1, "</o:shapelayout>");
  if (!cells.empty()) {
    line(out, 1, R"(<v:shapetype id="_x0000_t202" coordsize="21600,21600" o:spt="202")");
    line(out, 2, R"(path="m,l,21600r21600,l21600,xe">)");
    line(out, 2, R"(<v:stroke joinstyle="miter"/>)");
    line(out, 2, R"(<v:path gradientshapeok="t" o:connecttype="rect"/>)");
    line(out, 1, "</v:shapetype>");
  }
  if (!placed.empty()) {
    line(out, 1, R"(<v:shapetype id="_x0000_t201" coordsize="21600,21600" o:spt="201")");
    line(out, 2, R"(path="m,l,21600r21600,l21600,xe">)");
    line(out, 2, R"(<v:stroke joinstyle="miter"/>)");
    line(out, 2, R"(<v:path shadowok="f" o:extrusionok="f" strokeok="f" fillok="f" o:connecttype="rect"/>)");
    line(out, 2, R"(<o:lock v:ext="edit" shapetype="t"/>)");
    line(out, 1, "</v:shapetype>");
  }
  PartWriter writer{out, sheet, metrics, theme, cells, placed, heads, ids};
  for (const core::Drawing& d : drawings) {
    if (const core::DrawingComment* c = d.comment()) {
      writer.note(d, *c);
    } else {
      writer.controls(d, 1);
    }
    if (out.size() >= kBlockBytes) {
      sink(out);
      out.clear();
    }
  }
  out += kept;
  out += "</xml>";
  sink(out);
  return true;
}

}  // namespace tabvell::vml

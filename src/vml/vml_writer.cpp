#include "vml/vml_writer.h"

#include <algorithm>
#include <charconv>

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

std::int64_t pixels_of(Emu128 emu) { return core::saturate_emu(nearest_pixel(emu)); }

void append_number(std::string& out, std::int64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

// Pixels as points (see format_vml_points), appended.
void append_points(std::string& out, std::int64_t pixels) {
  // Three quarters of a whole number: the fraction is one of four, so the
  // text is made exactly from integers (a sheet of a million notes writes
  // four of these a note).
  const __int128 quarters = static_cast<__int128>(pixels) * 3;
  const unsigned __int128 magnitude = quarters < 0 ? -static_cast<unsigned __int128>(quarters) : quarters;
  if (quarters < 0) out += '-';
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<std::uint64_t>(magnitude / 4)).ptr;
  out.append(digits, end);
  static constexpr std::string_view kFractions[] = {"", ".25", ".5", ".75"};
  out += kFractions[static_cast<std::size_t>(magnitude % 4)];
}

// A box in the part's numbers: the style's margins and size in pixels and
// the eight x:Anchor numbers.
struct BoxPixels {
  std::int64_t left = 0, top = 0, width = 0, height = 0;
  std::int64_t anchor[8] = {};
};

BoxPixels box_pixels(const core::DrawingAnchor& anchor, const core::SheetMetrics& metrics) {
  const core::TwoCellAnchor a = core::to_two_cell_with_metrics(anchor, metrics);
  // Each edge at its cell's start plus the offset in the whole pixels the
  // anchor is written in: the box is then the one the written anchor gives,
  // and reading the part back and saving it again gives the same box.
  const auto edge = [](Emu128 start, std::int64_t offset) {
    return core::saturate_emu(Emu128{pixels_of(start)} + pixels_of(offset));
  };
  const std::int64_t left = edge(metrics.column_start_emu(a.from.col), a.from.col_offset);
  const std::int64_t top = edge(metrics.row_start_emu(a.from.row), a.from.row_offset);
  const std::int64_t right = edge(metrics.column_start_emu(a.to.col), a.to.col_offset);
  const std::int64_t bottom = edge(metrics.row_start_emu(a.to.row), a.to.row_offset);
  // The size between the edges' pixels, so that the box and the anchor
  // agree.
  return BoxPixels{left,
                   top,
                   std::max<std::int64_t>(right - left, 0),
                   std::max<std::int64_t>(bottom - top, 0),
                   {a.from.col, pixels_of(a.from.col_offset), a.from.row, pixels_of(a.from.row_offset), a.to.col,
                    pixels_of(a.to.col_offset), a.to.row, pixels_of(a.to.row_offset)}};
}

void append_anchor(std::string& out, const BoxPixels& box) {
  for (std::size_t i = 0; i < 8; ++i) {
    if (i) out += ", ";
    append_number(out, box.anchor[i]);
  }
}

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
  const BoxPixels pixels = box_pixels(anchor, metrics);
  VmlBox box;
  box.left = format_vml_points(pixels.left);
  box.top = format_vml_points(pixels.top);
  box.width = format_vml_points(pixels.width);
  box.height = format_vml_points(pixels.height);
  append_anchor(box.anchor, pixels);
  return box;
}

std::string format_vml_points(std::int64_t pixels) {
  std::string text;
  append_points(text, pixels);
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
    const BoxPixels box = box_pixels(
        d.anchor() ? *d.anchor() : core::DrawingAnchor{core::default_note_anchor(c.row, c.col)}, metrics);
    const bool visible = !d.meta.hidden.value_or(true);
    // Appended piece by piece: a sheet may write a million of these.
    out += R"( <v:shape id="_x0000_s)";
    append_number(out, static_cast<std::int64_t>(ids.first_shape_id() + k));
    out += "\" type=\"#_x0000_t202\"\n  style='position:absolute;margin-left:";
    append_points(out, box.left);
    out += "pt;margin-top:";
    append_points(out, box.top);
    out += "pt;width:";
    append_points(out, box.width);
    out += "pt;height:";
    append_points(out, box.height);
    out += "pt;z-index:";
    append_number(out, static_cast<std::int64_t>(++z));
    out += visible ? ";visibility:visible'\n" : ";visibility:hidden'\n";
    out += R"(  fillcolor="#ffffe1" o:insetmode="auto">
  <v:fill color2="#ffffe1"/>
  <v:shadow on="t" color="black" obscured="t"/>
  <v:path o:connecttype="none"/>
  <v:textbox style='mso-direction-alt:auto'>
   <div style='text-align:left'></div>
  </v:textbox>
  <x:ClientData ObjectType="Note">
   <x:MoveWithCells/>
   <x:SizeWithCells/>
   <x:Anchor>)";
    append_anchor(out, box);
    out += "</x:Anchor>\n   <x:AutoFill>False</x:AutoFill>\n";
    if (visible) out += "   <x:Visible/>\n";
    out += "   <x:Row>";
    append_number(out, c.row);
    out += "</x:Row>\n   <x:Column>";
    append_number(out, c.col);
    out += "</x:Column>\n  </x:ClientData>\n </v:shape>\n";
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

#include "xls/writer/drawing_objects.h"

#include <algorithm>
#include <map>
#include <set>
#include <span>
#include <string_view>
#include <tuple>

#include "base/log.h"
#include "base/overloaded.h"
#include "base/unicode.h"
#include "base/utf.h"
#include "cfb/compound_file.h"
#include "core/auto_filter.h"
#include "core/drawing/sheet_drawings.h"
#include "core/drawing/worksheet_metrics.h"
#include "core/text_literal.h"
#include "core/workbook.h"
#include "formula/syntax/parser.h"
#include "xls/biff/formula_decode.h"
#include "xls/biff/obj.h"
#include "xls/biff/picture_store.h"
#include "xls/biff/records.h"
#include "xls/biff/shape_types.h"
#include "xls/biff/strings.h"
#include "xls/kept_from_file.h"
#include "xls/writer/chart_substream.h"
#include "xls/writer/write_context.h"

namespace tabvell::xls {

namespace {

// A text box as XLS draws one: a rectangle holding text (not a shape drawn
// by its own outline).
bool xls_text_box(const core::Shape& s) { return s.text_box && s.geometry == "rect" && s.custom_paths.empty(); }

// The OBJ kind a shape is written as: the kind it was read as while its
// geometry still draws that kind; otherwise a text box as one, and every
// other shape as an OfficeArt shape.
std::uint16_t object_type_of(const core::Shape& s, std::uint16_t shape_type) {
  // WordArt is an OfficeArt shape whatever kind the shape was before.
  if (officeart_text_warp(shape_type)) return kObjOfficeArtShape;
  const bool box = xls_text_box(s);
  if (const std::optional<std::uint16_t> kind = s.legacy_object_type) {
    const std::string& g = s.geometry;
    switch (*kind) {
      case 1: if (g == "line" && !box) return 1; break;
      case 2: if ((g == "rect" || g == "roundRect") && !box) return 2; break;
      case 3: if (g == "ellipse" && !box) return 3; break;
      case 4: if (g == "arc" && !box) return 4; break;
      case 6: if (box) return 6; break;
      case 9: if (!box) return 9; break;
      case kObjOfficeArtShape: return kObjOfficeArtShape;
      default: break;
    }
  }
  return box ? std::uint16_t{6} : kObjOfficeArtShape;
}

// The shape type a shape is written as: its outline's, its warp's for
// WordArt, a text box's; the type it was read as while its geometry is still
// what that type was read as; else its preset's. None for a preset no type
// draws.
std::optional<std::uint16_t> shape_type_of(const core::Shape& s) {
  if (!s.custom_paths.empty()) return kShapeTypeFreeform;
  // Some programs mark WordArt a text box as well.
  if (s.text_warp) {
    if (const auto type = officeart_text_warp_type(*s.text_warp)) return type;
  }
  if (xls_text_box(s)) return kShapeTypeTextBox;
  if (const std::optional<std::uint16_t> read = s.legacy_shape_type) {
    // The types with a mark of their own (an outline, a text box, a warp)
    // follow the mark alone.
    const bool marked = *read == kShapeTypeFreeform || *read == kShapeTypeTextBox || officeart_text_warp(*read);
    // A type no table names was read as a rectangle.
    if (!marked && officeart_shape_preset(*read).value_or("rect") == s.geometry) return *read;
  }
  return officeart_shape_type(s.geometry);
}

// WordArt holds its text in its own properties, without a text box or
// the fonts of one.
bool written_as_word_art(const core::Shape& s) {
  const std::optional<std::uint16_t> type = shape_type_of(s);
  return type && officeart_text_warp(*type);
}

// Whether tokens are one reference token: a name, a cell, an area, an
// external name, or a cell or area of another sheet.
bool is_one_reference(const Bytes& rgce) {
  using formula::PtgKind;
  const std::vector<formula::Ptg> tokens = decode_biff8_rgce(rgce, {});
  if (tokens.size() != 1) return false;
  switch (tokens[0].kind) {
    case PtgKind::Name:
    case PtgKind::Ref:
    case PtgKind::Area:
    case PtgKind::NameX:
    case PtgKind::Ref3d:
    case PtgKind::Area3d: return true;
    default: return false;
  }
}

XlsError invalid(std::string text) { return XlsError::InvalidFormat(std::move(text)); }

constexpr std::uint32_t kMaxObjects = 65535;

// A picture the picture store can hold: bytes of a raster or metafile
// format (an SVG picture has no BIFF8 form).
bool writable_picture(const core::EmbeddedImage& image) {
  return image.format != core::ImageFormat::Svg && image.data.size() > 0;
}

// The drop-down arrows of the sheet's autofilter, as Excel places them: one
// over each cell of the range's first row, but those of the columns whose
// button the filter hides and those past the BIFF8 grid.
std::vector<OfficeArtClientAnchor> filter_buttons(const core::Worksheet& ws) {
  std::vector<OfficeArtClientAnchor> out;
  const auto& filter = ws.auto_filter();
  if (!filter) return out;
  const core::CellRange& r = filter->range;
  if (r.start.row > kXlsLastRow || r.start.col > kXlsLastColumn) return out;
  const std::uint32_t last = std::min<std::uint32_t>(r.end.col, kXlsLastColumn);
  for (std::uint32_t col = r.start.col; col <= last; ++col) {
    const auto hidden = std::find_if(filter->filter_columns.begin(), filter->filter_columns.end(),
                                     [&](const core::FilterColumn& c) {
                                       return c.col_id == col - r.start.col && (c.hidden_button || !c.show_button);
                                     });
    if (hidden != filter->filter_columns.end()) continue;
    OfficeArtClientAnchor a;
    a.flags = 1;  // moves with its cell, never sized
    a.col1 = static_cast<std::uint16_t>(col);
    a.row1 = static_cast<std::uint16_t>(r.start.row);
    // Over the whole cell: to the start of the next one, or to the far edge
    // of the grid's last.
    if (col < kXlsLastColumn) {
      a.col2 = static_cast<std::uint16_t>(col + 1);
    } else {
      a.col2 = kXlsLastColumn;
      a.dx2 = 1023;
    }
    if (r.start.row < kXlsLastRow) {
      a.row2 = static_cast<std::uint16_t>(r.start.row + 1);
    } else {
      a.row2 = static_cast<std::uint16_t>(kXlsLastRow);
      a.dy2 = 255;
    }
    out.push_back(a);
  }
  return out;
}

// A note on a cell of the BIFF8 grid.
bool note_in_grid(const core::DrawingComment& note) { return note.row <= kXlsLastRow && note.col <= kXlsLastColumn; }

// Whether a top-level drawing has a place inside the BIFF8 grid. A note
// always has one: its box falls back to the default one beside its cell.
bool placed_in_grid(const core::Drawing& d, const core::SheetMetrics& metrics) {
  if (d.kind() == core::DrawingKind::Comment) return true;
  return d.anchor() && to_client_anchor(*d.anchor(), metrics).has_value();
}

// Whether a chart goes out: one of a kind BIFF8 draws, at the top level
// placed inside the BIFF8 grid.
bool chart_written(const core::Drawing& d, const core::SheetMetrics* top) {
  return xls_chart(d) && (!top || placed_in_grid(d, *top));
}

// The number of XLS objects a top-level drawing (or, inside a group, a
// child) becomes: notes only at the top level, charts that go out, chartEx
// charts and drawings kept as read never. `top`: the sheet's metrics at the
// top level, null inside a group.
std::uint64_t count_objects(const core::Drawing& d, const core::SheetMetrics* top) {
  switch (d.kind()) {
    case core::DrawingKind::Chart: return chart_written(d, top) ? 1 : 0;
    case core::DrawingKind::Image: return writable_picture(*d.image()) ? 1 : 0;
    case core::DrawingKind::FormControl:
    case core::DrawingKind::Shape: return 1;
    case core::DrawingKind::Comment: return top != nullptr && note_in_grid(*d.comment()) ? 1 : 0;
    case core::DrawingKind::Group: {
      std::uint64_t n = 1;
      for (const core::Drawing& c : d.group()->children) n += count_objects(c, nullptr);
      return n;
    }
    case core::DrawingKind::ChartEx:
    case core::DrawingKind::Raw: return 0;
  }
  return 0;
}

// Whether a macro names a procedure of this workbook: segments joined by
// ".", each a letter, "_" or "\" followed by letters, digits and "_".
bool procedure_name(std::string_view name) {
  if (name.empty() || utf16_length(name) > 255) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = name.find('.', start);
    const std::string_view seg = name.substr(start, dot == std::string_view::npos ? name.npos : dot - start);
    if (seg.empty()) return false;
    for (std::size_t i = 0; i < seg.size();) {
      const Utf8Step step = decode_utf8(seg, i);
      const char32_t u = step.code_point;
      const bool letter = is_alphabetic(u);
      const bool ok = i == 0 ? (letter || u == '_' || u == '\\') : (letter || is_numeric(u) || u == '_');
      if (!step.valid || !ok) return false;
      i += step.length;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// The procedure of this workbook a control's macro runs: the name itself,
// or what follows "[0]!" (the workbook itself, as XLSX files name it);
// none for a macro of another workbook or a text that names no procedure.
std::optional<std::string_view> workbook_procedure(std::string_view macro) {
  if (macro.starts_with("[0]!")) macro.remove_prefix(4);
  if (!procedure_name(macro)) return std::nullopt;
  return macro;
}

void walk_controls(const std::vector<core::Drawing>& drawings, const std::function<void(const core::FormControl&)>& f) {
  for (const core::Drawing& d : drawings) {
    if (const core::FormControl* c = d.form_control()) f(*c);
    if (const core::DrawingGroup* g = d.group()) walk_controls(g->children, f);
  }
}

class Collector {
 public:
  Collector(const XlsWriteContext& ctx, DrawingCollection& out) : ctx_(ctx), out_(out) {}

  Result<void, XlsError> sheet(std::size_t index) {
    const core::Worksheet& ws = ctx_.workbook->worksheets()[index];
    const core::WorksheetMetrics metrics(ws);
    metrics_ = &metrics;
    // Drawings placed past the BIFF8 grid have no anchor there, and a sheet
    // holds at most 65,535 objects (their ids are 16-bit): those drawings
    // are left out, with a word, and the rest saved.
    std::uint64_t count = 0;
    const std::vector<OfficeArtClientAnchor> buttons = filter_buttons(ws);
    std::vector<bool> written;
    written.reserve(ws.drawings().size());
    for (const core::Drawing& d : ws.drawings().items()) {
      if (!placed_in_grid(d, metrics)) {
        written.push_back(false);
        if (d.kind() != core::DrawingKind::Chart) out_.drawings_outside += count_objects(d, nullptr);
        else if (xls_chart(d)) ++out_.charts_outside;
        continue;
      }
      if (auto fault = control_fault(d)) {
        written.push_back(false);
        out_.controls_unwritable += count_objects(d, nullptr);
        out_.control_faults.insert(*fault + " (sheet '" + ws.name + "')");
        continue;
      }
      const std::uint64_t n = count_objects(d, &metrics);
      written.push_back(count + n <= kMaxObjects);
      if (written.back()) {
        count += n;
      } else {
        out_.objects_over_limit += n;
      }
    }
    const std::vector<XlsKeptObject>& kept = kept_objects(ws);
    const std::size_t kept_count = std::min<std::uint64_t>(kept.size(), kMaxObjects - count);
    out_.objects_over_limit += kept.size() - kept_count;
    count += kept_count;
    const std::size_t button_count = std::min<std::uint64_t>(buttons.size(), kMaxObjects - count);
    out_.objects_over_limit += buttons.size() - button_count;
    count += button_count;
    if (count == 0) return {};
    if (drawing_counter_ >= 4095) return Err(invalid("XLS OfficeArt supports at most 4094 worksheet drawings"));
    SheetDrawing sd;
    sd.drawing_id = static_cast<std::uint16_t>(drawing_counter_);
    sd.patriarch_id = base_;
    next_shape_ = base_ + 1;
    next_object_ = 1;
    sheet_ = &ws;
    left_out_of_groups_ = 0;
    // The objects kept as read go back where they stood among the
    // drawings.
    std::size_t next_kept = 0;
    auto kept_before = [&](std::size_t i) -> Result<void, XlsError> {
      for (; next_kept < kept_count && kept[next_kept].position <= i; ++next_kept) {
        TABVELL_TRY_VOID(add_kept_object(kept[next_kept], sd.objects));
      }
      return {};
    };
    for (std::size_t i = 0; i < ws.drawings().size(); ++i) {
      TABVELL_TRY_VOID(kept_before(i));
      if (!written[i]) continue;
      const core::Drawing& d = ws.drawings()[i];
      auto o = build(d, true);
      if (!o) return Err(std::move(o).error());
      if (*o) sd.objects.push_back(std::move(**o));
    }
    TABVELL_TRY_VOID(kept_before(SIZE_MAX));
    link_option_buttons(ws, sd.objects);
    for (std::size_t i = 0; i < button_count; ++i) {
      XlsDrawingObject o;
      o.kind = XlsDrawingObject::Kind::FilterButton;
      o.anchor = buttons[i];
      TABVELL_TRY_VOID(take_ids(o));
      sd.objects.push_back(std::move(o));
    }
    sd.last_shape_id = next_shape_ - 1;
    out_.shapes_saved += static_cast<std::uint32_t>(count - left_out_of_groups_) + 1;
    out_.drawings_saved += 1;
    out_.largest_shape_id = std::max(out_.largest_shape_id, sd.last_shape_id);
    out_.sheets.emplace(index, std::move(sd));
    if (next_shape_ >= 0xFFFFFC01u) return Err(invalid("XLS OfficeArt shape id space exhausted"));
    // Every drawing starts a cluster of 1,024 shape ids of its own.
    base_ = (next_shape_ + 1023) / 1024 * 1024;
    ++drawing_counter_;
    return {};
  }

 private:
  // The one-based number of a picture in the store. A picture is stored
  // once however many drawings show it (a file read may give thousands of
  // anchors the same picture), its entry counting them: the store holds at
  // most 4,095 entries, and each is the whole picture.
  std::uint32_t store_picture(const core::EmbeddedImage* image, const Bytes* as_read) {
    std::string_view bytes;
    int kind = -1;  // an entry kept as read is matched only by one like it
    if (image) {
      bytes = image->data.view();
      kind = static_cast<int>(image->format);
    } else {
      bytes = std::string_view(reinterpret_cast<const char*>(as_read->data()), as_read->size());
    }
    // Drawings of one picture mostly share its buffer: those are matched
    // without reading the bytes again.
    auto [shared, first_use] = picture_buffers_.try_emplace(PictureKey{kind, bytes.data(), bytes.size()}, 0);
    if (first_use) {
      auto [it, added] = picture_numbers_.try_emplace(std::pair{kind, bytes}, 0);
      if (added) {
        out_.pictures.push_back({image, as_read, 0});
        it->second = static_cast<std::uint32_t>(out_.pictures.size());
      }
      shared->second = it->second;
    }
    ++out_.pictures[shared->second - 1].uses;
    return shared->second;
  }

  // The number naming a storage the file holds, given in the order met; 0
  // for bytes that are no compound file, which no storage can hold. The
  // objects that share one storage (a file read may give many objects the
  // same) share it in the file written too: it is checked and written once.
  std::uint32_t storage_number(const core::SharedBytes& storage) {
    auto [it, added] = storage_numbers_.try_emplace(storage.view().data(), 0);
    if (!added) return it->second;
    const std::string_view bytes = storage.view();
    if (!cfb::read_compound_file(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))) {
      return 0;
    }
    it->second = static_cast<std::uint32_t>(out_.embedded_storages.size() + 1);
    out_.embedded_storages.emplace_back(embedded_storage_name(it->second), storage);
    return it->second;
  }

  // The objects the workbook keeps for the sheet from its XLS file.
  const std::vector<XlsKeptObject>& kept_objects(const core::Worksheet& ws) const {
    static const std::vector<XlsKeptObject> kNone;
    if (const auto* kept = dynamic_cast<const XlsKeptFromFile*>(ctx_.workbook->kept_from_file.get())) {
      if (auto it = kept->sheets.find(ws.id()); it != kept->sheets.end()) return it->second.objects;
    }
    return kNone;
  }

  // A kept object with its new ids, its picture (or its store entry as
  // read) in the store, its storage (when it has one of its own) numbered
  // with the embedded documents', and its links to cells written against
  // the sheets as they are now (a link no formula of this workbook can
  // express is left out, with a word).
  Result<void, XlsError> add_kept_object(const XlsKeptObject& c, std::vector<XlsDrawingObject>& objects) {
    XlsDrawingObject o;
    o.kind = XlsDrawingObject::Kind::Kept;
    o.kept = &c;
    TABVELL_TRY_VOID(take_ids(o));
    if (c.picture && writable_picture(*c.picture)) {
      o.picture = store_picture(&*c.picture, nullptr);
    } else if (!c.store_entry.empty()) {
      o.picture = store_picture(nullptr, &c.store_entry);
    }
    if (c.storage.size() != 0) o.storage = storage_number(c.storage);
    for (const auto& [ft, text] : c.links) {
      auto tokens = compile_control_formula(text);
      if (!tokens || (tokens->empty() && !text.empty())) ++out_.control_links_dropped;
      o.kept_links.emplace_back(ft, tokens ? std::move(*tokens) : Bytes{});
    }
    objects.push_back(std::move(o));
    return {};
  }

  Result<void, XlsError> take_ids(XlsDrawingObject& o) {
    if (next_shape_ == 0xFFFFFFFFu) return Err(invalid("XLS OfficeArt shape id space exhausted"));
    o.shape_id = next_shape_++;
    if (next_object_ > kMaxObjects) return Err(invalid("XLS supports at most 65535 drawing objects per sheet"));
    o.object_id = static_cast<std::uint16_t>(next_object_++);
    return {};
  }

  XlsText text_of(const core::DrawingText& t) {
    XlsText out;
    out.text = core::drawing_text_plain(t);
    out.horizontal = t.horizontal_alignment;
    out.vertical = t.vertical_alignment;
    std::size_t at = 0;
    for (const core::RichTextRun& r : t.runs) {
      const std::uint16_t font = r.font ? ctx_.font_of(run_font_to_font_style(*r.font)) : 0;
      out.runs.push_back({static_cast<std::uint16_t>(std::min<std::size_t>(at, 0xFFFF)), font});
      at += utf16_length(r.text);
    }
    return out;
  }

  // The object a drawing becomes; none for the kinds XLS has no form for.
  Result<std::optional<XlsDrawingObject>, XlsError> build(const core::Drawing& d, bool top) {
    using K = XlsDrawingObject::Kind;
    XlsDrawingObject o;
    o.drawing = &d;
    switch (d.kind()) {
      case core::DrawingKind::Image:
        if (!writable_picture(*d.image())) return std::optional<XlsDrawingObject>();
        o.kind = K::Picture;
        TABVELL_TRY_VOID(take_ids(o));
        o.picture = store_picture(d.image(), nullptr);
        // The document it is the face of goes into a storage of its own,
        // numbered in the order met.
        if (const auto& document = d.image()->document) {
          o.storage = storage_number(document->storage);
          if (o.storage == 0) ++out_.documents_unwritable;
        }
        return std::optional(std::move(o));
      case core::DrawingKind::Shape: {
        const core::Shape& s = *d.shape();
        // A preset OfficeArt has no type for is drawn as a rectangle, which
        // keeps the shape's place, text and fill.
        const std::optional<std::uint16_t> type = shape_type_of(s);
        if (!type) out_.shapes_as_rectangles.insert(s.geometry);
        o.kind = K::Shape;
        o.shape_type = type.value_or(kShapeTypeRectangle);
        o.object_type = object_type_of(s, o.shape_type);
        TABVELL_TRY_VOID(take_ids(o));
        if (s.text && !written_as_word_art(s)) {
          o.text_id = next_text_++;
          o.text = text_of(*s.text);
        }
        return std::optional(std::move(o));
      }
      case core::DrawingKind::Comment: {
        if (!top || !note_in_grid(*d.comment())) return std::optional<XlsDrawingObject>();
        o.kind = K::Note;
        TABVELL_TRY_VOID(take_ids(o));
        o.text_id = next_text_++;
        o.text = text_of(d.comment()->rich_text);
        return std::optional(std::move(o));
      }
      case core::DrawingKind::FormControl: {
        o.kind = K::Control;
        TABVELL_TRY_VOID(build_control(o, *d.form_control()));
        return std::optional(std::move(o));
      }
      case core::DrawingKind::Chart:
        if (!chart_written(d, top ? metrics_ : nullptr)) return std::optional<XlsDrawingObject>();
        o.kind = K::Chart;
        TABVELL_TRY_VOID(take_ids(o));
        return std::optional(std::move(o));
      case core::DrawingKind::Group: {
        const core::DrawingGroup& g = *d.group();
        o.kind = K::Group;
        TABVELL_TRY_VOID(take_ids(o));
        const core::GroupTransform& t = g.transform;
        const bool child_space = t.child_cx_emu != 0 || t.child_cy_emu != 0;
        const std::int64_t x = child_space ? t.child_x_emu : t.x_emu;
        const std::int64_t y = child_space ? t.child_y_emu : t.y_emu;
        const std::int64_t cx = child_space ? t.child_cx_emu : t.cx_emu;
        const std::int64_t cy = child_space ? t.child_cy_emu : t.cy_emu;
        auto i32 = [](std::int64_t v) {
          return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
        };
        o.group_rect = {i32(x), i32(y), i32(x + cx), i32(y + cy)};
        for (const core::Drawing& c : g.children) {
          // A control XLS cannot hold is left out of its group, with a
          // word: the group keeps the rest of its drawings.
          if (auto fault = control_fault(c)) {
            const std::uint64_t n = count_objects(c, nullptr);
            out_.controls_unwritable += n;
            left_out_of_groups_ += n;
            out_.control_faults.insert(*fault + " (sheet '" + sheet_->name + "')");
            continue;
          }
          auto child = build(c, false);
          if (!child) return Err(std::move(child).error());
          if (*child) o.children.push_back(std::move(**child));
        }
        return std::optional(std::move(o));
      }
      case core::DrawingKind::ChartEx:
      case core::DrawingKind::Raw: return std::optional<XlsDrawingObject>();
    }
    return std::optional<XlsDrawingObject>();
  }

  Result<Bytes, XlsError> compile_control_formula(const std::string& text) {
    if (text.empty()) return Bytes{};
    std::string with_eq = text.starts_with("=") ? text : "=" + text;
    auto expr = formula::parse_formula(with_eq, kBiff8ParseOptions);
    if (!expr) return Err(invalid("XLS control formula " + core::quoted_literal(text) + " is invalid"));
    Bytes rgce, rgcb;
    const bool ok = compile_biff8_expr(*expr, rgce, rgcb, ctx_.maps, formula::OperandClass::Reference);
    if (!ok || !rgcb.empty() || !is_one_reference(rgce)) {
      return Err(invalid("XLS control formula " + core::quoted_literal(text) + ", must be one BIFF8 cell/range/name reference"));
    }
    return rgce;
  }

  // Why a drawing's form control cannot be written, if it cannot: it is
  // built and its OBJ record encoded as the save does, so that the save
  // leaves the control out rather than fail.
  std::optional<std::string> control_fault(const core::Drawing& d) {
    if (const core::FormControl* c = d.form_control()) {
      XlsDrawingObject o;
      o.kind = XlsDrawingObject::Kind::Control;
      o.drawing = &d;
      const std::uint32_t next_text = next_text_;
      Result<void, XlsError> built = control_parts(o, *c);
      next_text_ = next_text;
      Bytes record;
      if (built) built = write_form_control_obj(o, record);
      if (built) return std::nullopt;
      const XlsError& e = built.error();
      std::string why = e.text().empty() ? xls_error_display(e) : e.text();
      // A control of a kind the model does not describe is only its record
      // as another XLS file held it: say so in the user's terms first.
      if (c->kind_code() == core::FormControlKindCode::Unknown) {
        why = "a control of a kind XLS saves write back only as the record an XLS file held (" + why + ")";
      }
      return why;
    }
    return std::nullopt;
  }

  Result<void, XlsError> build_control(XlsDrawingObject& o, const core::FormControl& control) {
    TABVELL_TRY_VOID(control_parts(o, control));
    return take_ids(o);
  }

  // A control's caption, links and macro.
  Result<void, XlsError> control_parts(XlsDrawingObject& o, const core::FormControl& control) {
    if (auto valid = core::validate_form_control(control); !valid) return Err(XlsError::Core(valid.error()));
    if (const core::DrawingText* caption = core::form_control_caption(control)) {
      o.text_id = next_text_++;
      o.text = text_of(*caption);
    } else if (control.kind_code() == core::FormControlKindCode::Unknown) {
      o.text_id = next_text_++;
      o.text = XlsText{};
    }
    if (auto link = core::form_control_cell_link(control)) {
      TABVELL_TRY(bytes, compile_control_formula(*link));
      o.cell_link = std::move(bytes);
    }
    const std::optional<std::string>* range = nullptr;
    if (const auto* l = std::get_if<core::ListBoxControl>(&control.kind)) range = &l->input_range;
    if (const auto* l = std::get_if<core::DropdownControl>(&control.kind)) range = &l->input_range;
    if (range && *range) {
      TABVELL_TRY(bytes, compile_control_formula(**range));
      o.input_range = std::move(bytes);
    }
    if (const auto procedure = control.macro_name ? workbook_procedure(*control.macro_name) : std::nullopt) {
      auto it = ctx_.macro_names.find(ascii_to_lower(*procedure));
      if (it != ctx_.macro_names.end()) {
        o.macro = {0x23};
        put_u16(o.macro, it->second);
        put_u16(o.macro, 0);
      }
    }
    return {};
  }

  // Option buttons of one group box (the smallest box holding a button's
  // centre; buttons in no box form one group of the sheet) are chained in
  // order, the last back to the first, which carries the first-button flag.
  void link_option_buttons(const core::Worksheet& ws, std::vector<XlsDrawingObject>& objects) {
    std::vector<XlsDrawingObject*> controls;
    std::function<void(std::vector<XlsDrawingObject>&)> gather = [&](std::vector<XlsDrawingObject>& list) {
      for (XlsDrawingObject& o : list) {
        if (o.kind == XlsDrawingObject::Kind::Control) controls.push_back(&o);
        if (o.kind == XlsDrawingObject::Kind::Group) gather(o.children);
      }
    };
    gather(objects);
    const core::WorksheetMetrics metrics(ws);
    const auto placed = ws.drawings().collect_form_controls(metrics);
    if (placed.size() != controls.size()) return;
    std::vector<std::size_t> boxes;
    for (std::size_t i = 0; i < placed.size(); ++i) {
      if (placed[i].drawing->form_control()->kind_code() == core::FormControlKindCode::GroupBox) boxes.push_back(i);
    }
    std::map<std::ptrdiff_t, std::vector<std::size_t>> groups;  // box index (-1: none) -> buttons
    for (std::size_t i = 0; i < placed.size(); ++i) {
      if (placed[i].drawing->form_control()->kind_code() != core::FormControlKindCode::OptionButton) continue;
      const double cx = placed[i].x + placed[i].width / 2.0, cy = placed[i].y + placed[i].height / 2.0;
      std::ptrdiff_t best = -1;
      double best_area = 0;
      for (std::size_t b : boxes) {
        const auto& r = placed[b];
        if (cx < r.x || cx > r.x + r.width || cy < r.y || cy > r.y + r.height) continue;
        const double area = static_cast<double>(r.width) * static_cast<double>(r.height);
        if (best < 0 || area < best_area) {
          best = static_cast<std::ptrdiff_t>(b);
          best_area = area;
        }
      }
      groups[best].push_back(i);
    }
    for (const auto& [box, members] : groups) {
      for (std::size_t j = 0; j < members.size(); ++j) {
        XlsDrawingObject& o = *controls[members[j]];
        o.next_button = controls[members[(j + 1) % members.size()]]->object_id;
        o.first_button = j == 0;
      }
    }
  }

  const XlsWriteContext& ctx_;
  DrawingCollection& out_;
  const core::Worksheet* sheet_ = nullptr;
  const core::SheetMetrics* metrics_ = nullptr;  // of the sheet being collected
  std::uint32_t drawing_counter_ = 1;
  std::uint32_t base_ = 1024;
  std::uint32_t next_shape_ = 0;
  std::uint32_t next_object_ = 1;
  std::uint32_t next_text_ = 1;
  // The objects of the sheet's groups left out with their controls.
  std::uint64_t left_out_of_groups_ = 0;
  std::map<const char*, std::uint32_t> storage_numbers_;  // by the storage's bytes
  // Store numbers by the picture's kind and bytes, and by its buffer.
  using PictureKey = std::tuple<int, const char*, std::size_t>;
  std::map<std::pair<int, std::string_view>, std::uint32_t> picture_numbers_;
  std::map<PictureKey, std::uint32_t> picture_buffers_;
};

ImageFormat picture_format(core::ImageFormat f) {
  switch (f) {
    case core::ImageFormat::Png: return ImageFormat::Png;
    case core::ImageFormat::Jpeg: return ImageFormat::Jpeg;
    case core::ImageFormat::Gif: return ImageFormat::Gif;
    case core::ImageFormat::Bmp: return ImageFormat::Bmp;
    case core::ImageFormat::Emf: return ImageFormat::Emf;
    case core::ImageFormat::Wmf: return ImageFormat::Wmf;
    case core::ImageFormat::Tiff: return ImageFormat::Tiff;
    case core::ImageFormat::Svg: return ImageFormat::Svg;
    case core::ImageFormat::Pict: return ImageFormat::Pict;
  }
  return ImageFormat::Png;
}

}  // namespace

const core::Chart* xls_chart(const core::Drawing& drawing) {
  const auto* box = std::get_if<core::ChartBox>(&drawing.payload);
  const core::Chart* chart = box ? box->as<core::Chart>() : nullptr;
  return chart && chart_has_xls_form(*chart) ? chart : nullptr;
}

void add_drawing_fonts(const core::Worksheet& sheet, const std::function<void(const core::RunFont&)>& add) {
  auto text = [&](const core::DrawingText& t) {
    for (const core::RichTextRun& r : t.runs) {
      if (r.font) add(*r.font);
    }
  };
  std::function<void(const std::vector<core::Drawing>&, bool)> walk = [&](const std::vector<core::Drawing>& list,
                                                                            bool top) {
    for (const core::Drawing& d : list) {
      std::visit(Overloaded{
                     [&](const core::DrawingComment& c) {
                       if (top) text(c.rich_text);
                     },
                     [&](const core::Box<core::Shape>& s) {
                       if (s->text && !written_as_word_art(*s)) text(*s->text);
                     },
                     [&](const core::Box<core::FormControl>& f) {
                       if (const core::DrawingText* caption = core::form_control_caption(*f)) text(*caption);
                     },
                     [&](const core::Box<core::DrawingGroup>& g) { walk(g->children, false); },
                     // These carry no drawing text (a chart's texts go with the chart).
                     [](const core::Box<core::EmbeddedImage>&) {},
                     [](const core::ChartBox&) {},
                     [](const core::ChartExBox&) {},
                     [](const core::RawDrawing&) {},
                 },
                 d.payload);
    }
  };
  walk(sheet.drawings().items(), true);
}

std::vector<std::string> sorted_control_macro_names(const XlsWriteContext& ctx) {
  std::vector<std::string> names;
  std::set<std::string> left_out;
  for (std::size_t w : ctx.sheets) {
    walk_controls(ctx.workbook->worksheets()[w].drawings().items(), [&](const core::FormControl& c) {
      if (!c.macro_name) return;
      if (const auto procedure = workbook_procedure(*c.macro_name)) {
        names.emplace_back(*procedure);
      } else {
        left_out.insert(*c.macro_name);
      }
    });
  }
  if (!left_out.empty()) {
    std::string list;
    for (const std::string& m : left_out) list += (list.empty() ? "" : ", ") + core::quoted_literal(m);
    TABVELL_LOG(LogLevel::kWarn, kXlsWriterLogTarget,
                "controls are written without the macros they run where the macro is not a procedure of this "
                "workbook: " + list);
  }
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return ascii_to_lower(a) < ascii_to_lower(b); });
  std::vector<std::string> out;
  for (std::string& n : names) {
    if (out.empty() || ascii_to_lower(out.back()) != ascii_to_lower(n)) out.push_back(std::move(n));
  }
  return out;
}

Result<DrawingCollection, XlsError> collect_sheet_drawing_objects(const XlsWriteContext& ctx) {
  DrawingCollection out;
  Collector collector(ctx, out);
  for (std::size_t w : ctx.sheets) TABVELL_TRY_VOID(collector.sheet(w));
  if (out.largest_shape_id == 0xFFFFFFFFu) return Err(invalid("XLS OfficeArt shape id space exhausted"));
  return out;
}

Result<void, XlsError> write_drawing_group_record(Bytes& out, const DrawingCollection& d) {
  if (d.drawings_saved == 0) return {};
  std::vector<std::pair<std::uint32_t, std::uint32_t>> clusters;
  for (const auto& [index, sheet] : d.sheets) {
    const std::uint32_t first = sheet.patriarch_id / 1024, last = sheet.last_shape_id / 1024;
    for (std::uint32_t c = first; c <= last; ++c) {
      clusters.emplace_back(sheet.drawing_id, c == last ? sheet.last_shape_id % 1024 + 1 : 1024);
    }
  }
  Bytes body;
  write_officeart_fdgg_block(body, d.largest_shape_id + 1, d.shapes_saved, d.drawings_saved, clusters);
  if (!d.pictures.empty()) {
    std::vector<BlipStoreEntry> entries;
    entries.reserve(d.pictures.size());
    for (const StorePicture& p : d.pictures) {
      if (p.as_read) {
        entries.emplace_back().as_read = *p.as_read;
        continue;
      }
      const std::string_view bytes = p.image->data.view();
      entries.push_back(build_blip_store_entry(
          std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
          picture_format(p.image->format)));
      entries.back().ref_count = p.uses;
    }
    TABVELL_TRY_VOID(write_officeart_bstore_container(body, entries));
  }
  TABVELL_TRY_VOID(write_officeart_fopt(body, default_fopt_properties()));
  const std::uint32_t split_colors[4] = {0x0800000D, 0x0800000C, 0x08000017, 0x100000F7};
  write_officeart_split_menu_colors(body, split_colors);
  Bytes record;
  TABVELL_TRY_VOID(write_officeart_header(record, static_cast<std::uint32_t>(body.size()), 0, kOfficeArtDggContainer, 0x0F));
  put_bytes(record, body);
  write_record_with_continue(out, kRecordMsoDrawingGroup, record);
  return {};
}

}  // namespace tabvell::xls

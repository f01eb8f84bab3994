/*
 * Decides the names, numbers and relationships of the drawing parts before anything is written,
 * and later streams each worksheet's drawing from that plan. plan_drawing_parts() first claims the
 * parts kept from the file read, then gives each sheet with drawing items its drawing, picture,
 * chart and chartEx numbers, and last numbers the chartEx styles and the chartsheets' drawings.
 * The `taken` set of the plan ties the steps together: a name goes into it as soon as it is given
 * out, and later numbers step around it. The plan points into the workbook, which must outlive it
 * unchanged.
 */
#include "ooxml/writer/drawing_parts.h"

#include <algorithm>

#include "base/overloaded.h"
#include "core/drawing/chart_ex.h"
#include "core/drawing/sheet_drawings.h"
#include "core/drawing/worksheet_metrics.h"
#include "opc/part_kind.h"
#include "opc/part_name.h"
#include "opc/relationships.h"
#include "ooxml/kept_markup.h"
#include "ooxml/remembered.h"
#include "vml/placed_controls.h"
#include "vml/vml_writer.h"

namespace tabvell::ooxml {
namespace {

constexpr std::string_view kDrawingsFolder = "xl/drawings/";
constexpr std::string_view kChartsFolder = "xl/charts/";

// The style and colour-style parts of a chartEx chart take numbers above the
// charts' (whose own style parts share their numbers): the highest chart
// number plus the chartEx number, or the next pair of names still free.
void number_chart_ex_styles(DrawingPackagePlan& out) {
  std::uint64_t last_chart = 0;
  constexpr std::string_view kChartPrefix = "xl/charts/chart";
  for (const std::string& path : out.taken) {
    // The prefix also matches "xl/charts/chartEx1.xml", which the digit test below rejects because
    // "Ex1" remains. For "xl/charts/chart12.xml" the text between prefix and suffix is "12".
    if (!path.starts_with(kChartPrefix) || !path.ends_with(".xml")) continue;
    const std::string_view digits =
        std::string_view(path).substr(kChartPrefix.size(), path.size() - kChartPrefix.size() - 4);
    // At most 18 digits always fit in 64 bits, so std::stoull cannot throw on a long number in a
    // kept part's name.
    if (digits.empty() || digits.size() > 18 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos) {
      continue;
    }
    last_chart = std::max<std::uint64_t>(last_chart, std::stoull(std::string(digits)));
  }
  for (std::optional<SheetDrawingPart>& part : out.worksheets) {
    if (!part) continue;
    for (ChartExPart& cx : part->chart_exs) {
      // With chart3.xml the highest chart, chartEx 1 starts at 4 and chartEx 2 at 5. If style4.xml
      // or colors4.xml is taken, chartEx 1 moves on to 5, and chartEx 2 then finds 5 taken and
      // gets 6.
      std::uint64_t n = last_chart + cx.number;
      while (true) {
        const std::string style = std::string(kChartsFolder) + "style" + std::to_string(n) + ".xml";
        const std::string colors = std::string(kChartsFolder) + "colors" + std::to_string(n) + ".xml";
        // Both names must be free before either is inserted, so that the pair shares one number.
        if (!out.taken.count(style) && !out.taken.count(colors)) {
          out.taken.insert(style);
          out.taken.insert(colors);
          break;
        }
        ++n;
      }
      cx.style_number = n;
    }
  }
}

// The enum's text name serves as the file extension, so changing those names changes the names of
// the media parts.
std::string extension_of(core::ImageFormat format) {
  return std::string(core::kEnumNames<core::ImageFormat>[static_cast<std::size_t>(format)]);
}

// The content type a kept part is stored under: the one it was read with,
// else the one its relationship kind expects, else the picture type of its
// extension.
std::string kept_content_type(const core::RawDrawingRelationship& r, std::string_view path) {
  if (!r.content_type.empty()) return r.content_type;
  const std::string_view by_kind =
      opc::part_content_type(opc::relationship_kind(r.rel_type), opc::PackageFormat::kXlsx);
  if (!by_kind.empty()) return std::string(by_kind);
  const std::size_t dot = path.rfind('.');
  if (dot != std::string_view::npos) {
    if (auto format = core::image_format_from_extension(path.substr(dot + 1))) {
      return std::string(core::image_content_type(*format));
    }
  }
  // Reached when the path has no dot or its extension names no picture format.
  return "application/octet-stream";
}

// Controls without a name take the name the controls element gives them,
// and their macros the form that refers to them.
void name_form_controls(std::vector<drawingml::DrawingWriteItem>& items, std::size_t notes, std::size_t& seen) {
  for (drawingml::DrawingWriteItem& item : items) {
    if (auto* control = std::get_if<drawingml::WriteFormControl>(&item.payload)) {
      // Controls that already have a name are counted too, so a default name follows the control's
      // position: with 2 notes, an unnamed third control is named from 2 + 3 = 5.
      ++seen;
      if (!item.name) item.name = vml::control_default_name(*control->control, notes + seen);
      if (control->macro) control->macro = vml::macro_ref_with_prefix(*control->macro);
    } else if (auto* group = std::get_if<core::Box<drawingml::WriteGroup>>(&item.payload)) {
      // The counter is passed by reference, so numbering runs on through the group's children and
      // past the group.
      name_form_controls((*group)->children, notes, seen);
    }
  }
}

// Fills the plan it refers to. One Planner serves the whole workbook, which keeps media numbers
// running on from sheet to sheet.
struct Planner {
  DrawingPackagePlan& out;

  // Registers the parts behind kept relationships (each once) and returns
  // the relationships that still lead somewhere.
  std::vector<PartRelationship> keep(std::string_view source, const std::vector<core::RawDrawingRelationship>& rels,
                                     std::size_t depth) {
    std::vector<PartRelationship> kept;
    for (const core::RawDrawingRelationship& r : rels) {
      // An external target has no part in the package, so nothing is claimed and the target stays
      // as read.
      if (r.external) {
        kept.push_back(PartRelationship{r.id, r.rel_type, r.target, true});
        continue;
      }
      // Without bytes there is no part to write, and a relationship to it would lead nowhere.
      if (!r.part_data) continue;
      auto path = opc::resolve_target_zip_path(source, r.target);
      // The package's own structure is the save's to write, whatever the
      // package read held there.
      if (!path || opc::is_package_structure_path(*path)) continue;
      // A part reached a second time is not stored again, but its relationship is still returned
      // below. This also ends the recursion when kept parts refer to each other in a circle.
      if (out.taken.insert(*path).second) {
        // Holds a pointer to the bytes in the model, not a copy.
        DrawingKeptPart part{*path, kept_content_type(r, *path), &*r.part_data, {}};
        out.kept.push_back(std::move(part));
        // An index rather than a reference: the nested call appends to out.kept, which may move
        // its elements.
        const std::size_t index = out.kept.size() - 1;
        // Parts at depths 0 to 7 have their own relationships followed. A part first reached at
        // depth 8 is stored with none.
        if (depth < 8) {
          std::vector<PartRelationship> nested = keep(*path, r.nested_relationships, depth + 1);
          out.kept[index].relationships = std::move(nested);
        }
      }
      kept.push_back(PartRelationship{r.id, r.rel_type, r.target, false});
    }
    return kept;
  }

  // The kept parts of a sheet's drawings, claimed before any number is given.
  void claim(const core::Drawing& d) {
    // Only the claiming matters here, so the lists keep() returns are dropped. The sources
    // "drawing.xml" and "chartEx.xml" stand in for names not numbered yet; relative targets
    // resolve against the folder, which is already the right one.
    std::visit(Overloaded{
                   [&](const core::ChartExBox& box) {
                     if (const auto* cx = box.as<core::ChartEx>()) {
                       keep(std::string(kChartsFolder) + "chartEx.xml", cx->relationships, 0);
                     }
                   },
                   [&](const core::RawDrawing& raw) {
                     keep(std::string(kDrawingsFolder) + "drawing.xml", raw.relationships, 0);
                   },
                   [&](const core::Box<core::Shape>& s) {
                     keep(std::string(kDrawingsFolder) + "drawing.xml", s->preserved_relationships, 0);
                   },
                   [&](const core::Box<core::DrawingGroup>& g) {
                     for (const core::Drawing& c : g->children) claim(c);
                   },
                   // The other kinds keep no parts as read.
                   [](const core::Box<core::EmbeddedImage>&) {},
                   [](const core::ChartBox&) {},
                   [](const core::Box<core::FormControl>&) {},
                   [](const core::DrawingComment&) {},
               },
               d.payload);
  }

  // The chartEx charts of the top-level frames, each with a part number.
  void chart_exs(const std::vector<drawingml::DrawingWriteItem>& items, std::vector<std::uint64_t>& numbers,
                 std::vector<ChartExPart>& parts) {
    for (const drawingml::DrawingWriteItem& item : items) {
      const auto* cx = std::get_if<drawingml::WriteChartEx>(&item.payload);
      if (cx == nullptr) continue;
      ChartExPart part;
      part.chart = cx->chart;
      part.number = out.take_chart_ex_number();
      // For parts claim() has already registered, this only builds the relationship list for the
      // chart's final path.
      part.relationships = keep(std::string(kChartsFolder) + "chartEx" + std::to_string(part.number) + ".xml",
                                cx->chart->relationships, 0);
      numbers.push_back(part.number);
      parts.push_back(std::move(part));
    }
  }

  std::uint64_t next_media = 1;
  // The next free media number for the extension, with its path.
  std::pair<std::uint64_t, std::string> take_media(const std::string& ext) {
    // The counter is shared by all extensions, so a picture with an SVG twin as the first of the
    // workbook takes 1 for itself and 2 for the SVG. A number whose path is taken is passed over
    // for good.
    while (true) {
      const std::uint64_t n = next_media++;
      std::string path = "xl/media/image" + std::to_string(n) + "." + ext;
      if (out.taken.insert(path).second) return {n, std::move(path)};
    }
  }

  // The charts of the frames, depth first, each with a fresh part number.
  void charts(const std::vector<drawingml::DrawingWriteItem>& items, std::vector<std::uint64_t>& numbers,
              std::vector<std::pair<const core::Chart*, std::uint64_t>>& charts_out) {
    for (const drawingml::DrawingWriteItem& item : items) {
      if (const auto* chart = std::get_if<drawingml::WriteChart>(&item.payload)) {
        const std::uint64_t n = out.take_chart_number();
        // Both lists grow together in the order of the walk: `numbers` feeds the relationships,
        // `charts_out` the chart parts.
        numbers.push_back(n);
        charts_out.emplace_back(chart->chart, n);
      } else if (const auto* g = std::get_if<core::Box<drawingml::WriteGroup>>(&item.payload)) {
        charts((*g)->children, numbers, charts_out);
      }
    }
  }

  // Walks the items depth first and gives each picture a media part of its own, even when two show
  // the same image. `numbers` gets one entry per picture, with the SVG's number inside that entry,
  // so it stays in step with the pictures while `media` may be longer.
  void pictures(const std::vector<drawingml::DrawingWriteItem>& items,
                std::vector<drawingml::PictureMedia>& numbers, std::vector<MediaPart>& media) {
    for (const drawingml::DrawingWriteItem& item : items) {
      if (const auto* pic = std::get_if<drawingml::WritePicture>(&item.payload)) {
        const std::string ext = extension_of(pic->image->format);
        auto [number, path] = take_media(ext);
        drawingml::PictureMedia entry{number, ext, std::nullopt};
        media.push_back(
            MediaPart{std::move(path), std::string(core::image_content_type(pic->image->format)), &pic->image->data});
        if (pic->image->svg_data) {
          auto [svg_number, svg_path] = take_media("svg");
          entry.svg_number = svg_number;
          media.push_back(MediaPart{std::move(svg_path), std::string(core::image_content_type(core::ImageFormat::Svg)),
                                    &*pic->image->svg_data});
        }
        numbers.push_back(std::move(entry));
      } else if (const auto* g = std::get_if<core::Box<drawingml::WriteGroup>>(&item.payload)) {
        pictures((*g)->children, numbers, media);
      }
    }
  }
};

}  // namespace

std::uint64_t DrawingPackagePlan::take_chart_number() {
  while (true) {
    const std::uint64_t n = next_chart++;
    const auto name = [n](opc::RelationshipKind kind) {
      return opc::conventional_part_path(kind, opc::PackageFormat::kXlsx, static_cast<std::uint32_t>(n));
    };
    const std::string names[] = {name(opc::RelationshipKind::kChart), name(opc::RelationshipKind::kChartStyle),
                                 name(opc::RelationshipKind::kChartColorStyle)};
    // All three names are tested before any is inserted, so a rejected number reserves nothing. If
    // only the style name of number 1 is held by a kept part, the first chart still becomes number
    // 2.
    if (taken.count(names[0]) || taken.count(names[1]) || taken.count(names[2])) continue;
    for (const std::string& name : names) taken.insert(name);
    return n;
  }
}

std::uint64_t DrawingPackagePlan::take_chart_ex_number() {
  while (true) {
    const std::uint64_t n = next_chart_ex++;
    // The insert tests and reserves the name in one step; it fails when a kept part holds the
    // name.
    if (taken.insert(std::string(kChartsFolder) + "chartEx" + std::to_string(n) + ".xml").second) return n;
  }
}

// Worksheets and chartsheets draw from this one counter, so their drawings cannot share a name.
std::uint64_t DrawingPackagePlan::take_drawing_number() {
  while (true) {
    const std::uint64_t n = next_drawing++;
    if (taken.insert(std::string(kDrawingsFolder) + "drawing" + std::to_string(n) + ".xml").second) return n;
  }
}

// Works in two passes because the id blocks depend on the shape counts of all sheets: the first
// counts each sheet's own and kept shapes, the second gives the kept shapes their new ids within
// the sheet's block.
std::vector<SheetVmlIds> plan_vml_ids(const core::Workbook& workbook) {
  const KeptPackage* kept = kept_package_of(workbook);
  const auto& sheets = workbook.worksheets();
  std::vector<std::size_t> shapes(sheets.size());
  std::vector<const KeptVml*> kept_vml(sheets.size(), nullptr);
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    shapes[i] = vml::vml_shape_count(sheets[i]);
    // Kept markup is found by the sheet's id, not by its position in the workbook.
    if (const KeptSheet* s = kept ? kept->sheet(sheets[i].id()) : nullptr; s && !s->vml.empty()) {
      kept_vml[i] = &s->vml;
      shapes[i] += s->vml.shapes.size();
    }
  }
  const std::vector<vml::VmlIdBlocks> blocks = vml::plan_vml_id_blocks(shapes);
  std::vector<SheetVmlIds> out(sheets.size());
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    out[i].blocks = blocks[i];
    if (!kept_vml[i]) continue;
    out[i].kept_count = kept_vml[i]->shapes.size();
    // Kept shapes follow the sheet's own. If the block began at 1025 and the sheet had 3 shapes of
    // its own, the kept ones would get 1028, 1029 and so on.
    std::uint64_t next = blocks[i].first_shape_id() + vml::vml_shape_count(sheets[i]);
    for (const KeptVmlShape& shape : kept_vml[i]->shapes) {
      const std::uint64_t id = next++;
      // A shape with old id 0 uses up a new id but gets no entry in the map. When two shapes share
      // an old id, the first one's new id stands.
      if (shape.shape_id != 0) out[i].kept.emplace(shape.shape_id, id);
    }
  }
  return out;
}

// Measures the sheet again at the time of writing and passes the XML to `sink` in pieces, so the
// whole drawing is not held as one string.
void write_sheet_drawing(const SheetDrawingPart& part, const std::function<void(std::string_view)>& sink) {
  const core::WorksheetMetrics metrics(*part.sheet);
  drawingml::stream_drawing_xml(part.items, part.plan, metrics, part.first_legacy_shape_id, sink);
}

DrawingPackagePlan plan_drawing_parts(const core::Workbook& workbook, bool form_controls) {
  DrawingPackagePlan out;
  Planner planner{out};
  const auto& sheets = workbook.worksheets();
  // Covers every sheet before any number is taken: a part kept on the last sheet may hold a name
  // the first sheet would otherwise be given.
  for (const core::Worksheet& sheet : sheets) {
    for (const core::Drawing& d : sheet.drawings().items()) planner.claim(d);
  }
  // Control objects point at the controls' VML shapes, and objects kept as
  // read at the VML shapes kept with them.
  const std::vector<SheetVmlIds> vml_ids = plan_vml_ids(workbook);
  // One slot per worksheet, in workbook order. A sheet without items leaves its slot empty and
  // uses no drawing number.
  out.worksheets.resize(sheets.size());
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    std::vector<drawingml::DrawingWriteItem> items =
        drawingml::build_drawing_write_items(sheets[i].drawings().items(), form_controls);
    if (items.empty()) continue;
    if (!vml_ids[i].kept.empty()) {
      for (drawingml::DrawingWriteItem& item : items) {
        if (auto* raw = std::get_if<drawingml::WriteRaw>(&item.payload)) {
          // The kept VML shapes get new ids in this save, so the old ids in the object's markup
          // have to be changed to match.
          raw->xml = renumber_shape_ids(raw->xml, vml_ids[i].kept);
        }
      }
    }
    const std::size_t notes = sheets[i].drawings().comment_count();
    std::size_t controls = 0;
    if (form_controls) name_form_controls(items, notes, controls);
    SheetDrawingPart part;
    part.path = std::string(kDrawingsFolder) + "drawing" + std::to_string(out.take_drawing_number()) + ".xml";
    std::vector<drawingml::PictureMedia> numbers;
    planner.pictures(items, numbers, part.media);
    std::vector<std::uint64_t> chart_numbers;
    planner.charts(items, chart_numbers, part.charts);
    std::vector<std::uint64_t> chart_ex_numbers;
    planner.chart_exs(items, chart_ex_numbers, part.chart_exs);
    // The number lists carry no reference to their items and are matched by order, so they must be
    // filled from this same, unchanged list.
    part.plan = drawingml::build_drawing_relationships(items, chart_numbers, chart_ex_numbers, numbers);
    // A kept relationship stays only when its part (or external target) does.
    for (const drawingml::DrawingRelationship& r : part.plan.relationships) {
      if (r.preserved && !r.external) {
        auto path = opc::resolve_target_zip_path(part.path, r.target);
        // keep() adds no path for a relationship without bytes or one naming the package's own
        // structure, so such a relationship is dropped here unless something else took that path.
        if (!path || !out.taken.count(*path)) continue;
      }
      part.relationships.push_back(PartRelationship{r.id, r.rel_type, r.target, r.external});
    }
    // Moved only now, since the numbering and the relationships above still read the items.
    part.items = std::move(items);
    // Written when the package is, piece by piece: a sheet may hold a
    // hundred thousand objects. What would fail there fails the save now.
    if (auto checked = drawingml::check_drawing_items(part.items); !checked && !out.error) {
      // The first failure is the one reported; later sheets are still planned.
      out.error = checked.error().message;
    }
    part.sheet = &sheets[i];
    // The notes' shapes come before the controls', so the id of control 0 depends on the number of
    // notes.
    part.first_legacy_shape_id = vml_ids[i].blocks.control_shape_id(notes, 0);
    out.worksheets[i] = std::move(part);
  }
  // Has to wait until every sheet's charts are numbered, as it starts from the highest chart
  // number in the workbook.
  number_chart_ex_styles(out);
  // With drawings on two worksheets and no kept part in the way, the first chartsheet gets drawing
  // 3.
  for (std::size_t c = 0; c < workbook.chartsheets().size(); ++c) out.chartsheets.push_back(out.take_drawing_number());
  return out;
}

}  // namespace tabvell::ooxml

#include "xlsx/reader/workbook_sheets.h"

#include <algorithm>
#include <map>
#include <set>
#include <optional>
#include <vector>

#include <tbb/parallel_invoke.h>

#include "base/log.h"
#include "base/utf.h"
#include "core/drawing/sheet_drawings.h"
#include "vml/vml_notes.h"
#include "vml/control_properties.h"
#include "vml/vml_shapes.h"
#include "xlsx/reader/table_part.h"
#include "ooxml/attribute_values.h"
#include "ooxml/reader/comments_part.h"
#include "ooxml/reader/chart_parts.h"
#include "ooxml/reader/kept_vml.h"
#include "ooxml/reader/sheet_drawing_parts.h"
#include "xlsx/reader/page_setup_attributes.h"
#include "xlsx/reader/worksheet_reader.h"
#include "ooxml/reader/xml_part.h"

namespace tabvell::xlsx::detail {

using ooxml::KeptSheet;
using ooxml::KeptTable;
using ooxml::LoadedControl;
using ooxml::is_kept_sheet_relationship;
using ooxml::load_sheet_drawing_parts;
using ooxml::read_xml_part;
namespace {

using opc::RelationshipKind;

constexpr std::string_view kCommentsLogTarget = "tabvell_xlsx::reader::comments";

// The relationship's part when the package holds it (zip path), else none.
std::optional<std::string_view> held_target(const opc::OpcPackage& package, const opc::Relationship& rel) {
  if (!rel.resolved.is_internal() || !opc::contains_part(package, rel.resolved.part())) return std::nullopt;
  return rel.resolved.part().zip_path();
}

// One table of the worksheet, from the part `rel` names.
XlsxResult<void> load_table(SheetLoadContext& context, core::Worksheet& sheet, const opc::Relationship& rel,
                            KeptSheet& kept) {
  TABVELL_TRY(part, opc::part_for_relationship(context.package, rel));
  if (!part) {
    warn(concat({"table relationship ", rel.id, " of sheet '", sheet.name, "' leads to no part (", rel.target,
                 "); skipped"}));
    return {};
  }
  TABVELL_TRY(bytes, read_xml_part(*part));
  TABVELL_TRY(table, read_table_part(bytes));
  if (!table) {
    warn(concat({"table part ", rel.resolved.part().zip_path(), " of sheet '", sheet.name,
                 "' holds no table; skipped"}));
    context.lost.push_back(of_sheet(
        sheet.name, concat({"the table part ", rel.resolved.part().zip_path(), " holds no table and is not saved"})));
    return {};
  }
  // What the part holds beyond the model, with its own relationships (a
  // query table), is kept with it.
  if (context.kept) {
    KeptTable kept_table = read_kept_table(bytes, table->name);
    TABVELL_TRY(table_rels, opc::relationships_for_path(context.package, rel.resolved.part().zip_path()));
    for (const opc::Relationship& r : table_rels->relationships) context.kept->keep(r, kept_table.relationships);
    kept.tables.push_back(std::move(kept_table));
  }
  sheet.add_table(std::move(*table));
  return {};
}

// The tables of the worksheet, in byte order of their part paths (a path
// that is a prefix of another first), so that table10 comes before table2
// whatever order the relationships list them in.
XlsxResult<void> load_tables(SheetLoadContext& context, core::Worksheet& sheet,
                             const opc::PartRelationships& rels, KeptSheet& kept) {
  std::vector<const opc::Relationship*> tables;
  for (const opc::Relationship& rel : rels.relationships) {
    if (opc::relationship_kind_of(rel) == RelationshipKind::kTable && rel.resolved.is_internal()) {
      tables.push_back(&rel);
    }
  }
  std::stable_sort(tables.begin(), tables.end(), [](const opc::Relationship* a, const opc::Relationship* b) {
    return a->resolved.part().zip_path() < b->resolved.part().zip_path();
  });
  for (const opc::Relationship* rel : tables) {
    if (auto read = load_table(context, sheet, *rel, kept); !read) {
      skip_unreadable("table", rel->resolved.part().zip_path(), sheet.name, read.error(), &context.lost);
    }
  }
  return {};
}

// The part of the sheet's first relationship of the kind; none when the
// sheet has no such relationship or it leads to no part. A part belongs to
// the sheet whose relationships name it: the number in its name says
// nothing of the sheet (a sheet without notes never takes another's). None
// too when the part cannot be opened (passed over with a warning naming it).
// Opened only: its bytes are read beside the worksheet part.
std::optional<opc::PartStream> related_part(SheetLoadContext& context, const opc::PartRelationships& rels,
                                            RelationshipKind kind, std::string_view what,
                                            const std::string& sheet_name, std::vector<std::string>& lost) {
  for (const opc::Relationship& rel : rels.relationships) {
    if (opc::relationship_kind_of(rel) != kind) continue;
    auto part = opc::part_for_relationship(context.package, rel);
    if (part) return std::move(*part);
    skip_unreadable(what, rel.resolved.part().zip_path(), sheet_name, XlsxError(part.error()), &lost);
    return std::nullopt;
  }
  return std::optional<opc::PartStream>();
}

// The sheet's VML drawing of notes and controls (see finish_worksheet).
const opc::Relationship* legacy_vml_relationship(const opc::PartRelationships& rels, const KeptSheet& kept) {
  const opc::Relationship* first = nullptr;
  for (const opc::Relationship& rel : rels.relationships) {
    if (opc::relationship_kind_of(rel) != RelationshipKind::kVmlDrawing) continue;
    if (kept.legacy_drawing_id && rel.id == *kept.legacy_drawing_id) return &rel;
    if (!first && !(kept.legacy_drawing_hf_id && rel.id == *kept.legacy_drawing_hf_id)) first = &rel;
  }
  return first;
}

// The sheet's VML shapes and comments: both parts are inflated and read
// here, beside the sheet's cells, the comments first (the VML drawing keeps
// the boxes of their notes only); the drawings they make wait for the
// sheet's controls markup. Bytes that are not UTF-8 are read as U+FFFD; a
// part that cannot be read is passed over with a warning naming it, as a
// damaged drawing part is, and the sheet loads without what it held.
void read_vml(PreparedWorksheet& sheet, const std::string& sheet_name) {
  const std::string path(opc::trim_leading_slashes(sheet.vml_part->name()));
  vml::ShownVml shown;
  auto read = ooxml::stream_xml_part(
      *sheet.vml_part, [&](const xml::StreamReader::Source& source) { shown = vml::read_shown_vml(source, sheet.comments); });
  if (!read) {
    skip_unreadable("VML drawing", path, sheet_name, read.error(), &sheet.lost);
    return;
  }
  sheet.vml_shapes = vml::read_sheet_vml(shown, path, sheet_name, sheet.comments, kLogTarget);
  sheet.vml_text = std::move(shown.text);
}

void read_comments(PreparedWorksheet& sheet, const std::string& sheet_name) {
  if (sheet.comments_part) {
    const std::string path(opc::trim_leading_slashes(sheet.comments_part->name()));
    auto bytes = read_xml_part(*sheet.comments_part);
    if (!bytes) {
      skip_unreadable("comments", path, sheet_name, bytes.error(), &sheet.lost);
      return;
    }
    // A part damaged part way keeps the notes before the damage.
    ooxml::CommentsRead read = ooxml::read_comments_part(*bytes, kCommentsLogTarget);
    if (read.fault) {
      const std::size_t kept = read.comments.size();
      warn(concat({"comments part ", path, " of sheet '", sheet_name, "' cannot be read past its damage (",
                   XlsxError::Xml(*read.fault).display(), "); ", std::to_string(kept),
                   kept == 1 ? " note before it is kept" : " notes before it are kept"}));
    }
    for (const std::string& text : ooxml::comments_not_read(read, path)) {
      sheet.lost.push_back(of_sheet(sheet_name, text));
    }
    sheet.comments = std::move(read.comments);
  }
}

void read_vml_and_comments(PreparedWorksheet& sheet, const std::string& sheet_name) {
  read_comments(sheet, sheet_name);
  if (sheet.vml_part) read_vml(sheet, sheet_name);
}

// The sheet's form controls before any drawing part shows them: one per
// controls entry whose properties part describes a control (the first
// entry of each relationship id), then one per VML control shape that no
// entry took.
std::vector<LoadedControl> load_controls(SheetLoadContext& context, const opc::PartRelationships& rels,
                                        const std::vector<ControlEntry>& entries,
                                        const std::vector<vml::VmlShape>& shapes, const std::string& sheet_name) {
  std::map<std::uint32_t, const vml::VmlControlShape*> by_id;  // a later shape replaces an earlier one
  for (const vml::VmlShape& shape : shapes) {
    if (const vml::VmlControlShape* c = shape.control()) by_id[shape.shape_id] = c;
  }
  std::vector<LoadedControl> out;
  std::set<std::uint32_t> ids;
  std::set<std::string_view> seen;
  for (const ControlEntry& entry : entries) {
    if (!seen.insert(entry.relationship_id).second) continue;
    const opc::Relationship* rel = opc::find_relationship_by_id(rels, entry.relationship_id);
    if (!rel || opc::relationship_kind_of(*rel) != RelationshipKind::kCtrlProp) continue;
    if (!rel->resolved.is_internal()) {
      warn(concat({"control properties relationship ", rel->id, " of sheet '", sheet_name,
                   "' leads outside the package (", rel->target, "); skipped"}));
      continue;
    }
    // A properties part that cannot be read describes no control; the VML
    // shape of the entry may still give one.
    const std::string_view path = rel->resolved.part().zip_path();
    auto part = opc::part_for_relationship(context.package, *rel);
    if (!part) {
      skip_unreadable("control properties", path, sheet_name, XlsxError(part.error()));
      continue;
    }
    if (!*part) continue;
    auto bytes = read_xml_part(**part);
    if (!bytes) {
      skip_unreadable("control properties", path, sheet_name, bytes.error());
      continue;
    }
    const std::optional<vml::FormControlProperties> props = vml::parse_form_control_pr(*bytes);
    if (!props) {
      warn(concat({"control properties part ", path, " of sheet '", sheet_name,
                   "' holds no control properties; skipped"}));
      continue;
    }
    const auto shape = by_id.find(entry.shape_id);
    const vml::VmlControlShape* vml_shape = shape == by_id.end() ? nullptr : shape->second;
    const vml::ControlEntryFacts facts{entry.name, entry.alt_text, entry.macro, entry.anchor, entry.locked,
                                       entry.print};
    std::optional<core::Drawing> drawing = vml::build_form_control(facts, *props, vml_shape);
    if (!drawing) continue;
    const bool anchor_missing = !entry.anchor && (!vml_shape || !vml_shape->anchor);
    ids.insert(entry.shape_id);
    out.push_back(LoadedControl{std::move(*drawing), entry.shape_id, anchor_missing, false});
  }
  // A shape without a readable id cannot be told from the controls the
  // markup gave (some programs number none of their shapes): it stands for
  // a control of its own only when the markup gave none. Where the markup
  // lists the sheet's controls, a shape it leaves out that has no place of
  // its own on the sheet is no control the sheet shows.
  const bool from_markup = !out.empty();
  for (const vml::VmlShape& shape : shapes) {
    const vml::VmlControlShape* c = shape.control();
    if (!c || ids.count(shape.shape_id) || (from_markup && (shape.shape_id == 0 || !c->anchor))) continue;
    if (std::optional<core::Drawing> drawing = vml::control_from_vml_shape(*c)) {
      ids.insert(shape.shape_id);
      out.push_back(LoadedControl{std::move(*drawing), shape.shape_id, !c->anchor, false});
    }
  }
  return out;
}

// The one place where the parts related to a worksheet are dispatched by
// kind. Hyperlinks are the worksheet reader's; notes, VML drawings,
// form-control properties and drawing parts are read when the sheet is
// finished, tables here; every part of a kind that no reader takes is kept
// or passed over with a record.
XlsxResult<void> load_sheet_related_parts(SheetLoadContext& context, core::Worksheet& sheet,
                                          const opc::PartRelationships& rels, KeptSheet& kept) {
  const opc::Relationship* legacy = legacy_vml_relationship(rels, kept);
  const std::string legacy_id = legacy ? legacy->id : std::string();
  for (const opc::Relationship& rel : rels.relationships) {
    const RelationshipKind kind = opc::relationship_kind_of(rel);
    // The VML drawing of the header and footer pictures is kept as read.
    if (kind == RelationshipKind::kVmlDrawing && context.kept && kept.legacy_drawing_hf_id &&
        rel.id == *kept.legacy_drawing_hf_id && rel.id != legacy_id) {
      context.kept->keep(rel, kept.relationships);
      continue;
    }
    if (kind == RelationshipKind::kHyperlink || kind == RelationshipKind::kTable ||
        kind == RelationshipKind::kComments || kind == RelationshipKind::kVmlDrawing ||
        kind == RelationshipKind::kDrawing || kind == RelationshipKind::kCtrlProp) {
      continue;
    }
    const auto target = held_target(context.package, rel);
    if (context.kept && is_kept_sheet_relationship(rel)) {
      context.kept->keep(rel, kept.relationships);  // written back as read
    } else if (target && log_enabled(LogLevel::kInfo)) {
      log(LogLevel::kInfo, kLogTarget,
          concat({type_label(rel), " part ", *target, " of sheet '", sheet.name, "' is not read"}));
    }
  }
  return load_tables(context, sheet, rels, kept);
}

// What a chartsheet part says besides its chart: the relationship id of
// its first drawing element, how the sheet prints when it says, and its
// code name and first view (held in a chartsheet of their own).
struct ChartsheetXml {
  std::optional<std::string> drawing_id;
  std::optional<std::string> printer_settings_id;  // the relationship its page setup names
  std::optional<core::PageSetup> page_setup;
  core::ChartSheet sheet;
};

void read_chartsheet_view_attribute(std::string_view name, std::string_view value, core::ChartSheet& sheet) {
  if (name == "zoomScale") {
    if (const auto zoom = ooxml::parse_u32_attr(value); zoom && *zoom >= 10 && *zoom <= 400) {
      sheet.zoom = static_cast<std::uint16_t>(*zoom);
    }
  } else if (name == "zoomToFit") {
    sheet.zoom_to_fit = ooxml::parse_xsd_bool(value);
  } else if (name == "tabSelected") {
    sheet.is_selected = ooxml::xsd_bool_or(value, false);
  }
}

Result<ChartsheetXml, xml::Error> read_chartsheet_xml(std::string_view bytes) {
  static constexpr std::string_view kTexts[] = {"oddHeader",  "oddFooter",   "evenHeader",
                                                "evenFooter", "firstHeader", "firstFooter"};
  xml::Reader reader(bytes);
  ChartsheetXml out;
  std::string scratch, text;
  constexpr std::size_t kNoText = std::size(kTexts);
  std::size_t in_text = kNoText;  // the header or footer text being read
  auto setup = [&]() -> core::PageSetup& { return out.page_setup ? *out.page_setup : out.page_setup.emplace(); };
  bool printer_stated = false, seen_view = false;
  while (true) {
    if (!reader.advance()) return Err(reader.error());
    const xml::Event& e = reader.event();
    if (e.kind == xml::EventKind::kEndOfInput) {
      // Margins or a header without a page setup leave the paper and the
      // orientation to the program that prints.
      if (out.page_setup && !printer_stated) out.page_setup->printer_settings_unset = true;
      return out;
    }
    const bool empty = e.kind == xml::EventKind::kEmptyElement;
    if (e.kind == xml::EventKind::kText && in_text != kNoText) {
      if (auto v = xml::unescape_text(e.content, scratch)) text += v->text;
      continue;
    }
    if (e.kind == xml::EventKind::kEndElement && in_text != kNoText) {
      std::optional<std::string>* fields[] = {&setup().odd_header,  &setup().odd_footer,   &setup().even_header,
                                              &setup().even_footer, &setup().first_header, &setup().first_footer};
      *fields[in_text] = ooxml::decode_xstring_escapes(text);
      text.clear();
      in_text = kNoText;
      continue;
    }
    if (e.kind != xml::EventKind::kStartElement && !empty) continue;
    const std::string_view name = e.local_name();
    const std::size_t depth = reader.depth() + (empty ? 1 : 0);
    if (name == "drawing" && depth == 2 && !out.drawing_id) {
      out.drawing_id.emplace();
      for (const xml::Attribute& a : reader.attributes()) {
        if (a.local_name() != "id") continue;
        if (auto v = a.value(scratch)) out.drawing_id = std::string(v->text);
        break;
      }
      if (out.drawing_id->empty()) out.drawing_id.reset();
      continue;
    }
    if (name == "sheetPr" && depth == 2) {
      for (const xml::Attribute& a : reader.attributes()) {
        if (a.local_name() != "codeName") continue;
        if (auto v = a.value(scratch)) out.sheet.code_name = std::string(v->text);
      }
      continue;
    }
    if (name == "sheetView" && depth == 3 && !seen_view) {
      seen_view = true;
      for (const xml::Attribute& a : reader.attributes()) {
        if (auto v = a.value(scratch)) read_chartsheet_view_attribute(a.local_name(), v->text, out.sheet);
      }
      continue;
    }
    void (*read)(std::string_view, std::string_view, core::PageSetup&) = nullptr;
    if (name == "pageMargins" && depth == 2) read = &read_page_margin;
    else if (name == "pageSetup" && depth == 2) read = &read_page_setup_attribute, printer_stated = true;
    else if (name == "headerFooter" && depth == 2) read = &read_header_footer_attribute;
    if (read) {
      core::PageSetup& s = setup();
      for (const xml::Attribute& a : reader.attributes()) {
        auto v = a.value(scratch);
        if (!v) continue;
        if (read == &read_page_setup_attribute && a.local_name() == "id") {
          if (!v->text.empty()) out.printer_settings_id = std::string(v->text);  // the printer's settings part
        } else {
          read(a.local_name(), v->text, s);
        }
      }
      continue;
    }
    if (depth == 3 && !empty) {
      for (std::size_t i = 0; i < std::size(kTexts); ++i) {
        if (name == kTexts[i]) in_text = i;
      }
    }
  }
}

}  // namespace

void warn(const std::string& message) { log(LogLevel::kWarn, kLogTarget, message); }

void skip_unreadable(std::string_view what, std::string_view path, std::string_view sheet_name,
                     const XlsxError& error, std::vector<std::string>* lost) {
  warn(concat({what, " part ", opc::trim_leading_slashes(path), " of sheet '", sheet_name, "' cannot be read (",
               error.display(), "); skipped"}));
  if (lost) {
    const std::string_view part = opc::trim_leading_slashes(path);
    lost->push_back(of_sheet(sheet_name, concat({"the ", what, " part ", part, " cannot be read and is not saved"})));
  }
}

std::string of_sheet(std::string_view sheet_name, std::string_view text) {
  return concat({"sheet '", sheet_name, "': ", text});
}

std::string concat(std::initializer_list<std::string_view> pieces) {
  std::size_t size = 0;
  for (const std::string_view p : pieces) size += p.size();
  std::string out;
  out.reserve(size);
  for (const std::string_view p : pieces) out += p;
  return out;
}

std::string_view type_label(const opc::Relationship& rel) {
  const std::string_view type = rel.rel_type;
  const std::size_t slash = type.rfind('/');
  return slash == std::string_view::npos ? type : type.substr(slash + 1);
}

XlsxResult<PreparedWorksheet> prepare_worksheet(SheetLoadContext& context, const SheetEntry& entry,
                                                const std::string& path) {
  PreparedWorksheet sheet;
  sheet.index = context.builder.add_worksheet(entry.name, entry.visibility);
  sheet.path = path;

  TABVELL_TRY(rels, opc::relationships_for_path(context.package, path));
  TABVELL_TRY(part, opc::find_part_by_path(context.package, path));
  sheet.relationships = std::move(rels);
  sheet.part.emplace(std::move(part));
  // With one VML drawing it is read beside the cells (it is the notes' one
  // unless the sheet says otherwise); with two, once the sheet tells them
  // apart.
  std::size_t vml_drawings = 0;
  for (const opc::Relationship& rel : sheet.relationships->relationships) {
    if (opc::relationship_kind_of(rel) == RelationshipKind::kVmlDrawing) {
      if (++vml_drawings == 1) sheet.vml_id = rel.id;
    }
  }
  if (vml_drawings == 1) {
    sheet.vml_part =
        related_part(context, *sheet.relationships, RelationshipKind::kVmlDrawing, "VML drawing", entry.name,
                     sheet.lost);
  }
  if (!sheet.vml_part) sheet.vml_id.clear();
  sheet.comments_part =
      related_part(context, *sheet.relationships, RelationshipKind::kComments, "comments", entry.name, sheet.lost);
  return sheet;
}

XlsxResult<std::vector<ControlEntry>> read_worksheet(const SheetLoadContext& context, PreparedWorksheet& sheet) {
  core::Workbook& workbook = context.builder.workbook();
  WorksheetReadInputs inputs;
  inputs.shared_strings = &context.shared_strings;
  inputs.styles = context.styles.cell_xf_styles;
  inputs.differential_formats = context.styles.dxf_styles;
  inputs.relationships = sheet.relationships.get();
  inputs.cell_metadata = context.cell_metadata;
  inputs.date_1904 = workbook.settings.date_1904;
  inputs.data_tables = &context.builder.data_tables();
  if (context.kept) inputs.kept = &sheet.kept;
  // Apart from sheet.lost, which the notes' read beside the cells fills.
  std::vector<std::string> cells_lost;
  inputs.lost = &cells_lost;
  opc::PartStream part = std::move(*sheet.part);
  sheet.part.reset();
  const std::string path(opc::trim_leading_slashes(part.name()));
  core::Worksheet& worksheet = *workbook.worksheet(sheet.index);
  if (!sheet.vml_part && !sheet.comments_part) {
    auto read = read_worksheet_xml(std::move(part), worksheet, inputs);
    for (std::string& text : cells_lost) sheet.lost.push_back(std::move(text));
    return read_in_part(std::move(read), path);
  }
  // The notes are read beside the cells.
  std::optional<XlsxResult<std::vector<ControlEntry>>> cells;
  const std::string name = worksheet.name;
  tbb::parallel_invoke([&] { cells.emplace(read_worksheet_xml(std::move(part), worksheet, inputs)); },
                       [&] {
                         read_vml_and_comments(sheet, name);
                         sheet.vml_part.reset();
                         sheet.comments_part.reset();
                       });
  for (std::string& text : cells_lost) sheet.lost.push_back(std::move(text));
  return read_in_part(std::move(*cells), path);
}

XlsxResult<void> finish_worksheet(SheetLoadContext& context, PreparedWorksheet& sheet,
                                  const std::vector<ControlEntry>& controls) {
  core::Worksheet& worksheet = *context.builder.workbook().worksheet(sheet.index);
  // The VML drawing of the notes and controls is the one legacyDrawing
  // names, else one that legacyDrawingHF does not; the other holds the
  // pictures of the header and footer, kept as read.
  const opc::Relationship* vml_rel = legacy_vml_relationship(*sheet.relationships, sheet.kept);
  if (!vml_rel || vml_rel->id != sheet.vml_id) {
    sheet.vml_shapes.clear();
    sheet.vml_text.clear();
    sheet.vml_id.clear();
    if (vml_rel) {
      auto part = opc::part_for_relationship(context.package, *vml_rel);
      if (!part) {
        skip_unreadable("VML drawing", vml_rel->resolved.part().zip_path(), worksheet.name, XlsxError(part.error()),
                        &sheet.lost);
      } else if (*part) {
        sheet.vml_part = std::move(**part);
        sheet.vml_id = vml_rel->id;
        read_vml(sheet, worksheet.name);
        sheet.vml_part.reset();
      }
    }
  }
  // The controls first, so that the drawing parts can show them where they
  // stand; the controls no drawing part shows follow the parts' drawings,
  // and the notes join in by their place in the VML drawing. The VML shapes
  // the model does not hold are kept, with the anchors the drawing parts
  // give them.
  std::vector<LoadedControl> loaded =
      load_controls(context, *sheet.relationships, controls, sheet.vml_shapes, worksheet.name);
  std::set<std::uint32_t> kept_faces;
  if (context.kept && vml_rel && !sheet.vml_text.empty() && vml_rel->resolved.is_internal()) {
    std::set<std::uint32_t> taken;
    for (const LoadedControl& c : loaded) taken.insert(c.shape_id);
    // Control shapes without an id are the markup's controls when it gave
    // any (load_controls).
    if (!controls.empty()) taken.insert(0);
    TABVELL_TRY(vml_rels,
                opc::relationships_for_path(context.package, std::string(vml_rel->resolved.part().zip_path())));
    sheet.kept.vml = ooxml::keep_vml_shapes(sheet.vml_text, taken, *vml_rels, *context.kept);
    for (const ooxml::KeptVmlShape& shape : sheet.kept.vml.shapes) {
      if (shape.shape_id != 0) kept_faces.insert(shape.shape_id);
    }
  }
  sheet.vml_text.clear();
  std::vector<std::string> drawings_lost;
  TABVELL_TRY(entries, load_sheet_drawing_parts(context.package, *sheet.relationships, loaded,
                                                "tabvell_xlsx::reader::drawing", &kept_faces, &drawings_lost));
  for (const std::string& text : drawings_lost) sheet.lost.push_back(of_sheet(worksheet.name, text));
  for (std::string& text : sheet.lost) context.lost.push_back(std::move(text));
  sheet.lost.clear();
  for (LoadedControl& c : loaded) {
    if (!c.placed) entries.push_back(vml::SheetDrawingEntry{std::move(c.drawing), c.shape_id});
  }
  if (!entries.empty() || !sheet.comments.empty()) {
    worksheet.drawings().append_all(
        vml::merge_vml_drawings(std::move(entries), std::move(sheet.comments), sheet.vml_shapes));
  }
  sheet.vml_shapes.clear();
  sheet.comments.clear();
  auto done = load_sheet_related_parts(context, worksheet, *sheet.relationships, sheet.kept);
  if (done && context.kept) context.kept->kept().sheets.emplace_back(worksheet.id(), std::move(sheet.kept));
  return done;
}

XlsxResult<void> load_chartsheet(SheetLoadContext& context, const SheetEntry& entry, const std::string& path) {
  opc::OpcPackage& package = context.package;
  TABVELL_TRY(part, opc::find_part_by_path(package, path));
  TABVELL_TRY(sheet_bytes, read_xml_part(part));
  auto chartsheet = read_chartsheet_xml(sheet_bytes);
  if (!chartsheet) return Err(XlsxError::Xml(chartsheet.error()).in_part(path));
  ooxml::ChartsheetContent content;
  if (chartsheet->drawing_id) {
    TABVELL_TRY(read, ooxml::load_chartsheet_drawing(package, path, *chartsheet->drawing_id));
    content = std::move(read);
    for (const std::string& text : content.lost) {
      context.lost.push_back(concat({"chartsheet '", entry.name, "': ", text}));
    }
  }
  if (chartsheet->printer_settings_id && chartsheet->page_setup) {
    TABVELL_TRY(printer, ooxml::keep_chartsheet_printer_settings(package, path, *chartsheet->printer_settings_id));
    content.kept.printer_settings = std::move(printer);
  }
  const std::size_t index = context.builder.add_chartsheet(entry.name, entry.visibility);
  ooxml::set_chartsheet_content(context.builder.workbook(), index, std::move(content));
  core::ChartSheet& sheet = *context.builder.workbook().chartsheet(index);
  sheet.page_setup = std::move(chartsheet->page_setup);
  sheet.code_name = std::move(chartsheet->sheet.code_name);
  sheet.zoom = chartsheet->sheet.zoom;
  sheet.zoom_to_fit = chartsheet->sheet.zoom_to_fit;
  sheet.is_selected = chartsheet->sheet.is_selected;
  return {};
}

}  // namespace tabvell::xlsx::detail

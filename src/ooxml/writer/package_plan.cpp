#include "ooxml/writer/package_plan.h"

#include <array>
#include <set>

#include "base/unicode.h"
#include "ooxml/link_paths.h"
#include "ooxml/remembered.h"
#include "ooxml/sheet_objects.h"
#include "opc/manifest.h"
#include "vml/vml_writer.h"
#include "ooxml/writer/chart_parts.h"
#include "ooxml/writer/document_properties.h"

namespace tabvell::ooxml {
namespace {

using opc::RelationshipKind;

std::string content_type(RelationshipKind kind) {
  return std::string(opc::part_content_type(kind, opc::PackageFormat::kXlsx));
}

// Every part and every relationship the plan knows, registered before the
// first entry is written (a relationship may only lead to a registered
// part).
// A part's relationships, its own name checked once for all of them.
opc::PackageResult<void> add_relationships(opc::PackageManifest& manifest, std::string_view source,
                                           const std::vector<PartRelationship>& relationships) {
  std::vector<opc::RelationshipToAdd> added;
  added.reserve(relationships.size());
  for (const PartRelationship& r : relationships) {
    added.push_back(opc::RelationshipToAdd{r.id, r.type, r.target, r.external, r.preserved});
  }
  return opc::add_manifest_relationships(manifest, source, added);
}

opc::PackageResult<opc::PackageManifest> build_manifest(const PackagePlan& package) {
  TABVELL_TRY(manifest, opc::manifest_new());
  manifest.parts.reserve(package.parts.size());
  for (const auto& [extension, type] : package.defaults) {
    TABVELL_TRY_VOID(opc::manifest_add_default(manifest, extension, type));
  }
  for (const PlannedPart& part : package.parts) {
    if (part.kept) {
      TABVELL_TRY_VOID(opc::manifest_add_raw_part(manifest, part.path, part.content_type));
    } else {
      TABVELL_TRY_VOID(opc::manifest_add_part(manifest, part.path, part.content_type));
    }
  }
  for (const PartRelationship& r : package.package_relationships) {
    TABVELL_TRY_VOID(
        opc::add_manifest_relationship(manifest, std::nullopt, r.id, r.type, r.target, r.external, r.preserved));
  }
  for (const PlannedPart& part : package.parts) {
    if (part.relationships_part) TABVELL_TRY_VOID(opc::manifest_claim_relationships_part(manifest, part.path));
    TABVELL_TRY_VOID(add_relationships(manifest, part.path, part.relationships));
  }
  return manifest;
}


// Plans a worksheet's drawing part and the media parts of its pictures (a
// picture type declared once, by its extension).
void plan_sheet_drawing(PackagePlan& package, const SheetDrawingPart& drawing) {
  package.parts.push_back(PlannedPart{drawing.path, content_type(RelationshipKind::kDrawing), drawing.relationships,
                                      [&drawing] {
                                        return streamed_part([&drawing](const opc::ZipWriter::ByteSink& sink) {
                                          write_sheet_drawing(drawing, sink);
                                        });
                                      }});
  for (const MediaPart& media : drawing.media) {
    // Pictures are typed by their extension, once.
    const std::string ext = media.path.substr(media.path.rfind('.') + 1);
    bool known = false;
    for (const auto& d : package.defaults) known |= d.first == ext;
    if (!known) package.defaults.emplace_back(ext, media.content_type);
    package.parts.push_back(PlannedPart{media.path, media.content_type, {}, [bytes = media.bytes] {
                                          return whole_part(std::string(bytes->view()));
                                        }});
  }
  for (const ChartExPart& chart_ex : drawing.chart_exs) plan_chartex_part(package, chart_ex);
}

// Plans the parts that drawings kept as read refer to (except those whose
// names the package has planned already), the chartsheets with their
// drawings, and the chart parts of worksheets and chartsheets.
void plan_kept_parts_and_charts(PackagePlan& package, const core::Workbook& workbook,
                                const DrawingPackagePlan& drawings, const ChartsheetWriting& chartsheets) {
  // The parts that kept drawings refer to, unless the package writes a part
  // of that name itself; then the chartsheets, whose kept parts take what is
  // left.
  std::set<std::string> written;
  for (const PlannedPart& p : package.parts) written.insert(ascii_to_lower(p.path));
  for (const DrawingKeptPart& kept_part : drawings.kept) {
    if (written.count(ascii_to_lower(kept_part.path))) continue;
    package.parts.push_back(PlannedPart{kept_part.path, kept_part.content_type, kept_part.relationships,
                                        [bytes = kept_part.bytes] { return whole_part(std::string(bytes->view())); }});
  }
  PlannedPaths paths;
  for (const PlannedPart& part : package.parts) paths.insert(part.path);
  // Worksheet and chartsheet charts share one numbering, the worksheets'
  // first; the parts kept with read charts take the names left after both.
  for (const std::optional<SheetDrawingPart>& drawing : drawings.worksheets) {
    if (!drawing) continue;
    for (const auto& [chart, number] : drawing->charts) reserve_chart_paths(paths, static_cast<std::uint32_t>(number));
  }
  plan_chartsheets(package, paths, workbook, drawings.chartsheets, static_cast<std::uint32_t>(drawings.next_chart),
                   chartsheets);
  for (const std::optional<SheetDrawingPart>& drawing : drawings.worksheets) {
    if (!drawing) continue;
    for (const auto& [chart, number] : drawing->charts) {
      plan_chart_part(package, paths, *chart, static_cast<std::uint32_t>(number));
    }
  }
}

// The parts planned so far, and the document properties part a package
// writes when it kept none: what the parts kept from the package read must
// not be written over.
PlannedNames planned_paths(const PackagePlan& package, const KeptPackage* kept) {
  PlannedNames taken;
  for (const PlannedPart& part : package.parts) {
    taken.emplace(ascii_to_lower(part.path), PlannedName{part.path, part.content_type});
  }
  // The parts written as bytes given: a picture or a part a drawing kept is
  // the writer's own only with the same bytes.
  const DrawingPackagePlan& drawings = *package.drawings;
  for (const std::optional<SheetDrawingPart>& drawing : drawings.worksheets) {
    if (!drawing) continue;
    for (const MediaPart& media : drawing->media) {
      if (const auto it = taken.find(ascii_to_lower(media.path)); it != taken.end()) it->second.bytes = media.bytes;
    }
  }
  for (const DrawingKeptPart& part : drawings.kept) {
    if (const auto it = taken.find(ascii_to_lower(part.path)); it != taken.end() && it->second.bytes == nullptr) {
      it->second.bytes = part.bytes;
    }
  }
  if (!keeps_package_part(kept, kAppPropertiesRelationship)) {
    taken.emplace(ascii_to_lower(kAppPropertiesPath),
                  PlannedName{std::string(kAppPropertiesPath), std::string(kAppPropertiesType)});
  }
  return taken;
}

// Plans the relationships of the package to the parts kept from the package
// read (document properties, ...), and the kept parts themselves, written
// as they were.
void plan_kept_parts(PackagePlan& package, const KeptSave& save) {
  std::uint64_t next = next_relationship_number(package.package_relationships);
  for (PartRelationship& r : save.relationships({}, save.kept().package_relationships, next)) {
    package.package_relationships.push_back(std::move(r));
  }
  for (const KeptSave::Written& w : save.written()) {
    std::uint64_t part_next = 1;
    const KeptPart* part = w.part;
    PlannedPart planned{w.path, part->content_type, save.relationships(w.path, part->relationships, part_next),
                        [part, changed = w.text] {
                          PartOutput out;
                          if (changed) {
                            out.segments.push_back(*changed);
                          } else if (std::optional<std::string> text = transitional_part_text(*part)) {
                            out.segments.push_back(std::move(*text));
                          } else {
                            out.kept_bytes = &part->bytes;
                          }
                          return out;
                        }};
    planned.kept = true;
    package.parts.push_back(std::move(planned));
  }
}

// The document-properties parts the package kept none of, from the model:
// the extended properties always (so that other programs take the workbook
// as a spreadsheet program's), the core properties and the user's own when
// the model has some.
void plan_document_properties(PackagePlan& package, const KeptPackage* kept,
                              const core::DocumentProperties& properties) {
  auto plan = [&](std::string_view path, std::string_view type, std::string_view relationship,
                  std::string (*produce)(const core::DocumentProperties&)) {
    if (keeps_package_part(kept, relationship)) return;
    // A part kept under the name (whatever its relationship says) stays.
    for (const PlannedPart& part : package.parts) {
      if (ascii_equal_ignore_case(part.path, path)) return;
    }
    package.package_relationships.push_back(
        PartRelationship{relationship_id(next_relationship_number(package.package_relationships)),
                         std::string(relationship), std::string(path), false});
    package.parts.push_back(PlannedPart{std::string(path), std::string(type), {},
                                        [properties, produce] { return whole_part(produce(properties)); }});
  };
  if (has_core_properties(properties)) {
    plan(kCorePropertiesPath, kCorePropertiesType, kCorePropertiesRelationship, &core_properties_xml);
  }
  plan(kAppPropertiesPath, kAppPropertiesType, kAppPropertiesRelationship, &app_properties_xml);
  if (!properties.custom.empty()) {
    plan(kCustomPropertiesPath, kCustomPropertiesType, kCustomPropertiesRelationship, &custom_properties_xml);
  }
}

// How the two formats' packages differ beyond their parts' names.
struct FormatTraits {
  // What the save writes of the parts kept from the package read: the XML
  // package keeps the workbook's own parts too, the binary one only what
  // the sheets' objects name.
  KeptScope kept;
  // VML drawings are typed by their extension, not each by its name.
  bool vml_by_extension;
  // A link's part has its relationships part even when it has none (some
  // readers open it for every link).
  bool link_relationships_part;
};

constexpr FormatTraits traits_of(opc::PackageFormat format) {
  switch (format) {
    case opc::PackageFormat::kXlsx: return {KeptScope::kWorkbook, true, true};
    case opc::PackageFormat::kXlsb: return {KeptScope::kSheetObjects, false, false};
  }
  return {KeptScope::kWorkbook, true, true};
}

// When a part of the workbook beside its sheets is written.
enum class Presence : std::uint8_t {
  kAlways,
  kWhenNeeded,  // the shared strings when there are some, the metadata when asked for
  kNever,       // the format has no such part
};

struct BookPartRow {
  RelationshipKind relationship;  // kUnknown: the value names no kind
  // By opc::PackageFormat: when the part is written, and its place among
  // the workbook-wide parts written.
  std::array<Presence, kPackageFormats> presence;
  std::array<std::uint8_t, kPackageFormats> place;
};

// A switch without default: a kind without its row does not compile. The
// binary package writes its shared strings part also when it holds no
// text, as the format has always had it (and the workbook names it: a part
// no relationship names is one other readers report as damage).
constexpr BookPartRow book_row(BookPartKind kind) {
  using P = Presence;
  switch (kind) {
    case BookPartKind::kStyles: return {RelationshipKind::kStyles, {P::kAlways, P::kAlways}, {0, 0}};
    case BookPartKind::kSharedStrings:
      return {RelationshipKind::kSharedStrings, {P::kWhenNeeded, P::kAlways}, {2, 1}};
    case BookPartKind::kTheme: return {RelationshipKind::kTheme, {P::kAlways, P::kAlways}, {1, 2}};
    case BookPartKind::kMetadata:
      return {RelationshipKind::kSheetMetadata, {P::kWhenNeeded, P::kNever}, {3, kNotInFormat}};
  }
  return {RelationshipKind::kUnknown, {P::kNever, P::kNever}, {kNotInFormat, kNotInFormat}};
}

// The kinds have values 0, 1, ... with a row each.
constexpr std::size_t count_book_parts() {
  std::size_t n = 0;
  while (book_row(static_cast<BookPartKind>(n)).relationship != RelationshipKind::kUnknown) ++n;
  return n;
}
constexpr std::size_t kBookPartKinds = count_book_parts();

// Each format's parts take places of their own, 0 and up without a gap.
constexpr bool book_places_are_an_order() {
  for (std::size_t f = 0; f < kPackageFormats; ++f) {
    std::size_t written = 0, taken = 0;
    for (std::size_t k = 0; k < kBookPartKinds; ++k) {
      const BookPartRow row = book_row(static_cast<BookPartKind>(k));
      if (row.presence[f] == Presence::kNever) {
        if (row.place[f] != kNotInFormat) return false;
        continue;
      }
      ++written;
      if (row.place[f] >= kBookPartKinds || (taken >> row.place[f] & 1)) return false;
      taken |= std::size_t{1} << row.place[f];
    }
    if (taken != (std::size_t{1} << written) - 1) return false;
  }
  return true;
}
static_assert(book_places_are_an_order(), "each workbook-wide part takes a place of its own in a format's order");

// Whether the save has content for the part, where the format writes it
// only then.
bool needed(BookPartKind kind, const PackageSave& save) {
  switch (kind) {
    case BookPartKind::kStyles:
    case BookPartKind::kTheme: return true;
    case BookPartKind::kSharedStrings: return !save.plan.strings.empty();
    case BookPartKind::kMetadata: return save.metadata;
  }
  return false;
}

// The workbook-wide parts the save writes, in the order of the workbook's
// relationships.
std::vector<BookPartKind> written_book_parts(const PackageSave& save) {
  std::vector<BookPartKind> out;
  const auto f = static_cast<std::size_t>(save.format);
  for (std::size_t k = 0; k < kBookPartKinds; ++k) {
    const auto kind = static_cast<BookPartKind>(k);
    const Presence presence = book_row(kind).presence[f];
    if (presence == Presence::kAlways || (presence == Presence::kWhenNeeded && needed(kind, save))) {
      out.push_back(kind);
    }
  }
  return out;
}

PartRelationship workbook_package_relationship(opc::PackageFormat format) {
  return PartRelationship{relationship_id(1),
                          std::string(opc::relationship_type_uri(RelationshipKind::kOfficeDocument)),
                          opc::conventional_part_path(RelationshipKind::kOfficeDocument, format), false};
}

// The package's relationship to the workbook part, the workbook part with
// its relationships (each sheet's at "rId{p+1}" for its position p in the
// plan, whatever its place in the workbook's lists, then the workbook-wide
// parts and the new links' parts) and the new links' parts, each taking the
// first number no part kept from the package read has.
PlannedWorkbook plan_workbook(PackagePlan& package, const PackageSave& save, PackageParts& parts,
                              const std::vector<BookPartKind>& book_parts, const LinkParts& links,
                              const KeptPackage* kept) {
  const opc::PackageFormat format = save.format;
  const std::string workbook_path = opc::conventional_part_path(RelationshipKind::kOfficeDocument, format);
  PlannedWorkbook planned;
  std::vector<PartRelationship> book;
  auto add = [&](RelationshipKind kind, std::uint32_t number = 1) {
    book.push_back(PartRelationship{relationship_id(book.size() + 1), std::string(opc::relationship_type_uri(kind)),
                                    opc::conventional_part_name(kind, format, number), false});
  };
  for (const core::SheetSlot& slot : save.plan.order) {
    add(slot.slot_type == core::SheetKind::Worksheet ? RelationshipKind::kWorksheet : RelationshipKind::kChartsheet,
        static_cast<std::uint32_t>(slot.index + 1));
    planned.ids->sheets.push_back(book.back().id);
  }
  for (const BookPartKind kind : book_parts) add(book_row(kind).relationship);
  std::unordered_set<std::string> kept_paths;
  if (kept && traits_of(format).kept == KeptScope::kWorkbook) {
    for (const KeptPart& part : kept->parts) kept_paths.insert(ascii_to_lower(part.path));
  }
  std::vector<std::string> link_paths;
  for (std::size_t number = 1; link_paths.size() < links.books.size(); ++number) {
    std::string path = external_link_path(format, number);
    if (kept_paths.count(ascii_to_lower(path))) continue;
    planned.ids->links.push_back(relationship_id(book.size() + 1));
    book.push_back(PartRelationship{planned.ids->links.back(), std::string(kExternalLinkRelationship),
                                    relative_target(workbook_path, path), false});
    link_paths.push_back(std::move(path));
  }
  planned.next_number = book.size() + 1;
  planned.part = package.parts.size();
  package.package_relationships.push_back(workbook_package_relationship(format));
  std::string type(opc::part_content_type(RelationshipKind::kOfficeDocument, format));
  if (type.empty()) type = opc::workbook_content_type(save.kind);  // one per variant
  package.parts.push_back(PlannedPart{workbook_path, std::move(type), std::move(book), parts.workbook(planned.ids)});
  for (std::size_t i = 0; i < link_paths.size(); ++i) {
    // A link to a program (DDE) names it in the part itself.
    std::vector<PartRelationship> book_path;
    if (links.books[i]) {
      book_path.push_back(PartRelationship{external_link_book_id(), std::string(kExternalLinkPathRelationship),
                                           target_of_book_path(*links.books[i]), true});
    }
    package.parts.push_back(PlannedPart{link_paths[i], links.content_type, std::move(book_path), parts.link(i)});
    package.parts.back().relationships_part = traits_of(format).link_relationships_part;
  }
  return planned;
}

// The workbook-wide parts, in the format's order.
void plan_book_parts(PackagePlan& package, const PackageSave& save, PackageParts& parts,
                     std::vector<BookPartKind> book_parts) {
  const auto f = static_cast<std::size_t>(save.format);
  std::stable_sort(book_parts.begin(), book_parts.end(),
                   [f](BookPartKind a, BookPartKind b) { return book_row(a).place[f] < book_row(b).place[f]; });
  for (const BookPartKind kind : book_parts) {
    const RelationshipKind relationship = book_row(kind).relationship;
    package.parts.push_back(PlannedPart{opc::conventional_part_path(relationship, save.format),
                                        std::string(opc::part_content_type(relationship, save.format)),
                                        {},
                                        parts.book_part(kind)});
  }
}

// A worksheet part planned: its place in the plan, the parts it names, what
// it kept from the package read, and its relationships, numbered once the
// kept parts have their names (the producer writes the ids).
struct PlannedSheet {
  std::size_t part = 0;
  SheetPartNeeds needs;
  const KeptSheet* kept = nullptr;
  std::shared_ptr<SheetRelationshipPlan> relationships = std::make_shared<SheetRelationshipPlan>();
};

// The worksheet at `i` and the parts it names, in the format's order.
PlannedSheet plan_worksheet(PackagePlan& package, const PackageSave& save, PackageParts& parts, std::size_t i,
                            const KeptPackage* kept, const SheetVmlIds& vml_ids, std::uint32_t& next_control) {
  const core::Worksheet& sheet = save.workbook.worksheets()[i];
  const DrawingPackagePlan& drawings = *package.drawings;
  const SheetDrawingPart* drawing =
      i < drawings.worksheets.size() && drawings.worksheets[i] ? &*drawings.worksheets[i] : nullptr;
  PlannedSheet planned;
  planned.kept = kept ? kept->sheet(sheet.id()) : nullptr;
  WorksheetRequest request{i, worksheet_path(save.format, i), planned.kept, &vml_ids, next_control,
                           planned.relationships};
  planned.needs = sheet_part_needs(save.format, sheet, i, save.plan.table_numbers[i],
                                   drawing ? &drawing->path : nullptr, planned.kept && !planned.kept->vml.empty(),
                                   next_control);
  planned.part = package.parts.size();
  package.parts.push_back(PlannedPart{request.path,
                                      std::string(opc::part_content_type(RelationshipKind::kWorksheet, save.format)),
                                      {},
                                      parts.worksheet(request)});
  std::array<std::size_t, kSheetPartKinds> positions{};
  for (const SheetPart& part : plan_sheet_parts(save.format, planned.needs)) {
    const SheetPartRequest asked{&part, positions[static_cast<std::size_t>(part.kind)]++, package.parts.size(),
                                 &request};
    switch (part.kind) {
      case SheetPartKind::kDrawing: plan_sheet_drawing(package, *drawing); break;
      case SheetPartKind::kVmlDrawing:
      case SheetPartKind::kComments:
      case SheetPartKind::kControl:
      case SheetPartKind::kTable:
        package.parts.push_back(PlannedPart{part.path, part.content_type, {}, parts.sheet_part(asked)});
        break;
      case SheetPartKind::kHyperlink:
      case SheetPartKind::kKept: break;
    }
  }
  return planned;
}

// Numbers the relationships of each sheet in the format's order and gives
// them to its part; those a sheet kept lead to what `save` (may be null)
// writes of the kept parts.
void number_planned_sheets(PackagePlan& package, opc::PackageFormat format, std::vector<PlannedSheet>& sheets,
                           const KeptSave* save) {
  for (PlannedSheet& s : sheets) {
    PlannedPart& part = package.parts[s.part];
    KeptSheetRelationships kept;
    if (save && s.kept) {
      // The binary parts' records name no kept part but the sheets' objects'.
      std::vector<KeptRelationship> list = traits_of(format).kept == KeptScope::kWorkbook
                                               ? s.kept->relationships
                                               : object_relationships(*s.kept);
      kept = [save, &part, list = std::move(list)](std::uint64_t& next, RelationshipIds& ids) {
        return save->relationships(part.path, list, next, &ids);
      };
    }
    *s.relationships = number_sheet_relationships(format, s.needs, kept);
    part.relationships = s.relationships->relationships;
  }
}
}  // namespace

PartOutput whole_part(std::string bytes) {
  PartOutput out;
  out.segments.push_back(std::move(bytes));
  return out;
}

PartOutput streamed_part(std::function<void(const opc::ZipWriter::ByteSink&)> write) {
  PartOutput out;
  out.stream = std::move(write);
  return out;
}

PackagePlan plan_package(const PackageSave& save, PackageParts& parts) {
  const core::Workbook& workbook = save.workbook;
  const opc::PackageFormat format = save.format;
  const KeptPackage* kept = kept_package_of(workbook);
  PackagePlan package;
  package.chart_caches = &save.plan.charts;
  // A format whose form controls have parts of their own draws them in the
  // drawing part too; the other has their faces in the VML drawing alone.
  package.drawings = std::make_shared<const DrawingPackagePlan>(
      plan_drawing_parts(workbook, has_sheet_part(format, SheetPartKind::kControl)));
  parts.prepare(package);
  const std::vector<BookPartKind> book_parts = written_book_parts(save);
  const LinkParts links = parts.links();
  PlannedWorkbook book = plan_workbook(package, save, parts, book_parts, links, kept);
  plan_book_parts(package, save, parts, book_parts);

  // The VML shapes of each sheet take ids from blocks of their own, those
  // kept as read after the model's.
  package.vml_ids = std::make_shared<const std::vector<SheetVmlIds>>(plan_vml_ids(workbook));
  const std::vector<SheetVmlIds>& vml_ids = *package.vml_ids;
  bool any_vml = false;
  for (std::size_t i = 0; i < vml_ids.size(); ++i) {
    any_vml = any_vml || vml::vml_shape_count(workbook.worksheets()[i]) + vml_ids[i].kept_count > 0;
  }
  if (any_vml && traits_of(format).vml_by_extension) {
    package.defaults.emplace_back("vml", content_type(RelationshipKind::kVmlDrawing));
  }
  std::vector<PlannedSheet> sheets;
  std::uint32_t next_control = 1;
  for (std::size_t i = 0; i < workbook.worksheet_count(); ++i) {
    sheets.push_back(plan_worksheet(package, save, parts, i, kept, vml_ids[i], next_control));
  }
  const ChartsheetWriting chartsheets{format, [&parts](std::size_t c, bool has_drawing) {
                                        return parts.chartsheet(c, has_drawing);
                                      }};
  plan_kept_parts_and_charts(package, workbook, *package.drawings, chartsheets);

  // What the save writes of the parts kept from the package read, once
  // every part the format makes has its name; the relationships that lead
  // to them, and the parts themselves, written as they were.
  if (kept) {
    auto kept_save = std::make_shared<const KeptSave>(*kept, workbook, save.kind, planned_paths(package, kept),
                                                      traits_of(format).kept);
    package.kept = kept_save;
    parts.plan_kept(package, *kept_save, book);
    const std::size_t first_kept = package.parts.size();
    plan_kept_parts(package, *kept_save);
    // A link kept as read has its relationships part like a new one.
    for (std::size_t i = first_kept; i < package.parts.size(); ++i) {
      PlannedPart& part = package.parts[i];
      if (part.content_type == links.content_type) part.relationships_part = traits_of(format).link_relationships_part;
    }
  }
  // Each worksheet's relationships, those kept from the package read among
  // them once the kept parts have their names.
  number_planned_sheets(package, format, sheets, package.kept.get());
  parts.planned(package, book);
  // Without document properties other programs take the package for one a
  // program of their own kind did not write, and calculate it anew on open.
  plan_document_properties(package, kept, workbook.properties);
  return package;
}

opc::PackageResult<void> write_planned_package(opc::ZipWriter& zip, const PackagePlan& package) {
  TABVELL_TRY(manifest, build_manifest(package));
  for (const PlannedPart& part : package.parts) {
    const PartOutput out = part.produce();
    if (out.kept_bytes) {
      TABVELL_TRY_VOID(zip.add(part.path, std::span<const std::string>(out.kept_bytes, 1)));
    } else if (out.stream) {
      TABVELL_TRY_VOID(zip.add_streamed(part.path, out.stream));
    } else {
      TABVELL_TRY_VOID(zip.add(part.path, out.segments));
    }
    TABVELL_TRY_VOID(add_relationships(manifest, part.path, out.relationships));
  }
  TABVELL_TRY_VOID(opc::write_content_types_xml(zip, "[Content_Types].xml", manifest));
  TABVELL_TRY_VOID(opc::write_relationship_parts(manifest, zip));
  return {};
}

}  // namespace tabvell::ooxml

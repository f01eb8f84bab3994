/*
 * Builds a complete XLSB package from a workbook and puts it in a zip archive, either on disk or
 * in memory. The two entry points at the end open the archive, let PackageWriter::run() fill it
 * and then close it. A save plan made up front fixes the sheet order, strings, styles and table
 * numbers, and the part writers take their numbers from it so that they agree. Each part goes to
 * the archive and is also recorded in a shared manifest. The content types and relationship parts
 * come from that manifest, so they have to be written last.
 */
#include "base/log.h"
#include "bridge/save_plan.h"
#include "core/table.h"
#include "core/workbook.h"
#include "opc/manifest.h"
#include "opc/part_kind.h"
#include "opc/zip.h"
#include "xlsb/drawing_parts.h"
#include "xlsb/parts_writer.h"
#include "xlsb/shared_strings_writer.h"
#include "xlsb/styles_writer.h"
#include "xlsb/workbook_writer.h"
#include "xlsb/worksheet_writer.h"
#include "xlsb/writer.h"
#include "xlsx/styles/remembered.h"
#include "vml/vml_writer.h"
#include "xlsx/writer/package_parts.h"

namespace tabvell::xlsb {
namespace {

using opc::RelationshipKind;

// Io and Zip errors keep their kind and plain text. Any other kind becomes a Zip error whose text
// is the full display form, since the kind itself is lost. The error code is carried over in all
// three cases.
XlsbError package_error(const opc::PackageError& e) {
  if (e.kind() == opc::PackageError::Kind::Io) return XlsbError::Io(e.text()).with_code(e.code());
  if (e.kind() == opc::PackageError::Kind::Zip) return XlsbError::Zip(e.text()).with_code(e.code());
  return XlsbError::Zip(e.display()).with_code(e.code());
}

// Turns an archive or manifest result into this module's result type, so that TABVELL_TRY can be
// used on it. The void case needs its own branch because there is no value to move out.
template <class T>
XlsbResult<T> checked(opc::PackageResult<T> r) {
  if (!r) return Err(package_error(r.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(r).value();
  }
}

// Copies byte for byte by length, so zero bytes inside a binary part survive.
std::string as_string(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The path names the part in the archive and the manifest, while name_of() gives the form used as
// a relationship target from the workbook. Numbers start at 1, so callers pass a zero-based index
// plus one.
std::string path_of(RelationshipKind kind, std::size_t number = 1) {
  return opc::conventional_part_path(kind, opc::PackageFormat::kXlsb, static_cast<std::uint32_t>(number));
}
std::string name_of(RelationshipKind kind, std::size_t number = 1) {
  return opc::conventional_part_name(kind, opc::PackageFormat::kXlsb, static_cast<std::uint32_t>(number));
}
std::string content_type(RelationshipKind kind) {
  return std::string(opc::part_content_type(kind, opc::PackageFormat::kXlsb));
}
std::string type_uri(RelationshipKind kind) { return std::string(opc::relationship_type_uri(kind)); }

// The two property parts are addressed by these constants instead of path_of() and type_uri().
constexpr std::string_view kCorePath = "docProps/core.xml";
constexpr std::string_view kAppPath = "docProps/app.xml";
constexpr std::string_view kCoreType = "application/vnd.openxmlformats-package.core-properties+xml";
constexpr std::string_view kAppType = "application/vnd.openxmlformats-officedocument.extended-properties+xml";
constexpr std::string_view kCoreRelationship =
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
constexpr std::string_view kAppRelationship =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties";

// The document properties of every package written: no author, no title,
// fixed dates, and this program as the application.
constexpr std::string_view kCoreXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
    "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
    "<dcterms:created xsi:type=\"dcterms:W3CDTF\">2024-01-01T00:00:00Z</dcterms:created>"
    "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">2024-01-01T00:00:00Z</dcterms:modified>"
    "</cp:coreProperties>";
constexpr std::string_view kAppXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
    "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
    "<Application>Tabvell</Application><DocSecurity>0</DocSecurity><ScaleCrop>false</ScaleCrop>"
    "<LinksUpToDate>false</LinksUpToDate><SharedDoc>false</SharedDoc>"
    "<HyperlinksChanged>false</HyperlinksChanged><AppVersion>16.0300</AppVersion></Properties>";

// Serves one save: the manifest and the plan build up as run() goes, so a second run() on the same
// object would start from used state. It holds references to the archive and the workbook, which
// must both outlive it.
class PackageWriter {
 public:
  PackageWriter(opc::ZipWriter& zip, const core::Workbook& workbook)
      : zip_(zip), workbook_(workbook), plan_(bridge::plan_save(workbook, xlsx::remembered_styles_extras(workbook))) {}

  // Stops at the first failure and returns it, leaving in the archive whatever was stored by then.
  // The order of the steps matters, as several of them use what an earlier one produced.
  XlsbResult<void> run() {
    TABVELL_TRY(manifest, checked(opc::manifest_new()));
    manifest_ = std::move(manifest);
    // The string list has to be complete before the run fonts are collected from it and the shared
    // strings are written from it.
    bridge::add_rich_texts(plan_.strings, workbook_);
    // Made once and passed to both the workbook part and the sheets, so that their formulas rest
    // on the same plan.
    const XlsbFormulaPlan formulas = plan_xlsb_formulas(workbook_, plan_);
    // The VML shapes of each sheet take ids from blocks of their own.
    std::vector<std::size_t> vml_shapes(workbook_.worksheet_count());
    // Counted in worksheet order, because write_worksheet() later picks its id blocks by worksheet
    // index.
    for (std::size_t i = 0; i < vml_shapes.size(); ++i) vml_shapes[i] = vml::vml_shape_count(workbook_.worksheets()[i]);
    vml_ids_ = vml::plan_vml_id_blocks(vml_shapes);
    // The drawing, media and chart parts (and the chartsheets, which own
    // drawings) are registered first, so that the sheets may relate to them.
    drawings_ = plan_xlsb_drawing_parts(workbook_, [this](std::size_t c) {
      bool selected = false;
      // Worksheets and chartsheets are indexed separately, so the kind has to be compared as well
      // as the index. The active tab is a position in the combined order: with worksheet 0
      // followed by chartsheet 0 and an active tab of 1, chartsheet 0 is the selected one.
      for (std::size_t p = 0; p < plan_.order.size(); ++p) {
        const core::SheetSlot& slot = plan_.order[p];
        if (slot.slot_type != core::SheetKind::Worksheet && slot.index == c) selected = p == plan_.active_tab;
      }
      return as_string(write_xlsb_chartsheet(workbook_.chartsheets()[c], selected));
    });
    if (drawings_.error) return Err(XlsbError::Io(*drawings_.error));
    TABVELL_TRY_VOID(register_planned_parts());

    const std::string workbook_path = path_of(RelationshipKind::kOfficeDocument);
    TABVELL_TRY_VOID(add(workbook_path, content_type(RelationshipKind::kOfficeDocument),
                         write_xlsb_workbook(workbook_, plan_, formulas)));
    TABVELL_TRY_VOID(add(kCorePath, kCoreType, std::string(kCoreXml)));
    TABVELL_TRY_VOID(add(kAppPath, kAppType, std::string(kAppXml)));
    // A relationship without a source belongs to the package itself. Ids are counted per source,
    // so these three do not clash with the workbook's own rId1 to rId3.
    TABVELL_TRY_VOID(relate(std::nullopt, "rId1", type_uri(RelationshipKind::kOfficeDocument), workbook_path));
    TABVELL_TRY_VOID(relate(std::nullopt, "rId2", kCoreRelationship, kCorePath));
    TABVELL_TRY_VOID(relate(std::nullopt, "rId3", kAppRelationship, kAppPath));

    // The styles part must be written before the shared strings: it takes in the fonts of the text
    // runs and returns the ids they received, which the shared strings then refer to.
    const RunFonts run_fonts = collect_run_fonts(plan_.strings);
    XlsbStylesPart styles = write_xlsb_styles(plan_.styles, run_fonts.fonts);
    TABVELL_TRY_VOID(add(path_of(RelationshipKind::kStyles), content_type(RelationshipKind::kStyles),
                         std::move(styles.bytes)));
    TABVELL_TRY_VOID(add(path_of(RelationshipKind::kSharedStrings), content_type(RelationshipKind::kSharedStrings),
                         write_xlsb_shared_strings(plan_.strings, run_fonts, styles.run_font_ids)));
    TABVELL_TRY_VOID(add(path_of(RelationshipKind::kTheme), content_type(RelationshipKind::kTheme),
                         std::string(xlsx::theme_part_text(workbook_))));

    // The sheets in the plan's order, each under the relationship id of its
    // position; then the workbook-wide parts.
    std::size_t n = 1;
    // Gathered while the sheets are written and related afterwards in the same order, so ids
    // follow tab positions. With two sheets and some strings, the sheets get rId1 and rId2, the
    // styles rId3, the shared strings rId4 and the theme rId5.
    std::vector<std::pair<std::string, std::string>> book;  // target, type
    for (std::size_t p = 0; p < plan_.order.size(); ++p) {
      const core::SheetSlot& slot = plan_.order[p];
      if (slot.slot_type == core::SheetKind::Worksheet) {
        TABVELL_TRY_VOID(write_worksheet(slot.index, p, formulas));
        // The part number comes from the sheet's index within its own kind, not from its tab
        // position. A worksheet with index 0 standing third in the tabs is still worksheet part 1,
        // but is related as rId3.
        book.emplace_back(name_of(RelationshipKind::kWorksheet, slot.index + 1), type_uri(RelationshipKind::kWorksheet));
      } else {
        book.emplace_back(name_of(RelationshipKind::kChartsheet, slot.index + 1),
                          type_uri(RelationshipKind::kChartsheet));
      }
    }
    TABVELL_TRY_VOID(write_planned_parts());
    for (const auto& [target, type] : book) {
      TABVELL_TRY_VOID(relate(workbook_path, "rId" + std::to_string(n++), type, target));
    }
    TABVELL_TRY_VOID(relate(workbook_path, "rId" + std::to_string(n++), type_uri(RelationshipKind::kStyles),
                            name_of(RelationshipKind::kStyles)));
    if (!plan_.strings.texts.empty() || !plan_.strings.rich_texts.empty()) {
      TABVELL_TRY_VOID(relate(workbook_path, "rId" + std::to_string(n++), type_uri(RelationshipKind::kSharedStrings),
                              name_of(RelationshipKind::kSharedStrings)));
    }
    TABVELL_TRY_VOID(relate(workbook_path, "rId" + std::to_string(n++), type_uri(RelationshipKind::kTheme),
                            name_of(RelationshipKind::kTheme)));

    // Nothing may be added to the manifest after this point, since these two calls write out what
    // it has collected.
    TABVELL_TRY_VOID(checked(opc::write_content_types_xml(zip_, "[Content_Types].xml", manifest_)));
    return checked(opc::write_relationship_parts(manifest_, zip_));
  }

 private:
  // Records the part in the manifest before storing it, so a part the manifest turns down never
  // reaches the archive.
  XlsbResult<void> add(std::string_view path, std::string_view type, std::string bytes) {
    TABVELL_TRY_VOID(checked(opc::manifest_add_part(manifest_, path, type)));
    return checked(zip_.add(path, std::move(bytes)));
  }
  XlsbResult<void> add(std::string_view path, std::string_view type, Bytes bytes) {
    return add(path, type, as_string(bytes));
  }

  // The source is the path of the part that owns the relationship, or nullopt for the package. The
  // target is written from the source's point of view unless it is external.
  XlsbResult<void> relate(std::optional<std::string_view> source, std::string_view id, std::string_view type,
                          std::string_view target, bool external = false) {
    return checked(opc::add_emitted_relationship(manifest_, source, id, type, target, external));
  }

  // The index selects the worksheet and numbers its parts, while the position is its place among
  // all tabs. Tables, notes and drawings are settled first because the sheet's records need to
  // know about them. The sheet writer then returns the relationships it used, and these are
  // registered under the sheet's path.
  XlsbResult<void> write_worksheet(std::size_t index, std::size_t position, const XlsbFormulaPlan& formulas) {
    const core::Worksheet& sheet = workbook_.worksheets()[index];
    const std::string path = path_of(RelationshipKind::kWorksheet, index + 1);
    WorksheetWriteInputs in;
    in.index = index;
    in.position = position;
    in.plan = &plan_;
    in.formulas = &formulas;
    // Runs parallel to the sheet's tables: entry k is the part number the plan gave to table k.
    const std::vector<std::uint32_t>& tables = plan_.table_numbers[index];
    for (std::size_t k = 0; k < tables.size(); ++k) {
      const std::string table_path = path_of(RelationshipKind::kTable, tables[k]);
      TABVELL_TRY_VOID(add(table_path, content_type(RelationshipKind::kTable), write_xlsb_table(sheet.tables()[k])));
      // Sheets sit in a folder below the workbook's, so the target has to step up one level first.
      in.table_targets.push_back("../" + name_of(RelationshipKind::kTable, tables[k]));
    }
    // The notes: their texts in the comments part, their boxes in the VML
    // drawing.
    if (std::optional<Bytes> comments = write_xlsb_comments(sheet)) {
      // Numbered after the sheet rather than counted, so if only the third worksheet has notes,
      // its comments part is number 3. The VML drawing follows the same rule.
      TABVELL_TRY_VOID(add(path_of(RelationshipKind::kComments, index + 1), content_type(RelationshipKind::kComments),
                           std::move(*comments)));
      in.has_comments = true;
    }
    if (std::optional<std::string> vml = vml::write_vml_drawing(sheet, vml_ids_[index])) {
      TABVELL_TRY_VOID(add(path_of(RelationshipKind::kVmlDrawing, index + 1),
                           content_type(RelationshipKind::kVmlDrawing), std::move(*vml)));
      in.has_vml = true;
    }
    // The list may be shorter than the number of worksheets, and an entry may be empty. In both
    // cases the sheet gets no drawing target.
    if (index < drawings_.worksheet_drawings.size() && drawings_.worksheet_drawings[index]) {
      in.drawing_target = *drawings_.worksheet_drawings[index];
    }
    WorksheetPartOut part = write_xlsb_worksheet(sheet, in);
    std::vector<std::string> segments;
    segments.reserve(part.segments.size());
    for (Bytes& s : part.segments) {
      segments.push_back(as_string(s));
      // Swapping with an empty buffer frees the segment's memory at once, which clear() need not
      // do. A large sheet is therefore not held twice in full during the conversion.
      Bytes().swap(s);
    }
    // Done without add(), because the sheet is stored as a list of segments rather than one
    // string.
    TABVELL_TRY_VOID(checked(opc::manifest_add_part(manifest_, path, content_type(RelationshipKind::kWorksheet))));
    TABVELL_TRY_VOID(checked(zip_.add(path, segments)));
    for (const SheetRelationship& r : part.relationships) {
      TABVELL_TRY_VOID(relate(path, r.id, r.type, r.target, r.external));
    }
    return {};
  }

  // The parts planned for the drawings, with their relationships.
  XlsbResult<void> register_planned_parts() {
    // Fills in the manifest alone; the bytes of these parts are stored later by
    // write_planned_parts().
    const xlsx::PackagePlan& planned = drawings_.package;
    for (const auto& [extension, type] : planned.defaults) {
      TABVELL_TRY_VOID(checked(opc::manifest_add_default(manifest_, extension, type)));
    }
    for (const xlsx::PlannedPart& part : planned.parts) {
      TABVELL_TRY_VOID(checked(opc::manifest_add_part(manifest_, part.path, part.content_type)));
    }
    // A second pass over the parts, so that a relationship can point to a part that comes later in
    // the list.
    for (const xlsx::PlannedPart& part : planned.parts) {
      for (const xlsx::PartRelationship& r : part.relationships) {
        TABVELL_TRY_VOID(checked(
            opc::add_manifest_relationship(manifest_, part.path, r.id, r.type, r.target, r.external, r.preserved)));
      }
    }
    return {};
  }
  // Each part's content is produced just before it is stored and released before the next one, so
  // the outputs are not all in memory together.
  XlsbResult<void> write_planned_parts() {
    for (const xlsx::PlannedPart& part : drawings_.package.parts) {
      const xlsx::PartOutput out = part.produce();
      if (out.kept_bytes) {
        // Kept bytes are one existing string, passed as a span of length one so that it need not
        // be copied into segments.
        TABVELL_TRY_VOID(checked(zip_.add(part.path, std::span<const std::string>(out.kept_bytes, 1))));
      } else {
        TABVELL_TRY_VOID(checked(zip_.add(part.path, out.segments)));
      }
    }
    return {};
  }

  opc::ZipWriter& zip_;
  const core::Workbook& workbook_;
  bridge::SavePlan plan_;
  opc::PackageManifest manifest_;
  std::vector<vml::VmlIdBlocks> vml_ids_;
  XlsbDrawingParts drawings_;
};

}  // namespace

// Returns the result of close() too, because an archive is complete only once its directory has
// been written at the end. A save counts as successful only if that step works as well.
XlsbResult<void> save_xlsb_to_path(const core::Workbook& workbook, const std::string& path) {
  TABVELL_TRY(zip, checked(opc::ZipWriter::to_file(path)));
  PackageWriter writer(zip, workbook);
  TABVELL_TRY_VOID(writer.run());
  return checked(zip.close());
}

// Same steps as saving to a path, but in memory. The bytes are taken after close(), when the
// archive is finished.
XlsbResult<std::string> write_xlsb_bytes(const core::Workbook& workbook) {
  TABVELL_TRY(zip, checked(opc::ZipWriter::to_memory()));
  PackageWriter writer(zip, workbook);
  TABVELL_TRY_VOID(writer.run());
  TABVELL_TRY_VOID(checked(zip.close()));
  return zip.take_bytes();
}

}  // namespace tabvell::xlsb

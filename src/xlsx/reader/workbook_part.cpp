/*
 * Pulls the workbook part through an XML reader event by event and fills one WorkbookXml. In
 * strict mode the root is checked first, on the same reader, so the main loop goes on just behind
 * the root tag. The loop then sends each tag by its local name to a tag reader that takes the
 * attributes it needs, while direct children of the root that the model does not hold are captured
 * as markup into lists named for their place in the next save. A capture in progress takes events
 * ahead of that dispatch. An XML fault ends the read with an error and drops what was gathered.
 */
#include "xlsx/reader/workbook_part.h"

#include "base/log.h"
#include "base/unicode.h"
#include "ooxml/kept_markup.h"
#include "ooxml/attribute_values.h"

namespace tabvell::xlsx {

using ooxml::KeptWorkbookMarkup;
using ooxml::MarkupCapture;
using ooxml::decode_xstring_escapes;
using ooxml::element_depth;
using ooxml::for_each_attribute;
using ooxml::kept_attributes;
using ooxml::parse_bool_attr;
using ooxml::parse_hex_u16_attr;
using ooxml::parse_u64_attr;
using ooxml::part_reader_options;
namespace {

constexpr std::string_view kLogTarget = "tabvell_xlsx::reader";
constexpr std::string_view kMainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kStrictMainNamespace = "http://purl.oclc.org/ooxml/spreadsheetml/main";

void warn(const std::string& message) { log(LogLevel::kWarn, kLogTarget, message); }

// Returns a view into the argument, so the text behind it must outlive the result. For " A1 \n"
// the first kept character is at 1 and the last at 2, giving a length of 2 - 1 + 1 = 2. Text that
// is all blank gives an empty view.
std::string_view trim_xml_space(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n";
  const std::size_t first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

bool is_start(const xml::Event& e) { return e.kind == xml::EventKind::kStartElement; }
bool is_tag(const xml::Event& e) {
  return e.kind == xml::EventKind::kStartElement || e.kind == xml::EventKind::kEmptyElement;
}

// Strict mode: the first significant event must open `workbook` in one of
// the two SpreadsheetML namespaces. Leaves the reader just after that tag.
XlsxResult<void> check_root(xml::Reader& reader) {
  const auto invalid = [] {
    return Err(XlsxError::InvalidFormat("Workbook part has an invalid root element or namespace"));
  };
  std::string scratch;
  for (;;) {
    if (!reader.advance()) return Err(XlsxError::Xml(reader.error()));
    const xml::Event& e = reader.event();
    switch (e.kind) {
      case xml::EventKind::kComment:
      case xml::EventKind::kDeclaration:
      case xml::EventKind::kProcessingInstruction:
        continue;
      case xml::EventKind::kText: {
        // Only blank text may stand before the root. It is unescaped before the test, so that the
        // characters it stands for are judged and not their spelling; an unknown entity fails as
        // well.
        auto text = xml::unescape_text(e.content, scratch);
        if (!text || text->unknown_entity || !trim_white_space(text->text).empty()) return invalid();
        continue;
      }
      case xml::EventKind::kEndOfInput:
        return Err(XlsxError::InvalidFormat("Workbook part has no workbook root element"));
      case xml::EventKind::kStartElement: {
        // The local name is compared first and the prefix then resolved, so the root may carry a
        // prefix of any spelling as long as it is bound to one of the two namespaces.
        if (e.local_name() != "workbook") return invalid();
        const xml::Namespace ns = reader.element_namespace(e.name);
        if (ns.status != xml::NamespaceStatus::kBound ||
            (ns.uri != kMainNamespace && ns.uri != kStrictMainNamespace)) {
          return invalid();
        }
        return {};
      }
      // An empty-element root also ends here, since only a start tag is accepted above.
      default:
        return invalid();
    }
  }
}

// The defined name whose tag the reader is on. After a start tag it consumes
// the one event that follows (the name's text, or whatever stands there
// instead); an empty-element tag has no text.
void read_defined_name(xml::Reader& reader, WorkbookXml& out) {
  // Taken before anything else because advancing the reader below replaces the current event.
  const bool has_content = is_start(reader.event());
  std::string scratch;
  std::optional<std::string> name;
  core::NamedRange range;
  for (const xml::Attribute& attr : reader.attributes()) {
    if (attr.duplicate) continue;
    const std::string_view local = attr.local_name();
    if (local == "function" || local == "vbProcedure" || local == "xlm") {
      auto value = attr.value(scratch);
      // An unreadable value counts as false, the same as an absent attribute.
      const bool set = value && !value->unknown_entity && parse_bool_attr(value->text);
      (local == "function" ? range.function : local == "vbProcedure" ? range.vb_procedure : range.xlm) = set;
      continue;
    }
    if (local == "functionGroupId") {
      auto value = attr.value(scratch);
      const std::optional<std::uint64_t> group =
          value && !value->unknown_entity ? parse_u64_attr(value->text) : std::nullopt;
      // Only 1 to 65535 is stored: 0 and 65536 both leave the group unset, and the check makes the
      // narrowing cast lossless.
      if (group && *group > 0 && *group <= 0xFFFF) range.function_group = static_cast<std::uint16_t>(*group);
      continue;
    }
    if (local != "name" && local != "comment" && local != "hidden" && local != "localSheetId") continue;
    auto value = attr.value(scratch);
    const bool readable = value && !value->unknown_entity;
    if (local == "name") {
      // An unreadable name is treated as no name, which drops the whole entry below.
      name = readable ? std::optional<std::string>(decode_xstring_escapes(value->text)) : std::nullopt;
    } else if (local == "comment") {
      range.comment = readable ? std::optional<std::string>(decode_xstring_escapes(value->text)) : std::nullopt;
    } else if (local == "hidden") {
      range.hidden = readable && parse_bool_attr(value->text);
    } else {
      // The scope is stored as read and not checked against the sheets. It corresponds to
      // SheetEntry::position, not to an index into the sheets list: if the second of three sheets
      // was skipped, a localSheetId of 2 means the entry at index 1.
      std::optional<std::uint64_t> scope;
      if (readable) scope = parse_u64_attr(value->text);
      range.sheet_index = scope ? std::optional<std::size_t>(static_cast<std::size_t>(*scope)) : std::nullopt;
    }
  }
  std::optional<std::string> text;
  if (has_content && reader.advance() && reader.event().kind == xml::EventKind::kText) {
    auto unescaped = xml::unescape_text(reader.event().content, scratch);
    if (unescaped && !unescaped->unknown_entity) {
      const std::string_view trimmed = trim_xml_space(unescaped->text);
      // Copied into a string because the trimmed view only points at the unescaped text.
      if (!trimmed.empty()) text.emplace(trimmed);
    }
  }
  // A reader fault here is met again by the main loop, which ends the read.
  if (!name || !text) {
    // An entry lacking both name and text is counted once, as nameless.
    if (!name) {
      // The counter is compared before it grows, so only the first name without text is
      // remembered: for A and then B the count is 2 and the name stays A.
      ++out.names_without_name;
    } else if (out.names_without_text++ == 0) {
      out.first_name_without_text = *name;
    }
    if (log_enabled(LogLevel::kWarn)) {
      warn(name ? "workbook part: defined name '" + *name + "' has no formula text; skipped"
                : std::string("workbook part: defined name without a name skipped"));
    }
    return;
  }
  // The name has to be moved in before the procedure test, which compares the text with
  // range.name.
  range.name = std::move(*name);
  // A procedure is defined by its code: the text that stands for it (its
  // own name) defines nothing.
  if (!(range.is_procedure() && *text == range.name)) range.refers_to = std::move(*text);
  out.defined_names.push_back(std::move(range));
}

}  // namespace

bool read_sheet_entry(const xml::Reader& reader, std::vector<SheetEntry>& sheets, std::size_t position) {
  std::optional<std::string> name, id;
  auto visibility = core::SheetVisibility::Visible;
  std::string scratch;
  for (const xml::Attribute& attr : reader.attributes()) {
    if (attr.duplicate) continue;
    const std::string_view local = attr.local_name();
    // Matching local names accepts the relationship id under any prefix, and sheetId is not
    // mistaken for it because the whole local name must be "id".
    if (local != "name" && local != "id" && local != "state") continue;
    auto value = attr.value(scratch);
    const bool readable = value && !value->unknown_entity;
    if (local == "state") {
      if (!readable) continue;
      // A state other than the two hidden ones counts as visible.
      visibility = value->text == "hidden"       ? core::SheetVisibility::Hidden
                   : value->text == "veryHidden" ? core::SheetVisibility::VeryHidden
                                                 : core::SheetVisibility::Visible;
    } else {
      auto& slot = local == "name" ? name : id;
      // Only the sheet name goes through the escape decoding; the id is kept literally because it
      // serves as a key into the relationships.
      if (!readable) slot.reset();
      else slot = local == "name" ? decode_xstring_escapes(value->text) : std::string(value->text);
    }
  }
  // Presence is what counts: an empty name or id still makes an entry.
  if (!name || !id) return false;
  sheets.push_back(SheetEntry{std::move(*name), std::move(*id), visibility, position});
  return true;
}

void read_workbook_pr(const xml::Reader& reader, bool& date_1904) {
  std::string scratch;
  for_each_attribute(reader, scratch, [&](std::string_view name, std::string_view value) {
    if (name == "date1904") date_1904 = parse_bool_attr(value);
  });
}

std::optional<core::WorkbookProtection> read_workbook_protection(const xml::Reader& reader) {
  core::WorkbookProtection p;
  std::string scratch;
  for_each_attribute(reader, scratch, [&](std::string_view name, std::string_view value) {
    if (name == "lockStructure") p.structure = parse_bool_attr(value);
    else if (name == "lockWindows") p.windows = parse_bool_attr(value);
    else if (name == "workbookPassword") p.password_hash = parse_hex_u16_attr(value);
  });
  if (!p.structure && !p.windows && !p.password_hash) return std::nullopt;
  return p;
}

namespace {

// Where a child of the workbook element the model does not hold goes back;
// none for the children the reader reads or the writer makes.
std::vector<std::string>* kept_place(KeptWorkbookMarkup& kept, std::string_view local) {
  // The lists follow the fixed order of the workbook's children: ahead of workbookPr, between the
  // sheets and definedNames, and behind calcPr.
  static constexpr std::string_view kBeforeProperties[] = {"fileVersion", "fileSharing"};
  static constexpr std::string_view kBeforeNames[] = {"functionGroups", "externalReferences"};
  static constexpr std::string_view kAfterCalculation[] = {
      "oleSize",       "customWorkbookViews", "pivotCaches",    "smartTagPr",        "smartTagTypes",
      "webPublishing", "fileRecoveryPr",      "webPublishObjects", "extLst"};
  for (const std::string_view n : kBeforeProperties) {
    if (local == n) return &kept.before_properties;
  }
  for (const std::string_view n : kBeforeNames) {
    if (local == n) return &kept.before_names;
  }
  for (const std::string_view n : kAfterCalculation) {
    if (local == n) return &kept.after_calculation;
  }
  // Containers such as sheets, bookViews and definedNames must end up here. Were they captured,
  // their events would go to the capture and the entries inside would never reach the tag readers.
  return nullptr;
}

}  // namespace

XlsxResult<WorkbookXml> read_workbook_xml(std::string_view part, bool strict) {
  xml::Reader reader(part, part_reader_options());
  if (strict) TABVELL_TRY_VOID(check_root(reader));
  WorkbookXml out;
  std::size_t sheet_position = 0;
  MarkupCapture capture;
  // Points at one of the lists inside out.kept and is set whenever a capture stays open past its
  // first tag.
  std::vector<std::string>* capture_into = nullptr;
  for (;;) {
    if (!reader.advance()) return Err(XlsxError::Xml(reader.error()));
    const xml::Event& e = reader.event();
    if (e.kind == xml::EventKind::kEndOfInput) return out;
    // Comes before the dispatch by name, so an element inside an extension list that happens to be
    // called "sheet" or "definedName" is not read as the workbook's own.
    if (capture.active()) {
      if (capture.add(reader)) capture_into->push_back(capture.take());
      continue;
    }
    if (!is_tag(e)) continue;
    const std::string_view local = e.local_name();
    if (local == "sheet") {
      // The position advances even when the entry is refused, which keeps later positions in step
      // with localSheetId and activeTab.
      if (!read_sheet_entry(reader, out.sheets, sheet_position++)) {
        if (strict) return Err(XlsxError::InvalidFormat("Workbook sheet is missing name or relationship id"));
        warn("workbook part: sheet without a name or relationship id skipped");
      }
    } else if (local == "workbookPr") {
      read_workbook_pr(reader, out.date_1904);
      // The attribute named here is held by the model, so it is listed apart from those kept as
      // read; the view and the calculation properties below do the same.
      out.kept.properties = kept_attributes(reader, {"date1904"});
    } else if (local == "workbookProtection") {
      out.protection = read_workbook_protection(reader);
    } else if (local == "definedName") {
      read_defined_name(reader, out);
    } else if (local == "workbookView") {
      // The first view is the workbook's; later ones are other windows.
      if (!out.kept.has_view) {
        out.kept.view = kept_attributes(reader, {"activeTab"});
        std::string scratch;
        for_each_attribute(reader, scratch, [&](std::string_view name, std::string_view value) {
          // An unreadable index falls back to the first sheet.
          if (name == "activeTab") out.active_tab = parse_u64_attr(value).value_or(0);
        });
      }
      out.kept.has_view = true;
    } else if (local == "calcPr") {
      out.kept.calculation = kept_attributes(reader, {"fullCalcOnLoad"});
      // Set before the attributes are looked at, so that calculation properties without the switch
      // give false, while a workbook without the element keeps none.
      out.full_calculation_on_load = false;
      std::string scratch;
      for_each_attribute(reader, scratch, [&](std::string_view name, std::string_view value) {
        if (name == "fullCalcOnLoad") out.full_calculation_on_load = parse_bool_attr(value);
      });
    } else if (element_depth(reader) == 2) {
      // Depth 2 means a direct child of the root. A child without a place is passed over, but the
      // loop still visits what it contains.
      if (std::vector<std::string>* place = kept_place(out.kept, local)) {
        // When start reports true the markup is already complete and can be taken at once.
        // Otherwise the place is remembered, and the capture branch at the top of the loop stores
        // the markup when its last event has been added.
        if (capture.start(reader)) {
          place->push_back(capture.take());
        } else {
          capture_into = place;
        }
      }
    }
  }
}

}  // namespace tabvell::xlsx

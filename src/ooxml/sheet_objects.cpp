/*
 * Turns a sheet's embedded-object and ActiveX markup into plain entries and back, and words what a
 * save in another format leaves behind. The parsers ole_objects_of and activex_of feed
 * object_relationships, which gathers the relationships the objects name. package_only_parts uses
 * that list to leave the objects' parts out of its count, and package_only_parts_warning puts the
 * count into a sentence. kept_markup_not_saved works apart from these, on the names of the kept
 * elements.
 */
#include "ooxml/sheet_objects.h"

#include <algorithm>
#include <unordered_set>

#include "base/xml/reader.h"
#include "base/xml/writer.h"
#include "ooxml/attribute_values.h"
#include "ooxml/kept_markup.h"
#include "opc/part_kind.h"

namespace tabvell::ooxml {
namespace {

// The transitional form of the namespace. Fragments written here use it, while reading accepts the
// strict form too.
constexpr std::string_view kRelationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr xml::Escape kEscape = xml::kAttributeEscape;

// Whether the attribute is a relationship id (r:id, in either form of the
// relationships namespace).
bool is_relationship_id(const xml::Reader& reader, const xml::Attribute& a) {
  return a.local_name() == "id" && names_relationship(reader, a);
}

// Walks the elements of `markup` named `local`: f(reader) on each start or
// empty-element tag.
template <class F>
void for_each_element(std::string_view markup, std::string_view local, F&& f) {
  // The walk ends when the reader cannot advance, so elements found before that point still count.
  xml::Reader reader(markup, xml::Options::lenient());
  while (reader.advance()) {
    const xml::Event& e = reader.event();
    if (e.kind == xml::EventKind::kEndOfInput) break;
    if (e.kind != xml::EventKind::kStartElement && e.kind != xml::EventKind::kEmptyElement) continue;
    // Only the local name is compared, so a prefixed element matches too, at whatever depth,
    // inside markup-compatibility wrappers included.
    if (e.local_name() == local) f(reader);
  }
}

std::string attribute_text(const xml::Attribute& a, std::string& scratch) {
  auto value = a.value(scratch);
  // If the value cannot be decoded, its raw text is used, so the attribute is not lost.
  return value ? std::string(value->text) : std::string(a.raw_value);
}

// Takes plain text and escapes it here; a value passed in already escaped would be escaped twice.
void put_attribute(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  xml::append_escaped(out, value, kEscape);
  out += '"';
}

}  // namespace

std::vector<OleObjectEntry> ole_objects_of(std::string_view markup) {
  std::vector<OleObjectEntry> out;
  std::string scratch;
  for_each_element(markup, "oleObject", [&](const xml::Reader& reader) {
    OleObjectEntry o;
    for (const xml::Attribute& a : reader.attributes()) {
      if (a.duplicate || a.is_namespace_declaration()) continue;
      const std::string_view name = a.local_name();
      // This test must come first: the relationship id carries a prefix, and the next branch
      // passes over every other prefixed attribute.
      if (is_relationship_id(reader, a)) {
        o.relationship_id = attribute_text(a, scratch);
      } else if (!a.prefix().empty()) {
        continue;
      } else if (name == "progId") {
        o.prog_id = attribute_text(a, scratch);
      } else if (name == "shapeId") {
        // A missing shapeId and one that is not a number both end as 0.
        o.shape_id = parse_u32_attr(a.raw_value).value_or(0);
      } else if (name == "link") {
        o.link = attribute_text(a, scratch);
      } else if (name == "dvAspect") {
        // Any value but this token, DVASPECT_CONTENT for example, leaves the object shown as
        // content.
        o.icon = a.raw_value == "DVASPECT_ICON";
      } else if (name == "oleUpdate") {
        o.update_always = a.raw_value == "OLEUPDATE_ALWAYS";
      } else if (name == "autoLoad") {
        o.auto_load = parse_bool_attr(a.raw_value);
      }
    }
    // The fallback's copy of an object given in full.
    const bool repeated = std::any_of(out.begin(), out.end(), [&](const OleObjectEntry& e) {
      // These three fields decide whether two entries are the same object. Shape 1025 with rId3 in
      // both the choice and the fallback gives one entry, the first met; the same shape with rId4
      // would give a second. The program id and the flags are not compared.
      return e.shape_id == o.shape_id && e.relationship_id == o.relationship_id && e.link == o.link;
    });
    if (!repeated) out.push_back(std::move(o));
  });
  return out;
}

// The root declares the r prefix itself, so the r:id attributes resolve wherever the fragment is
// put. An empty list gives a root without children.
std::string ole_objects_markup(const std::vector<OleObjectEntry>& objects) {
  std::string out = "<oleObjects xmlns:r=\"";
  out += kRelationships;
  out += "\">";
  for (const OleObjectEntry& o : objects) {
    out += "<oleObject";
    put_attribute(out, "progId", o.prog_id);
    if (o.icon) put_attribute(out, "dvAspect", "DVASPECT_ICON");
    if (o.link) put_attribute(out, "link", *o.link);
    // Written only beside a link, so update_always of an embedded object does not reach the
    // markup.
    if (o.link) put_attribute(out, "oleUpdate", o.update_always ? "OLEUPDATE_ALWAYS" : "OLEUPDATE_ONCALL");
    if (o.auto_load) put_attribute(out, "autoLoad", "1");
    put_attribute(out, "shapeId", std::to_string(o.shape_id));
    if (!o.relationship_id.empty()) put_attribute(out, "r:id", o.relationship_id);
    out += "/>";
  }
  out += "</oleObjects>";
  return out;
}

// The result points into the sheet's own elements, so it lasts only as long as that list is left
// unchanged.
const KeptElement* ole_objects_element(const KeptSheet& sheet) {
  for (const KeptElement& e : sheet.elements) {
    if (e.slot != SheetSlot::kAfterDrawings) continue;
    xml::Reader reader(e.xml, xml::Options::lenient());
    while (reader.advance()) {
      const xml::Event& ev = reader.event();
      if (ev.kind == xml::EventKind::kStartElement || ev.kind == xml::EventKind::kEmptyElement) {
        if (ev.local_name() == "oleObjects") return &e;
        // Only the root tag decides; once it bears another name, the rest of this element need not
        // be read.
        break;
      }
      if (ev.kind == xml::EventKind::kEndOfInput) break;
    }
  }
  return nullptr;
}

std::optional<ActiveXEntry> activex_of(const KeptActiveXControl& control) {
  // The xml form wins when both are set; plain is read only in its absence.
  const std::optional<std::string>& markup = control.xml ? control.xml : control.plain;
  if (!markup) return std::nullopt;
  std::optional<ActiveXEntry> out;
  std::string scratch;
  for_each_element(*markup, "control", [&](const xml::Reader& reader) {
    // The walk cannot be stopped from inside, so later controls are passed over once one has been
    // taken.
    if (out) return;
    ActiveXEntry e;
    // The entry's own shape id stands unless the markup holds a readable shapeId.
    e.shape_id = control.shape_id;
    for (const xml::Attribute& a : reader.attributes()) {
      if (a.duplicate || a.is_namespace_declaration()) continue;
      if (is_relationship_id(reader, a)) e.relationship_id = attribute_text(a, scratch);
      else if (a.qname == "name") e.name = attribute_text(a, scratch);
      else if (a.qname == "shapeId") e.shape_id = parse_u32_attr(a.raw_value).value_or(e.shape_id);
    }
    // A control without a relationship id leaves the result unset, so a later copy in the same
    // markup that has one can still be taken.
    if (!e.relationship_id.empty()) out = std::move(e);
  });
  return out;
}

// Fills plain and leaves xml unset, which is the form activex_of falls back to, so an entry with a
// relationship id can be read back from it.
KeptActiveXControl activex_control(const ActiveXEntry& entry) {
  std::string plain = "<control xmlns:r=\"";
  plain += kRelationships;
  plain += '"';
  put_attribute(plain, "shapeId", std::to_string(entry.shape_id));
  put_attribute(plain, "r:id", entry.relationship_id);
  if (!entry.name.empty()) put_attribute(plain, "name", entry.name);
  plain += "/>";
  return KeptActiveXControl{entry.shape_id, std::nullopt, std::move(plain)};
}

std::string legacy_drawing_hf_markup(std::string_view relationship_id) {
  std::string out = "<legacyDrawingHF xmlns:r=\"";
  out += kRelationships;
  out += '"';
  put_attribute(out, "r:id", relationship_id);
  out += "/>";
  return out;
}

// Collects ids first, in a fixed order: the header and footer drawing, then the embedded objects,
// then the controls. The ids are resolved against the sheet's relationships afterwards.
std::vector<KeptRelationship> object_relationships(const KeptSheet& sheet) {
  std::vector<std::string> ids;
  if (sheet.legacy_drawing_hf_id) ids.push_back(*sheet.legacy_drawing_hf_id);
  if (const KeptElement* objects = ole_objects_element(sheet)) {
    for (OleObjectEntry& o : ole_objects_of(objects->xml)) {
      if (!o.relationship_id.empty()) ids.push_back(std::move(o.relationship_id));
    }
  }
  for (const KeptActiveXControl& c : sheet.activex_controls) {
    if (auto e = activex_of(c)) ids.push_back(std::move(e->relationship_id));
  }
  // In the order the objects name them, not the order the relationships
  // were read in: a save numbers them so, and reading it back then gives
  // the same order again.
  std::vector<KeptRelationship> out;
  for (const std::string& id : ids) {
    const bool taken = std::any_of(out.begin(), out.end(), [&](const KeptRelationship& r) { return r.id == id; });
    const auto rel = std::find_if(sheet.relationships.begin(), sheet.relationships.end(),
                                  [&](const KeptRelationship& r) { return r.id == id; });
    // An id named twice is given once, and an id without a relationship is dropped. If the objects
    // name rId5, rId2, rId5 and rId9, and the sheet has only rId2 and rId5, the result is rId5,
    // rId2.
    if (!taken && rel != sheet.relationships.end()) out.push_back(*rel);
  }
  return out;
}

PackageOnlyParts package_only_parts(const KeptPackage& kept, bool (*sheet_kept)(const void*, std::uint64_t),
                                    const void* context, const std::vector<KeptChartsheetDrawing>* chartsheets) {
  PackageOnlyParts out;
  // Each part once, and none the sheets' objects or kept VML shapes lead to
  // as well (the picture of an embedded object is its face's too).
  std::unordered_set<std::string> seen;
  // The count grows with each part, the kinds only with new words: two pivot table parts make a
  // count of 2 and one kind.
  auto add = [&](std::string_view kind) {
    ++out.count;
    const std::string_view words = opc::related_part_words(kind);
    if (std::find(out.kinds.begin(), out.kinds.end(), words) == out.kinds.end()) out.kinds.emplace_back(words);
  };
  auto count = [&](const KeptRelationship& rel) {
    // An external target is not a part of the package, so it does not count.
    if (rel.external) return;
    using K = opc::RelationshipKind;
    switch (opc::relationship_kind(rel.rel_type)) {
      // Sheets, the link parts and the metadata the writers make from the
      // model; sheets of kinds not read are named by the save on their own.
      case K::kWorksheet:
      case K::kChartsheet:
      case K::kDialogsheet:
      case K::kXlMacrosheet:
      case K::kXlIntlMacrosheet:
      case K::kSheetMetadata: return;
      default: break;
    }
    const std::string_view type = rel.rel_type;
    // The kind is the last segment of the type, such as pivotTable. For a type without a slash,
    // rfind gives npos and adding 1 wraps to 0, so the whole type is taken.
    const std::string_view kind = type.substr(type.rfind('/') + 1);
    if (kind == "vbaProject" || kind == "externalLink") return;
    // Parts are told apart by their path, so one that two sheets refer to counts once.
    if (!seen.insert(rel.part).second) return;
    add(kind);
  };
  // This pass only marks parts as seen and must finish before the counting starts. Otherwise the
  // workbook or an earlier sheet could count a part that a later sheet's object or VML shape also
  // leads to.
  for (const auto& [id, sheet] : kept.sheets) {
    if (!sheet_kept(context, id)) continue;
    for (const KeptRelationship& rel : object_relationships(sheet)) seen.insert(rel.part);
    for (const KeptRelationship& rel : sheet.vml.relationships) seen.insert(rel.part);
  }
  for (const KeptRelationship& rel : kept.workbook_relationships) count(rel);
  for (const auto& [id, sheet] : kept.sheets) {
    // A sheet the caller refuses adds nothing here and marked nothing above. The context pointer
    // is only handed through to the caller's function.
    if (!sheet_kept(context, id)) continue;
    for (const KeptRelationship& rel : sheet.relationships) count(rel);
    for (const KeptTable& table : sheet.tables) {
      for (const KeptRelationship& rel : table.relationships) count(rel);
    }
  }
  // A chartsheet's printer settings are a part of its own.
  if (!chartsheets) return out;
  for (const KeptChartsheetDrawing& sheet : *chartsheets) {
    if (!sheet.printer_settings || sheet.printer_settings->external) continue;
    const std::string_view type = sheet.printer_settings->rel_type;
    // Goes straight to add, so neither the seen set nor the exclusions in count apply to these
    // parts.
    add(type.substr(type.rfind('/') + 1));
  }
  return out;
}

// The noun and the verb follow the count: 1 gives "1 part of the package read is not saved", 3
// gives "3 parts of the package read are not saved".
std::string package_only_parts_warning(const PackageOnlyParts& parts, std::string_view why) {
  if (parts.count == 0) return {};
  std::string out = std::to_string(parts.count) + (parts.count == 1 ? " part" : " parts") +
                    " of the package read " + (parts.count == 1 ? "is" : "are") + " not saved: " + std::string(why) +
                    " (";
  for (std::size_t i = 0; i < parts.kinds.size(); ++i) {
    if (i) out += ", ";
    out += parts.kinds[i];
  }
  out += ")";
  return out;
}

namespace {

// The local name of the element `markup` starts with.
std::string_view element_name(std::string_view markup) {
  const std::size_t start = markup.find('<');
  if (start == std::string_view::npos) return {};
  // The name ends at white space, a slash or a closing bracket, so both a tag with attributes and
  // an empty-element tag work: x:sortState followed by a space and attributes gives sortState. If
  // none of these follows, the rest of the text is the name.
  const std::size_t end = markup.find_first_of(" \t\r\n/>", start + 1);
  return xml::local_name_of(markup.substr(start + 1, end == std::string_view::npos ? end : end - start - 1));
}

// A sheet's element kept as markup in the user's words; empty for those
// named elsewhere (embedded objects, the background picture's part).
std::string_view kept_element_words(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kWords[] = {
      {"sheetCalcPr", "the sheet's calculation setting"},
      {"scenarios", "scenarios"},
      {"sortState", "sort settings"},
      {"dataConsolidate", "data consolidation settings"},
      {"customSheetViews", "custom views"},
      {"phoneticPr", "phonetic settings"},
      {"customProperties", "custom sheet properties"},
      {"cellWatches", "cell watches"},
      {"ignoredErrors", "ignored-error marks"},
      {"smartTags", "smart tags"},
      {"webPublishItems", "web publishing items"},
  };
  for (const auto& [element, words] : kWords) {
    if (element == name) return words;
  }
  return {};
}

}  // namespace

// A sheet with sort settings, ignored-error marks and two extension entries gives "sheet 'Data':
// sort settings, ignored-error marks and 2 extension entries kept as read are not saved", then the
// reason. Sheets without a kept entry, or with nothing to name, give no text.
std::vector<std::string> kept_markup_not_saved(const KeptPackage& kept,
                                               const std::vector<std::pair<std::uint64_t, std::string>>& sheets) {
  std::vector<std::string> out;
  for (const auto& [id, name] : sheets) {
    const KeptSheet* sheet = kept.sheet(id);
    if (!sheet) continue;
    std::vector<std::string> kinds;
    for (const KeptElement& element : sheet->elements) {
      const std::string_view words = kept_element_words(element_name(element.xml));
      // Elements without words are skipped, and several elements of one kind are named once.
      if (!words.empty() && std::find(kinds.begin(), kinds.end(), words) == kinds.end()) kinds.emplace_back(words);
    }
    const std::size_t entries = sheet->extensions.size();
    if (entries != 0) {
      kinds.push_back(std::to_string(entries) + (entries == 1 ? " extension entry" : " extension entries"));
    }
    if (kinds.empty()) continue;
    std::string what;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      // The last item is joined with "and" and those between with commas, so two items read "a and
      // b" and a single one stands alone.
      if (i) what += i + 1 == kinds.size() ? " and " : ", ";
      what += kinds[i];
    }
    // Only these two texts are singular; the other words in the table are plural and take "are"
    // even when they stand alone. Both literals must stay equal to the texts built above, or the
    // sentence turns plural.
    const bool one = what == "the sheet's calculation setting" || what == "1 extension entry";
    out.push_back("sheet '" + name + "': " + what + " kept as read " + (one ? "is" : "are") +
                  " not saved: only a save as .xlsx writes " + (one ? "it" : "them") + " again");
  }
  return out;
}

}  // namespace tabvell::ooxml

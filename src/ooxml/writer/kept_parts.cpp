/*
 * Decides which parts read from a package go into the new one, under which names and with which
 * relationships. The KeptSave constructor first walks the kept relationships down to their parts
 * and records a state for each part in reached_; then, in the order the parts were met, it settles
 * paths_ and fills written_. relationships() reads those results afterwards and can fill a map
 * from old ids to new ones, the form of map that renumbered(), kept_vml_markup() and
 * kept_activex_markup() apply to kept XML. The other functions filter comment threads, build
 * relative targets and turn strict names into transitional ones.
 */
#include "ooxml/writer/kept_parts.h"

#include <algorithm>

#include "base/log.h"
#include "base/number_text.h"
#include "base/unicode.h"
#include "base/xml/reader.h"
#include "core/address.h"
#include "core/drawing/sheet_drawings.h"
#include "core/table.h"
#include "core/worksheet.h"
#include "opc/part_kind.h"
#include "opc/part_name.h"
#include "opc/relationships.h"
#include "ooxml/kept_markup.h"
#include "ooxml/remembered.h"
#include "ooxml/sheet_objects.h"

namespace tabvell::ooxml {
namespace {

constexpr std::string_view kLogTarget = "tabvell_xlsx::writer";
// Compared as the tail of a type, so that the prefix before it does not matter.
constexpr std::string_view kThreadedCommentRelationship = "/threadedComment";

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// A strict package's relationship types differ from the transitional ones
// in their prefix, and for the document properties in their names.
constexpr std::string_view kStrictRelationships = "http://purl.oclc.org/ooxml/officeDocument/relationships/";
constexpr std::string_view kTransitionalRelationships =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
// Pairs of strict name and transitional name; a name not listed here is the same in both forms.
constexpr std::pair<std::string_view, std::string_view> kStrictRelationshipNames[] = {
    {"extendedProperties", "extended-properties"},
    {"customProperties", "custom-properties"},
};

// Whether a part of this content type is markup ("...+xml", "application/
// xml", "text/xml").
bool is_xml_content_type(std::string_view type) {
  return ends_with(type, "+xml") || type == "application/xml" || type == "text/xml";
}

// What a package cannot hold, by relationship type.
enum class Dropped : std::uint8_t { kNone, kMacros, kSignature };

// Only the tail of the type is compared, so strict and transitional prefixes give the same answer.
// The VBA project depends on the kind of package being written, the signature does not.
Dropped dropped_kind(const KeptRelationship& rel, opc::WorkbookPackageKind kind) {
  const bool macros = kind == opc::WorkbookPackageKind::MacroEnabled ||
                      kind == opc::WorkbookPackageKind::MacroEnabledTemplate;
  if (!macros && ends_with(rel.rel_type, "/vbaProject")) return Dropped::kMacros;
  // A signature no longer holds for a package written anew.
  if (ends_with(rel.rel_type, "/digital-signature/origin")) return Dropped::kSignature;
  return Dropped::kNone;
}

// "dir/name12.ext" -> "dir/name" and ".ext"; the digits are the part's
// number, which a new name changes.
std::pair<std::string_view, std::string_view> stem_and_extension(std::string_view path) {
  // "xl/media/image12.png" gives "xl/media/image" and ".png". A dot counts only after the last
  // slash: "a.b/part3" has no extension and gives "a.b/part" and "". Both results are views into
  // `path`, which must outlive them.
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  std::size_t stem_end = dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)
                             ? dot
                             : path.size();
  const std::string_view extension = path.substr(stem_end);
  while (stem_end > 0 && path[stem_end - 1] >= '0' && path[stem_end - 1] <= '9') --stem_end;
  return {path.substr(0, stem_end), extension};
}

// The chartsheets' kept parts, when the workbook was read from a package.
const std::vector<KeptChartsheetDrawing>* chartsheet_drawings_of(const core::Workbook& workbook) {
  const KeptFromFile* kept = kept_from_package(workbook);
  return kept ? &kept->chartsheet_drawings : nullptr;
}

}  // namespace

// `kept` is held by reference and written_ points at its parts, so it must outlive this object.
// `taken` is needed only until the constructor returns.
KeptSave::KeptSave(const KeptPackage& kept, const core::Workbook& workbook, opc::WorkbookPackageKind kind,
                   const PlannedNames& taken, KeptScope scope)
    : kept_(kept), kind_(kind), taken_(&taken) {
  // Lookups go by lower-cased path, so a relationship finds its part whatever the case of its
  // letters. If two paths differ only in case, emplace keeps the first part and the second is not
  // reached.
  for (std::size_t i = 0; i < kept.parts.size(); ++i) index_.emplace(ascii_to_lower(kept.parts[i].path), i);
  reached_.assign(kept.parts.size(), kNotReached);

  // What the saved workbook still reaches: the package's and the workbook
  // part's relationships, and those of the worksheets it still has.
  bool reported[3] = {false, false, false};
  // Reports from the lists it is given, not from the parts below them. `reported` is indexed by
  // the Dropped value, so a second relationship of the same kind adds no second message.
  auto report = [&](const std::vector<KeptRelationship>& list) {
    for (const KeptRelationship& rel : list) {
      const Dropped d = dropped_kind(rel, kind_);
      if (d == Dropped::kNone || reported[static_cast<int>(d)]) continue;
      reported[static_cast<int>(d)] = true;
      if (!log_enabled(LogLevel::kWarn)) continue;
      log(LogLevel::kWarn, kLogTarget,
          d == Dropped::kMacros
              ? "the workbook's VBA project is not saved: a package without macros (.xlsx, .xltx) cannot hold it"
              : "the workbook's digital signature is not saved: it does not hold for the workbook saved anew");
    }
  };
  report(kept.package_relationships);
  std::vector<std::size_t> order;
  reach(kept.package_relationships, order);
  if (scope == KeptScope::kWorkbook) {
    report(kept.workbook_relationships);
    reach(kept.workbook_relationships, order);
    for (const core::Worksheet& sheet : workbook.worksheets()) {
      const KeptSheet* s = kept.sheet(sheet.id());
      if (!s) continue;
      // Must come before the sheet's relationships are followed: it marks a thread part left
      // without notes as dropped, and reach() then passes over that part instead of writing it.
      keep_threads_of_notes(sheet, s->relationships);
      reach(s->relationships, order);
      reach(s->vml.relationships, order);
      for (const core::Table& table : sheet.tables()) {
        if (const KeptTable* t = s->table(table.name)) reach(t->relationships, order);
      }
    }
  } else {
    // The workbook records name no kept part, but the workbook part's
    // relationships to its VBA project hold it in a binary package too.
    const std::vector<KeptRelationship> macros = macro_relationships(kept.workbook_relationships);
    // Narrowed to the VBA project first, so that reach() does not follow the workbook part's other
    // relationships in this scope.
    report(macros);
    reach(macros, order);
    // What else the workbook, sheet and table parts led to has no place in
    // its records.
    const std::string lost = package_only_parts_warning(
        package_only_parts(
            kept,
            [](const void* book, std::uint64_t id) {
              // The callback gets the workbook as an untyped pointer, the `&workbook` passed
              // below, and tells whether a sheet with this id is still in it.
              const auto& sheets = static_cast<const core::Workbook*>(book)->worksheets();
              return std::any_of(sheets.begin(), sheets.end(), [id](const core::Worksheet& s) { return s.id() == id; });
            },
            &workbook, chartsheet_drawings_of(workbook)),
        "an XLSB package has no place for such parts, and only a save as .xlsx writes them again");
    if (!lost.empty() && log_enabled(LogLevel::kWarn)) log(LogLevel::kWarn, kLogTarget, lost);
    if (log_enabled(LogLevel::kWarn)) {
      std::vector<std::pair<std::uint64_t, std::string>> sheets;
      for (const core::Worksheet& sheet : workbook.worksheets()) sheets.emplace_back(sheet.id(), sheet.name);
      for (const std::string& text : kept_markup_not_saved(kept, sheets)) {
        log(LogLevel::kWarn, kLogTarget, text);
      }
    }
    for (const core::Worksheet& sheet : workbook.worksheets()) {
      const KeptSheet* s = kept.sheet(sheet.id());
      if (!s) continue;
      reach(object_relationships(*s), order);
      reach(s->vml.relationships, order);
    }
  }

  // Each part keeps its name unless the writer makes a part of that name;
  // then it takes the first free number of its kind.
  std::unordered_set<std::string> used;
  // Names without a content type count here too: reach_of() does not see them as a part of the
  // writer's, but they still may not be given to a kept part.
  for (const auto& [path, name] : taken) used.insert(path);
  paths_.resize(kept.parts.size());
  for (const std::size_t i : order) {
    // The path stays empty; relationships() checks the state before it reads the path.
    if (reached_[i] == kDropped) continue;
    if (reached_[i] == kTheWritersOwn) {
      // at() finds the entry because reach_of() gave this state after finding the same lower-cased
      // path in the same map.
      paths_[i] = taken.at(ascii_to_lower(kept.parts[i].path)).path;
      continue;
    }
    const std::string& path = kept.parts[i].path;
    std::string lower = ascii_to_lower(path);
    if (used.count(lower) == 0) {
      paths_[i] = path;
    } else {
      const auto [stem, extension] = stem_and_extension(path);
      // Counts from 1, not from the part's old number: if "xl/media/image12.png" is in use,
      // "xl/media/image1.png" is tried first, then "image2.png", until one is free.
      for (std::uint64_t n = 1;; ++n) {
        std::string candidate = std::string(stem) + format_uint(n) + std::string(extension);
        lower = ascii_to_lower(candidate);
        if (used.count(lower) == 0) {
          paths_[i] = std::move(candidate);
          break;
        }
      }
    }
    // `lower` now belongs to the name chosen, old or new. Recording it keeps later parts off it:
    // if an earlier part was moved to "image1.png", a kept part read under that name must move in
    // its turn.
    used.insert(std::move(lower));
    written_.push_back(Written{&kept.parts[i], paths_[i]});
    // The text is moved out, so from here on written_ holds it and the entry in rewritten_ is
    // spent.
    if (auto text = rewritten_.find(i); text != rewritten_.end()) written_.back().text = std::move(text->second);
  }
  // The map belongs to the caller. reach_of() reads it, so neither that nor reach() may be called
  // after this.
  taken_ = nullptr;
}

// The checks run from strongest to weakest: a structural name is dropped whatever led to it, then
// the model's kinds are settled by content type, then the rest by bytes. A result of kWritten does
// not promise the old name, which is settled later against `taken`.
KeptSave::Reach KeptSave::reach_of(const KeptPart& part, bool understood, bool first) const {
  const auto dropped = [&](std::string_view why) {
    if (first && log_enabled(LogLevel::kWarn)) {
      log(LogLevel::kWarn, kLogTarget, "part " + part.path + " is not kept, nor the relationships to it: " +
                                           std::string(why));
    }
    return kDropped;
  };
  if (opc::is_package_structure_path(part.path)) {
    return dropped("the name is one of the package's own structure, which the save writes itself");
  }
  const auto it = taken_->find(ascii_to_lower(part.path));
  // An entry with an empty content type is a reserved name with no part behind it, so there is
  // nothing a relationship could be led to.
  const PlannedName* own = it != taken_->end() && !it->second.content_type.empty() ? &it->second : nullptr;
  const bool same_type = own && ascii_equal_ignore_case(own->content_type, part.content_type);
  if (!understood && opc::is_model_part_content_type(part.content_type)) {
    // The model holds what such a part held, and the save writes it anew.
    if (same_type) return kTheWritersOwn;
    return dropped("the save writes the workbook's own parts of its kind");
  }
  // Of any other kind, only a part the writer writes as bytes given (a
  // picture) is known to be the same, by its bytes: two pictures of one type,
  // or two VML drawings, need not be.
  if (same_type && own->bytes != nullptr && own->bytes->view() == part.bytes) return kTheWritersOwn;
  return kWritten;
}

bool KeptSave::holds(const KeptRelationship& rel) const { return dropped_kind(rel, kind_) == Dropped::kNone; }

// Leaves its result in reached_ and rewritten_ for reach() and the naming loop. A part already
// reached is left as it is, because its fate has been decided.
void KeptSave::keep_threads_of_notes(const core::Worksheet& sheet, const std::vector<KeptRelationship>& list) {
  std::unordered_set<std::uint64_t> notes;
  bool listed = false;
  for (const KeptRelationship& rel : list) {
    if (rel.external || !ends_with(rel.rel_type, kThreadedCommentRelationship)) continue;
    const auto it = index_.find(ascii_to_lower(rel.part));
    if (it == index_.end() || reached_[it->second] != kNotReached) continue;
    // The notes are gathered once, and only when a thread part turns up. The key packs row and
    // column: row 2, column 3 gives 2 * 65536 + 3 = 131075, and threads_on_notes() must build its
    // keys the same way.
    if (!listed) {
      for (const core::Drawing& d : sheet.drawings().items()) {
        if (const core::DrawingComment* c = d.comment()) notes.insert(std::uint64_t{c->row} << 16 | c->col);
      }
      listed = true;
    }
    const std::string& bytes = kept_.parts[it->second].bytes;
    std::optional<std::string> text = threads_on_notes(bytes, notes);
    if (!text) {
      reached_[it->second] = kDropped;
    } else if (*text != bytes) {
      rewritten_[it->second] = std::move(*text);
    }
  }
}

// Adds a part to `order` when it is first met, so a part stands there at most once. Parts that
// refer to each other in a circle do not loop, because a part already marked kWritten is not
// followed again.
void KeptSave::reach(const std::vector<KeptRelationship>& list, std::vector<std::size_t>& order) {
  // An explicit stack: kept trees are shallow, but a package read may nest
  // them as it likes.
  std::vector<const std::vector<KeptRelationship>*> stack{&list};
  while (!stack.empty()) {
    const std::vector<KeptRelationship>* rels = stack.back();
    stack.pop_back();
    for (const KeptRelationship& rel : *rels) {
      if (rel.external || !holds(rel)) continue;
      const auto it = index_.find(ascii_to_lower(rel.part));
      if (it == index_.end()) continue;
      Reach& reached = reached_[it->second];
      // A VML drawing relationship the reader kept to a VML drawing is the
      // one of a sheet's header and footer pictures, kept on purpose: the
      // part is written, also when another relationship led there first.
      const KeptPart& part = kept_.parts[it->second];
      const bool understood = opc::is_model_part_content_type(part.content_type) &&
                              opc::kept_as_read(rel.rel_type, part.content_type);
      // A state once given stands, except that a relationship kept on purpose may look again at a
      // part that was dropped or taken for the writer's.
      if (reached == kWritten || (reached != kNotReached && !understood)) continue;
      const Reach now = reach_of(part, understood, reached == kNotReached);
      // The second look can only raise the state to kWritten; another outcome leaves the first one
      // in place. The part is in `order` already, so it is not added again.
      if (reached != kNotReached && now != kWritten) continue;
      if (reached == kNotReached) order.push_back(it->second);
      reached = now;
      // Only a part written leads on to the parts below it.
      if (reached == kWritten) stack.push_back(&part.relationships);
    }
  }
}

std::vector<PartRelationship> KeptSave::relationships(std::string_view source_path,
                                                      const std::vector<KeptRelationship>& list, std::uint64_t& next,
                                                      std::unordered_map<std::string, std::string>* ids) const {
  std::vector<PartRelationship> out;
  for (const KeptRelationship& rel : list) {
    // The tests here match those in reach(): a dropped kind, an unknown path or a part not kept
    // gives no relationship, and uses up no id.
    if (!holds(rel)) continue;
    PartRelationship r;
    r.type = transitional_relationship_type(rel.rel_type);
    r.external = rel.external;
    r.preserved = true;
    if (rel.external) {
      r.target = rel.target;
    } else {
      const auto it = index_.find(ascii_to_lower(rel.part));
      if (it == index_.end() || (reached_[it->second] != kWritten && reached_[it->second] != kTheWritersOwn)) {
        continue;
      }
      r.target = relative_target(source_path, paths_[it->second]);
    }
    // `next` is the caller's counter, so several lists for one source part can be numbered in a
    // row without ids clashing. Old ids of relationships left out do not appear in `ids`.
    r.id = relationship_id(next++);
    if (ids) (*ids)[rel.id] = r.id;
    out.push_back(std::move(r));
  }
  return out;
}

std::optional<std::string> threads_on_notes(std::string_view xml, const std::unordered_set<std::uint64_t>& notes) {
  xml::Reader reader(xml);
  std::string out, scratch;
  // `copied` is the offset in `xml` up to which the text has been dealt with. Kept threads are not
  // copied one by one; they go out with the next stretch. With a kept thread at 100 to 150 and a
  // removed one at 150 to 200, `out` gets 0 to 150 and `copied` becomes 200.
  std::size_t copied = 0, kept = 0;
  while (reader.advance()) {
    const xml::Event& e = reader.event();
    if (e.kind == xml::EventKind::kEndOfInput) break;
    // Takes direct children of the root only. The 1 added for an empty element puts it on the same
    // level, 2, as one with a start tag.
    if ((e.kind != xml::EventKind::kStartElement && e.kind != xml::EventKind::kEmptyElement) ||
        reader.depth() + (e.kind == xml::EventKind::kEmptyElement ? 1 : 0) != 2 ||
        e.local_name() != "threadedComment") {
      continue;
    }
    std::optional<core::CellRange> cell;
    for (const xml::Attribute& a : reader.attributes()) {
      if (a.local_name() != "ref") continue;
      if (auto v = a.value(scratch)) {
        if (auto r = core::parse_range_address(v->text)) cell = *r;
      }
    }
    const std::size_t begin = e.begin;
    // To the end of the thread's element.
    for (int open = e.kind == xml::EventKind::kStartElement ? 1 : 0; open > 0;) {
      if (!reader.advance() || reader.event().kind == xml::EventKind::kEndOfInput) return std::nullopt;
      if (reader.event().kind == xml::EventKind::kStartElement) ++open;
      if (reader.event().kind == xml::EventKind::kEndElement) --open;
    }
    // A range is matched by its first cell. A thread whose reference is absent or does not parse
    // matches no note and is removed.
    if (cell && notes.count(std::uint64_t{cell->start.row} << 16 | cell->start.col)) {
      ++kept;
      continue;
    }
    out.append(xml.substr(copied, begin - copied));
    copied = reader.offset();
  }
  if (reader.failed() || kept == 0) return std::nullopt;
  // If no thread was removed, `copied` is still 0 and `out` equals `xml`, which is how the caller
  // sees that nothing changed.
  out.append(xml.substr(copied));
  return out;
}

std::vector<KeptRelationship> macro_relationships(const std::vector<KeptRelationship>& list) {
  std::vector<KeptRelationship> out;
  for (const KeptRelationship& rel : list) {
    if (!rel.external && ends_with(rel.rel_type, "/vbaProject")) out.push_back(rel);
  }
  return out;
}

std::string relative_target(std::string_view source_path, std::string_view target_path) {
  if (source_path.empty()) return std::string(target_path);
  // The folders the two share, then one ".." for each folder of the source
  // below them.
  const std::size_t source_dir = source_path.rfind('/');
  const std::string_view source_folder =
      source_dir == std::string_view::npos ? std::string_view() : source_path.substr(0, source_dir + 1);
  // Moves on only at a slash, so a shared start of two folder names does not count: "xl/charts/"
  // and "xl/chartsheets/" share just "xl/". From "xl/worksheets/sheet1.xml" to
  // "xl/media/image1.png", `common` is 3, one folder is left, and the result is
  // "../media/image1.png".
  std::size_t common = 0;
  for (std::size_t i = 0; i < source_folder.size() && i < target_path.size(); ++i) {
    if (source_folder[i] != target_path[i]) break;
    if (source_folder[i] == '/') common = i + 1;
  }
  std::string out;
  for (std::size_t i = common; i < source_folder.size(); ++i) {
    if (source_folder[i] == '/') out += "../";
  }
  out.append(target_path.substr(common));
  return out;
}

// Ids "rId2" and "rId7" give 8; gaps are not filled. Ids without a number of that form are passed
// over, and an empty list gives 1.
std::uint64_t next_relationship_number(const std::vector<PartRelationship>& relationships) {
  std::uint64_t next = 1;
  for (const PartRelationship& r : relationships) {
    if (const auto n = relationship_id_number(r.id); n && *n >= next) next = *n + 1;
  }
  return next;
}

std::string renumbered(std::string_view xml, const std::unordered_map<std::string, std::string>& ids) {
  if (ids.empty()) return std::string(xml);
  return renumber_relationship_ids(xml, [&](std::string_view id) -> std::optional<std::string> {
    const auto it = ids.find(std::string(id));
    if (it == ids.end()) return std::nullopt;
    return it->second;
  });
}

namespace {

std::optional<std::string> new_id(const std::unordered_map<std::string, std::string>& ids, std::string_view id) {
  const auto it = ids.find(std::string(id));
  if (it == ids.end()) return std::nullopt;
  return it->second;
}

}  // namespace

std::string kept_vml_markup(const KeptVml& vml, const std::map<std::uint32_t, std::uint64_t>& shape_ids,
                            const std::unordered_map<std::string, std::string>& relationship_ids, bool note_type,
                            bool control_type) {
  std::string out;
  for (const auto& [id, xml] : vml.shapetypes) {
    // The model's own shapes bring these types into the same drawing, and writing them again would
    // define one id twice.
    if ((note_type && id == "_x0000_t202") || (control_type && id == "_x0000_t201")) continue;
    out += xml;
    out += '\n';
  }
  auto rename = [&](std::string_view id) { return new_id(relationship_ids, id); };
  for (const KeptVmlShape& shape : vml.shapes) {
    out += renumber_shape_ids(renumber_vml_relationship_ids(shape.xml, rename), shape_ids);
    out += '\n';
  }
  return out;
}

// A control with both forms gives a choice with a fallback, one with only the full form a choice
// without a fallback, and one with only the plain form a bare entry. The plain form also goes to
// `plain`, so a control without it is absent there.
KeptControlsMarkup kept_activex_markup(const std::vector<KeptActiveXControl>& controls,
                                       const std::map<std::uint32_t, std::uint64_t>& shape_ids,
                                       const std::unordered_map<std::string, std::string>& relationship_ids) {
  KeptControlsMarkup out;
  auto rename = [&](std::string_view id) { return new_id(relationship_ids, id); };
  auto written = [&](const std::string& xml) {
    return renumber_shape_ids(renumber_relationship_ids(xml, rename), shape_ids);
  };
  // Opens two elements, which the loop closes after the control's markup. The mc prefix is
  // declared in the entry itself, so it does not rely on the sheet's root element.
  constexpr std::string_view kChoice =
      R"(<mc:AlternateContent xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006">)"
      R"(<mc:Choice Requires="x14">)";
  for (const KeptActiveXControl& c : controls) {
    const std::optional<std::string> plain = c.plain ? std::optional<std::string>(written(*c.plain)) : std::nullopt;
    if (c.xml) {
      out.entries += kChoice;
      out.entries += written(*c.xml);
      out.entries += "</mc:Choice>";
      if (plain) out.entries += "<mc:Fallback>" + *plain + "</mc:Fallback>";
      out.entries += "</mc:AlternateContent>";
    } else if (plain) {
      out.entries += *plain;
    }
    if (plain) out.plain += *plain;
  }
  return out;
}

bool keeps_package_part(const KeptPackage* kept, std::string_view relationship_type) {
  if (!kept) return false;
  for (const KeptRelationship& rel : kept->package_relationships) {
    // The kept type is converted before comparing, so `relationship_type` must be given in its
    // transitional form; a package read as strict then matches too.
    if (transitional_relationship_type(rel.rel_type) == relationship_type && !rel.external) return true;
  }
  return false;
}

// A strict type ending in "extendedProperties" comes out ending in "extended-properties"; one
// ending in "image" changes only its prefix.
std::string transitional_relationship_type(std::string_view type) {
  if (!type.starts_with(kStrictRelationships)) return std::string(type);
  std::string_view name = type.substr(kStrictRelationships.size());
  for (const auto& [strict, transitional] : kStrictRelationshipNames) {
    if (name == strict) name = transitional;
  }
  return std::string(kTransitionalRelationships) + std::string(name);
}

std::optional<std::string> transitional_part_text(const KeptPart& part) {
  // The search for the strict namespace spares other parts the conversion, and they are written
  // byte for byte as read. Parts that are not markup are not searched, so a picture is left alone
  // whatever bytes it holds.
  if (!is_xml_content_type(part.content_type) || part.bytes.find(opc::kStrictNamespaceStem) == std::string::npos) {
    return std::nullopt;
  }
  return transitional_markup(part.bytes);
}

}  // namespace tabvell::ooxml

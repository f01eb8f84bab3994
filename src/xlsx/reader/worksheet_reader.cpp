// The event loop of the worksheet reader: every element is recognised by its
// local name wherever it stands, through one table of routes from the name to
// its handlers, and a few context flags decide whether a handler applies. The subtrees of custom sheet views and extension lists are passed
// over whole, so that their filters, panes, page setup and rules never act on
// the sheet's own settings.
#include "xlsx/reader/worksheet_reader.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "ooxml/reader/run_font.h"
#include "base/utf8_repair.h"
#include "base/workers.h"
#include "xlsx/reader/worksheet_reader_impl.h"
#include "ooxml/reader/xml_part.h"

namespace tabvell::xlsx {

using ooxml::KeptElement;
using ooxml::SheetSlot;
using ooxml::decode_xstring_escapes;
using ooxml::element_depth;
using ooxml::part_reader_options;
using ooxml::read_run_font_property;
using ooxml::warn_repaired_utf8;
namespace sheet {

WorksheetReader::WorksheetReader(core::Worksheet& worksheet, const WorksheetReadInputs& inputs, bool scan_cells)
    : in_(inputs),
      build_(worksheet, bridge::SheetFormats{inputs.styles, inputs.differential_formats, inputs.data_tables}, kLogTarget),
      scan_enabled_(scan_cells) {
  // A size the part states is kept whether it was set by hand or fitted.
  build_.keep_stated_sizes();
}

XlsxResult<std::vector<ControlEntry>> WorksheetReader::run(xml::StreamReader& xml) {
  xml_ = &xml;
  for (;;) {
    // A block's reader stops at what it may not read alone.
    if (block_failed_) return std::vector<ControlEntry>{};
    if (scan_cells_next_) {
      if (scan_enabled_ && scan_quiet()) scan_cells();
      scan_cells_next_ = false;
    }
    if (!xml.advance()) {
      // What was read stays; the finishing steps do not run.
      build_.flush_row();
      return Err(XlsxError::Xml(xml.error()));
    }
    const xml::Event* ev = &xml.event();
    const xml::EventKind kind = ev->kind;
    if (block_ && (kind == xml::EventKind::kComment || kind == xml::EventKind::kCData ||
                   kind == xml::EventKind::kProcessingInstruction || kind == xml::EventKind::kDoctype ||
                   kind == xml::EventKind::kDeclaration ||
                   (block_done_ && (kind == xml::EventKind::kStartElement || kind == xml::EventKind::kEmptyElement)))) {
      // A block may have been cut inside a comment, a CDATA section or a
      // processing instruction: it is read with the rest of the sheet.
      fail_block();
      continue;
    }
    if (capture_.active()) {
      if (capture_.add(reader())) kept_element_done();
      continue;
    }
    if (skip_depth_ != 0) {
      if (kind == xml::EventKind::kEndElement && xml.depth() == skip_depth_) skip_depth_ = 0;
      continue;
    }
    if (ext_depth_ != 0) {
      // Inside an extension list only its own handlers act; the entries of
      // the sheet's own list are kept as markup besides.
      if (in_.kept) {
        if (ext_capture_.active()) {
          if (ext_capture_.add(reader())) {
            in_.kept->extensions.push_back(ext_capture_.take());
            note_extension_entries();
          }
        } else if (kind == xml::EventKind::kStartElement && xml.depth() == ext_depth_ + 1 && ext_depth_ == 2 &&
                   ev->local_name() == "ext") {
          ext_capture_.start(reader());
          extension_rules_from_ = build_.worksheet().conditional_formats().size();
          extension_validations_from_ = build_.worksheet().data_validations().size();
        }
      }
      switch (kind) {
        case xml::EventKind::kStartElement: ext_start(ev->local_name(), false); break;
        case xml::EventKind::kEmptyElement: ext_start(ev->local_name(), true); break;
        case xml::EventKind::kEndElement:
          if (xml.depth() == ext_depth_) ext_depth_ = 0;
          else ext_end(ev->local_name());
          break;
        case xml::EventKind::kText: ext_text(ev->content, false); break;
        case xml::EventKind::kCData: ext_text(xml::normalize_line_ends(ev->content, scratch2_), true); break;
        default: break;
      }
      continue;
    }
    switch (kind) {
      case xml::EventKind::kStartElement:
        on_start(ev->local_name(), false);
        break;
      case xml::EventKind::kEmptyElement:
        on_start(ev->local_name(), true);
        break;
      case xml::EventKind::kEndElement:
        on_end(ev->local_name());
        // A block's reader reads no further than its sheetData.
        if (block_done_) {
          build_.finish();
          return std::move(controls_.entries);
        }
        break;
      case xml::EventKind::kText:
        on_text(ev->content, false);
        break;
      case xml::EventKind::kCData:
        on_text(xml::normalize_line_ends(ev->content, scratch2_), true);
        break;
      case xml::EventKind::kEndOfInput:
        build_.finish();
        if (!block_) flush_text_credit();
        return std::move(controls_.entries);
      default:
        break;
    }
  }
}

void WorksheetReader::on_start(std::string_view name, bool empty) {
  if (in_run_properties_) {
    // Inside run properties every empty tag is a property; a start tag is one
    // unless a handler takes it.
    if (empty || !handle_start(name, empty)) read_run_font_property(name, reader(), cell_.run_font, scratch_);
    return;
  }
  handle_start(name, empty);
}

namespace {

constexpr std::string_view kHeaderFooter[] = {"oddHeader",   "oddFooter",   "evenHeader",
                                              "evenFooter", "firstHeader", "firstFooter"};

// The routes by name: an open-addressing table over a hash of the name's
// length and first and last letters, built at compile time; a lookup costs
// one probe or a few.
constexpr std::size_t kRouteSlots = 256;

constexpr std::size_t route_hash(std::string_view name) {
  return (name.size() * 37u + static_cast<unsigned char>(name.front()) * 11u +
          static_cast<unsigned char>(name.back())) %
         kRouteSlots;
}

// Names are short: a plain loop beats a call to memcmp.
inline bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// The index of the routes: the one-letter names (the cells' own elements,
// the most frequent by far) straight by their letter, the others by hash.
template <class Route, std::size_t N>
struct RouteIndex {
  std::array<std::int16_t, 128> letter{};
  std::array<std::int16_t, kRouteSlots> slot{};
  constexpr explicit RouteIndex(const Route (&routes)[N]) {
    for (auto& s : letter) s = -1;
    for (auto& s : slot) s = -1;
    for (std::size_t i = 0; i < N; ++i) {
      if (routes[i].name.size() == 1) {
        letter[static_cast<unsigned char>(routes[i].name[0]) % 128] = static_cast<std::int16_t>(i);
        continue;
      }
      std::size_t at = route_hash(routes[i].name);
      while (slot[at] >= 0) at = (at + 1) % kRouteSlots;
      slot[at] = static_cast<std::int16_t>(i);
    }
  }
};

}  // namespace

inline const WorksheetReader::Route* WorksheetReader::route_of(std::string_view name) {
  using R = WorksheetReader;
  static constexpr Route kRoutes[] = {
      // Cells and their values, formulas and inline strings.
      {"c", &R::start_cell, &R::end_cell},
      {"v", &R::start_value, &R::end_value},
      {"f", &R::start_formula, &R::end_formula},
      {"is", &R::start_inline_string, &R::end_inline_string},
      {"r", &R::start_run, &R::end_run},
      {"t", &R::start_text, &R::end_text},
      {"rPr", &R::start_run_properties, &R::end_run_properties},
      {"rPh", &R::start_phonetic, &R::end_phonetic},
      {"sheetData", &R::start_sheet_data, &R::end_sheet_data},
      // Rows and columns (or, inside a control's anchor, a marker's parts).
      {"row", &R::start_row, &R::end_row_or_column},
      {"col", &R::start_column, &R::end_row_or_column},
      // Sheet settings read whole from their tags.
      {"sheetView", &R::start_tag<&R::sheet_view>, nullptr},
      {"pane", &R::start_tag<&R::pane>, nullptr},
      {"selection", &R::start_tag<&R::selection>, nullptr},
      {"mergeCell", &R::start_tag<&R::merge_cell>, nullptr},
      {"hyperlink", &R::start_tag<&R::hyperlink>, nullptr},
      {"sheetFormatPr", &R::start_tag<&R::sheet_format>, nullptr},
      {"tabColor", &R::start_tag<&R::tab_color>, nullptr},
      {"sheetPr", &R::start_tag<&R::sheet_properties>, nullptr},
      {"outlinePr", &R::start_tag<&R::outline_properties>, nullptr},
      {"pageSetUpPr", &R::start_tag<&R::page_setup_properties>, nullptr},
      {"sheetProtection", &R::start_tag<&R::sheet_protection>, nullptr},
      {"printOptions", &R::start_tag<&R::print_options>, nullptr},
      {"pageMargins", &R::start_tag<&R::page_margins>, nullptr},
      {"pageSetup", &R::start_tag<&R::page_setup>, nullptr},
      {"headerFooter", &R::start_tag<&R::header_footer>, nullptr},
      {"customSheetViews", &R::start_kept, nullptr},
      // Elements the model does not hold, kept as markup.
      {"sheetCalcPr", &R::start_kept, nullptr},
      {"scenarios", &R::start_kept, nullptr},
      {"sortState", &R::start_kept, nullptr},
      {"dataConsolidate", &R::start_kept, nullptr},
      {"phoneticPr", &R::start_kept, nullptr},
      {"customProperties", &R::start_kept, nullptr},
      {"cellWatches", &R::start_kept, nullptr},
      {"ignoredErrors", &R::start_kept, nullptr},
      {"smartTags", &R::start_kept, nullptr},
      {"picture", &R::start_kept, nullptr},
      {"oleObjects", &R::start_kept, nullptr},
      {"legacyDrawing", &R::start_legacy_drawing, nullptr},
      {"legacyDrawingHF", &R::start_legacy_drawing, nullptr},
      {"webPublishItems", &R::start_kept, nullptr},
      {"extLst", &R::start_extension_list, nullptr},
      // Protected ranges, headers and footers, page breaks.
      {"protectedRange", &R::start_protected_range, &R::end_protected_range},
      {"securityDescriptor", &R::start_security_descriptor, &R::end_security_descriptor},
      {"oddHeader", &R::start_header_footer_text, &R::end_header_footer_text},
      {"oddFooter", &R::start_header_footer_text, &R::end_header_footer_text},
      {"evenHeader", &R::start_header_footer_text, &R::end_header_footer_text},
      {"evenFooter", &R::start_header_footer_text, &R::end_header_footer_text},
      {"firstHeader", &R::start_header_footer_text, &R::end_header_footer_text},
      {"firstFooter", &R::start_header_footer_text, &R::end_header_footer_text},
      {"rowBreaks", &R::start_breaks, &R::end_breaks},
      {"colBreaks", &R::start_breaks, &R::end_breaks},
      {"brk", &R::start_break, nullptr},
      // The controls markup.
      {"controls", &R::start_controls, &R::control_end},
      {"control", &R::start_controls, &R::control_end},
      {"controlPr", &R::start_controls, nullptr},
      {"anchor", &R::start_anchor, &R::control_end},
      {"from", &R::start_marker, nullptr},
      {"to", &R::start_marker, nullptr},
      {"colOff", &R::start_marker_part, &R::control_end},
      {"rowOff", &R::start_marker_part, &R::control_end},
      // The auto filter.
      {"autoFilter", &R::filter_start, &R::filter_end},
      {"filterColumn", &R::filter_start, &R::filter_end},
      {"filters", &R::filter_start, &R::filter_end},
      {"filter", &R::filter_start, nullptr},
      {"customFilters", &R::filter_start, &R::filter_end},
      {"customFilter", &R::filter_start, nullptr},
      {"top10", &R::filter_start, nullptr},
      {"dynamicFilter", &R::filter_start, nullptr},
      {"colorFilter", &R::filter_start, nullptr},
      // Conditional formats and data validations.
      {"conditionalFormatting", &R::rule_start, &R::rule_end},
      {"cfRule", &R::rule_start, &R::rule_end},
      {"formula", &R::rule_start, &R::rule_end},
      {"colorScale", &R::rule_start, &R::rule_end},
      {"dataBar", &R::rule_start, &R::rule_end},
      {"iconSet", &R::rule_start, &R::rule_end},
      {"cfvo", &R::rule_start, nullptr},
      {"color", &R::rule_start, nullptr},
      {"dataValidation", &R::rule_start, &R::rule_end},
      {"formula1", &R::rule_start, &R::rule_end},
      {"formula2", &R::rule_start, &R::rule_end},
  };
  static constexpr RouteIndex<Route, std::size(kRoutes)> kIndex(kRoutes);
  if (name.size() <= 1) {
    const unsigned char c = name.empty() ? 0 : static_cast<unsigned char>(name[0]);
    const std::int16_t i = c < 128 ? kIndex.letter[c] : -1;
    return i < 0 ? nullptr : &kRoutes[static_cast<std::size_t>(i)];
  }
  for (std::size_t at = route_hash(name);; at = (at + 1) % kRouteSlots) {
    const std::int16_t i = kIndex.slot[at];
    if (i < 0) return nullptr;
    if (same_name(kRoutes[static_cast<std::size_t>(i)].name, name)) return &kRoutes[static_cast<std::size_t>(i)];
  }
}

// Runs the handler of a start or empty-element tag; false when none applies.
bool WorksheetReader::handle_start(std::string_view name, bool empty) {
  const Route* route = route_of(name);
  if (route && block_ && !block_allows(name)) {
    fail_block();
    return true;
  }
  return route && route->start && (this->*route->start)(name, empty);
}

void WorksheetReader::on_end(std::string_view name) {
  const Route* route = route_of(name);
  if (route && block_ && !block_allows(name)) {
    fail_block();
    return;
  }
  if (route && route->end) (this->*route->end)(name);
}

// --- the routes' handlers ----------------------------------------------------------

bool WorksheetReader::start_cell(std::string_view, bool empty) {
  if (empty) cell_empty();
  else cell_start();
  return true;
}

bool WorksheetReader::start_value(std::string_view, bool empty) {
  if (!in_cell_ || empty) return false;
  in_value_ = true;
  cell_.value.open();
  cell_.value_is_inline_text = false;
  return true;
}

bool WorksheetReader::start_formula(std::string_view, bool empty) {
  if (!in_cell_) return false;
  formula_tag(empty);
  return true;
}

bool WorksheetReader::start_run(std::string_view, bool empty) {
  if (!in_inline_string_ || empty || in_phonetic_) return false;
  // Text of the string's own before its runs is a run of its own.
  if (cell_.value.present && cell_.value_is_inline_text) {
    cell_.runs.push_back({decode_xstring_escapes(cell_.value.text), std::nullopt});
    cell_.value.reset();
  }
  cell_.run_text.clear();
  cell_.run_font.reset();
  in_run_ = true;
  cell_has_runs_ = true;
  return true;
}

bool WorksheetReader::start_text(std::string_view, bool empty) {
  if (empty) return false;
  if (in_run_ && !in_run_properties_) {
    in_run_text_ = true;
    return true;
  }
  if (in_inline_string_ && !in_run_ && !in_phonetic_) {
    in_inline_text_ = true;
    cell_.value.open();
    return true;
  }
  return false;
}

bool WorksheetReader::start_inline_string(std::string_view, bool empty) {
  if (!in_cell_ || empty) return false;
  cell_.runs.clear();
  cell_has_runs_ = false;
  in_inline_string_ = true;
  return true;
}

bool WorksheetReader::start_run_properties(std::string_view, bool empty) {
  if (!in_run_ || empty) return false;
  cell_.run_font.emplace();
  in_run_properties_ = true;
  return true;
}

bool WorksheetReader::start_phonetic(std::string_view, bool empty) {
  // Phonetic guide text is not part of the cell's text.
  if (!in_inline_string_ || empty) return false;
  in_phonetic_ = true;
  return true;
}

bool WorksheetReader::start_row(std::string_view name, bool empty) {
  if (controls_.in_anchor && !empty) {
    control_start(name);
    return true;
  }
  row_start();
  if (!empty) scan_cells_next_ = true;
  return true;
}

bool WorksheetReader::start_column(std::string_view name, bool empty) {
  if (controls_.in_anchor && !empty) {
    control_start(name);
    return true;
  }
  // A column definition, written as an empty tag or (as some programs do)
  // with start and end tags.
  column();
  return true;
}

bool WorksheetReader::start_marker(std::string_view name, bool empty) {
  if (!controls_.in_anchor || empty) return false;
  controls_.marker_is_to = name == "to";
  return true;
}

bool WorksheetReader::start_marker_part(std::string_view name, bool empty) {
  if (!controls_.in_anchor || empty) return false;
  control_start(name);
  return true;
}

bool WorksheetReader::start_anchor(std::string_view name, bool empty) {
  if (empty) return false;
  control_start(name);
  return true;
}

bool WorksheetReader::start_controls(std::string_view name, bool empty) {
  if (name == "control" && start_activex_control(empty)) return true;
  // An empty "control" is the fallback copy of one given in full; an empty
  // "controlPr" still holds the control's properties.
  if (empty && name != "controlPr") return name == "controls";
  control_start(name);
  return true;
}

bool WorksheetReader::start_extension_list(std::string_view, bool empty) {
  if (!empty) {
    ext_depth_ = xml_->depth();
    ext_ = ExtensionState{};
  }
  return true;
}

bool WorksheetReader::start_custom_views(std::string_view, bool empty) {
  if (!empty) skip_depth_ = xml_->depth();
  return true;
}

namespace {

// Where each element kept as markup goes back in the sheet.
SheetSlot kept_slot(std::string_view name) {
  if (name == "sheetCalcPr") return SheetSlot::kAfterSheetData;
  if (name == "scenarios") return SheetSlot::kAfterProtection;
  if (name == "sortState" || name == "dataConsolidate" || name == "customSheetViews") {
    return SheetSlot::kAfterAutoFilter;
  }
  if (name == "phoneticPr") return SheetSlot::kAfterMerges;
  if (name == "picture" || name == "oleObjects" || name == "legacyDrawingHF") return SheetSlot::kAfterDrawings;
  if (name == "webPublishItems") return SheetSlot::kAfterControls;
  return SheetSlot::kAfterBreaks;  // customProperties, cellWatches, ignoredErrors, smartTags
}

}  // namespace

bool WorksheetReader::start_kept(std::string_view name, bool empty) {
  // The sort state of the sheet's filter goes back into the filter.
  if (name == "sortState" && element_depth(reader()) == 3 && in_auto_filter_) {
    if (!in_.kept) return true;
    capture_slot_ = SheetSlot::kInAutoFilter;
    if (capture_.start(reader())) kept_element_done();
    return true;
  }
  // Only the sheet's own elements otherwise.
  if (element_depth(reader()) != 2) return name == "customSheetViews" ? start_custom_views(name, empty) : false;
  if (!in_.kept) return name == "customSheetViews" ? start_custom_views(name, empty) : true;
  capture_slot_ = kept_slot(name);
  if (capture_.start(reader())) kept_element_done();
  return true;
}

void WorksheetReader::note_extension_entries() {
  const std::size_t rules = build_.worksheet().conditional_formats().size();
  for (std::size_t i = extension_rules_from_; i < rules; ++i) in_.kept->extension_rules.push_back(i);
  const std::size_t validations = build_.worksheet().data_validations().size();
  for (std::size_t i = extension_validations_from_; i < validations; ++i) {
    in_.kept->extension_validations.push_back(i);
  }
}

void WorksheetReader::kept_element_done() {
  if (!capture_activex_) {
    in_.kept->elements.push_back(KeptElement{capture_slot_, capture_.take()});
    return;
  }
  // A control comes as its entry in full and as plain copies: one beside
  // it, another in the fallback of the whole block (older programs write
  // the plain one alone). All of them name the control's own part, which
  // tells one control from another where shape ids do not (programs leave
  // them out or repeat them): each control is kept once.
  std::vector<KeptActiveXControl>& list = in_.kept->activex_controls;
  const std::uint32_t shape_id = *capture_activex_;
  std::string xml = capture_.take();
  capture_activex_.reset();
  activex_ids_.resize(list.size());
  const auto at = std::find(activex_ids_.begin(), activex_ids_.end(), capture_activex_id_);
  const auto i = static_cast<std::size_t>(at - activex_ids_.begin());
  if (i == list.size()) {
    list.push_back(KeptActiveXControl{shape_id, {}, {}});
    activex_ids_.push_back(std::move(capture_activex_id_));
  }
  std::optional<std::string>& slot = capture_plain_ ? list[i].plain : list[i].xml;
  if (!slot) slot = std::move(xml);
}

bool WorksheetReader::start_legacy_drawing(std::string_view name, bool empty) {
  if (element_depth(reader()) != 2 || !in_.kept) return true;
  std::optional<std::string> id;
  attributes([&](std::string_view attr, std::string_view value) {
    if (attr == "id") id.emplace(value);
  });
  if (name == "legacyDrawing") {
    in_.kept->legacy_drawing_id = std::move(id);
    return true;
  }
  in_.kept->legacy_drawing_hf_id = std::move(id);
  return start_kept(name, empty);
}

bool WorksheetReader::start_activex_control(bool empty) {
  if (!in_.kept || !in_.relationships || !controls_.in_controls) return false;
  std::string id;
  std::uint32_t shape_id = 0;
  attributes([&](std::string_view attr, std::string_view value) {
    if (attr == "id") id.assign(value);
    else if (attr == "shapeId") shape_id = parse_u32_attr(value).value_or(0);
  });
  // A control whose relationship leads to anything but a form control's
  // properties is an ActiveX control: the model has no place for it.
  const opc::Relationship* rel = opc::find_relationship_by_id(*in_.relationships, id);
  if (!rel || opc::relationship_kind_of(*rel) == opc::RelationshipKind::kCtrlProp) return false;
  capture_activex_ = shape_id;
  capture_activex_id_ = std::move(id);
  capture_plain_ = empty;
  if (capture_.start(reader())) kept_element_done();
  return true;
}

bool WorksheetReader::start_protected_range(std::string_view, bool empty) {
  auto range = protected_range();
  if (empty) {
    if (range) build_.protected_range(std::move(*range));
  } else {
    open_protected_range_ = std::move(range);
    in_security_descriptor_ = false;
  }
  return true;
}

bool WorksheetReader::start_security_descriptor(std::string_view, bool empty) {
  if (empty || !open_protected_range_) return false;
  in_security_descriptor_ = true;
  security_descriptor_.open();
  return true;
}

bool WorksheetReader::start_header_footer_text(std::string_view name, bool empty) {
  if (empty) return true;
  for (int i = 0; i < 6; ++i) {
    if (name == kHeaderFooter[i]) header_footer_element_ = i;
  }
  header_footer_text_.reset();
  return true;
}

bool WorksheetReader::start_breaks(std::string_view name, bool empty) {
  if (empty) return true;
  (name[0] == 'r' ? in_row_breaks_ : in_col_breaks_) = true;
  return true;
}

bool WorksheetReader::start_break(std::string_view, bool) {
  if (!in_row_breaks_ && !in_col_breaks_) return false;
  page_break();
  return true;
}

void WorksheetReader::end_cell(std::string_view) {
  if (in_cell_) cell_end();
}

void WorksheetReader::end_value(std::string_view) { in_value_ = false; }

void WorksheetReader::end_formula(std::string_view) { in_formula_ = false; }

void WorksheetReader::end_run(std::string_view) {
  if (in_run_) run_end();
  in_run_ = false;
}

void WorksheetReader::end_text(std::string_view) {
  if (in_run_text_) in_run_text_ = false;
  else if (in_inline_string_) in_inline_text_ = false;
}

void WorksheetReader::end_inline_string(std::string_view) { in_inline_string_ = false; }

void WorksheetReader::end_run_properties(std::string_view) { in_run_properties_ = false; }

void WorksheetReader::end_phonetic(std::string_view) { in_phonetic_ = false; }

void WorksheetReader::end_row_or_column(std::string_view name) {
  if (controls_.in_anchor) control_end(name);
}

void WorksheetReader::end_protected_range(std::string_view) {
  if (open_protected_range_) {
    build_.protected_range(std::move(*open_protected_range_));
    open_protected_range_.reset();
  }
  in_security_descriptor_ = false;
}

void WorksheetReader::end_security_descriptor(std::string_view) { in_security_descriptor_ = false; }

void WorksheetReader::end_header_footer_text(std::string_view name) {
  const int i = header_footer_element_;
  if (i < 0 || name != kHeaderFooter[i]) return;
  if (header_footer_text_.present) {
    build_.header_footer(static_cast<bridge::HeaderFooterPart>(i), decode_xstring_escapes(header_footer_text_.text));
  }
  header_footer_text_.reset();
  header_footer_element_ = -1;
}

void WorksheetReader::end_breaks(std::string_view name) {
  bool& open = name[0] == 'r' ? in_row_breaks_ : in_col_breaks_;
  if (open) page_breaks_end(name[0] == 'r');
  open = false;
}

void WorksheetReader::end_sheet_data(std::string_view) {
  build_.flush_row();
  // A block's own sheetData ends it; one inside it is another element.
  // Where it ends tells whether the part's own end tag was met (the last
  // block's) or the one the block is wrapped in.
  if (block_ && xml_->depth() == 2) {
    block_done_ = true;
    block_end_tag_at_ = xml_->event().begin;
  }
}

void WorksheetReader::on_text(std::string_view text, bool raw) {
  // Element text is XML-unescaped (CDATA content is taken as it stands); a
  // piece that cannot be (an undefined entity) is dropped with a warning
  // whose words `what` gives, built only when the warning is logged.
  auto unescaped = [&](auto&& what) -> std::optional<std::string_view> {
    if (raw) return text;
    auto u = xml::unescape_text(text, scratch_);
    if (u && !u->unknown_entity) return u->text;
    if (warnings_on()) {
      std::string message = what();
      message += u ? "undefined entity" : xml::describe(u.error().kind);
      warn(message);
    }
    return std::nullopt;
  };
  auto cell_words = [&](const char* what) {
    return [this, what] { return "Cell " + cell_label(cell_) + what; };
  };
  if (controls_.collecting && !raw) {
    auto u = xml::unescape_text(text, scratch_);
    if (u && !u->unknown_entity) controls_.marker_text.append(u->text);
  }
  if (in_value_) {
    // A number or an index: nothing to unescape.
    if (!raw && text.size() <= 32 && !needs_unescape(text, false)) {
      cell_.value.add(text);
    } else if (auto t = unescaped(cell_words(": value unescape failed: "))) {
      cell_.value.add(*t);
    }
  } else if (in_formula_) {
    if (auto t = unescaped(cell_words(": formula unescape failed: "))) cell_.formula.add(*t);
  } else if (in_run_text_) {
    if (auto t = unescaped(cell_words(": inline run text unescape failed: "))) cell_.run_text.append(*t);
  } else if (in_inline_text_) {
    if (auto t = unescaped(cell_words(": inline string unescape failed: "))) {
      cell_.value.add(*t);
      cell_.value_is_inline_text = true;
      cell_.type = CellType::kInline;
    }
  } else if (dv_.in_formula1) {
    if (auto t = unescaped([] { return std::string("Data validation formula1 unescape failed: "); })) {
      dv_.formula1.add(*t);
    }
  } else if (dv_.in_formula2) {
    if (auto t = unescaped([] { return std::string("Data validation formula2 unescape failed: "); })) {
      dv_.formula2.add(*t);
    }
  } else if (cf_.in_formula) {
    if (auto t = unescaped([] { return std::string("Conditional format formula unescape failed: "); })) {
      if (cf_.formula_fresh) {
        cf_.formulas.emplace_back(*t);
        cf_.formula_fresh = false;
      } else {
        cf_.formulas.back().append(*t);
      }
    }
  } else if (header_footer_element_ >= 0) {
    if (auto t = unescaped([] { return std::string("Header or footer unescape failed: "); })) {
      header_footer_text_.add(*t);
    }
  } else if (in_security_descriptor_ && open_protected_range_) {
    if (auto t = unescaped([] { return std::string("Security descriptor unescape failed: "); })) {
      security_descriptor_.add(*t);
      open_protected_range_->security_descriptor = security_descriptor_.text;
    }
  }
}

}  // namespace sheet

namespace {

// `block_bytes` 0: sheetData is read here alone, not in blocks of rows.
XlsxResult<std::vector<ControlEntry>> read_with(xml::StreamReader::Source source, core::Worksheet& worksheet,
                                                const WorksheetReadInputs& inputs, bool scan_cells = true,
                                                std::size_t piece_size = 64 * 1024, std::size_t block_bytes = 0,
                                                std::size_t* taken = nullptr) {
  sheet::SourceTap tap(std::move(source));
  xml::StreamReader xml([&tap](char* out, std::size_t size, std::size_t& got) { return tap.read(out, size, got); },
                        part_reader_options(), piece_size);
  sheet::WorksheetReader reader(worksheet, inputs, scan_cells);
  if (block_bytes > 0) reader.read_rows_in_blocks(&tap, block_bytes);
  auto result = reader.run(xml);
  if (taken) *taken = reader.blocks_taken();
  if (inputs.lost) reader.skips().texts(worksheet.name, *inputs.lost);
  return result;
}

// A part held in memory, handed to the reader as a stream.
xml::StreamReader::Source memory_source(std::string_view part, std::size_t& at) {
  return [part, &at](char* out, std::size_t size, std::size_t& got) {
    got = std::min(size, part.size() - at);
    std::copy_n(part.data() + at, got, out);
    at += got;
    return true;
  };
}

}  // namespace

namespace {

// A large part inflated ahead on a thread of its own while the reader scans
// what came before: the reader then waits for the scan only, not for the
// inflating too. Pieces go through a few buffers passed back and forth, so
// what is held stays a few pieces whatever the part's size. Without room
// for the thread (or when the system refuses it) nothing is started, and
// the part is read where it is.
class ReadAhead {
 public:
  explicit ReadAhead(opc::PartStream& part) : part_(part) {
    for (auto& b : buffers_) free_.push_back(&b);
    if (affordable_threads(2) < 2) return;
    try {
      thread_ = std::thread([this] {
        ready_thread_for_failures();
        run();
      });
    } catch (const std::system_error&) {
    }
  }
  bool started() const { return thread_.joinable(); }
  ~ReadAhead() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // As PartStream::read: up to `size` bytes, 0 at the end.
  XlsxResult<std::size_t> read(char* out, std::size_t size) {
    if (!current_ || at_ == current_->size) {
      std::unique_lock lock(mutex_);
      if (current_) {
        free_.push_back(current_);
        current_ = nullptr;
        changed_.notify_all();
      }
      changed_.wait(lock, [&] { return !ready_.empty() || finished_; });
      if (ready_.empty()) {
        if (out_of_memory_) throw std::bad_alloc();
        if (failure_) return Err(*failure_);
        return std::size_t{0};
      }
      current_ = ready_.front();
      ready_.pop_front();
      at_ = 0;
    }
    const std::size_t n = std::min(size, current_->size - at_);
    std::memcpy(out, current_->data.get() + at_, n);
    at_ += n;
    return n;
  }

 private:
  static constexpr std::size_t kPiece = 256 * 1024;
  struct Buffer {
    std::unique_ptr<char[]> data = std::make_unique<char[]>(kPiece);
    std::size_t size = 0;
  };

  void run() {
    for (;;) {
      Buffer* b = nullptr;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !free_.empty() || stop_; });
        if (stop_) return;
        b = free_.front();
        free_.pop_front();
      }
      // An exception must not leave this thread: running out of memory
      // while inflating is the read's failure, raised on the reader's side.
      std::optional<XlsxResult<std::size_t>> read;
      try {
        read.emplace(part_.read(b->data.get(), kPiece));
      } catch (const std::bad_alloc&) {
        std::lock_guard lock(mutex_);
        out_of_memory_ = true;
        finished_ = true;
        changed_.notify_all();
        return;
      }
      auto& n = *read;
      std::lock_guard lock(mutex_);
      if (!n || *n == 0) {
        if (!n) failure_.emplace(std::move(n).error());
        finished_ = true;
        changed_.notify_all();
        return;
      }
      b->size = *n;
      ready_.push_back(b);
      changed_.notify_all();
    }
  }

  opc::PartStream& part_;
  Buffer buffers_[4];
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Buffer*> free_, ready_;  // under the mutex
  bool finished_ = false, stop_ = false, out_of_memory_ = false;
  std::optional<XlsxError> failure_;
  Buffer* current_ = nullptr;  // the reader's, outside the lists
  std::size_t at_ = 0;
  std::thread thread_;
};

// Parts at least this large (compressed) are inflated ahead, and their
// sheetData read in blocks of rows of about this size side by side.
constexpr std::uint64_t kReadAheadBytes = 512 * 1024;
constexpr std::size_t kRowBlockBytes = 128 * 1024;

}  // namespace

XlsxResult<std::vector<ControlEntry>> read_worksheet_xml(opc::PartStream part, core::Worksheet& worksheet,
                                                         const WorksheetReadInputs& inputs) {
  // A failure of the stream (a damaged entry, a bomb limit) is reported as
  // the stream's own error.
  std::optional<XlsxError> failure;
  auto take = [&](XlsxResult<std::size_t> n, std::size_t& got) {
    if (!n) {
      failure.emplace(n.error());
      return false;
    }
    got = *n;
    return true;
  };
  // Bytes that are not UTF-8 are read as U+FFFD, so that every text the
  // sheet keeps is one; the part is named once when that happened.
  const std::string name(opc::trim_leading_slashes(part.name()));
  std::optional<XlsxResult<std::vector<ControlEntry>>> result;
  bool repaired = false;
  const bool large = part.compressed_size() >= kReadAheadBytes;
  WorksheetReadInputs crediting = inputs;
  crediting.part = &part;
  auto read_repaired = [&](Utf8StreamRepair::Read source) {
    Utf8StreamRepair repair(std::move(source));
    result.emplace(read_with([&](char* out, std::size_t size, std::size_t& got) { return repair.read(out, size, got); },
                             worksheet, crediting, true, 64 * 1024, large ? kRowBlockBytes : 0));
    repaired = repair.repaired();
  };
  std::optional<ReadAhead> ahead;
  if (large) ahead.emplace(part);
  if (ahead && ahead->started()) {
    read_repaired([&](char* out, std::size_t size, std::size_t& got) { return take(ahead->read(out, size), got); });
  } else {
    read_repaired([&](char* out, std::size_t size, std::size_t& got) { return take(part.read(out, size), got); });
  }
  ahead.reset();
  if (!*result && failure) return Err(*failure);
  if (repaired) warn_repaired_utf8(name);
  return std::move(*result);
}

XlsxResult<std::vector<ControlEntry>> read_worksheet_xml(std::string_view part, core::Worksheet& worksheet,
                                                         const WorksheetReadInputs& inputs) {
  std::size_t at = 0;
  return read_with(memory_source(part, at), worksheet, inputs);
}

XlsxResult<std::vector<ControlEntry>> sheet::read_worksheet_xml_by_events(std::string_view part,
                                                                          core::Worksheet& worksheet,
                                                                          const WorksheetReadInputs& inputs) {
  std::size_t at = 0;
  return read_with(memory_source(part, at), worksheet, inputs, false);
}

XlsxResult<std::vector<ControlEntry>> sheet::read_worksheet_xml_in_blocks(std::string_view part,
                                                                          core::Worksheet& worksheet,
                                                                          const WorksheetReadInputs& inputs,
                                                                          std::size_t block_bytes,
                                                                          std::size_t piece_size,
                                                                          std::size_t* taken) {
  std::size_t at = 0;
  return read_with(memory_source(part, at), worksheet, inputs, true, piece_size, std::max<std::size_t>(block_bytes, 1),
                   taken);
}

XlsxResult<std::vector<ControlEntry>> sheet::read_worksheet_xml_in_pieces(std::string_view part,
                                                                          core::Worksheet& worksheet,
                                                                          const WorksheetReadInputs& inputs,
                                                                          std::size_t piece_size) {
  std::size_t at = 0;
  return read_with(memory_source(part, at), worksheet, inputs, true, piece_size);
}

}  // namespace tabvell::xlsx

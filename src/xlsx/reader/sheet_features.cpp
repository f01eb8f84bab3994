// The sheet-level elements that take effect as soon as their tag is read:
// merged regions, hyperlinks, views, panes and selections, column
// definitions, the sheet format and tab colour, protection and protected
// ranges, page layout and page breaks (each handed to the sheet builder),
// and the controls markup.
#include "base/number_text.h"
#include "base/unicode.h"
#include "core/address.h"
#include "core/feature_enums.h"
#include "core/page_setup.h"
#include "core/sheet_format.h"
#include "core/sheet_protection.h"
#include "core/sheet_view.h"
#include "vml/placed_controls.h"
#include "ooxml/reader/run_font.h"
#include "xlsx/reader/page_setup_attributes.h"
#include "xlsx/reader/worksheet_reader_impl.h"

namespace tabvell::xlsx::sheet {

using ooxml::RgbAlpha;
using ooxml::read_color_attributes;
namespace {

// Protection switches say what is locked ("1": not allowed); the model keeps
// what is allowed.
std::optional<bool> allow_flag(std::string_view value) {
  // "1" gives false and "0" gives true. Text that is no boolean gives nothing, so the caller
  // leaves the model's own default in place.
  const auto locked = parse_xsd_bool(value);
  if (!locked) return std::nullopt;
  return !*locked;
}

// Turns the text collected for one child of an anchor marker into the number that control_end
// stores. It is signed, so an offset below zero keeps its sign.
std::int64_t marker_number(std::string_view text) {
  // Blanks around the number are allowed; anything else gives 0.
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  return parse_i64(text).value_or(0);
}

}  // namespace

// Splits on runs of white space and keeps the ranges in the order written, duplicates included.
// "A1:B2  C3:D4" gives pieces starting at 0 and 7, so two ranges. A piece that does not parse is
// dropped without a warning, and the rest still count.
std::vector<core::CellRange> parse_sqref_ranges(std::string_view text) {
  std::vector<core::CellRange> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_ascii_space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_ascii_space(text[i])) ++i;
    // White space at the end of the text leaves i equal to start, so no empty piece reaches the
    // parser.
    if (i > start) {
      if (auto range = core::parse_range_address(text.substr(start, i - start))) out.push_back(*range);
    }
  }
  return out;
}

// --- merged cells and hyperlinks ----------------------------------------------

void WorksheetReader::merge_cell() {
  attributes([&](std::string_view name, std::string_view value) {
    if (name != "ref") return;
    auto range = core::parse_range_address(value);
    if (!range) {
      // The text is passed as a callable, so the copy is made only if note asks for it. The return
      // below leaves just the callback: the bad merge is dropped and the load goes on.
      skips_.note(ooxml::SheetSkip::kMergeBadRange, [&] { return std::string(value); });
      if (warnings_on()) warn("Invalid merge ref '" + std::string(value) + "': " + range.error().display());
      return;
    }
    build_.merge(*range, value);
  });
}

void WorksheetReader::hyperlink() {
  // Attributes come in any order, so they are all gathered first and the reference is resolved
  // afterwards. The optionals keep an absent text apart from an empty one.
  std::optional<std::string> ref, id, location, display, tooltip;
  // The texts are read as cell texts are: "_x000D_" is a carriage return,
  // as the writer escapes it, so a save writes them back as they were.
  attributes([&](std::string_view name, std::string_view value) {
    if (name == "ref") ref.emplace(value);
    else if (name == "id") id.emplace(value);
    else if (name == "location") location = decode_xstring_escapes(value);
    else if (name == "display") display = decode_xstring_escapes(value);
    else if (name == "tooltip") tooltip = decode_xstring_escapes(value);
  });
  // Without a reference there is no cell to hang the link on, so it is dropped with neither a note
  // nor a warning.
  if (!ref) return;
  // A link over a range is stored for its first cell and covers the range.
  core::CellAddress cell;
  std::optional<core::CellRange> covered;
  // The single cell is tried first: "B2" sets only the cell and leaves `covered` empty, while
  // "B2:D5" falls to the second branch and gives cell B2 with the whole range covered.
  if (auto address = core::parse_cell_address(*ref)) {
    cell = *address;
  } else if (auto range = core::parse_range_address(*ref)) {
    cell = range->start;
    covered = *range;
  } else {
    skips_.note(ooxml::SheetSkip::kHyperlinkBadRange, [&] { return *ref; });
    if (warnings_on()) warn("Invalid hyperlink ref '" + *ref + "', skipping");
    return;
  }
  std::string target;
  // The target stays empty when there is no id, when the id is not among the sheet's
  // relationships, or when it names a relationship of another kind. The link is still handed on,
  // since its location may be all it needs.
  if (id && in_.relationships) {
    const opc::Relationship* rel = opc::find_relationship_by_id(*in_.relationships, *id);
    if (rel && opc::relationship_kind_of(*rel) == opc::RelationshipKind::kHyperlink) {
      // A target inside the package is given as the zip path of its part, any other as the text of
      // the relationship.
      target = rel->resolved.is_internal() ? std::string(rel->resolved.part().zip_path()) : rel->target;
    }
  }
  build_.hyperlink(cell, std::move(target), std::move(display), std::move(tooltip), std::move(location), covered);
}

// --- views ------------------------------------------------------------------------

void WorksheetReader::sheet_view() {
  std::optional<std::uint16_t> zoom;
  bool selected = false;
  // This refers to the options of the worksheet being built, so grid lines, kind and top left cell
  // take effect while the attributes are read. Zoom and selection are gathered and go through the
  // builder below. With several views, a later one overwrites the options it states.
  core::SheetViewOptions& view = build_.worksheet().view_options();
  attributes([&](std::string_view name, std::string_view value) {
    if (name == "zoomScale") {
      // A zoom that does not parse as a 16-bit number leaves `zoom` empty, as if the attribute
      // were absent.
      if (auto z = parse_u16(value)) zoom = *z;
    } else if (name == "tabSelected") {
      if (xsd_bool_or(value, false)) selected = true;
    } else if (name == "showGridLines") {
      view.show_grid_lines = xsd_bool_or(value, true);
    } else if (name == "view") {
      // A kind the model does not know is shown as the normal view.
      view.view = core::parse_enum<core::SheetViewKind>(value).value_or(core::SheetViewKind::Normal);
    } else if (name == "topLeftCell") {
      view.top_left_cell.emplace(value);
    }
  });
  build_.sheet_view(zoom, selected);
  // The first view's attributes as read: the settings the model does not
  // hold (row and column headings, zeros, right-to-left, the zoom of the
  // other kinds of view, ...) come back as they were, and those it holds
  // are written as the file stated them.
  if (in_.kept && !view_seen_) {
    in_.kept->view = kept_attributes(reader(), {});
  }
  // Any later view finds this set and leaves the kept attributes of the first one alone.
  view_seen_ = true;
}

void WorksheetReader::sheet_properties() {
  // Nothing here goes to the model: the attributes are only kept, and only when the caller
  // supplied a place for them.
  if (in_.kept) in_.kept->properties = kept_attributes(reader(), {});
}

void WorksheetReader::outline_properties() {
  if (in_.kept) in_.kept->outline_properties = kept_attributes(reader(), {});
}

void WorksheetReader::page_setup_properties() {
  // The page setup is spread over several elements. Each handler copies what the builder holds,
  // changes its own fields and sets the result back, so the values of elements read earlier
  // survive. Starting from an empty PageSetup would wipe them.
  core::PageSetup setup = build_.page_setup();
  attributes([&](std::string_view name, std::string_view value) {
    if (name == "fitToPage") setup.fit_to_page = xsd_bool_or(value, false);
  });
  build_.set_page_setup(std::move(setup));
  if (in_.kept) in_.kept->page_setup_properties = kept_attributes(reader(), {});
}

void WorksheetReader::pane() {
  // All fields are collected before the state is worked out, since the state may come before or
  // after the splits.
  bridge::PaneSettings p;
  std::optional<std::string> state;
  attributes([&](std::string_view name, std::string_view value) {
    if (name == "xSplit") {
      p.x_split = parse_double_attr(value);
    } else if (name == "ySplit") {
      p.y_split = parse_double_attr(value);
    } else if (name == "topLeftCell") {
      // An address that does not parse leaves the top left cell as PaneSettings has it by default.
      if (auto address = core::parse_cell_address(value)) p.top_left = *address;
    } else if (name == "activePane") {
      p.active_pane.emplace(value);
    } else if (name == "state") {
      state.emplace(value);
    }
  });
  // A pane without a state is a split pane, the schema's default.
  using State = bridge::PaneSettings::State;
  // "frozen" and "frozenSplit" both count as frozen here; text that is neither of these nor
  // "split" becomes kOther.
  p.state = !state || *state == "split"                      ? State::kSplit
            : *state == "frozen" || *state == "frozenSplit" ? State::kFrozen
                                                             : State::kOther;
  // Keeps apart the two frozen states merged above. An absent state compares unequal to the text,
  // so it gives false.
  p.frozen_split = state == "frozenSplit";
  build_.pane(p);
}

void WorksheetReader::selection() {
  // The three values are stored as the file's text, without parsing, so a reference that could not
  // be parsed is carried along too.
  core::Selection s;
  attributes([&](std::string_view name, std::string_view value) {
    if (name == "pane") s.pane.emplace(value);
    else if (name == "activeCell") s.active_cell.emplace(value);
    else if (name == "sqref") s.sqref.emplace(value);
  });
  build_.selection(std::move(s));
}

// --- columns and sheet format ---------------------------------------------------------

void WorksheetReader::column() {
  // Optionals tell an attribute that is absent from one that states 0, which matters for the
  // width, the style and the outline level.
  std::optional<std::uint32_t> min, max, style;
  std::optional<double> width;
  std::optional<std::uint8_t> outline;
  bool hidden = false, collapsed = false;
  attributes([&](std::string_view name, std::string_view value) {
    if (name == "min") min = parse_u32_attr(value);
    else if (name == "max") max = parse_u32_attr(value);
    else if (name == "width") width = parse_double_attr(value);
    else if (name == "hidden") hidden = xsd_bool_or(value, false);
    else if (name == "collapsed") collapsed = xsd_bool_or(value, false);
    else if (name == "outlineLevel") outline = parse_u8_attr(value);
    else if (name == "style") style = parse_u32_attr(value);
  });
  // A definition needs both ends in ascending order; otherwise it is dropped without a warning.
  if (!min || !max || *min > *max) return;
  // Column numbers count from 1; the definitions stop at the sheet's last
  // column.
  constexpr std::uint32_t kLast = core::kMaxColumn + 1u;
  // The warning is given even when only part of the definition lies past the end; the part within
  // the sheet is still applied.
  if (*max > kLast && warnings_on()) {
    warn("Column definition " + std::to_string(*min) + ".." + std::to_string(*max) +
         " runs past the last column of the sheet; the columns beyond it are skipped");
  }
  // From here the ends are clamped and turned from counting from 1 to counting from 0: min 2 and
  // max 4 become first 1 and last 3.
  const std::uint32_t last = std::min(*max, kLast);
  bridge::ColumnSettings settings;
  // The tests for 0 keep the unsigned subtraction from wrapping round to a huge column number.
  settings.first = *min == 0 ? 0 : *min - 1;
  settings.last = last == 0 ? 0 : last - 1;
  // With min at kLast + 1, `last` is clamped to kLast, settings.last is kLast - 1 and first
  // becomes kLast. First lies one past last, which makes the range empty however far out min was.
  if (*min > last) settings.first = settings.last + 1;  // none: past the last column
  // A width the file states is kept whether or not it marks it as set by
  // hand: without it the columns would take the default width.
  settings.width = width;
  settings.hidden = hidden;
  settings.outline_level = outline;
  settings.collapsed = collapsed;
  settings.style = style;
  build_.columns(settings);
}

void WorksheetReader::sheet_format() {
  // Attributes the element lacks leave the defaults of SheetFormat. An outline level that cannot
  // be read counts as 0, and a switch that cannot be read as false.
  core::SheetFormat f;
  attributes([&](std::string_view name, std::string_view value) {
    if (name == "defaultRowHeight") f.default_row_height = parse_double_attr(value);
    else if (name == "defaultColWidth") f.default_column_width = parse_double_attr(value);
    else if (name == "baseColWidth") f.base_column_width = parse_u32_attr(value);
    else if (name == "customHeight") f.custom_height = xsd_bool_or(value, false);
    else if (name == "zeroHeight") f.zero_height = xsd_bool_or(value, false);
    else if (name == "thickTop") f.thick_top = xsd_bool_or(value, false);
    else if (name == "thickBottom") f.thick_bottom = xsd_bool_or(value, false);
    else if (name == "outlineLevelRow") f.outline_level_row = parse_u8_attr(value).value_or(0);
    else if (name == "outlineLevelCol") f.outline_level_col = parse_u8_attr(value).value_or(0);
  });
  build_.sheet_format(f);
}

void WorksheetReader::tab_color() { build_.tab_color(read_color_attributes(reader(), scratch_, RgbAlpha::kKeep)); }

// --- protection -------------------------------------------------------------------

namespace {

// The salted hash attributes of a protection element, when any is given.
struct HashReader {
  // Shared by sheet protection and protected ranges, which carry the same four hash attributes.
  core::HashedPassword hash;
  bool any = false;
  // Returns true when the attribute belongs to the hash, which tells the caller to look no further
  // at it.
  bool take(std::string_view name, std::string_view value) {
    if (name == "algorithmName") hash.algorithm_name.assign(value);
    else if (name == "hashValue") hash.hash_value.assign(value);
    else if (name == "saltValue") hash.salt_value.assign(value);
    else if (name == "spinCount") hash.spin_count = parse_u32_attr(value);
    else return false;
    // Set by any one of the four names, even when the spin count itself cannot be read.
    any = true;
    return true;
  }
  // Moves the hash out, so it can be called only on an expiring reader, once all attributes are
  // taken. An element with just the short password gives nothing here instead of a hash with empty
  // fields.
  std::optional<core::HashedPassword> result() && {
    if (!any) return std::nullopt;
    return std::move(hash);
  }
};

}  // namespace

void WorksheetReader::sheet_protection() {
  core::SheetProtection p;
  // The file format's default for "sheet" is false: an element without it
  // (Gnumeric writes one) leaves the sheet editable, as other readers see it.
  // Taking it as protected would lock the sheet on the next save.
  p.is_protected = false;
  HashReader hash;
  attributes([&](std::string_view name, std::string_view value) {
    if (hash.take(name, value)) return;
    if (name == "password") {
      p.password_hash = parse_hex_u16_attr(value);
      return;
    }
    if (name == "sheet") {
      p.is_protected = xsd_bool_or(value, false);
      return;
    }
    // Pairs an attribute name with the member it sets, so that one loop serves all the switches. A
    // new switch needs only a row in the table.
    struct Flag {
      std::string_view name;
      bool core::SheetProtection::*field;
    };
    static constexpr Flag kFlags[] = {
        {"selectLockedCells", &core::SheetProtection::select_locked_cells},
        {"selectUnlockedCells", &core::SheetProtection::select_unlocked_cells},
        {"formatCells", &core::SheetProtection::format_cells},
        {"formatColumns", &core::SheetProtection::format_columns},
        {"formatRows", &core::SheetProtection::format_rows},
        {"insertColumns", &core::SheetProtection::insert_columns},
        {"insertRows", &core::SheetProtection::insert_rows},
        {"insertHyperlinks", &core::SheetProtection::insert_hyperlinks},
        {"deleteColumns", &core::SheetProtection::delete_columns},
        {"deleteRows", &core::SheetProtection::delete_rows},
        {"sort", &core::SheetProtection::sort},
        {"autoFilter", &core::SheetProtection::auto_filter},
        {"pivotTables", &core::SheetProtection::pivot_tables},
        {"objects", &core::SheetProtection::edit_objects},
        {"scenarios", &core::SheetProtection::edit_scenarios},
    };
    for (const Flag& f : kFlags) {
      if (name == f.name) {
        // The sense is turned round here: sort="0" sets `sort` to true, meaning allowed, and
        // sort="1" sets it to false. An unreadable value leaves the default.
        if (auto allowed = allow_flag(value)) p.*(f.field) = *allowed;
        return;
      }
    }
  });
  p.hashed_password = std::move(hash).result();
  build_.protection(std::move(p));
}

// Hands the range back to the caller instead of to the builder. Only the name is required; a range
// may come back with no cell ranges if its sqref is absent or none of its pieces parse.
std::optional<core::ProtectedRange> WorksheetReader::protected_range() {
  std::optional<std::string> name;
  core::ProtectedRange range;
  HashReader hash;
  attributes([&](std::string_view attr, std::string_view value) {
    if (hash.take(attr, value)) return;
    if (attr == "name") {
      name = decode_xstring_escapes(value);
    } else if (attr == "password") {
      range.password_hash = parse_hex_u16_attr(value);
    } else if (attr == "securityDescriptor") {
      range.security_descriptor.emplace(value);
    } else if (attr == "sqref") {
      // Splits as parse_sqref_ranges does, but done here so that each piece that fails can be
      // named in a warning while the others are kept.
      std::size_t i = 0;
      while (i < value.size()) {
        while (i < value.size() && is_ascii_space(value[i])) ++i;
        const std::size_t start = i;
        while (i < value.size() && !is_ascii_space(value[i])) ++i;
        // Happens only when white space ends the value; i is then at the end, so the loop stops.
        if (i == start) continue;
        const std::string_view piece = value.substr(start, i - start);
        auto parsed = core::parse_range_address(piece);
        if (parsed) {
          range.ranges.push_back(*parsed);
        } else if (warnings_on()) {
          warn("Invalid protectedRange sqref piece '" + std::string(piece) + "': " + parsed.error().display());
        }
      }
    }
  });
  // Only an absent name drops the range; an empty one is kept.
  if (!name) return std::nullopt;
  range.name = std::move(*name);
  range.hashed_password = std::move(hash).result();
  return range;
}

// --- page layout ----------------------------------------------------------------------

void WorksheetReader::print_options() {
  // An unreadable value for headings or grid lines keeps what the setup already held, while for
  // the two centring switches it gives false.
  core::PageSetup setup = build_.page_setup();
  attributes([&](std::string_view name, std::string_view value) {
    if (name == "headings") setup.print_headings = xsd_bool_or(value, setup.print_headings);
    else if (name == "gridLines") setup.print_gridlines = xsd_bool_or(value, setup.print_gridlines);
    else if (name == "horizontalCentered") setup.horizontal_centered = xsd_bool_or(value, false);
    else if (name == "verticalCentered") setup.vertical_centered = xsd_bool_or(value, false);
  });
  build_.set_page_setup(std::move(setup));
  if (in_.kept) {
    in_.kept->print_options = kept_attributes(reader(), {});
  }
}

void WorksheetReader::page_margins() {
  // Records that the element was present, whatever its attributes hold.
  if (in_.kept) in_.kept->page_margins = true;
  core::PageSetup setup = build_.page_setup();
  attributes([&](std::string_view name, std::string_view value) { read_page_margin(name, value, setup); });
  build_.set_page_setup(std::move(setup));
}

void WorksheetReader::page_setup() {
  core::PageSetup setup = build_.page_setup();
  attributes([&](std::string_view name, std::string_view value) {
    // The id goes to the kept data when there is any; without it the attribute takes the same path
    // as the others.
    if (name == "id" && in_.kept) {
      in_.kept->printer_settings_id.emplace(value);  // the printer's settings part
    } else {
      read_page_setup_attribute(name, value, setup);
    }
  });
  build_.set_page_setup(std::move(setup));
  // The attributes as read: the printer's other settings (resolution,
  // copies, draft, ...) come back as they were.
  if (in_.kept) {
    in_.kept->page_setup = kept_attributes(reader(), {});
  }
}

void WorksheetReader::header_footer() {
  core::PageSetup setup = build_.page_setup();
  // Only the attributes of the element are handled here.
  attributes([&](std::string_view name, std::string_view value) { read_header_footer_attribute(name, value, setup); });
  build_.set_page_setup(std::move(setup));
}

void WorksheetReader::page_break() {
  std::optional<std::uint32_t> id;
  core::PageBreak b;
  attributes([&](std::string_view name, std::string_view value) {
    if (name == "id") id = parse_u32_attr(value);
    else if (name == "min") b.min = parse_u32_attr(value).value_or(0);
    else if (name == "max") b.max = parse_u32_attr(value).value_or(0);
    else if (name == "man") b.manual = xsd_bool_or(value, false);
    else if (name == "pt") b.pt = xsd_bool_or(value, false);
  });
  // The id is the position of the break, so a break without a readable one is dropped. An
  // unreadable min or max merely becomes 0.
  if (!id) return;
  b.id = *id;
  // Row and column breaks gather in the same list; page_breaks_end is told which kind it was.
  breaks_.push_back(b);
}

void WorksheetReader::page_breaks_end(bool rows) {
  // The list's breaks follow those the sheet has, in document order.
  build_.page_breaks(rows, breaks_);
  // Emptied so that the next list does not begin with the breaks of this one.
  breaks_.clear();
}

// --- controls ---------------------------------------------------------------------------

void WorksheetReader::control_start(std::string_view name) {
  // The state lives in controls_ between calls: a start tag opens a control, its properties and
  // anchor fill the open entry, and control_end moves it to the finished entries.
  ControlState& s = controls_;
  if (name == "controls") {
    s.in_controls = true;
  } else if (name == "control") {
    // A control outside the controls element is ignored, and no entry is opened for it.
    if (!s.in_controls) return;
    ControlEntry entry;
    attributes([&](std::string_view attr, std::string_view value) {
      if (attr == "id") entry.relationship_id.assign(value);
      else if (attr == "name") entry.name.emplace(value);
      else if (attr == "shapeId") entry.shape_id = parse_u32_attr(value).value_or(0);
    });
    // Replaces any entry still open, and the flag below ends an anchor that was left unfinished.
    s.open = std::move(entry);
    s.in_anchor = false;
  } else if (name == "controlPr") {
    // Properties apply to the open control; with none open there is nothing to fill.
    if (!s.open) return;
    attributes([&](std::string_view attr, std::string_view value) {
      if (attr == "locked") {
        s.open->locked = xsd_bool_or(value, true);
      } else if (attr == "print") {
        s.open->print = xsd_bool_or(value, true);
      } else if (attr == "macro") {
        s.open->macro.emplace(vml::strip_macro_prefix(value));
      } else if (attr == "altText") {
        s.open->alt_text.emplace(value);
      }
    });
  } else if (name == "anchor") {
    if (!s.open) return;
    // Both markers start afresh, so a child missing from this anchor does not take the number of
    // the previous control's anchor.
    s.from = s.to = core::RawMarker{};
    s.move_with_cells = s.size_with_cells = false;
    // Numbers go to `from` until this is set to true.
    s.marker_is_to = false;
    attributes([&](std::string_view attr, std::string_view value) {
      if (attr == "moveWithCells") s.move_with_cells = xsd_bool_or(value, false);
      else if (attr == "sizeWithCells") s.size_with_cells = xsd_bool_or(value, false);
    });
    s.in_anchor = true;
  } else if (s.in_anchor) {
    // col, colOff, row, rowOff of a marker.
    s.marker_child = name == "col" ? 0 : name == "colOff" ? 1 : name == "row" ? 2 : 3;
    // Emptied so that digits of the previous child do not run into this one. The index just set
    // picks the field in control_end; any name other than the first three counts as the row
    // offset.
    s.marker_text.clear();
    s.collecting = true;
  }
}

void WorksheetReader::control_end(std::string_view name) {
  ControlState& s = controls_;
  if (name == "controls") {
    s.in_controls = false;
  } else if (name == "control") {
    // An entry without a relationship id is dropped. Moving from the optional's value leaves it
    // engaged, hence the reset below.
    if (s.open && !s.open->relationship_id.empty()) s.entries.push_back(std::move(*s.open));
    s.open.reset();
    s.in_anchor = false;
  } else if (name == "anchor") {
    if (!s.in_anchor) return;
    // The anchor is worked out only at its end tag, when both markers have received their numbers.
    if (s.open) s.open->anchor = core::control_anchor_from_markers(s.from, s.to, s.move_with_cells, s.size_with_cells);
    s.in_anchor = false;
  } else if (s.collecting) {
    // For a colOff child of the first marker with the text " 9525 ", marker_child is 1 and
    // marker_is_to false, so 9525 lands in from.col_offset. Text that is no number stores 0.
    core::RawMarker& m = s.marker_is_to ? s.to : s.from;
    const std::int64_t v = marker_number(s.marker_text);
    switch (s.marker_child) {
      case 0: m.col = v; break;
      case 1: m.col_offset = v; break;
      case 2: m.row = v; break;
      default: m.row_offset = v; break;
    }
    // Collecting stops but in_anchor stays set, so the next child can start its own text.
    s.collecting = false;
  }
}

}  // namespace tabvell::xlsx::sheet

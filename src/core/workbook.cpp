/*
 * Builds and edits the sheet list of a workbook and keeps what depends on sheet positions in step
 * with it. Sheets enter through push_worksheet, which stamps an id and raises the change counter;
 * the named routes check the name first. Because worksheets are addressed by index, a removal also
 * renumbers the sheet order, the scoped names and the active sheet. The rest mirrors workbook
 * protection into the settings, turns colours into RGB and follows the text of a cell link to one
 * cell.
 */
#include "core/workbook.h"

#include <atomic>

#include "base/unicode.h"
#include "base/utf.h"

namespace tabvell::core {
namespace {

std::atomic<std::uint64_t> g_next_workbook_id{1};

}  // namespace

const ThemePalette& default_theme_palette() {
  static const ThemePalette kPalette = {
      Rgb{0xFF, 0xFF, 0xFF}, Rgb{0x00, 0x00, 0x00}, Rgb{0xEE, 0xEC, 0xE1}, Rgb{0x1F, 0x49, 0x7D},
      Rgb{0x4F, 0x81, 0xBD}, Rgb{0xC0, 0x50, 0x4D}, Rgb{0x9B, 0xBB, 0x59}, Rgb{0x80, 0x64, 0xA2},
      Rgb{0x4B, 0xAC, 0xC6}, Rgb{0xF7, 0x96, 0x46}, Rgb{0x00, 0x00, 0xFF}, Rgb{0x80, 0x00, 0x80},
  };
  return kPalette;
}

Workbook::Workbook() : unique_id_(g_next_workbook_id.fetch_add(1)) {}

// Members are copied by hand, so a new one must be added here or copies lose it. calc_plan_cache_
// is left out: it is a unique_ptr, and the copy starts with none. The copy keeps the source's
// unique_id_ and change counter.
Workbook::Workbook(const Workbook& o)
    : settings(o.settings),
      workbook_protection(o.workbook_protection),
      theme_palette(o.theme_palette),
      active_sheet(o.active_sheet),
      active_chartsheet(o.active_chartsheet),
      kept_from_file(o.kept_from_file),
      normal_font(o.normal_font),
      external_books(o.external_books),
      properties(o.properties),
      worksheets_(o.worksheets_),
      chartsheets_(o.chartsheets_),
      sheet_order_(o.sheet_order_),
      named_ranges_(o.named_ranges_),
      change_counter_(o.change_counter_),
      unique_id_(o.unique_id_),
      next_sheet_id_(o.next_sheet_id_) {}

Workbook& Workbook::operator=(const Workbook& o) {
  if (this != &o) {
    // The copy is made first and then moved in: if copying throws, this workbook is unchanged. The
    // move also replaces any cached plan with the copy's empty one.
    Workbook copy(o);
    *this = std::move(copy);
  }
  return *this;
}

Workbook workbook_new() {
  Workbook wb;
  (void)wb.add_worksheet_named("Sheet1");  // cannot fail on an empty workbook
  return wb;
}

// --- worksheets -------------------------------------------------------------------

std::size_t Workbook::push_worksheet(Worksheet sheet) {
  // Ids count up and are not reused after a removal, so an old SheetId cannot lead to a newer
  // sheet, while an old index can.
  sheet.id_ = next_sheet_id_++;
  worksheets_.push_back(std::move(sheet));
  ++change_counter_;
  return worksheets_.size() - 1;
}

std::size_t Workbook::add_worksheet(std::string name) { return push_worksheet(worksheet_new(std::move(name))); }

Result<std::size_t, CoreError> Workbook::add_worksheet_named(std::string name) {
  return add_worksheet_value(worksheet_new(std::move(name)));
}

Result<std::size_t, CoreError> Workbook::add_worksheet_value(Worksheet sheet) {
  TABVELL_TRY_VOID(validate_sheet_name(sheet.name));
  // An empty order means the worksheets in list order. A slot added to it would make an order that
  // names just the new sheet, so one is appended only where an order already exists.
  const bool ordered = !sheet_order_.empty();
  const std::size_t index = push_worksheet(std::move(sheet));
  if (ordered) sheet_order_.push_back(SheetSlot{SheetKind::Worksheet, index});
  return index;
}

Result<std::size_t, CoreError> Workbook::add_worksheet_auto_named() {
  // Each refusal is a taken name, and there are fewer names than sheets, so
  // the search ends within worksheet + chartsheet count + 1 steps.
  for (std::size_t n = worksheets_.size() + 1;; ++n) {
    // With Sheet1 and Sheet3 present the search starts at 3, finds it taken and settles on Sheet4;
    // the gap at Sheet2 is not filled.
    std::string name = "Sheet" + std::to_string(n);
    if (validate_sheet_name(name)) return add_worksheet_named(std::move(name));
  }
}

Result<Worksheet, CoreError> Workbook::remove_sheet(std::size_t index) {
  if (index >= worksheets_.size()) return Err(CoreError::SheetOutOfBounds(index, worksheets_.size()));
  Worksheet removed = std::move(worksheets_[index]);
  worksheets_.erase(worksheets_.begin() + static_cast<std::ptrdiff_t>(index));

  // Worksheet slots past the removed index move down by one; chartsheet slots index their own list
  // and stay as they are. Order 0, 1, 2 without sheet 1 becomes 0, 1.
  std::vector<SheetSlot> order;
  order.reserve(sheet_order_.size());
  for (SheetSlot slot : sheet_order_) {
    if (slot.slot_type == SheetKind::Worksheet) {
      if (slot.index == index) continue;
      if (slot.index > index) --slot.index;
    }
    order.push_back(slot);
  }
  sheet_order_ = std::move(order);

  named_ranges_.remove_sheet(index);

  // Keep the active sheet on the same sheet when an earlier one goes; when
  // the active sheet itself goes, the one after it (or the new last) is active.
  if (worksheets_.empty()) {
    active_sheet = 0;
  } else if (active_sheet > index && active_sheet <= worksheets_.size()) {
    // Three sheets with the third active (2): removing sheet 0 leaves two, and 2 becomes 1. The
    // size here is the one after the erase, so `<=` accepts the old last index.
    --active_sheet;
  }
  if (active_sheet >= worksheets_.size() && !worksheets_.empty()) active_sheet = worksheets_.size() - 1;

  ++change_counter_;
  return removed;
}

std::optional<std::size_t> Workbook::search_sheet_index(SheetId id) const {
  for (std::size_t i = 0; i < worksheets_.size(); ++i) {
    if (worksheets_[i].id_ == id) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> Workbook::find_sheet_index(std::string_view name) const {
  for (std::size_t i = 0; i < worksheets_.size(); ++i) {
    if (worksheets_[i].name == name) return i;
  }
  return std::nullopt;
}

Result<void, CoreError> Workbook::validate_sheet_name(std::string_view name) const {
  if (name.empty()) return Err(CoreError::InvalidSheetName("Sheet name cannot be empty"));
  if (utf16_length(name) > kMaxSheetNameUnits) {
    return Err(CoreError::InvalidSheetName("Sheet name too long (max " + std::to_string(kMaxSheetNameUnits) +
                                           " characters)"));
  }
  for (char c : {':', '\\', '/', '?', '*', '[', ']'}) {
    if (name.find(c) != std::string_view::npos) {
      return Err(CoreError::InvalidSheetName(std::string("Sheet name cannot contain '") + c + "'"));
    }
  }
  // No file format can store it (the binary ones end a name there).
  if (name.find('\0') != std::string_view::npos) {
    return Err(CoreError::InvalidSheetName("Sheet name cannot contain a null character"));
  }
  if (name.front() == '\'' || name.back() == '\'') {
    return Err(CoreError::InvalidSheetName("Sheet name cannot begin or end with an apostrophe"));
  }
  // Lower-casing both sides makes "Data" and "DATA" the same name, and worksheets and chartsheets
  // share one set of names.
  const std::string lower = to_lower(name);
  for (const Worksheet& ws : worksheets_) {
    if (to_lower(ws.name) == lower) return Err(CoreError::DuplicateSheetName(std::string(name)));
  }
  for (const ChartSheet& cs : chartsheets_) {
    if (to_lower(cs.name) == lower) return Err(CoreError::DuplicateSheetName(std::string(name)));
  }
  return {};
}

std::size_t Workbook::add_chartsheet(ChartSheet sheet) {
  chartsheets_.push_back(std::move(sheet));
  ++change_counter_;
  return chartsheets_.size() - 1;
}

// --- protection and colours ---------------------------------------------------------

void Workbook::set_workbook_protection(std::optional<WorkbookProtection> protection) {
  // Structure and password hash are mirrored into the settings, which
  // effective_workbook_protection reads back; both are copied before the record is moved away.
  if (protection) {
    settings.is_protected = protection->structure;
    settings.protection_password_hash = protection->password_hash;
  } else {
    settings.is_protected = false;
    settings.protection_password_hash.reset();
  }
  workbook_protection = std::move(protection);
}

std::optional<WorkbookProtection> Workbook::effective_workbook_protection() const {
  // Where a record exists, the settings still decide structure and hash, and the record adds just
  // the windows flag. Without a record, the settings' flag or a hash alone still yields a
  // protection.
  if (workbook_protection) {
    return WorkbookProtection{settings.protection_password_hash, settings.is_protected, workbook_protection->windows};
  }
  if (settings.is_protected) return WorkbookProtection{settings.protection_password_hash, true, false};
  if (settings.protection_password_hash) {
    return WorkbookProtection{settings.protection_password_hash, false, false};
  }
  return std::nullopt;
}

std::optional<Rgb> Workbook::resolve_color(const Color& color) const {
  return color_to_rgb(theme_palette ? *theme_palette : default_theme_palette(), color);
}

// --- defined names -------------------------------------------------------------------

Result<void, CoreError> define_name(Workbook& workbook, std::string_view name, std::string_view refers_to) {
  TABVELL_TRY_VOID(validate_defined_name(name));
  NamedRange range;
  range.name = std::string(name);
  range.refers_to = std::string(refers_to);
  auto inserted = workbook.named_ranges().insert_checked(std::move(range));
  if (!inserted) return Err(CoreError::InvalidName(std::move(inserted.error())));
  workbook.note_structure_change();
  return {};
}

namespace {

// The sheet named by the part before "!", or none (see resolve_reference_text).
std::optional<std::size_t> sheet_of_prefix(const Workbook& workbook, std::string_view part) {
  part = trim_white_space(part);
  if (part.empty() || part.find_first_of("[]") != std::string_view::npos) return std::nullopt;
  std::string name;
  if (part.front() == '\'') {
    if (part.size() < 2 || part.back() != '\'') return std::nullopt;
    const std::string_view inner = part.substr(1, part.size() - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
      // Inside quotes an apostrophe is written twice: It''s yields It's. A lone one makes the
      // prefix invalid.
      if (inner[i] == '\'') {
        if (i + 1 >= inner.size() || inner[i + 1] != '\'') return std::nullopt;
        ++i;
      }
      name += inner[i];
    }
  } else {
    if (part.find('\'') != std::string_view::npos) return std::nullopt;
    name = std::string(part);
  }
  const std::string lower = to_lower(name);
  for (std::size_t i = 0; i < workbook.worksheet_count(); ++i) {
    if (to_lower(workbook.worksheets()[i].name) == lower) return i;
  }
  return std::nullopt;
}

}  // namespace

// Each pass ends at a cell, gives up, or replaces the text by what a name refers to. Four passes
// allow three names in a row before the cell, and the limit also ends names that refer to each
// other in a circle.
std::optional<SheetCell> resolve_reference_text(const Workbook& workbook, std::size_t current_sheet,
                                                std::string_view text) {
  std::string owned(text);
  for (int pass = 0; pass < 4; ++pass) {
    std::string_view t = trim_white_space(owned);
    if (!t.empty() && t.front() == '=') t.remove_prefix(1);
    // The last "!" is taken, because a quoted sheet name may hold one itself: 'A!B'!C1 splits
    // before C1.
    const std::size_t bang = t.rfind('!');
    if (bang != std::string_view::npos) {
      auto sheet = sheet_of_prefix(workbook, t.substr(0, bang));
      if (!sheet) return std::nullopt;
      // The prefix sheet stays current for later passes: a name found from Sheet2 that refers to a
      // bare B2 leads to Sheet2!B2.
      current_sheet = *sheet;
      t = t.substr(bang + 1);
    }
    if (auto address = parse_cell_address(t)) return SheetCell{current_sheet, *address};
    const NamedRange* name = workbook.named_ranges().lookup(t, current_sheet);
    if (!name) return std::nullopt;
    std::string_view next = name->refers_to;
    if (!next.empty() && next.front() == '=') next.remove_prefix(1);
    owned = std::string(next);
  }
  return std::nullopt;
}

}  // namespace tabvell::core

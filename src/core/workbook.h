// Workbook: the root of the in-memory model. It owns the worksheets, the
// chartsheets and the order in which the file listed them, the defined
// names, the workbook settings and protection, the theme colours, the
// calculation engine's cached plan, a change counter and a process-wide
// unique id. Readers fill it, writers and the calculation engine read it,
// the Python layer edits it under its own lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/address.h"
#include "core/color.h"
#include "core/document_properties.h"
#include "core/drawing/chart_model.h"
#include "core/enum_names.h"
#include "core/error.h"
#include "core/external_book.h"
#include "core/named_range.h"
#include "core/page_setup.h"
#include "core/sheet_protection.h"
#include "core/sheet_visibility.h"
#include "core/worksheet.h"

namespace tabvell::core {

// The longest sheet name, in UTF-16 code units.
inline constexpr std::size_t kMaxSheetNameUnits = 31;

enum class SheetKind : std::uint8_t { Worksheet = 0, Chartsheet = 1 };
template <>
inline constexpr std::string_view kEnumNames<SheetKind>[] = {"worksheet", "chartsheet"};

// One entry of the sheet order: a worksheet or chartsheet index.
struct SheetSlot {
  SheetKind slot_type = SheetKind::Worksheet;
  std::size_t index = 0;

  friend bool operator==(const SheetSlot&, const SheetSlot&) = default;
};

struct WorkbookSettings {
  std::optional<std::string> theme;
  std::optional<std::uint16_t> protection_password_hash;
  bool date_1904 = false;     // serial dates count from 1904
  bool is_protected = false;  // the workbook structure is locked
  bool calc_on_open = true;

  friend bool operator==(const WorkbookSettings&, const WorkbookSettings&) = default;
};

// A chartsheet: its chart, name and visibility. What its file's drawing
// holds besides the chart stays with that file's format (KeptFromFile).
struct ChartSheet {
  ChartBox chart;  // may be empty: a chartsheet whose chart could not be read
  std::string name;
  SheetVisibility visibility = SheetVisibility::Visible;
  // How the chart prints (paper, orientation, margins, header and footer)
  // when the file said; none: as the writing format sets up a chart sheet.
  std::optional<PageSetup> page_setup;
  // The name macros know the sheet by, when the file gave one.
  std::optional<std::string> code_name{};
  // How the chart is shown: its zoom in percent and whether it is sized to
  // the window, when the file said (none: as the writing format shows a new
  // chart sheet), and whether its tab is selected.
  std::optional<std::uint16_t> zoom{};
  std::optional<bool> zoom_to_fit{};
  bool is_selected = false;
};

// The calculation engine's cached plan, which the core only holds. The
// engine derives its plan from this and gets it back with a type check.
class CalculationPlanBase {
 public:
  virtual ~CalculationPlanBase() = default;
};

// What a file format keeps with a workbook for its own later save, beyond
// the model (the XLSX styles part's cell-style formats and named styles, the
// theme part as read, parts of the package the model does not understand).
// The core only holds it: shared by copies, freed with the last of them.
// Each format derives its own kind and finds it again by a type check.
class KeptFromFile {
 public:
  virtual ~KeptFromFile() = default;

  // The sheets of the file read that the model holds nothing of (macro
  // sheets, modules), each as "'name' (a macro sheet)": no save writes them,
  // and every save says so.
  std::vector<std::string> sheets_not_read;
  // What of the file only a save in the file's own format writes again (a
  // VBA project, ActiveX controls, ...), each as the warning a save in any
  // other format gives: "the workbook's VBA project is not saved: ...".
  std::vector<std::string> lost_in_other_formats;
  // What of the file no save writes (a signature that no longer holds for
  // the workbook saved anew, ...), each as the warning every save gives.
  std::vector<std::string> lost_in_every_format;
};

// The theme colours of a workbook without a theme: background 1, text 1,
// background 2, text 2, accents 1 to 6, hyperlink, followed hyperlink.
const ThemePalette& default_theme_palette();

class Workbook {
 public:
  // A workbook with no sheets and the next unique id.
  Workbook();
  Workbook(const Workbook& other);  // the copy starts without a cached plan
  Workbook& operator=(const Workbook& other);
  Workbook(Workbook&&) noexcept = default;
  Workbook& operator=(Workbook&&) noexcept = default;
  ~Workbook() = default;

  // --- settings the readers and the Python layer set directly -------------
  WorkbookSettings settings;
  std::optional<WorkbookProtection> workbook_protection;
  std::optional<ThemePalette> theme_palette;  // as read: lt1, dk1, lt2, dk2, accent1-6, hlink, folHlink
  std::size_t active_sheet = 0;               // index of the active worksheet
  // The chartsheet the workbook opens on, when that is a chartsheet and not
  // the worksheet `active_sheet`.
  std::optional<std::size_t> active_chartsheet;
  std::shared_ptr<const KeptFromFile> kept_from_file;  // set by the reader of the file loaded
  // The font of the workbook's Normal style as its file gave it: other
  // programs measure column widths in it and show it where nothing else is
  // said. None: the default font.
  std::optional<FontStyle> normal_font;
  // The other workbooks formulas name by number: "[n]" is entry n - 1.
  std::vector<ExternalBook> external_books;
  // What the file says about itself (title, author, dates, ...).
  DocumentProperties properties;

  std::uint64_t unique_id() const { return unique_id_; }
  // Raised by every structural change (sheets added or removed, names defined).
  std::uint64_t change_counter() const { return change_counter_; }

  // --- worksheets ------------------------------------------------------------
  std::size_t worksheet_count() const { return worksheets_.size(); }
  const std::vector<Worksheet>& worksheets() const { return worksheets_; }
  // The worksheet at an index, or null past the end.
  Worksheet* worksheet(std::size_t index) { return index < worksheets_.size() ? &worksheets_[index] : nullptr; }
  const Worksheet* worksheet(std::size_t index) const {
    return index < worksheets_.size() ? &worksheets_[index] : nullptr;
  }

  // Appends a new sheet under exactly this name, for readers: no rule is
  // applied and no slot appended (the reader appends its own).
  std::size_t add_worksheet(std::string name);
  // Checks the name with validate_sheet_name, then appends the sheet (and a
  // worksheet slot when the sheet order is in use).
  Result<std::size_t, CoreError> add_worksheet_named(std::string name);
  // As add_worksheet_named for a complete sheet, checked by its own name.
  Result<std::size_t, CoreError> add_worksheet_value(Worksheet sheet);
  // Adds "SheetN", N from the worksheet count + 1 up to the first free name.
  Result<std::size_t, CoreError> add_worksheet_auto_named();
  // Removes a worksheet with the names scoped to it; the scopes of later
  // sheets and the sheet order move down, and the active sheet stays on the
  // same sheet when an earlier one goes.
  Result<Worksheet, CoreError> remove_sheet(std::size_t index);
  // The current index of the worksheet with this identity; `hint` (where it
  // was last seen) is tried first. None once the sheet is removed.
  std::optional<std::size_t> index_of_sheet(SheetId id, std::size_t hint = 0) const {
    if (hint < worksheets_.size() && worksheets_[hint].id() == id) return hint;
    return search_sheet_index(id);
  }
  // The first worksheet named exactly so (case-sensitive); chartsheets are
  // not searched.
  std::optional<std::size_t> find_sheet_index(std::string_view name) const;
  // The rules for a new sheet name: not empty, at most 31 UTF-16 units, none
  // of : \ / ? * [ ], no apostrophe first or last, and no other worksheet or
  // chartsheet of the same name without regard to case.
  Result<void, CoreError> validate_sheet_name(std::string_view name) const;

  // --- chartsheets and sheet order -------------------------------------------
  const std::vector<ChartSheet>& chartsheets() const { return chartsheets_; }
  ChartSheet* chartsheet(std::size_t index) { return index < chartsheets_.size() ? &chartsheets_[index] : nullptr; }
  // Appends the chartsheet (no slot: the reader appends it) and returns its
  // index among the chartsheets.
  std::size_t add_chartsheet(ChartSheet sheet);
  // The order of all sheets as the file listed them; empty means the
  // worksheets in list order.
  const std::vector<SheetSlot>& sheet_order() const { return sheet_order_; }
  void append_sheet_slot(SheetSlot slot) { sheet_order_.push_back(slot); }

  // --- defined names ---------------------------------------------------------
  const NamedRangeMap& named_ranges() const { return named_ranges_; }
  NamedRangeMap& named_ranges() { return named_ranges_; }

  // --- protection and colours --------------------------------------------------
  // Sets the protection in the three places that hold it (or clears them).
  void set_workbook_protection(std::optional<WorkbookProtection> protection);
  // The protection as the writers and the Python layer see it, built from
  // the protection record and the settings.
  std::optional<WorkbookProtection> effective_workbook_protection() const;
  // The RGB of a colour against the theme (or the default palette); none for
  // automatic colours.
  std::optional<Rgb> resolve_color(const Color& color) const;

  // --- the calculation engine's cached plan ----------------------------------
  void set_calc_plan_cache(std::unique_ptr<CalculationPlanBase> plan) { calc_plan_cache_ = std::move(plan); }
  // The plan when it is of type T, else null.
  template <class T>
  T* calc_plan_cache_as() const {
    return dynamic_cast<T*>(calc_plan_cache_.get());
  }
  std::unique_ptr<CalculationPlanBase> take_calc_plan_cache() { return std::move(calc_plan_cache_); }

  // Raised by the name operations of this model.
  void note_structure_change() { ++change_counter_; }

 private:
  std::size_t push_worksheet(Worksheet sheet);
  std::optional<std::size_t> search_sheet_index(SheetId id) const;

  std::vector<Worksheet> worksheets_;
  std::vector<ChartSheet> chartsheets_;
  std::vector<SheetSlot> sheet_order_;
  NamedRangeMap named_ranges_;
  std::unique_ptr<CalculationPlanBase> calc_plan_cache_;
  std::uint64_t change_counter_ = 0;
  std::uint64_t unique_id_;
  SheetId next_sheet_id_ = 1;
};

// A workbook with no sheets, and one with the worksheet "Sheet1".
inline Workbook workbook_new_empty() { return Workbook(); }
Workbook workbook_new();

// A caller's new workbook-level name: checked by the name rules and refused
// when the key is taken (InvalidName in both cases); raises the change
// counter on success.
Result<void, CoreError> define_name(Workbook& workbook, std::string_view name, std::string_view refers_to);
// The name as the given sheet sees it: its own, else the workbook's.
inline const NamedRange* find_named_range(const Workbook& workbook, std::string_view name,
                                          std::size_t sheet_index) {
  return workbook.named_ranges().lookup(name, sheet_index);
}

// A cell a reference text leads to.
struct SheetCell {
  std::size_t sheet_index = 0;
  CellAddress address;
  friend bool operator==(const SheetCell&, const SheetCell&) = default;
};

// Resolves the text of a cell link: a cell (B2, $B$2), optionally behind a
// sheet prefix (Sheet2!B2, 'My Sheet'!B2, 'It''s'!B2), or a defined name
// that leads to one through at most three further names. None for anything
// else (unknown sheet or name, another workbook, a range, a constant).
std::optional<SheetCell> resolve_reference_text(const Workbook& workbook, std::size_t current_sheet,
                                                std::string_view text);

}  // namespace tabvell::core

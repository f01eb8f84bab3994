// Compares two workbooks completely and lists every difference in words:
// sheets (names, order, kinds, visibility), defined names with their
// scopes, settings and protection, the date system, what the file keeps for
// its styles and theme, and for every worksheet its cells (values, rich text
// runs, formulas, spills, styles field by field), row and column settings,
// sheet format, views, merges, hyperlinks, filters, rules, validations,
// protection, page layout and tables. The round-trip tests use it: what one
// load holds must come back from a save.
//
// Two things are file numbering rather than content and are not compared:
// the index of a cell format in the styles part (cells are compared by the
// style itself), and the index a conditional format's differential format
// had in its part (the format itself is compared). And what a save states
// for a file that left it out counts as equal to leaving it out: the default
// theme for none, the "Normal" style and its format for no named styles,
// the default row height for no sheet format. A colour given as RGB is
// stored as opaque ARGB (the format's colours are four bytes) and compares
// equal to it. The print area and titles a page setup holds are saved as
// the names files store them. A legacy array formula ("{=...}") comes back
// holding the values of its range, one cell's when it had none. A sheet
// protection that protects nothing is not saved. Panes without a selection
// come back with the selection they imply.
#pragma once

#include <cmath>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <variant>
#include <string>
#include <vector>

#include "bridge/save_plan.h"
#include "core/auto_filter.h"
#include "core/conditional_format.h"
#include "core/data_validation.h"
#include "core/enum_names.h"
#include "core/drawing/chart.h"
#include "core/drawing/drawing.h"
#include "core/drawing/sheet_drawings.h"
#include "core/page_setup.h"
#include "core/sheet_format.h"
#include "core/sheet_view.h"
#include "core/table.h"
#include "core/workbook.h"
#include "loader_test_util.h"
#include "style_text.h"
#include "ooxml/remembered.h"
#include "ooxml/default_theme.h"

namespace tabvell::xlsx::test {

using ooxml::StylesheetExtras;
using ooxml::kDefaultThemeXml;
using ooxml::remembered_styles_extras;
using ooxml::remembered_theme_xml;

// Collects the differences in one pass from the workbook down to the drawings of each sheet, with
// every helper reporting through add(). The order of the arguments matters: `a` is the workbook
// before the save and `b` the one read back. Several allowances apply to one side alone, such as
// the default sheet format filled in for `a` and the print names dropped from `b`, so swapping the
// two can report differences that are none.
class WorkbookDiff {
 public:
  // Every difference between `a` and `b`, one line each; empty when equal.
  static std::vector<std::string> between(const core::Workbook& a, const core::Workbook& b) {
    // The object lives for this one call, so no lines carry over from one comparison to the next.
    WorkbookDiff d;
    d.workbooks(a, b);
    return d.lines_;
  }

 private:
  // Lines beyond this are counted, not listed: one broken feature must not
  // drown the report.
  static constexpr std::size_t kMaxLines = 60;

  // Calls 1 to 60 store their line and call 61 stores the marker instead. The size is then 61,
  // neither test holds any more, and later calls change nothing.
  void add(const std::string& line) {
    if (lines_.size() < kMaxLines) {
      lines_.push_back(line);
    } else if (lines_.size() == kMaxLines) {
      lines_.push_back("... more differences");
    }
  }
  // For values that have no text form here; the line names what differs without showing either
  // side. T needs no more than operator==.
  template <class T>
  void same(const std::string& what, const T& a, const T& b) {
    if (!(a == b)) add(what + " differs");
  }
  // The decision is made by operator== and `show` merely words it, so two sides can read alike in
  // the report and still differ in a field the text leaves out. `show` runs only when there is a
  // difference. Both arguments must have the same type, as T is deduced from each.
  template <class T, class Show>
  void same(const std::string& what, const T& a, const T& b, Show show) {
    if (!(a == b)) add(what + ": " + show(a) + " vs " + show(b));
  }
  static std::string num(double v) { return format_double(v); }
  // Changes the colour in place: RGB 12,34,56 becomes ARGB 255,12,34,56. Colours of the other
  // types are left as they are. Both sides of a comparison must go through this, or the same
  // colour in its two forms is reported.
  static void opaque(core::Color& c) {
    if (c.type == core::Color::Type::Rgb) c = core::Color::argb(0xFF, c.r, c.g, c.b);
  }
  // Works on its own copy, so the caller's style is untouched. A colour added to the style
  // elsewhere needs a line here too, otherwise its RGB and ARGB forms count as different.
  static core::Style opaque(core::Style s) {
    opaque(s.font.color);
    opaque(s.fill.color);
    opaque(s.fill.foreground);
    opaque(s.fill.background);
    for (auto& stop : s.fill.stops) opaque(stop.color);
    for (auto* edge : {&s.border.left, &s.border.right, &s.border.top, &s.border.bottom, &s.border.diagonal}) {
      // `edge` is the address of a side within the copy; `*edge` asks whether that side is set
      // before its colour is touched.
      if (*edge) opaque((*edge)->color);
    }
    return s;
  }
  // Changes the rule it is given, so callers pass a copy. The format is handled for every kind of
  // rule; colour scales and data bars also have colours of their own.
  static void opaque(core::ConditionalFormatRule& r) {
    if (r.format) r.format = opaque(*r.format);
    if (auto* scale = std::get_if<core::CfColorScale>(&r.rule)) {
      for (auto& p : scale->points) opaque(p.color);
    } else if (auto* bar = std::get_if<core::CfDataBar>(&r.rule)) {
      opaque(bar->color);
      if (bar->negative_color) opaque(*bar->negative_color);
      if (bar->axis_color) opaque(*bar->axis_color);
    }
  }
  // Runs are copied, changed and built into a new value. Other kinds of value come back as they
  // are, and so does a run without a font or font colour.
  static core::CellValue opaque(const core::CellValue& v) {
    if (v.kind() != core::CellValueKind::RichText) return v;
    std::vector<core::RichTextRun> runs = v.rich_runs();
    for (auto& run : runs) {
      if (run.font && run.font->color) opaque(*run.font->color);
    }
    return core::rich_text_value(std::move(runs));
  }
  // The style a pool index stands for; an index past the pool reads as the
  // default style.
  static core::Style style_at(const core::CellStorage& c, std::uint32_t index) {
    const core::Style* s = c.style_pool().get(index);
    return opaque(s ? *s : core::Style{});
  }

  template <class Map, class Show>
  void maps(const std::string& what, const Map& a, const Map& b, Show show) {
    // The first pass, over `a`, reports keys that are missing or changed; the second reports only
    // keys `a` lacks, so no key is listed twice. With a = {1: 20} and b = {1: 25, 2: 30} the lines
    // are key 1 with 20 vs 25 and key 2 with none vs 30.
    if (a == b) return;
    for (const auto& [k, v] : a) {
      const auto it = b.find(k);
      if (it == b.end()) {
        add(what + " " + std::to_string(k) + ": " + show(v) + " vs none");
      } else if (!(it->second == v)) {
        add(what + " " + std::to_string(k) + ": " + show(v) + " vs " + show(it->second));
      }
    }
    for (const auto& [k, v] : b) {
      if (a.find(k) == a.end()) add(what + " " + std::to_string(k) + ": none vs " + show(v));
    }
  }

  // Workbook-level differences are reported before any sheet's, so they get their place in the
  // limited report first. Sheets are paired by position.
  void workbooks(const core::Workbook& a, const core::Workbook& b) {
    same("settings", a.settings, b.settings, [](const core::WorkbookSettings& s) {
      return "date1904=" + std::to_string(s.date_1904) + " protected=" + std::to_string(s.is_protected) +
             " calc_on_open=" + std::to_string(s.calc_on_open) + " theme=" + s.theme.value_or("-") +
             " hash=" + (s.protection_password_hash ? std::to_string(*s.protection_password_hash) : "-");
    });
    same("workbook protection", a.effective_workbook_protection(), b.effective_workbook_protection());
    same("theme palette", a.theme_palette.value_or(core::default_theme_palette()),
         b.theme_palette.value_or(core::default_theme_palette()));
    same("active sheet", a.active_sheet, b.active_sheet);
    // The order as a package lists it: slots the file had plus every sheet
    // the order did not name.
    same("sheet order", bridge::saved_sheet_order(a), bridge::saved_sheet_order(b), [](const std::vector<core::SheetSlot>& o) {
      std::string s;
      // Gives for example "w0 c0 w1 ": worksheet 0, chartsheet 0, worksheet 1. The index counts
      // within its own kind, so the letter is needed to tell the slots apart.
      for (const auto& slot : o) s += (slot.slot_type == core::SheetKind::Worksheet ? "w" : "c") + std::to_string(slot.index) + " ";
      return s;
    });
    names(a.named_ranges(), b.named_ranges());
    kept_from_file(a, b);

    same("chartsheet count", a.chartsheets().size(), b.chartsheets().size(),
         [](std::size_t n) { return std::to_string(n); });
    for (std::size_t i = 0; i < std::min(a.chartsheets().size(), b.chartsheets().size()); ++i) {
      const core::ChartSheet& x = a.chartsheets()[i];
      const core::ChartSheet& y = b.chartsheets()[i];
      same("chartsheet " + std::to_string(i) + " name", x.name, y.name, [](const std::string& s) { return s; });
      same("chartsheet " + x.name + " visibility", x.visibility, y.visibility,
           [](core::SheetVisibility v) { return std::string(core::enum_name(v)); });
      // A chartsheet without a chart the file can hold reads back with a
      // placeholder that is not written either.
      const core::Chart* cx = x.chart.as<core::Chart>();
      const core::Chart* cy = y.chart.as<core::Chart>();
      // Setting the pointer to null makes a chart that is not written equal to having no chart, on
      // whichever side it occurs.
      if (cx && !core::chart_is_written(*cx)) cx = nullptr;
      if (cy && !core::chart_is_written(*cy)) cy = nullptr;
      // First catches a chart on one side only. If that test fails, both pointers are null or both
      // are set, so a non-null `cx` is enough to dereference the two.
      if ((cx == nullptr) != (cy == nullptr) || (cx && !(*cx == *cy))) add("chartsheet " + x.name + " chart differs");
    }
    same("worksheet count", a.worksheet_count(), b.worksheet_count(), [](std::size_t n) { return std::to_string(n); });
    // Runs to the shorter count. Extra sheets on either side show up in the count line above and
    // are not looked into.
    for (std::size_t i = 0; i < std::min(a.worksheet_count(), b.worksheet_count()); ++i) {
      worksheets(a.worksheets()[i], b.worksheets()[i]);
    }
  }

  void names(const core::NamedRangeMap& a, const core::NamedRangeMap& b) {
    auto show = [](const core::NamedRange& n) {
      // Reads like "Rate@0=Sheet1!$A$1 hidden": the name, the index of the sheet it belongs to or
      // "wb" for the whole workbook, what it refers to, then the hidden mark and the comment if
      // there are any.
      return n.name + "@" + (n.sheet_index ? std::to_string(*n.sheet_index) : "wb") + "=" + n.refers_to +
             (n.hidden ? " hidden" : "") + (n.comment ? " #" + *n.comment : "");
    };
    // Print names a save states for a page setup that held them.
    std::vector<std::string> keys_b;
    for (const std::string& key : b.keys()) {
      const bool print_name = key.starts_with("_xlnm.print_area:sheet:") || key.starts_with("_xlnm.print_titles:sheet:");
      // A print name is dropped only when `a` has no such key. If `a` had it as a defined name, it
      // stays in the list and is compared like the others.
      if (!print_name || a.at_key(key)) keys_b.push_back(key);
    }
    same("defined name keys", a.keys(), keys_b, [](const std::vector<std::string>& keys) {
      std::string s;
      for (const auto& k : keys) s += k + " ";
      return s;
    });
    // Going through the keys of `a` is enough: a key found on one side only has already made the
    // key lists differ, so here only names present on both sides are compared.
    for (const std::string& key : a.keys()) {
      const core::NamedRange* x = a.at_key(key);
      const core::NamedRange* y = b.at_key(key);
      if (x && y) same("defined name " + key, *x, *y, show);
    }
  }

  // Both sides go through the same small functions, which put in what a save would write where
  // nothing was remembered. A workbook that never had the data therefore equals its saved copy,
  // which has the defaults stated.
  void kept_from_file(const core::Workbook& a, const core::Workbook& b) {
    // A workbook without remembered styles saves the "Normal" style alone.
    auto named = [](const StylesheetExtras* x) {
      std::vector<NamedCellStyle> v = x ? x->named_cell_styles : std::vector<NamedCellStyle>{};
      if (v.empty()) v.push_back(NamedCellStyle{"Normal", 0, 0u});
      return v;
    };
    // Without remembered cell-style formats a save writes the Normal style
    // in the workbook's Normal font.
    auto formats = [](const StylesheetExtras* x, const core::Workbook& book) {
      std::vector<core::Style> v = x ? x->cell_style_xf_styles : std::vector<core::Style>{};
      // An empty list is treated like no remembered styles at all. The font comes from the
      // workbook itself, so a workbook with its own normal font is not compared against the
      // library default.
      if (v.empty()) {
        core::Style normal;
        if (book.normal_font) normal.font = *book.normal_font;
        v.push_back(normal);
      }
      for (auto& f : v) f = opaque(f);
      return v;
    };
    auto normal_font = [](const core::Workbook& book) {
      core::Style s;
      if (book.normal_font) s.font = *book.normal_font;
      return opaque(s);
    };
    // A workbook without a normal font stands for the font of a default-constructed style, so
    // leaving it out and stating that same font are equal.
    same("normal font", normal_font(a), normal_font(b), [](const core::Style& st) { return style_text(st); });
    const StylesheetExtras* x = remembered_styles_extras(a);
    const StylesheetExtras* y = remembered_styles_extras(b);
    same("named cell styles", named(x), named(y), [](const std::vector<NamedCellStyle>& v) {
      std::string s;
      for (const auto& n : v) s += n.name + ":" + std::to_string(n.xf_id) + " ";
      return s;
    });
    same("cell style formats", formats(x, a), formats(y, b), [](const std::vector<core::Style>& v) {
      std::string s;
      for (const auto& st : v) s += "[" + style_text(st) + "] ";
      return s;
    });
    // What a cell of the default style shows.
    auto first = [](const StylesheetExtras* x) {
      // Falls back to the default style both when nothing was remembered and when the list of
      // formats is empty, which also keeps index 0 from being read on an empty list.
      return opaque(x && !x->cell_xf_styles.empty() ? x->cell_xf_styles[0] : core::Style{});
    };
    same("first cell format", first(x), first(y), [](const core::Style& st) { return style_text(st); });
    const std::string* ta = remembered_theme_xml(a);
    const std::string* tb = remembered_theme_xml(b);
    // Views avoid copying the theme text. They are compared byte by byte, so a change in the
    // spacing of the XML counts as a difference too; two workbooks without a theme both view the
    // same default and are equal.
    const std::string_view theme_a = ta ? std::string_view(*ta) : kDefaultThemeXml;
    const std::string_view theme_b = tb ? std::string_view(*tb) : kDefaultThemeXml;
    if (theme_a != theme_b) add("theme part differs");
  }

  void worksheets(const core::Worksheet& a, const core::Worksheet& b) {
    // The prefix uses the name from `a` throughout. If the sheet was renamed, the name line says
    // so and the sheet's other lines still carry the old name.
    const std::string s = "sheet '" + a.name + "' ";
    same(s + "name", a.name, b.name, [](const std::string& n) { return n; });
    same(s + "visibility", a.visibility, b.visibility,
         [](core::SheetVisibility v) { return std::string(core::enum_name(v)); });
    auto tab = [](const core::Worksheet& w) {
      std::optional<core::Color> c = w.tab_color;
      if (c) opaque(*c);
      return c;
    };
    same(s + "tab colour", tab(a), tab(b), [](const std::optional<core::Color>& c) {
      return c ? color_text(*c) : std::string("none");
    });
    same(s + "zoom", a.zoom_scale, b.zoom_scale,
         [](const std::optional<std::uint16_t>& z) { return z ? std::to_string(*z) : std::string("none"); });
    same(s + "selected", a.is_selected, b.is_selected, [](bool v) { return std::to_string(v); });
    auto protection = [](const core::Worksheet& w) {
      return w.protection() && w.protection()->is_protected ? w.protection() : std::nullopt;
    };
    same(s + "protection", protection(a), protection(b));
    std::optional<core::SheetFormat> format_a = a.sheet_format();
    // Filled in for `a` alone. The saved side must state a sheet format: if `b` has none, this is
    // reported even when `a` had none either.
    if (!format_a) {
      format_a.emplace();
      format_a->default_row_height = core::CellStorage::kDefaultRowHeight;
    }
    same(s + "sheet format", format_a, b.sheet_format(), [](const std::optional<core::SheetFormat>& f) {
      if (!f) return std::string("none");
      return "row=" + (f->default_row_height ? num(*f->default_row_height) : "-") +
             " col=" + (f->default_column_width ? num(*f->default_column_width) : "-") +
             " base=" + (f->base_column_width ? std::to_string(*f->base_column_width) : "-") +
             " custom=" + std::to_string(f->custom_height) + " zero=" + std::to_string(f->zero_height) +
             " thick=" + std::to_string(f->thick_top) + std::to_string(f->thick_bottom) +
             " outline=" + std::to_string(f->outline_level_row) + "," + std::to_string(f->outline_level_col);
    });
    cells(s, a, b);
    rows_and_columns(s, a, b);
    views(s, a, b);
    features(s, a, b);
  }

  // The parts of two styles that differ, each as "part{a} vs part{b}".
  static std::string style_delta(const core::Style& a, const core::Style& b) {
    std::string out;
    auto part = [&](const char* name, const std::string& x, const std::string& y) {
      if (x != y) out += std::string(out.empty() ? "" : "; ") + name + "{" + x + "} vs {" + y + "}";
    };
    part("font", font_text(a.font), font_text(b.font));
    part("fill", fill_text(a.fill), fill_text(b.fill));
    part("border", border_text(a.border), border_text(b.border));
    // The type is shown beside the code, so formats with the same code and different types are
    // told apart.
    part("numfmt", std::string(core::number_format_code(a.number_format)) + "/" +
                       std::string(core::enum_name(a.number_format.type)),
         std::string(core::number_format_code(b.number_format)) + "/" + std::string(core::enum_name(b.number_format.type)));
    part("align", alignment_text(a.alignment), alignment_text(b.alignment));
    part("prot", protection_text(a.protection), protection_text(b.protection));
    // Reached with nothing listed when the styles differ in something the texts do not show. The
    // message keeps the difference from being reported as a blank.
    return out.empty() ? "equal in text, unequal in value" : out;
  }

  // A "-" stands for an optional that is not set. The flags are four digits in the order blank
  // allowed, dropdown, input message, error alert, so 1011 means that all but show_dropdown are
  // set.
  static std::string validation_text(const core::DataValidation& v) {
    std::string out;
    for (const auto& r : v.ranges) out += core::range_to_a1(r) + " ";
    out += std::string(core::enum_name(v.validation_type)) + " " + std::string(core::enum_name(v.comparison)) +
           " v1=" + v.value1 + " v2=" + v.value2.value_or("-") + " list=" + v.list_source + " f=" + v.formula +
           " in=" + v.input_title.value_or("-") + "/" + v.input_message.value_or("-") +
           " err=" + v.error_title.value_or("-") + "/" + v.error_message.value_or("-") +
           " flags=" + std::to_string(v.allow_blank) + std::to_string(v.show_dropdown) +
           std::to_string(v.show_input_message) + std::to_string(v.show_error_alert) +
           " style=" + std::string(core::enum_name(v.error_style));
    return out;
  }

  static std::string cfvo_text(const core::CfValueObject& v) {
    return std::string(core::enum_name(v.cfvo_type)) + ":" + v.value.value_or("-");
  }
  // Starts with what every rule has, then adds the fields of its kind. A kind without a branch
  // below still shows its type name, priority and format.
  static std::string rule_text(const core::ConditionalFormatRule& r) {
    std::string out;
    for (const auto& range : r.ranges) out += core::range_to_a1(range) + " ";
    out += std::string(core::conditional_format_type_name(r.rule)) + " prio=" + std::to_string(r.priority) +
           " stop=" + std::to_string(r.stop_if_true) + " dxf=" + (r.dxf_id ? std::to_string(*r.dxf_id) : "-") +
           " format=" + (r.format ? style_text(*r.format) : "-") + " ";
    std::visit(
        [&](const auto& k) {
          using K = std::decay_t<decltype(k)>;
          // The lambda is compiled once for each kind of rule, and each branch names fields that
          // other kinds lack. With a plain `if` in place of `if constexpr` it would not compile. K
          // is decayed because `k` is a const reference.
          if constexpr (std::is_same_v<K, core::CfCellIs>) {
            out += std::string(core::enum_name(k.comparison)) + " " + k.formula1 + " " + k.formula2.value_or("-");
          } else if constexpr (std::is_same_v<K, core::CfExpression>) {
            out += k.formula;
          } else if constexpr (std::is_same_v<K, core::CfColorScale>) {
            for (const auto& p : k.points) out += cfvo_text({p.cfvo_type, p.value}) + "=" + color_text(p.color) + " ";
          } else if constexpr (std::is_same_v<K, core::CfDataBar>) {
            out += cfvo_text(k.min) + " " + cfvo_text(k.max) + " " + color_text(k.color) + " neg=" +
                   (k.negative_color ? color_text(*k.negative_color) : "-") +
                   " axis=" + (k.axis_color ? color_text(*k.axis_color) : "-") + " show=" +
                   std::to_string(k.show_value) + " gradient=" + std::to_string(k.gradient);
          } else if constexpr (std::is_same_v<K, core::CfIconSet>) {
            out += std::string(core::enum_name(k.icon_set)) + " ";
            for (const auto& v : k.values) out += cfvo_text(v) + " ";
            out += "rev=" + std::to_string(k.reverse) + " show=" + std::to_string(k.show_value);
          } else if constexpr (std::is_same_v<K, core::CfTop10>) {
            // The rank, then percent and bottom as digits: the top 10 percent reads "10 10".
            out += std::to_string(k.rank) + " " + std::to_string(k.percent) + std::to_string(k.bottom);
          } else if constexpr (std::is_same_v<K, core::CfAboveAverage>) {
            out += std::to_string(k.above_average) + std::to_string(k.equal_average) + " " +
                   (k.std_dev ? std::to_string(*k.std_dev) : "-");
          } else if constexpr (std::is_same_v<K, core::CfContainsText> || std::is_same_v<K, core::CfBeginsWith> ||
                               std::is_same_v<K, core::CfEndsWith>) {
            out += k.text;
          } else if constexpr (std::is_same_v<K, core::CfTimePeriod>) {
            out += std::string(core::enum_name(k.period));
          }
        },
        r.rule);
    return out;
  }

  static std::string at(std::uint32_t row, std::uint16_t col) { return core::cell_ref_to_a1({row, col}); }

  // Walks two sorted lists side by side, which relies on sorted_cells() giving cells by row and
  // then by column. In any other order a cell both sides have could be reported as missing and
  // then as appeared.
  void cells(const std::string& s, const core::Worksheet& a, const core::Worksheet& b) {
    std::map<std::string, std::pair<std::size_t, std::string>> style_changes;
    const auto ca = a.cells().sorted_cells();
    const auto cb = b.cells().sorted_cells();
    std::size_t i = 0, j = 0;
    while (i < ca.size() || j < cb.size()) {
      // True when the cell from `a` comes first or `b` has run out; the next line is its mirror
      // image. If neither holds, both stand at the same address. With A1, C1 against A1, B1, C1,
      // the pair at A1 matches, B1 is reported as appeared, and C1 matches.
      const bool left = j >= cb.size() || (i < ca.size() && std::pair(ca[i].row, ca[i].col) < std::pair(cb[j].row, cb[j].col));
      const bool right = i >= ca.size() || (j < cb.size() && std::pair(cb[j].row, cb[j].col) < std::pair(ca[i].row, ca[i].col));
      if (left) {
        add(s + "cell " + at(ca[i].row, ca[i].col) + " " + value_text(*ca[i].value) + " missing after the round trip");
        ++i;
        continue;
      }
      if (right) {
        add(s + "cell " + at(cb[j].row, cb[j].col) + " " + value_text(*cb[j].value) + " appeared");
        ++j;
        continue;
      }
      const std::string where = s + "cell " + at(ca[i].row, ca[i].col);
      same(where + " value", opaque(*ca[i].value), opaque(*cb[j].value),
           [](const core::CellValue& v) { return value_text(v); });
      // Each index is looked up in its own sheet's pool, because the two pools may number the same
      // style differently.
      const core::Style sa = style_at(a.cells(), ca[i].style);
      const core::Style sb = style_at(b.cells(), cb[j].style);
      if (!(sa == sb)) {
        // Cells that share a style share its difference: one line for all.
        auto& [count, first] = style_changes[style_delta(sa, sb)];
        // The address is kept for the first cell only, before the count leaves 0. As the walk is
        // sorted, that is the topmost and then leftmost cell with this change.
        if (count++ == 0) first = at(ca[i].row, ca[i].col);
      }
      ++i;
      ++j;
    }

    // Has to wait for the end of the walk, when the counts are complete. The lines come out sorted
    // by the text of the change, not by cell.
    for (const auto& [delta, where] : style_changes) {
      add(s + "style of " + std::to_string(where.first) + " cell(s) from " + where.second + ": " + delta);
    }

    // Holds pointers to the formulas in the two sheets, which stay valid as neither sheet is
    // changed here. The ordered map makes the report follow the keys, by row and then by column.
    std::map<std::uint64_t, const core::Formula*> fa, fb;
    for (const auto& [k, f] : a.cells().formulas()) fa.emplace(k, &f);
    for (const auto& [k, f] : b.cells().formulas()) fb.emplace(k, &f);
    // A key holds the row above the low 16 bits and the column within them. Row 4, column 3 is 4 *
    // 65536 + 3 = 262147; the shift gives back 4 and the mask 3.
    auto key_at = [](std::uint64_t k) { return at(static_cast<std::uint32_t>(k >> 16), static_cast<std::uint16_t>(k & 0xFFFF)); };
    for (const auto& [k, f] : fa) {
      const auto it = fb.find(k);
      if (it == fb.end()) {
        add(s + "formula at " + key_at(k) + " " + f->text.str() + " missing after the round trip");
        continue;
      }
      same(s + "formula at " + key_at(k), f->text.str(), it->second->text.str(), [](const std::string& t) { return t; });
      // Gives the stored result, or for a "{=" formula without one, a single row and column made
      // of the cell's value, or an empty value if there is no cell. It is used on both sides, so
      // no result in `a` equals the one-cell result in `b`. A formula of another form without a
      // result stays without one.
      auto array_result = [&, key = k](const core::Worksheet& w, const core::Formula& formula) {
        if (formula.array_result || !formula.text.starts_with("{=")) return formula.array_result;
        const core::CellValue* v = w.cells().value_at(key >> 16, key & 0xFFFF);
        return std::optional<core::ArrayRows>(core::ArrayRows{{v ? *v : core::CellValue()}});
      };
      if (!(array_result(a, *f) == array_result(b, *it->second))) add(s + "array result at " + key_at(k) + " differs");
    }
    // The loop above covered all formulas of `a`, so only those without a counterpart there are
    // left to report.
    for (const auto& [k, f] : fb) {
      if (fa.find(k) == fa.end()) add(s + "formula at " + key_at(k) + " " + f->text.str() + " appeared");
    }
    // Copied into ordered maps so that the comparison depends on keys and ranges and not on how
    // the sheet's own container arranges them.
    std::map<std::uint64_t, core::SpillRange> sa(a.cells().spills().begin(), a.cells().spills().end());
    std::map<std::uint64_t, core::SpillRange> sb(b.cells().spills().begin(), b.cells().spills().end());
    if (sa != sb) add(s + "spill ranges differ");
  }

  // Most settings are compared entry by entry, so a row stored with the value false differs from a
  // row not stored at all. Widths and styles are the exceptions and are normalised first.
  void rows_and_columns(const std::string& s, const core::Worksheet& a, const core::Worksheet& b) {
    const core::CellStorage& x = a.cells();
    const core::CellStorage& y = b.cells();
    maps(s + "row height", x.row_heights(), y.row_heights(), num);
    auto flag = [](bool v) { return std::to_string(v); };
    auto level = [](std::uint8_t v) { return std::to_string(v); };
    maps(s + "hidden row", x.hidden_rows(), y.hidden_rows(), flag);
    maps(s + "row outline", x.row_outline_levels(), y.row_outline_levels(), level);
    maps(s + "collapsed row", x.collapsed_rows(), y.collapsed_rows(), flag);
    // A width stated at the sheet's default (as a file states it for a
    // column it gives other settings) is that column's width all the same.
    auto widths = [](const core::CellStorage& c) {
      std::map<std::uint16_t, double> out;
      for (const auto& [k, v] : c.column_widths()) {
        // Against a default of 8.43, a width of 8.4305 is dropped and 8.45 is kept. Each sheet is
        // measured against its own default, and the defaults are compared below, so a changed
        // default is still noticed. Widths that are kept must match exactly.
        if (!(std::fabs(v - c.default_column_width) < 0.001)) out.emplace(k, v);
      }
      return out;
    };
    maps(s + "column width", widths(x), widths(y), num);
    maps(s + "hidden column", x.hidden_columns(), y.hidden_columns(), flag);
    maps(s + "column outline", x.column_outline_levels(), y.column_outline_levels(), level);
    maps(s + "collapsed column", x.collapsed_columns(), y.collapsed_columns(), flag);
    // Row and column styles by the style they stand for.
    auto resolved = [](const core::CellStorage& c, const auto& m) {
      // The 32-bit key lets the same function serve rows and columns. Indexes become style text:
      // index 5 in one pool and 2 in the other are equal if both stand for the same style. The
      // comparison is by that text, not by the style value.
      std::map<std::uint32_t, std::string> out;
      for (const auto& [k, v] : m) out.emplace(k, style_text(style_at(c, v)));
      return out;
    };
    if (!(resolved(x, x.row_styles()) == resolved(y, y.row_styles()))) add(s + "row styles differ");
    if (!(resolved(x, x.column_styles()) == resolved(y, y.column_styles()))) add(s + "column styles differ");
    same(s + "default row height", x.default_row_height, y.default_row_height, num);
    same(s + "default column width", x.default_column_width, y.default_column_width, num);
  }

  void views(const std::string& s, const core::Worksheet& a, const core::Worksheet& b) {
    std::vector<core::Selection> selections_b = b.selections();
    // Panes are looked for in `a` only; the pane settings of the two sides are compared separately
    // below.
    const bool panes = a.freeze_panes() || a.split_panes();
    // Forgives one case: `a` has panes and no selection, and `b` has exactly one whose active cell
    // is its whole range. Active cell A5 with range A5 is cleared; A5 with range A5:B6 is kept and
    // reported. If `a` had any selection, nothing is forgiven.
    if (panes && a.selections().empty() && selections_b.size() == 1 &&
        selections_b[0].active_cell == selections_b[0].sqref) {
      selections_b.clear();
    }
    same(s + "selections", a.selections(), selections_b, [](const std::vector<core::Selection>& v) {
      std::string out;
      for (const auto& sel : v) {
        out += "[" + sel.pane.value_or("-") + " " + sel.active_cell.value_or("-") + " " + sel.sqref.value_or("-") + "]";
      }
      return out;
    });
    same(s + "freeze panes", a.freeze_panes(), b.freeze_panes(), [](const std::optional<core::FreezePanes>& f) {
      return f ? std::to_string(f->row) + "," + std::to_string(f->col) : std::string("none");
    });
    same(s + "split panes", a.split_panes(), b.split_panes(), [](const std::optional<core::SplitPanes>& p) {
      if (!p) return std::string("none");
      return num(p->x_split) + "," + num(p->y_split) + " tl=" +
             (p->top_left_row ? std::to_string(*p->top_left_row) : "-") + "," +
             (p->top_left_col ? std::to_string(*p->top_left_col) : "-") + " " + p->active_pane.value_or("-");
    });
  }

  void features(const std::string& s, const core::Worksheet& a, const core::Worksheet& b) {
    // The regions are compared as a list, so the same regions in another order count as a
    // difference.
    same(s + "merged regions", a.merged_regions(), b.merged_regions(), [](const std::vector<core::CellRange>& v) {
      std::string out;
      for (const auto& r : v) out += core::range_to_a1(r) + " ";
      return out;
    });
    if (!(a.hyperlinks() == b.hyperlinks())) {
      for (const auto& [address, link] : a.hyperlinks()) {
        const auto it = b.hyperlinks().find(address);
        const std::string where = s + "hyperlink " + core::cell_ref_to_a1(address);
        if (it == b.hyperlinks().end()) {
          add(where + " missing after the round trip");
        } else if (!(it->second == link)) {
          auto show = [](const core::Hyperlink& h) {
            return "target=" + h.target + " loc=" + h.location.value_or("-") + " display=" + h.display.value_or("-") +
                   " tip=" + h.tooltip.value_or("-");
          };
          add(where + ": " + show(link) + " vs " + show(it->second));
        }
      }
      // Looks at the number of links only. A link that moved to another cell leaves the counts
      // equal and shows as missing at its old address.
      if (b.hyperlinks().size() > a.hyperlinks().size()) add(s + "hyperlinks appeared");
    }
    same(s + "page setup", a.page_setup(), b.page_setup());
    same(s + "row breaks", a.row_breaks(), b.row_breaks());
    same(s + "column breaks", a.col_breaks(), b.col_breaks());
    same(s + "auto filter", a.auto_filter(), b.auto_filter());
    same(s + "data validation count", a.data_validations().size(), b.data_validations().size(),
         [](std::size_t n) { return std::to_string(n); });
    // Rules are paired by position, so one inserted at the front shows up in the count and usually
    // in the pairs after it as well.
    for (std::size_t i = 0; i < std::min(a.data_validations().size(), b.data_validations().size()); ++i) {
      same(s + "data validation " + std::to_string(i), a.data_validations()[i], b.data_validations()[i],
           validation_text);
    }
    const auto& ra = a.conditional_formats();
    const auto& rb = b.conditional_formats();
    same(s + "conditional format count", ra.size(), rb.size(), [](std::size_t n) { return std::to_string(n); });
    for (std::size_t i = 0; i < std::min(ra.size(), rb.size()); ++i) {
      // Copies, because the number is cleared and the colours are changed before comparing, while
      // the sheets are const.
      core::ConditionalFormatRule x = ra[i];
      core::ConditionalFormatRule y = rb[i];
      // A rule's format is compared itself; its number in the part is not.
      if (x.format && y.format) x.dxf_id = y.dxf_id = std::nullopt;
      opaque(x);
      opaque(y);
      same(s + "conditional format " + std::to_string(i) + " (" +
               std::string(core::conditional_format_type_name(x.rule)) + ")",
           x, y, rule_text);
    }
    same(s + "protected ranges", a.protected_ranges(), b.protected_ranges());
    same(s + "tables", a.tables(), b.tables(), [](const std::vector<core::Table>& v) {
      std::string out;
      for (const auto& t : v) out += t.name + "@" + core::range_to_a1(t.reference) + " ";
      return out;
    });
    // Charts at any group depth, in drawing order, with their names.
    std::vector<std::pair<std::optional<std::string>, const core::Chart*>> ca, cb;
    // Collects pointers to charts inside the sheets' drawings, which stay valid as both sheets are
    // left unchanged. Position in the list decides which charts are paired.
    charts_of(a.drawings().items(), ca);
    charts_of(b.drawings().items(), cb);
    same(s + "chart count", ca.size(), cb.size(), [](std::size_t n) { return std::to_string(n); });
    for (std::size_t i = 0; i < std::min(ca.size(), cb.size()); ++i) {
      if (ca[i].first != cb[i].first || !(*ca[i].second == *cb[i].second)) {
        add(s + "chart " + std::to_string(i) + " (" + ca[i].first.value_or("") + ") differs");
      }
    }
    // Notes: cell, author, runs, box and visibility, in drawing order.
    auto notes = [](const core::Worksheet& w) {
      std::vector<std::tuple<core::DrawingComment, core::DrawingAnchor, bool>> out;
      for (const core::Drawing& d : w.drawings().items()) {
        if (const core::DrawingComment* c = d.comment()) {
          // A note without an anchor equals one with a default anchor, and one that does not state
          // its visibility counts as hidden.
          out.emplace_back(*c, d.anchor() ? *d.anchor() : core::DrawingAnchor{}, d.meta.hidden.value_or(true));
        }
      }
      return out;
    };
    // The text leaves out the anchor. A note whose box alone moved or changed size is reported
    // with the same words on both sides.
    same(s + "notes", notes(a), notes(b), [](const auto& v) {
      std::string out;
      for (const auto& [c, anchor, hidden] : v) {
        out += core::cell_ref_to_a1(core::CellAddress{c.row, c.col, false, false}) + " by '" + c.author + "': '" +
               core::comment_plain_text(c) + "'" + (hidden ? "" : " shown") + "; ";
      }
      return out;
    });
  }

  // Goes depth first, so the charts of a group come where the group stands among its neighbours.
  // The name kept is the chart's own; group names are not recorded. A chart box that holds
  // something other than a core::Chart is passed over.
  static void charts_of(const std::vector<core::Drawing>& items,
                        std::vector<std::pair<std::optional<std::string>, const core::Chart*>>& out) {
    for (const core::Drawing& d : items) {
      if (const auto* box = std::get_if<core::ChartBox>(&d.payload)) {
        if (const core::Chart* c = box->as<core::Chart>()) out.emplace_back(d.meta.name, c);
      } else if (const core::DrawingGroup* g = d.group()) {
        charts_of(g->children, out);
      }
    }
  }

  // Filled through add() alone, which is what keeps the limit on its length.
  std::vector<std::string> lines_;
};

}  // namespace tabvell::xlsx::test

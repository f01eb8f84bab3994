/*
 * Turns one chart of the core model into a BIFF8 chart substream and appends it to a byte buffer.
 * A plan comes first: it sorts the chart's types into primary and secondary axis groups, numbers
 * them and fixes the series order, and the later steps read these numbers. The records then follow
 * in nested Begin/End blocks: series, axes, chart groups and title. Literal and cached values are
 * gathered while the series are written and come out as cell records after the chart's closing
 * End, so that order must hold. What BIFF8 has no form for is counted in the losses, which the
 * caller can log. The free functions at the end tell whether a chart can be written, pass its
 * colours on and write a whole chart sheet.
 */
#include "xls/writer/chart_substream.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/unicode.h"
#include "xls/writer/sheet_writer.h"
#include "formula/syntax/biff_tokens.h"
#include "formula/syntax/render.h"
#include "xls/biff/chart_records.h"
#include "xls/biff/formula_decode.h"
#include "xls/biff/formula_encode.h"
#include "xls/biff/records.h"
#include "xls/biff/strings.h"
#include "xls/writer/globals.h"
#include "xls/writer/write_context.h"

namespace tabvell::xls {

namespace {

using K = core::ChartTypeKind;

// A chart sheet's chart fills a landscape page: 10 by 7 inches.
constexpr double kChartSheetWidth = 720, kChartSheetHeight = 504;
// The most points of one series a chart holds.
constexpr std::size_t kMaxPoints = 32000;
// The most series of one chart.
constexpr std::size_t kMaxSeries = 255;
// Titles and names are short strings.
constexpr std::size_t kMaxText = 255;

// The chart group record a type is written as; chart_group switches on it. Variants such as
// stacked, horizontal, doughnut or bubble are settings inside that record, not families of their
// own.
enum class Family : std::uint8_t { Bar, Line, Pie, Area, Scatter, Radar, Surface };

// Gives none for a kind with no BIFF8 record, which plan() counts as a group left out. Stock maps
// to Line because it is written as a line chart whose high-low lines set it apart, and Bubble maps
// to Scatter with a flag.
std::optional<Family> family_of(K kind) {
  switch (kind) {
    case K::ColumnClustered:
    case K::ColumnStacked:
    case K::ColumnPercentStacked:
    case K::BarClustered:
    case K::BarStacked:
    case K::BarPercentStacked: return Family::Bar;
    case K::Line:
    case K::LineStacked:
    case K::Stock: return Family::Line;
    case K::Pie:
    case K::PieExploded:
    case K::Doughnut: return Family::Pie;
    case K::Area:
    case K::AreaStacked:
    case K::AreaPercentStacked: return Family::Area;
    case K::ScatterMarkers:
    case K::ScatterSmooth:
    case K::ScatterLines:
    case K::Bubble: return Family::Scatter;
    case K::Radar: return Family::Radar;
    case K::Surface: return Family::Surface;
    case K::Unsupported: break;
  }
  return std::nullopt;
}

// BIFF's marker numbers. Auto and Picture have no number here and would come out as 0, no marker,
// so series_format filters them out before it calls this.
std::uint16_t marker_code(core::MarkerSymbol m) {
  using M = core::MarkerSymbol;
  switch (m) {
    case M::None: return 0;
    case M::Square: return 1;
    case M::Diamond: return 2;
    case M::Triangle: return 3;
    case M::X: return 4;
    case M::Star: return 5;
    case M::Dot: return 6;
    case M::Dash: return 7;
    case M::Circle: return 8;
    case M::Plus: return 9;
    default: return 0;
  }
}

// BIFF's tick mark numbers. The return after the switch is reached just by a value outside the
// enum, and gives the outside mark that axis() also takes for an unset major tick.
std::uint8_t tick_code(core::TickMark t) {
  using T = core::TickMark;
  switch (t) {
    case T::None: return 0;
    case T::Inside: return 1;
    case T::Outside: return 2;
    case T::Cross: return 3;
  }
  return 2;
}

// BIFF's numbers for where tick labels stand. The fallback 3, next to the axis, is also what
// axis() writes when no position is given.
std::uint8_t label_code(core::TickLabelPosition p) {
  using L = core::TickLabelPosition;
  switch (p) {
    case L::None: return 0;
    case L::Low: return 1;
    case L::High: return 2;
    case L::NextTo: return 3;
  }
  return 3;
}

// BIFF's docking numbers for the legend. A value outside the enum docks right.
std::uint8_t dock_code(core::LegendPosition p) {
  using P = core::LegendPosition;
  switch (p) {
    case P::Bottom: return 0;
    case P::TopRight: return 1;
    case P::Top: return 2;
    case P::Right: return 3;
    case P::Left: return 4;
  }
  return 3;
}

// One chart-type element as written: its settings, its axis group, and
// its series' places among all SERIES records.
struct Group {
  // Points into the chart being written, as do the entries of series, so the chart must outlive
  // the plan.
  const core::ChartTypeSettings* settings = nullptr;
  Family family = Family::Bar;
  // 0 for the primary axes, 1 for the secondary ones. It is also the index into axes_.
  std::uint16_t axis_group = 0;
  // The place among the planned groups, primary ones first. The SERTOCRT record of a series
  // repeats this number to say which chart group draws it, so the two must agree.
  std::uint16_t order = 0;  // CHARTFORMAT's number
  std::vector<const core::DataSeries*> series;
  std::size_t first_series = 0;
};

// The axes of one axis group, by kind (category or x, value or y, series).
struct AxisSet {
  std::array<std::optional<core::Axis>, 3> axes;
  // Set once axes have been assigned, so that the first secondary element decides the secondary
  // axes and later ones leave them alone.
  bool used = false;
};

using formula::PtgKind;

// The points a reference spans: cells of its areas and cells of a sheet,
// joined by unions (inside parentheses or a memory-function token); none
// when its tokens are of another form.
std::size_t reference_points(const Bytes& rgce) {
  // A sum over the areas, so cells that two areas share count twice. Zero stands for "not a plain
  // reference", and reference() refuses such tokens unless they are a single name.
  std::size_t points = 0;
  for (const formula::Ptg& t : decode_biff8_rgce(rgce, {})) {
    switch (t.kind) {
      case PtgKind::Area3d: {
        // Both ends count: rows 1 to 9 are 9 - 1 + 1 = 9 rows. The min keeps the unsigned
        // difference from wrapping when the last row lies before the first; such an area counts as
        // one row.
        const std::size_t rows = t.last_row - std::min(t.row, t.last_row) + 1;
        const std::size_t cols = t.last_col - std::min(t.col, t.last_col) + 1;
        points += rows * cols;
        break;
      }
      case PtgKind::Ref3d: points += 1; break;
      case PtgKind::Mem:
      case PtgKind::Union:
      // These tokens join or wrap operands that are counted on their own, so they add nothing.
      case PtgKind::Paren: break;
      // One token of another kind, an area without a sheet among them, voids the whole count and
      // not just its own part.
      default: return 0;
    }
  }
  return points;
}

// A defined name as the whole reference (a range that grows with its data,
// as charts often name theirs): its points are the name's to say.
bool single_name(const Bytes& rgce) {
  const std::vector<formula::Ptg> tokens = decode_biff8_rgce(rgce, {});
  return tokens.size() == 1 && (tokens[0].kind == PtgKind::Name || tokens[0].kind == PtgKind::NameX);
}

// Whether a reference starts with a cell or an area of no sheet.
bool starts_on_no_sheet(const Bytes& rgce) {
  const std::vector<formula::Ptg> tokens = decode_biff8_rgce(rgce, {});
  return !tokens.empty() && (tokens[0].kind == PtgKind::Ref || tokens[0].kind == PtgKind::Area);
}

// Writes one chart and is used once: write() fills the plan and the cached values as it goes, and
// nothing clears them. The input, the chart and the loss counters are held by reference and must
// outlive it.
class ChartWriter {
 public:
  ChartWriter(const ChartSubstreamInput& in, ChartWriteLosses& losses) : in_(in), chart_(in.chart), losses_(losses) {}

  // The check for an empty plan comes before the first record, so a chart with no usable type
  // leaves the output untouched. A later error returns at once, with the records written so far
  // still in the buffer.
  Result<void, XlsError> write(Bytes& out) {
    plan();
    if (groups_.empty()) return Err(XlsError::InvalidFormat("chart has no chart type BIFF8 can hold"));
    write_bof_record(out, kSubstreamChart);
    page_setup(out);
    write_chart_u16(out, kRecordUnits, 0);
    write_chart_chart(out, in_.width_points, in_.height_points);
    write_chart_empty(out, kRecordBegin);
    write_chart_scl(out);
    write_chart_plot_growth(out);
    frame(out, true);
    // Besides its records this fills values_ and categories_, which series_data writes after the
    // chart's End. Moving series_data ahead of it would write empty data blocks.
    TABVELL_TRY_VOID(all_series(out));
    write_chart_sht_props(out, sheet_props());
    // plan() moves a lone secondary group to the primary axes, so a group on axis group 1 means
    // that there is one on 0 as well, and both axis parents have something to draw.
    const bool secondary = std::any_of(groups_.begin(), groups_.end(), [](const Group& g) { return g.axis_group == 1; });
    write_chart_u16(out, kRecordAxesUsed, secondary ? 2 : 1);
    for (std::uint16_t ag = 0; ag < (secondary ? 2 : 1); ++ag) TABVELL_TRY_VOID(axis_parent(out, ag));
    if (chart_.title) TABVELL_TRY_VOID(title(out, *chart_.title, chart_.title_cache, 1, false));
    write_chart_empty(out, kRecordEnd);
    series_data(out);
    // An embedded chart goes straight to EOF; the window, zoom and code name records belong to a
    // chart that is a sheet of its own.
    if (in_.chart_sheet) {
      // WINDOW2 of a chart sheet: its flags alone.
      Bytes window;
      put_u16(window, in_.selected ? 0x0602 : 0x0002);
      put_zeros(window, 8);
      write_record(out, kRecordWindow2, window);
      if (in_.zoom) write_zoom_record(out, *in_.zoom);
      if (in_.code_name) write_code_name_record(out, *in_.code_name);
    }
    write_eof_record(out);
    return {};
  }

 private:
  // --- the plan ---------------------------------------------------------------------------------

  void plan() {
    std::vector<const core::ChartTypeSettings*> settings;
    // A chart of one type carries its type and series itself; a combination chart keeps them in
    // its type groups, and then the chart's own type is not looked at.
    if (chart_.type_groups.empty()) {
      settings.push_back(&chart_);
    } else {
      for (const core::ChartTypeGroup& g : chart_.type_groups) settings.push_back(&g);
    }
    // Axis groups: the first element's axes are the primary ones; another
    // element on axes of its own goes onto the secondary group.
    const std::vector<std::uint32_t>* primary_ids =
        chart_.type_groups.empty() ? nullptr : &chart_.type_groups.front().axis_ids;
    std::array<std::size_t, 2> per_group{0, 0};
    std::vector<Group> planned;
    for (std::size_t i = 0; i < settings.size(); ++i) {
      const auto family = family_of(settings[i]->chart_type.kind);
      if (!family) {
        ++losses_.groups_left_out;
        continue;
      }
      std::uint16_t ag = 0;
      if (primary_ids && i > 0) {
        // The order of the ids does not matter: with primary ids {1, 2}, an element on {2, 1}
        // stays primary and one on {3, 4} goes secondary. An element that lists no axes also stays
        // primary.
        const auto& ids = chart_.type_groups[i].axis_ids;
        if (!ids.empty() && !std::is_permutation(ids.begin(), ids.end(), primary_ids->begin(), primary_ids->end())) ag = 1;
      }
      // An axis group draws at most four chart groups.
      if (per_group[ag] >= 4) {
        ++losses_.groups_left_out;
        continue;
      }
      ++per_group[ag];
      Group g;
      g.settings = settings[i];
      g.family = *family;
      g.axis_group = ag;
      // The first element kept on the secondary group sets that group's axes. An element on a
      // third set of axes lands in the same group and is drawn on those axes too.
      if (primary_ids && ag == 1 && !axes_[1].used) axes_[1] = axes_of(chart_.type_groups[i]);
      planned.push_back(std::move(g));
    }
    if (planned.empty()) return;
    // A secondary group without a primary one is the primary group.
    if (std::none_of(planned.begin(), planned.end(), [](const Group& g) { return g.axis_group == 0; })) {
      // This happens when the elements on the primary axes were left out. Those that remain were
      // counted together against the limit of four, so moving them cannot exceed it.
      for (Group& g : planned) g.axis_group = 0;
      axes_[0] = axes_[1];
      axes_[1] = AxisSet{};
    } else if (primary_ids) {
      // Taken from the first element even if its type was left out, since the others were compared
      // with its axes to decide that they are primary.
      axes_[0] = axes_of(chart_.type_groups.front());
    }
    if (!primary_ids) {
      axes_[0].axes = {chart_.category_axis, chart_.value_axis, chart_.series_axis};
      axes_[0].used = true;
    }
    // Chart groups are numbered across both axis groups, the primary first.
    std::stable_sort(planned.begin(), planned.end(), [](const Group& a, const Group& b) { return a.axis_group < b.axis_group; });
    std::size_t next_series = 0;
    for (std::size_t i = 0; i < planned.size(); ++i) {
      Group& g = planned[i];
      g.order = static_cast<std::uint16_t>(i);
      for (const core::DataSeries& s : g.settings->series) {
        // The limit holds for the chart as a whole. With 250 series in earlier groups, a group's
        // first five are kept and its sixth meets 250 + 5 >= 255 and is counted as left out. A
        // group that loses its series this way is still written.
        if (next_series + g.series.size() >= kMaxSeries) {
          ++losses_.series_left_out;
          continue;
        }
        g.series.push_back(&s);
      }
      // Flat areas are stored last series first, so that the first one is
      // drawn in front.
      if ((g.family == Family::Area && !stacked(*g.settings) && !g.settings->is_3d) ||
          (g.family == Family::Radar && g.settings->radar_style == std::optional<std::string>("filled"))) {
        // The series numbers follow the stored order. Three series A, B and C of a group that
        // begins at 4 become C as 4, B as 5 and A as 6. Filled radar charts are turned round in
        // the same way.
        std::reverse(g.series.begin(), g.series.end());
      }
      g.first_series = next_series;
      next_series += g.series.size();
    }
    groups_ = std::move(planned);
  }

  // Finds the axes a type group names by id and sorts them by kind. Ids with no matching axis are
  // skipped, and of two axes of the same kind the first one stays.
  AxisSet axes_of(const core::ChartTypeGroup& g) const {
    AxisSet set;
    set.used = true;
    const bool xy = core::is_xy_chart(g.chart_type.kind);
    for (std::size_t i = 0; i < g.axis_ids.size(); ++i) {
      const auto it = std::find_if(chart_.axes.begin(), chart_.axes.end(),
                                   [&](const core::ChartAxis& a) { return a.id == g.axis_ids[i]; });
      if (it == chart_.axes.end()) continue;
      std::size_t kind = 0;
      // Both axes of a scatter or bubble chart can be value axes, so their kind cannot tell x from
      // y. The place in the id list does: the first id is x, the later ones y.
      if (xy) {
        kind = i == 0 ? 0 : 1;
      } else {
        kind = it->axis.axis_kind == core::AxisKind::Value    ? 1
               : it->axis.axis_kind == core::AxisKind::Series ? 2
                                                               : 0;
      }
      if (!set.axes[kind]) set.axes[kind] = it->axis;
    }
    return set;
  }

  // Percent-stacked kinds count as stacked too: a percent chart is written with both flags set.
  // Stacking also keeps plan() from reversing the series of an area chart.
  static bool stacked(const core::ChartTypeSettings& s) {
    switch (s.chart_type.kind) {
      case K::ColumnStacked:
      case K::ColumnPercentStacked:
      case K::BarStacked:
      case K::BarPercentStacked:
      case K::LineStacked:
      case K::AreaStacked:
      case K::AreaPercentStacked: return true;
      default: return false;
    }
  }

  static bool percent(const core::ChartTypeSettings& s) {
    const K k = s.chart_type.kind;
    return k == K::ColumnPercentStacked || k == K::BarPercentStacked || k == K::AreaPercentStacked;
  }

  // --- records around the chart ------------------------------------------------------------------

  void page_setup(Bytes& out) const {
    if (in_.page_setup) {
      (void)write_page_setup_records(out, *in_.page_setup);
      print_size(out);
      return;
    }
    write_chart_sheet_unset_page(out);
    print_size(out);
  }

  static void print_size(Bytes& out) {
    const std::uint8_t size[2] = {3, 0};  // as large as the page allows, keeping proportions
    write_record(out, kRecordPrintSize, size);
  }

  // A FRAME with its border and fill: the chart area's automatic ones, or
  // none for the plot area and the legend.
  static void frame(Bytes& out, bool automatic) {
    write_chart_frame(out);
    write_chart_empty(out, kRecordBegin);
    ChartLineFormatRecord line;
    ChartAreaFormatRecord area;
    // The records start out as automatic, so just the frame without border and fill needs its
    // fields set: line pattern 5 and area pattern 0 stand for none.
    if (!automatic) {
      line.automatic = false;
      line.pattern = 5;
      line.weight = -1;
      area.automatic = false;
      area.pattern = 0;
    }
    write_chart_line_format(out, line);
    write_chart_area_format(out, area);
    write_chart_empty(out, kRecordEnd);
  }

  ChartShtPropsRecord sheet_props() const {
    ChartShtPropsRecord r;
    r.plot_visible_only = chart_.plot_visible_only.value_or(true);
    // Fitting to the window concerns a chart that fills a sheet, so the setting is ignored for an
    // embedded one.
    r.fit_to_window = in_.chart_sheet && in_.zoom_to_fit.value_or(false);
    if (chart_.display_blanks_as) {
      // 1 plots blanks as zero, 2 spans them with a line and 0 leaves a gap. A chart that does not
      // say keeps the record's default.
      r.blanks = *chart_.display_blanks_as == core::DisplayBlanksAs::Zero   ? 1
                 : *chart_.display_blanks_as == core::DisplayBlanksAs::Span ? 2
                                                                           : 0;
    }
    return r;
  }

  // --- texts and references ----------------------------------------------------------------------

  std::string fit(std::string_view text) {
    if (utf16_length(text) <= kMaxText) return std::string(text);
    ++losses_.texts_cut;
    return cut_to_utf16_units(text, kMaxText);
  }

  // The tokens of a reference; a reference without a sheet points into the
  // host sheet. None when the text is no reference BIFF8 can hold.
  std::optional<Bytes> reference(std::string_view text) const {
    if (text.starts_with("=")) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    Biff8FormulaPlace place;
    // The tab map is keyed by lower-case names, hence the folding. A host that is not in the map
    // leaves the place without its sheet.
    if (auto tab = in_.maps.sheet_tabs.find(ascii_to_lower(in_.host_sheet)); tab != in_.maps.sheet_tabs.end()) {
      place.sheet = tab->second;
    }
    auto f = compile_biff8_formula(text, in_.maps, formula::OperandClass::Reference, place);
    // An AI record takes the token bytes alone, so a formula that also needs the extra data of
    // rgcb cannot be a chart reference.
    if (f && f->rgcb.empty() && !f->rgce.empty()) {
      if (!starts_on_no_sheet(f->rgce)) {
        // The tokens must name sheet cells or be one defined name, which counts 0 points but is
        // still accepted. The size has to fit a 16-bit length.
        if (f->rgce.size() > 0xFFFF || (reference_points(f->rgce) == 0 && !single_name(f->rgce))) return std::nullopt;
        return std::move(f->rgce);
      }
      // The text is compiled a second time with the host sheet in front: A2:A10 on host Data
      // becomes Data!A2:A10. Just the front is qualified, so a union whose later areas name no
      // sheet counts 0 points and is refused.
      std::string qualified;
      if (formula::sheet_name_needs_quotes(in_.host_sheet)) {
        qualified = "'";
        // An apostrophe inside a quoted sheet name is doubled: Q1's becomes 'Q1''s'.
        for (char c : in_.host_sheet) qualified += c == '\'' ? std::string("''") : std::string(1, c);
        qualified += "'";
      } else {
        qualified = std::string(in_.host_sheet);
      }
      qualified += "!";
      qualified += text;
      auto q = compile_biff8_formula(qualified, in_.maps, formula::OperandClass::Reference, place);
      if (q && q->rgcb.empty() && reference_points(q->rgce) > 0) return std::move(q->rgce);
    }
    return std::nullopt;
  }

  // A title or a name that names a cell: read from one, or written as one.
  std::optional<Bytes> text_reference(const std::string& text, const std::optional<std::string>& cache) const {
    auto tokens = reference(text);
    if (!tokens) return std::nullopt;
    // A literal text that merely looks like a reference stays literal
    // unless it was read from a cell; a cell reference has sheet and "!".
    if (!cache && text.find('!') == std::string::npos) return std::nullopt;
    return tokens;
  }

  // AI for a text (a name or a title): literal with its SERIESTEXT, or a
  // reference followed by the text it showed.
  Result<void, XlsError> text_ai(Bytes& out, const std::string& text, const std::optional<std::string>& cache) {
    if (auto tokens = text_reference(text, cache)) {
      // AI type 2 is a reference and type 1 a literal. The SERIESTEXT belongs to the AI right
      // before it, so nothing may come between them.
      write_chart_ai(out, ChartAiRecord{0, 2, *tokens});
      if (cache) TABVELL_TRY_VOID(write_chart_series_text(out, fit(*cache)));
      return {};
    }
    write_chart_ai(out, ChartAiRecord{0, 1, {}});
    return write_chart_series_text(out, fit(text));
  }

  // A title of the chart (target 1) or of an axis (2 value, 3 category,
  // 7 series).
  Result<void, XlsError> title(Bytes& out, const std::string& text, const std::optional<std::string>& cache,
                               std::uint16_t target, bool upright) {
    ChartTextRecord t;
    if (upright) {
      t.flags = 0x0280;
      t.rotation = 90;
    }
    write_chart_text(out, t);
    write_chart_empty(out, kRecordBegin);
    write_chart_pos(out);
    TABVELL_TRY_VOID(text_ai(out, text, cache));
    // The link at the end of the block says what the text is a title of. Without it a reader could
    // not tell the chart's title from an axis's.
    write_chart_object_link(out, ChartObjectLinkRecord{target, 0, 0});
    write_chart_empty(out, kRecordEnd);
    return {};
  }

  // --- series ------------------------------------------------------------------------------------

  // A data reference as AI: its tokens, or literal values cached in the
  // series data; the count of its points.
  std::uint16_t data_ai(Bytes& out, std::uint8_t id, const core::DataReference* ref, std::size_t series,
                        std::uint16_t& type) {
    if (ref == nullptr) {
      write_chart_ai(out, ChartAiRecord{id, 0, {}});
      return 0;
    }
    if (ref->kind == core::DataReferenceKind::Formula) {
      if (auto tokens = reference(ref->formula)) {
        write_chart_ai(out, ChartAiRecord{id, 2, *tokens});
        cache_of(id, *ref, series);
        // The count comes from the reference and not from the cache, so a reference to nine cells
        // gives 9 even when nothing is cached. A defined name gives 0, as its size is not known
        // here.
        return static_cast<std::uint16_t>(std::min(reference_points(*tokens), kMaxPoints));
      }
      // A reference BIFF8 cannot hold goes, but the data it showed stays,
      // as the series' own.
      ++losses_.references_lost;
    }
    write_chart_ai(out, ChartAiRecord{id, 1, {}});
    const std::size_t n = cache_of(id, *ref, series);
    // 1 marks numbers and 3 texts. A reference that was lost keeps the type the caller set.
    if (ref->kind != core::DataReferenceKind::Formula) type = ref->kind == core::DataReferenceKind::Numbers ? 1 : 3;
    return static_cast<std::uint16_t>(n);
  }

  // The reference's literal or cached data, into the series data; the
  // count of its points. A gap is a blank cell: no record; a value that
  // shows an error keeps its error.
  std::size_t cache_of(std::uint8_t id, const core::DataReference& ref, std::size_t series) {
    // Ids other than 1 go to the categories; one_series passes 1 and 2.
    auto& cache = id == 1 ? values_ : categories_;
    if (!ref.numbers.empty() || ref.kind == core::DataReferenceKind::Numbers) {
      const std::size_t n = std::min(ref.numbers.size(), kMaxPoints);
      auto error = ref.errors.begin();
      for (std::size_t i = 0; i < n; ++i) {
        while (error != ref.errors.end() && error->first < i) ++error;
        // An error wins over the number at the same point. This applies to values alone; a
        // category at that point is stored as its number, or as a gap when it is NaN.
        if (id == 1 && error != ref.errors.end() && error->first == i) {
          cache.push_back({series, i, 0, {}, formula::error_token_code(error->second)});
        } else if (!std::isnan(ref.numbers[i])) {
          cache.push_back({series, i, ref.numbers[i], {}, {}});
        }
      }
      // Gaps are part of the count though they store nothing: {1, NaN, 3} returns 3 and stores
      // points 0 and 2. Without that the points after a gap would fall outside the series.
      return n;
    }
    const std::size_t n = std::min(ref.strings.size(), kMaxPoints);
    for (std::size_t i = 0; i < n; ++i) {
      if (!ref.strings[i].empty()) cache.push_back({series, i, 0, fit(ref.strings[i]), {}});
    }
    return n;
  }

  // Example: of three series, numbered 0 to 2, the second has a trendline and error bars on both
  // sides. The trendline then becomes series 3 and the two error sides 4 and 5, with parent index
  // 1. Plotted series must therefore be finished before the first extra is numbered.
  Result<void, XlsError> all_series(Bytes& out) {
    std::vector<std::pair<std::size_t, const core::DataSeries*>> with_extras;
    for (const Group& g : groups_) {
      for (std::size_t i = 0; i < g.series.size(); ++i) {
        const std::size_t index = g.first_series + i;
        TABVELL_TRY_VOID(one_series(out, g, *g.series[i], index));
        if (g.series[i]->trendline || g.series[i]->error_bars) with_extras.emplace_back(index, g.series[i]);
      }
    }
    // Trendlines and error bars are series of their own after the plotted
    // ones, each naming its parent.
    std::size_t next = series_count();
    for (const auto& [parent, s] : with_extras) {
      if (s->trendline) TABVELL_TRY_VOID(trend_series(out, parent, *s->trendline, next++));
      if (s->error_bars) {
        for (const ChartErrorBarRecord& side : error_sides(*s->error_bars)) {
          TABVELL_TRY_VOID(error_series(out, parent, side, next++));
        }
      }
    }
    return {};
  }

  // Counts the plotted series alone; trendlines and error bars are numbered from here on.
  std::size_t series_count() const {
    std::size_t n = 0;
    for (const Group& g : groups_) n += g.series.size();
    return n;
  }

  Result<void, XlsError> one_series(Bytes& out, const Group& g, const core::DataSeries& s, std::size_t index) {
    const bool xy = g.family == Family::Scatter;
    // The AI records are built in a buffer of their own because SERIES comes before them in the
    // stream but holds the counts and types that are known once they are built.
    Bytes ais;
    if (s.name) {
      TABVELL_TRY_VOID(text_ai(ais, *s.name, s.name_cache));
    } else {
      write_chart_ai(ais, ChartAiRecord{0, 0, {}});
    }
    ChartSeriesRecord record;
    // Categories count as texts (3) unless the chart is a scatter or bubble chart, whose x values
    // are numbers (1). data_ai may change this for literal data.
    record.categories_type = xy ? 1 : 3;
    record.values = data_ai(ais, 1, &s.values, index, record.values_type);
    // The values of a series are numeric whatever data_ai reported, so the type is set back here.
    record.values_type = 1;
    const core::DataReference* categories = s.categories ? &*s.categories : nullptr;
    record.categories = data_ai(ais, 2, categories, index, record.categories_type);
    write_chart_ai(ais, ChartAiRecord{3, 0, {}});
    write_chart_series(out, record);
    write_chart_empty(out, kRecordBegin);
    put_bytes(out, ais);
    series_format(out, g, s, index);
    for (const core::DataPoint& p : s.data_points) {
      if (p.index >= kMaxPoints) continue;
      // A point whose formats all say "automatic" has nothing of its own
      // to keep (a fill of a kind BIFF8 has no form for, say): no record,
      // as a reader would take none back.
      const ChartLineFormatRecord line = line_of(p.shape_properties, false);
      const ChartAreaFormatRecord area = area_of(p.shape_properties);
      const std::uint16_t explosion = static_cast<std::uint16_t>(std::min<std::uint32_t>(p.explosion.value_or(0), 400));
      if (explosion == 0 && line.automatic && area.automatic) continue;
      write_chart_data_format(out, ChartDataFormatRecord{static_cast<std::uint16_t>(p.index),
                                                         static_cast<std::uint16_t>(index),
                                                         static_cast<std::uint16_t>(index)});
      write_chart_empty(out, kRecordBegin);
      write_chart_line_format(out, line);
      write_chart_area_format(out, area);
      write_chart_u16(out, kRecordPieFormat, explosion);
      write_chart_empty(out, kRecordEnd);
    }
    // Names the chart group by its CHARTFORMAT number, which chart_group writes later; both come
    // from plan().
    write_chart_u16(out, kRecordSerToCrt, g.order);
    write_chart_empty(out, kRecordEnd);
    return {};
  }

  // The series' look: its line (none for scatter markers), fill, pie
  // explosion, smoothing, marker and data labels.
  void series_format(Bytes& out, const Group& g, const core::DataSeries& s, std::size_t index) {
    const auto idx = static_cast<std::uint16_t>(index);
    // Point number 0xFFFF makes the block apply to the series as a whole; one_series writes the
    // blocks of single points after it.
    write_chart_data_format(out, ChartDataFormatRecord{0xFFFF, idx, idx});
    write_chart_empty(out, kRecordBegin);
    write_chart_line_format(out, line_of(s.shape_properties, g.settings->chart_type.kind == K::ScatterMarkers));
    write_chart_area_format(out, area_of(s.shape_properties));
    write_chart_u16(out, kRecordPieFormat, static_cast<std::uint16_t>(std::min<std::uint32_t>(s.explosion.value_or(0), 400)));
    // Smoothing is asked for by the series or implied by the smooth scatter type, and either is
    // enough.
    if (s.smooth.value_or(false) || g.settings->chart_type.kind == K::ScatterSmooth) write_chart_u16(out, kRecordSerFmt, 1);
    if (s.marker && s.marker->symbol && *s.marker->symbol != core::MarkerSymbol::Auto &&
        *s.marker->symbol != core::MarkerSymbol::Picture) {
      ChartMarkerFormatRecord m;
      m.automatic = false;
      m.symbol = marker_code(*s.marker->symbol);
      // Marker sizes are points in the model and twentieths of a point in the record: the default
      // 5 becomes 100.
      m.size_twips = std::uint32_t{s.marker->size.value_or(5)} * 20;
      write_chart_marker_format(out, m);
    }
    // Labels of the series replace the group's as a whole, with no merging. A series whose labels
    // are all switched off thus gets no label record even when the group shows some.
    const std::optional<core::DataLabels>& labels = s.data_labels ? s.data_labels : g.settings->data_labels;
    if (labels) {
      ChartLabelRecord l;
      l.value = labels->show_value.value_or(false);
      l.percent = labels->show_percent.value_or(false);
      l.category = labels->show_category_name.value_or(false);
      l.bubble_size = labels->show_bubble_size.value_or(false);
      l.series_name = labels->show_series_name.value_or(false);
      if (l.any()) write_chart_attached_label(out, l);
    }
    write_chart_empty(out, kRecordEnd);
  }

  // A colour as BIFF8 stores it: red in the low byte, and the palette
  // entry the workbook's palette gave it.
  std::optional<std::pair<std::uint32_t, std::uint16_t>> colour(const std::string& hex) const {
    // Gives none for a text that is no colour, for a colour that is not plain RGB and for one the
    // palette has no entry for; the line or fill then stays automatic. FF8000 becomes 0x0080FF,
    // since red takes the low byte.
    const auto c = core::color_from_hex(hex);
    if (!c || (c->type != core::Color::Type::Rgb && c->type != core::Color::Type::Argb)) return std::nullopt;
    const std::uint16_t index = in_.palette.index(*c, 0);
    if (index == 0) return std::nullopt;
    return std::make_pair(std::uint32_t{c->r} | (std::uint32_t{c->g} << 8) | (std::uint32_t{c->b} << 16), index);
  }

  // The outline of a series or a point: automatic unless its properties
  // say otherwise; `none` for series that draw no line.
  ChartLineFormatRecord line_of(const std::optional<core::ChartShapeProperties>& sp, bool none) const {
    ChartLineFormatRecord line;
    const core::ChartLineProperties* l = sp && sp->line ? &*sp->line : nullptr;
    // Pattern 5 is no line. A series that draws none ends here, so a colour in its properties has
    // no effect.
    if (none || (l && l->no_fill)) {
      line.automatic = false;
      line.pattern = 5;
      line.weight = -1;
      return line;
    }
    // A line with a width but no usable colour stays automatic, and its width is dropped with it.
    if (!l || !l->color_hex) return line;
    const auto c = colour(*l->color_hex);
    if (!c) return line;
    line.automatic = false;
    line.rgb = c->first;
    line.color_index = c->second;
    // Hairline up to a quarter point, then narrow, medium and wide.
    const double points = static_cast<double>(l->width.value_or(12700)) / 12700.0;
    line.weight = points <= 0.25 ? -1 : points <= 1.0 ? 0 : points <= 2.25 ? 1 : 2;
    return line;
  }

  // No fill wins over a solid colour when both are given. A colour without a BIFF8 form leaves the
  // area automatic, which lets one_series skip a point that has nothing else of its own.
  ChartAreaFormatRecord area_of(const std::optional<core::ChartShapeProperties>& sp) const {
    ChartAreaFormatRecord area;
    if (!sp) return area;
    if (sp->no_fill) {
      area.automatic = false;
      area.pattern = 0;
    } else if (sp->solid_fill_hex) {
      if (const auto c = colour(*sp->solid_fill_hex)) {
        area.automatic = false;
        area.foreground = c->first;
        area.foreground_index = c->second;
        area.background = 0xFFFFFF;
        area.background_index = 9;  // white
      }
    }
    return area;
  }

  // An auxiliary series: SERIES with empty data, its name, its parent.
  Result<void, XlsError> aux_series_head(Bytes& out, const std::optional<std::string>& name) {
    write_chart_series(out, ChartSeriesRecord{});
    write_chart_empty(out, kRecordBegin);
    if (name) {
      write_chart_ai(out, ChartAiRecord{0, 1, {}});
      TABVELL_TRY_VOID(write_chart_series_text(out, fit(*name)));
    } else {
      write_chart_ai(out, ChartAiRecord{0, 0, {}});
    }
    // Values, categories and the last link are literals with no data, since readers work the curve
    // or bars out from the parent.
    for (std::uint8_t id = 1; id <= 3; ++id) write_chart_ai(out, ChartAiRecord{id, 1, {}});
    return {};
  }

  void aux_series_tail(Bytes& out, std::size_t parent, std::size_t index) {
    const auto idx = static_cast<std::uint16_t>(index);
    write_chart_data_format(out, ChartDataFormatRecord{0xFFFF, idx, idx});
    write_chart_empty(out, kRecordBegin);
    write_chart_line_format(out, {});
    write_chart_area_format(out, {});
    write_chart_u16(out, kRecordPieFormat, 0);
    // Without this record a reader would give the extra series markers of its own.
    ChartMarkerFormatRecord none;
    none.automatic = false;
    write_chart_marker_format(out, none);
    write_chart_empty(out, kRecordEnd);
    // Parents are counted from 1 here while series indices start at 0: parent index 1 is written
    // as 2.
    write_chart_u16(out, kRecordSerParent, static_cast<std::uint16_t>(parent + 1));
  }

  Result<void, XlsError> trend_series(Bytes& out, std::size_t parent, const core::Trendline& t, std::size_t index) {
    TABVELL_TRY_VOID(aux_series_head(out, t.name));
    aux_series_tail(out, parent, index);
    ChartTrendRecord r;
    using T = core::TrendlineType;
    switch (t.trendline_type) {
      case T::Linear: r.kind = 0, r.order = 1; break;
      // A straight line is a polynomial of order 1, so both share kind 0. An order of 9 is held to
      // 6, and an unset one becomes 2.
      case T::Polynomial: r.kind = 0, r.order = static_cast<std::uint8_t>(std::clamp<std::uint32_t>(t.order.value_or(2), 2, 6)); break;
      case T::Exponential: r.kind = 1; break;
      case T::Logarithmic: r.kind = 2; break;
      case T::Power: r.kind = 3; break;
      // The averaging period shares the order field. That is one byte, so 300 becomes 255 instead
      // of wrapping to 44.
      case T::MovingAverage: r.kind = 4, r.order = static_cast<std::uint8_t>(std::clamp<std::uint32_t>(t.period.value_or(2), 2, 255)); break;
    }
    r.intercept = t.intercept;
    r.equation = t.display_equation.value_or(false);
    r.r_squared = t.display_r_squared.value_or(false);
    r.forward = t.forward.value_or(0);
    r.backward = t.backward.value_or(0);
    write_chart_trend(out, r);
    write_chart_empty(out, kRecordEnd);
    return {};
  }

  // BIFF8 keeps the plus and minus sides as separate series, so error bars on both sides give two
  // records that differ in `side` alone; error_series turns each into a series.
  static std::vector<ChartErrorBarRecord> error_sides(const core::ErrorBars& e) {
    ChartErrorBarRecord r;
    using V = core::ErrorValueType;
    switch (e.value_type) {
      case V::Percentage: r.source = 1; break;
      case V::FixedValue: r.source = 2; break;
      case V::StandardDeviation: r.source = 3; break;
      case V::Custom: r.source = 4; break;
      case V::StandardError: r.source = 5; break;
    }
    // Standard deviation bars without a value span one deviation; the other sources fall back to
    // 0.
    r.value = e.value.value_or(e.value_type == V::StandardDeviation ? 1.0 : 0.0);
    r.end_cap = !e.no_end_cap.value_or(false);
    const bool y = e.direction == core::ErrorDirection::Y;
    std::vector<ChartErrorBarRecord> out;
    if (e.bar_type != core::ErrorBarType::Minus) {
      // Sides are 1 and 2 for plus and minus along x, 3 and 4 along y. A direction other than Y is
      // taken as x.
      r.side = y ? 3 : 1;
      out.push_back(r);
    }
    if (e.bar_type != core::ErrorBarType::Plus) {
      r.side = y ? 4 : 2;
      out.push_back(r);
    }
    return out;
  }

  Result<void, XlsError> error_series(Bytes& out, std::size_t parent, const ChartErrorBarRecord& side, std::size_t index) {
    TABVELL_TRY_VOID(aux_series_head(out, std::nullopt));
    aux_series_tail(out, parent, index);
    write_chart_error_bar(out, side);
    write_chart_empty(out, kRecordEnd);
    return {};
  }

  // --- axes and chart groups --------------------------------------------------------------------------

  Result<void, XlsError> axis_parent(Bytes& out, std::uint16_t ag) {
    write_chart_u16(out, kRecordAxisParent, ag);
    write_chart_empty(out, kRecordBegin);
    write_chart_pos(out);
    const Group* first = nullptr;
    for (const Group& g : groups_) {
      if (g.axis_group == ag) {
        first = &g;
        break;
      }
    }
    const bool has_axes = first && first->family != Family::Pie;
    if (has_axes) {
      const bool xy = first->family == Family::Scatter;
      const bool horizontal = first->family == Family::Bar && is_horizontal(first->settings->chart_type.kind);
      const bool three_d = first->settings->is_3d;
      AxisSet& set = axes_[ag];
      // A series axis is needed if the chart has one or the form implies it: surfaces, and lines
      // or areas in 3-D. A 3-D bar chart gets one just when the model has it, which is also what
      // view_3d looks at.
      const bool series_axis = set.axes[2].has_value() || first->family == Family::Surface ||
                               (three_d && (first->family == Family::Line || first->family == Family::Area));
      axis(out, 0, set.axes[0], xy, *first);
      axis(out, 1, set.axes[1], true, *first);
      if (series_axis && !xy) axis(out, 2, set.axes[2], false, *first);
      // The titles of the axes: the vertical one reads upwards.
      for (std::size_t kind = 0; kind < 3; ++kind) {
        if (!set.axes[kind] || !set.axes[kind]->title) continue;
        // Object link targets do not follow the axis kinds: kind 0 is target 3, kind 1 is target 2
        // and the series axis is 7.
        const std::uint16_t target = kind == 0 ? 3 : kind == 1 ? 2 : 7;
        // On horizontal bar charts the category axis is the upright one, so the turned title
        // changes sides with it.
        const bool vertical = kind == 1 ? !horizontal : kind == 0 ? horizontal : false;
        TABVELL_TRY_VOID(title(out, *set.axes[kind]->title, std::nullopt, target, vertical));
      }
      // Both axis groups share one plot area, so it is written with the primary group alone.
      if (ag == 0) {
        write_chart_empty(out, kRecordPlotArea);
        frame(out, false);
      }
    }
    bool legend_written = false;
    for (const Group& g : groups_) {
      if (g.axis_group != ag) continue;
      // The legend sits inside the first chart group of the primary axes and covers the whole
      // chart; with the flag passed on to more groups it would be repeated.
      chart_group(out, g, !legend_written && ag == 0);
      legend_written = true;
    }
    write_chart_empty(out, kRecordEnd);
    return {};
  }

  static bool is_horizontal(K k) { return k == K::BarClustered || k == K::BarStacked || k == K::BarPercentStacked; }

  // One axis: kind 0 category (or x), 1 value (or y), 2 series; `values`
  // for an axis scaled by values.
  void axis(Bytes& out, std::uint16_t kind, const std::optional<core::Axis>& given, bool values, const Group& g) {
    // An axis the model does not give is still written, with default settings, because the group
    // needs it.
    const core::Axis a = given.value_or(core::Axis{});
    write_chart_u16(out, kRecordAxis, kind);
    write_chart_empty(out, kRecordBegin);
    if (values) {
      ChartValueRangeRecord r;
      // A limit that is set, zero included, clears its automatic flag; the number alone would be
      // ignored as long as the flag stood.
      if (a.minimum) r.auto_min = false, r.min = *a.minimum;
      if (a.maximum) r.auto_max = false, r.max = *a.maximum;
      if (a.major_unit) r.auto_major = false, r.major = *a.major_unit;
      if (a.minor_unit) r.auto_minor = false, r.minor = *a.minor_unit;
      r.max_cross = a.crosses == core::AxisCrosses::Max;
      write_chart_value_range(out, r);
    } else {
      ChartCatSerRangeRecord r;
      // Whether the value axis crosses between categories is the value
      // axis's setting in the model.
      const std::optional<core::Axis>& value_axis = axes_[g.axis_group].axes[1];
      const auto between = value_axis ? value_axis->cross_between : std::nullopt;
      // When the value axis does not say, the axis crosses between categories, except for area
      // charts, which then start right on the axis.
      r.between = between ? *between == core::CrossBetween::Between : g.family != Family::Area;
      r.max_cross = a.crosses == core::AxisCrosses::Max;
      write_chart_cat_ser_range(out, r);
      // The extension record goes with the category axis; a series axis has none.
      if (kind == 0) write_chart_axcext(out);
    }
    const bool hidden = a.delete_.value_or(false);
    ChartTickRecord tick;
    tick.major = a.major_tick_mark ? tick_code(*a.major_tick_mark) : 2;
    tick.minor = a.minor_tick_mark ? tick_code(*a.minor_tick_mark) : 0;
    tick.labels = a.label_position ? label_code(*a.label_position) : 3;
    // A deleted axis also hides its labels, unless a label position was given explicitly.
    if (hidden && !a.label_position) tick.labels = 0;
    write_chart_tick(out, tick);
    // An AXISLINE says which line the LINEFORMAT right after it describes: 0 the axis itself, 1
    // the major and 2 the minor gridlines. Each pair must stay together.
    write_chart_u16(out, kRecordAxisLine, 0);
    ChartLineFormatRecord line;
    line.axis_on = !hidden;
    if (hidden) line.automatic = false, line.pattern = 5, line.weight = -1;
    write_chart_line_format(out, line);
    if (a.major_gridlines) {
      write_chart_u16(out, kRecordAxisLine, 1);
      write_chart_line_format(out, {});
    }
    if (a.minor_gridlines) {
      write_chart_u16(out, kRecordAxisLine, 2);
      write_chart_line_format(out, {});
    }
    write_chart_empty(out, kRecordEnd);
  }

  // Writes the CHARTFORMAT block: the record of the type, the 3-D view, the legend, the up and
  // down bars and the extra lines. Settings outside BIFF8's ranges are pulled to the nearest limit
  // before they are narrowed to 16 bits.
  void chart_group(Bytes& out, const Group& g, bool with_legend) {
    const core::ChartTypeSettings& s = *g.settings;
    const K kind = s.chart_type.kind;
    write_chart_format(out, ChartFormatRecord{s.vary_colors.value_or(g.family == Family::Pie), g.order});
    write_chart_empty(out, kRecordBegin);
    switch (g.family) {
      case Family::Bar: {
        ChartBarRecord r;
        r.horizontal = is_horizontal(kind);
        r.stacked = stacked(s);
        r.percent = percent(s);
        r.gap = static_cast<std::uint16_t>(std::min<std::uint32_t>(s.gap_width.value_or(150), 500));
        // Stacked bars must overlap fully to form one column, so an unset overlap becomes 100 for
        // them and 0 for clustered bars.
        r.overlap = static_cast<std::int16_t>(std::clamp<std::int32_t>(s.overlap.value_or(r.stacked ? 100 : 0), -100, 100));
        write_chart_bar(out, r);
        break;
      }
      case Family::Line: write_chart_stacking(out, kRecordLine, {stacked(s), percent(s)}); break;
      case Family::Area: write_chart_stacking(out, kRecordArea, {stacked(s), percent(s)}); break;
      case Family::Pie: {
        ChartPieRecord r;
        r.first_angle = static_cast<std::uint16_t>(std::min<std::uint32_t>(s.first_slice_angle.value_or(0), 360));
        // The hole size makes a pie a doughnut, so it is set for that kind alone; it is held
        // between 10 and 90 percent.
        if (kind == K::Doughnut) r.donut = static_cast<std::uint16_t>(std::clamp<std::uint32_t>(s.hole_size.value_or(50), 10, 90));
        write_chart_pie(out, r);
        break;
      }
      case Family::Scatter: {
        ChartScatterRecord r;
        r.bubbles = kind == K::Bubble;
        r.bubble_ratio = static_cast<std::uint16_t>(std::min<std::uint32_t>(s.bubble_scale.value_or(100), 300));
        r.show_negative_bubbles = s.show_negative_bubbles.value_or(false);
        write_chart_scatter(out, r);
        break;
      }
      case Family::Radar:
        write_chart_u16(out, s.radar_style == std::optional<std::string>("filled") ? kRecordRadarArea : kRecordRadar, 1);
        break;
      case Family::Surface: write_chart_u16(out, kRecordSurf, s.wireframe.value_or(false) ? 0 : 1); break;
    }
    if (s.is_3d || g.family == Family::Surface) view_3d(out, g);
    if (with_legend && chart_.legend) legend(out, *chart_.legend);
    // Up and down bars join a group's first and last series; only between
    // open and close prices (four series and more) do readers keep a line
    // chart with high-low lines as a stock chart once they are there.
    const bool drop_bars = s.up_down_bars && s.series.size() >= 4;
    if (s.up_down_bars && !drop_bars) ++losses_.bars_left_out;
    if (drop_bars) {
      // The record comes twice, once for the up bars and once for the down bars, both with the
      // same gap width.
      for (int i = 0; i < 2; ++i) {
        write_chart_u16(out, kRecordDropBar, static_cast<std::uint16_t>(std::min<std::uint32_t>(s.up_down_bars->gap_width.value_or(150), 500)));
        write_chart_empty(out, kRecordBegin);
        write_chart_line_format(out, {});
        write_chart_area_format(out, {});
        write_chart_empty(out, kRecordEnd);
      }
    }
    const std::pair<const std::optional<core::ChartLines>*, std::uint16_t> lines[] = {
        {&s.drop_lines, 0}, {&s.high_low_lines, 1}, {&s.series_lines, 2}};
    for (const auto& [l, id] : lines) {
      // A stock chart's high-low lines are what makes it one.
      if (!*l && !(id == 1 && kind == K::Stock && !drop_bars)) continue;
      write_chart_u16(out, kRecordCrtLine, id);
      write_chart_line_format(out, {});
    }
    write_chart_empty(out, kRecordEnd);
  }

  // Unset angles get defaults by family: a pie is seen from 30 degrees up without rotation, other
  // charts from 15 degrees up and turned by 20. A negative rotation becomes 0.
  void view_3d(Bytes& out, const Group& g) {
    Chart3dRecord r;
    const bool pie = g.family == Family::Pie;
    const core::View3D v = chart_.view_3d.value_or(core::View3D{});
    r.rotation = static_cast<std::uint16_t>(std::clamp<std::int32_t>(v.rotate_y.value_or(pie ? 0 : 20), 0, 360));
    r.elevation = static_cast<std::int16_t>(std::clamp<std::int32_t>(v.rotate_x.value_or(pie ? 30 : 15), -90, 90));
    r.depth = static_cast<std::uint16_t>(std::clamp<std::uint32_t>(v.depth_percent.value_or(100), 20, 2000));
    r.height = static_cast<std::uint16_t>(std::clamp<std::uint32_t>(v.height_percent.value_or(100), 5, 500));
    r.distance = static_cast<std::uint16_t>(std::min<std::uint32_t>(v.perspective.value_or(30), 100));
    // Right-angled axes exclude perspective. They are the default except for pies, so a chart that
    // says nothing is drawn without perspective.
    r.perspective = !v.right_angle_axes.value_or(!pie);
    // 3-D bars without a series axis stand side by side; with one they are lined up in depth.
    r.clustered = g.family == Family::Bar && !axes_[g.axis_group].axes[2];
    r.not_pie = !pie;
    write_chart_3d(out, r);
  }

  void legend(Bytes& out, const core::Legend& l) {
    ChartLegendRecord r;
    r.dock = dock_code(l.position);
    // A legend at a side or in the corner lists its entries in a column, one at the top or bottom
    // in a row.
    r.vertical = l.position == core::LegendPosition::Right || l.position == core::LegendPosition::Left ||
                 l.position == core::LegendPosition::TopRight;
    write_chart_legend(out, r);
    write_chart_empty(out, kRecordBegin);
    write_chart_pos(out);
    ChartTextRecord t;
    t.flags = 0x00B0;  // the legend's own generated text
    write_chart_text(out, t);
    write_chart_empty(out, kRecordBegin);
    write_chart_pos(out);
    write_chart_ai(out, ChartAiRecord{0, 0, {}});
    write_chart_empty(out, kRecordEnd);
    // The legend gets the automatic border and fill, like the chart area.
    frame(out, true);
    write_chart_empty(out, kRecordEnd);
  }

  // --- literal data ------------------------------------------------------------------------------

  struct Cached {
    std::size_t series = 0, point = 0;
    double number = 0;
    std::optional<std::string> text;
    std::optional<std::uint8_t> error;  // the error's BIFF code
  };

  // Writes the gathered points as cells of a small sheet, with the point as row and the series as
  // column. This has to run after all_series, which gathers them.
  void series_data(Bytes& out) {
    // One past the highest stored point. Gaps store nothing, so blank points at the end do not add
    // rows.
    std::size_t rows = 0;
    for (const auto* list : {&values_, &categories_}) {
      for (const Cached& c : *list) rows = std::max(rows, c.point + 1);
    }
    Bytes dims;
    put_u32(dims, 0);
    put_u32(dims, static_cast<std::uint32_t>(rows));
    put_u16(dims, 0);
    put_u16(dims, static_cast<std::uint16_t>(std::min<std::size_t>(series_count(), 0xFFFF)));
    put_u16(dims, 0);
    write_record(out, kRecordDimensions, dims);
    // The blocks come as categories (2), values (1) and a third index that has no data. The index
    // record before each block tells a reader which one the cells belong to, since the cells
    // themselves do not.
    const std::pair<std::uint16_t, const std::vector<Cached>*> blocks[] = {{2, &categories_}, {1, &values_}, {3, nullptr}};
    for (const auto& [index, list] : blocks) {
      write_chart_u16(out, kRecordSiIndex, index);
      if (!list) continue;
      for (const Cached& c : *list) {
        Bytes b;
        put_u16(b, static_cast<std::uint16_t>(c.point));
        put_u16(b, static_cast<std::uint16_t>(c.series));
        put_u16(b, 0);
        if (c.text) {
          (void)write_xl_unicode_string(b, *c.text);
          write_record(out, kRecordLabel, b);
        } else if (c.error) {
          b.push_back(*c.error);
          // The second byte marks the first one as an error code; with 0 it would be read as a
          // boolean.
          b.push_back(1);
          write_record(out, kRecordBoolErr, b);
        } else {
          put_f64(b, c.number);
          write_record(out, kRecordNumber, b);
        }
      }
    }
  }

  const ChartSubstreamInput& in_;
  const core::Chart& chart_;
  ChartWriteLosses& losses_;
  std::vector<Group> groups_;
  // Indexed by axis group. The second set stays unused when the chart has no secondary group.
  std::array<AxisSet, 2> axes_;
  // Filled by cache_of while the series are written and read once by series_data.
  std::vector<Cached> values_, categories_;
};

}  // namespace

// Must agree with plan(): one type with a family is enough for the plan to keep a group, so a
// chart accepted here does not fail for want of a chart type.
bool chart_has_xls_form(const core::Chart& chart) {
  if (chart.type_groups.empty()) return family_of(chart.chart_type.kind).has_value();
  return std::any_of(chart.type_groups.begin(), chart.type_groups.end(),
                     [](const core::ChartTypeGroup& g) { return family_of(g.chart_type.kind).has_value(); });
}

// Appends to `out` and adds to `losses`, and sets neither back, so one set of counters can gather
// the losses of several charts.
Result<void, XlsError> write_chart_substream(Bytes& out, const ChartSubstreamInput& in, ChartWriteLosses& losses) {
  ChartWriter writer(in, losses);
  return writer.write(out);
}

// Logs one line for each kind of loss that occurred and none for a chart written in full.
void warn_about_chart_losses(std::string_view sheet, const ChartWriteLosses& l) {
  const std::pair<std::size_t, const char*> losses[] = {
      {l.texts_cut, " chart titles or names were cut to 255 characters"},
      {l.references_lost, " chart data references have no XLS form and were left out"},
      {l.groups_left_out, " chart types of combination charts have no XLS form and were left out"},
      {l.bars_left_out, " up and down bars of charts with fewer than four series were left out"},
      {l.series_left_out, " chart series past the 255 of a chart were left out"}};
  for (const auto& [n, text] : losses) {
    if (n > 0) TABVELL_LOG(LogLevel::kWarn, kXlsWriterLogTarget, "sheet '" + std::string(sheet) + "': " + std::to_string(n) + text);
  }
}

// Passes on the fill and line colours of series and points, which are what area_of and line_of
// later look up in the palette. A colour without a palette entry is written as automatic, so the
// palette has to learn of them before the chart is written. The same colour may be passed more
// than once.
void note_chart_colours(const core::Chart& chart, const std::function<void(const core::Color&)>& note) {
  const auto shape = [&](const std::optional<core::ChartShapeProperties>& sp) {
    if (!sp) return;
    for (const std::optional<std::string>* hex : {&sp->solid_fill_hex, sp->line ? &sp->line->color_hex : nullptr}) {
      if (hex && *hex) {
        if (auto c = core::color_from_hex(**hex)) note(*c);
      }
    }
  };
  const auto settings = [&](const core::ChartTypeSettings& g) {
    for (const core::DataSeries& s : g.series) {
      shape(s.shape_properties);
      for (const core::DataPoint& p : s.data_points) shape(p.shape_properties);
    }
  };
  // The chart's own series come first, then those of its type groups; for a chart that uses one of
  // the two the other adds nothing.
  settings(chart);
  for (const core::ChartTypeGroup& g : chart.type_groups) settings(g);
}

// Null for an index past the end, for a sheet without a chart and for a chart with no type BIFF8
// can hold, so callers need one check for these cases.
const core::Chart* xls_chartsheet_chart(const core::Workbook& workbook, std::size_t chartsheet) {
  if (chartsheet >= workbook.chartsheets().size()) return nullptr;
  const core::Chart* chart = workbook.chartsheets()[chartsheet].chart.as<core::Chart>();
  return chart && chart_has_xls_form(*chart) ? chart : nullptr;
}

Result<void, XlsError> write_chart_sheet(const XlsWriteContext& ctx, std::size_t chartsheet, Bytes& out) {
  const core::Chart* chart = xls_chartsheet_chart(*ctx.workbook, chartsheet);
  if (!chart) return Err(XlsError::InvalidFormat("chart sheet has no chart BIFF8 can hold"));
  // A chart sheet has no cells, so references without a sheet are read as pointing into the first
  // worksheet that is written. With no worksheets the host name is empty.
  const std::string_view host = ctx.sheets.empty() ? std::string_view() : ctx.workbook->worksheets()[ctx.sheets.front()].name;
  const core::ChartSheet& sheet = ctx.workbook->chartsheets()[chartsheet];
  // The chart's series data as the cells hold it.
  ChartSubstreamInput in{ctx.plan.charts.for_save(*chart), kChartSheetWidth, kChartSheetHeight, host, ctx.maps,
                         ctx.palette, true, false,
                         sheet.page_setup ? &*sheet.page_setup : nullptr, sheet.zoom, sheet.zoom_to_fit,
                         sheet.code_name ? &*sheet.code_name : nullptr};
  // A chart sheet is never the active tab: that one is a worksheet.
  ChartWriteLosses losses;
  // The losses are logged after a successful write; on an error the function returns here and the
  // error is all the caller gets.
  TABVELL_TRY_VOID(write_chart_substream(out, in, losses));
  warn_about_chart_losses(ctx.workbook->chartsheets()[chartsheet].name, losses);
  return {};
}

}  // namespace tabvell::xls

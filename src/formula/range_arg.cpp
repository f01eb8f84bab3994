// Range arguments read in place, and the area lists of references.
#include <algorithm>

#include "core/rich_text.h"
#include "core/workbook.h"
#include "formula/call_args.h"
#include "formula/eval_internal.h"

namespace tabvell::formula {
namespace {

// For a string or an array the element borrows from `v`: `text` views its characters and `nested`
// points at `v` itself, so `v` must outlive the element.
Element element_of(const FormulaValue& v) {
  Element e;
  e.kind = v.kind();
  switch (v.kind()) {
    case FormulaValue::Kind::Number: e.number = v.as_number(); break;
    case FormulaValue::Kind::String: e.text = v.as_string(); break;
    case FormulaValue::Kind::Boolean: e.boolean = v.as_boolean(); break;
    case FormulaValue::Kind::Error: e.error = v.as_error(); break;
    case FormulaValue::Kind::Array: e.nested = &v; break;
    case FormulaValue::Kind::Empty: break;
  }
  return e;
}

// A stored cell as an element; rich text is joined into `buffer`, which
// must outlive the visit. False for an empty cell.
bool cell_element(const core::CellValue& v, Element& e, std::string& buffer) {
  using K = core::CellValueKind;
  switch (v.kind()) {
    case K::Number:
      e.kind = FormulaValue::Kind::Number;
      e.number = v.as_number();
      return true;
    case K::Text:
      e.kind = FormulaValue::Kind::String;
      e.text = v.text_view();
      return true;
    case K::Boolean:
      e.kind = FormulaValue::Kind::Boolean;
      e.boolean = v.as_boolean();
      return true;
    case K::Error:
      e.kind = FormulaValue::Kind::Error;
      e.error = v.as_error();
      return true;
    case K::RichText:
      buffer = core::rich_text_plain(v.rich_runs());
      e.kind = FormulaValue::Kind::String;
      e.text = buffer;
      return true;
    case K::Empty:
    // for_each swaps a spill target for its evaluated value before calling this, so one that still
    // arrives here is skipped like an empty cell.
    case K::SpillTarget: return false;
  }
  return false;
}

}  // namespace

// --- AreaList -----------------------------------------------------------------

void AreaList::push_back(const core::SheetRange& a) {
  // A single area lives in first_ alone. The second push copies first_ into more_, which from then
  // on holds the whole list in order: after A, B and C, more_ is {A, B, C} and size_ is 3.
  if (size_ == 0) {
    first_ = a;
  } else {
    if (size_ == 1) more_.push_back(first_);
    more_.push_back(a);
  }
  ++size_;
}

void AreaList::append(const AreaList& o) {
  for (const core::SheetRange& a : o) push_back(a);
}

// --- Element --------------------------------------------------------------------

FormulaValue Element::to_value() const {
  switch (kind) {
    case FormulaValue::Kind::Number: return FormulaValue::number(number);
    // The view is copied into a string of its own, so the value may be kept after the visit, when
    // the buffer behind `text` is reused.
    case FormulaValue::Kind::String: return FormulaValue::string(std::string(text));
    case FormulaValue::Kind::Boolean: return FormulaValue::boolean(boolean);
    case FormulaValue::Kind::Error: return FormulaValue::error(error);
    case FormulaValue::Kind::Array: return *nested;
    case FormulaValue::Kind::Empty: return FormulaValue::empty();
  }
  return FormulaValue::empty();
}

// --- RangeArg ---------------------------------------------------------------------

RangeArg RangeArg::of_value(FormulaValue v) {
  RangeArg r;
  r.value_ = std::move(v);
  return r;
}

RangeArg RangeArg::of_areas(AreaList areas, const EvalContext& ctx) {
  RangeArg r;
  r.areas_ = std::move(areas);
  // Only the address is kept: the context must outlive the RangeArg, which reads cells through it
  // later.
  r.ctx_ = &ctx;
  return r;
}

bool RangeArg::from_reference() const {
  // An array value also counts when it still carries the range it was read from.
  return is_reference() || (value_.is_array() && value_.as_array().source().has_value());
}

std::optional<core::SheetRange> RangeArg::source() const {
  // A list of several areas has no single rectangle to report, so the area is given only when it
  // stands alone.
  if (areas_.size() == 1) return areas_[0];
  if (value_.is_array()) return value_.as_array().source();
  return std::nullopt;
}

// rows(), cols() and at() go by the first area only, while size() and for_each take in the whole
// list. Callers check is_reference() first, since areas_[0] must exist.
std::optional<core::SheetRange> RangeArg::used_first() const { return detail::clip_to_used(*ctx_, areas_[0]); }

std::uint64_t RangeArg::rows() const {
  if (is_reference()) {
    const auto u = used_first();
    return u ? u->rows() : 0;
  }
  return value_.is_array() ? value_.as_array().rows() : 1;
}

std::uint64_t RangeArg::cols() const {
  if (is_reference()) {
    const auto u = used_first();
    return u ? u->cols() : 0;
  }
  return value_.is_array() ? value_.as_array().cols() : 1;
}

std::uint64_t RangeArg::size() const {
  if (is_reference()) {
    std::uint64_t n = 0;
    for (const core::SheetRange& a : areas_) {
      // Each area is clipped and counted by itself, so overlapping cells count twice: clipped
      // areas of 3x2 and 4x1 give 10.
      if (auto u = detail::clip_to_used(*ctx_, a)) n += u->rows() * u->cols();
    }
    return n;
  }
  if (!value_.is_array()) return 1;
  return value_.as_array().size();
}

FormulaValue RangeArg::at(std::uint64_t row, std::uint64_t col) const {
  if (is_reference()) {
    const auto u = used_first();
    // Outside the clipped area a reference reads as empty, whereas a position outside an array or
    // a single value gives #N/A.
    if (!u || row >= u->rows() || col >= u->cols()) return FormulaValue::empty();
    return read_cell_at(*ctx_, u->sheet, static_cast<std::uint32_t>(u->range.start.row + row),
                        static_cast<std::uint16_t>(u->range.start.col + col));
  }
  if (value_.is_array()) {
    const FormulaValue* x = value_.as_array().at(row, col);
    return x ? *x : FormulaValue::error(CellError::Na);
  }
  return row == 0 && col == 0 ? value_ : FormulaValue::error(CellError::Na);
}

// Calls `f` for the non-empty elements and returns false only if `f` stopped the walk. Without a
// workbook there is nothing to visit, which counts as a completed walk.
bool RangeArg::for_each(FunctionRef<bool(const Element&)> f) const {
  if (is_reference()) {
    const core::Workbook* wb = ctx_->workbook;
    if (!wb) return true;
    std::string buffer;
    for (std::uint32_t ai = 0; ai < areas_.size(); ++ai) {
      const core::SheetRange& a = areas_[ai];
      const core::Worksheet* ws = wb->worksheet(a.sheet);
      if (!ws) continue;
      const bool go_on = ws->cells_in_rect(a.range, [&](std::uint32_t row, std::uint16_t col,
                                                        const core::CellValue& v) {
        Element e;
        // Positions count from the start of the area as written, not as clipped; `area` tells
        // apart equal positions in different areas.
        e.row = row - a.range.start.row;
        e.col = static_cast<std::uint32_t>(col - a.range.start.col);
        e.area = ai;
        if (v.is_spill_target()) {
          // A spilled cell stands for an element of its source's array.
          const core::CellValue spilled = ws->evaluation_value_at(row, col);
          // Returning true from the callback passes over an empty cell without ending the walk.
          if (!cell_element(spilled, e, buffer)) return true;
          return f(e);  // `spilled` holds the text for the visit
        }
        if (!cell_element(v, e, buffer)) return true;
        return f(e);
      });
      // A stop asked for by `f` inside one area also leaves out the areas after it.
      if (!go_on) return false;
    }
    return true;
  }
  if (value_.is_array()) {
    const FormulaArray& a = value_.as_array();
    for (std::size_t i = 0; i < a.rows(); ++i) {
      const auto row = a.row(i);
      for (std::size_t k = 0; k < row.size(); ++k) {
        // Skipped elements still use up their position: a row of 1, empty, 3 is visited at columns
        // 0 and 2.
        if (row[k].is_empty()) continue;
        Element e = element_of(row[k]);
        e.row = static_cast<std::uint32_t>(i);
        e.col = static_cast<std::uint32_t>(k);
        if (!f(e)) return false;
      }
    }
    return true;
  }
  // An empty single value is not visited, although size() reports 1 for it.
  if (value_.is_empty()) return true;
  return f(element_of(value_));
}

FormulaValue RangeArg::to_value() const {
  if (is_reference()) return detail::areas_value(*ctx_, areas_);
  return value_;
}

}  // namespace tabvell::formula

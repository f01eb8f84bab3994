// CellValue: the value of one cell: empty, boolean, number, shared text,
// error, a spill target (an element of a neighbouring formula's array result)
// or rich text. Kept to 16 bytes because cell values are the most numerous
// objects of the system: text is one reference-counted pointer and rich text
// sits behind one owning pointer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "core/cell_error_text.h"
#include "core/rich_text.h"
#include "core/shared_text.h"

namespace tabvell::core {

// The kind codes are shared with the Python layer, the readers and writers.
enum class CellValueKind : std::uint8_t {
  Empty = 0,
  Boolean = 1,
  Number = 2,
  Text = 3,
  Error = 4,
  SpillTarget = 5,
  RichText = 6,
};

// The payload of a SpillTarget value: the spill source's position and this
// cell's offset from it.
struct SpillTargetRef {
  std::uint32_t source_row = 0;
  std::uint16_t source_col = 0;
  std::uint32_t row_offset = 0;
  std::uint16_t col_offset = 0;

  friend bool operator==(const SpillTargetRef&, const SpillTargetRef&) = default;
};

class CellValue {
 public:
  using Kind = CellValueKind;

  CellValue() noexcept { u_.number = 0; }
  CellValue(const CellValue& o) { copy_from(o); }
  CellValue(CellValue&& o) noexcept : kind_(o.kind_), col_a_(o.col_a_), col_b_(o.col_b_), u_(o.u_) {
    o.kind_ = Kind::Empty;
  }
  CellValue& operator=(const CellValue& o) {
    if (this != &o) {
      CellValue tmp(o);
      *this = std::move(tmp);
    }
    return *this;
  }
  CellValue& operator=(CellValue&& o) noexcept {
    if (this != &o) {
      destroy();
      kind_ = o.kind_, col_a_ = o.col_a_, col_b_ = o.col_b_, u_ = o.u_;
      o.kind_ = Kind::Empty;
    }
    return *this;
  }
  ~CellValue() { destroy(); }

  static CellValue boolean(bool b) {
    CellValue v;
    v.kind_ = Kind::Boolean;
    v.u_.boolean = b;
    return v;
  }
  static CellValue number(double x) {
    CellValue v;
    v.kind_ = Kind::Number;
    v.u_.number = x;
    return v;
  }
  static CellValue text(SharedText t) {
    CellValue v;
    v.kind_ = Kind::Text;
    v.u_.text = t.release_rep();
    return v;
  }
  static CellValue error(CellError e) {
    CellValue v;
    v.kind_ = Kind::Error;
    v.u_.error = e;
    return v;
  }
  static CellValue spill_target(std::uint32_t source_row, std::uint16_t source_col, std::uint32_t row_offset,
                                std::uint16_t col_offset) {
    CellValue v;
    v.kind_ = Kind::SpillTarget;
    v.col_a_ = source_col;
    v.col_b_ = col_offset;
    v.u_.spill = {source_row, row_offset};
    return v;
  }
  static CellValue rich_text(std::vector<RichTextRun> runs) {
    CellValue v;
    v.u_.rich = new std::vector<RichTextRun>(std::move(runs));
    v.kind_ = Kind::RichText;
    return v;
  }

  Kind kind() const noexcept { return kind_; }
  bool is_empty() const noexcept { return kind_ == Kind::Empty; }
  bool is_spill_target() const noexcept { return kind_ == Kind::SpillTarget; }

  // Payload accessors; each is valid only for its own kind.
  bool as_boolean() const noexcept { return u_.boolean; }
  double as_number() const noexcept { return u_.number; }
  CellError as_error() const noexcept { return u_.error; }
  std::string_view text_view() const noexcept {
    return u_.text ? std::string_view(u_.text->data(), u_.text->size) : std::string_view();
  }
  // What names a Text value's storage, without reading it: equal for the
  // cells that share one text (null for the empty text).
  const void* text_identity() const noexcept { return u_.text; }
  SharedText shared_text() const noexcept {
    SharedText::retain(u_.text);
    return SharedText::adopt(u_.text);
  }
  SpillTargetRef as_spill_target() const noexcept {
    return {u_.spill.row, col_a_, u_.spill.row_offset, col_b_};
  }
  const std::vector<RichTextRun>& rich_runs() const noexcept { return *u_.rich; }

  // Same kind and equal payload (numbers as floats, texts byte for byte).
  friend bool operator==(const CellValue& x, const CellValue& y);

 private:
  void destroy() noexcept {
    if (kind_ == Kind::Text) {
      SharedText::release(u_.text);
    } else if (kind_ == Kind::RichText) {
      delete u_.rich;
    }
    kind_ = Kind::Empty;
  }
  void copy_from(const CellValue& o) {
    col_a_ = o.col_a_;
    col_b_ = o.col_b_;
    if (o.kind_ == Kind::RichText) {
      u_.rich = new std::vector<RichTextRun>(*o.u_.rich);
    } else {
      u_ = o.u_;
      if (o.kind_ == Kind::Text) SharedText::retain(u_.text);
    }
    kind_ = o.kind_;
  }

  struct SpillRows {
    std::uint32_t row;
    std::uint32_t row_offset;
  };
  union Payload {
    bool boolean;
    double number;
    CellError error;
    SharedText::Rep* text;  // null for the empty text
    std::vector<RichTextRun>* rich;
    SpillRows spill;
  };

  Kind kind_ = Kind::Empty;
  std::uint16_t col_a_ = 0;  // SpillTarget: source column
  std::uint16_t col_b_ = 0;  // SpillTarget: column offset
  Payload u_;
};

static_assert(sizeof(CellValue) == 16, "a cell value is kept to 16 bytes");

// Constructors named as the rest of the system knows them.
inline CellValue text_from_str(std::string_view utf8) { return CellValue::text(shared_text_from_bytes(utf8)); }
inline CellValue rich_text_value(std::vector<RichTextRun> runs) { return CellValue::rich_text(std::move(runs)); }

// A number as a cell takes it from a caller: finite, since no file format
// stores NaN or an infinity; anything else fails with the message callers
// show.
Result<CellValue, std::string> number_input(double value);

// Plain text: "" for Empty and SpillTarget, "TRUE"/"FALSE", the shortest
// round-trip decimal of a number, the text, the error literal, the joined runs.
std::string cell_value_to_text(const CellValue& v);
// The same text appended to `out`, for writers that build rows of texts.
void append_cell_value_text(std::string& out, const CellValue& v);
// Empty, an empty text, or rich text whose runs join to nothing.
bool cell_value_is_blank(const CellValue& v);

}  // namespace tabvell::core

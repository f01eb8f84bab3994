// The legacy VML drawing part of a sheet, read: the note boxes of cell
// comments and the shapes of form controls, in the order they end in the
// part. The reader is tolerant (end tags need not match, prefixes are
// ignored, unreadable values fall back) and never fails: markup the XML
// reader rejects ends the reading, and the shapes finished before it are
// returned.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "core/drawing/box.h"
#include "core/rich_text.h"
#include "core/style.h"

namespace tabvell::xml {
class Reader;
struct Attribute;
struct Event;
}

namespace tabvell::vml {

// The eight numbers of an x:Anchor: cell indexes and pixel offsets.
struct VmlAnchor {
  std::int64_t left_column = 0, left_offset = 0, top_row = 0, top_offset = 0;
  std::int64_t right_column = 0, right_offset = 0, bottom_row = 0, bottom_offset = 0;
  friend bool operator==(const VmlAnchor&, const VmlAnchor&) = default;
};

// The box of a cell note (ObjectType "Note").
struct VmlNote {
  std::optional<VmlAnchor> anchor;
  std::uint32_t row = 0;
  std::uint16_t column = 0;
  bool visible = false;
};

// The values a form control's kind is built from, whichever source carries
// them: the client data of a VML control shape or the attributes of a
// control's properties part (which has no list type, so `lct` stays empty).
struct ControlValues {
  std::string sel_type;
  std::vector<std::uint16_t> multi_sel;  // one-based, ascending, unique
  std::string lct;
  std::optional<std::string> fmla_link;
  std::optional<std::string> fmla_range;
  std::uint16_t checked = 0, sel = 0, drop_lines = 8, val = 0, min = 0, max = 0, inc = 1, page = 10;
  bool horiz = false;
  bool no_three_d = false;
  bool first_button = false;
};

// Any other shape with an object type: a form control as VML describes it.
struct VmlControlShape : ControlValues {
  std::optional<VmlAnchor> anchor;
  std::string object_type;  // as written
  std::vector<core::RichTextRun> caption_runs;
  std::optional<core::VerticalAlignment> text_v_align;
  std::optional<core::HorizontalAlignment> text_h_align;
  // The x:ClientData children the model does not cover for this object
  // type, each as its exact source text.
  std::vector<std::string> raw_client_data;
  std::optional<std::string> fmla_macro;  // without a leading "[0]!"
  std::optional<std::string> alt_text;
  bool move_with_cells = true;
  bool size_with_cells = true;
  bool locked = true;
  bool print_object = true;
  bool hidden = false;
  bool ui_obj = false;
};

// A control shape sits behind a pointer: a part may hold a million note
// boxes, each a small fraction of a control's size.
struct VmlShape {
  std::uint32_t shape_id = 0;  // the number at the end of the shape's id
  std::variant<VmlNote, core::Box<VmlControlShape>> kind;

  const VmlNote* note() const { return std::get_if<VmlNote>(&kind); }
  const VmlControlShape* control() const {
    const auto* c = std::get_if<core::Box<VmlControlShape>>(&kind);
    return c ? c->get() : nullptr;
  }
};

std::vector<VmlShape> read_vml_shapes(std::string_view part);

// Whether a name read from a part is the literal, compared in place: a part
// may hold a million shapes, each compared a few dozen times.
template <std::size_t N>
inline bool is(std::string_view text, const char (&literal)[N]) {
  return text.size() == N - 1 && __builtin_memcmp(text.data(), literal, N - 1) == 0;
}

constexpr std::uint64_t note_cell_key(std::uint32_t row, std::uint16_t column) {
  return (std::uint64_t{row} << 16) | column;
}

// The cells that hold notes, by note_cell_key, in order: eight bytes a
// note, where a hash set would cost some forty.
class NoteCells {
 public:
  NoteCells() = default;
  NoteCells(std::initializer_list<std::uint64_t> keys) : keys_(keys) { order(); }
  explicit NoteCells(std::vector<std::uint64_t> keys) : keys_(std::move(keys)) { order(); }
  bool contains(std::uint64_t key) const { return index_of(key).has_value(); }
  // The cell's place in the order; none for a cell without a note.
  std::optional<std::size_t> index_of(std::uint64_t key) const {
    const auto it = std::lower_bound(keys_.begin(), keys_.end(), key);
    if (it == keys_.end() || *it != key) return std::nullopt;
    return static_cast<std::size_t>(it - keys_.begin());
  }
  // The same, looked for first just after the cell found last (`hint`,
  // which it moves on): shapes come in the order of their cells nearly
  // always, and a search of a million cells would wait for memory.
  std::optional<std::size_t> index_of(std::uint64_t key, std::size_t& hint) const {
    if (hint < keys_.size() && keys_[hint] == key) return hint++;
    const std::optional<std::size_t> found = index_of(key);
    if (found) hint = *found + 1;
    return found;
  }
  std::size_t size() const noexcept { return keys_.size(); }

 private:
  void order() {
    std::sort(keys_.begin(), keys_.end());
    keys_.erase(std::unique(keys_.begin(), keys_.end()), keys_.end());
  }
  std::vector<std::uint64_t> keys_;
};

// As read_vml_shapes, saying what ended the reading early: the XML
// reader's fault, or the end of the part inside a shape. With `notes`, a
// note's box is kept only when it is the first box of a cell that holds a
// note (no other is ever shown), so that what is kept stays in proportion
// to the notes however many boxes the part holds.
struct VmlShapesRead {
  std::vector<VmlShape> shapes;
  std::optional<std::string> fault;
  // Where each shape ends in the part (the byte after its end tag).
  std::vector<std::size_t> ends;
};
VmlShapesRead read_vml_shapes_up_to_fault(std::string_view part, const NoteCells* notes = nullptr);

// The shapes of a part read from the events of a reader that streams it,
// one event at a time, as read_vml_shapes_up_to_fault reads them with
// `notes` (without the client data it keeps as written, which needs the
// part whole). `notes` must outlive it.
class VmlShapeEvents {
 public:
  explicit VmlShapeEvents(const NoteCells* notes = nullptr);
  ~VmlShapeEvents();
  VmlShapeEvents(const VmlShapeEvents&) = delete;
  VmlShapeEvents& operator=(const VmlShapeEvents&) = delete;
  void add(const xml::Reader& reader);
  // An event read without the reader (see the plain markup of a note's
  // shape in read_shown_vml), taken as its event would be.
  void add(const xml::Event& event, std::span<const xml::Attribute> attributes);
  // The shapes finished so far, for the caller to take.
  std::vector<VmlShape>& finished();

 private:
  struct Reader;
  std::unique_ptr<Reader> reader_;
};

// The number a shape's id ("_x0000_s1025") or o:spid ends in; 0 for none.
std::uint32_t vml_shape_id_number(std::string_view id);
// The number of a shape with these id and o:spid values (empty when
// absent): o:spid's when it has one, since the id of a shape its author
// renamed is its name, and that of a copied shape may still be the
// number of the shape it was copied from; else the id's. The controls
// markup and the drawing part name the shape by this number.
std::uint32_t vml_shape_number(std::string_view id, std::string_view spid);

// Whether the model represents an x:ClientData child of that name for a
// control of that object type (what is not represented is kept raw).
bool is_modeled_client_data_child(std::string_view object_type, std::string_view child);

// Value texts of the part, trimmed and compared in ASCII lower case.
bool parse_vml_bool(std::string_view text);  // false only for "false", "f", "0"
std::optional<core::VerticalAlignment> parse_vml_vertical_alignment(std::string_view text);
// left, center, right, justify, distributed
std::optional<core::HorizontalAlignment> parse_vml_horizontal_alignment(std::string_view text);

// The numbers of a multiple-selection list (runs of digits; those above
// 65535 dropped), sorted, repeats dropped.
std::vector<std::uint16_t> parse_multi_sel(std::string_view text);

// Caption text with line breaks (and the white space around them) folded to
// one space, none at the start or end; other white space kept.
std::string normalize_caption_whitespace(std::string_view text);

}  // namespace tabvell::vml

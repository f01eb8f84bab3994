/*
 * Reads shapes from a VML part's XML events and turns them into notes and form controls.
 * ShapeReader holds one shape under way: start tags set flags, text gathers in a caption or a
 * client-data child, and end tags apply it, until the shape's own end settles whether it is kept.
 * A second set of flags follows the same events and cuts out client data that has no field here,
 * joined to its shape by ordinal. The read_vml_shapes functions run over a part held whole;
 * VmlShapeEvents takes events a caller streams and captures no raw text. Events must come in
 * document order.
 */
#include "vml/vml_shapes.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <unordered_set>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/unicode.h"
#include "base/utf.h"
#include "base/xml/reader.h"
#include "core/color.h"
#include "vml/client_data.h"
#include "vml/placed_controls.h"

namespace tabvell::vml {
namespace {

using core::RichTextRun;
using core::RunFont;

// Decimal texts: digits with an optional leading "+" ("-" too where signed),
// nothing else, within the type.
template <class T>
std::optional<T> parse_decimal(std::string_view text, bool allow_minus = false) {
  // The value is built as an unsigned magnitude and the sign applied last, so one overflow check
  // serves signed and unsigned types. For a 16-bit unsigned type "+12" gives 12, while "65536",
  // "-1" and "1.5" give none.
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || (allow_minus && text[0] == '-'))) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // Also rejects a lone sign, which the step above has reduced to an empty text.
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    // A character below '0' wraps round to a large unsigned value, so the single test against 9
    // rejects both sides of the digit range.
    const auto digit = static_cast<unsigned char>(c - '0');
    // (Past 2^64 - 1 no type holds it, negated or not.)
    if (digit > 9 || __builtin_mul_overflow(v, 10u, &v) || __builtin_add_overflow(v, digit, &v)) return std::nullopt;
  }
  if (negative) {
    // The largest magnitude a negative may have is the type's minimum negated in unsigned
    // arithmetic: 2^63 for a 64-bit type, one more than its maximum.
    if (v > std::uint64_t{0} - static_cast<std::uint64_t>(std::numeric_limits<T>::min())) return std::nullopt;
    // Negating before the cast stays in unsigned arithmetic, where the minimum of the type causes
    // no signed overflow.
    return static_cast<T>(std::uint64_t{0} - v);
  }
  if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::nullopt;
  return static_cast<T>(v);
}

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// x:Anchor: comma-separated signed numbers; exactly eight readable ones.
std::optional<VmlAnchor> parse_anchor_list(std::string_view text) {
  // Pieces that don't read as numbers are passed over and don't fail the list, so "1, x, 2, 3, 4,
  // 5, 6, 7, 8" still yields eight numbers. A ninth readable number rejects the whole text.
  std::int64_t numbers[8];
  std::size_t count = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    // The ASCII spaces around a number (files write ", ") first, without
    // decoding; then any other white space.
    std::string_view piece = text.substr(start, comma - start);
    while (!piece.empty() && is_ascii_space(piece.front())) piece.remove_prefix(1);
    while (!piece.empty() && is_ascii_space(piece.back())) piece.remove_suffix(1);
    if (auto v = parse_decimal<std::int64_t>(trim_white_space(piece), true)) {
      if (count == 8) return std::nullopt;
      numbers[count++] = *v;
    }
    // When the last piece had no comma after it, this moves start past the end of the text, which
    // is what ends the loop.
    start = comma + 1;
  }
  if (count != 8) return std::nullopt;
  return VmlAnchor{numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], numbers[5], numbers[6], numbers[7]};
}

// The length is set whether or not the code point is white space, so callers step through the text
// by it in both cases.
bool is_ws_at(std::string_view text, std::size_t i, std::size_t& length) {
  const Utf8Step step = decode_utf8(text, i);
  length = step.length;
  return is_white_space(step.code_point);
}

std::string trimmed_lower(std::string_view text) { return ascii_to_lower(trim_white_space(text)); }

// Whether folding (white space dropped, letters in lower case) leaves the
// text as it is: visible ASCII without capital letters, looked at sixteen
// bytes at a time.
bool folds_to_itself(std::string_view text) {
  // A false answer sends the caller to the slower folding, so an empty text, which folds to
  // itself, counts as true.
  const char* p = text.data();
  const char* const end = p + text.size();
#if defined(__SSE2__)
  // The byte comparisons are signed and strict, so each bound is the value just outside the range
  // wanted.
  const __m128i above_space = _mm_set1_epi8(' ');
  const __m128i below_delete = _mm_set1_epi8(0x7F);
  const __m128i from_a = _mm_set1_epi8('A' - 1);
  const __m128i to_z = _mm_set1_epi8('Z' + 1);
  for (; end - p >= 16; p += 16) {
    // Bytes from 0x80 on compare as negative: not visible.
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i visible = _mm_and_si128(_mm_cmpgt_epi8(b, above_space), _mm_cmplt_epi8(b, below_delete));
    const __m128i capital = _mm_and_si128(_mm_cmpgt_epi8(b, from_a), _mm_cmplt_epi8(b, to_z));
    // Each byte that is visible and no capital sets its bit in the mask. All sixteen must be set,
    // and one failing byte settles the answer.
    if (_mm_movemask_epi8(_mm_andnot_si128(capital, visible)) != 0xFFFF) return false;
  }
#endif
  // Takes the last bytes, fewer than sixteen, or the whole text where SSE2 is not built in.
  for (; p < end; ++p) {
    const char c = *p;
    if (!(c > ' ' && c <= '~' && (c < 'A' || c > 'Z'))) return false;
  }
  return true;
}

// The shape being read, with what the reader keeps of it until it ends.
struct ParsedShape {
  // Zero stands for a shape whose id and spid held no readable number.
  std::uint32_t shape_id = 0;
  VmlControlShape control;
  // These follow the last Row and Column read: an unreadable later one clears the flag again. A
  // note lacking either is not kept, as it can't be tied to a cell.
  bool has_row = false, has_column = false;
  std::uint32_t row = 0;
  std::uint16_t column = 0;
  bool visible = false;
  // Counts shape starts from zero, kept or not, and is the key under which the shape's raw client
  // data waits in fragments_.
  std::size_t ordinal = 0;
  // Read when the shape is kept (most boxes of a part may show no note):
  // the style as written, whether an x:Visible said what shows, and how
  // many x:Anchor children it has (their texts are the reader's).
  std::optional<std::string_view> style;
  bool visible_said = false;
  std::size_t anchors = 0;
};

// Removes caption settings equal to the defaults for the object type, so that an absent value
// means the default. A button's centred text in plain 11-point "Segoe UI" loses both alignments
// and its run fonts; a bold run keeps its whole font, because the font must match in every field.
void strip_default_caption_format(VmlControlShape& s) {
  core::VerticalAlignment v = core::VerticalAlignment::Top;
  core::HorizontalAlignment h = core::HorizontalAlignment::Left;
  double size = 8;
  if (is(s.object_type, "Button")) {
    v = core::VerticalAlignment::Center, h = core::HorizontalAlignment::Center, size = 11;
  } else if (is(s.object_type, "Checkbox") || is(s.object_type, "Radio")) {
    v = core::VerticalAlignment::Center;
  }
  if (s.text_v_align == v) s.text_v_align.reset();
  if (s.text_h_align == h) s.text_h_align.reset();
  RunFont plain;
  plain.name = "Segoe UI";
  plain.size = size;
  for (RichTextRun& run : s.caption_runs) {
    if (run.font && *run.font == plain) run.font.reset();
  }
}

// Keeps at most one shape under way and adds it to finished_ when it ends. The field groups belong
// to two machines: the plain names serve start, text and end, and the raw_ and capture_ names
// serve the cutting out of unmodeled client data.
class ShapeReader {
 public:
  // Over a part held whole: `part` is what the events' offsets point into.
  ShapeReader(std::string_view part, const NoteCells* notes) : part_(part), notes_(notes), capture_(true) {}
  // Over events a caller streams: no offsets to keep, so no client data is
  // kept raw (a caller takes the note boxes alone).
  explicit ShapeReader(const NoteCells* notes) : notes_(notes) {}

  VmlShapesRead read() {
    xml::Options options = xml::Options::lenient();
    options.allow_unmatched_end_tags = false;  // an end tag that closes nothing ends reading
    xml::Reader reader(part_, options);
    while (reader.advance()) {
      if (reader.event().kind == xml::EventKind::kEndOfInput) break;
      add(reader);
    }
    VmlShapesRead read;
    if (reader.failed()) {
      read.fault = reader.error().message();
    } else if (shape_) {
      // A shape still open at the end of the input is reported but not added to the result; the
      // shapes finished before it are returned in either case.
      read.fault = "the part ends inside shape " + std::to_string(shape_->shape_id);
    }
    read.shapes = std::move(finished_);
    read.ends = std::move(ends_);
    return read;
  }

  // Without capture_ the offsets in the events have no text here to point into, so no reader is
  // passed on and the capture steps are skipped.
  void add(const xml::Reader& reader) { take(reader.event(), reader.attributes(), capture_ ? &reader : nullptr); }

  // An event with its attributes; `captured` is the reader of a part held
  // whole, whose client data is kept as written.
  void take(const xml::Event& ev, std::span<const xml::Attribute> attributes, const xml::Reader* captured) {
    switch (ev.kind) {
      case xml::EventKind::kStartElement:
        // Elements written empty bring no end event, so what their mere presence means has to be
        // set in start.
        start(attributes, ev.local_name());
        if (captured) capture_start(*captured, ev);
        break;
      case xml::EventKind::kEmptyElement:
        start(attributes, ev.local_name());
        if (captured) capture_start(*captured, ev);
        // A shape without content ends where it starts.
        if (is(ev.local_name(), "shape")) {
          end_at_ = ev.end;
          end("shape");
        }
        break;
      case xml::EventKind::kEndElement: {
        std::string_view name = ev.local_name();
        // An end tag may have white space before its closing bracket, and the names are compared
        // exactly.
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t' || name.back() == '\n' ||
                                 name.back() == '\r')) {
          name.remove_suffix(1);
        }
        // Set before end is called, because finish_shape records it as the place where the shape
        // ends.
        end_at_ = ev.end;
        end(name);
        if (captured) capture_end(ev, name);
        break;
      }
      case xml::EventKind::kText: text(ev.content); break;
      default: break;
    }
  }

  std::vector<VmlShape>& finished() {
    // A caller of this takes the shapes alone. Without the clearing, the end offsets would pile up
    // for as long as events are streamed.
    ends_.clear();
    return finished_;
  }

 private:
  // --- shapes and their fields ---------------------------------------------------

  // The names handled apart differ in length: their length picks the one
  // comparison that can match (a part may hold a million shapes).
  void start(std::span<const xml::Attribute> attributes, std::string_view name) {
    switch (name.size()) {
      case 5:
        if (is(name, "shape")) {
          // Replaces a shape still open: what was gathered for that one is dropped and it is never
          // finished.
          shape_.emplace();
          shape_->ordinal = shape_count_++;
          // Flags and buffers left by the shape before would otherwise put its caption or client
          // data into this one.
          in_textbox_ = in_paragraph_ = in_client_data_ = has_child_ = false;
          paragraph_.clear();
          paragraphs_.clear();
          font_.reset();
          pending_.clear();
          read_shape_attributes(attributes);
          return;
        }
        break;
      case 7:
        if (is(name, "textbox")) {
          in_textbox_ = true;
          return;
        }
        break;
      case 10:
        if (is(name, "ClientData")) {
          in_client_data_ = true;
          if (shape_) {
            if (const xml::Attribute* type = xml::find_attribute(attributes, "ObjectType")) {
              // The type is taken as written, with references left unresolved, and later compared
              // by exact spelling.
              shape_->control.object_type = std::string(type->raw_value);
            }
          }
          return;
        }
        break;
      case 3:
        if (in_textbox_ && is(name, "div")) {
          // Each div in a text box is one paragraph of the caption, with its own runs and no font
          // carried over from the one before.
          paragraph_.clear();
          font_.reset();
          pending_.clear();
          in_paragraph_ = true;
          read_div_style(attributes);
          return;
        }
        break;
      case 4:
        if (in_paragraph_ && is(name, "font")) {
          // Text gathered under the previous font must become its own run before that font is
          // replaced. Text after an inner font's end has no font, since ending a run drops it.
          flush_run();
          font_ = read_font(attributes);
          return;
        }
        break;
      case 1:
        if (in_paragraph_ && (name[0] == 'b' || name[0] == 'i' || name[0] == 'u')) {
          // The mark joins the font under way, so a b element inside a font element gives one run
          // with both. Without a font one is made, which also sends the text that follows to
          // pending_.
          if (!font_) font_.emplace();
          if (name[0] == 'b') font_->bold = true;
          if (name[0] == 'i') font_->italic = true;
          if (name[0] == 'u') font_->underline = core::UnderlineStyle::Single;
          return;
        }
        break;
      default: break;
    }
    // From here on the element is a child of the client data. Its name is remembered so that only
    // an end tag of the same name applies the text.
    if (!in_client_data_) return;
    child_name_.assign(name);
    child_text_.clear();
    has_child_ = true;
    if (!shape_) return;
    VmlControlShape& c = shape_->control;
    switch (name.size()) {
      case 7:
        if (is(name, "Visible")) {
          // Presence alone means true. If the child has text, apply_child overrides this at its
          // end tag, so "False" still wins.
          shape_->visible = true;
          shape_->visible_said = true;
        }
        break;
      case 5:
        if (is(name, "Horiz")) c.horiz = true;
        else if (is(name, "UIObj")) c.ui_obj = true;
        break;
      case 8:
      case 9:
        if (is(name, "NoThreeD") || is(name, "NoThreeD2")) c.no_three_d = true;
        break;
      case 11:
        if (is(name, "FirstButton")) c.first_button = true;
        break;
      case 13:
        // The sense is inverted: the element being present says that the control does not move
        // with its cells, and "False" as its text says that it does.
        if (is(name, "MoveWithCells")) c.move_with_cells = false;
        else if (is(name, "SizeWithCells")) c.size_with_cells = false;
        break;
      default: break;
    }
  }

  void end(std::string_view name) {
    switch (name.size()) {
      case 3:
        if (is(name, "div")) {
          if (in_paragraph_) {
            // The last run has to be closed before the paragraph is stored. A div without text
            // still stores an empty paragraph, which keeps its line break in the caption.
            flush_run();
            paragraphs_.push_back(std::move(paragraph_));
            paragraph_.clear();
            in_paragraph_ = false;
          }
          return;
        }
        break;
      case 4:
        if (is(name, "font") && in_paragraph_) {
          flush_run();
          return;
        }
        break;
      case 5:
        if (is(name, "shape")) {
          if (shape_) finish_shape();
          return;
        }
        break;
      case 7:
        if (is(name, "textbox")) {
          in_textbox_ = false;
          return;
        }
        break;
      case 10:
        if (is(name, "ClientData")) {
          in_client_data_ = false;
          return;
        }
        break;
      default: break;
    }
    if (!has_child_) return;
    // The first end tag after a child's start closes it, matching or not. A child that holds other
    // elements therefore applies nothing at its own end.
    has_child_ = false;
    if (shape_ && std::string_view(child_name_) == name) apply_child(name, trim_white_space(child_text_));
  }

  void text(std::string_view raw) {
    // Most text is the white space between elements, which nothing takes.
    const bool in_caption = in_textbox_ && in_paragraph_;
    if (!in_caption && !has_child_) return;
    std::string_view t = raw;
    // Text that can't be unescaped is used as written. The result may rest in scratch_, so it has
    // to be consumed before the next unescaping.
    if (auto u = xml::unescape_text(raw, scratch_)) t = u->text;
    if (in_caption) {
      if (!font_) {
        // Text outside a font becomes a run at once, one for each text event. White space with a
        // line break in it, such as the indentation between elements, comes out empty and makes no
        // run.
        std::string normal = normalize_caption_whitespace(t);
        if (!normal.empty()) paragraph_.push_back(RichTextRun{std::move(normal), std::nullopt});
      } else {
        // Held back until the run ends, so that white space is normalized over the whole run even
        // when its text comes in several pieces.
        pending_ += t;
      }
    } else if (has_child_) {
      child_text_ += t;
    }
  }

  void flush_run() {
    if (!font_ && pending_.empty()) return;
    // A font that no text followed leaves no run behind.
    if (pending_.empty()) {
      font_.reset();
      return;
    }
    std::optional<RunFont> font = std::move(font_);
    // A font with no settings, from a font element without attributes for instance, says no more
    // than an absent one.
    if (font && *font == RunFont{}) font.reset();
    paragraph_.push_back(RichTextRun{normalize_caption_whitespace(pending_), std::move(font)});
    // Moving out of an optional leaves it engaged, so this reset is what ends the font.
    font_.reset();
    pending_.clear();
  }

  void finish_shape() {
    VmlControlShape& c = shape_->control;
    for (std::size_t i = 0; i < paragraphs_.size(); ++i) {
      // Paragraphs are joined by runs holding only a line break: divs with "a", no text and "b"
      // give "a", a break, a break and "b".
      if (i > 0) c.caption_runs.push_back(RichTextRun{"\n", std::nullopt});
      for (RichTextRun& run : paragraphs_[i]) c.caption_runs.push_back(std::move(run));
    }
    paragraphs_.clear();
    strip_default_caption_format(c);
    // The order matters, as wanted also claims the note's cell. It is called once for a shape, and
    // only for one whose client data named a type.
    if (!c.object_type.empty() && wanted(*shape_)) {
      // Made small at once: a note keeps its box, a control its fields
      // with the client data kept as written.
      ParsedShape& s = *shape_;
      finish_style_and_anchor(s);
      if (is(s.control.object_type, "Note")) {
        // Tested again because wanted accepts a note without a cell when no list of notes was
        // given.
        if (s.has_row && s.has_column) {
          finished_.push_back(VmlShape{s.shape_id, VmlNote{s.control.anchor, s.row, s.column, s.visible}});
          // finished_ and ends_ grow together, so an end offset has the same index as its shape.
          ends_.push_back(end_at_);
        }
      } else {
        if (auto it = fragments_.find(s.ordinal); it != fragments_.end()) s.control.raw_client_data = it->second;
        finished_.push_back(VmlShape{s.shape_id, core::Box<VmlControlShape>(std::move(s.control))});
        ends_.push_back(end_at_);
      }
    }
    // Done for dropped shapes too, or their fragments would stay in the map until the reader goes.
    fragments_.erase(shape_->ordinal);
    shape_.reset();
  }

  // Whether a finished shape is kept: any but a note's box that shows no
  // note (see read_vml_shapes_up_to_fault).
  bool wanted(const ParsedShape& s) {
    // Without a list of notes no box is turned away here.
    if (!notes_ || !is(s.control.object_type, "Note")) return true;
    if (!s.has_row || !s.has_column) return false;
    const std::uint64_t key = note_cell_key(s.row, s.column);
    const std::optional<std::size_t> cell = notes_->index_of(key, note_hint_);
    if (!cell) return false;
    // Sized at the first match, so a part whose boxes match no note never allocates it.
    if (boxed_.empty()) boxed_.assign(notes_->size(), false);
    // The first box on a cell claims it. With two note shapes for the same row and column, the
    // second is not kept.
    if (boxed_[*cell]) return false;
    boxed_[*cell] = true;
    return true;
  }

  void read_shape_attributes(std::span<const xml::Attribute> attributes) {
    // Both are gathered first and weighed after the loop, since the attributes may come in either
    // order.
    std::string_view id, spid;
    for (const xml::Attribute& attr : attributes) {
      if (is(attr.qname, "id")) {
        id = attr.raw_value;
      } else if (is(attr.local_name(), "spid")) {
        spid = attr.raw_value;
      } else if (is(attr.qname, "alt")) {
        auto value = attr.value(scratch_);
        shape_->control.alt_text = std::string(value ? value->text : attr.raw_value);
      } else if (is(attr.qname, "style")) {
        // Copied because the view kept in the shape must last until the shape ends, beyond this
        // event. The buffer is written again only after a new shape has replaced this one.
        style_raw_.assign(attr.raw_value);
        shape_->style = style_raw_;
      }
    }
    shape_->shape_id = vml_shape_number(id, spid);
  }

  // The style's visibility, and the last readable anchor, of a shape kept.
  void finish_style_and_anchor(ParsedShape& s) {
    // Goes from the last anchor back to the first readable one. The count is the bound because
    // anchors_ may be longer and hold texts of earlier shapes past it.
    for (std::size_t i = s.anchors; i-- > 0;) {
      if (auto a = parse_anchor_list(anchors_[i])) {
        s.control.anchor = a;
        break;
      }
    }
    if (!s.style) return;
    // Every shape has a style: an ASCII one (nearly all) is folded in a
    // reused buffer, without decoding or case tables.
    const std::string_view raw = *s.style;
    std::string& style = style_;
    style.clear();
    // Writers write it in lower case without spaces, which folding leaves
    // as it is: looked for where it stands.
    if (folds_to_itself(raw)) {
      read_visibility(raw, s);
      return;
    }
    if (std::all_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
      // Folded into the reused buffer through a pointer (a character
      // appended at a time checks the room each time).
      style.resize(raw.size());
      char* out = style.data();
      for (const char c : raw) {
        *out = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        // The character is written first and the pointer moves only past non-blanks, so the next
        // character overwrites a blank. The output never gets ahead of the input.
        out += !is_ascii_space(c);
      }
      style.resize(static_cast<std::size_t>(out - style.data()));
    } else {
      for (std::size_t i = 0, n = 0; i < raw.size(); i += n) {
        // White space here includes characters longer than a byte, so the text is walked by code
        // point and copied in whole sequences.
        if (!is_ws_at(raw, i, n)) style.append(raw.substr(i, n));
      }
      style = to_lower(style);
    }
    read_visibility(style, s);
  }

  // What a folded style says of what shows: "visibility:visible" and
  // "visibility:hidden" each anywhere in it.
  static void read_visibility(std::string_view style, ParsedShape& s) {
    constexpr std::string_view kKey = "visibility:";
    bool visible = false, hidden = false;
    // Each place where the key occurs is looked at, so a style naming both values sets both flags.
    // They serve different kinds: a note uses visible and a control uses hidden.
    for (std::size_t at = style.find(kKey); at != std::string_view::npos; at = style.find(kKey, at + 1)) {
      const std::string_view value = style.substr(at + kKey.size());
      visible = visible || value.starts_with("visible");
      hidden = hidden || value.starts_with("hidden");
    }
    // A Visible child in the client data outranks the style; the hidden flag comes from the style
    // alone.
    if (!s.visible_said) s.visible = visible;
    s.control.hidden = hidden;
  }

  // Sets the alignment for the whole control: a later div, or a later TextHAlign in the client
  // data, replaces it. A value that names no alignment leaves what was there.
  void read_div_style(std::span<const xml::Attribute> attributes) {
    if (!shape_) return;
    for (const xml::Attribute& attr : attributes) {
      if (!is(attr.local_name(), "style")) continue;
      std::string_view rest = attr.raw_value;
      while (!rest.empty()) {
        const std::size_t semi = rest.find(';');
        const std::string_view piece = rest.substr(0, semi);
        rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
        const std::size_t colon = piece.find(':');
        if (colon == std::string_view::npos) continue;
        if (!ascii_equal_ignore_case(trim_white_space(piece.substr(0, colon)), "text-align")) continue;
        if (auto h = parse_vml_horizontal_alignment(piece.substr(colon + 1))) shape_->control.text_h_align = h;
      }
    }
  }

  RunFont read_font(std::span<const xml::Attribute> attributes) {
    RunFont font;
    for (const xml::Attribute& attr : attributes) {
      auto unescaped = attr.value(scratch_);
      const std::string_view value = unescaped ? unescaped->text : attr.raw_value;
      const std::string_view name = attr.local_name();
      if (is(name, "color")) {
        // With "auto" the colour stays unset, so such a font can still equal the plain default
        // one.
        if (!ascii_equal_ignore_case(value, "auto")) font.color = core::color_from_hex(value);
      } else if (is(name, "face")) {
        font.name = std::string(value);
      } else if (is(name, "size")) {
        // Sizes are written in twentieths of a point: 160 gives 8 and 220 gives 11, the sizes
        // strip_default_caption_format compares with. An unreadable size leaves the field unset.
        if (auto size = parse_float(value)) font.size = *size / 20;
      }
    }
    return font;
  }

  static std::optional<double> parse_float(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // strtod needs a terminated string, which a view does not promise.
    std::string s(text);
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(s.c_str(), &end);
    // The whole text must be used up, so "8pt" gives none, and a value too large for a double
    // fails the finite test.
    if (end != s.c_str() + s.size() || !std::isfinite(v)) return std::nullopt;
    // strtod reads hexadecimal and "inf"/"nan" forms; a decimal text has none.
    for (char c : s) {
      if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return std::nullopt;
    }
    return v;
  }

  void apply_child(std::string_view name, std::string_view text) {
    VmlControlShape& c = shape_->control;
    // An unreadable or too large number becomes 0 and doesn't keep the earlier value: "70000" and
    // "-1" both give 0.
    auto u16 = [&](std::uint16_t& field) { field = parse_decimal<std::uint16_t>(text).value_or(0); };
    if (is(name, "Anchor")) {
      // The texts' buffers are reused from shape to shape.
      if (anchors_.size() <= shape_->anchors) anchors_.emplace_back();
      // Only the text is stored. Parsing waits until the shape is known to be kept, since most may
      // not be.
      anchors_[shape_->anchors++].assign(text);
    } else if (is(name, "Row")) {
      const auto v = parse_decimal<std::uint32_t>(text);
      shape_->has_row = v.has_value();
      shape_->row = v.value_or(0);
    } else if (is(name, "Column")) {
      const auto v = parse_decimal<std::uint16_t>(text);
      shape_->has_column = v.has_value();
      shape_->column = v.value_or(0);
    } else if (is(name, "Visible")) {
      shape_->visible = parse_vml_bool(text);
      shape_->visible_said = true;
    }
    else if (is(name, "Locked")) c.locked = parse_vml_bool(text);
    else if (is(name, "PrintObject")) c.print_object = parse_vml_bool(text);
    else if (is(name, "Horiz")) c.horiz = parse_vml_bool(text);
    else if (is(name, "UIObj")) c.ui_obj = parse_vml_bool(text);
    else if (is(name, "NoThreeD") || is(name, "NoThreeD2")) c.no_three_d = parse_vml_bool(text);
    else if (is(name, "FirstButton")) c.first_button = parse_vml_bool(text);
    else if (is(name, "MoveWithCells")) c.move_with_cells = !parse_vml_bool(text);
    else if (is(name, "SizeWithCells")) c.size_with_cells = !parse_vml_bool(text);
    else if (is(name, "Checked")) u16(c.checked);
    else if (is(name, "Sel")) u16(c.sel);
    else if (is(name, "DropLines")) u16(c.drop_lines);
    else if (is(name, "Val")) u16(c.val);
    else if (is(name, "Min")) u16(c.min);
    else if (is(name, "Max")) u16(c.max);
    else if (is(name, "Inc")) u16(c.inc);
    else if (is(name, "Page")) u16(c.page);
    else if (is(name, "FmlaLink")) c.fmla_link = std::string(text);
    else if (is(name, "FmlaRange")) c.fmla_range = std::string(text);
    else if (is(name, "FmlaMacro")) {
      c.fmla_macro = strip_macro_prefix(text);
    } else if (is(name, "SelType")) c.sel_type = std::string(text);
    else if (is(name, "LCT")) c.lct = std::string(text);
    else if (is(name, "MultiSel")) c.multi_sel = parse_multi_sel(text);
    else if (is(name, "TextHAlign")) {
      // An unknown name leaves the alignment already read, unlike the numbers above, which fall
      // back to zero.
      if (auto h = parse_vml_horizontal_alignment(text)) c.text_h_align = h;
    } else if (is(name, "TextVAlign")) {
      if (auto v = parse_vml_vertical_alignment(text)) c.text_v_align = v;
    }
  }

  // --- raw client-data fragments -----------------------------------------------------

  void capture_start(const xml::Reader& reader, const xml::Event& ev) {
    const std::string_view name = ev.local_name();
    const bool empty = ev.kind == xml::EventKind::kEmptyElement;
    if (is(name, "shape")) {
      capture_open_ = false;
      // Counted apart from shape_count_ but at the same events, so both give a shape the same
      // ordinal. Changing where one counts would attach raw data to the wrong shape.
      raw_ordinal_ = raw_count_++;
      raw_in_shape_ = true;
      raw_in_client_data_ = false;
      return;
    }
    if (capture_open_) {
      // Inside an open fragment only the depth matters, as the text is cut out in one piece. Empty
      // elements bring no end event and must not be counted.
      if (!empty) ++capture_depth_;
      return;
    }
    if (is(name, "ClientData")) {
      if (empty) return;
      raw_in_client_data_ = true;
      const xml::Attribute* type = reader.find_attribute("ObjectType");
      raw_object_type_ = type ? std::string(type->raw_value) : std::string();
      return;
    }
    if (!raw_in_client_data_ || is_modeled_client_data_child(raw_object_type_, name)) return;
    if (empty) {
      keep_fragment(part_.substr(ev.begin, ev.end - ev.begin));
    } else {
      capture_open_ = true;
      capture_begin_ = ev.begin;
      // Starts at 1 for the element itself. With one nested element the depth goes 1, 2, 1, 0, and
      // at 0 the fragment runs from capture_begin_ to the end of that tag.
      capture_depth_ = 1;
    }
  }

  void capture_end(const xml::Event& ev, std::string_view name) {
    if (is(name, "shape") || is(name, "ClientData")) {
      // A fragment still open when its client data or shape ends is dropped, not kept in part.
      capture_open_ = false;
      raw_in_client_data_ = false;
      if (is(name, "shape")) raw_in_shape_ = false;
      return;
    }
    if (!capture_open_) return;
    if (--capture_depth_ == 0) {
      capture_open_ = false;
      keep_fragment(part_.substr(capture_begin_, ev.end - capture_begin_));
    }
  }

  void keep_fragment(std::string_view fragment) {
    if (!validate_raw_client_data(fragment) || !raw_in_shape_) return;
    // Copied, so a fragment does not depend on how long the part's text is held.
    fragments_[raw_ordinal_].emplace_back(fragment);
  }

  // Only viewed: the text must outlive the reading of it.
  std::string_view part_;
  const NoteCells* notes_ = nullptr;
  bool capture_ = false;
  std::vector<bool> boxed_;  // by the cell's place among the notes: whether its note has its box
  std::size_t note_hint_ = 0;  // where the next shape's cell is looked for first
  std::string scratch_;
  std::string style_raw_;  // the current shape's style as written
  std::vector<std::string> anchors_;  // the current shape's x:Anchor texts
  std::string style_;  // a kept shape's style, without blanks and folded to lower case

  // Set from a shape's start to its end; the field readers test it because client data and divs
  // may also stand outside a shape.
  std::optional<ParsedShape> shape_;
  std::vector<VmlShape> finished_;
  std::vector<std::size_t> ends_;
  std::size_t end_at_ = 0;  // where the element ending now ends
  std::size_t shape_count_ = 0;
  bool in_textbox_ = false, in_paragraph_ = false, in_client_data_ = false;
  std::vector<RichTextRun> paragraph_;
  std::vector<std::vector<RichTextRun>> paragraphs_;
  std::optional<RunFont> font_;
  std::string pending_;
  bool has_child_ = false;
  std::string child_name_;
  std::string child_text_;

  // The raw side's own shape counter and the ordinal of the shape it is in.
  std::size_t raw_count_ = 0, raw_ordinal_ = 0;
  bool raw_in_shape_ = false, raw_in_client_data_ = false;
  std::string raw_object_type_;
  bool capture_open_ = false;
  std::size_t capture_begin_ = 0, capture_depth_ = 0;
  std::map<std::size_t, std::vector<std::string>> fragments_;
};

}  // namespace

// x:MultiSel: the numbers between non-digits, sorted, repeats dropped.
std::vector<std::uint16_t> parse_multi_sel(std::string_view text) {
  // Only digits count, so "3, 1; 3, 70000" gives 1 and 3: the repeat goes and the number too large
  // for 16 bits is passed over.
  std::vector<std::uint16_t> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] < '0' || text[i] > '9')) ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i > start) {
      if (auto v = parse_decimal<std::uint16_t>(text.substr(start, i - start))) out.push_back(*v);
    }
  }
  // Sorting has to come first, as unique drops only neighbouring repeats.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::uint32_t vml_shape_id_number(std::string_view id) {
  // Stops just past the last "s" in either case, so "_x0000_s1025" gives 1025. Without an "s" the
  // whole id must be a number. Zero means that none was read.
  std::size_t s = id.size();
  while (s > 0 && id[s - 1] != 's' && id[s - 1] != 'S') --s;
  return parse_decimal<std::uint32_t>(id.substr(s)).value_or(0);
}

std::uint32_t vml_shape_number(std::string_view id, std::string_view spid) {
  // The spid goes first and the id serves only when it gives no number: id "Button 1" with spid
  // "_x0000_s1026" gives 1026.
  if (const std::uint32_t n = vml_shape_id_number(spid); n != 0) return n;
  return vml_shape_id_number(id);
}

// ShapeReader is local to this source, so this nested type is what the owning pointer can name
// outside it.
struct VmlShapeEvents::Reader : ShapeReader {
  using ShapeReader::ShapeReader;
};

VmlShapeEvents::VmlShapeEvents(const NoteCells* notes) : reader_(std::make_unique<Reader>(notes)) {}
// Defined here, where Reader is complete, because destroying the pointer needs its full type.
VmlShapeEvents::~VmlShapeEvents() = default;
void VmlShapeEvents::add(const xml::Reader& reader) { reader_->add(reader); }
void VmlShapeEvents::add(const xml::Event& event, std::span<const xml::Attribute> attributes) {
  reader_->take(event, attributes, nullptr);
}
std::vector<VmlShape>& VmlShapeEvents::finished() { return reader_->finished(); }

// Keeps each note that has a row and a column. Shapes finished before a fault are returned and the
// fault itself is dropped.
std::vector<VmlShape> read_vml_shapes(std::string_view part) { return ShapeReader(part, nullptr).read().shapes; }

VmlShapesRead read_vml_shapes_up_to_fault(std::string_view part, const NoteCells* notes) {
  return ShapeReader(part, notes).read();
}

bool is_modeled_client_data_child(std::string_view type, std::string_view child) {
  // Decides what capture_start leaves out of the raw client data. A name listed here is left out
  // whether or not apply_child reads it into a field, as with AutoFill and Dx, so adding a name
  // also ends its being kept as written.
  static constexpr std::string_view kCommon[] = {"Anchor",      "Column", "FmlaMacro",     "Locked",
                                                  "MoveWithCells", "PrintObject", "Row", "SizeWithCells",
                                                  "TextHAlign",  "TextVAlign", "UIObj",     "Visible"};
  static constexpr std::string_view kButton[] = {"AutoFill"};
  static constexpr std::string_view kCheckbox[] = {"AutoFill", "AutoLine", "Checked", "FmlaLink", "NoThreeD",
                                                   "NoThreeD2"};
  static constexpr std::string_view kRadio[] = {"AutoFill", "AutoLine", "Checked", "FirstButton",
                                                "FmlaLink", "NoThreeD", "NoThreeD2"};
  static constexpr std::string_view kGBox[] = {"NoThreeD", "NoThreeD2"};
  static constexpr std::string_view kList[] = {"AutoFill", "Dx",  "FmlaLink", "FmlaRange", "Inc",
                                               "LCT",      "Max", "Min",      "MultiSel",  "NoThreeD",
                                               "NoThreeD2", "Page", "Sel",    "SelType",   "Val"};
  static constexpr std::string_view kDropExtra[] = {"DropLines", "DropStyle"};
  static constexpr std::string_view kScroll[] = {"Dx", "FmlaLink", "Horiz", "Inc", "Max", "Min", "Page", "Val"};
  static constexpr std::string_view kSpin[] = {"Dx", "FmlaLink", "Inc", "Max", "Min", "Page", "Val"};
  auto in = [&](std::span<const std::string_view> list) {
    return std::find(list.begin(), list.end(), child) != list.end();
  };
  if (in(kCommon)) return true;
  if (is(type, "Button") || is(type, "Label")) return in(kButton);
  if (is(type, "Checkbox")) return in(kCheckbox);
  if (is(type, "Radio")) return in(kRadio);
  if (is(type, "GBox")) return in(kGBox);
  if (is(type, "List")) return in(kList);
  // A drop-down is a list with two more children.
  if (is(type, "Drop")) return in(kList) || in(kDropExtra);
  if (is(type, "Scroll")) return in(kScroll);
  if (is(type, "Spin")) return in(kSpin);
  // For a type not named above only the common children count as modeled.
  return false;
}

bool parse_vml_bool(std::string_view text) {
  const std::string t = trimmed_lower(text);
  // Only these three spellings are false, in any letter case. An empty text or an unknown word is
  // true, in line with an element's presence meaning true.
  return !(is(t, "false") || is(t, "f") || is(t, "0"));
}

std::optional<core::VerticalAlignment> parse_vml_vertical_alignment(std::string_view text) {
  // Spaces around the word and its letter case don't matter; an unknown word gives none, so the
  // caller can keep what it had.
  const std::string t = trimmed_lower(text);
  if (is(t, "top")) return core::VerticalAlignment::Top;
  if (is(t, "center")) return core::VerticalAlignment::Center;
  if (is(t, "bottom")) return core::VerticalAlignment::Bottom;
  if (is(t, "justify")) return core::VerticalAlignment::Justify;
  if (is(t, "distributed")) return core::VerticalAlignment::Distributed;
  return std::nullopt;
}

std::optional<core::HorizontalAlignment> parse_vml_horizontal_alignment(std::string_view text) {
  const std::string t = trimmed_lower(text);
  if (is(t, "left")) return core::HorizontalAlignment::Left;
  if (is(t, "center")) return core::HorizontalAlignment::Center;
  if (is(t, "right")) return core::HorizontalAlignment::Right;
  if (is(t, "justify")) return core::HorizontalAlignment::Justify;
  if (is(t, "distributed")) return core::HorizontalAlignment::Distributed;
  return std::nullopt;
}

std::string normalize_caption_whitespace(std::string_view text) {
  // White space without a line break stays as written. A stretch with one becomes a single space
  // between words and vanishes at either end: a break, "Check", a break, "box  1" and a break give
  // "Check box  1" with both inner spaces.
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t n = 0;
    if (!is_ws_at(text, i, n)) {
      out.append(text.substr(i, n));
      i += n;
      continue;
    }
    const std::size_t start = i;
    bool line_break = false;
    while (i < text.size() && is_ws_at(text, i, n)) {
      // Looking at the first byte is enough, since both line-break characters are one byte long in
      // UTF-8.
      line_break |= text[i] == '\n' || text[i] == '\r';
      i += n;
    }
    if (!line_break) {
      out.append(text.substr(start, i - start));
    } else if (!out.empty() && i < text.size()) {
      out += ' ';
    }
  }
  return out;
}

}  // namespace tabvell::vml

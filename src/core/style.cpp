/*
 * Keeps each distinct cell style once and refers to it by a small index. StylePool::intern hashes
 * a style, looks the hash up and confirms a hit with style_eq, appending the style when there is
 * no match. The two must agree: styles that compare equal have to give equal hashes, so a field
 * added to the comparison or the hash needs a look at the other. Index 0 is the default style in
 * each pool. Apart from the pool, two functions translate text rotation between signed degrees and
 * the codes used in files.
 */
#include "core/style.h"

#include <bit>
#include <cmath>
#include <string_view>

#include "base/hash_seed.h"

namespace tabvell::core {
namespace {

// Doubles compare as values, except that every NaN equals every other NaN: a
// style whose size is NaN must find itself in the pool, or each intern of it
// would add another entry and the pool would grow without bound.
bool float_eq(double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); }

bool edge_eq(const std::optional<BorderEdge>& x, const std::optional<BorderEdge>& y) {
  // After this test both edges are present or both absent, so checking x alone is enough below.
  if (x.has_value() != y.has_value()) return false;
  return !x || (x->style == y->style && color_eq(x->color, y->color));
}

bool font_eq(const FontStyle& x, const FontStyle& y) {
  return float_eq(x.size, y.size) && x.bold == y.bold && x.italic == y.italic && x.strikethrough == y.strikethrough &&
         x.outline == y.outline && x.shadow == y.shadow && x.condense == y.condense && x.extend == y.extend &&
         x.name == y.name && x.vertical_align == y.vertical_align && color_eq(x.color, y.color) &&
         x.underline == y.underline && x.family == y.family && x.charset == y.charset && x.scheme == y.scheme;
}

// Compares only the fields that the kind uses, so a colour left over in a fill of kind None makes
// no difference; style_hash picks its fields the same way.
bool fill_eq(const FillStyle& x, const FillStyle& y) {
  if (x.kind != y.kind) return false;
  switch (x.kind) {
    case FillStyle::Kind::None: return true;
    case FillStyle::Kind::Solid: return color_eq(x.color, y.color);
    case FillStyle::Kind::Pattern:
      return x.pattern == y.pattern && color_eq(x.foreground, y.foreground) && color_eq(x.background, y.background);
    case FillStyle::Kind::Gradient:
      // The stop counts must match before the loop below, which indexes both lists by the length
      // of the first.
      if (!float_eq(x.angle, y.angle) || x.gradient_type != y.gradient_type || x.stops.size() != y.stops.size()) return false;
      if (!float_eq(x.fill_to_left, y.fill_to_left) || !float_eq(x.fill_to_right, y.fill_to_right) ||
          !float_eq(x.fill_to_top, y.fill_to_top) || !float_eq(x.fill_to_bottom, y.fill_to_bottom)) {
        return false;
      }
      for (std::size_t i = 0; i < x.stops.size(); ++i) {
        if (!float_eq(x.stops[i].position, y.stops[i].position) || !color_eq(x.stops[i].color, y.stops[i].color)) return false;
      }
      return true;
  }
  return false;
}

bool alignment_eq(const Alignment& x, const Alignment& y) {
  return x.horizontal == y.horizontal && x.vertical == y.vertical && x.wrap_text == y.wrap_text &&
         x.shrink_to_fit == y.shrink_to_fit && x.indent == y.indent && x.rotation == y.rotation &&
         x.reading_order == y.reading_order && x.justify_last_line == y.justify_last_line;
}

// A seeded 64-bit hash built by mixing words (the finaliser of splitmix64).
class Hasher {
 public:
  explicit Hasher(std::uint64_t seed) : h_(seed) {}
  void add(std::uint64_t v) {
    // The running state is mixed into itself with each word, so the same words in another order
    // give another hash.
    h_ ^= v + 0x9E3779B97F4A7C15ull + (h_ << 6) + (h_ >> 2);
    h_ = mix(h_);
  }
  // Hashes as float_eq compares: 0.0 and -0.0 alike, and every NaN alike
  // whatever its sign and payload bits.
  void add_float(double d) {
    if (std::isnan(d)) {
      add(0x7FF8000000000000ull);
    } else {
      add(d == 0.0 ? 0 : std::bit_cast<std::uint64_t>(d));
    }
  }
  void add_bytes(std::string_view s) {
    // The length goes in first because leading zero bytes vanish in a packed word: a zero byte
    // followed by "a" packs to the same 0x61 as "a" alone.
    add(s.size());
    std::uint64_t word = 0;
    int n = 0;
    for (unsigned char c : s) {
      word = (word << 8) | c;
      if (++n == 8) {
        add(word);
        word = 0;
        n = 0;
      }
    }
    // The last 1 to 7 bytes go in as a shorter word: 9 bytes make one full word and one holding a
    // single byte.
    if (n) add(word);
  }
  void add_color(const Color& c) {
    // The type goes in ahead of the fields, so an Rgb and an Argb colour that pack to the same
    // number still feed different words.
    add(static_cast<std::uint64_t>(c.type));
    switch (c.type) {
      case Color::Type::Auto: break;
      case Color::Type::Rgb: add((std::uint64_t{c.r} << 16) | (c.g << 8) | c.b); break;
      case Color::Type::Argb: add((std::uint64_t{c.a} << 24) | (c.r << 16) | (c.g << 8) | c.b); break;
      case Color::Type::Theme:
        add(c.theme_index);
        add(std::bit_cast<std::uint64_t>(c.tint));  // tints compare by bits
        break;
      case Color::Type::Indexed: add(c.palette_index); break;
    }
  }
  std::uint64_t value() const { return h_; }

 private:
  // Each step can be undone (the multipliers are odd), so two different states never become one
  // here.
  static std::uint64_t mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::uint64_t h_;
};

}  // namespace

bool style_eq(const Style& x, const Style& y) {
  const BorderStyle& a = x.border;
  const BorderStyle& b = y.border;
  return font_eq(x.font, y.font) && fill_eq(x.fill, y.fill) && edge_eq(a.left, b.left) &&
         edge_eq(a.right, b.right) && edge_eq(a.top, b.top) && edge_eq(a.bottom, b.bottom) &&
         edge_eq(a.diagonal, b.diagonal) && a.diagonal_direction == b.diagonal_direction &&
         alignment_eq(x.alignment, y.alignment) && x.number_format == y.number_format &&
         x.protection.locked == y.protection.locked && x.protection.hidden == y.protection.hidden &&
         x.quote_prefix == y.quote_prefix;
}

FontStyle default_font() { return FontStyle{}; }

// Feeds the fields that style_eq compares, in a fixed order. Hashes are comparable only when made
// from the same seed.
std::uint64_t style_hash(const Style& s) {
  Hasher h(process_hash_seed());
  const FontStyle& f = s.font;
  h.add_bytes(f.name);
  h.add_float(f.size);
  // Each flag has its own bit, so bold with strikethrough gives 1 + 4 = 5; underline and vertical
  // alignment sit above them.
  h.add((std::uint64_t{f.bold} << 0) | (std::uint64_t{f.italic} << 1) | (std::uint64_t{f.strikethrough} << 2) |
        (std::uint64_t{f.outline} << 3) | (std::uint64_t{f.shadow} << 4) | (std::uint64_t{f.condense} << 5) |
        (std::uint64_t{f.extend} << 6) |
        (static_cast<std::uint64_t>(f.underline) << 8) | (static_cast<std::uint64_t>(f.vertical_align) << 16));
  h.add_color(f.color);
  // The 0x100 bit marks a value as present, so a stated family of 0 gives 0x100 while an absent
  // one gives 0.
  h.add(f.family ? 0x100u | *f.family : 0);
  h.add(f.charset ? 0x100u | *f.charset : 0);
  h.add(f.scheme.has_value());
  if (f.scheme) h.add_bytes(*f.scheme);

  const FillStyle& fill = s.fill;
  h.add(static_cast<std::uint64_t>(fill.kind));
  switch (fill.kind) {
    case FillStyle::Kind::None: break;
    case FillStyle::Kind::Solid: h.add_color(fill.color); break;
    case FillStyle::Kind::Pattern:
      h.add(static_cast<std::uint64_t>(fill.pattern));
      h.add_color(fill.foreground);
      h.add_color(fill.background);
      break;
    case FillStyle::Kind::Gradient:
      h.add(static_cast<std::uint64_t>(fill.gradient_type));
      h.add_float(fill.angle);
      for (const double side : {fill.fill_to_left, fill.fill_to_right, fill.fill_to_top, fill.fill_to_bottom}) {
        h.add_float(side);
      }
      // The count separates the stops from the words of the border that follow.
      h.add(fill.stops.size());
      for (const GradientStop& stop : fill.stops) {
        h.add_float(stop.position);
        h.add_color(stop.color);
      }
      break;
  }

  for (const auto* edge : {&s.border.left, &s.border.right, &s.border.top, &s.border.bottom, &s.border.diagonal}) {
    // An absent edge gives 0 and a present one has 0x100 set, whatever its style number.
    h.add(edge->has_value() ? 0x100u | static_cast<std::uint64_t>((*edge)->style) : 0);
    if (*edge) h.add_color((*edge)->color);
  }
  h.add(static_cast<std::uint64_t>(s.border.diagonal_direction));

  const Alignment& al = s.alignment;
  // Packs the alignment into one word. Rotation passes through 16 unsigned bits first: -45 becomes
  // 0xFFD3, where a direct widening would fill the upper bits with ones and cover the reading
  // order.
  h.add(static_cast<std::uint64_t>(al.horizontal) | (static_cast<std::uint64_t>(al.vertical) << 8) |
        (std::uint64_t{al.wrap_text} << 16) | (std::uint64_t{al.shrink_to_fit} << 17) |
        (std::uint64_t{al.justify_last_line} << 18) |
        (std::uint64_t{al.indent} << 24) | (std::uint64_t{static_cast<std::uint16_t>(al.rotation)} << 32) |
        (static_cast<std::uint64_t>(al.reading_order) << 48));

  h.add(static_cast<std::uint64_t>(s.number_format.type));
  if (s.number_format.type == NumberFormat::Type::BuiltIn) h.add(s.number_format.id);
  if (s.number_format.type == NumberFormat::Type::Custom) h.add_bytes(s.number_format.format_string);

  h.add(std::uint64_t{s.protection.locked} | (std::uint64_t{s.protection.hidden} << 1) |
        (std::uint64_t{s.quote_prefix} << 2));
  return h.value();
}

// Puts the default style at index 0 and registers its hash, so interning a default style returns
// 0.
StylePool::StylePool() {
  styles_.reserve(64);
  index_by_hash_.reserve(64);
  Style def;
  index_by_hash_.emplace(style_hash(def), 0);
  styles_.push_back(std::move(def));
}

// Merges another pool into this one and returns a table from its indexes to those here. Entry 0
// stays 0 because both pools hold the default style there, so the loop starts at 1.
std::vector<std::uint32_t> StylePool::intern_pool(const StylePool& other) {
  std::vector<std::uint32_t> index_of(other.styles_.size(), 0);
  for (std::size_t i = 1; i < other.styles_.size(); ++i) index_of[i] = intern(other.styles_[i]);
  return index_of;
}

std::uint32_t StylePool::intern(Style style) {
  // One hash, one map look-up, at most one field-by-field comparison.
  const std::uint64_t h = style_hash(style);
  auto it = index_by_hash_.find(h);
  if (it != index_by_hash_.end() && style_eq(styles_[it->second], style)) return it->second;
  const auto index = static_cast<std::uint32_t>(styles_.size());
  // If a different style had this hash, the newer one takes over the map entry. The older keeps
  // its place in styles_, so indexes already handed out stay valid.
  index_by_hash_.insert_or_assign(h, index);
  styles_.push_back(std::move(style));
  return index;
}

std::int16_t rotation_from_file_code(int code) {
  // Downward degrees some writers put in place of the codes are taken as
  // they stand.
  if (code >= -90 && code <= 90) return static_cast<std::int16_t>(code);
  // Codes 91 to 180 mean downward text: 135 becomes -45 and 180 becomes -90.
  if (code > 90 && code <= 180) return static_cast<std::int16_t>(90 - code);
  // 255 is a code of its own, not an angle, and is kept; other codes out of range fall to 0.
  if (code == 255) return 255;
  return 0;
}

std::uint8_t rotation_file_code(std::int16_t rotation) {
  // Angles up to 180 and the code 255 pass unchanged; 181 to 254 are clamped to 180, and larger
  // values to 255.
  if (rotation >= 0) return static_cast<std::uint8_t>(rotation <= 180 || rotation == 255 ? rotation : rotation < 255 ? 180 : 255);
  // The reverse of the reading rule: -45 is written as 135, which reads back as -45. Anything
  // below -90 is written as 180, straight down.
  if (rotation >= -90) return static_cast<std::uint8_t>(90 - rotation);
  return 180;
}

}  // namespace tabvell::core

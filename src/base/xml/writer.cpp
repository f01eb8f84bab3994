/*
 * Text is escaped by a table lookup per byte, and tags are built by appending to one buffer. The
 * flags of an escape set pick a table that marks the bytes needing attention; append_escaped
 * copies the stretches between them whole and replaces the rest. The tag methods leave the last
 * tag without its closing bracket, so attributes can still be added, and the next content or tag
 * call closes it through close_tag(). Attributes must therefore come straight after the start or
 * empty element they belong to.
 */
#include "base/xml/writer.h"

#include <array>

#include "base/number_text.h"
#include "base/utf.h"

namespace tabvell::xml {
namespace {

// For each of the 128 flag sets, which bytes need attention; the others are
// copied in runs.
using Table = std::array<bool, 256>;
constexpr int kFlagSets = 128;

// A byte left unmarked here is copied without a look, so the switch in append_escaped needs no
// flag tests of its own: a quote reaches its case only when the set asked for it.
constexpr Table make_table(std::uint8_t flags) {
  Table t{};
  t['&'] = t['<'] = t['>'] = true;
  if (flags & static_cast<std::uint8_t>(Escape::kQuote)) t['"'] = true;
  if (flags & static_cast<std::uint8_t>(Escape::kApostrophe)) t['\''] = true;
  if (flags & static_cast<std::uint8_t>(Escape::kBreaks)) t['\t'] = t['\n'] = t['\r'] = true;
  if (flags & static_cast<std::uint8_t>(Escape::kCarriageReturn)) t['\r'] = true;
  // What XML cannot hold, and every byte of a sequence that may be
  // ill-formed, in every set.
  for (int b = 0; b < 0x20; ++b) {
    if (b != '\t' && b != '\n' && b != '\r') t[b] = true;
  }
  for (int b = 0x80; b < 0x100; ++b) t[b] = true;
  // An underscore needs a look only when both flags are set, as without kXString no escapes are
  // written that a literal one could be mistaken for.
  if ((flags & static_cast<std::uint8_t>(Escape::kXString)) &&
      (flags & static_cast<std::uint8_t>(Escape::kXStringProtect))) {
    t['_'] = true;
  }
  return t;
}

constexpr std::array<Table, kFlagSets> make_tables() {
  std::array<Table, kFlagSets> all{};
  for (int f = 0; f < kFlagSets; ++f) all[f] = make_table(static_cast<std::uint8_t>(f));
  return all;
}

constexpr std::array<Table, kFlagSets> kTables = make_tables();

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Whether "_x" + four hexadecimal digits + "_" starts at `i`.
bool xstring_escape_at(std::string_view text, std::size_t i) {
  // The escape is seven bytes long, so the length test comes first and keeps the indexing inside
  // the text.
  return i + 7 <= text.size() && text[i + 1] == 'x' && is_hex(text[i + 2]) && is_hex(text[i + 3]) &&
         is_hex(text[i + 4]) && is_hex(text[i + 5]) && text[i + 6] == '_';
}

// Writes four digits, enough for the callers' code points, which are control characters, U+FFFE
// and U+FFFF: 0x0B gives "_x000B_".
void append_xstring_escape(std::string& out, std::uint32_t code_point) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.append("_x");
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(code_point >> shift) & 0xF]);
  out.push_back('_');
}

}  // namespace

// `text` must not view `out`, whose storage may move as it grows. For "a<b" the run "a" is flushed
// at the "<", "&lt;" is appended, and the closing append adds "b".
void append_escaped(std::string& out, std::string_view text, Escape how) {
  const auto flags = static_cast<std::uint8_t>(how);
  const Table& special = kTables[flags & (kFlagSets - 1)];
  const bool xstring = has_flag(how, Escape::kXString);
  const char* s = text.data();
  const std::size_t n = text.size();
  std::size_t run = 0;  // start of the pending run of plain bytes
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (!special[b]) {
      ++i;
      continue;
    }
    Utf8Step step{};
    if (b >= 0x80) {
      // Well-formed UTF-8 of a character XML holds stays in the run.
      step = decode_utf8(text, i);
      if (step.valid && step.code_point != 0xFFFE && step.code_point != 0xFFFF) {
        i += step.length;
        continue;
      }
    }
    // The pending run goes out before the replacement to keep the order; it is empty when two
    // special bytes are adjacent.
    out.append(s + run, i - run);
    std::size_t len = 1;
    switch (b) {
      case '&': out.append("&amp;"); break;
      case '<': out.append("&lt;"); break;
      case '>': out.append("&gt;"); break;
      case '"': out.append("&quot;"); break;
      case '\'': out.append("&apos;"); break;
      case '\t': out.append("&#9;"); break;
      case '\n': out.append("&#10;"); break;
      case '\r': out.append("&#13;"); break;
      case '_':
        // Only reached when protecting escapes.
        if (xstring_escape_at(text, i)) {
          // Only the underscore is consumed, so "_x0041_" becomes "_x005F_x0041_", and its last
          // underscore is examined in turn as a possible start of another escape.
          out.append("_x005F_");
        } else {
          out.push_back('_');
        }
        break;
      default:
        if (b >= 0x80) {
          // The whole sequence is passed over, even when nothing is written for it, as for U+FFFE
          // without kXString.
          len = step.length;
          if (!step.valid) {
            out.append("\xEF\xBF\xBD");
          } else if (xstring) {
            append_xstring_escape(out, step.code_point);
          }
        } else if (xstring) {
          append_xstring_escape(out, b);
        }
        // Otherwise other C0 controls are dropped.
        break;
    }
    i += len;
    run = i;
  }
  out.append(s + run, n - run);
}

std::string escape(std::string_view text, Escape how) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text, how);
  return out;
}

void Writer::declaration(DeclarationEnd end) {
  close_tag();
  out_.append(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)");
  if (end == DeclarationEnd::kLf) {
    out_.push_back('\n');
  } else if (end == DeclarationEnd::kCrLf) {
    out_.append("\r\n");
  }
}

void Writer::start_element(std::string_view name) {
  close_tag();
  out_.push_back('<');
  out_.append(name);
  open_ = Open::kStart;
}

// The "/>" is held back until close_tag() runs, so text written next lands after the element, not
// in it.
void Writer::empty_element(std::string_view name) {
  close_tag();
  out_.push_back('<');
  out_.append(name);
  open_ = Open::kEmpty;
}

void Writer::end_element(std::string_view name) {
  close_tag();
  out_.append("</");
  out_.append(name);
  out_.push_back('>');
}

// On true the value's opening quote is written, and the caller must append the value and the
// closing quote. On false the buffer is untouched.
bool Writer::begin_attribute(std::string_view name) {
  if (open_ == Open::kNone) return false;
  out_.push_back(' ');
  out_.append(name);
  out_.append("=\"");
  return true;
}

void Writer::attribute(std::string_view name, std::string_view value) {
  attribute(name, value, options_.attribute);
}

void Writer::attribute(std::string_view name, std::string_view value, Escape how) {
  if (!begin_attribute(name)) return;
  // kQuote is added whatever the caller chose, since a bare double quote would end the value
  // early.
  append_escaped(out_, value, how | Escape::kQuote);
  out_.push_back('"');
}

void Writer::attribute_raw(std::string_view name, std::string_view value) {
  if (!begin_attribute(name)) return;
  out_.append(value);
  out_.push_back('"');
}

void Writer::attribute_int(std::string_view name, std::int64_t value) {
  if (!begin_attribute(name)) return;
  append_int(out_, value);
  out_.push_back('"');
}

void Writer::attribute_uint(std::string_view name, std::uint64_t value) {
  if (!begin_attribute(name)) return;
  append_uint(out_, value);
  out_.push_back('"');
}

void Writer::attribute_double(std::string_view name, double value) {
  if (!begin_attribute(name)) return;
  append_double(out_, value);
  out_.push_back('"');
}

void Writer::text(std::string_view value) { text(value, options_.text); }

// Even an empty value closes the pending tag, so attributes after it are ignored.
void Writer::text(std::string_view value, Escape how) {
  close_tag();
  append_escaped(out_, value, how);
}

void Writer::text_int(std::int64_t value) {
  close_tag();
  append_int(out_, value);
}

void Writer::text_uint(std::uint64_t value) {
  close_tag();
  append_uint(out_, value);
}

void Writer::text_double(double value) {
  close_tag();
  append_double(out_, value);
}

void Writer::raw(std::string_view bytes) {
  close_tag();
  out_.append(bytes);
}

}  // namespace tabvell::xml

#include "base/xml/writer.h"

#include <array>

#include "base/number_text.h"
#include "base/utf.h"

namespace tabvell::xml {
namespace {

// For each of the 16 flag sets, which bytes need attention; the others are
// copied in runs.
using Table = std::array<bool, 256>;

constexpr Table make_table(std::uint8_t flags) {
  Table t{};
  t['&'] = t['<'] = t['>'] = true;
  if (flags & static_cast<std::uint8_t>(Escape::kQuote)) t['"'] = true;
  if (flags & static_cast<std::uint8_t>(Escape::kApostrophe)) t['\''] = true;
  if (flags & static_cast<std::uint8_t>(Escape::kBreaks)) t['\t'] = t['\n'] = t['\r'] = true;
  if (flags & static_cast<std::uint8_t>(Escape::kDropInvalid)) {
    for (int b = 0; b < 0x20; ++b) {
      if (b != '\t' && b != '\n' && b != '\r') t[b] = true;
    }
    for (int b = 0x80; b < 0x100; ++b) t[b] = true;
  }
  return t;
}

constexpr std::array<Table, 16> make_tables() {
  std::array<Table, 16> all{};
  for (int f = 0; f < 16; ++f) all[f] = make_table(static_cast<std::uint8_t>(f));
  return all;
}

constexpr std::array<Table, 16> kTables = make_tables();

}  // namespace

void append_escaped(std::string& out, std::string_view text, Escape how) {
  const Table& special = kTables[static_cast<std::uint8_t>(how) & 15];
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
      default:
        if (b >= 0x80) {
          // Only reached when dropping invalid characters.
          Utf8Step step = decode_utf8(text, i);
          len = step.length;
          if (!step.valid) {
            out.append("\xEF\xBF\xBD");
          } else if (step.code_point != 0xFFFE && step.code_point != 0xFFFF) {
            out.append(s + i, len);
          }
        }
        // Other C0 controls: dropped.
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

#include "drawingml/chart/chart_data_xml.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "base/number_text.h"
#include "base/xml/reader.h"
#include "core/cell_error_text.h"
#include "drawingml/chart/chart_writer.h"

namespace tabvell::drawingml {
namespace {

// The markup of a cache's points, made once per cache rather than per
// point, and appended straight to the part: a long series has hundreds of
// thousands of them.
struct PointMarkup {
  std::string format_code, pt_count, open_pt, open_v, close;
  explicit PointMarkup(std::string_view prefix)
      : format_code(std::string(prefix) + "formatCode"),
        pt_count(std::string(prefix) + "ptCount"),
        open_pt("<" + std::string(prefix) + "pt idx=\""),
        open_v("<" + std::string(prefix) + "v>"),
        close("</" + std::string(prefix) + "v></" + std::string(prefix) + "pt>") {}
};

void point_count(xml::Writer& w, const PointMarkup& m, std::size_t count) {
  w.empty_element(m.pt_count);
  w.attribute_uint("val", count);
}

// One point; `text` is escaped here, a format code in its attribute.
void point(std::string& out, const PointMarkup& m, std::size_t index, std::string_view text,
           const std::string* format) {
  out += m.open_pt;
  append_uint(out, index);
  out.push_back('"');
  if (format) {
    out += " formatCode=\"";
    xml::append_escaped(out, *format, xml::kFiveEntities);
    out.push_back('"');
  }
  out.push_back('>');
  out += m.open_v;
  xml::append_escaped(out, text, xml::kFiveEntities);
  out += m.close;
}

void number_point(std::string& out, const PointMarkup& m, std::size_t index, double value,
                  const std::string* format) {
  if (!std::isfinite(value)) return point(out, m, index, format_f64(value), format);
  char digits[64];
  point(out, m, index, std::string_view(digits, static_cast<std::size_t>(write_double(digits, value) - digits)),
        format);
}

}  // namespace

void write_number_points(xml::Writer& w, std::string_view prefix, const core::DataReference& ref) {
  const PointMarkup m(prefix);
  if (ref.format_code) {
    w.start_element(m.format_code);
    w.text(*ref.format_code);
    w.end_element(m.format_code);
  }
  const bool texts = ref.numbers.empty() && !ref.strings.empty();
  const std::size_t count = texts ? ref.strings.size() : ref.numbers.size();
  point_count(w, m, count);
  std::string& out = w.raw_buffer();
  auto error = ref.errors.begin();
  auto format = ref.point_formats.begin();
  for (std::size_t i = 0; i < count; ++i) {
    while (error != ref.errors.end() && error->first < i) ++error;
    while (format != ref.point_formats.end() && format->first < i) ++format;
    const std::string* own = format != ref.point_formats.end() && format->first == i ? &format->second : nullptr;
    if (error != ref.errors.end() && error->first == i) {
      point(out, m, i, core::cell_error_display(error->second), own);
      continue;
    }
    // A gap (a blank cell) is a point the cache leaves out.
    if (texts) {
      if (const std::optional<double> value = parse_double(ref.strings[i])) number_point(out, m, i, *value, own);
    } else if (!std::isnan(ref.numbers[i])) {
      number_point(out, m, i, ref.numbers[i], own);
    }
  }
}

void write_text_points(xml::Writer& w, std::string_view prefix, const core::DataReference& ref) {
  const PointMarkup m(prefix);
  const bool numbers = ref.strings.empty() && !ref.numbers.empty();
  const std::size_t count = numbers ? ref.numbers.size() : ref.strings.size();
  point_count(w, m, count);
  std::string& out = w.raw_buffer();
  for (std::size_t i = 0; i < count; ++i) {
    if (numbers) {
      if (!std::isnan(ref.numbers[i])) number_point(out, m, i, ref.numbers[i], nullptr);
    } else if (!ref.strings[i].empty()) {
      point(out, m, i, ref.strings[i], nullptr);
    }
  }
}

}  // namespace tabvell::drawingml

namespace tabvell::drawingml {
namespace {

// The role of a reference by the element that holds it.
std::optional<core::ChartDataRole> role_under(std::string_view parent) {
  if (parent == "tx") return core::ChartDataRole::Texts;
  if (parent == "cat" || parent == "xVal") return core::ChartDataRole::Categories;
  if (parent == "val" || parent == "yVal" || parent == "bubbleSize" || parent == "plus" || parent == "minus") {
    return core::ChartDataRole::Numbers;
  }
  return std::nullopt;
}

std::string qualified(std::string_view prefix, std::string_view local) {
  std::string out(prefix);
  if (!out.empty()) out.push_back(':');
  out += local;
  return out;
}

// What a reference element holds: its formula, whether it had a text
// cache, and its own extension list, kept as read.
struct ReadReference {
  std::optional<std::string> formula;
  bool text_cache = false;
  std::string_view extension;
};

// Moves the reader to the end tag of the element just opened, passing over
// what it holds without reading it, where that holds no namespace
// declaration (the reader must see those); elsewhere the content is read.
void pass_over_content(xml::Reader& reader, std::string_view qname) {
  const std::string_view rest = reader.unread();
  for (std::size_t at = rest.find("</"); at != std::string_view::npos; at = rest.find("</", at + 2)) {
    const std::string_view tail = rest.substr(at + 2);
    if (tail.substr(0, qname.size()) != qname || tail.size() == qname.size()) continue;
    const char next = tail[qname.size()];
    if (next != '>' && next != ' ' && next != '\t' && next != '\r' && next != '\n') continue;
    const std::string_view content = rest.substr(0, at);
    if (content.find("xmlns") == std::string_view::npos) reader.skip(at);
    return;
  }
}

// Reads the rest of the reference element just opened (at `depth`); false
// when the part is not well-formed.
bool read_reference(xml::Reader& reader, std::string_view xml, std::size_t depth, ReadReference& ref,
                    std::size_t& end) {
  std::string scratch;
  std::string_view child;
  std::size_t ext_begin = 0;
  while (reader.advance()) {
    const xml::Event& ev = reader.event();
    switch (ev.kind) {
      case xml::EventKind::kStartElement:
        if (reader.depth() == depth + 1) {
          child = ev.local_name();
          if (child == "f") ref.formula.emplace();
          if (child == "strCache") ref.text_cache = true;
          if (child == "extLst") ext_begin = ev.begin;
          // The points of a cache are replaced whole: passed over, not
          // read (the part was read once already, so they are well-formed).
          if (child == "numCache" || child == "strCache") pass_over_content(reader, ev.name);
        }
        break;
      case xml::EventKind::kEmptyElement:
        if (reader.depth() == depth && ev.local_name() == "extLst") ref.extension = xml.substr(ev.begin, ev.end - ev.begin);
        break;
      case xml::EventKind::kText:
        if (reader.depth() == depth + 1 && child == "f") {
          auto text = xml::unescape_text(ev.content, scratch);
          if (!text) return false;
          ref.formula->append(text->text);
        }
        break;
      case xml::EventKind::kCData:
        if (reader.depth() == depth + 1 && child == "f") ref.formula->append(xml::normalize_line_ends(ev.content, scratch));
        break;
      case xml::EventKind::kEndElement:
        if (reader.depth() == depth) {
          end = ev.end;
          return true;
        }
        if (reader.depth() == depth + 1) {
          if (child == "extLst") ref.extension = xml.substr(ext_begin, ev.end - ext_begin);
          child = std::string_view();
        }
        break;
      case xml::EventKind::kEndOfInput: return false;
      default: break;
    }
  }
  return false;
}

}  // namespace

std::optional<std::string> refresh_chart_part_data(std::string_view xml, const ChartDataLookup& lookup) {
  xml::Reader reader(xml);
  // The local names of the open elements (views into the part), and how
  // many of them are extension lists.
  std::vector<std::string_view> open;
  std::size_t extensions = 0;
  std::string out;
  std::size_t copied = 0;
  while (reader.advance()) {
    const xml::Event& ev = reader.event();
    if (ev.kind == xml::EventKind::kEndOfInput) {
      if (copied == 0) return std::nullopt;
      out.append(xml.substr(copied));
      return out;
    }
    if (ev.kind == xml::EventKind::kEndElement) {
      if (!open.empty()) {
        if (open.back() == "extLst") --extensions;
        open.pop_back();
      }
      continue;
    }
    if (ev.kind != xml::EventKind::kStartElement) continue;
    const std::string_view local = ev.local_name();
    const std::optional<core::ChartDataRole> role =
        extensions == 0 && (local == "numRef" || local == "strRef") && !open.empty() ? role_under(open.back())
                                                                                    : std::nullopt;
    if (!role) {
      open.push_back(local);
      if (local == "extLst") ++extensions;
      continue;
    }
    const std::size_t begin = ev.begin;
    const std::string_view prefix = ev.prefix();
    const bool was_numbers = local == "numRef";
    ReadReference ref;
    std::size_t end = 0;
    if (!read_reference(reader, xml, reader.depth(), ref, end)) return std::nullopt;
    if (!ref.formula) continue;
    const bool numbers_preferred = was_numbers || !ref.text_cache;
    std::optional<core::DataReference> data = lookup(*ref.formula, *role, numbers_preferred);
    if (!data) continue;
    const bool numbers = *role == core::ChartDataRole::Numbers ||
                         (*role == core::ChartDataRole::Categories && data->holds_numbers());
    const std::string p = prefix.empty() ? std::string() : std::string(prefix) + ":";
    xml::Writer w(xml::WriterOptions{xml::kFiveEntities, xml::kFiveEntities});
    const std::string wrapper = qualified(prefix, numbers ? "numRef" : "strRef");
    const std::string f = qualified(prefix, "f");
    const std::string cache = qualified(prefix, numbers ? "numCache" : "strCache");
    w.start_element(wrapper);
    w.start_element(f);
    w.text(*ref.formula);
    w.end_element(f);
    w.start_element(cache);
    if (numbers) {
      write_number_points(w, p, *data);
    } else {
      write_text_points(w, p, *data);
    }
    w.end_element(cache);
    w.raw(ref.extension);
    w.end_element(wrapper);
    out.append(xml.substr(copied, begin - copied));
    out += w.take();
    copied = end;
  }
  return std::nullopt;
}

}  // namespace tabvell::drawingml

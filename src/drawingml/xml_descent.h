// Reading an XML part by recursive descent over the pull reader: one
// function per element, each walking the children of its element with a
// small dispatcher, so that where the reader stands in the document lives
// in the call stack and not in flags. The chart and chartEx part readers
// are written this way. The walk is bounded: what a part nests deeper than
// a fixed depth is passed over, read as markup only, so that the stack does
// not grow with what a file says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/xml/reader.h"
#include "drawingml/chart_error.h"
#include "drawingml/xml_capture.h"

namespace tabvell::drawingml {

// One element as its start tag was delivered: views into the input.
struct Element {
  std::string_view name;   // qualified, as written
  std::string_view local;  // without its prefix
  std::size_t begin = 0;   // byte span of the start tag
  std::size_t end = 0;
  bool empty = false;  // <name/>: no children and no end tag follow

  static Element of(const xml::Event& e) {
    return {e.name, e.local_name(), e.begin, e.end, e.kind == xml::EventKind::kEmptyElement};
  }
};

// What a dispatcher did with a child element.
enum class Took : std::uint8_t {
  kWhole,     // read it, or passed over it, up to its end
  kChildren,  // nothing of its own: its children go to the same dispatcher
              // (a wrapper the reader does not model)
  kFailed,    // the part cannot be read; Descent::error() says why
};

inline Took took(bool ok) { return ok ? Took::kWhole : Took::kFailed; }

class Descent {
 public:
  Descent(xml::Reader& reader, std::size_t max_depth) : reader_(reader), max_depth_(max_depth) {}

  xml::Reader& reader() { return reader_; }
  // Why the walk stopped, after a false return.
  const ChartError& error() const { return *error_; }
  bool fail(ChartError error) {
    if (!error_) error_ = std::move(error);
    return false;
  }

  // The children of `parent`, in document order: each element to
  // `on_child(const Element&) -> Took` (called while the reader still
  // stands on its start tag, so its attributes can be read), each piece of
  // text, still escaped, to `on_text(std::string_view)`. Returns after the
  // parent's end tag, at once for an empty element; false when the part
  // cannot be read (malformed markup). Children nested past the depth bound
  // are passed over.
  template <class OnChild, class OnText>
  bool children(const Element& parent, OnChild&& on_child, OnText&& on_text) {
    if (parent.empty) return true;
    return walk(on_child, on_text);
  }
  template <class OnChild>
  bool children(const Element& parent, OnChild&& on_child) {
    auto no_text = [](std::string_view) {};
    return children(parent, on_child, no_text);
  }
  // The top-level content of the document, up to its end.
  template <class OnChild>
  bool document(OnChild&& on_child) {
    auto no_text = [](std::string_view) {};
    return walk(on_child, no_text);
  }

  // Passes over `e` (whose start tag the reader stands on) to its end;
  // `end` is the offset just past its last byte.
  bool skip(const Element& e, std::size_t& end) {
    if (e.empty) {
      end = e.end;
      return true;
    }
    auto to = walk_to_end(reader_, "unterminated element");
    if (!to) return fail(std::move(to).error());
    end = *to;
    return true;
  }
  bool skip(const Element& e) {
    std::size_t end = 0;
    return skip(e, end);
  }

 private:
  template <class OnChild, class OnText>
  bool walk(OnChild& on_child, OnText& on_text) {
    if (depth_ >= max_depth_) {
      // No chart nests this deep: the rest of the element is passed over.
      auto end = walk_to_end(reader_, "unterminated element");
      return end ? true : fail(std::move(end).error());
    }
    ++depth_;
    const bool ok = walk_level(on_child, on_text);
    --depth_;
    return ok;
  }

  template <class OnChild, class OnText>
  bool walk_level(OnChild& on_child, OnText& on_text) {
    while (true) {
      if (!reader_.advance()) return fail(ChartError::xml(reader_.error()));
      const xml::Event& e = reader_.event();
      switch (e.kind) {
        case xml::EventKind::kStartElement:
        case xml::EventKind::kEmptyElement: {
          const Element child = Element::of(e);
          switch (on_child(child)) {
            case Took::kWhole: break;
            case Took::kChildren:
              if (!child.empty && !walk(on_child, on_text)) return false;
              break;
            case Took::kFailed: return false;
          }
          break;
        }
        case xml::EventKind::kText: on_text(e.content); break;
        case xml::EventKind::kEndElement:
        case xml::EventKind::kEndOfInput: return true;
        default: break;
      }
    }
  }

  xml::Reader& reader_;
  std::size_t max_depth_;
  std::size_t depth_ = 0;
  std::optional<ChartError> error_;
};

}  // namespace tabvell::drawingml

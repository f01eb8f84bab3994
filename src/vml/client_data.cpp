/*
 * A pull reader walks a fragment once while an element depth and a "root met" flag track where
 * each event falls, and the first fault ends the walk with a message quoting the fragment.
 * Attribute values, text, CDATA, comments and processing instruction content all go through the
 * same character test. The sheet-level check runs this walk over the raw fragments of each form
 * control it finds and stops at the first that fails.
 */
#include "vml/client_data.h"

#include <cstdio>

#include "base/utf.h"
#include "base/xml/reader.h"
#include "core/drawing/sheet_drawings.h"
#include "core/worksheet.h"

namespace tabvell::vml {
namespace {

// Refuses control characters other than tab, LF and CR, the surrogates, U+FFFE and U+FFFF. No
// upper limit is tested because code points decoded from valid UTF-8 end at U+10FFFF.
bool is_xml_char(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         c >= 0x10000;
}

std::string code_point_text(char32_t c) {
  char buf[16];
  // Pads to four digits, so 0x1 reads "0001" while 0x1F600 keeps its five.
  std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(c));
  return buf;
}

// The first code point XML does not permit (the text is valid UTF-8).
std::optional<char32_t> first_non_xml_char(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Step step = decode_utf8(text, i);
    if (!is_xml_char(step.code_point)) return step.code_point;
    i += step.length;
  }
  return std::nullopt;
}

}  // namespace

Result<void, std::string> check_xml_text(std::string_view text) {
  // This has to come first: the scan below decodes code points and relies on valid UTF-8.
  if (!is_valid_utf8(text)) return Err(std::string("content is not valid UTF-8"));
  if (const auto c = first_non_xml_char(text)) {
    return Err("character U+" + code_point_text(*c) + " is not permitted in XML");
  }
  return {};
}

Result<void, std::string> validate_raw_client_data(std::string_view fragment) {
  const std::string shown = utf8_lossy(fragment);
  // The text passed here brings its own ": " ending, since the fragment is appended directly;
  // fault2 adds the separator itself after the detail.
  auto fault = [&](std::string_view what) { return Err("raw ClientData fragment " + std::string(what) + shown); };
  auto fault2 = [&](std::string_view what, std::string_view detail) {
    return Err("raw ClientData fragment " + std::string(what) + " (" + std::string(detail) + "): " + shown);
  };
  xml::Options options;  // end tags checked, comments validated, empty elements as one event
  xml::Reader reader(fragment, options);
  // Counts open start elements; an empty element leaves it unchanged, so 0 means outside the root.
  std::size_t depth = 0;
  bool seen_element = false;
  std::string scratch;
  while (true) {
    // False means a reader error; the normal end arrives as an event of its own. The errors
    // singled out here share their wording with the checks made further down.
    if (!reader.advance()) {
      const xml::Error& e = reader.error();
      switch (e.kind) {
        case xml::ErrorKind::kLessThanInAttributeValue: return fault("has a literal '<' in an attribute value: ");
        case xml::ErrorKind::kCDataEndInText: return fault("contains a literal ]]> in text: ");
        case xml::ErrorKind::kUnclosedElement: return fault("has an unclosed element: ");
        case xml::ErrorKind::kMisplacedDeclaration:
        case xml::ErrorKind::kMisplacedDoctype:
          return fault("must not contain an XML declaration or DOCTYPE: ");
        default: return fault2("is not well-formed XML", e.message());
      }
    }
    const xml::Event& ev = reader.event();
    switch (ev.kind) {
      case xml::EventKind::kStartElement:
      case xml::EventKind::kEmptyElement: {
        if (ev.local_name().empty()) return fault("has an element without a name: ");
        for (const xml::Attribute& attr : reader.attributes()) {
          // Looks at the raw value because "&lt;" is allowed and turns into '<' once unescaped.
          if (attr.raw_value.find('<') != std::string_view::npos) {
            return fault("has a literal '<' in an attribute value: ");
          }
          auto value = attr.value(scratch);
          if (!value) return fault2("has an invalid attribute value", value.error().message());
          // Tests the unescaped value, so a character produced by a reference is judged too.
          if (const auto c = first_non_xml_char(value->text)) {
            return fault("attribute contains U+" + code_point_text(*c) + ", not permitted in XML: ");
          }
        }
        // In "<a/><b/>" the first element leaves depth at 0 with the flag set, so the second is
        // refused.
        if (depth == 0 && seen_element) return fault("must contain exactly one element: ");
        seen_element = true;
        if (ev.kind == xml::EventKind::kStartElement) ++depth;
        break;
      }
      // The counter is unsigned and relies on the reader to reject an end tag without a start.
      case xml::EventKind::kEndElement: --depth; break;
      case xml::EventKind::kText: {
        // Whitespace around the root is accepted; other text there is not.
        if (depth == 0 && ev.content.find_first_not_of(" \t\r\n") != std::string_view::npos) {
          return fault("must contain exactly one element: ");
        }
        // Searched before unescaping, since "]]&gt;" is a permitted spelling of the same
        // characters.
        if (ev.content.find("]]>") != std::string_view::npos) return fault("contains a literal ]]> in text: ");
        auto text = xml::unescape_text(ev.content, scratch);
        if (!text) return fault2("has invalid text content", text.error().message());
        if (const auto c = first_non_xml_char(text->text)) {
          return fault("text contains U+" + code_point_text(*c) + ", not permitted in XML: ");
        }
        break;
      }
      case xml::EventKind::kCData:
      case xml::EventKind::kComment: {
        const bool cdata = ev.kind == xml::EventKind::kCData;
        // Depth is 0 after the root as well as before it, so a trailing comment is refused too.
        if (depth == 0) {
          return fault(cdata ? "must start with its element, found CDATA: "
                             : "must start with its element, found a comment: ");
        }
        if (auto ok = check_xml_text(ev.content); !ok) {
          return Err("raw ClientData fragment " + std::string(cdata ? "CDATA: " : "comment: ") + ok.error() + ": " +
                     shown);
        }
        break;
      }
      case xml::EventKind::kProcessingInstruction: {
        // Setting bit 0x20 folds ASCII case, so "XML" and "Xml" match as well as "xml". This
        // precedes the depth test so that such a target gets this message at any depth.
        if (ev.name.size() == 3 && (ev.name[0] | 0x20) == 'x' && (ev.name[1] | 0x20) == 'm' &&
            (ev.name[2] | 0x20) == 'l') {
          return fault("must not contain an XML declaration or DOCTYPE: ");
        }
        if (depth == 0) return fault("must start with its element, found a processing instruction: ");
        if (auto ok = check_xml_text(ev.content); !ok) {
          return Err("raw ClientData fragment processing instruction: " + ok.error() + ": " + shown);
        }
        break;
      }
      case xml::EventKind::kDeclaration:
      case xml::EventKind::kDoctype: return fault("must not contain an XML declaration or DOCTYPE: ");
      case xml::EventKind::kEndOfInput:
        // An empty or blank fragment passes the depth test and fails on the missing element
        // instead.
        if (depth > 0) return fault("has an unclosed element: ");
        if (!seen_element) return fault("must contain an element: ");
        return {};
    }
  }
}

Result<void, std::string> validate_sheet_raw_client_data(const core::Worksheet& sheet) {
  for (const core::DrawingEntry& entry : sheet.drawings().collect_drawings()) {
    const core::FormControl* control = entry.drawing->form_control();
    // Drawings that are not form controls have no fragments to check.
    if (!control) continue;
    for (const std::string& fragment : control->raw_client_data) TABVELL_TRY_VOID(validate_raw_client_data(fragment));
  }
  return {};
}

}  // namespace tabvell::vml

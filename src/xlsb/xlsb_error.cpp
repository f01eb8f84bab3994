/*
 * Composes an XlsbError's display text: a prefix chosen by kind, the message, then the part's name
 * when one is set.
 */
#include "xlsb/xlsb_error.h"

namespace tabvell::xlsb {

namespace {

std::string display_text(XlsbError::Kind kind, const std::string& text, const std::optional<core::CoreError>& core) {
  switch (kind) {
    case XlsbError::Kind::Io: return "IO error: " + text;
    case XlsbError::Kind::Zip: return "ZIP error: " + text;
    case XlsbError::Kind::InvalidFormat: return "Invalid XLSB format: " + text;
    case XlsbError::Kind::Parse: return "Parse error: " + text;
    // A Core error is made with empty text, so its words come from the core error it holds.
    case XlsbError::Kind::Core: return "Core error: " + (core ? core->display() : text);
  }
  return text;
}

}  // namespace

std::string XlsbError::display() const {
  std::string text = display_text(kind_, text_, core_);
  if (!part_.empty()) text += " in part " + part_;
  return text;
}

}  // namespace tabvell::xlsb

#include "xlsb/xlsb_error.h"

namespace tabvell::xlsb {

std::string XlsbError::display() const {
  switch (kind_) {
    case Kind::Io: return "IO error: " + text_;
    case Kind::Zip: return "ZIP error: " + text_;
    case Kind::InvalidFormat: return "Invalid XLSB format: " + text_;
    case Kind::Parse: return "Parse error: " + text_;
    case Kind::Core: return "Core error: " + (core_ ? core_->display() : text_);
  }
  return text_;
}

}  // namespace tabvell::xlsb

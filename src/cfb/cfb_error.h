// CfbError: the failure of reading or building a compound file (the OLE2
// structured storage that holds XLS workbooks and encrypted OOXML packages).
// Io carries the operating system's own text; InvalidFormat a message about
// the file's structure, shown behind "invalid CFB format: ".
#pragma once

#include <cstdint>
#include <string>

#include "base/error_code.h"

namespace tabvell::cfb {

class CfbError {
 public:
  enum class Kind : std::uint8_t { Io, InvalidFormat };

  static CfbError Io(std::string message) { return {Kind::Io, std::move(message)}; }
  static CfbError InvalidFormat(std::string message) { return {Kind::InvalidFormat, std::move(message)}; }

  Kind kind() const { return kind_; }
  ErrorCode code() const { return kind_ == Kind::Io ? ErrorCode::Io : ErrorCode::Corrupt; }
  const std::string& message() const { return message_; }
  // Io: the message itself; InvalidFormat: "invalid CFB format: " + message.
  std::string display() const;

  friend bool operator==(const CfbError&, const CfbError&) = default;

 private:
  CfbError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  Kind kind_;
  std::string message_;
};

}  // namespace tabvell::cfb

/*
 * Reads package parts as UTF-8 text, whole or streamed, with a repair step between the stream and
 * whoever consumes it. Both routes end in the same warning, which names the part without its
 * leading slashes.
 */
#include "ooxml/reader/xml_part.h"

#include <optional>

#include "base/log.h"
#include "base/utf8_repair.h"
#include "base/utf.h"
#include "opc/part_name.h"

namespace tabvell::ooxml {

// Valid bytes go back unchanged; only a part that fails the check costs a warning and a second,
// repaired string.
opc::PackageResult<std::string> read_xml_part(opc::PartStream& part) {
  TABVELL_TRY(bytes, part.read_all());
  if (is_valid_utf8(bytes)) return bytes;
  warn_repaired_utf8(opc::trim_leading_slashes(part.name()));
  return utf8_lossy(bytes);
}

opc::PackageResult<void> stream_xml_part(opc::PartStream& part,
                                         const std::function<void(const xml::StreamReader::Source&)>& read,
                                         std::string_view log_target) {
  // The source can answer only true or false, so the error itself waits here until the consumer
  // returns.
  std::optional<opc::PackageError> failure;
  Utf8StreamRepair repair([&](char* out, std::size_t size, std::size_t& got) {
    auto n = part.read(out, size);
    if (!n) {
      failure.emplace(std::move(n).error());
      return false;
    }
    got = *n;
    return true;
  });
  read([&](char* out, std::size_t size, std::size_t& got) { return repair.read(out, size, got); });
  // Tested before the repair warning, so a part whose stream failed reports the error alone.
  if (failure) return Err(std::move(*failure));
  if (repair.repaired()) warn_repaired_utf8(opc::trim_leading_slashes(part.name()), log_target);
  return {};
}

void warn_repaired_utf8(std::string_view part, std::string_view log_target) {
  if (!log_enabled(LogLevel::kWarn)) return;
  std::string message = "part ";
  message += part;
  message += " holds bytes that are not UTF-8; they are read as U+FFFD";
  log(LogLevel::kWarn, log_target, message);
}

}  // namespace tabvell::ooxml

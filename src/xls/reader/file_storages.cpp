#include "xls/reader/file_storages.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>
#include <utility>

#include "base/unicode.h"
#include "base/utf.h"
#include "cfb/storage_file.h"
#include "xls/kept_from_file.h"
#include "xls/property_sets.h"

namespace tabvell::xls {
namespace {

Bytes property_stream(const cfb::CompoundFile& file, std::string_view name) {
  if (!cfb::cfb_has_stream(file, name)) return Bytes();
  auto bytes = cfb::cfb_read_stream(file, name);
  if (!bytes || bytes->size() < 2 || le16(bytes->data()) != 0xFFFE) return Bytes();
  return std::move(*bytes);
}

core::SharedBytes as_shared(const Bytes& bytes) {
  return core::SharedBytes(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// "MBD" and eight hexadecimal digits, in any letter case.
bool embedded_storage(std::string_view name) {
  if (name.size() != 11 || ascii_to_upper(std::string(name.substr(0, 3))) != "MBD") return false;
  return std::all_of(name.begin() + 3, name.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// A LengthPrefixedAnsiString at the cursor: its text without the closing
// null; none when it runs past the stream or is implausibly long.
std::optional<std::string> ansi_string(ByteCursor& c) {
  const auto length = c.u32();
  if (!length || *length > 0x10000 || !c.has(*length)) return std::nullopt;
  std::string out;
  for (std::uint32_t i = 0; i < *length; ++i) {
    const auto ch = *c.u8();
    if (ch == 0) {
      c.skip(*length - i - 1);
      break;
    }
    append_utf8(out, ch);  // the ANSI text of a ProgID is ASCII
  }
  return out;
}

}  // namespace

std::string comp_obj_prog_id(ByteView stream) {
  ByteCursor c(stream, 28);  // the header
  if (!ansi_string(c)) return {};  // the user type
  // The clipboard format: none, a standard format's number, or its name.
  const auto marker = c.u32();
  if (!marker) return {};
  if (*marker == 0xFFFFFFFFu || *marker == 0xFFFFFFFEu) {
    if (!c.u32()) return {};
  } else if (*marker != 0) {
    if (*marker > 0x10000 || !c.has(*marker)) return {};
    c.skip(*marker);
  }
  return ansi_string(c).value_or(std::string());
}

FileStorages file_storages(const cfb::CompoundFile& file) {
  FileStorages out;
  out.summary = property_stream(file, kSummaryInformationStream);
  out.document_summary = property_stream(file, kDocumentSummaryInformationStream);
  if (const auto vba = cfb::cfb_find_entry(file.entries, kVbaProjectStorage);
      vba && file.entries[*vba].object_type == cfb::kEntryStorage) {
    if (auto bytes = cfb::cfb_storage_file(file, *vba)) {
      out.vba_project = as_shared(*bytes);
    } else {
      out.unreadable.push_back("the workbook's VBA project (" + bytes.error().message() + ")");
    }
  }
  if (cfb::cfb_has_stream(file, kControlsStream)) {
    if (auto bytes = cfb::cfb_read_stream(file, kControlsStream)) {
      out.controls = as_shared(*bytes);
    } else {
      out.unreadable.push_back("the ActiveX controls' data (" + bytes.error().message() + ")");
    }
  }
  for (const std::uint32_t id : cfb::cfb_children(file.entries, 0)) {
    const cfb::DirectoryEntry& e = file.entries[id];
    if (e.object_type != cfb::kEntryStorage || !embedded_storage(e.name)) continue;
    auto bytes = cfb::cfb_storage_file(file, id);
    if (!bytes) {
      out.unreadable.push_back("the embedded document '" + e.name + "' (" + bytes.error().message() + ")");
      continue;
    }
    EmbeddedStorage embedded{as_shared(*bytes), {}};
    if (const auto comp_obj = cfb::cfb_find_child(file.entries, id, "\001CompObj")) {
      if (auto stream = cfb::cfb_read_entry(file, *comp_obj)) embedded.prog_id = comp_obj_prog_id(*stream);
    }
    out.embedded.insert_or_assign(ascii_to_upper(e.name), std::move(embedded));
  }
  return out;
}

}  // namespace tabvell::xls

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

namespace {

bool named(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) {
    if (ascii_equal_ignore_case(name, n)) return true;
  }
  return false;
}

bool starts_with(std::string_view name, std::string_view head) {
  return name.size() >= head.size() && ascii_equal_ignore_case(name.substr(0, head.size()), head);
}

// A name as a message shows it: its control characters (the mark of the
// streams that OLE itself writes) left out.
std::string shown_name(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (static_cast<unsigned char>(c) >= 0x20) out += c;
  }
  return out;
}

// The root's entries the read takes otherwise (the workbook stream, the
// document properties, the VBA project, the controls' stream, embedded
// documents), and those no file written could hold as they are.
void take_others(const cfb::CompoundFile& file, FileStorages& out) {
  std::vector<std::string> kept_names;
  bool signature = false, pivots = false, revisions = false;
  for (const std::uint32_t id : cfb::cfb_children(file.entries, 0)) {
    const cfb::DirectoryEntry& e = file.entries[id];
    const std::string_view name = e.name;
    if (e.object_type != cfb::kEntryStream && e.object_type != cfb::kEntryStorage) continue;
    if (named(name, {"Workbook", "Book", kSummaryInformationStream.substr(1), kDocumentSummaryInformationStream.substr(1),
                     kVbaProjectStorage.substr(1), kControlsStream.substr(1)}) ||
        embedded_storage(name) || starts_with(name, "Encrypt") ||
        starts_with(name, "\006DataSpaces")) {
      continue;
    }
    // A signature of the document no longer holds for the workbook saved
    // anew (the VBA project's own signature, over the project kept as read,
    // does); pivot caches and a shared workbook's log belong to records no
    // save writes.
    if (named(name, {"_signatures", "_xmlsignatures"})) {
      signature = true;
      continue;
    }
    if (named(name, {"_SX_DB_CUR", "_SX_DB"})) {
      pivots = true;
      continue;
    }
    if (named(name, {"Revision Log", "User Names"})) {
      revisions = true;
      continue;
    }
    XlsFileEntry entry{e.name, e.object_type == cfb::kEntryStorage, {}};
    if (entry.storage) {
      auto bytes = cfb::cfb_storage_file(file, id);
      if (!bytes) {
        out.unreadable.push_back("the file's storage '" + shown_name(name) + "' (" + bytes.error().message() + ")");
        continue;
      }
      entry.bytes = as_shared(*bytes);
    } else {
      auto bytes = cfb::cfb_read_entry(file, id);
      if (!bytes) {
        out.unreadable.push_back("the file's stream '" + shown_name(name) + "' (" + bytes.error().message() + ")");
        continue;
      }
      entry.bytes = as_shared(*bytes);
    }
    // OLE's own marks of the file say nothing of the workbook.
    if (!named(name, {"\001CompObj", "\001Ole"}) && !starts_with(name, "\005DigitalSignature")) {
      kept_names.push_back("'" + shown_name(name) + "'");
    }
    out.others.push_back(std::move(entry));
  }
  if (!kept_names.empty()) {
    std::string list;
    for (const std::string& n : kept_names) list += (list.empty() ? "" : ", ") + n;
    out.lost_in_other_formats.push_back("data the XLS file holds beside the workbook (" + list +
                                        ") is not saved: only an XLS save writes it again");
  }
  if (signature) {
    out.dropped.push_back("the workbook's digital signature is not saved: it does not hold for the workbook saved anew");
  }
  if (pivots) out.dropped.push_back("the file's pivot table caches are not saved: the workbook holds no pivot tables");
  if (revisions) {
    out.dropped.push_back("the shared workbook's revision log and user names are not saved: the workbook is saved as "
                          "one that is not shared");
  }
}

}  // namespace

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
  take_others(file, out);
  return out;
}

}  // namespace tabvell::xls

#include "xls/reader/file_storages.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/unicode.h"
#include "base/utf.h"
#include "cfb/builder.h"
#include "cfb/storage_file.h"
#include "xls/kept_from_file.h"
#include "xls/property_sets.h"

namespace tabvell::xls {
namespace {

Bytes property_stream(cfb::EntryTaker& taker, std::string_view name) {
  const auto id = cfb::cfb_find_stream(taker.file(), name);
  if (!id) return Bytes();
  auto bytes = taker.stream(*id);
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

using cfb::cfb_shown_name;

// The warning for one thing of the file that could not be read.
std::string not_read(const std::string& what) {
  return what + " could not be read: the workbook does not hold it, and no save writes it";
}

// The entries that could not be read, by why: each reason said once, with
// the names it holds for (a file whose thousands of entries name one chain
// is told of in one warning, not thousands).
class Unreadable {
 public:
  // `many` names several of them ("of the file's streams and storages");
  // `one` names each ("the file's stream").
  explicit Unreadable(std::string many) : many_(std::move(many)) {}

  void add(std::string_view one, std::string_view name, const cfb::CfbError& error) {
    auto [it, added] = reasons_.try_emplace(error.message());
    if (added) order_.push_back(&it->first);
    it->second.push_back({std::string(one), cfb_shown_name(name)});
  }

  void say(std::vector<std::string>& out) const {
    constexpr std::size_t kNamed = 10;
    for (const std::string* reason : order_) {
      const auto& entries = reasons_.at(*reason);
      if (entries.size() == 1) {
        out.push_back(not_read(entries[0].first + " '" + entries[0].second + "' (" + *reason + ")"));
        continue;
      }
      std::string names;
      for (std::size_t i = 0; i < entries.size() && i < kNamed; ++i) {
        names += (i == 0 ? "'" : ", '") + entries[i].second + "'";
      }
      if (entries.size() > kNamed) names += " and " + std::to_string(entries.size() - kNamed) + " more";
      out.push_back(std::to_string(entries.size()) + " " + many_ + " (" + names + ") could not be read (" + *reason +
                    "): the workbook does not hold them, and no save writes them");
    }
  }

 private:
  std::string many_;
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> reasons_;
  std::vector<const std::string*> order_;
};

// The root's entries the read takes otherwise (the workbook stream, the
// document properties, the VBA project, the controls' stream, embedded
// documents), and those no file written could hold as they are.
void take_others(cfb::EntryTaker& taker, FileStorages& out) {
  const cfb::CompoundFile& file = taker.file();
  Unreadable unreadable("of the file's streams and storages");
  std::vector<std::string> kept_names;
  bool signature = false, pivots = false, revisions = false;
  // Taken in the order of their names, as the directory sorts them: the
  // walk of its tree follows the shape the writer gave it, so that a save
  // would write them in another order each time it is read again.
  std::vector<std::uint32_t> ids = cfb::cfb_children(file.entries, 0);
  std::stable_sort(ids.begin(), ids.end(), [&](std::uint32_t a, std::uint32_t b) {
    return cfb::cfb_compare_names(file.entries[a].name, file.entries[b].name) < 0;
  });
  for (const std::uint32_t id : ids) {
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
    auto bytes = entry.storage ? taker.storage_file(id) : taker.stream(id);
    if (!bytes) {
      unreadable.add(entry.storage ? "the file's storage" : "the file's stream", name, bytes.error());
      continue;
    }
    entry.bytes = as_shared(*bytes);
    // OLE's own marks of the file say nothing of the workbook.
    if (!named(name, {"\001CompObj", "\001Ole"}) && !starts_with(name, "\005DigitalSignature")) {
      // Custom XML data is kept in a storage of its own name: named by what
      // it holds, as a user knows it.
      kept_names.push_back(named(name, {"MsoDataStore"}) ? std::string("custom XML data")
                                                         : "'" + cfb_shown_name(name) + "'");
    }
    out.others.push_back(std::move(entry));
  }
  unreadable.say(out.unreadable);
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

// Every stream and storage kept is taken out of the file by one taker, so
// that each sector and each directory entry of the file is kept once at
// most: what a workbook keeps beside its sheets is never more than the file
// holds, however many entries name one chain or how deep they nest.
FileStorages file_storages(const cfb::CompoundFile& file) {
  FileStorages out;
  cfb::EntryTaker taker(file);
  out.summary = property_stream(taker, kSummaryInformationStream);
  out.document_summary = property_stream(taker, kDocumentSummaryInformationStream);
  if (const auto vba = cfb::cfb_find_entry(file.entries, kVbaProjectStorage);
      vba && file.entries[*vba].object_type == cfb::kEntryStorage) {
    if (auto bytes = taker.storage_file(*vba)) {
      out.vba_project = as_shared(*bytes);
    } else {
      out.unreadable.push_back(not_read("the workbook's VBA project (" + bytes.error().message() + ")"));
    }
  }
  if (const auto controls = cfb::cfb_find_stream(file, kControlsStream)) {
    if (auto bytes = taker.stream(*controls)) {
      out.controls = as_shared(*bytes);
    } else {
      out.unreadable.push_back(not_read("the ActiveX controls' data (" + bytes.error().message() + ")"));
    }
  }
  Unreadable documents("of the embedded documents");
  for (const std::uint32_t id : cfb::cfb_children(file.entries, 0)) {
    const cfb::DirectoryEntry& e = file.entries[id];
    if (e.object_type != cfb::kEntryStorage || !embedded_storage(e.name)) continue;
    auto bytes = taker.storage_file(id);
    if (!bytes) {
      documents.add("the embedded document", e.name, bytes.error());
      continue;
    }
    EmbeddedStorage embedded{as_shared(*bytes), {}};
    if (const auto comp_obj = cfb::cfb_find_child(file.entries, id, "\001CompObj")) {
      if (auto stream = cfb::cfb_read_entry(file, *comp_obj)) embedded.prog_id = comp_obj_prog_id(*stream);
    }
    out.embedded.insert_or_assign(ascii_to_upper(e.name), std::move(embedded));
  }
  documents.say(out.unreadable);
  take_others(taker, out);
  return out;
}

}  // namespace tabvell::xls

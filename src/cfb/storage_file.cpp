#include "cfb/storage_file.h"

#include <algorithm>
#include <string>
#include <utility>

namespace tabvell::cfb {
namespace {

// A directory entry takes 128 bytes of its file. The paths a storage's
// entries are queued under take no more than that each in any tree a
// program writes (a few levels of short names); a tree nested thousands
// deep would make paths whose total grows with the square of the depth.
// Beyond that room the paths may take a little more, for honest trees of
// long names a few levels deep.
constexpr std::uint64_t kEntryBytes = 128;
constexpr std::uint64_t kPathSlack = 4096;

CfbError invalid(std::string message) { return CfbError::InvalidFormat(std::move(message)); }

}  // namespace

EntryTaker::EntryTaker(const CompoundFile& file)
    : file_(file), sectors_(file), entry_owners_(file.entries.size()) {}

Result<bool, CfbError> EntryTaker::take(std::uint32_t id, std::uint32_t owner) {
  std::uint32_t& had = entry_owners_[id];
  if (had == owner + 1) return false;
  if (had != 0) return Err(invalid("entries shared with '" + cfb_shown_name(file_.entries[had - 1].name) + "'"));
  had = owner + 1;
  return true;
}

Result<std::vector<std::uint8_t>, CfbError> EntryTaker::stream(std::uint32_t id) {
  if (id >= file_.entries.size()) return Err(invalid("no directory entry " + std::to_string(id)));
  TABVELL_TRY_VOID(take(id, id));
  return cfb_read_entry(file_, id, sectors_);
}

// Walks each storage's sibling tree as cfb_children does, taking every
// entry as it is met: an entry met again in the walk (a tree that loops
// back) is passed over, one another kept entry took fails the walk. The
// children are queued in the order the directory lists them, as
// cfb_children gives them.
Result<void, CfbError> EntryTaker::queue(std::uint32_t from, std::string_view path, CfbBuilder& builder) {
  if (from >= file_.entries.size()) return Err(invalid("no directory entry " + std::to_string(from)));
  TABVELL_TRY(fresh, take(from, from));
  if (!fresh) return {};
  struct Storage {
    std::uint32_t id;
    std::string path;
    std::uint32_t depth;
  };
  std::vector<Storage> storages{{from, std::string(path), 0}};
  std::vector<std::uint32_t> siblings;
  std::vector<std::uint32_t> children;
  std::uint64_t path_bytes = 0;
  std::uint64_t room = kPathSlack;
  while (!storages.empty()) {
    const Storage parent = std::move(storages.back());
    storages.pop_back();
    siblings.assign(1, file_.entries[parent.id].child);
    children.clear();
    while (!siblings.empty()) {
      const std::uint32_t id = siblings.back();
      siblings.pop_back();
      if (id >= file_.entries.size()) continue;
      TABVELL_TRY(first, take(id, from));
      if (!first) continue;
      const DirectoryEntry& e = file_.entries[id];
      if (e.left_sibling <= kMaxRegularSector) siblings.push_back(e.left_sibling);
      if (e.right_sibling <= kMaxRegularSector) siblings.push_back(e.right_sibling);
      if (e.object_type == kEntryStream || e.object_type == kEntryStorage) children.push_back(id);
    }
    std::sort(children.begin(), children.end());
    for (const std::uint32_t id : children) {
      const DirectoryEntry& e = file_.entries[id];
      std::string child = parent.path + "/" + e.name;
      path_bytes += child.size() - path.size();
      room += kEntryBytes;
      if (path_bytes > room) {
        return Err(invalid("storages nested too deep: " + std::to_string(parent.depth + 1) + " levels"));
      }
      if (e.object_type == kEntryStream) {
        TABVELL_TRY(bytes, cfb_read_entry(file_, id, sectors_));
        TABVELL_TRY_VOID(cfb_add_stream(builder, child, std::move(bytes)));
      } else {
        TABVELL_TRY_VOID(cfb_add_storage(builder, child, e.clsid));
        storages.push_back({id, std::move(child), parent.depth + 1});
      }
    }
  }
  return {};
}

Result<std::vector<std::uint8_t>, CfbError> EntryTaker::storage_file(std::uint32_t id) {
  if (id >= file_.entries.size() ||
      (file_.entries[id].object_type != kEntryStorage && file_.entries[id].object_type != kEntryRoot)) {
    return Err(invalid("no storage at directory entry " + std::to_string(id)));
  }
  CfbBuilder builder;
  cfb_set_root_class(builder, file_.entries[id].clsid);
  TABVELL_TRY_VOID(queue(id, std::string_view(), builder));
  return cfb_build(std::move(builder));
}

Result<std::vector<std::uint8_t>, CfbError> cfb_storage_file(const CompoundFile& file, std::uint32_t storage) {
  return EntryTaker(file).storage_file(storage);
}

Result<void, CfbError> cfb_add_storage_file(CfbBuilder& builder, std::string_view path,
                                            std::span<const std::uint8_t> bytes) {
  TABVELL_TRY(file, read_compound_file(bytes));
  // Queued apart first: a file that cannot be read leaves the builder as
  // it was.
  CfbBuilder part;
  TABVELL_TRY_VOID(cfb_add_storage(part, path, file.entries.front().clsid));
  TABVELL_TRY_VOID(EntryTaker(file).queue(0, path, part));
  for (const CfbBuilder::Item& item : part.items()) {
    if (item.bytes) {
      TABVELL_TRY_VOID(cfb_add_stream(builder, item.path, *item.bytes));
    } else {
      TABVELL_TRY_VOID(cfb_add_storage(builder, item.path, item.clsid));
    }
  }
  return {};
}

}  // namespace tabvell::cfb

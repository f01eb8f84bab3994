#include "cfb/storage_file.h"

#include <string>
#include <utility>

namespace tabvell::cfb {
namespace {

// Queues the children of `from` (an entry of `file`) under `path` in the
// builder, storages with their class; each entry is taken once, so a
// directory whose trees share or loop back to entries costs no more than
// its size.
Result<void, CfbError> queue_tree(const CompoundFile& file, std::uint32_t from, const std::string& path,
                                  CfbBuilder& builder) {
  std::vector<bool> taken(file.entries.size());
  if (from < taken.size()) taken[from] = true;
  std::vector<std::pair<std::uint32_t, std::string>> stack{{from, path}};
  while (!stack.empty()) {
    auto [parent, at] = std::move(stack.back());
    stack.pop_back();
    for (const std::uint32_t id : cfb_children(file.entries, parent)) {
      if (taken[id]) continue;
      taken[id] = true;
      const DirectoryEntry& e = file.entries[id];
      const std::string child = at + "/" + e.name;
      if (e.object_type == kEntryStream) {
        TABVELL_TRY(bytes, cfb_read_entry(file, id));
        TABVELL_TRY_VOID(cfb_add_stream(builder, child, std::move(bytes)));
      } else if (e.object_type == kEntryStorage) {
        TABVELL_TRY_VOID(cfb_add_storage(builder, child, e.clsid));
        stack.emplace_back(id, child);
      }
    }
  }
  return {};
}

}  // namespace

Result<std::vector<std::uint8_t>, CfbError> cfb_storage_file(const CompoundFile& file, std::uint32_t storage) {
  if (storage >= file.entries.size() ||
      (file.entries[storage].object_type != kEntryStorage && file.entries[storage].object_type != kEntryRoot)) {
    return Err(CfbError::InvalidFormat("no storage at directory entry " + std::to_string(storage)));
  }
  CfbBuilder builder;
  cfb_set_root_class(builder, file.entries[storage].clsid);
  TABVELL_TRY_VOID(queue_tree(file, storage, std::string(), builder));
  return cfb_build(std::move(builder));
}

Result<void, CfbError> cfb_add_storage_file(CfbBuilder& builder, std::string_view path,
                                            std::span<const std::uint8_t> bytes) {
  TABVELL_TRY(file, read_compound_file(bytes));
  // Queued apart first: a file that cannot be read leaves the builder as
  // it was.
  CfbBuilder part;
  TABVELL_TRY_VOID(cfb_add_storage(part, path, file.entries.front().clsid));
  TABVELL_TRY_VOID(queue_tree(file, 0, std::string(path), part));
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

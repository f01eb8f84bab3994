// A storage of a compound file carried on its own, as the bytes of a
// compound file whose root holds what the storage holds (its streams, its
// storages and their classes, the storage's own class on the root). That is
// how OOXML packages hold an embedded object (oleObjectN.bin) and a VBA
// project (vbaProject.bin), and how a legacy workbook's embedded objects and
// macros are kept apart from the file they were read from and put back into
// the file a save builds.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cfb/builder.h"
#include "cfb/cfb_error.h"
#include "cfb/compound_file.h"

namespace tabvell::cfb {

// What a reader takes out of one compound file to keep: streams, and
// storages as files of their own. Each directory entry and each sector of
// the file is taken for one of them only, and the paths of a storage's
// entries may take no more room than their directory entries do (beyond a
// little for deep honest trees): so what is kept, and the work of taking
// it, is bounded by the file's size however its directory was made
// (entries that name one sector chain many times, trees that share or loop
// back to entries, storages nested thousands deep). What reaches something
// taken for another fails, naming that one; nothing is kept of it.
class EntryTaker {
 public:
  explicit EntryTaker(const CompoundFile& file);

  const CompoundFile& file() const { return file_; }
  // The stream of directory entry `id`.
  Result<std::vector<std::uint8_t>, CfbError> stream(std::uint32_t id);
  // The storage of directory entry `id` (0: the root) as a file of its own.
  // Fails when a stream cannot be read or the tree cannot be built again
  // (two children of one name).
  Result<std::vector<std::uint8_t>, CfbError> storage_file(std::uint32_t id);
  // Queues everything under entry `id` in the builder, under `path`.
  Result<void, CfbError> queue(std::uint32_t id, std::string_view path, CfbBuilder& builder);

 private:
  // Takes entry `id` for the entry `owner` keeps (taken already for it:
  // false); fails when another took it.
  Result<bool, CfbError> take(std::uint32_t id, std::uint32_t owner);

  const CompoundFile& file_;
  SectorOwners sectors_;
  std::vector<std::uint32_t> entry_owners_;  // 0: none yet, else the keeping entry's id + 1
};

// The storage of directory entry `storage` of `file` alone (an EntryTaker
// of its own).
Result<std::vector<std::uint8_t>, CfbError> cfb_storage_file(const CompoundFile& file, std::uint32_t storage);

// Queues the storage `path` with everything the compound file `file` holds
// under its root, and the root's class as the storage's.
Result<void, CfbError> cfb_add_storage_file(CfbBuilder& builder, std::string_view path,
                                            std::span<const std::uint8_t> file);

}  // namespace tabvell::cfb

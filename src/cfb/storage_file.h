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

// The storage of directory entry `storage` (0: the root) as a file of its
// own. Fails when a stream cannot be read or the tree cannot be built again
// (two children of one name).
Result<std::vector<std::uint8_t>, CfbError> cfb_storage_file(const CompoundFile& file, std::uint32_t storage);

// Queues the storage `path` with everything the compound file `file` holds
// under its root, and the root's class as the storage's.
Result<void, CfbError> cfb_add_storage_file(CfbBuilder& builder, std::string_view path,
                                            std::span<const std::uint8_t> file);

}  // namespace tabvell::cfb

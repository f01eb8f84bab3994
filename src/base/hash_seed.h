// A seed for the hashes of tables whose keys come from files (texts,
// styles, formula texts), chosen once per process so that keys whose hashes
// collide cannot be planned into a file.
#pragma once

#include <cstdint>

namespace tabvell {

std::uint64_t process_hash_seed() noexcept;

}  // namespace tabvell

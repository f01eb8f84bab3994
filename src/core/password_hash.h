// The 16-bit legacy password hash that the protection records of spreadsheet
// files carry for sheets, workbooks and protected ranges. It only lets an
// application check a typed password; nothing is encrypted with it, and the
// model stores a password only in this form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tabvell::core {

// The hash of a UTF-8 password, taken over its UTF-16 code units (a character
// outside the basic plane counts as two). Passwords of any length are hashed;
// up to 15 units this is the verifier the file formats publish.
std::uint16_t legacy_password_hash(std::string_view password);

// The hash a caller asks a protection to carry: the hash of a password, or
// a hash given as it stands (at most 65535), not both; neither is no hash.
Result<std::optional<std::uint16_t>, std::string> password_hash_input(
    const std::optional<std::string>& password, const std::optional<std::uint32_t>& password_hash);

}  // namespace tabvell::core

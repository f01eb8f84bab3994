// The 16-bit legacy password hash that the protection records of spreadsheet
// files carry for sheets, workbooks and protected ranges. It only lets an
// application check a typed password; nothing is encrypted with it, and the
// model stores a password only in this form.
#pragma once

#include <cstdint>
#include <string_view>

namespace tabvell::core {

// The hash of a UTF-8 password, taken over its UTF-16 code units (a character
// outside the basic plane counts as two). Passwords of any length are hashed;
// up to 15 units this is the verifier the file formats publish.
std::uint16_t legacy_password_hash(std::string_view password);

}  // namespace tabvell::core

// EncryptionProfile: the encryption scheme of a password save, as callers
// name it ("agile", "rc4-cryptoapi", ...) and as messages show it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tabvell::io {

struct EncryptionProfile {
  enum class Kind : std::uint8_t {
    Default = 0,  // Agile (256-bit, 100,000 spins) for OOXML, RC4 CryptoAPI 128-bit for XLS
    OoxmlAgile = 1,
    OoxmlStandard = 2,
    OoxmlBinaryRc4 = 3,
    XlsRc4CryptoApi = 4,
    XlsRc4Legacy = 5,
    XlsXor = 6,
  };
  Kind kind = Kind::Default;
  std::uint32_t key_bits = 0;    // Agile, Standard, binary RC4, RC4 CryptoAPI
  std::uint32_t spin_count = 0;  // Agile only

  static EncryptionProfile agile(std::uint32_t key_bits, std::uint32_t spin_count) {
    return {Kind::OoxmlAgile, key_bits, spin_count};
  }
  static EncryptionProfile with_key_bits(Kind kind, std::uint32_t key_bits) { return {kind, key_bits, 0}; }
  static EncryptionProfile plain(Kind kind) { return {kind, 0, 0}; }
};

// What a password save refusing a profile for the extension names as
// allowed, after the profile it refuses.
inline constexpr std::string_view kXlsProfilesText =
    "an .xls file takes the profiles \"default\", \"rc4-cryptoapi\", \"rc4-legacy\" and \"xor\"";
inline constexpr std::string_view kOoxmlProfilesText =
    "an .xlsx, .xlsm, .xltx or .xltm file takes the profiles \"default\", \"agile\" and \"standard\"";

// The profile as a caller names it, in double quotes ("\"agile\"",
// "\"xor\"", ...): the form in which messages name a profile.
std::string encryption_profile_name(const EncryptionProfile& profile);

// The profile a caller names, in any letter case: "default", "agile" (or
// "ooxml-agile"), "standard" ("ooxml-standard"), "rc4-cryptoapi"
// ("xls-rc4-cryptoapi"), "rc4-legacy" ("xls-rc4-legacy"), "xor"
// ("xls-xor"). `key_bits` and `spin_count` replace the defaults of the
// profiles that use them (256 bits and 100,000 spins for Agile, 128 bits
// for Standard and RC4 CryptoAPI) and are ignored by the others. A name
// that is none of these fails with "unknown encryption profile: " and the
// lower-cased name; a negative number, or one past 32 bits, is no size or
// count of any profile and fails whatever the profile; a key size or spin
// count the named scheme cannot use fails too. Each text names the value
// and what is allowed.
Result<EncryptionProfile, std::string> encryption_profile_named(std::string_view name,
                                                                std::optional<std::int64_t> key_bits,
                                                                std::optional<std::int64_t> spin_count);

}  // namespace tabvell::io

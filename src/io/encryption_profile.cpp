/*
 * Translates between the profile names callers write and EncryptionProfile values, with one table
 * serving both directions. Parsing lower-cases the name and looks it up, refuses numbers that do
 * not fit 32 bits, then lets the chosen scheme fill in its defaults and check its own limits. The
 * range check has to come before the scheme's step, which narrows the numbers without looking at
 * them again.
 */
#include "io/encryption_profile.h"

#include "base/unicode.h"
#include "crypto/ooxml/agile_info.h"
#include "crypto/rc4_cryptoapi.h"

namespace tabvell::io {
namespace {

// The profiles as callers name them, each by its name or its longer alias.
struct ProfileName {
  std::string_view name, alias;
  EncryptionProfile::Kind kind;
};
// Both columns are accepted as input, but only the first is ever printed: "xls-xor" parses to the
// XlsXor kind, which is shown as "xor". Entries must be lower case, since the text compared with
// them has been lower-cased.
constexpr ProfileName kProfileNames[] = {
    {"default", "default", EncryptionProfile::Kind::Default},
    {"agile", "ooxml-agile", EncryptionProfile::Kind::OoxmlAgile},
    {"standard", "ooxml-standard", EncryptionProfile::Kind::OoxmlStandard},
    {"rc4-cryptoapi", "xls-rc4-cryptoapi", EncryptionProfile::Kind::XlsRc4CryptoApi},
    {"rc4-legacy", "xls-rc4-legacy", EncryptionProfile::Kind::XlsRc4Legacy},
    {"xor", "xls-xor", EncryptionProfile::Kind::XlsXor},
};

// The AES key sizes of the OOXML schemes.
Result<void, std::string> check_aes_key_bits(std::string_view profile, std::uint32_t key_bits) {
  if (key_bits == 128 || key_bits == 192 || key_bits == 256) return {};
  return Err("key_bits " + std::to_string(key_bits) + " is not supported by the " + std::string(profile) +
             " profile (128, 192 or 256)");
}

}  // namespace

std::string encryption_profile_name(const EncryptionProfile& profile) {
  for (const ProfileName& n : kProfileNames) {
    if (n.kind == profile.kind) return "\"" + std::string(n.name) + "\"";
  }
  // A scheme no caller can name (the binary RC4 of the OOXML family).
  return "\"binary-rc4\"";
}

Result<EncryptionProfile, std::string> encryption_profile_named(std::string_view text,
                                                                std::optional<std::int64_t> given_key_bits,
                                                                std::optional<std::int64_t> given_spin_count) {
  using K = EncryptionProfile::Kind;
  // Error texts below quote this lower-cased spelling, alias included: "OOXML-Agile" with 100 key
  // bits is told that the "ooxml-agile" profile does not support them.
  const std::string name = to_lower(text);
  const ProfileName* named = nullptr;
  for (const ProfileName& n : kProfileNames) {
    if (name == n.name || name == n.alias) named = &n;
  }
  if (named == nullptr) return Err("unknown encryption profile: " + name);
  // Sizes and counts no scheme can use, or the scheme named cannot use, are
  // the caller's mistake, refused here before anything is written.
  if (given_key_bits && (*given_key_bits < 0 || *given_key_bits > 0xFFFF'FFFF)) {
    return Err("key_bits " + std::to_string(*given_key_bits) +
               " is no key size (128, 192 or 256 for the agile and standard profiles; 40, or 48 to 128 in steps of "
               "8, for rc4-cryptoapi)");
  }
  if (given_spin_count && (*given_spin_count < 0 || *given_spin_count > 0xFFFF'FFFF)) {
    return Err("spin_count " + std::to_string(*given_spin_count) + " is no spin count (0 to " +
               std::to_string(crypto::kMaxSpinCount) + " for the agile profile)");
  }
  // The narrowing loses nothing because the range was checked above; without that, 4294967424
  // (2^32 + 128) would pass as 128 bits. The fallback stands in only for an absent value: a given
  // 0 stays 0, and the AES check then refuses it.
  const auto key_bits = [&](std::uint32_t fallback) {
    return given_key_bits ? static_cast<std::uint32_t>(*given_key_bits) : fallback;
  };
  switch (named->kind) {
    case K::OoxmlAgile: {
      const std::uint32_t spin_count = given_spin_count ? static_cast<std::uint32_t>(*given_spin_count) : 100'000;
      const EncryptionProfile profile = EncryptionProfile::agile(key_bits(256), spin_count);
      // The key size is checked before the spin count, so when both are wrong the error names the
      // key size.
      TABVELL_TRY_VOID(check_aes_key_bits(name, profile.key_bits));
      if (profile.spin_count > crypto::kMaxSpinCount) {
        return Err("spin_count " + std::to_string(profile.spin_count) + " is more than the " + name +
                   " profile allows (" + std::to_string(crypto::kMaxSpinCount) + ")");
      }
      return profile;
    }
    case K::OoxmlStandard: {
      const EncryptionProfile profile = EncryptionProfile::with_key_bits(K::OoxmlStandard, key_bits(128));
      TABVELL_TRY_VOID(check_aes_key_bits(name, profile.key_bits));
      return profile;
    }
    case K::XlsRc4CryptoApi: {
      const EncryptionProfile profile = EncryptionProfile::with_key_bits(K::XlsRc4CryptoApi, key_bits(128));
      // Only the verdict of this check is used; its own error is dropped for a text that names the
      // value, the profile and the sizes allowed.
      if (!crypto::check_rc4_cryptoapi_key_bits(profile.key_bits, "")) {
        return Err("key_bits " + std::to_string(profile.key_bits) + " is not supported by the " + name +
                   " profile (40, or 48 to 128 in steps of 8)");
      }
      return profile;
    }
    // Default, legacy RC4 and XOR end here with sizes of 0, dropping any numbers given. Default
    // stays unresolved, as the file's format is not known at this point.
    default: return EncryptionProfile::plain(named->kind);
  }
}

}  // namespace tabvell::io

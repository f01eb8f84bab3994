#include "io/encryption_profile.h"

#include "base/number_text.h"
#include "base/unicode.h"
#include "crypto/ooxml/agile_info.h"
#include "crypto/rc4_cryptoapi.h"

namespace tabvell::io {
namespace {

// The AES key sizes of the OOXML schemes.
Result<void, std::string> check_aes_key_bits(std::string_view profile, std::uint32_t key_bits) {
  if (key_bits == 128 || key_bits == 192 || key_bits == 256) return {};
  return Err("key_bits " + std::to_string(key_bits) + " is not supported by the " + std::string(profile) +
             " profile (128, 192 or 256)");
}

}  // namespace

std::string encryption_profile_debug(const EncryptionProfile& profile) {
  using K = EncryptionProfile::Kind;
  auto with_bits = [&](const char* name) {
    std::string out = name;
    out += " { key_bits: ";
    append_uint(out, profile.key_bits);
    out += " }";
    return out;
  };
  switch (profile.kind) {
    case K::Default: return "Default";
    case K::OoxmlAgile: {
      std::string out = "OoxmlAgile { key_bits: ";
      append_uint(out, profile.key_bits);
      out += ", spin_count: ";
      append_uint(out, profile.spin_count);
      out += " }";
      return out;
    }
    case K::OoxmlStandard: return with_bits("OoxmlStandard");
    case K::OoxmlBinaryRc4: return with_bits("OoxmlBinaryRc4");
    case K::XlsRc4CryptoApi: return with_bits("XlsRc4CryptoApi");
    case K::XlsRc4Legacy: return "XlsRc4Legacy";
    case K::XlsXor: return "XlsXor";
  }
  return "Default";
}

Result<EncryptionProfile, std::string> encryption_profile_named(std::string_view text,
                                                                std::optional<std::uint32_t> key_bits,
                                                                std::optional<std::uint32_t> spin_count) {
  using K = EncryptionProfile::Kind;
  const std::string name = to_lower(text);
  if (name == "default") return EncryptionProfile{};
  // Sizes the scheme cannot use are the caller's mistake, refused here
  // before anything is written.
  if (name == "agile" || name == "ooxml-agile") {
    const EncryptionProfile profile = EncryptionProfile::agile(key_bits.value_or(256), spin_count.value_or(100'000));
    TABVELL_TRY_VOID(check_aes_key_bits(name, profile.key_bits));
    if (profile.spin_count > crypto::kMaxSpinCount) {
      return Err("spin_count " + std::to_string(profile.spin_count) + " is more than the " + name +
                 " profile allows (" + std::to_string(crypto::kMaxSpinCount) + ")");
    }
    return profile;
  }
  if (name == "standard" || name == "ooxml-standard") {
    const EncryptionProfile profile = EncryptionProfile::with_key_bits(K::OoxmlStandard, key_bits.value_or(128));
    TABVELL_TRY_VOID(check_aes_key_bits(name, profile.key_bits));
    return profile;
  }
  if (name == "rc4-cryptoapi" || name == "xls-rc4-cryptoapi") {
    const EncryptionProfile profile = EncryptionProfile::with_key_bits(K::XlsRc4CryptoApi, key_bits.value_or(128));
    if (!crypto::check_rc4_cryptoapi_key_bits(profile.key_bits, "")) {
      return Err("key_bits " + std::to_string(profile.key_bits) + " is not supported by the " + name +
                 " profile (40, or 48 to 128 in steps of 8)");
    }
    return profile;
  }
  if (name == "rc4-legacy" || name == "xls-rc4-legacy") return EncryptionProfile::plain(K::XlsRc4Legacy);
  if (name == "xor" || name == "xls-xor") return EncryptionProfile::plain(K::XlsXor);
  return Err("unknown encryption profile: " + name);
}

}  // namespace tabvell::io

#include "io/encryption_profile.h"

#include "base/number_text.h"
#include "base/unicode.h"

namespace tabvell::io {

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
  if (name == "agile" || name == "ooxml-agile") {
    return EncryptionProfile::agile(key_bits.value_or(256), spin_count.value_or(100'000));
  }
  if (name == "standard" || name == "ooxml-standard") {
    return EncryptionProfile::with_key_bits(K::OoxmlStandard, key_bits.value_or(128));
  }
  if (name == "rc4-cryptoapi" || name == "xls-rc4-cryptoapi") {
    return EncryptionProfile::with_key_bits(K::XlsRc4CryptoApi, key_bits.value_or(128));
  }
  if (name == "rc4-legacy" || name == "xls-rc4-legacy") return EncryptionProfile::plain(K::XlsRc4Legacy);
  if (name == "xor" || name == "xls-xor") return EncryptionProfile::plain(K::XlsXor);
  return Err("unknown encryption profile: " + name);
}

}  // namespace tabvell::io

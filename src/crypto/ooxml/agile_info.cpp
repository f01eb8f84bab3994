/*
 * Converts between the EncryptionInfo stream and the structures agile.cpp works with. On reading,
 * the XML is walked once as a stream of events; three elements are picked out by local name, their
 * attributes are gathered in locals, and completeness is checked only after the end of input.
 * read_key_data fills the attribute group that keyData and encryptedKey share. On writing,
 * write_agile_encryption_info produces the XML text in a fixed element order and
 * build_agile_encryption_info_stream puts the binary header in front, so the two are called in
 * that order. Whether sizes and algorithms fit together is judged in agile.cpp.
 */
#include "crypto/ooxml/agile_info.h"

#include <optional>

#include "base/number_text.h"
#include "base/utf.h"
#include "base/xml/reader.h"
#include "base/xml/writer.h"
#include "crypto/base64.h"

namespace tabvell::crypto {

namespace {

constexpr std::string_view kEncryptionNs = "http://schemas.microsoft.com/office/2006/encryption";
constexpr std::string_view kPasswordNs = "http://schemas.microsoft.com/office/2006/keyEncryptor/password";
constexpr std::string_view kCertificateNs = "http://schemas.microsoft.com/office/2006/keyEncryptor/certificate";

CryptoError invalid(std::string text) { return CryptoError::InvalidFormat(std::move(text)); }

CryptoResult<std::uint32_t> parse_number_attribute(std::string_view value) {
  if (!is_valid_utf8(value)) return Err(invalid("attribute not utf8"));
  const std::optional<std::uint32_t> n = parse_u32(value);
  if (!n) return Err(invalid("attribute not a number: " + std::string(value)));
  return *n;
}

CryptoResult<std::string> utf8_attribute(std::string_view value, const char* name) {
  if (!is_valid_utf8(value)) return Err(invalid(std::string(name) + " not utf8"));
  return std::string(value);
}

// One of the key-data attributes: applied to `kd` when the name is one of
// them; other names are left to the caller.
CryptoResult<bool> read_key_data_attribute(std::string_view name, std::string_view value, AgileKeyData& kd) {
  // Returns true when the name belongs to the group and was stored, false when it does not; an
  // error means a known name with an unusable value. saltSize is not in the list and counts as
  // unknown: the length of the salt follows from the decoded saltValue.
  if (name == "saltValue") {
    TABVELL_TRY(bytes, base64_decode(value));
    kd.salt_value = std::move(bytes);
  } else if (name == "keyBits") {
    TABVELL_TRY(n, parse_number_attribute(value));
    kd.key_bits = n;
  } else if (name == "hashSize") {
    TABVELL_TRY(n, parse_number_attribute(value));
    kd.hash_size = n;
  } else if (name == "blockSize") {
    TABVELL_TRY(n, parse_number_attribute(value));
    kd.block_size = n;
  } else if (name == "cipherAlgorithm") {
    TABVELL_TRY(text, utf8_attribute(value, "cipherAlgorithm"));
    kd.cipher_algorithm = std::move(text);
  } else if (name == "cipherChaining") {
    TABVELL_TRY(text, utf8_attribute(value, "cipherChaining"));
    kd.cipher_chaining = std::move(text);
  } else if (name == "hashAlgorithm") {
    TABVELL_TRY(text, utf8_attribute(value, "hashAlgorithm"));
    TABVELL_TRY(algorithm, parse_hash_algorithm(text));
    kd.hash_algorithm = algorithm;
  } else {
    return false;
  }
  return true;
}

CryptoResult<Bytes> base64_attribute(std::string_view value) { return base64_decode(value); }

// The key-data group of the current element's attributes (the first of a
// repeated name counts).
CryptoResult<AgileKeyData> read_key_data(const xml::Reader& reader) {
  // Missing attributes are no error here and leave the defaults: an empty salt, zero sizes, empty
  // cipher names and SHA-512. agile_decrypt catches several of these, such as a blockSize of 0,
  // which is below 16.
  AgileKeyData kd;
  for (const xml::Attribute& a : reader.attributes()) {
    if (a.duplicate) continue;
    TABVELL_TRY(known, read_key_data_attribute(a.local_name(), a.raw_value, kd));
    (void)known;
  }
  return kd;
}

}  // namespace

CryptoResult<AgileDescriptor> read_agile_encryption_info(ByteView stream) {
  // Exactly 8 bytes pass this test and leave empty XML text, so the failure comes later, from the
  // parser or as a missing keyData.
  if (stream.size() < 8) return Err(invalid("Agile EncryptionInfo missing 8-byte header"));
  // A view into stream, which has to outlive the reader; the header is passed over by length
  // without looking at its values.
  const std::string_view xml_text(reinterpret_cast<const char*>(stream.data()) + 8, stream.size() - 8);
  xml::Options options;
  options.allow_duplicate_attributes = true;  // the first occurrence counts
  options.allow_unknown_entities = true;      // values are taken raw anyway
  xml::Reader reader(xml_text, options);

  AgileDescriptor out;
  bool have_key_data = false;
  bool have_encrypted_key = false;
  // Optional so that a missing attribute differs from a present one: a spinCount of 0 is accepted,
  // none at all is refused.
  std::optional<std::uint32_t> spin_count;
  std::optional<Bytes> verifier_input, verifier_value, key_value, hmac_key, hmac_value;

  while (true) {
    auto event = reader.next();
    if (!event) return Err(invalid("Agile EncryptionInfo XML parse error: " + event.error().message()));
    const xml::EventKind kind = event->kind;
    // Reading goes on to the end even when all elements were found, so broken XML after the last
    // of them is still an error.
    if (kind == xml::EventKind::kEndOfInput) break;
    if (kind != xml::EventKind::kStartElement && kind != xml::EventKind::kEmptyElement) continue;
    const std::string_view local = event->local_name();
    if (local == "keyData") {
      TABVELL_TRY(kd, read_key_data(reader));
      out.key_data = std::move(kd);
      have_key_data = true;
    } else if (local == "encryptedKey") {
      // The key-data group first, then what only this element carries.
      TABVELL_TRY(kd, read_key_data(reader));
      out.encrypted_key = std::move(kd);
      have_encrypted_key = true;
      // The second pass over the same attributes: read_key_data has ignored the names below as
      // unknown, and this loop ignores the shared ones.
      for (const xml::Attribute& a : reader.attributes()) {
        if (a.duplicate) continue;
        const std::string_view name = a.local_name();
        if (name == "spinCount") {
          if (!is_valid_utf8(a.raw_value)) return Err(invalid("spinCount not utf8"));
          const std::optional<std::uint32_t> n = parse_u32(a.raw_value);
          if (!n) return Err(invalid("spinCount not a number: " + std::string(a.raw_value)));
          spin_count = *n;
        } else if (name == "encryptedVerifierHashInput") {
          TABVELL_TRY(bytes, base64_attribute(a.raw_value));
          verifier_input = std::move(bytes);
        } else if (name == "encryptedVerifierHashValue") {
          TABVELL_TRY(bytes, base64_attribute(a.raw_value));
          verifier_value = std::move(bytes);
        } else if (name == "encryptedKeyValue") {
          TABVELL_TRY(bytes, base64_attribute(a.raw_value));
          key_value = std::move(bytes);
        }
      }
    } else if (local == "dataIntegrity") {
      for (const xml::Attribute& a : reader.attributes()) {
        if (a.duplicate) continue;
        const std::string_view name = a.local_name();
        if (name == "encryptedHmacKey") {
          TABVELL_TRY(bytes, base64_attribute(a.raw_value));
          hmac_key = std::move(bytes);
        } else if (name == "encryptedHmacValue") {
          TABVELL_TRY(bytes, base64_attribute(a.raw_value));
          hmac_value = std::move(bytes);
        }
      }
    }
  }

  if (!have_key_data) return Err(invalid("Agile EncryptionInfo missing <keyData>"));
  if (!have_encrypted_key) {
    return Err(invalid("Agile EncryptionInfo missing <keyEncryptors>/<keyEncryptor>/<encryptedKey>"));
  }
  if (!spin_count) return Err(invalid("Agile encryptedKey missing spinCount"));
  // The count comes from the file and sets the number of hash rounds in agile_decrypt; without a
  // limit a file could ask for 4,294,967,295 of them.
  if (*spin_count > kMaxSpinCount) {
    return Err(invalid("Agile spinCount=" + std::to_string(*spin_count) + " exceeds MS-OFFCRYPTO §2.3.4.10 limit of " +
                       std::to_string(kMaxSpinCount)));
  }
  out.spin_count = *spin_count;
  // Of the five wrapped values these two may be missing: they then stay empty, and it is
  // agile_decrypt that decides whether that matters.
  if (hmac_key) out.encrypted_hmac_key = std::move(*hmac_key);
  if (hmac_value) out.encrypted_hmac_value = std::move(*hmac_value);
  if (!verifier_input) return Err(invalid("Agile encryptedKey missing encryptedVerifierHashInput"));
  if (!verifier_value) return Err(invalid("Agile encryptedKey missing encryptedVerifierHashValue"));
  if (!key_value) return Err(invalid("Agile encryptedKey missing encryptedKeyValue"));
  out.encrypted_verifier_hash_input = std::move(*verifier_input);
  out.encrypted_verifier_hash_value = std::move(*verifier_value);
  out.encrypted_key_value = std::move(*key_value);
  return out;
}

namespace {

// The key-data attribute group of the element just started, with its salt.
void write_key_data(xml::Writer& w, const AgileEncryptionInfo& info, const Bytes& salt) {
  // The salt size is a constant, so the salt passed in has to be 16 bytes long, as agile_encrypt
  // makes both. Call this directly after opening the element, since attributes go to the one
  // opened last.
  w.attribute("saltSize", "16");
  w.attribute_uint("blockSize", info.block_size);
  w.attribute_uint("keyBits", info.key_bits);
  w.attribute_uint("hashSize", info.hash_size);
  w.attribute("cipherAlgorithm", "AES");
  w.attribute("cipherChaining", "ChainingModeCBC");
  w.attribute("hashAlgorithm", hash_algorithm_name(info.hash_algorithm));
  w.attribute("saltValue", base64_encode(salt));
}

}  // namespace

std::string write_agile_encryption_info(const AgileEncryptionInfo& info) {
  xml::Writer w;
  w.reserve(2048);
  w.declaration(xml::DeclarationEnd::kCrLf);
  w.start_element("encryption");
  w.attribute("xmlns", kEncryptionNs);
  w.attribute("xmlns:p", kPasswordNs);
  w.attribute("xmlns:c", kCertificateNs);
  w.empty_element("keyData");
  write_key_data(w, info, info.key_data_salt);
  w.empty_element("dataIntegrity");
  w.attribute("encryptedHmacKey", base64_encode(info.encrypted_hmac_key));
  w.attribute("encryptedHmacValue", base64_encode(info.encrypted_hmac_value));
  w.start_element("keyEncryptors");
  w.start_element("keyEncryptor");
  w.attribute("uri", kPasswordNs);
  // The prefix is bound to the password namespace above, the same URI as in the uri attribute; the
  // reader drops it and sees encryptedKey.
  w.empty_element("p:encryptedKey");
  w.attribute_uint("spinCount", info.spin_count);
  write_key_data(w, info, info.key_encryptor_salt);
  w.attribute("encryptedVerifierHashInput", base64_encode(info.encrypted_verifier_hash_input));
  w.attribute("encryptedVerifierHashValue", base64_encode(info.encrypted_verifier_hash_value));
  w.attribute("encryptedKeyValue", base64_encode(info.encrypted_key_value));
  w.end_element("keyEncryptor");
  w.end_element("keyEncryptors");
  w.end_element("encryption");
  return w.take();
}

// read_agile_encryption_info skips 8 bytes, so the three fields must keep adding up to that: 2 + 2
// + 4.
Bytes build_agile_encryption_info_stream(std::string_view xml) {
  Bytes out;
  out.reserve(8 + xml.size());
  append_u16le(out, 4);
  append_u16le(out, 4);
  append_u32le(out, 0x40);
  out.insert(out.end(), xml.begin(), xml.end());
  return out;
}

}  // namespace tabvell::crypto

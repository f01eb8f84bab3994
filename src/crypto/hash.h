// Hashes and HMAC chosen at run time by name, as Agile encryption names them
// ("SHA1", "SHA256", "SHA384", "SHA512"), over OpenSSL's digests fetched once
// per process. Hasher keeps one digest context for loops that hash many small
// inputs (the password spin count).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "crypto/crypto_error.h"

namespace tabvell::crypto {

enum class HashAlgorithm : std::uint8_t { Sha1 = 0, Sha256 = 1, Sha384 = 2, Sha512 = 3 };

inline constexpr std::size_t kMaxDigestSize = 64;

std::string_view hash_algorithm_name(HashAlgorithm algorithm);
std::size_t hash_digest_size(HashAlgorithm algorithm);

// The exact names above, case included; anything else is Unsupported.
CryptoResult<HashAlgorithm> parse_hash_algorithm(std::string_view name);

Bytes hash_digest(HashAlgorithm algorithm, ByteView data);
// RFC 2104 HMAC under `key` (a key longer than the block is hashed first).
Bytes hmac_digest(HashAlgorithm algorithm, ByteView key, ByteView message);

// MD5 (RFC 1321), 16 bytes: the digest of legacy RC4 key derivation and of
// the picture ids of the XLS picture store. Not one of the algorithms an
// encryption header may name, so it stands apart from HashAlgorithm.
Bytes md5_digest(ByteView data);

// An incremental digest that can be restarted without new allocations.
class Hasher {
 public:
  explicit Hasher(HashAlgorithm algorithm);
  ~Hasher();
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;

  std::size_t size() const { return size_; }
  Hasher& begin();
  Hasher& update(const void* data, std::size_t length);
  Hasher& update(ByteView data) { return update(data.data(), data.size()); }
  Hasher& update_u32le(std::uint32_t value);
  // Writes size() bytes to `out`.
  void finish(std::uint8_t* out);
  Bytes finish();

 private:
  struct Context;
  Context* ctx_;
  std::size_t size_;
};

}  // namespace tabvell::crypto

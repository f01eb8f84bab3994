/*
 * Computes hashes and HMACs with OpenSSL algorithms that are fetched on first use and kept for the
 * life of the process. A HashAlgorithm value is the index into the name table, the size table and
 * the fetched digests alike. The free functions do a whole message in one call; a Hasher is driven
 * as begin, any number of updates, then finish, and begin starts the next round on the same
 * context. A missing algorithm or context aborts the process.
 */
#include "crypto/hash.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <array>
#include <cstdlib>

#include "base/vector_state.h"

namespace tabvell::crypto {

namespace {

// In the order of HashAlgorithm. The same strings are matched against a header's name, used to
// fetch the digests and passed to HMAC, so changing one affects all three uses.
constexpr std::array<const char*, 4> kNames = {"SHA1", "SHA256", "SHA384", "SHA512"};
// The largest entry must not exceed kMaxDigestSize.
constexpr std::array<std::size_t, 4> kSizes = {20, 32, 48, 64};

// Fetched once: every later use skips OpenSSL's algorithm lookup.
const EVP_MD* md_for(HashAlgorithm algorithm) {
  static const std::array<EVP_MD*, 4> digests = [] {
    std::array<EVP_MD*, 4> d{};
    for (std::size_t i = 0; i < d.size(); ++i) {
      d[i] = EVP_MD_fetch(nullptr, kNames[i], nullptr);
      if (d[i] == nullptr) std::abort();  // OpenSSL without its default provider
    }
    return d;
  }();
  return digests[static_cast<std::size_t>(algorithm)];
}

// The fetched HMAC is shared by all calls; the key and running state live in the context that each
// hmac_digest call makes.
EVP_MAC* hmac_mac() {
  static EVP_MAC* mac = [] {
    EVP_MAC* m = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (m == nullptr) std::abort();
    return m;
  }();
  return mac;
}

const EVP_MD* md5_md() {
  static EVP_MD* md = [] {
    EVP_MD* m = EVP_MD_fetch(nullptr, "MD5", nullptr);
    if (m == nullptr) std::abort();
    return m;
  }();
  return md;
}

}  // namespace

// The view points into a string literal, so it stays valid for the whole program.
std::string_view hash_algorithm_name(HashAlgorithm algorithm) { return kNames[static_cast<std::size_t>(algorithm)]; }
std::size_t hash_digest_size(HashAlgorithm algorithm) { return kSizes[static_cast<std::size_t>(algorithm)]; }

CryptoResult<HashAlgorithm> parse_hash_algorithm(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    // The position found becomes the enumerator, which holds only while table and enumeration
    // share one order.
    if (name == kNames[i]) return static_cast<HashAlgorithm>(i);
  }
  return Err(CryptoError::Unsupported("Agile hashAlgorithm=" + std::string(name)));
}

// Defined here so that the header needs no OpenSSL types. md is borrowed from the table in md_for,
// so the destructor frees md_ctx alone.
struct Hasher::Context {
  EVP_MD_CTX* md_ctx;
  const EVP_MD* md;
};

// Allocates the context but starts no digest: begin must come before the first update.
Hasher::Hasher(HashAlgorithm algorithm)
    : ctx_(new Context{EVP_MD_CTX_new(), md_for(algorithm)}), size_(hash_digest_size(algorithm)) {
  if (ctx_->md_ctx == nullptr) std::abort();
}

Hasher::~Hasher() {
  EVP_MD_CTX_free(ctx_->md_ctx);
  delete ctx_;
}

// Restarts the same context and discards whatever was hashed but not finished.
Hasher& Hasher::begin() {
  EVP_DigestInit_ex2(ctx_->md_ctx, ctx_->md, nullptr);
  return *this;
}

Hasher& Hasher::update(const void* data, std::size_t length) {
  // Skipping empty input lets a caller pass a null pointer with length 0.
  if (length != 0) EVP_DigestUpdate(ctx_->md_ctx, data, length);
  clear_upper_vector_state();
  return *this;
}

Hasher& Hasher::update_u32le(std::uint32_t value) {
  // Split by shifts, so the hash is the same on any host byte order: 1 goes in as 01 00 00 00.
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                             static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  return update(b, 4);
}

// The buffer must have room for size() bytes. Afterwards the context is spent until begin is
// called again.
void Hasher::finish(std::uint8_t* out) {
  unsigned int n = 0;
  EVP_DigestFinal_ex(ctx_->md_ctx, out, &n);
  clear_upper_vector_state();
}

Bytes Hasher::finish() {
  Bytes out(size_);
  finish(out.data());
  return out;
}

Bytes hash_digest(HashAlgorithm algorithm, ByteView data) {
  Bytes out(hash_digest_size(algorithm));
  // Filled by OpenSSL but not used, since the size table already fixed the length.
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &n, md_for(algorithm), nullptr);
  clear_upper_vector_state();
  return out;
}

Bytes md5_digest(ByteView data) {
  Bytes out(16);
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &n, md5_md(), nullptr);
  clear_upper_vector_state();
  return out;
}

Bytes hmac_digest(HashAlgorithm algorithm, ByteView key, ByteView message) {
  Bytes out(hash_digest_size(algorithm));
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(hmac_mac());
  if (ctx == nullptr) std::abort();
  // HMAC learns its digest by name. The length 0 makes OpenSSL measure the string itself, and the
  // cast only satisfies a parameter type that is not const.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST,
                                       const_cast<char*>(kNames[static_cast<std::size_t>(algorithm)]), 0),
      OSSL_PARAM_construct_end(),
  };
  // HMAC accepts an empty key; OpenSSL wants a non-null pointer for it.
  static const std::uint8_t kEmpty = 0;
  std::size_t n = 0;
  // With an empty key the length passed is still 0, so kEmpty is pointed to but not read. The
  // chain stops at the first step that fails.
  if (EVP_MAC_init(ctx, key.empty() ? &kEmpty : key.data(), key.size(), params) != 1 ||
      EVP_MAC_update(ctx, message.data(), message.size()) != 1 ||
      EVP_MAC_final(ctx, out.data(), &n, out.size()) != 1) {
    std::abort();
  }
  EVP_MAC_CTX_free(ctx);
  clear_upper_vector_state();
  return out;
}

}  // namespace tabvell::crypto

/*
 * Checks lengths, then runs AES through OpenSSL's EVP interface with padding off, so the output is
 * exactly as long as the input. The one-shot functions test the data length, the key length and,
 * for CBC, the IV length, then hand over to run_once, which builds a context, uses it and frees
 * it. AesCbcCipher instead keeps one context and gives it a fresh IV on each run. Bad lengths come
 * back as a CryptoError; a failure inside OpenSSL aborts the process.
 */
#include "crypto/aes.h"

#include <openssl/evp.h>

#include <array>
#include <cstdlib>
#include <utility>

#include "base/vector_state.h"

namespace tabvell::crypto {

namespace {

// The values are row numbers in the table of cipher_for and must follow the order of its names.
enum class Mode { kCbc = 0, kEcb = 1 };

// The table holds three CBC entries, then three ECB ones, each by rising key length: ECB with a
// 24-byte key gives 1 * 3 + 1 = 4, AES-192-ECB. A length other than 16 or 24 lands on the 256-bit
// entry, so callers check the length first.
const EVP_CIPHER* cipher_for(Mode mode, std::size_t key_length) {
  // Filled by the first call, with concurrent first callers waiting for it; the ciphers are then
  // kept until the process ends.
  static const std::array<EVP_CIPHER*, 6> ciphers = [] {
    constexpr const char* kNames[6] = {"AES-128-CBC", "AES-192-CBC", "AES-256-CBC",
                                       "AES-128-ECB", "AES-192-ECB", "AES-256-ECB"};
    std::array<EVP_CIPHER*, 6> c{};
    for (std::size_t i = 0; i < c.size(); ++i) {
      c[i] = EVP_CIPHER_fetch(nullptr, kNames[i], nullptr);
      if (c[i] == nullptr) std::abort();  // OpenSSL without its default provider
    }
    return c;
  }();
  const std::size_t size_index = key_length == 16 ? 0 : key_length == 24 ? 1 : 2;
  return ciphers[static_cast<std::size_t>(mode) * 3 + size_index];
}

bool valid_key_length(std::size_t n) { return n == 16 || n == 24 || n == 32; }

// The caller owns the context and must free it. The key length must already be checked, because
// OpenSSL reads as many key bytes as the chosen cipher needs. ECB passes a null IV.
EVP_CIPHER_CTX* new_context(Mode mode, ByteView key, const std::uint8_t* iv, bool encrypt) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr || EVP_CipherInit_ex2(ctx, cipher_for(mode, key.size()), key.data(), iv, encrypt ? 1 : 0,
                                           nullptr) != 1) {
    std::abort();
  }
  // EVP pads by default, and a decrypting update would then hold back the last block for a final
  // call, which run_cipher does not make.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  return ctx;
}

// Needs a length that is a multiple of 16: each update then writes as many bytes as it reads, so
// one offset serves both buffers. The context carries the CBC chain from slice to slice.
void run_cipher(EVP_CIPHER_CTX* ctx, const std::uint8_t* in, std::uint8_t* out, std::size_t length) {
  // EVP takes int lengths; go in slices well below that.
  constexpr std::size_t kSlice = std::size_t{1} << 30;
  // For example, 2.5 GiB goes through as slices of 1, 1 and 0.5 GiB; a length of 0 makes no
  // update.
  for (std::size_t done = 0; done < length;) {
    const std::size_t n = std::min(kSlice, length - done);
    int written = 0;
    if (EVP_CipherUpdate(ctx, out + done, &written, in + done, static_cast<int>(n)) != 1) std::abort();
    done += n;
  }
  clear_upper_vector_state();
}

// Expects checked arguments. Empty data returns before a context is made; of the callers, only CBC
// encryption lets it through.
CryptoResult<Bytes> run_once(Mode mode, ByteView key, const std::uint8_t* iv, ByteView data, bool encrypt) {
  Bytes out(data.size());
  if (data.empty()) return out;
  EVP_CIPHER_CTX* ctx = new_context(mode, key, iv, encrypt);
  run_cipher(ctx, data.data(), out.data(), data.size());
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

// The formats never hand a shorter IV to the cipher (their readers refuse
// one first); this keeps a caller's slip from reading past the buffer.
bool short_iv(ByteView iv) { return iv.size() < kAesBlock; }
CryptoError short_iv_error(ByteView iv) {
  return CryptoError::InvalidFormat("AES-CBC IV length " + std::to_string(iv.size()) + " shorter than 16");
}

// Shared by the one-shot CBC functions and AesCbcCipher::create, so both report a bad key in the
// same words.
CryptoError cbc_key_error(std::size_t n) {
  return CryptoError::Unsupported("Agile AES key length " + std::to_string(n) + " not in {16, 24, 32}");
}

}  // namespace

CryptoResult<Bytes> aes_cbc_decrypt(ByteView key, ByteView iv, ByteView ciphertext) {
  // Zero is a multiple of 16 too, so empty input needs a test of its own.
  if (ciphertext.empty() || ciphertext.size() % kAesBlock != 0) {
    return Err(CryptoError::InvalidFormat("AES-CBC ciphertext length " + std::to_string(ciphertext.size()) +
                                          " not a positive multiple of 16"));
  }
  if (!valid_key_length(key.size())) return Err(cbc_key_error(key.size()));
  if (short_iv(iv)) return Err(short_iv_error(iv));
  return run_once(Mode::kCbc, key, iv.data(), ciphertext, false);
}

CryptoResult<Bytes> aes_cbc_encrypt(ByteView key, ByteView iv, ByteView plaintext) {
  if (plaintext.size() % kAesBlock != 0) {
    return Err(CryptoError::InvalidFormat("AES-CBC plaintext length " + std::to_string(plaintext.size()) +
                                          " not a multiple of 16"));
  }
  if (!valid_key_length(key.size())) return Err(cbc_key_error(key.size()));
  if (short_iv(iv)) return Err(short_iv_error(iv));
  return run_once(Mode::kCbc, key, iv.data(), plaintext, true);
}

CryptoResult<Bytes> aes_ecb_decrypt(ByteView key, ByteView ciphertext) {
  if (ciphertext.empty() || ciphertext.size() % kAesBlock != 0) {
    return Err(CryptoError::InvalidFormat("AES-ECB ciphertext length " + std::to_string(ciphertext.size()) +
                                          " not a positive multiple of 16"));
  }
  if (!valid_key_length(key.size())) {
    return Err(CryptoError::Unsupported("AES key length " + std::to_string(key.size()) + " not in {16, 24, 32}"));
  }
  return run_once(Mode::kEcb, key, nullptr, ciphertext, false);
}

CryptoResult<Bytes> aes_ecb_encrypt(ByteView key, ByteView plaintext) {
  if (plaintext.empty() || plaintext.size() % kAesBlock != 0) {
    return Err(CryptoError::InvalidFormat("AES-ECB plaintext length " + std::to_string(plaintext.size()) +
                                          " not a positive multiple of 16"));
  }
  if (!valid_key_length(key.size())) {
    return Err(CryptoError::Unsupported("AES key length " + std::to_string(key.size()) + " not in {16, 24, 32}"));
  }
  return run_once(Mode::kEcb, key, nullptr, plaintext, true);
}

// 20 bytes leave a rest of 4 and gain 12 zeros to make 32; 32 bytes or none stay as they are.
Bytes pad_to_block(ByteView data) {
  Bytes out(data.begin(), data.end());
  const std::size_t rest = out.size() % kAesBlock;
  if (rest != 0) out.resize(out.size() + (kAesBlock - rest), 0);
  return out;
}

CryptoResult<AesCbcCipher> AesCbcCipher::create(ByteView key, bool encrypt) {
  if (!valid_key_length(key.size())) return Err(cbc_key_error(key.size()));
  // Only a placeholder: run sets the caller's IV before any data passes through.
  static const std::uint8_t kZeroIv[kAesBlock] = {};
  return AesCbcCipher(new_context(Mode::kCbc, key, kZeroIv, encrypt));
}

// The source is left with a null context: it can still be destroyed or assigned to, but run must
// not be called on it.
AesCbcCipher::AesCbcCipher(AesCbcCipher&& other) noexcept : ctx_(std::exchange(other.ctx_, nullptr)) {}

AesCbcCipher& AesCbcCipher::operator=(AesCbcCipher&& other) noexcept {
  // Without this test, assigning an object to itself would free the context it goes on holding.
  if (this != &other) {
    EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(ctx_));
    ctx_ = std::exchange(other.ctx_, nullptr);
  }
  return *this;
}

AesCbcCipher::~AesCbcCipher() { EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(ctx_)); }

// The null cipher and key and the -1 leave the cipher, the key and the direction as create set
// them; only the chain restarts from iv. Each run changes the shared context, so one object must
// not run on two threads at once.
void AesCbcCipher::run(const std::uint8_t* iv, const std::uint8_t* in, std::uint8_t* out, std::size_t length) {
  auto* ctx = static_cast<EVP_CIPHER_CTX*>(ctx_);
  // A new IV on the same context keeps the key schedule.
  if (EVP_CipherInit_ex2(ctx, nullptr, nullptr, iv, -1, nullptr) != 1) std::abort();
  run_cipher(ctx, in, out, length);
}

}  // namespace tabvell::crypto

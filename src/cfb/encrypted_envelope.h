// The compound-file envelope of a password-protected OOXML package: the
// streams "/EncryptionInfo" and "/EncryptedPackage" and, for Agile, the
// data-space storages and streams. Reading takes the two streams out of the
// file's bytes for crypto::decrypt_package; building wraps the streams that
// crypto::agile_encrypt or crypto::standard_encrypt returned into the file's
// bytes. The front door's decryption step, the XLSX loader and the writer
// convert the errors into their own.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error_code.h"
#include "base/result.h"
#include "crypto/package_encryption.h"
#include "crypto/password_options.h"

namespace tabvell::cfb {

struct EncryptedEnvelope {
  std::vector<std::uint8_t> encryption_info;
  std::vector<std::uint8_t> encrypted_package;
};

struct EnvelopeError {
  enum class Kind : std::uint8_t {
    OpenFailed,   // not a readable compound file: "damaged compound file (...): ..."
    NotEnvelope,  // a compound file without either stream (an XLS workbook, say)
    Malformed,    // one of the streams is missing or unreadable
  };
  Kind kind;
  std::string message;  // the whole message, e.g. "not an encrypted package: ..."
};

// Opens the compound file and reads both streams whole. A caller that may
// fall back to reading the file as an encrypted XLS workbook does so on
// OpenFailed and NotEnvelope.
Result<EncryptedEnvelope, EnvelopeError> read_encrypted_envelope(std::span<const std::uint8_t> bytes);
Result<EncryptedEnvelope, EnvelopeError> read_encrypted_envelope(std::vector<std::uint8_t>&& bytes);

// Why decrypt_envelope gave no package: the envelope (which, when the bytes
// are no envelope at all, sends the file on to the XLS reader) or the
// decryption itself.
struct DecryptError {
  std::variant<EnvelopeError, crypto::CryptoError> cause;

  // The bytes are no encrypted package (not a readable compound file, or
  // one without either stream): an XLS workbook, encrypted or not.
  bool not_an_envelope() const {
    const auto* envelope = std::get_if<EnvelopeError>(&cause);
    return envelope && envelope->kind != EnvelopeError::Kind::Malformed;
  }
  // The bytes are not even a readable compound file.
  bool opened_nothing() const {
    const auto* envelope = std::get_if<EnvelopeError>(&cause);
    return envelope && envelope->kind == EnvelopeError::Kind::OpenFailed;
  }
  // What went wrong: an envelope that cannot be read is damage, a failed
  // decryption says what failed.
  ErrorCode code() const {
    const auto* failure = std::get_if<crypto::CryptoError>(&cause);
    return failure ? failure->code() : ErrorCode::Corrupt;
  }
};

// The plain package inside the envelope of `bytes`, decrypted with the
// given password or, without one and when allowed, the default password;
// without either it fails with PasswordRequired. Only one password is tried.
// A default password that does not fit is PasswordRequired too: the file has
// a password of its own that the caller did not give. The envelope's streams
// are gone when this returns, so only the file's bytes and the package are
// held at once.
Result<std::string, DecryptError> decrypt_envelope(std::string_view bytes, const crypto::PasswordOpenOptions& options);

// The compound file of an Agile-encrypted package: the data-space storages
// and streams, "/EncryptionInfo" and "/EncryptedPackage". The error is an
// I/O message naming the step, e.g. "add EncryptionInfo: invalid CFB format:
// ...".
Result<std::vector<std::uint8_t>, std::string> build_agile_envelope(crypto::AgileEncryptedStreams&& streams);
// The compound file of a Standard-encrypted package.
Result<std::vector<std::uint8_t>, std::string> build_standard_envelope(crypto::StandardEncryptedStreams&& streams);

}  // namespace tabvell::cfb

// The compound-file envelope of a password-protected OOXML package: the
// streams "/EncryptionInfo" and "/EncryptedPackage" and, for Agile, the
// data-space storages and streams. Reading takes the two streams out of the
// file's bytes for crypto::decrypt_package; building wraps the streams that
// crypto::agile_encrypt or crypto::standard_encrypt returned into the file's
// bytes. The XLSX loader and writer convert the errors into their own.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "crypto/package.h"

namespace tabvell::cfb {

struct EncryptedEnvelope {
  std::vector<std::uint8_t> encryption_info;
  std::vector<std::uint8_t> encrypted_package;
};

struct EnvelopeError {
  enum class Kind : std::uint8_t {
    OpenFailed,   // not a readable compound file: "CFB envelope open failed: ..."
    NotEnvelope,  // a compound file without either stream (an XLS workbook, say)
    Malformed,    // one of the streams is missing or unreadable
  };
  Kind kind;
  std::string message;  // the whole message, e.g. "not an OOXML envelope: ..."
};

// Opens the compound file and reads both streams whole. A caller that may
// fall back to reading the file as an encrypted XLS workbook does so on
// OpenFailed and NotEnvelope.
Result<EncryptedEnvelope, EnvelopeError> read_encrypted_envelope(std::span<const std::uint8_t> bytes);
Result<EncryptedEnvelope, EnvelopeError> read_encrypted_envelope(std::vector<std::uint8_t>&& bytes);

// The compound file of an Agile-encrypted package: the data-space storages
// and streams, "/EncryptionInfo" and "/EncryptedPackage". The error is an
// I/O message naming the step, e.g. "add EncryptionInfo: invalid CFB format:
// ...".
Result<std::vector<std::uint8_t>, std::string> build_agile_envelope(crypto::AgileEncryptedStreams&& streams);
// The compound file of a Standard-encrypted package.
Result<std::vector<std::uint8_t>, std::string> build_standard_envelope(crypto::StandardEncryptedStreams&& streams);

}  // namespace tabvell::cfb

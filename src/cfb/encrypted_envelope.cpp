/*
 * Takes a compound file apart into the two streams of an encrypted package, decrypts them, and
 * builds such files from encrypted streams. Both reading overloads pass the opened file, or its
 * error, to one shared function, so they sort failures into the same kinds. Decryption settles the
 * password first, then reads the envelope, then decrypts. Building queues items in a local builder
 * and ends in a shared step that adds the two streams and uses the builder up.
 */
#include "cfb/encrypted_envelope.h"

#include "cfb/builder.h"
#include "cfb/compound_file.h"

namespace tabvell::cfb {

namespace {

// The messages speak of the file as the user knows it (an encrypted
// package); the compound file's own words follow as the detail.
Result<EncryptedEnvelope, EnvelopeError> read_streams(Result<CompoundFile, CfbError> opened) {
  using K = EnvelopeError::Kind;
  if (!opened) {
    return Err(EnvelopeError{
        K::OpenFailed, "damaged compound file (the container of an encrypted package): " + opened.error().message()});
  }
  // Refers into `opened`, which this function holds by value, so it stays good until the return.
  const CompoundFile& file = *opened;
  // Only the lack of both streams makes the file something else. With one of them present, the
  // read of the other fails below and the kind is Malformed.
  if (!cfb_has_stream(file, "/EncryptionInfo") && !cfb_has_stream(file, "/EncryptedPackage")) {
    return Err(EnvelopeError{K::NotEnvelope,
                             "not an encrypted package: the compound file holds neither encryption information "
                             "(EncryptionInfo) nor encrypted content (EncryptedPackage)"});
  }
  EncryptedEnvelope out;
  auto info = cfb_read_stream(file, "/EncryptionInfo");
  if (!info) {
    return Err(EnvelopeError{K::Malformed, "damaged encrypted package: its encryption information cannot be read (" +
                                               info.error().message() + ")"});
  }
  out.encryption_info = std::move(*info);
  auto package = cfb_read_stream(file, "/EncryptedPackage");
  if (!package) {
    return Err(EnvelopeError{K::Malformed, "damaged encrypted package: its encrypted content cannot be read (" +
                                               package.error().message() + ")"});
  }
  out.encrypted_package = std::move(*package);
  return out;
}

std::string step_error(const std::string& label, const CfbError& error) { return label + ": " + error.display(); }

// Common last step of both builders. It moves from the builder and both vectors, so a caller must
// have queued everything else before and can use none of them afterwards.
Result<std::vector<std::uint8_t>, std::string> finish(CfbBuilder& builder, std::vector<std::uint8_t>&& info,
                                                      std::vector<std::uint8_t>&& package) {
  if (auto r = cfb_add_stream(builder, "/EncryptionInfo", std::move(info)); !r) {
    return Err(step_error("add EncryptionInfo", r.error()));
  }
  if (auto r = cfb_add_stream(builder, "/EncryptedPackage", std::move(package)); !r) {
    return Err(step_error("add EncryptedPackage", r.error()));
  }
  auto built = cfb_build(std::move(builder));
  if (!built) return Err(step_error("CFB build", built.error()));
  // The two Result types differ in their error, so the bytes are moved out and wrapped again.
  return std::move(*built);
}

}  // namespace

Result<EncryptedEnvelope, EnvelopeError> read_encrypted_envelope(std::span<const std::uint8_t> bytes) {
  return read_streams(read_compound_file(bytes));
}

Result<EncryptedEnvelope, EnvelopeError> read_encrypted_envelope(std::vector<std::uint8_t>&& bytes) {
  return read_streams(read_compound_file(std::move(bytes)));
}

Result<std::string, DecryptError> decrypt_envelope(std::string_view bytes, const crypto::PasswordOpenOptions& options) {
  std::string_view password;
  // Tests whether a password was given, not what it holds: an empty one counts as given and keeps
  // the default from being tried.
  if (options.password) {
    password = *options.password;
  } else if (options.use_default_password) {
    password = crypto::kDefaultPassword;
  } else {
    // Decided before the bytes are looked at, so not_an_envelope() is false here whatever the file
    // is.
    return Err(DecryptError{crypto::CryptoError::PasswordRequired()});
  }
  auto envelope = read_encrypted_envelope(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  if (!envelope) return Err(DecryptError{std::move(envelope).error()});
  crypto::DecryptOptions decrypt_options;
  decrypt_options.skip_integrity_check = options.skip_integrity_check;
  auto package =
      crypto::decrypt_package(envelope->encryption_info, envelope->encrypted_package, password, decrypt_options);
  if (!package) {
    // With no password given, the one tried was the default. A given password that does not fit
    // keeps its IncorrectPassword error.
    if (package.error().kind() == crypto::CryptoError::Kind::IncorrectPassword && !options.password) {
      return Err(DecryptError{crypto::CryptoError::PasswordRequired()});
    }
    return Err(DecryptError{std::move(package).error()});
  }
  return std::string(reinterpret_cast<const char*>(package->data()), package->size());
}

Result<std::vector<std::uint8_t>, std::string> build_agile_envelope(crypto::AgileEncryptedStreams&& streams) {
  CfbBuilder builder;
  for (std::string_view storage : crypto::kDataSpaceStorages) {
    if (auto r = cfb_add_storage(builder, storage); !r) {
      return Err(step_error("create storage " + std::string(storage), r.error()));
    }
  }
  // Not const, because the bytes are moved out of each stream; the path is left in place for the
  // error text.
  for (crypto::ContainerStream& s : streams.data_space_streams) {
    if (auto r = cfb_add_stream(builder, s.path, std::move(s.bytes)); !r) {
      return Err(step_error("add dataspace stream " + s.path, r.error()));
    }
  }
  return finish(builder, std::move(streams.encryption_info), std::move(streams.encrypted_package));
}

Result<std::vector<std::uint8_t>, std::string> build_standard_envelope(crypto::StandardEncryptedStreams&& streams) {
  CfbBuilder builder;
  // Standard encryption brings no data-space items, so the builder goes in empty.
  return finish(builder, std::move(streams.encryption_info), std::move(streams.encrypted_package));
}

}  // namespace tabvell::cfb

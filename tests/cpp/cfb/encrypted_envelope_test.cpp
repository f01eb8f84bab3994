/*
 * Checks the reading of password-protected packages held in compound files, and the building of
 * them. The decrypt helper runs the path a caller would take: read_encrypted_envelope pulls the
 * encryption information and the encrypted content out of the container, then decrypt_package
 * turns them into plain bytes. The tests feed that path with corpus files, with small containers
 * built to fail at a chosen step, and with envelopes built from freshly encrypted data. The last
 * test leaves encryption aside and reads corpus compound files directly.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cfb_test_util.h"
#include "cfb/encrypted_envelope.h"
#include "../corpus.h"

namespace tabvell::cfb {
namespace {

using testing::Bytes;
namespace fs = std::filesystem;

const fs::path kEncrypted = test_corpus::corpus_dir() / "encrypted";

// A file that cannot be opened comes back as empty bytes, not as an error, so a missing file shows
// up later as a failed comparison or a failed read.
Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Folds the two steps' different error types into one string, so that a test can compare the whole
// outcome at once: the envelope's message, the decryption error's debug name, or "ok". The plain
// bytes are written only on "ok"; on failure the caller's buffer keeps what it held.
std::string decrypt(const Bytes& file, std::string_view password, Bytes* plain = nullptr) {
  auto envelope = read_encrypted_envelope(std::span<const std::uint8_t>(file));
  if (!envelope) return envelope.error().message;
  auto r = crypto::decrypt_package(envelope->encryption_info, envelope->encrypted_package, password);
  if (!r) return r.error().debug();
  if (plain) *plain = std::move(*r);
  return "ok";
}

TEST(EncryptedEnvelope, CorpusFilesDecryptToTheirPlainCounterparts) {
  TABVELL_SKIP_WITHOUT_CORPUS(kEncrypted);
  struct Case {
    const char* encrypted;
    const char* plain;
  };
  for (const Case& c : {Case{"example_password.xlsx", "example.xlsx"},
                        Case{"ecma376standard_password.docx", "ecma376standard_password_plain.docx"}}) {
    const Bytes file = read_file(kEncrypted / c.encrypted);
    Bytes plain;
    EXPECT_EQ(decrypt(file, "Password1234_", &plain), "ok") << c.encrypted;
    EXPECT_EQ(plain, read_file(kEncrypted / c.plain)) << c.encrypted;
    // Only the case of the first letter differs from the right password, and the failure must be
    // named as a wrong password, not as damage.
    EXPECT_EQ(decrypt(file, "password1234_"), "IncorrectPassword") << c.encrypted;
  }
}

TEST(EncryptedEnvelope, TellsOtherCompoundFilesApart) {
  using K = EnvelopeError::Kind;
  auto kind_and_message = [](const Bytes& bytes) {
    auto r = read_encrypted_envelope(std::span<const std::uint8_t>(bytes));
    return r ? std::string("ok") : std::to_string(static_cast<int>(r.error().kind)) + " " + r.error().message;
  };
  // Zeros after the signature leave the header's sector shift at 0, and 1 << 0 gives the sector
  // size of 1 in the message.
  Bytes garbage(600, 0);
  std::copy(std::begin(kCfbSignature), std::end(kCfbSignature), garbage.begin());
  EXPECT_EQ(kind_and_message(garbage), std::to_string(static_cast<int>(K::OpenFailed)) +
                                           " damaged compound file (the container of an encrypted package): "
                                           "unsupported sector size: 1");
  // With neither stream the file is simply something else (NotEnvelope); with one of the two it
  // counts as a damaged envelope (Malformed), as the next cases show.
  EXPECT_EQ(kind_and_message(testing::build({{"/Workbook", false, Bytes(10)}})),
            std::to_string(static_cast<int>(K::NotEnvelope)) +
                " not an encrypted package: the compound file holds neither encryption information "
                "(EncryptionInfo) nor encrypted content (EncryptedPackage)");
  EXPECT_EQ(kind_and_message(testing::build({{"/EncryptedPackage", false, Bytes(10)}})),
            std::to_string(static_cast<int>(K::Malformed)) +
                " damaged encrypted package: its encryption information cannot be read (stream not found: "
                "/EncryptionInfo)");
  // Here the content's name exists but belongs to a storage, so the lookup succeeds and the
  // refusal is about the entry's type.
  EXPECT_EQ(kind_and_message(testing::build({{"/EncryptionInfo", false, Bytes(10)}, {"/EncryptedPackage", true}})),
            std::to_string(static_cast<int>(K::Malformed)) +
                " damaged encrypted package: its encrypted content cannot be read (path is not a stream: "
                "/EncryptedPackage)");
}

TEST(EncryptedEnvelope, BuiltContainersReadBack) {
  const Bytes package = testing::filler(70000);
  crypto::AgileEncryptOptions options;
  options.spin_count = 1000;
  auto agile = crypto::agile_encrypt(package, "pw", options);
  ASSERT_TRUE(agile);
  auto agile_file = build_agile_envelope(std::move(*agile));
  ASSERT_TRUE(agile_file) << agile_file.error();
  Bytes plain;
  EXPECT_EQ(decrypt(*agile_file, "pw", &plain), "ok");
  EXPECT_EQ(plain, package);
  auto f = read_compound_file(std::span<const std::uint8_t>(*agile_file));
  ASSERT_TRUE(f);
  // The literal is split after \x06 because a hex escape takes in every hex digit that follows,
  // and the "Da" of DataSpaces would become part of it.
  EXPECT_EQ(cfb_read_stream(*f, "/\x06" "DataSpaces/TransformInfo/StrongEncryptionTransform/\x06" "Primary")->size(),
            200u);

  auto standard = crypto::standard_encrypt(package, "pw", 192);
  ASSERT_TRUE(standard);
  auto standard_file = build_standard_envelope(std::move(*standard));
  ASSERT_TRUE(standard_file) << standard_file.error();
  // The buffer still holds the equal package from the agile half, so it is the "ok" that shows it
  // was written anew.
  EXPECT_EQ(decrypt(*standard_file, "pw", &plain), "ok");
  EXPECT_EQ(plain, package);
}

// Every compound file of the corpus opens, or fails with a format error, and
// every stream it lists reads or fails cleanly.
TEST(CompoundFileCorpus, EveryFileOpensOrFailsCleanly) {
  const fs::path corpus = test_corpus::corpus_dir();
  TABVELL_SKIP_WITHOUT_CORPUS(corpus);
  int opened = 0;
  for (const auto& dir : {corpus / "real", corpus / "encrypted"}) {
    for (const auto& item : fs::directory_iterator(dir)) {
      const Bytes bytes = read_file(item.path());
      if (!has_cfb_signature(bytes)) continue;
      auto f = read_compound_file_at(item.path().string());
      if (!f) {
        EXPECT_EQ(f.error().kind(), CfbError::Kind::InvalidFormat) << item.path();
        continue;
      }
      ++opened;
      // Entry 0 is the root storage, so the listing starts at 1.
      for (std::size_t i = 1; i < f->entries.size(); ++i) {
        if (f->entries[i].object_type != kEntryStream) continue;
        (void)cfb_read_stream(*f, "/" + f->entries[i].name);
      }
    }
  }
  // Without this the test would pass when no file got as far as having its streams read.
  EXPECT_GT(opened, 0);
}

}  // namespace
}  // namespace tabvell::cfb

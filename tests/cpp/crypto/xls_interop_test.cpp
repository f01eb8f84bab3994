// XLS workbook-stream encryption against msoffcrypto-tool and the encrypted
// XLS files of the shared corpus: what it decrypts we decrypt to the same
// bytes, and what we encrypt it decrypts back to our plain stream. The
// script tests/cpp/crypto/xls_msoffcrypto.py runs msoffcrypto-tool; the
// tests skip when it or the corpus is missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "../python_run.h"
#include "cfb/builder.h"
#include "cfb/compound_file.h"
#include "crypto/xls/stream.h"
#include "crypto/xls/xor_obfuscation.h"
#include "test_util.h"
#include "xls_stream_util.h"
#include "../corpus.h"

namespace tabvell::crypto {
namespace {

namespace fs = std::filesystem;
using testing::describe;
using testing::to_hex;

// A file that cannot be opened reads as empty bytes, so callers check for emptiness rather than
// for an error.
Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& p, const Bytes& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Hex keeps a password one plain ASCII word in the space-separated script arguments, whatever
// characters it holds: "abc" becomes 616263.
std::string hex_of(std::string_view text) {
  return to_hex(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Both failures, a broken compound file and an absent /Workbook stream, come back as an empty
// result.
Bytes workbook_stream(const Bytes& file) {
  auto cf = cfb::read_compound_file(std::span<const std::uint8_t>(file));
  if (!cf) return {};
  auto s = cfb::cfb_read_stream(*cf, "/Workbook");
  return s ? std::move(*s) : Bytes{};
}

// Wraps a bare workbook stream in a compound file, because the script is given whole XLS files. A
// failed build is recorded as a test failure and yields empty bytes.
Bytes xls_file(const Bytes& stream) {
  cfb::CfbBuilder b;
  EXPECT_TRUE(cfb::cfb_add_stream(b, "/Workbook", stream));
  auto out = cfb::cfb_build(std::move(b));
  EXPECT_TRUE(out);
  return out ? std::move(*out) : Bytes{};
}

// Owns a directory for the length of a scope and deletes it with its contents at the end, so
// anything needed from it must be read before then. The process id keeps parallel test processes
// apart, the counter several directories within one process.
class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() /
            ("tabvell_xls_crypto_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
    fs::create_directories(path_);
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

// msoffcrypto-tool's deciphered Workbook stream of an XLS file; the status
// is the script's (77: not installed, 3: password refused).
struct PeerDecrypt {
  int status = -1;
  std::string out;
  Bytes stream;
};

// Passes the file through the script by way of a temporary directory. The output is loaded only on
// status 0 and before dir goes out of scope; otherwise the stream stays empty and out holds what
// the script printed.
PeerDecrypt peer_decrypt(const Bytes& file, std::string_view password) {
  TempDir dir;
  write_file(dir.path() / "in.xls", file);
  const auto run = test::run_python("crypto/xls_msoffcrypto.py",
                                    "decrypt " + (dir.path() / "in.xls").string() + " " +
                                        (dir.path() / "out.bin").string() + " " + hex_of(password));
  PeerDecrypt r{run.status, run.out, {}};
  if (run.status == 0) r.stream = read_file(dir.path() / "out.bin");
  return r;
}

TEST(XlsEncryptionInterop, CorpusFilesDecryptAsMsoffcryptoDecryptsThem) {
  const fs::path dir = test_corpus::corpus_dir() / "encrypted";
  TABVELL_SKIP_WITHOUT_CORPUS(dir);
  struct Case {
    const char* file;
    const char* password;
  };
  for (const Case& c : {Case{"rc4cryptoapi_password.xls", "Password1234_"},
                        Case{"xor_password_123456789012345.xls", "123456789012345"}}) {
    SCOPED_TRACE(c.file);
    const Bytes file = read_file(dir / c.file);
    const Bytes stream = workbook_stream(file);
    ASSERT_FALSE(stream.empty());
    auto ours = decrypt_xls_stream(stream, c.password);
    ASSERT_TRUE(ours) << describe(ours);
    // Decryption keeps the length, because the FilePass is blanked in place and not cut out; later
    // offsets therefore stay valid.
    EXPECT_EQ(ours->size(), stream.size());
    EXPECT_EQ(describe(decrypt_xls_stream(stream, "wrong")), "IncorrectPassword");
    const PeerDecrypt peer = peer_decrypt(file, c.password);
    // The skip leaves the whole test, but the checks of our own decryption of this file have run
    // by then.
    if (peer.status == 77) GTEST_SKIP() << "msoffcrypto-tool missing";
    ASSERT_EQ(peer.status, 0) << peer.out;
    // Compared inside EXPECT_TRUE so that a failure prints the first differing offset instead of
    // two whole streams. The four-iterator mismatch also copes with streams of unequal length.
    EXPECT_TRUE(*ours == peer.stream) << "first difference at "
                                      << (std::mismatch(ours->begin(), ours->end(), peer.stream.begin(),
                                                        peer.stream.end()).first - ours->begin());
  }
  // The unencrypted file has no FilePass.
  auto plain = decrypt_xls_stream(workbook_stream(read_file(dir / "plain.xls")), "x");
  EXPECT_EQ(describe(plain), "InvalidFormat(no FilePass record found in Workbook stream)");
}

// Plain workbook streams to encrypt: the one built in the tests and those of
// the plain XLS files of the fixtures and the corpus.
std::vector<std::pair<std::string, Bytes>> plain_streams() {
  // The built sample is always there, so the list is never empty. A file that exists but cannot be
  // read as XLS enters as empty bytes, which the caller asserts against.
  std::vector<std::pair<std::string, Bytes>> out = {{"sample", xlstest::sample_stream()}};
  const fs::path fixture = fs::path(TABVELL_SOURCE_DIR) / "tests/fixtures/xls/xlwt_formulas.xls";
  if (fs::exists(fixture)) out.emplace_back("xlwt_formulas.xls", workbook_stream(read_file(fixture)));
  const fs::path plain = test_corpus::corpus_dir() / "encrypted" / "rc4cryptoapi_password_plain.xls";
  if (fs::exists(plain)) out.emplace_back("rc4cryptoapi_password_plain.xls", workbook_stream(read_file(plain)));
  return out;
}

// Encrypts each plain stream with each method, decrypts the result here, and expects the script's
// output to equal our decryption. The plain stream itself would not match, since encryption
// inserts a FilePass and shifts the sheet positions.
TEST(XlsEncryptionInterop, MsoffcryptoDecryptsWhatWeEncrypt) {
  struct Case {
    XlsEncryptionMethod method;
    const char* password;
  };
  // Latin-1 letters in the passwords: XOR takes one byte per character, the
  // RC4 schemes UTF-16.
  const std::vector<Case> cases = {
      {XlsEncryptionMethod::rc4_cryptoapi(), "P\u00e4ssw\u00f6rd"},
      {XlsEncryptionMethod::rc4_cryptoapi(40), "secret"},
      {XlsEncryptionMethod::rc4_cryptoapi(56), "secret"},
      {XlsEncryptionMethod::rc4_legacy(), "P\u00e4ssw\u00f6rd"},
      {XlsEncryptionMethod::xor_obfuscation(), "P\u00e4ssw\u00f6rd"},
      {XlsEncryptionMethod::xor_obfuscation(), "123456789012345"},
      {XlsEncryptionMethod::rc4_cryptoapi(), kDefaultPassword.data()},
  };
  // All files go to msoffcrypto-tool in one run: with the right password,
  // and each method once with a wrong one.
  TempDir dir;
  struct Job {
    std::string what;
    Bytes ours;  // empty: the password is wrong
  };
  std::vector<Job> jobs;
  std::string list;
  // Files are numbered by jobs.size() before the push, so in3.xls and out3.bin belong to jobs[3];
  // the result loop rebuilds the names from that index. Each list line holds the input path, the
  // output path and the password in hex.
  auto add_job = [&](std::string what, const Bytes& encrypted, std::string_view password, Bytes ours) {
    const fs::path in = dir.path() / ("in" + std::to_string(jobs.size()) + ".xls");
    const fs::path out = dir.path() / ("out" + std::to_string(jobs.size()) + ".bin");
    write_file(in, xls_file(encrypted));
    list += in.string() + " " + out.string() + " " + hex_of(password) + "\n";
    jobs.push_back({std::move(what), std::move(ours)});
  };
  for (const auto& [name, plain] : plain_streams()) {
    ASSERT_FALSE(plain.empty()) << name;
    for (const Case& c : cases) {
      const std::string what = name + " method " + std::to_string(static_cast<int>(c.method.kind)) + " " +
                               std::to_string(c.method.key_bits) + " " + c.password;
      auto encrypted = encrypt_xls_stream(plain, c.password, c.method);
      ASSERT_TRUE(encrypted) << what << describe(encrypted);
      auto ours = decrypt_xls_stream(*encrypted, c.password);
      ASSERT_TRUE(ours) << what << describe(ours);
      add_job(what, *encrypted, c.password, *ours);
      // An empty expected stream marks the refusal. The sample alone is enough for this, which
      // gives seven refusals however many files are found.
      if (name == "sample") add_job(what + " wrong password", *encrypted, "not it", {});
    }
  }
  write_file(dir.path() / "list", Bytes(list.begin(), list.end()));
  const auto run = test::run_python("crypto/xls_msoffcrypto.py", "decrypt-list " + (dir.path() / "list").string());
  if (run.status == 77) GTEST_SKIP() << "msoffcrypto-tool missing";
  ASSERT_EQ(run.status, 0) << run.out;
  std::istringstream lines(run.out);
  // The script answers with one line per job in list order, so line i is matched with jobs[i].
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line)) << run.out;
    SCOPED_TRACE(jobs[i].what);
    if (jobs[i].ours.empty()) {
      // rfind with position 0 tests for a prefix, leaving the script free to add details after the
      // word.
      EXPECT_EQ(line.rfind("refused", 0), 0u) << line;
      continue;
    }
    // Asserted before the output file is read, as that file is only meaningful after "ok".
    ASSERT_EQ(line, "ok");
    EXPECT_TRUE(jobs[i].ours == read_file(dir.path() / ("out" + std::to_string(i) + ".bin")));
  }
}

TEST(XlsEncryptionInterop, XorParametersMatchMsoffcrypto) {
  // msoffcrypto-tool takes a character's code point as its byte, which
  // agrees with method 1's byte for every character up to U+00FF.
  for (const char* password : {"a", "abc", "VelvetSweatshop", "123456789012345", "P\u00e4ssw\u00f6rd", "\u00ff\u00e9"}) {
    SCOPED_TRACE(password);
    auto bytes = xor_password_bytes(password);
    ASSERT_TRUE(bytes);
    // The verifier computed here is handed to the script, which checks it against its own reading
    // of the password and reports verifier_ok.
    const std::uint16_t verifier = create_password_verifier_method1(*bytes);
    char verifier_hex[8];
    // Four digits with leading zeros, the form the script's answer is compared in: the key of
    // "abc", 0x514A, prints as 514a.
    std::snprintf(verifier_hex, sizeof verifier_hex, "%04x", verifier);
    const auto run = test::run_python("crypto/xls_msoffcrypto.py", "xor " + hex_of(password) + " " + verifier_hex);
    if (run.status == 77) GTEST_SKIP() << "msoffcrypto-tool missing";
    ASSERT_EQ(run.status, 0) << run.out;
    char key_hex[8];
    std::snprintf(key_hex, sizeof key_hex, "%04x", create_xor_key_method1(*bytes));
    // One exact line covers the key, all 16 array bytes and the verifier, so any difference in
    // method 1 fails here.
    EXPECT_EQ(run.out, std::string("key=") + key_hex + " array=" + to_hex(create_xor_array_method1(*bytes)) +
                           " verifier_ok=1\n");
  }
}

}  // namespace
}  // namespace tabvell::crypto

// Encrypts and decrypts a 20 MB package (Agile, AES-256, SHA-512, 100,000
// spins) with tabvell and with msoffcrypto-tool in the same run, each the
// whole route between zip bytes and the bytes of the encrypted file, and
// prints the best of a few runs of each with their ratios.
//
//   bench_crypto_package [megabytes] [repetitions]
//
// msoffcrypto-tool runs in a Python subprocess that times itself, so its
// interpreter start-up is not counted. Its decryption is timed twice: as it
// runs by default (no password verifier check, no integrity check) and with
// both checks, the work tabvell always does.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "crypto/package_encryption.h"
#include "cfb/encrypted_envelope.h"
#include "timing.h"

namespace {

namespace fs = std::filesystem;
using namespace tabvell;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kPassword = "Bench password 1";

// Writes the package (a zip with a content-types part and one stored member,
// which msoffcrypto-tool checks for) and times msoffcrypto-tool.
constexpr const char* kPeerScript = R"PY(
import io, os, sys, time, zipfile
mode, path, password, reps = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
if mode == "make":
    size = int(sys.argv[5])
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        z.writestr("[Content_Types].xml", '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
                   '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>')
        z.writestr("xl/data.bin", os.urandom(size))
    sys.exit(0)
import msoffcrypto
data = open(path, "rb").read()
def best(fn):
    t = float("inf")
    for _ in range(reps):
        t0 = time.perf_counter(); fn(); t = min(t, time.perf_counter() - t0)
    return t
def encrypt():
    out = io.BytesIO()
    msoffcrypto.OfficeFile(io.BytesIO(data)).encrypt(password, out)
def decrypt(verify):
    f = msoffcrypto.OfficeFile(io.BytesIO(data))
    f.load_key(password=password, verify_password=verify)
    out = io.BytesIO()
    f.decrypt(out, verify_integrity=verify)
if mode == "encrypt":
    print(best(encrypt))
else:
    print(best(lambda: decrypt(False)), best(lambda: decrypt(True)))
)PY";

Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

std::string run_python(const fs::path& script, const std::string& args) {
  const std::string cmd = "python3 " + script.string() + " " + args;
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    if (pclose(p) != 0) out.clear();
  }
  return out;
}


Bytes encrypt(const Bytes& package) {
  crypto::AgileEncryptOptions options;  // 256 bits, 100,000 spins, SHA-512
  auto streams = crypto::agile_encrypt(package, kPassword, options);
  if (!streams) std::abort();
  auto file = cfb::build_agile_envelope(std::move(*streams));
  if (!file) std::abort();
  return std::move(*file);
}

Bytes decrypt(const Bytes& file) {
  auto envelope = cfb::read_encrypted_envelope(std::span<const std::uint8_t>(file));
  if (!envelope) std::abort();
  auto plain = crypto::decrypt_package(envelope->encryption_info, envelope->encrypted_package, kPassword);
  if (!plain) std::abort();
  return std::move(*plain);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20;
  const int reps = argc > 2 ? std::atoi(argv[2]) : 3;
  const fs::path dir = fs::temp_directory_path() / ("tabvell_bench_crypto_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path script = dir / "peer.py";
  { std::ofstream(script) << kPeerScript; }
  const fs::path package_path = dir / "package.xlsx";
  const std::string common = " " + std::string("'") + kPassword + "' " + std::to_string(reps);
  run_python(script, "make " + package_path.string() + common + " " + std::to_string(megabytes << 20));
  const Bytes package = read_file(package_path);
  if (package.empty()) {
    std::printf("could not make the package (python3 missing?)\n");
    return 1;
  }

  Bytes encrypted;
  const double ours_encrypt = bench::best_of(reps, [&] { encrypted = encrypt(package); });
  Bytes plain;
  const double ours_decrypt = bench::best_of(reps, [&] { plain = decrypt(encrypted); });
  if (plain != package) {
    std::printf("round trip failed\n");
    return 1;
  }
  const fs::path encrypted_path = dir / "encrypted.xlsx";
  write_file(encrypted_path, encrypted);

  std::printf("package %.1f MB, Agile AES-256 SHA-512, 100000 spins, best of %d\n",
              static_cast<double>(package.size()) / (1 << 20), reps);
  const std::string peer_encrypt = run_python(script, "encrypt " + package_path.string() + common);
  const std::string peer_decrypt = run_python(script, "decrypt " + encrypted_path.string() + common);
  double pe = 0, pd = 0, pdv = 0;
  const bool have_peer = std::sscanf(peer_encrypt.c_str(), "%lf", &pe) == 1 &&
                         std::sscanf(peer_decrypt.c_str(), "%lf %lf", &pd, &pdv) == 2;
  if (have_peer) {
    std::printf("encrypt: tabvell %.1f ms; msoffcrypto-tool %.1f ms; ratio %.1fx\n", ours_encrypt * 1e3, pe * 1e3,
                pe / ours_encrypt);
    std::printf("decrypt: tabvell %.1f ms (verifier and HMAC checked); msoffcrypto-tool %.1f ms unchecked, "
                "%.1f ms checked; ratio %.1fx / %.1fx\n",
                ours_decrypt * 1e3, pd * 1e3, pdv * 1e3, pd / ours_decrypt, pdv / ours_decrypt);
  } else {
    std::printf("encrypt: tabvell %.1f ms\ndecrypt: tabvell %.1f ms\n(msoffcrypto-tool not available)\n",
                ours_encrypt * 1e3, ours_decrypt * 1e3);
  }
  fs::remove_all(dir);
  return 0;
}

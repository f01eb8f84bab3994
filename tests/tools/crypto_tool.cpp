// tabvell_crypto_tool: a test-only command-line front to the compound file
// and package encryption code, so that Python tests can check it against
// olefile and msoffcrypto-tool with files in a temporary folder. Never
// installed.
//
//   cfb-dump FILE                      one line per entry: kind, hex path, size, sha256
//   cfb-build OUT < MANIFEST           lines "storage HEXPATH" or "stream HEXPATH FILE"
//   agile-encrypt IN OUT PASSWORD KEYBITS SPINS [HASH]
//   standard-encrypt IN OUT PASSWORD KEYBITS
//   decrypt IN OUT PASSWORD [skip-integrity]
//
// Failures print the error to stderr and exit with status 2.
#include <openssl/evp.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/hash.h"
#include "crypto/package_encryption.h"
#include "cfb/builder.h"
#include "cfb/compound_file.h"
#include "cfb/encrypted_envelope.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace tabvell;

// Runs one command on whole files held in memory: listing or building a compound file, or
// encrypting or decrypting a package. main hands the arguments to run(), which picks the command
// by its first word, calls the cfb and crypto code and writes the result only once every step has
// succeeded. Errors from that code come back as results and end in status 2 through fail(), while
// the file helpers end the program themselves with status 3.
Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << path << "\n";
    std::exit(3);
  }
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::cerr << "cannot write " << path << "\n";
    std::exit(3);
  }
}

std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // The bytes must be unsigned: a char of 0x80 or more could be negative and index before the
  // digits. 0xE9 splits into 14 and 9 and gives "e9".
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Takes two digits at a time, so "4142" gives "AB"; a single digit left at the end is ignored.
std::string unhex(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
  return out;
}

std::string sha256(const Bytes& data) {
  const Bytes d = crypto::hash_digest(crypto::HashAlgorithm::Sha256, data);
  return hex(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

int fail(const std::string& message) {
  std::cerr << message << "\n";
  return 2;
}

// Depth-first over the sibling trees, guarding against cycles.
void dump(const cfb::CompoundFile& file, std::uint32_t storage, const std::string& prefix,
          std::vector<bool>& seen) {
  // The child is the root of a tree of siblings. A stack walks that tree, so a long chain of
  // siblings costs no call depth; only nested storages recurse.
  std::vector<std::uint32_t> stack{file.entries[storage].child};
  while (!stack.empty()) {
    const std::uint32_t id = stack.back();
    stack.pop_back();
    // Besides repeats this drops ids past the table, and with them the format's marker for no
    // sibling or child, which is why ids are pushed unchecked.
    if (id >= file.entries.size() || seen[id]) continue;
    seen[id] = true;
    const cfb::DirectoryEntry& e = file.entries[id];
    stack.push_back(e.left_sibling);
    stack.push_back(e.right_sibling);
    // Printed in hex, since entry names may hold control characters or spaces that would upset a
    // line split into fields.
    const std::string path = prefix + "/" + e.name;
    if (e.object_type == cfb::kEntryStorage) {
      std::cout << "storage " << hex(path) << "\n";
      dump(file, id, path, seen);
    } else if (e.object_type == cfb::kEntryStream) {
      auto bytes = cfb::cfb_read_stream(file, path);
      if (!bytes) {
        // A stream that cannot be read is reported as a line of the listing, and the walk goes on.
        std::cout << "error " << hex(path) << " " << bytes.error().display() << "\n";
      } else {
        std::cout << "stream " << hex(path) << " " << bytes->size() << " " << sha256(*bytes) << "\n";
      }
    }
  }
}

int run(const std::vector<std::string>& a) {
  if (a.size() >= 2 && a[0] == "cfb-dump") {
    auto file = cfb::read_compound_file_at(a[1]);
    if (!file) return fail(file.error().display());
    // One flag for each entry, shared by all levels of the recursion, so an entry is listed once
    // even if two storages lead to it.
    std::vector<bool> seen(file->entries.size());
    // Entry 0 is the root storage; its own name is left out, so paths start with a slash.
    dump(*file, 0, "", seen);
    return 0;
  }
  if (a.size() >= 2 && a[0] == "cfb-build") {
    cfb::CfbBuilder builder;
    std::string line;
    while (std::getline(std::cin, line)) {
      std::istringstream fields(line);
      std::string kind, path, data;
      // Fields are split at white space, so a file name cannot contain any. A storage line has no
      // third field and leaves data empty.
      fields >> kind >> path >> data;
      if (kind.empty()) continue;
      // Any kind other than "storage" is taken as a stream.
      auto r = kind == "storage" ? cfb::cfb_add_storage(builder, unhex(path))
                                 : cfb::cfb_add_stream(builder, unhex(path), read_file(data));
      if (!r) return fail(r.error().display());
    }
    auto built = cfb::cfb_build(std::move(builder));
    if (!built) return fail(built.error().display());
    write_file(a[1], *built);
    return 0;
  }
  if (a.size() >= 6 && a[0] == "agile-encrypt") {
    crypto::AgileEncryptOptions options;
    options.key_bits = static_cast<std::uint32_t>(std::stoul(a[4]));
    options.spin_count = static_cast<std::uint32_t>(std::stoul(a[5]));
    // Without a seventh argument the hash algorithm stays at the default of the options.
    if (a.size() >= 7) {
      auto alg = crypto::parse_hash_algorithm(a[6]);
      if (!alg) return fail(alg.error().debug());
      options.hash_algorithm = *alg;
    }
    auto streams = crypto::agile_encrypt(read_file(a[1]), a[3], options);
    if (!streams) return fail(streams.error().debug());
    // Encryption yields the separate streams; the envelope then packs them into one compound file.
    auto file = cfb::build_agile_envelope(std::move(*streams));
    if (!file) return fail(file.error());
    write_file(a[2], *file);
    return 0;
  }
  if (a.size() >= 5 && a[0] == "standard-encrypt") {
    auto streams = crypto::standard_encrypt(read_file(a[1]), a[3], static_cast<std::uint32_t>(std::stoul(a[4])));
    if (!streams) return fail(streams.error().debug());
    auto file = cfb::build_standard_envelope(std::move(*streams));
    if (!file) return fail(file.error());
    write_file(a[2], *file);
    return 0;
  }
  if (a.size() >= 4 && a[0] == "decrypt") {
    auto envelope = cfb::read_encrypted_envelope(read_file(a[1]));
    if (!envelope) return fail(envelope.error().message);
    crypto::DecryptOptions options;
    // Only the exact word turns the check off; any other fifth argument leaves it on.
    options.skip_integrity_check = a.size() >= 5 && a[4] == "skip-integrity";
    auto plain = crypto::decrypt_package(envelope->encryption_info, envelope->encrypted_package, a[3], options);
    if (!plain) return fail(plain.error().debug());
    write_file(a[2], *plain);
    return 0;
  }
  std::cerr << "usage: see the top of crypto_tool.cpp\n";
  // The customary status for wrong usage, apart from 2, so a test can tell a mistyped call from a
  // refused one.
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  // The program name is dropped, so a[0] in run() is the command.
  std::vector<std::string> args(argv + 1, argv + argc);
  return run(args);
}

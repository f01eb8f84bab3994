// After each way the library calls into ISA-L (inflating package parts,
// zlib streams) or OpenSSL (hashes, HMAC, AES, random bytes, a password
// open and an encrypted save), the calling thread's upper vector state is
// clean: floating-point work after an open must not pay for state a library
// left dirty. The processor reports which register state is in use
// (XGETBV with ECX=1); the state is dirtied on purpose before each call, so
// the check sees the clearing of the call itself, whatever the library does
// on this processor. Skipped where the processor cannot report the state.
#include <gtest/gtest.h>

#include <cpuid.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/workbook.h"
#include "crypto/aes.h"
#include "crypto/crypto_error.h"
#include "crypto/hash.h"
#include "io/encrypted_package.h"
#include "io/front_door.h"
#include "opc/inflate.h"
#include "opc/package.h"
#include "xlsx/writer/xlsx_writer.h"

namespace tabvell::io {
namespace {

#if defined(__x86_64__) || defined(__i386__)

// The upper halves of ymm0-15 (bit 2) and of zmm0-15 (bit 6).
constexpr std::uint64_t kUpperState = (1u << 2) | (1u << 6);

bool state_reported() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__builtin_cpu_supports("avx")) return false;
  // XGETBV with ECX=1 (the components in use) exists where CPUID leaf 0xD,
  // sub-leaf 1 says so.
  return __get_cpuid_count(0xD, 1, &a, &b, &c, &d) && (a & (1u << 2)) != 0;
}

std::uint64_t state_in_use() {
  unsigned lo = 0, hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(1));
  return (std::uint64_t{hi} << 32) | lo;
}

// Leaves the upper half of ymm0 holding ones, as a routine that used AVX
// and returned without clearing it would. The instruction alone: a function
// compiled for AVX would get a vzeroupper of the compiler's at its end.
void dirty_upper_state() { __asm__ volatile("vcmpps $15, %%ymm0, %%ymm0, %%ymm0" ::: "xmm0"); }

#else

bool state_reported() { return false; }
std::uint64_t state_in_use() { return 0; }
void dirty_upper_state() {}
constexpr std::uint64_t kUpperState = 0;

#endif

using Bytes = std::vector<std::uint8_t>;

ByteView view(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

// A workbook whose package parts are deflated (enough cells for that).
std::string sample_package() {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  for (std::uint32_t r = 0; r < 2000; ++r) {
    (void)ws.set_cell_value(r, 0, core::CellValue::number(r * 0.25));
    (void)ws.set_cell_value(r, 1, core::CellValue::text(core::shared_text_from_bytes("row " + std::to_string(r % 40))));
  }
  auto bytes = xlsx::write_xlsx_bytes(wb);
  EXPECT_TRUE(bytes);
  return bytes ? *bytes : std::string();
}

TEST(VectorState, CleanAfterEveryCallIntoIsalAndOpenssl) {
  if (!state_reported()) GTEST_SKIP() << "the processor does not report its vector register state";
  // The check itself: dirtying shows.
  dirty_upper_state();
  ASSERT_NE(state_in_use() & kUpperState, 0u) << "dirtying the upper state did not show";

  const std::string package = sample_package();
  ASSERT_FALSE(package.empty());
  // A zlib stream (header 78 9C, stored block of "abc", Adler-32).
  const std::string zlib_stream("\x78\x9c\x01\x03\x00\xfc\xff" "abc" "\x02\x4d\x01\x27", 14);
  const Bytes key(32, 7), iv(16, 3), block(64, 9);
  io::OoxmlEncryptOptions agile;
  agile.spin_count = 10;
  std::string encrypted;
  {
    auto e = io::encrypt_ooxml_package(package, "pw", agile);
    ASSERT_TRUE(e);
    encrypted.assign(e->begin(), e->end());
  }

  const std::vector<std::pair<const char*, std::function<bool()>>> calls = {
      {"package part read",
       [&] {
         auto pkg = opc::open_package(opc::ByteSource::borrowed(package), false);
         if (!pkg) return false;
         dirty_upper_state();  // the directory read is not the call checked
         auto part = opc::read_part(*pkg, *opc::part_name_from_path("xl/worksheets/sheet1.xml"));
         return part && part->size() > 20000;
       }},
      {"XLSX open", [&] { return static_cast<bool>(open_workbook_bytes(package)); }},
      {"zlib stream inflate",
       [&] { return opc::inflate_zlib(view(zlib_stream), 100).end == opc::Inflated::End::kComplete; }},
      {"SHA-512 digest", [&] { return crypto::hash_digest(crypto::HashAlgorithm::Sha512, block).size() == 64; }},
      {"hasher update",
       [&] {
         crypto::Hasher h(crypto::HashAlgorithm::Sha256);
         h.begin();
         dirty_upper_state();  // the hasher's making and start are not the call checked
         h.update(block.data(), block.size());
         return true;
       }},
      {"hasher finish",
       [&] {
         crypto::Hasher h(crypto::HashAlgorithm::Sha1);
         h.begin().update(block.data(), block.size());
         dirty_upper_state();
         return h.finish().size() == 20;
       }},
      {"MD5 digest", [&] { return crypto::md5_digest(block).size() == 16; }},
      {"HMAC", [&] { return crypto::hmac_digest(crypto::HashAlgorithm::Sha512, key, block).size() == 64; }},
      {"AES-CBC encrypt", [&] { return static_cast<bool>(crypto::aes_cbc_encrypt(key, iv, block)); }},
      {"AES-CBC decrypt", [&] { return static_cast<bool>(crypto::aes_cbc_decrypt(key, iv, block)); }},
      {"AES-ECB encrypt", [&] { return static_cast<bool>(crypto::aes_ecb_encrypt(key, block)); }},
      {"random bytes", [&] { return static_cast<bool>(crypto::random_salt(16)); }},
      {"encrypted save", [&] { return static_cast<bool>(io::encrypt_ooxml_package(package, "pw", agile)); }},
      {"password open",
       [&] { return static_cast<bool>(open_workbook_bytes_with_password(encrypted, {"pw", false, false})); }},
  };
  for (const auto& [label, call] : calls) {
    dirty_upper_state();
    EXPECT_TRUE(call()) << label;
    EXPECT_EQ(state_in_use() & kUpperState, 0u) << label << " left the upper vector state dirty";
  }
}

}  // namespace
}  // namespace tabvell::io

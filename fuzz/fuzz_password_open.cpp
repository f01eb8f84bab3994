// libFuzzer target for the password open of the front door (the one users
// run), over bytes. The first byte chooses what the rest is:
//  - even: a package. It is encrypted (Agile, one spin) and opened with the
//    password, which must end as the plain load of the same bytes does: both
//    fail, or both give workbooks with the same sheets.
//  - odd: the two envelope streams, split by the next two bytes as in
//    fuzz_encryption_info, wrapped in a compound file and opened with a fixed
//    password (or, by a bit of the first byte, the default one). An Agile
//    stream asking for more than a few spins is skipped, so that each input
//    stays fast.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "crypto/ooxml/agile_info.h"
#include "crypto/package_encryption.h"
#include "cfb/encrypted_envelope.h"
#include "io/front_door.h"

namespace {

using namespace tabvell;

std::string_view text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

void round_trip(std::span<const std::uint8_t> package) {
  crypto::AgileEncryptOptions options;
  options.key_bits = 128;
  options.spin_count = 1;
  auto streams = crypto::agile_encrypt(package, "password", options);
  if (!streams) std::abort();
  auto file = cfb::build_agile_envelope(std::move(*streams));
  if (!file) std::abort();
  auto encrypted = io::open_workbook_bytes_with_password(text(*file), {std::string("password"), false, false});
  auto plain = io::open_workbook_bytes(text(package));
  if (encrypted.has_value() != plain.has_value()) std::abort();
  if (encrypted && encrypted->sheet_order().size() != plain->sheet_order().size()) std::abort();
}

void envelope(std::span<const std::uint8_t> data, bool use_default) {
  if (data.size() < 2) return;
  const std::size_t info_length = std::min<std::size_t>(data.size() - 2, data[0] | (data[1] << 8));
  const auto info = data.subspan(2, info_length);
  const auto package = data.subspan(2 + info_length);
  auto kind = crypto::detect_encryption_info_kind(info);
  if (kind && *kind == crypto::EncryptionInfoKind::Agile) {
    auto parsed = crypto::read_agile_encryption_info(info);
    if (parsed && parsed->spin_count > 64) return;
  }
  crypto::StandardEncryptedStreams streams{crypto::Bytes(info.begin(), info.end()),
                                           crypto::Bytes(package.begin(), package.end())};
  auto file = cfb::build_standard_envelope(std::move(streams));
  if (!file) return;
  io::PasswordOpenOptions options;
  if (use_default) {
    options.use_default_password = true;
  } else {
    options.password = "password";
  }
  options.skip_integrity_check = (data.size() & 1) != 0;
  (void)io::open_workbook_bytes_with_password(text(*file), options);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  if ((data[0] & 1) == 0) {
    round_trip(rest);
  } else {
    envelope(rest, (data[0] & 2) != 0);
  }
  return 0;
}

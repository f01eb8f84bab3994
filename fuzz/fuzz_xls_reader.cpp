// libFuzzer target for the whole XLS reader: arbitrary bytes are an XLS
// file (a compound file, or a raw stream of an older BIFF version) or, when
// they do not start as a compound file does, the workbook stream itself, so
// that most inputs reach the record handlers. The default password is
// allowed, so that FILEPASS records are deciphered too. The read must end
// with a workbook or an error, within the sanitizers' limits.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "cfb/compound_file.h"
#include "xls/reader/xls_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace xls = tabvell::xls;
  const std::span<const std::uint8_t> bytes(data, size);
  const tabvell::crypto::PasswordOpenOptions options{std::nullopt, true, false};
  if (tabvell::cfb::has_cfb_signature(bytes)) {
    (void)xls::read_xls_bytes(bytes, options);
  } else {
    (void)xls::read_xls_stream(xls::Bytes(bytes.begin(), bytes.end()), options);
  }
  return 0;
}

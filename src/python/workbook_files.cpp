// The Workbook methods that move a whole workbook between Python and files,
// byte strings and CSV text: the loaders (static methods making a new
// Workbook) and the savers (holding the read side while they write). Each
// is a thin layer over the front door; the file work runs with the
// interpreter lock released, so other Python threads go on meanwhile.
#include <optional>
#include <string>

#include "base/unicode.h"
#include "base/utf.h"
#include "core/drawing/sheet_drawings.h"
#include "io/byte_source.h"
#include "io/csv.h"
#include "io/front_door.h"
#include "python/binding/convert.h"
#include "python/binding/gil.h"
#include "python/errors.h"
#include "python/workbook.h"

namespace tabvell::py {
namespace {

using io::EncryptionProfile;

PyError io_error(const core::CoreError& error) { return lazy_io_error(error.display()); }

// The new Python Workbook of a load, or IOError with the front door's text.
PyResult<OwnedRef> loaded_or_io_error(Result<core::Workbook, core::CoreError> loaded) {
  if (!loaded) return Err(io_error(loaded.error()));
  return workbook_to_py(std::move(loaded).value());
}

// --- loaders --------------------------------------------------------------------

PyResult<OwnedRef> open(PyObject*, const Args& a) {
  TABVELL_TRY(path, a.get(0, &to_string));
  std::optional<Result<core::Workbook, core::CoreError>> loaded;
  {
    ReleasedGil released;
    loaded.emplace(io::open_workbook_path(path));
  }
  return loaded_or_io_error(std::move(*loaded));
}

PyResult<OwnedRef> open_with_password(PyObject*, const Args& a) {
  TABVELL_TRY(path, a.get(0, &to_string));
  TABVELL_TRY(password, a.get(1, &to_string));
  TABVELL_TRY(skip_integrity_check, a.get_or(2, &to_bool, false));
  // A password is always given from Python (an empty one included), so the
  // readers never fall back to the legacy default password here.
  const io::PasswordOpenOptions options{std::move(password), true, skip_integrity_check};
  std::optional<Result<core::Workbook, core::CoreError>> loaded;
  {
    ReleasedGil released;
    loaded.emplace(io::open_workbook_with_password(path, options));
  }
  return loaded_or_io_error(std::move(*loaded));
}

PyResult<OwnedRef> from_bytes(PyObject*, const Args& a) {
  // Read in place: the bytes object is immutable and held by the call.
  TABVELL_TRY(data, a.get(0, &to_bytes_view));
  std::optional<Result<core::Workbook, core::CoreError>> loaded;
  {
    ReleasedGil released;
    loaded.emplace(io::open_workbook_bytes(data));
  }
  if (!*loaded) return Err(lazy_value_error("Failed to read file: " + loaded->error().display()));
  return workbook_to_py(std::move(*loaded).value());
}

PyResult<OwnedRef> from_csv_string(PyObject*, const Args& a) {
  TABVELL_TRY(csv, a.get(0, &to_str_view));
  std::optional<Result<core::Worksheet, io::CsvError>> sheet;
  {
    ReleasedGil released;
    io::BufferSource source(csv);
    sheet.emplace(io::read_csv_sheet(source, io::CsvOptions{true, true, ',', '"'}));
  }
  if (!*sheet) return Err(lazy_value_error("Failed to read CSV: " + io::csv_error_display(sheet->error())));
  core::Workbook workbook = core::workbook_new_empty();
  TABVELL_TRY_VOID(or_runtime_error(workbook.add_worksheet_value(std::move(*sheet).value())));
  return workbook_to_py(std::move(workbook));
}

// --- savers ---------------------------------------------------------------------

PyResult<OwnedRef> save(PyObject* self, const Args& a) {
  TABVELL_TRY(wb, extract_py_ref<WorkbookObject>(self));
  TABVELL_TRY(path, a.get(0, &to_string));
  std::optional<Result<void, core::CoreError>> saved;
  {
    TABVELL_TRY(access, read_access(wb->shared));
    ReleasedGil released;
    saved.emplace(io::save_workbook_path(access.workbook(), path));
  }
  if (!*saved) return Err(io_error(saved->error()));
  return py_none();
}

// The profile named by `save_with_password`'s argument (already lower-cased).
std::optional<EncryptionProfile> profile_named(std::string_view name, std::optional<std::uint32_t> key_bits,
                                               std::optional<std::uint32_t> spin_count) {
  using K = EncryptionProfile::Kind;
  if (name == "default") return EncryptionProfile{};
  if (name == "agile" || name == "ooxml-agile") {
    return EncryptionProfile::agile(key_bits.value_or(256), spin_count.value_or(100'000));
  }
  if (name == "standard" || name == "ooxml-standard") {
    return EncryptionProfile::with_key_bits(K::OoxmlStandard, key_bits.value_or(128));
  }
  if (name == "rc4-cryptoapi" || name == "xls-rc4-cryptoapi") {
    return EncryptionProfile::with_key_bits(K::XlsRc4CryptoApi, key_bits.value_or(128));
  }
  if (name == "rc4-legacy" || name == "xls-rc4-legacy") return EncryptionProfile::plain(K::XlsRc4Legacy);
  if (name == "xor" || name == "xls-xor") return EncryptionProfile::plain(K::XlsXor);
  return std::nullopt;
}

PyResult<OwnedRef> save_with_password(PyObject* self, const Args& a) {
  TABVELL_TRY(wb, extract_py_ref<WorkbookObject>(self));
  TABVELL_TRY(path, a.get(0, &to_string));
  TABVELL_TRY(password, a.get(1, &to_string));
  TABVELL_TRY(profile_text, a.optional(2, &to_string));
  TABVELL_TRY(key_bits, a.optional(3, &to_u32));
  TABVELL_TRY(spin_count, a.optional(4, &to_u32));
  std::optional<Result<void, core::CoreError>> saved;
  {
    // The lock comes first: a poisoned workbook is reported before a bad profile.
    TABVELL_TRY(access, read_access(wb->shared));
    EncryptionProfile profile;
    if (profile_text) {
      const std::string name = to_lower(*profile_text);
      std::optional<EncryptionProfile> named = profile_named(name, key_bits, spin_count);
      if (!named) return Err(lazy_value_error("unknown encryption profile: " + name));
      profile = *named;
    }
    ReleasedGil released;
    saved.emplace(io::save_workbook_with_password(access.workbook(), path, password, profile));
  }
  if (!*saved) return Err(io_error(saved->error()));
  return py_none();
}

// The decoder's words for bytes that are not UTF-8: a sequence cut off by
// the end, or an ill-formed one of so many bytes.
std::string utf8_error_text(std::string_view bytes, std::size_t bad) {
  const Utf8Step step = decode_utf8(bytes, bad);
  const auto lead = static_cast<unsigned char>(bytes[bad]);
  const bool multi_byte_lead = lead >= 0xC2 && lead <= 0xF4;
  if (multi_byte_lead && bad + step.length >= bytes.size()) {
    return "incomplete utf-8 byte sequence from index " + std::to_string(bad);
  }
  return "invalid utf-8 sequence of " + std::to_string(step.length == 0 ? 1 : step.length) + " bytes from index " +
         std::to_string(bad);
}

PyResult<OwnedRef> save_csv_string(PyObject* self) {
  TABVELL_TRY(wb, extract_py_ref<WorkbookObject>(self));
  std::string out;
  {
    TABVELL_TRY(access, read_access(wb->shared));
    const std::optional<core::Workbook> projected = core::clone_for_save(access.workbook());
    const core::Workbook& workbook = projected ? *projected : access.workbook();
    if (workbook.worksheet_count() == 0) {
      return Err(PyError::constant(ErrorKind::kIndexError, "No worksheets to save"));
    }
    ReleasedGil released;
    io::write_sheet_csv(*workbook.worksheet(0), out, io::kCsvWriteOptions);
  }
  if (const std::size_t bad = find_invalid_utf8(out); bad != std::string::npos) {
    return Err(lazy_value_error("Invalid UTF-8: " + utf8_error_text(out, bad)));
  }
  return py_str(out);
}

constexpr MethodItem kWorkbookFileItems[] = {
    static_method<&open>("open",
                         "open(path)\n--\n\n"
                         "Open a workbook from a file\n"
                         "\n"
                         "Supported formats:\n"
                         "- .xlsx (Excel 2007+)\n"
                         "- .csv (Comma-separated values)\n"
                         "\n"
                         "Args:\n"
                         "    path: Path to the file\n"
                         "\n"
                         "Returns:\n"
                         "    Workbook instance"),
    static_method<&open_with_password>("open_with_password",
                                       "open_with_password(path, password, skip_integrity_check=False)\n--\n\n"
                                       "Open a password-protected workbook.\n"
                                       "\n"
                                       "Args:\n"
                                       "    path: File path\n"
                                       "    password: Password to attempt\n"
                                       "    skip_integrity_check: If True, skip the HMAC integrity check\n"
                                       "        on Agile-encrypted files (matches Office behaviour).\n"
                                       "        Default False."),
    method<&save>("save",
                  "save($self, path)\n--\n\n"
                  "Save the workbook to a file.\n"
                  "\n"
                  "Form-control state is synchronized into linked cells in the output,\n"
                  "replacing existing values and formulas there; this workbook is left\n"
                  "unchanged.\n"
                  "\n"
                  "The format is determined by the file extension:\n"
                  "- .xlsx for Excel format\n"
                  "- .xls for legacy Excel binary format\n"
                  "- .csv for CSV format (first sheet only)\n"
                  "\n"
                  "Args:\n"
                  "    path: Path to save to"),
    method<&save_with_password>(
        "save_with_password",
        "save_with_password($self, path, password, profile=None, key_bits=None, spin_count=None)\n--\n\n"
        "Save the workbook to a password-protected file. Form-control state is\n"
        "synchronized into linked cells in the serialized file, replacing\n"
        "existing values and formulas there.\n"
        "\n"
        "The encryption variant is chosen by `profile`:\n"
        "- \"default\" (or None): Agile AES-256 for .xlsx, RC4 CryptoAPI 128\n"
        "  for .xls.\n"
        "- \"agile\": OOXML Agile (AES-CBC + HMAC-SHA*); pass key_bits to\n"
        "  override the default 256.\n"
        "- \"standard\": OOXML Standard Encryption (AES-ECB).\n"
        "- \"rc4-cryptoapi\": XLS RC4 CryptoAPI; key_bits 40 or 128.\n"
        "- \"rc4-legacy\": XLS legacy RC4 (MD5 KDF).\n"
        "- \"xor\": XLS XOR Obfuscation. Round-trips via tabvell but\n"
        "  does not interoperate with modern Excel; use only for legacy\n"
        "  reader compatibility.\n"
        "\n"
        "Args:\n"
        "    path: Path to save to\n"
        "    password: Password to encrypt with\n"
        "    profile: Optional encryption variant string (see above)\n"
        "    key_bits: Optional key size override (Agile / RC4 CryptoAPI)\n"
        "    spin_count: Optional iteration count (Agile only; default 100,000)"),
};
const MethodBlockRegistration kWorkbookFileBlock(class_registry<WorkbookObject>(), kWorkbookFileItems);

// The in-memory loads and the CSV string export.
constexpr MethodItem kWorkbookMemoryItems[] = {
    static_method<&from_bytes>("from_bytes",
                               "from_bytes(data)\n--\n\n"
                               "Load a workbook from bytes, auto-detecting the format.\n"
                               "\n"
                               "Supports XLSX and XLS formats. The format is detected from magic bytes."),
    static_method<&from_csv_string>("from_csv_string", "from_csv_string(csv)\n--\n\n"),
    method_no_args<&save_csv_string>("save_csv_string",
                                     "save_csv_string($self)\n--\n\n"
                                     "Save the workbook as a CSV string (first sheet only, with\n"
                                     "form-control state synchronized into linked cells in the output)."),
};
const MethodBlockRegistration kWorkbookMemoryBlock(class_registry<WorkbookObject>(), kWorkbookMemoryItems);

}  // namespace
}  // namespace tabvell::py

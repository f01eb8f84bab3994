#include "io/front_door.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/number_text.h"
#include "base/unicode.h"
#include "base/utf.h"
#include "core/drawing/sheet_drawings.h"
#include "io/csv.h"
#include "io/file_io.h"
#include "cfb/compound_file.h"
#include "xls/xls_error.h"
#include "opc/diagnostics.h"
#include "opc/zip.h"
#include "xlsx/reader/encrypted_open.h"
#include "xlsx/reader/loader.h"
#include "xlsx/writer/encrypted_save.h"
#include "xlsx/writer/xlsx_writer.h"
#include "xlsx/xlsx_error.h"

namespace tabvell::io {

using core::CoreError;
using core::Workbook;

namespace {

constexpr unsigned char kZipSignature[4] = {0x50, 0x4B, 0x03, 0x04};

bool starts_with_zip(std::string_view head) {
  return head.size() >= 4 && std::memcmp(head.data(), kZipSignature, 4) == 0;
}

bool starts_with_cfb(std::string_view head) {
  return head.size() >= 8 && std::memcmp(head.data(), cfb::kCfbSignature, 8) == 0;
}

// A zip package is XLSB when its directory names "xl/workbook.bin" exactly;
// one that cannot be opened is left to the XLSX loader, which words the
// damage.
FileFormat zip_kind(opc::ByteSource source) {
  auto archive = opc::ZipArchive::open(std::move(source));
  if (!archive) return FileFormat::Xlsx;
  const opc::ZipArchive& a = **archive;
  for (std::uint64_t i = 0; i < a.entry_count(); ++i) {
    if (a.entry_name(i) == "xl/workbook.bin") return FileFormat::Xlsb;
  }
  return FileFormat::Xlsx;
}

CoreError os_error(int error_number) { return CoreError::Other(os_error_text(error_number)); }

// --- routes whose reader or writer is not part of the build yet ------------
// Each is the one place its route fails; the reader or writer replaces it.

constexpr const char* kXlsReadText = "Opening XLS files is not yet supported";
constexpr const char* kXlsbReadText = "Opening XLSB files is not yet supported";
constexpr const char* kXlsWriteText = "Saving XLS files is not yet supported";
constexpr const char* kXlsbWriteText = "Saving XLSB files is not yet supported";

// A compound file holding "/EncryptionInfo" or "/EncryptedPackage" is a
// password-protected OOXML package, not an XLS workbook.
bool is_encrypted_package(const Result<cfb::CompoundFile, cfb::CfbError>& file) {
  return file && (cfb::cfb_has_stream(*file, "/EncryptionInfo") || cfb::cfb_has_stream(*file, "/EncryptedPackage"));
}

Result<Workbook, CoreError> read_xls(const Result<cfb::CompoundFile, cfb::CfbError>& file) {
  if (is_encrypted_package(file)) {
    return Err(xls_error_to_core(
        xls::XlsError::Encrypted("file is an encrypted OOXML document; decryption is not supported")));
  }
  return Err(CoreError::Other(kXlsReadText));
}

Result<Workbook, CoreError> read_xls_path(const std::string& path) {
  return read_xls(cfb::read_compound_file_at(path));
}

Result<Workbook, CoreError> read_xls_bytes(std::string_view data) {
  return read_xls(cfb::read_compound_file(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size())));
}

Result<Workbook, CoreError> read_xls_with_password(const std::string& path, const PasswordOpenOptions&) {
  return read_xls_path(path);
}

Result<Workbook, CoreError> read_xlsb() { return Err(CoreError::Other(kXlsbReadText)); }

Result<void, CoreError> write_xls(const Workbook&, const std::string&) { return Err(CoreError::Other(kXlsWriteText)); }

Result<void, CoreError> write_xls_encrypted(const Workbook&, const std::string&, const std::string&,
                                            const EncryptionProfile&) {
  return Err(CoreError::Other(kXlsWriteText));
}

Result<void, CoreError> write_xlsb(const Workbook&, const std::string&) {
  return Err(CoreError::Other(kXlsbWriteText));
}

// --- routes that are built ---------------------------------------------------

// The loader's package diagnostics are logged here; the workbook goes on.
Result<Workbook, CoreError> finish_xlsx(xlsx::XlsxResult<xlsx::LoadedWorkbook> loaded) {
  if (!loaded) return Err(xlsx_error_to_core(loaded.error()));
  opc::log_package_diagnostics(loaded->diagnostics);
  return std::move(loaded->workbook);
}

Result<Workbook, CoreError> open_xlsx_path(const std::string& path) {
  return finish_xlsx(xlsx::open_xlsx_path(path));
}

}  // namespace

// --- detection -------------------------------------------------------------

FileFormat detect_format_from_bytes(std::string_view data) {
  if (starts_with_zip(data)) return zip_kind(opc::ByteSource::borrowed(data));
  if (starts_with_cfb(data)) return FileFormat::Xls;
  return FileFormat::Unknown;
}

Result<FileFormat, CoreError> detect_format_from_path(const std::string& path) {
  // Non-blocking, so that a FIFO without a writer fails instead of hanging
  // the caller; a regular file reads the same either way.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Err(os_error(errno));
  // Only files are read (a folder fails on the read below): a pipe would
  // lose the bytes sniffed here before the reader opens it again, and a
  // device such as /dev/zero never ends.
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return Err(os_error(e));
  }
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Err(unsupported_format_error(path));
  }
  char head[8] = {};
  std::size_t got = 0;
  // A regular file gives its head in one read; the loop only matters for
  // the odd short read.
  while (got < sizeof head) {
    const ssize_t n = ::read(fd, head + got, sizeof head - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return Err(os_error(e));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  const std::string_view view(head, got);
  if (starts_with_zip(view)) return zip_kind(opc::ByteSource::file(path));
  if (starts_with_cfb(view)) return FileFormat::Xls;
  return FileFormat::Unknown;
}

// --- extensions ----------------------------------------------------------------

std::optional<std::string_view> path_extension(std::string_view path) {
  // The final component: trailing separators and "." components do not
  // count; ".." has no name and so no extension.
  for (;;) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path.size() >= 2 && path.substr(path.size() - 2) == "/.") {
      path.remove_suffix(2);
      continue;
    }
    break;
  }
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

bool extension_eq_ignore_case(std::string_view path, std::string_view extension) {
  const auto ext = path_extension(path);
  return ext && ascii_equal_ignore_case(*ext, extension);
}

bool has_xlsx_family_extension(std::string_view path) {
  for (std::string_view e : {"xlsx", "xlsm", "xltx", "xltm"}) {
    if (extension_eq_ignore_case(path, e)) return true;
  }
  return false;
}

CoreError unsupported_format_error(std::string_view path) {
  return CoreError::Other("Unsupported file format: " + std::string(path));
}

CoreError xlsx_error_to_core(const xlsx::XlsxError& error) { return CoreError::Other(error.display()); }

CoreError xls_error_to_core(const xls::XlsError& error) { return CoreError::Other(xls::xls_error_display(error)); }

// --- open ------------------------------------------------------------------------

Result<Workbook, CoreError> open_workbook_path(const std::string& path) {
  TABVELL_TRY(format, detect_format_from_path(path));
  switch (format) {
    case FileFormat::Xlsx: return open_xlsx_path(path);
    case FileFormat::Xls: return read_xls_path(path);
    case FileFormat::Xlsb: return read_xlsb();
    case FileFormat::Unknown: break;
  }
  if (has_xlsx_family_extension(path)) return open_xlsx_path(path);
  if (extension_eq_ignore_case(path, "xls")) return read_xls_path(path);
  if (extension_eq_ignore_case(path, "xlsb")) return read_xlsb();
  if (extension_eq_ignore_case(path, "csv")) return open_csv_path(path);
  return Err(unsupported_format_error(path));
}

Result<Workbook, CoreError> open_workbook_bytes(std::string_view data) {
  switch (detect_format_from_bytes(data)) {
    case FileFormat::Xlsx: return finish_xlsx(xlsx::open_xlsx_bytes(data));
    case FileFormat::Xls: return read_xls_bytes(data);
    case FileFormat::Xlsb: return read_xlsb();
    case FileFormat::Unknown: break;
  }
  return Err(CoreError::Other(std::string(kUndetectedBytesText)));
}

// --- save ------------------------------------------------------------------------

namespace {

// The extension a save goes by, lower-cased; none for a path without one.
std::optional<std::string> save_extension(std::string_view path) {
  const auto ext = path_extension(path);
  if (!ext) return std::nullopt;
  return to_lower(*ext);
}

// Runs `write` on the workbook with form-control state projected into the
// linked cells of a copy, or on the workbook itself when nothing needs it.
template <class Write>
auto with_projection(const Workbook& workbook, Write&& write) {
  const std::optional<Workbook> projected = core::clone_for_save(workbook);
  return write(projected ? *projected : workbook);
}

Result<void, CoreError> save_csv(const Workbook& workbook, const std::string& path) {
  if (workbook.worksheet_count() == 0) return Err(CoreError::Other("No worksheets to save"));
  auto r = write_sheet_csv(*workbook.worksheet(0), path, kCsvWriteOptions);
  if (!r) return Err(CoreError::Other(csv_error_display(r.error())));
  return {};
}

// The package kind a password save writes for an XLSX-family extension
// (lower-cased), so that the file is what its name says; none for others.
std::optional<xlsx::WorkbookPackageKind> package_kind(std::string_view ext) {
  using PK = xlsx::WorkbookPackageKind;
  if (ext == "xlsx") return PK::Workbook;
  if (ext == "xlsm") return PK::MacroEnabled;
  if (ext == "xltx") return PK::Template;
  if (ext == "xltm") return PK::MacroEnabledTemplate;
  return std::nullopt;
}

// The encrypted file is built whole in memory and only then written, so a
// failed encryption leaves the previous file as it was.
Result<void, CoreError> save_encrypted_package(const Workbook& workbook, const std::string& path,
                                               std::string_view password, const xlsx::OoxmlEncryptOptions& options,
                                               xlsx::WorkbookPackageKind kind) {
  auto bytes = xlsx::save_encrypted_ooxml(workbook, password, options, kind);
  if (!bytes) return Err(xlsx_error_to_core(bytes.error()));
  auto written = write_file_bytes(
      path, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!written) return Err(CoreError::Other("IO error: " + written.error()));
  return {};
}

Result<void, CoreError> save_xlsx(const Workbook& workbook, const std::string& path) {
  // The package writer makes its temporary file only when it finishes; a
  // folder that is missing or read-only is reported up front in the system's
  // words, as any other file that cannot be created.
  if (auto ok = check_file_can_be_created(path); !ok) return Err(CoreError::Other("IO error: " + ok.error()));
  auto r = xlsx::write_xlsx_file(workbook, path);
  if (!r) return Err(xlsx_error_to_core(r.error()));
  return {};
}

}  // namespace

Result<void, CoreError> save_workbook_path(const Workbook& workbook, const std::string& path) {
  const std::optional<std::string> ext = save_extension(path);
  if (!ext) return Err(unsupported_format_error(path));
  if (*ext == "xls") return with_projection(workbook, [&](const Workbook& w) { return write_xls(w, path); });
  if (*ext == "csv") {
    // Checked before the copy: a workbook without worksheets has nothing to project.
    if (workbook.worksheet_count() == 0) return Err(CoreError::Other("No worksheets to save"));
    return with_projection(workbook, [&](const Workbook& w) { return save_csv(w, path); });
  }
  if (*ext == "xlsx") return with_projection(workbook, [&](const Workbook& w) { return save_xlsx(w, path); });
  if (*ext == "xlsb") return with_projection(workbook, [&](const Workbook& w) { return write_xlsb(w, path); });
  return Err(unsupported_format_error(path));
}

// --- passwords -------------------------------------------------------------------

std::string encryption_profile_debug(const EncryptionProfile& profile) {
  using K = EncryptionProfile::Kind;
  auto with_bits = [&](const char* name) {
    std::string out = name;
    out += " { key_bits: ";
    append_uint(out, profile.key_bits);
    out += " }";
    return out;
  };
  switch (profile.kind) {
    case K::Default: return "Default";
    case K::OoxmlAgile: {
      std::string out = "OoxmlAgile { key_bits: ";
      append_uint(out, profile.key_bits);
      out += ", spin_count: ";
      append_uint(out, profile.spin_count);
      out += " }";
      return out;
    }
    case K::OoxmlStandard: return with_bits("OoxmlStandard");
    case K::OoxmlBinaryRc4: return with_bits("OoxmlBinaryRc4");
    case K::XlsRc4CryptoApi: return with_bits("XlsRc4CryptoApi");
    case K::XlsRc4Legacy: return "XlsRc4Legacy";
    case K::XlsXor: return "XlsXor";
  }
  return "Default";
}

bool is_envelope_error_message(std::string_view text) {
  return text.starts_with("CFB envelope open failed:") || text.starts_with("not an OOXML envelope");
}

Result<Workbook, CoreError> open_workbook_with_password(const std::string& path, const PasswordOpenOptions& options) {
  TABVELL_TRY(format, detect_format_from_path(path));
  const bool decrypt = options.password.has_value() || options.use_default_password;
  switch (format) {
    case FileFormat::Xls: {
      if (!decrypt) return read_xls_path(path);
      auto bytes = read_file_bytes(path);
      if (!bytes) return Err(CoreError::Other("IO error: " + bytes.error()));
      auto opened = xlsx::open_xlsx_with_password(*bytes, options);
      if (opened) return std::move(*opened);
      // A compound file that is not readable as one, or holds neither
      // encryption stream, is no encrypted package: it is an XLS workbook,
      // encrypted or not. Every other failure (a wrong password, a damaged
      // envelope) is final.
      const xlsx::XlsxError& error = opened.error();
      if (error.kind() == xlsx::XlsxError::Kind::InvalidFormat && is_envelope_error_message(error.text())) {
        bytes->clear();
        bytes->shrink_to_fit();
        return read_xls_with_password(path, options);
      }
      return Err(xlsx_error_to_core(error));
    }
    case FileFormat::Xlsx: return open_xlsx_path(path);
    case FileFormat::Xlsb: return read_xlsb();
    case FileFormat::Unknown: break;
  }
  if (has_xlsx_family_extension(path)) return open_xlsx_path(path);
  if (extension_eq_ignore_case(path, "xls")) return read_xls_with_password(path, options);
  if (extension_eq_ignore_case(path, "xlsb")) return read_xlsb();
  if (extension_eq_ignore_case(path, "csv")) return open_csv_path(path);
  return Err(unsupported_format_error(path));
}

Result<void, CoreError> save_workbook_with_password(const Workbook& workbook, const std::string& path,
                                                    const std::optional<std::string>& password,
                                                    const EncryptionProfile& profile) {
  if (!password) return save_workbook_path(workbook, path);
  using K = EncryptionProfile::Kind;
  const std::optional<std::string> ext = save_extension(path);
  if (ext && *ext == "xls") {
    EncryptionProfile method = profile;
    switch (profile.kind) {
      case K::Default: method = EncryptionProfile::with_key_bits(K::XlsRc4CryptoApi, 128); break;
      case K::XlsRc4CryptoApi:
      case K::XlsRc4Legacy:
      case K::XlsXor: break;
      default:
        return Err(CoreError::Other("XLS write does not support encryption profile " +
                                    encryption_profile_debug(profile)));
    }
    return with_projection(workbook,
                           [&](const Workbook& w) { return write_xls_encrypted(w, path, *password, method); });
  }
  if (const auto kind = ext ? package_kind(*ext) : std::nullopt) {
    xlsx::OoxmlEncryptOptions options;
    switch (profile.kind) {
      case K::Default: options = {false, 256, 100'000}; break;
      case K::OoxmlAgile: options = {false, profile.key_bits, profile.spin_count}; break;
      case K::OoxmlStandard: options = {true, profile.key_bits, 0}; break;
      default:
        return Err(CoreError::Other("OOXML write does not yet support encryption profile " +
                                    encryption_profile_debug(profile)));
    }
    return with_projection(workbook, [&](const Workbook& w) {
      return save_encrypted_package(w, path, *password, options, *kind);
    });
  }
  return Err(CoreError::Other("encrypted save is only implemented for .xlsx-family and .xls extensions; got " + path));
}

}  // namespace tabvell::io

#include "io/codecs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bridge/save_plan.h"
#include "cfb/compound_file.h"
#include "core/drawing/sheet_drawings.h"
#include "io/csv.h"
#include "io/encrypted_package.h"
#include "io/file_io.h"
#include "io/front_door.h"
#include "opc/diagnostics.h"
#include "opc/part_kind.h"
#include "opc/zip.h"
#include "xls/reader/xls_reader.h"
#include "xls/writer/xls_writer.h"
#include "xls/xls_error.h"
#include "xlsx/reader/loader.h"
#include "xlsx/writer/xlsx_writer.h"
#include "xlsx/xlsx_error.h"
#include "xlsb/reader/xlsb_reader.h"
#include "xlsb/writer/xlsb_writer.h"
#include "xlsb/xlsb_error.h"

namespace tabvell::io {

using core::Workbook;

// --- the head of a workbook ----------------------------------------------------------

namespace {

constexpr unsigned char kZipSignature[4] = {0x50, 0x4B, 0x03, 0x04};

void read_signatures(std::string_view head, bool& zip, bool& cfb) {
  zip = head.size() >= 4 && std::memcmp(head.data(), kZipSignature, 4) == 0;
  cfb = !zip && head.size() >= 8 && std::memcmp(head.data(), cfb::kCfbSignature, 8) == 0;
}

}  // namespace

ContentProbe ContentProbe::of_bytes(std::string_view data) {
  ContentProbe probe;
  read_signatures(data, probe.zip_, probe.cfb_);
  probe.data_ = data;
  return probe;
}

FileResult<ContentProbe> ContentProbe::of_path(const std::string& path) {
  // Non-blocking, so that a FIFO without a writer fails instead of hanging
  // the caller; a regular file reads the same either way.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Err(os_file_error(OsError{errno}));
  // Only files are read (a folder fails on the read below): a pipe would
  // lose the bytes sniffed here before the reader opens it again, and a
  // device such as /dev/zero never ends.
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return Err(os_file_error(OsError{e}));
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
    auto n = read_some(fd, head + got, sizeof head - got);
    if (!n) {
      ::close(fd);
      return Err(os_file_error(n.error()));
    }
    if (*n == 0) break;
    got += *n;
  }
  ::close(fd);
  ContentProbe probe;
  read_signatures(std::string_view(head, got), probe.zip_, probe.cfb_);
  probe.path_ = path;
  return probe;
}

bool ContentProbe::zip_opens() {
  if (!zip_) return false;
  if (!opens_) opens_ = open_archive().has_value();
  return *opens_;
}

bool ContentProbe::zip_has_entry(std::string_view entry) {
  if (!zip_ || opens_ == false) return false;
  if (entry_asked_ && *entry_asked_ == entry) return entry_found_;
  entry_asked_ = std::string(entry);
  entry_found_ = false;
  auto archive = open_archive();
  opens_ = archive.has_value();
  if (!archive) return false;
  const opc::ZipArchive& a = **archive;
  // Some writers separate the folders of item names by backslashes, and
  // begin them with one, which the package reader takes as slashes and
  // drops: so does the look-up (the letters stay as written).
  for (std::uint64_t i = 0; i < a.entry_count(); ++i) {
    std::string_view name = a.entry_name(i);
    while (!name.empty() && (name.front() == '/' || name.front() == '\\')) name.remove_prefix(1);
    if (name.size() != entry.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < name.size() && same; ++k) {
      same = name[k] == entry[k] || (name[k] == '\\' && entry[k] == '/');
    }
    if (same) {
      entry_found_ = true;
      break;
    }
  }
  return entry_found_;
}

opc::PackageResult<std::shared_ptr<opc::ZipArchive>> ContentProbe::open_archive() const {
  return opc::ZipArchive::open(path_.empty() ? opc::ByteSource::borrowed(data_) : opc::ByteSource::file(path_));
}

namespace {

// --- XLSX ----------------------------------------------------------------------------

const std::string& xlsb_workbook_entry() {
  static const std::string entry =
      opc::conventional_part_path(opc::RelationshipKind::kOfficeDocument, opc::PackageFormat::kXlsb);
  return entry;
}

// A zip package without a binary workbook; one that cannot be opened is left
// to the XLSX loader, which words the damage.
bool sniff_xlsx(ContentProbe& probe) { return probe.is_zip() && !probe.zip_has_entry(xlsb_workbook_entry()); }

// The loader's package diagnostics are logged here; the workbook goes on.
FileResult<Workbook> load_xlsx(WorkbookSource&& source, const LoadOptions&) {
  xlsx::XlsxResult<xlsx::LoadedWorkbook> loaded = [&] {
    switch (source.kind) {
      case WorkbookSource::Kind::kFile: return xlsx::open_xlsx_path(source.path);
      case WorkbookSource::Kind::kBorrowed: return xlsx::open_xlsx_bytes(source.bytes);
      case WorkbookSource::Kind::kOwned: break;
    }
    return xlsx::load_xlsx_workbook(opc::ByteSource::owned(std::move(source.owned)), false);
  }();
  if (!loaded) return Err(file_error(loaded.error()));
  opc::log_package_diagnostics(loaded->diagnostics);
  return std::move(loaded->workbook);
}

FileResult<void> save_xlsx(const Workbook& workbook, const std::string& path) {
  // A file that cannot be written is reported up front in the system's
  // words, before the package is built; the package is then written as
  // every save writes (through a temporary file, following links).
  if (auto ok = check_file_can_be_created(path); !ok) return Err(io_file_error(ok.error()));
  auto bytes = xlsx::write_xlsx_bytes(workbook, opc::WorkbookPackageKind::Workbook);
  if (!bytes) return Err(file_error(bytes.error()));
  if (auto written = write_file_bytes(path, *bytes); !written) return Err(io_file_error(written.error()));
  return {};
}

// The package kind a password save writes for an XLSX-family extension, so
// that the file is what its name says.
opc::WorkbookPackageKind package_kind(std::string_view extension) {
  using PK = opc::WorkbookPackageKind;
  if (extension == "xlsm") return PK::MacroEnabled;
  if (extension == "xltx") return PK::Template;
  if (extension == "xltm") return PK::MacroEnabledTemplate;
  return PK::Workbook;
}

// The encrypted file is built whole in memory and only then written, so a
// failed encryption leaves the previous file as it was.
FileResult<void> save_xlsx_encrypted(const Workbook& workbook, const std::string& path, std::string_view extension,
                                     std::string_view password, const EncryptionProfile& profile) {
  using K = EncryptionProfile::Kind;
  OoxmlEncryptOptions options;
  switch (profile.kind) {
    case K::Default: options = {false, 256, 100'000}; break;
    case K::OoxmlAgile: options = {false, profile.key_bits, profile.spin_count}; break;
    case K::OoxmlStandard: options = {true, profile.key_bits, 0}; break;
    default:
      return Err(FileError(ErrorCode::InvalidArgument,
                           "OOXML write does not yet support encryption profile " + encryption_profile_name(profile) +
                               "; " + std::string(kOoxmlProfilesText)));
  }
  auto package = xlsx::write_xlsx_bytes(workbook, package_kind(extension));
  if (!package) return Err(file_error(package.error()));
  auto bytes = encrypt_ooxml_package(std::move(package).value(), password, options);
  if (!bytes) return Err(std::move(bytes).error());
  auto written =
      write_file_bytes(path, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!written) return Err(io_file_error(written.error()));
  return {};
}

// --- XLSB ------------------------------------------------------------------------------

bool sniff_xlsb(ContentProbe& probe) { return probe.is_zip() && probe.zip_has_entry(xlsb_workbook_entry()); }

// A password is never asked of an XLSB file: it opens as it is.
FileResult<Workbook> load_xlsb(WorkbookSource&& source, const LoadOptions&) {
  xlsb::XlsbResult<Workbook> loaded = [&] {
    switch (source.kind) {
      case WorkbookSource::Kind::kFile: return xlsb::open_xlsb_path(source.path);
      case WorkbookSource::Kind::kBorrowed: return xlsb::open_xlsb_bytes(source.bytes);
      case WorkbookSource::Kind::kOwned: break;
    }
    return xlsb::read_xlsb_package(opc::ByteSource::owned(std::move(source.owned)));
  }();
  if (!loaded) return Err(file_error(loaded.error()));
  return std::move(*loaded);
}

// The package is built in memory and written as every save writes
// (through a temporary file, following links); a folder that is missing or
// read-only is reported up front in the system's words, as any other file
// that cannot be created.
FileResult<void> save_xlsb(const Workbook& workbook, const std::string& path) {
  if (auto ok = check_file_can_be_created(path); !ok) return Err(io_file_error(ok.error()));
  auto bytes = xlsb::write_xlsb_bytes(workbook);
  if (!bytes) return Err(file_error(bytes.error()));
  if (auto written = write_file_bytes(path, *bytes); !written) return Err(io_file_error(written.error()));
  return {};
}

bool sniff_xls(ContentProbe& probe) { return probe.is_cfb(); }

// A compound file that is an encrypted OOXML package (which only the
// password open takes out of its envelope).
bool holds_encrypted_package(const WorkbookSource& source) {
  const auto file = source.kind == WorkbookSource::Kind::kFile
                        ? cfb::read_compound_file_at(source.path)
                        : cfb::read_compound_file(std::span<const std::uint8_t>(
                              reinterpret_cast<const std::uint8_t*>(source.data().data()), source.data().size()));
  return file && (cfb::cfb_has_stream(*file, "/EncryptionInfo") || cfb::cfb_has_stream(*file, "/EncryptedPackage"));
}

// The XLS reader decrypts a protected workbook stream itself, with the
// password the options give. An encrypted OOXML package is a compound file
// too: opened without a password, it is said to need one, in the words of
// the format it is.
FileResult<Workbook> load_xls(WorkbookSource&& source, const LoadOptions& options) {
  auto read = source.kind == WorkbookSource::Kind::kFile
                  ? xls::read_xls_file(source.path, options)
                  : xls::read_xls_bytes(std::span<const std::uint8_t>(
                                            reinterpret_cast<const std::uint8_t*>(source.data().data()),
                                            source.data().size()),
                                        options);
  if (!read) {
    if (read.error().kind() == xls::XlsError::Kind::Encrypted && holds_encrypted_package(source)) {
      xlsx::XlsxError needs = xlsx::XlsxError::Encrypted(std::string(xlsx::kNoPasswordText));
      const bool xlsb_file = source.kind == WorkbookSource::Kind::kFile && extension_eq_ignore_case(source.path, "xlsb");
      return Err(file_error(xlsb_file ? std::move(needs).in_xlsb_file() : std::move(needs)));
    }
    return Err(file_error(read.error()));
  }
  return std::move(*read);
}

// The file is built whole in memory and only then written (beside the
// target, renamed over it when complete), so a failed save leaves the
// previous file as it was.
FileResult<void> write_xls_bytes(const std::string& path, const xls::Bytes& bytes) {
  auto written =
      write_file_bytes(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!written) return Err(io_file_error(written.error()));
  return {};
}

FileResult<void> save_xls(const Workbook& workbook, const std::string& path) {
  auto bytes = xls::build_xls_file(workbook);
  if (!bytes) return Err(file_error(bytes.error()));
  return write_xls_bytes(path, *bytes);
}

FileResult<void> save_xls_encrypted(const Workbook& workbook, const std::string& path, std::string_view,
                                    std::string_view password, const EncryptionProfile& profile) {
  using K = EncryptionProfile::Kind;
  crypto::XlsEncryptionMethod method;
  switch (profile.kind) {
    case K::Default: method = crypto::XlsEncryptionMethod::rc4_cryptoapi(128); break;
    case K::XlsRc4CryptoApi: method = crypto::XlsEncryptionMethod::rc4_cryptoapi(profile.key_bits); break;
    case K::XlsRc4Legacy: method = crypto::XlsEncryptionMethod::rc4_legacy(); break;
    case K::XlsXor: method = crypto::XlsEncryptionMethod::xor_obfuscation(); break;
    default:
      return Err(FileError(ErrorCode::InvalidArgument, "XLS write does not support encryption profile " +
                                                           encryption_profile_name(profile) + "; " +
                                                           std::string(kXlsProfilesText)));
  }
  auto bytes = xls::build_encrypted_xls_file(workbook, password, method);
  if (!bytes) return Err(file_error(bytes.error()));
  return write_xls_bytes(path, *bytes);
}

// --- CSV -------------------------------------------------------------------------------

// CSV is never told by content, so it only ever loads a file.
FileResult<Workbook> load_csv(WorkbookSource&& source, const LoadOptions&) {
  if (source.kind != WorkbookSource::Kind::kFile) {
    return Err(FileError(ErrorCode::NotAWorkbook, std::string(kUndetectedBytesText)));
  }
  return open_csv_path(source.path);
}

FileResult<void> save_csv(const Workbook& workbook, const std::string& path) {
  if (workbook.worksheet_count() != 0) bridge::warn_kept_for_own_format(workbook);
  return write_csv_file(workbook, path);
}

// --- the table ---------------------------------------------------------------------------

constexpr std::string_view kXlsxOpen[] = {"xlsx", "xlsm", "xltx", "xltm"};
constexpr std::string_view kXlsxSave[] = {"xlsx"};
constexpr std::string_view kXls[] = {"xls"};
constexpr std::string_view kXlsb[] = {"xlsb"};
constexpr std::string_view kCsv[] = {"csv"};

const Codec kCodecs[] = {
    {FileFormat::Xlsx, kXlsxOpen, kXlsxSave, kXlsxOpen, &sniff_xlsx, &load_xlsx, &save_xlsx, &save_xlsx_encrypted},
    {FileFormat::Xlsb, kXlsb, kXlsb, {}, &sniff_xlsb, &load_xlsb, &save_xlsb, nullptr},
    {FileFormat::Xls, kXls, kXls, kXls, &sniff_xls, &load_xls, &save_xls, &save_xls_encrypted},
    {FileFormat::Csv, kCsv, kCsv, {}, nullptr, &load_csv, &save_csv, nullptr},
};

bool listed(std::span<const std::string_view> list, std::string_view extension) {
  for (const std::string_view e : list) {
    if (e == extension) return true;
  }
  return false;
}

}  // namespace

std::span<const Codec> codecs() { return kCodecs; }

const Codec& codec_for(FileFormat format) {
  for (const Codec& c : kCodecs) {
    if (c.format == format) return c;
  }
  return kCodecs[0];
}

const Codec* codec_by_content(ContentProbe& probe) {
  for (const Codec& c : kCodecs) {
    if (c.sniff != nullptr && c.sniff(probe)) return &c;
  }
  return nullptr;
}

const Codec* codec_by_open_extension(std::string_view path) {
  for (const Codec& c : kCodecs) {
    for (const std::string_view e : c.open_extensions) {
      if (extension_eq_ignore_case(path, e)) return &c;
    }
  }
  return nullptr;
}

const Codec* codec_by_save_extension(std::string_view extension, bool encrypted) {
  for (const Codec& c : kCodecs) {
    if (listed(encrypted ? c.encrypted_save_extensions : c.save_extensions, extension)) return &c;
  }
  return nullptr;
}

}  // namespace tabvell::io

// The codec table: one row per workbook format, saying how its content is
// recognised, which file names stand for it when the content says nothing,
// and how it loads and saves. The front door only walks this table; adding
// a format is one row here plus its reader and writer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/workbook.h"
#include "opc/package_error.h"
#include "crypto/password_options.h"
#include "io/file_error.h"

namespace tabvell::opc {
class ZipArchive;
}

namespace tabvell::io {

// What the first bytes of a workbook say it is.
enum class FileFormat : std::uint8_t {
  Xlsx = 0,     // a zip package without "xl/workbook.bin", or a zip that cannot be opened
  Xls = 1,      // a compound file (an encrypted OOXML package is one too)
  Xlsb = 2,     // a zip package with the entry "xl/workbook.bin" (exact name)
  Unknown = 3,  // neither signature, or too few bytes for one
  Csv = 4,      // never told by content: only a file's name says so
};

struct EncryptionProfile;

// Where a load takes the workbook from: a file, bytes the caller keeps
// until the load returns, or bytes the load takes over (a decrypted
// package).
struct WorkbookSource {
  enum class Kind : std::uint8_t { kFile, kBorrowed, kOwned };
  Kind kind = Kind::kBorrowed;
  std::string path;        // kFile
  std::string_view bytes;  // kBorrowed
  std::string owned;       // kOwned

  static WorkbookSource file(std::string path) { return {Kind::kFile, std::move(path), {}, {}}; }
  static WorkbookSource borrowed(std::string_view bytes) { return {Kind::kBorrowed, {}, bytes, {}}; }
  static WorkbookSource take(std::string bytes) { return {Kind::kOwned, {}, {}, std::move(bytes)}; }
  // The bytes of a source in memory.
  std::string_view data() const { return kind == Kind::kOwned ? std::string_view(owned) : bytes; }
};

// The head of a workbook, read once and asked by every codec's sniff. A zip
// package's directory is read (never an entry) the first time a codec asks
// for an entry.
class ContentProbe {
 public:
  // Fewer than 8 bytes make no compound file, fewer than 4 no zip.
  static ContentProbe of_bytes(std::string_view data);
  // The file's head. Only files are read: a folder fails as the system
  // words reading one, and a pipe or a device is no workbook (NotAWorkbook,
  // "Unsupported file format: " and the path).
  static FileResult<ContentProbe> of_path(const std::string& path);

  bool is_zip() const { return zip_; }
  bool is_cfb() const { return cfb_; }
  // The zip directory names `entry` exactly; false for an archive that
  // cannot be opened.
  bool zip_has_entry(std::string_view entry);
  // A zip whose directory can be read.
  bool zip_opens();

 private:
  opc::PackageResult<std::shared_ptr<opc::ZipArchive>> open_archive() const;

  bool zip_ = false;
  bool cfb_ = false;
  std::string path_;       // a file's
  std::string_view data_;  // bytes'
  std::optional<bool> opens_;
  std::optional<std::string> entry_asked_;
  bool entry_found_ = false;
};

using LoadOptions = crypto::PasswordOpenOptions;

struct Codec {
  FileFormat format;
  // Without a match of any codec's sniff, a file opens by its extension
  // (any letter case) ...
  std::span<const std::string_view> open_extensions;
  // ... and a save goes by the lower-cased extension; a password save by
  // the extensions of the formats that can be encrypted.
  std::span<const std::string_view> save_extensions;
  std::span<const std::string_view> encrypted_save_extensions;
  // The content is this format's; null: never told by content.
  bool (*sniff)(ContentProbe& probe);
  // The options reach the readers of encrypted formats; the others ignore them.
  FileResult<core::Workbook> (*load)(WorkbookSource&& source, const LoadOptions& options);
  FileResult<void> (*save)(const core::Workbook& workbook, const std::string& path);
  // `extension` is the lower-cased one the save goes by.
  FileResult<void> (*save_encrypted)(const core::Workbook& workbook, const std::string& path,
                                     std::string_view extension, std::string_view password,
                                     const EncryptionProfile& profile);
};

std::span<const Codec> codecs();
const Codec& codec_for(FileFormat format);
// The codec whose sniff knows the content; null when none does.
const Codec* codec_by_content(ContentProbe& probe);
// The codec a file opens with by its name; null for another extension.
const Codec* codec_by_open_extension(std::string_view path);
// The codec a save goes to by the lower-cased extension (plain or
// encrypted); null when none saves it.
const Codec* codec_by_save_extension(std::string_view extension, bool encrypted);

}  // namespace tabvell::io

#include "io/front_door.h"

#include "base/unicode.h"
#include "base/utf.h"
#include "base/workers.h"
#include "cfb/encrypted_envelope.h"
#include "io/file_io.h"

namespace tabvell::io {

using core::Workbook;

// --- detection -------------------------------------------------------------

FileFormat detect_format_from_bytes(std::string_view data) {
  ContentProbe probe = ContentProbe::of_bytes(data);
  const Codec* codec = codec_by_content(probe);
  return codec ? codec->format : FileFormat::Unknown;
}

FileResult<FileFormat> detect_format_from_path(const std::string& path) {
  TABVELL_TRY(probe, ContentProbe::of_path(path));
  const Codec* codec = codec_by_content(probe);
  return codec ? codec->format : FileFormat::Unknown;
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

FileError unsupported_format_error(std::string_view path) {
  return FileError(FileError::Kind::NotAWorkbook, "Unsupported file format: " + std::string(path));
}

// --- open ------------------------------------------------------------------------

namespace {

// The codec of a file: by its content, else by its name.
FileResult<const Codec*> codec_of_file(ContentProbe& probe, const std::string& path) {
  if (const Codec* codec = codec_by_content(probe)) return codec;
  if (const Codec* codec = codec_by_open_extension(path)) return codec;
  return Err(unsupported_format_error(path));
}

FileResult<Workbook> open_path(const std::string& path) {
  TABVELL_TRY(probe, ContentProbe::of_path(path));
  TABVELL_TRY(codec, codec_of_file(probe, path));
  // A plain open never tries the default password.
  return codec->load(WorkbookSource::file(path), LoadOptions{});
}

FileResult<Workbook> open_bytes(std::string_view data) {
  ContentProbe probe = ContentProbe::of_bytes(data);
  const Codec* codec = codec_by_content(probe);
  if (!codec) return Err(FileError(FileError::Kind::NotAWorkbook, std::string(kUndetectedBytesText)));
  return codec->load(WorkbookSource::borrowed(data), LoadOptions{});
}

FileResult<Workbook> open_with_password(const std::string& path, const PasswordOpenOptions& options) {
  TABVELL_TRY(probe, ContentProbe::of_path(path));
  const bool decrypt = options.password.has_value() || options.use_default_password;
  if (probe.is_cfb() && decrypt) {
    // The decryption step: an encrypted package comes out of its envelope
    // as plain package bytes, which then open by their own content. A
    // compound file that is no envelope is a workbook of its own (XLS,
    // whose reader decrypts its workbook stream itself); every other
    // failure (a wrong password, a damaged envelope) is final.
    auto bytes = read_file_bytes(path);
    if (!bytes) return Err(io_file_error(bytes.error()));
    auto plain = cfb::decrypt_envelope(*bytes, options);
    std::string().swap(*bytes);
    if (plain) {
      ContentProbe inside = ContentProbe::of_bytes(*plain);
      // An envelope holds an OOXML package: content that is none is left to
      // the XLSX loader, which words the damage. A package that decrypts to
      // no zip at all was damaged in its envelope, and is said to be.
      const Codec* codec = codec_by_content(inside);
      const Codec& chosen = codec ? *codec : codec_for(FileFormat::Xlsx);
      auto loaded = chosen.load(WorkbookSource::take(std::move(plain).value()), options);
      if (!loaded && loaded.error().kind() == FileError::Kind::Corrupt &&
          loaded.error().display().rfind("ZIP error: ", 0) == 0) {
        return Err(FileError(FileError::Kind::Corrupt,
                             "Invalid XLSX format: the decrypted package is damaged: " + loaded.error().display()));
      }
      return loaded;
    }
    // A compound file that cannot be read at all is an XLS workbook only if
    // its name says so: one named as an XLSX-family workbook is a damaged
    // encrypted package, and the open says so rather than trying XLS.
    if (!plain.error().not_an_envelope() ||
        (plain.error().opened_nothing() && has_xlsx_family_extension(path))) {
      return Err(file_error(plain.error()));
    }
  }
  TABVELL_TRY(codec, codec_of_file(probe, path));
  return codec->load(WorkbookSource::file(path), options);
}

}  // namespace

// Each load and save runs in a worker pool of its own, sized by the room the
// process has for threads.
FileResult<Workbook> open_workbook_path(const std::string& path) {
  return WorkerPool().run([&] { return open_path(path); });
}

FileResult<Workbook> open_workbook_bytes(std::string_view data) {
  return WorkerPool().run([&] { return open_bytes(data); });
}

FileResult<Workbook> open_workbook_with_password(const std::string& path, const PasswordOpenOptions& options) {
  return WorkerPool().run([&] { return open_with_password(path, options); });
}

// --- save ------------------------------------------------------------------------

namespace {

// The extension a save goes by, lower-cased; none for a path without one.
std::optional<std::string> save_extension(std::string_view path) {
  const auto ext = path_extension(path);
  if (!ext) return std::nullopt;
  return to_lower(*ext);
}

FileResult<void> save_path(const Workbook& workbook, const std::string& path) {
  const std::optional<std::string> ext = save_extension(path);
  const Codec* codec = ext ? codec_by_save_extension(*ext, false) : nullptr;
  if (!codec) return Err(unsupported_format_error(path));
  // Every writer shows the form controls' state in their linked cells (the
  // save plan's view), without changing or copying the workbook.
  return codec->save(workbook, path);
}

FileResult<void> save_with_password(const Workbook& workbook, const std::string& path,
                                   const std::optional<std::string>& password, const EncryptionProfile& profile) {
  if (!password) return save_path(workbook, path);
  const std::optional<std::string> ext = save_extension(path);
  const Codec* codec = ext ? codec_by_save_extension(*ext, true) : nullptr;
  if (!codec) {
    return Err(FileError(FileError::Kind::Unsupported,
                         "encrypted save is only implemented for .xlsx-family and .xls extensions; got " + path));
  }
  return codec->save_encrypted(workbook, path, *ext, *password, profile);
}

}  // namespace

FileResult<void> save_workbook_path(const Workbook& workbook, const std::string& path) {
  return WorkerPool().run([&] { return save_path(workbook, path); });
}

FileResult<void> save_workbook_with_password(const Workbook& workbook, const std::string& path,
                                             const std::optional<std::string>& password,
                                             const EncryptionProfile& profile) {
  return WorkerPool().run([&] { return save_with_password(workbook, path, password, profile); });
}

}  // namespace tabvell::io

#include "io/front_door.h"

#include <sys/stat.h>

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
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  // The rest of the name may be any bytes the system takes (a Linux name
  // need not be UTF-8); only an extension that is no text has none.
  const std::string_view extension = name.substr(dot + 1);
  if (!is_valid_utf8(extension)) return std::nullopt;
  return extension;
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
  return FileError(ErrorCode::NotAWorkbook, "Unsupported file format: " + std::string(path));
}

// --- open ------------------------------------------------------------------------

// Each load and save runs in a worker pool of its own, sized by the room the
// process has for threads.

namespace {

// The codec of a file: by its content, else by its name.
FileResult<const Codec*> codec_of_file(ContentProbe& probe, const std::string& path) {
  if (const Codec* codec = codec_by_content(probe)) return codec;
  if (const Codec* codec = codec_by_open_extension(path)) return codec;
  return Err(unsupported_format_error(path));
}

// What an open that ran out of memory was for: the file and its size.
auto opening_file(const std::string& path) {
  return [&path] {
    struct stat st{};
    std::string what = "opening the workbook " + path;
    if (::stat(path.c_str(), &st) == 0) what += " (a file of " + std::to_string(st.st_size) + " bytes)";
    return what;
  };
}

auto opening_bytes(std::string_view data) {
  return [size = data.size()] { return "opening a workbook from " + std::to_string(size) + " bytes"; };
}

auto saving_to(const std::string& path) {
  return [&path] { return "saving the workbook to " + path; };
}

}  // namespace

FileResult<Workbook> open_workbook_path(const std::string& path) {
  return with_memory_said(
      [&] {
        return WorkerPool().run([&]() -> FileResult<Workbook> {
          TABVELL_TRY(probe, ContentProbe::of_path(path));
          TABVELL_TRY(codec, codec_of_file(probe, path));
          // A plain open never tries the default password.
          return codec->load(WorkbookSource::file(path), LoadOptions{});
        });
      },
      opening_file(path));
}

FileResult<Workbook> open_workbook_bytes(std::string_view data) {
  return with_memory_said(
      [&] {
        return WorkerPool().run([&]() -> FileResult<Workbook> {
          ContentProbe probe = ContentProbe::of_bytes(data);
          const Codec* codec = codec_by_content(probe);
          if (!codec) return Err(FileError(ErrorCode::NotAWorkbook, std::string(kUndetectedBytesText)));
          return codec->load(WorkbookSource::borrowed(data), LoadOptions{});
        });
      },
      opening_bytes(data));
}

namespace {

// The decryption step of a password open over a compound file's bytes: an
// encrypted package comes out of its envelope as plain package bytes, which
// then open by their own content. Nothing when the bytes are no envelope (a
// workbook of its own: XLS, whose reader decrypts its workbook stream
// itself), so that the caller goes on with its codec; every other failure (a
// wrong password, a damaged envelope) is final. A compound file that cannot
// be read at all is taken for an XLS workbook only when its name does not
// call it an encrypted package. The bytes of a file read for this (`owned`)
// are let go once decrypted, so that the file and its package are not held
// twice while the package loads. The failures of a file named as XLSB are
// told in the XLSB words.
std::optional<FileResult<Workbook>> open_envelope(std::string_view bytes, std::string* owned,
                                                  const PasswordOpenOptions& options, bool named_as_package,
                                                  bool named_as_xlsb) {
  auto plain = cfb::decrypt_envelope(bytes, options);
  if (owned != nullptr) std::string().swap(*owned);
  if (!plain) {
    if (plain.error().not_an_envelope() && !(plain.error().opened_nothing() && named_as_package)) {
      return std::nullopt;
    }
    return Err(file_error(plain.error(), named_as_xlsb));
  }
  ContentProbe inside = ContentProbe::of_bytes(*plain);
  // An envelope holds an OOXML package: content that is none is left to the
  // XLSX loader, which words the damage, and said to have been damaged in
  // its envelope.
  const Codec* codec = codec_by_content(inside);
  const bool readable = inside.zip_opens();
  auto loaded = (codec ? *codec : codec_for(FileFormat::Xlsx))
                    .load(WorkbookSource::take(std::move(plain).value()), options);
  if (!loaded && !readable) {
    return Err(FileError(ErrorCode::Corrupt, std::string(named_as_xlsb ? "Invalid XLSB" : "Invalid XLSX") +
                                                 " format: the decrypted package is damaged: " +
                                                 loaded.error().display()));
  }
  return loaded;
}

}  // namespace

FileResult<Workbook> open_workbook_with_password(const std::string& path, const PasswordOpenOptions& options) {
  return with_memory_said(
      [&] {
        return WorkerPool().run([&]() -> FileResult<Workbook> {
          TABVELL_TRY(probe, ContentProbe::of_path(path));
          if (probe.is_cfb() && (options.password.has_value() || options.use_default_password)) {
            auto bytes = read_file_bytes(path);
            if (!bytes) return Err(io_file_error(bytes.error()));
            auto opened = open_envelope(*bytes, &*bytes, options, has_xlsx_family_extension(path),
                                        extension_eq_ignore_case(path, "xlsb"));
            if (opened) return std::move(*opened);
          }
          TABVELL_TRY(codec, codec_of_file(probe, path));
          return codec->load(WorkbookSource::file(path), options);
        });
      },
      opening_file(path));
}

FileResult<Workbook> open_workbook_bytes_with_password(std::string_view data, const PasswordOpenOptions& options) {
  return with_memory_said(
      [&] {
        return WorkerPool().run([&]() -> FileResult<Workbook> {
          ContentProbe probe = ContentProbe::of_bytes(data);
          if (probe.is_cfb() && (options.password.has_value() || options.use_default_password)) {
            auto opened = open_envelope(data, nullptr, options, false, false);
            if (opened) return std::move(*opened);
          }
          const Codec* codec = codec_by_content(probe);
          if (!codec) return Err(FileError(ErrorCode::NotAWorkbook, std::string(kUndetectedBytesText)));
          return codec->load(WorkbookSource::borrowed(data), options);
        });
      },
      opening_bytes(data));
}

// --- save ------------------------------------------------------------------------

namespace {

// The extension a save goes by, lower-cased; none for a path without one.
std::optional<std::string> save_extension(std::string_view path) {
  const auto ext = path_extension(path);
  if (!ext) return std::nullopt;
  return to_lower(*ext);
}

}  // namespace

FileResult<void> save_workbook_path(const Workbook& workbook, const std::string& path) {
  return with_memory_said(
      [&] {
        return WorkerPool().run([&]() -> FileResult<void> {
          const std::optional<std::string> ext = save_extension(path);
          const Codec* codec = ext ? codec_by_save_extension(*ext, false) : nullptr;
          if (!codec) return Err(unsupported_format_error(path));
          // Every writer shows the form controls' state in their linked cells
          // (the save plan's view), without changing or copying the workbook.
          return codec->save(workbook, path);
        });
      },
      saving_to(path));
}

FileResult<void> save_workbook_with_password(const Workbook& workbook, const std::string& path,
                                             const std::optional<std::string>& password,
                                             const EncryptionProfile& profile) {
  return with_memory_said(
      [&] {
        return WorkerPool().run([&]() -> FileResult<void> {
          if (!password) return save_workbook_path(workbook, path);
          const std::optional<std::string> ext = save_extension(path);
          const Codec* codec = ext ? codec_by_save_extension(*ext, true) : nullptr;
          if (!codec) {
            return Err(FileError(ErrorCode::Unsupported,
                                 "encrypted save is only implemented for .xlsx-family and .xls extensions; got " +
                                     path));
          }
          return codec->save_encrypted(workbook, path, *ext, *password, profile);
        });
      },
      saving_to(path));
}

}  // namespace tabvell::io

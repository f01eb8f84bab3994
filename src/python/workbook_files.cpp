// The Workbook methods that move a whole workbook between Python and files,
// byte strings and CSV text: the loaders (static methods making a new
// Workbook) and the savers (holding the read side while they write). Each
// is a thin layer over the front door; the file work runs with the
// interpreter lock released, so other Python threads go on meanwhile.
#include <optional>
#include <string>
#include <vector>

#include "io/csv.h"
#include "io/front_door.h"
#include "python/binding/convert.h"
#include "python/binding/gil.h"
#include "python/errors.h"
#include "python/save_stop.h"
#include "python/save_warnings.h"
#include "python/workbook.h"

namespace tabvell::py {
namespace {

// The file an exception names, as the caller gave it.
FileName file_name(const FsPath& path) { return {path.native, path.as_bytes}; }

// The new Python Workbook of a load from a file, or the exception of the
// front door's failure.
PyResult<OwnedRef> loaded_or_error(io::FileResult<core::Workbook> loaded, const FsPath& path) {
  // Building a Python exception needs the interpreter lock, so the loaders call this after the
  // inner block that released it has ended.
  if (!loaded) return Err(py_error(Failure::kOpen, loaded.error(), file_name(path)));
  return workbook_to_py(std::move(loaded).value());
}

// --- loaders --------------------------------------------------------------------

PyResult<OwnedRef> open(PyObject*, const Args& a) {
  // The argument is converted while the interpreter lock is held, since that reads a Python
  // object. Past this line the load works on path.native alone, and a bad argument returns before
  // the file is opened.
  TABVELL_TRY(path, a.get(0, &to_path));
  // The result is made inside the block below but needed after it. The optional gives it a place
  // in the outer scope without a made-up starting value, and emplace fills it.
  std::optional<io::FileResult<core::Workbook>> loaded;
  {
    // The braces set how long the interpreter lock is away: the destructor at the closing brace
    // takes it back, and only then may Python objects or exceptions be made. Code added inside
    // must not touch either.
    ReleasedGil released;
    loaded.emplace(io::open_workbook_path(path.native));
  }
  return loaded_or_error(std::move(*loaded), path);
}

// Runs like open, with the password and the integrity choice bundled into one options value before
// the interpreter lock is released. A failure is reported through the same kOpen path.
PyResult<OwnedRef> open_with_password(PyObject*, const Args& a) {
  TABVELL_TRY(path, a.get(0, &to_path));
  TABVELL_TRY(password, a.get(1, &to_string));
  // Leaving the third argument out gives false, so the integrity check is skipped only when the
  // caller asks for it. The default here has to agree with the one in the signature text of the
  // method table.
  TABVELL_TRY(skip_integrity_check, a.get_or(2, &to_bool, false));
  // A password is always given from Python (an empty one included), so the
  // readers never fall back to the legacy default password here.
  const io::PasswordOpenOptions options{std::move(password), true, skip_integrity_check};
  std::optional<io::FileResult<core::Workbook>> loaded;
  {
    ReleasedGil released;
    loaded.emplace(io::open_workbook_with_password(path.native, options));
  }
  return loaded_or_error(std::move(*loaded), path);
}

PyResult<OwnedRef> from_bytes(PyObject*, const Args& a) {
  // data is declared outside the inner block on purpose: it must outlive the read that uses its
  // view, and it is destroyed once the interpreter lock is held again.
  TABVELL_TRY(data, a.get(0, &to_bytes_like));
  std::optional<io::FileResult<core::Workbook>> loaded;
  {
    ReleasedGil released;
    loaded.emplace(io::open_workbook_bytes(data.view()));
  }
  // The first star opens the optional and the test is on the result inside it. There is no path to
  // name here, so the exception carries the error alone.
  if (!*loaded) return Err(py_error(Failure::kBytes, loaded->error()));
  return workbook_to_py(std::move(*loaded).value());
}

// The CSV reader yields a single worksheet, not a workbook, so this loader builds the workbook
// around it. A failed parse returns before any workbook is made.
PyResult<OwnedRef> from_csv_string(PyObject*, const Args& a) {
  TABVELL_TRY(csv, a.get(0, &to_str_view));
  std::optional<io::FileResult<core::Worksheet>> sheet;
  {
    ReleasedGil released;
    sheet.emplace(io::read_csv_string(csv));
  }
  if (!*sheet) return Err(py_error(Failure::kCsvRead, sheet->error()));
  core::Workbook workbook = stamped_new(core::workbook_new_empty());
  // Adding the sheet can fail on its own account. That is reported as kChange, apart from the
  // kCsvRead of a bad text, and the half-built workbook is dropped with the return.
  TABVELL_TRY_VOID(or_error(Failure::kChange, workbook.add_worksheet_value(std::move(*sheet).value())));
  return workbook_to_py(std::move(workbook));
}

// --- savers ---------------------------------------------------------------------

PyResult<OwnedRef> save(PyObject* self, const Args& a) {
  TABVELL_TRY(wb, extract_py_ref<WorkbookObject>(self));
  TABVELL_TRY(path, a.get(0, &to_path));
  std::optional<io::FileResult<void>> saved;
  // Declared outside the block because the capture holds on to it while the save runs, and the
  // entries are read only after the capture has ended.
  std::vector<MemoryLogSink::Entry> logged;
  // Made before the write and asked after it, both times with the interpreter lock held. It has to
  // span the whole inner block, so keep it declared ahead of that block.
  SaveStop stop;
  {
    // The order of these three locals matters, as they are destroyed in reverse: the log capture
    // ends, the interpreter lock is taken back, and the read side is given up last. This thread
    // may therefore wait for the interpreter lock while still holding the workbook, so a thread
    // waiting to change the workbook must not keep the interpreter lock meanwhile. For example,
    // during a long save a second reader gets in, but once a writer waits, later readers queue
    // behind it.
    TABVELL_TRY(access, read_access(wb->shared));
    ReleasedGil released;
    ThreadLogCapture capture(logged);
    saved.emplace(io::save_workbook_path(access.workbook(), path.native));
  }
  // Three outcomes are checked in turn, and the first error is the one Python sees: telling the
  // warnings, then the stop, then the save itself. An error from the first two is returned even if
  // the save succeeded. has_value() asks the result inside the optional, not whether the optional
  // is filled.
  TABVELL_TRY_VOID(tell_save_warnings(logged, saved->has_value()));
  TABVELL_TRY_VOID(stop.raised());
  if (!*saved) return Err(py_error(Failure::kFile, saved->error(), file_name(path)));
  return py_none();
}

// Follows the same steps as save, with the encryption profile worked out between taking the read
// side and releasing the interpreter lock.
PyResult<OwnedRef> save_with_password(PyObject* self, const Args& a) {
  TABVELL_TRY(wb, extract_py_ref<WorkbookObject>(self));
  TABVELL_TRY(path, a.get(0, &to_path));
  TABVELL_TRY(password, a.get(1, &to_string));
  TABVELL_TRY(profile_text, a.optional(2, &to_string));
  // Any integer: one out of range is a ValueError naming what is allowed.
  TABVELL_TRY(key_bits, a.optional(3, &to_i64));
  TABVELL_TRY(spin_count, a.optional(4, &to_i64));
  std::optional<io::FileResult<void>> saved;
  std::vector<MemoryLogSink::Entry> logged;
  SaveStop stop;
  {
    // The lock comes first: a poisoned workbook is reported before a bad profile.
    TABVELL_TRY(access, read_access(wb->shared));
    // Resolved before the interpreter lock is released, because a failure builds a Python
    // exception. With profile, key_bits and spin_count all left out, this looks up "default" with
    // two empty optionals. The path is not passed, so a profile that does not suit the extension,
    // such as "xor" with .xlsx, cannot be caught here; it can only come back from the save, as
    // kFile instead of kBadInput.
    TABVELL_TRY(profile, or_error(Failure::kBadInput, io::encryption_profile_named(profile_text.value_or("default"),
                                                                                   key_bits, spin_count)));
    ReleasedGil released;
    ThreadLogCapture capture(logged);
    saved.emplace(io::save_workbook_with_password(access.workbook(), path.native, password, profile));
  }
  TABVELL_TRY_VOID(tell_save_warnings(logged, saved->has_value()));
  TABVELL_TRY_VOID(stop.raised());
  if (!*saved) return Err(py_error(Failure::kFile, saved->error(), file_name(path)));
  return py_none();
}

PyResult<OwnedRef> save_csv_string(PyObject* self) {
  TABVELL_TRY(wb, extract_py_ref<WorkbookObject>(self));
  std::optional<io::FileResult<std::string>> text;
  // Holds a copy of the name for the out-of-memory message below, which is written after the read
  // side has been given up and the workbook may no longer be looked at.
  std::string sheet;
  {
    TABVELL_TRY(access, read_access(wb->shared));
    // Sheet 0 exists only if the count is above zero. For a workbook without sheets the name stays
    // empty and the writer below still decides the outcome.
    if (access.workbook().worksheet_count() > 0) sheet = access.workbook().worksheet(0)->name;
    ReleasedGil released;
    text.emplace(io::write_csv_string(access.workbook()));
  }
  if (!*text) return Err(py_error(Failure::kCsvWrite, text->error()));
  PyResult<OwnedRef> str = py_str(**text);
  // Only a MemoryError, or a subclass of it, is replaced by the fuller message; another failure of
  // py_str goes out unchanged through the last return. The size is in bytes of the encoded text,
  // not characters: for sheet "Data" and a text of 3000000 bytes the message ends "of sheet
  // 'Data': it takes 3000000 bytes".
  if (!str && PyErr_GivenExceptionMatches(str.error().exception_type(), PyExc_MemoryError)) {
    // The text was made; the str that would hold it a second time was not.
    return Err(py_error(Failure::kCsvWrite,
                        "out of memory for the str of the CSV text of sheet '" + sheet + "': it takes " +
                            std::to_string((*text)->size()) + " bytes",
                        static_cast<int>(ErrorCode::OutOfMemory)));
  }
  return str;
}

// Each text starts with the method's name and signature, closed by "--" and a blank line. CPython
// splits that part off as the text signature that inspect reads, and shows the rest as the
// docstring, so the name there must match the method's. Parameter order and defaults must follow
// the index numbers used in the functions above: profile is 2, key_bits 3, spin_count 4.
constexpr MethodItem kWorkbookFileItems[] = {
    static_method<&open>("open",
                         "open(path)\n--\n\n"
                         "Open a workbook from a file\n"
                         "\n"
                         "Supported formats:\n"
                         "- .xlsx (Excel 2007+)\n"
                         "- .csv (Comma-separated values)\n"
                         "- .xlsm, .xltx and .xltm (the same package, with macros or as a template)\n"
                         "- .xlsb (Excel binary workbook)\n"
                         "- .xls (Excel 97-2003)\n"
                         "The format is told by the file's content, whatever its extension; a\n"
                         "file is read as CSV by its .csv extension alone. An encrypted file is\n"
                         "refused: open it with open_with_password.\n"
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
                                       "Opens encrypted .xlsx, .xlsm, .xltx and .xltm files, and .xls files\n"
                                       "encrypted with XOR obfuscation, RC4 or RC4 CryptoAPI. A file without a\n"
                                       "password opens as open() opens it (.xlsb and .csv files take no\n"
                                       "password; the one given is not used).\n"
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
                  "- .xlsb for the Excel binary workbook format\n"
                  "The extension's letter case does not matter. Any other extension,\n"
                  ".xlsm, .xltx and .xltm among them, raises OSError \"Unsupported file\n"
                  "format\"; save_with_password writes those three.\n"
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
        "The extension chooses the file: .xlsx, .xlsm, .xltx and .xltm take\n"
        "\"default\", \"agile\" and \"standard\"; .xls takes \"default\", \"rc4-cryptoapi\",\n"
        "\"rc4-legacy\" and \"xor\"; any other extension raises OSError. key_bits is\n"
        "128, 192 or 256 for \"agile\" and \"standard\" (default 256 and 128), and\n"
        "40, or 48 to 128 in steps of 8, for \"rc4-cryptoapi\" (default 128);\n"
        "spin_count is 0 to 10,000,000 for \"agile\". The other profiles ignore\n"
        "both, as \"standard\" ignores spin_count.\n"
        "\n"
        "Args:\n"
        "    path: Path to save to\n"
        "    password: Password to encrypt with\n"
        "    profile: Optional encryption variant string (see above)\n"
        "    key_bits: Optional key size override (Agile / RC4 CryptoAPI)\n"
        "    spin_count: Optional iteration count (Agile only; default 100,000)"),
};
// The constructor does the registering when this code is loaded; nothing refers to the object by
// name afterwards. The item array has static storage, so it lasts as long as the registration.
const MethodBlockRegistration kWorkbookFileBlock(class_registry<WorkbookObject>(), kWorkbookFileItems);

// The in-memory loads and the CSV string export.
constexpr MethodItem kWorkbookMemoryItems[] = {
    static_method<&from_bytes>("from_bytes",
                               "from_bytes(data)\n--\n\n"
                               "Load a workbook from bytes, auto-detecting the format.\n"
                               "\n"
                               "Supports XLSX and XLS formats. The format is detected from magic bytes.\n"
                               "XLSB, XLSM, XLTX and XLTM content is read too; CSV text is not (see\n"
                               "from_csv_string), and an encrypted file is refused (see\n"
                               "open_with_password)."),
    static_method<&from_csv_string>("from_csv_string",
                                    "from_csv_string(csv)\n--\n\n"
                                    "Load a workbook of one worksheet from CSV text.\n"
                                    "Raises WorkbookReadError if the text is not valid CSV."),
    method_no_args<&save_csv_string>("save_csv_string",
                                     "save_csv_string($self)\n--\n\n"
                                     "Save the workbook as a CSV string (first sheet only, with\n"
                                     "form-control state synchronized into linked cells in the output)."),
};
// Objects of one source file are constructed in the order they are written, so this block
// registers after the file block above.
const MethodBlockRegistration kWorkbookMemoryBlock(class_registry<WorkbookObject>(), kWorkbookMemoryItems);

}  // namespace
}  // namespace tabvell::py

#include "xls/reader/xls_reader.h"

#include <tbb/parallel_for.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>

#include "base/log.h"
#include "base/unicode.h"
#include "bridge/workbook_builder.h"
#include "cfb/compound_file.h"
#include "crypto/xls/stream.h"
#include "formula/syntax/biff_encode.h"
#include "xls/biff/formula_decode.h"
#include "xls/biff/records.h"
#include "xls/reader/chart_substream.h"
#include "xls/reader/file_storages.h"
#include "xls/reader/globals.h"
#include "xls/reader/sheet_reader.h"
#include "xls/kept_from_file.h"
#include "xls/property_sets.h"

namespace tabvell::xls {
namespace {


// A compound file the reader could not open: the system's failure in its
// own words; a fault of its structure with its own text, said to be the
// file's damage so that it does not read like a fault of the disk.
XlsError cfb_failure(const cfb::CfbError& e) {
  if (e.kind() == cfb::CfbError::Kind::InvalidFormat) {
    return XlsError::Io("damaged compound file (the container of an XLS workbook): " + e.message()).with_code(e.code());
  }
  return XlsError::Io(e.message()).with_code(e.code());
}

// A workbook stream of an older BIFF version outside a compound file (as
// BIFF2 to BIFF4 files are written): named, never misread.
std::optional<XlsError> older_biff_stream(ByteView head) {
  if (head.size() < 8) return std::nullopt;
  const char* name = nullptr;
  switch (le16(head.data())) {
    case kRecordBofBiff2: name = "BIFF2"; break;
    case kRecordBofBiff3: name = "BIFF3"; break;
    case kRecordBofBiff4: name = "BIFF4"; break;
    case kRecordBof:
      if (le16(head.data() + 4) == 0x0500) {
        return XlsError::UnsupportedVersion("expected BIFF8 (0x0600), got 0x0500 (BIFF5 is not supported)");
      }
      return std::nullopt;
    default: return std::nullopt;
  }
  return XlsError::UnsupportedVersion(std::string("expected BIFF8 (0x0600), got a ") + name + " stream (" + name +
                                      " is not supported)");
}

// What the workbook keeps for a save so far, as a copy to add to.
std::shared_ptr<XlsKeptFromFile> editable_extras(const core::Workbook& workbook) {
  if (const auto* kept = dynamic_cast<const XlsKeptFromFile*>(workbook.kept_from_file.get())) {
    return std::make_shared<XlsKeptFromFile>(*kept);
  }
  return std::make_shared<XlsKeptFromFile>();
}

// The document properties of the streams, kept as read for a save.
void attach_properties(FileStorages& storages, core::Workbook& workbook) {
  if (storages.summary.empty() && storages.document_summary.empty()) return;
  auto extras = editable_extras(workbook);
  extras->summary = std::move(storages.summary);
  extras->document_summary = std::move(storages.document_summary);
  extras->read = read_document_properties(extras->summary, extras->document_summary);
  workbook.properties = extras->read;
  workbook.kept_from_file = std::move(extras);
}

// The workbook's VBA project and the name it knows the workbook by, kept
// for an XLS save; a save in another format says the macros are lost.
void attach_vba_project(const FileStorages& storages, const WorkbookGlobals& g, core::Workbook& workbook) {
  if (storages.vba_project.size() == 0 && !g.vba_project && !g.code_name) return;
  auto extras = editable_extras(workbook);
  extras->vba_project = storages.vba_project;
  extras->vba_project_record = g.vba_project;
  extras->code_name = g.code_name;
  if (storages.vba_project.size() != 0) {
    extras->lost_in_other_formats.push_back(
        "the workbook's VBA project is not saved: it was read from an XLS file, and only an XLS save writes it "
        "again");
  }
  workbook.kept_from_file = std::move(extras);
}

// The objects of the sheets kept as read, and the ActiveX controls' stream,
// for an XLS save; the saves in other formats say which of them they lose.
void attach_kept_objects(const std::vector<XlsSheetKept>& sheets, const FileStorages* storages,
                         core::Workbook& workbook) {
  using K = XlsKeptObject::Kind;
  std::map<K, std::size_t> by_kind;
  bool left_out = false;
  for (const XlsSheetKept& k : sheets) {
    for (const XlsKeptObject& o : k.objects) ++by_kind[o.kind];
    left_out = left_out || !k.not_read.empty();
  }
  if (by_kind.empty() && !left_out) return;
  auto extras = editable_extras(workbook);
  for (const XlsSheetKept& k : sheets) {
    for (const std::string& text : k.not_read) extras->lost_in_every_format.push_back(text);
  }
  if (storages && by_kind.count(K::kActiveXControl)) extras->controls_stream = storages->controls;
  for (const auto& [kind, n] : by_kind) {
    const char* what = kind == K::kActiveXControl      ? " ActiveX controls"
                       : kind == K::kLinkedPicture     ? " pictures linked to files or objects without a picture of their own"
                       : kind == K::kInterfaceDropDown ? " drop-downs of filters or lists drawn by the program"
                                                       : " freeforms whose outline the workbook cannot draw";
    extras->lost_in_other_formats.push_back(std::to_string(n) + what +
                                            " are not saved: they were read from an XLS file, and only an XLS save "
                                            "writes them again");
  }
  workbook.kept_from_file = std::move(extras);
}

// The root's other streams and storages, kept for an XLS save, and what no
// save writes of the file: every save says so.
void attach_file_entries(FileStorages& storages, core::Workbook& workbook) {
  if (storages.others.empty() && storages.dropped.empty()) return;
  auto extras = editable_extras(workbook);
  extras->file_entries = std::move(storages.others);
  for (std::string& text : storages.lost_in_other_formats) extras->lost_in_other_formats.push_back(std::move(text));
  for (std::string& text : storages.dropped) extras->lost_in_every_format.push_back(std::move(text));
  workbook.kept_from_file = std::move(extras);
}

// What the compound file holds that could not be read is left out of the
// workbook, and so of every save.
void warn_unreadable(const FileStorages& storages) {
  for (const std::string& said : storages.unreadable) log(LogLevel::kWarn, kReaderLogTarget, said);
}

Result<Bytes, XlsError> read_compound(const cfb::CompoundFile& file) {
  std::string_view name;
  if (cfb::cfb_has_stream(file, "/Workbook")) {
    name = "/Workbook";
  } else if (cfb::cfb_has_stream(file, "/Book")) {
    name = "/Book";
  } else if (cfb::cfb_has_stream(file, "/EncryptedPackage") || cfb::cfb_has_stream(file, "/EncryptionInfo")) {
    return Err(XlsError::Encrypted("file is an encrypted OOXML document; decryption is not supported"));
  } else {
    return Err(XlsError::InvalidFormat("no Workbook or Book stream found in CFB"));
  }
  auto stream = cfb::cfb_read_stream(file, name);
  if (!stream) return Err(cfb_failure(stream.error()));
  return std::move(*stream);
}

// Decrypts the stream when its globals start with a FILEPASS record (right
// after the first BOF, where BIFF8 puts it) and the options give a password
// to try. Without one the stream stays as it is and the caller reports the
// protection.
Result<void, XlsError> decrypt_if_protected(Bytes& stream, const crypto::PasswordOpenOptions& options) {
  const std::size_t n = stream.size();
  std::size_t pos = 0;
  bool previous_bof = false;
  while (n - pos >= 4) {
    const std::uint16_t type = le16(stream.data() + pos);
    const std::size_t length = le16(stream.data() + pos + 2);
    if (length > n - pos - 4) return {};
    if (type == kRecordBof) {
      if (previous_bof) return {};
      previous_bof = true;
    } else if (type == kRecordFilePass) {
      break;
    } else if (previous_bof) {
      return {};
    }
    pos += 4 + length;
  }
  if (n - pos < 4) return {};
  if (!options.password && !options.use_default_password) return {};
  auto plain = crypto::decrypt_xls_stream(stream, options);
  if (!plain) {
    if (!options.password && plain.error().kind() == crypto::CryptoError::Kind::IncorrectPassword) {
      return Err(XlsError::Encrypted("workbook is encrypted but no password was supplied"));
    }
    return Err(xls_error_from_crypto(plain.error()));
  }
  stream = std::move(*plain);
  return {};
}

// Where each sheet substream after the globals begins, in stream order; an
// EOF without a substream open is passed over rather than closing the ones
// after it.
std::vector<std::size_t> substream_starts(ByteView stream, std::size_t from) {
  std::vector<std::size_t> out;
  Biff8RecordReader reader(stream, from);
  std::size_t depth = 0;
  while (auto r = reader.next()) {
    if (r->type == kRecordBof) {
      if (depth == 0) out.push_back(r->offset);
      ++depth;
    } else if (r->type == kRecordEof && depth > 0) {
      --depth;
    }
  }
  return out;
}

// Whether a sheet's BOF stands at the offset its BOUNDSHEET record gives.
bool sheet_bof_at(ByteView stream, std::size_t offset) {
  if (offset > stream.size() || stream.size() - offset < 8) return false;
  const std::uint8_t* p = stream.data() + offset;
  return le16(p) == kRecordBof && le16(p + 2) >= 4 && le16(p + 2) <= stream.size() - offset - 4 &&
         le16(p + 6) != kSubstreamGlobals;
}

struct PlannedWorksheet {
  std::size_t index = 0;     // among the worksheets
  std::size_t position = 0;  // among all sheets
};

// The sheets' options words as read, kept where they differ from a new
// sheet's in what the model does not hold.
void attach_sheet_options(const std::vector<std::optional<std::uint16_t>>& options,
                          const std::vector<PlannedWorksheet>& worksheets, core::Workbook& workbook) {
  std::map<std::uint64_t, std::uint16_t> kept;
  for (std::size_t i = 0; i < worksheets.size(); ++i) {
    if (!options[i] || (*options[i] & ~kSheetOptionFitToPage) == kDefaultSheetOptions) continue;
    if (const core::Worksheet* ws = workbook.worksheet(worksheets[i].index)) kept.emplace(ws->id(), *options[i]);
  }
  if (kept.empty()) return;
  auto extras = editable_extras(workbook);
  extras->sheet_options = std::move(kept);
  workbook.kept_from_file = std::move(extras);
}

// What the sheets' windows and links said beyond the model, kept for the
// sheets where it is anything.
void attach_sheet_kept(std::vector<XlsSheetKept>& sheets, const std::vector<PlannedWorksheet>& worksheets,
                       core::Workbook& workbook) {
  std::map<std::uint64_t, XlsSheetKept> kept;
  for (std::size_t i = 0; i < worksheets.size(); ++i) {
    if (sheets[i].says_nothing()) continue;
    if (const core::Worksheet* ws = workbook.worksheet(worksheets[i].index)) {
      kept.emplace(ws->id(), std::move(sheets[i]));
    }
  }
  if (kept.empty()) return;
  auto extras = editable_extras(workbook);
  extras->sheets = std::move(kept);
  workbook.kept_from_file = std::move(extras);
}

// How formulas are written: the workbook's way, and each sheet's where
// names local to a sheet make them differ.
struct Renders {
  formula::FormulaRenderContext book;
  std::vector<formula::FormulaRenderContext> sheets;

  explicit Renders(const WorkbookGlobals& g) : book(render_context_of(g)) {
    if (!has_sheet_local_names(g)) return;
    sheets.reserve(g.sheets.size());
    for (std::size_t j = 0; j < g.sheets.size(); ++j) sheets.push_back(render_context_of(g, j));
  }
  const formula::FormulaRenderContext& of(std::size_t position) const {
    return position < sheets.size() ? sheets[position] : book;
  }
};

// Each sheet begins where its BOUNDSHEET record says; in a file whose
// offset is wrong, the substreams after the globals are paired with the
// sheets in order.
std::vector<std::optional<std::size_t>> sheet_starts(ByteView stream, const WorkbookGlobals& g,
                                                     std::size_t globals_end) {
  std::vector<std::optional<std::size_t>> starts(g.sheets.size());
  std::optional<std::vector<std::size_t>> in_order;
  for (std::size_t j = 0; j < g.sheets.size(); ++j) {
    if (sheet_bof_at(stream, g.sheets[j].stream_offset)) {
      starts[j] = g.sheets[j].stream_offset;
      continue;
    }
    if (!in_order) in_order = substream_starts(stream, globals_end);
    if (j < in_order->size()) starts[j] = (*in_order)[j];
  }
  return starts;
}

void plan_sheets(bridge::WorkbookBuilder& builder, const WorkbookGlobals& g,
                 const std::vector<std::optional<std::size_t>>& starts) {
  for (std::size_t j = 0; j < g.sheets.size(); ++j) {
    const BoundSheetEntry& e = g.sheets[j];
    const std::string source = starts[j] ? std::to_string(*starts[j]) : std::string();
    switch (e.sheet_type) {
      case 0:
        builder.plan_sheet(starts[j] ? bridge::SheetSource::kWorksheet : bridge::SheetSource::kUnresolved, j, source);
        break;
      case 2: builder.plan_sheet(bridge::SheetSource::kChartsheet, j, "chart " + std::to_string(j)); break;
      default: builder.plan_sheet(bridge::SheetSource::kUnsupported, j); break;
    }
  }
}

std::vector<core::NamedRange> defined_names(const WorkbookGlobals& g, const Renders& renders) {
  std::vector<core::NamedRange> names;
  for (const XlsDefinedName& n : g.names) {
    // A "_xlfn." name only stands for a function newer than the format, a
    // function's name defined as an error for the function its formulas
    // call, an "_xlpm." name for a LET parameter: none is a name of the
    // user's, and a save writes it again for the formulas that use it. A
    // procedure of the workbook's macros, defined by their code (by no
    // tokens, or by an error in a name the user sees), is.
    if (formula::is_stand_in_name(n.function, n.vb_procedure || n.procedure, n.hidden, n.function_group, n.name,
                                  n.formula)) {
      continue;
    }
    // A name without a definition is kept as it stands, empty.
    if (n.name.empty()) continue;
    std::string refers_to = defined_name_text(n, n.sheet_index ? renders.of(*n.sheet_index) : renders.book);
    core::NamedRange named;
    named.name = n.builtin ? "_xlnm." + n.name : n.name;
    named.refers_to = std::move(refers_to);
    // Its relative offsets wrap around this file's grid for every use.
    named.legacy_grid = true;
    named.hidden = n.hidden;
    named.function = n.function;
    named.vb_procedure = n.vb_procedure;
    named.xlm = n.procedure && !n.vb_procedure;
    if (n.function_group != 0) named.function_group = n.function_group;
    // A VBA procedure is defined by its code: whatever tokens stand for it
    // define nothing.
    if (named.vb_procedure) named.refers_to.clear();
    if (n.sheet_index) named.sheet_index = *n.sheet_index;
    names.push_back(std::move(named));
  }
  return names;
}

// Adds the sheets of the plan in order; chart sheets get their chart here,
// worksheets are returned to be read.
std::vector<PlannedWorksheet> add_sheets(bridge::WorkbookBuilder& builder, const WorkbookGlobals& g, ByteView stream,
                                         const std::vector<std::optional<std::size_t>>& starts,
                                         const Renders& renders, UnreadKinds& unread,
                                         std::vector<std::string>& not_read) {
  std::vector<PlannedWorksheet> worksheets;
  const std::vector<bridge::PlannedSheet>& plan = builder.plan();
  for (std::size_t j = 0; j < plan.size(); ++j) {
    const BoundSheetEntry& e = g.sheets[j];
    const auto visibility = e.visibility == 1   ? core::SheetVisibility::Hidden
                            : e.visibility == 2 ? core::SheetVisibility::VeryHidden
                                                : core::SheetVisibility::Visible;
    switch (plan[j].kind) {
      case bridge::PlannedKind::kWorksheet:
        worksheets.push_back({builder.add_worksheet(e.name, visibility), j});
        break;
      case bridge::PlannedKind::kChartsheet: {
        const std::size_t index = builder.add_chartsheet(e.name, visibility);
        std::optional<core::Chart> chart;
        if (starts[j]) {
          chart = read_chart_sheet_substream(stream, *starts[j], renders.of(j), unread,
                                             *builder.workbook().chartsheet(index));
        }
        if (chart) {
          builder.workbook().chartsheet(index)->chart = core::ChartBox(std::make_unique<core::Chart>(std::move(*chart)));
        } else {
          log(LogLevel::kWarn, kReaderLogTarget, "chart sheet '" + e.name + "': its chart is not in the file; the sheet keeps its name");
        }
        break;
      }
      case bridge::PlannedKind::kRepeated:
        // Its content is read once, for the first sheet naming it.
        builder.add_worksheet(e.name, visibility);
        log(LogLevel::kWarn, kReaderLogTarget,
            "sheet '" + e.name + "' names the substream that sheet '" + g.sheets[plan[j].first].name +
                "' already holds; left empty");
        break;
      case bridge::PlannedKind::kUnresolved:
        // A worksheet whose substream is not there: its name stays.
        worksheets.push_back({builder.add_worksheet(e.name, visibility), j});
        log(LogLevel::kWarn, kReaderLogTarget, "sheet '" + e.name + "': its substream is not in the file; left empty");
        break;
      case bridge::PlannedKind::kUnsupported: {
        const std::string kind = e.sheet_type == 1   ? std::string("macro sheet")
                                 : e.sheet_type == 6 ? std::string("VBA module")
                                                     : "sheet of type " + std::to_string(e.sheet_type);
        log(LogLevel::kWarn, kReaderLogTarget, "sheet '" + e.name + "' is a " + kind + "; skipped");
        not_read.push_back("'" + e.name + "' (a " + kind + ")");
        break;
      }
    }
  }
  return worksheets;
}

}  // namespace

Result<core::Workbook, XlsError> read_xls_stream(Bytes stream, const crypto::PasswordOpenOptions& options,
                                                 FileStorages* storages) {
  TABVELL_TRY_VOID(decrypt_if_protected(stream, options));
  if (auto protected_error = password_protected_error(stream)) return Err(std::move(*protected_error));
  TABVELL_TRY(read, read_globals(stream));
  const WorkbookGlobals& g = read.globals;

  std::vector<StoredPicture> pictures;
  if (!g.drawing_group.empty()) {
    pictures = parse_drawing_group_records(g.drawing_group);
    share_stored_pictures(pictures);
  }
  const std::vector<core::Style> styles = build_xls_styles(g.style_table);
  const Renders renders(g);
  const std::vector<std::optional<std::size_t>> starts = sheet_starts(stream, g, read.end);

  bridge::WorkbookBuilder builder(kReaderLogTarget);
  builder.set_date_1904(g.date_1904);
  builder.workbook().normal_font = xls_normal_font(g.style_table);
  builder.workbook().external_books = external_books_of(g);
  plan_sheets(builder, g, starts);
  builder.add_defined_names(defined_names(g, renders));
  UnreadKinds unread;
  std::vector<std::string> not_read;
  const std::vector<PlannedWorksheet> worksheets = add_sheets(builder, g, stream, starts, renders, unread, not_read);

  core::Workbook& workbook = builder.workbook();
  std::vector<std::optional<Result<void, XlsError>>> results(worksheets.size());
  std::vector<std::optional<std::uint16_t>> sheet_options(worksheets.size());
  std::vector<XlsSheetKept> sheet_kept(worksheets.size());
  auto read_one = [&](std::size_t i) {
    const std::optional<std::size_t> start = starts[worksheets[i].position];
    if (!start) {
      results[i].emplace();
      return;
    }
    const SheetContext context{g, styles, g.shared_strings.texts, renders.of(worksheets[i].position), pictures, unread,
                               &sheet_options[i], &builder.data_tables(), &sheet_kept[i],
                               storages ? &storages->embedded : nullptr};
    results[i].emplace(read_sheet_substream(stream, *start, context,
                                            filter_database_range(g, worksheets[i].position),
                                            *workbook.worksheet(worksheets[i].index)));
  };
  if (worksheets.size() > 1) {
    tbb::parallel_for(std::size_t{0}, worksheets.size(), read_one);
  } else if (worksheets.size() == 1) {
    read_one(0);
  }
  for (auto& r : results) {
    if (!*r) return Err(std::move(*r).error());
  }

  // The active tab counts every sheet; the model's active sheet counts
  // worksheets only.
  for (std::size_t i = 0; i < worksheets.size(); ++i) {
    if (worksheets[i].position == g.active_tab) workbook.active_sheet = worksheets[i].index;
  }
  if (g.protect || g.window_protect || g.password_hash) {
    core::WorkbookProtection protection;
    protection.structure = g.protect;
    protection.windows = g.window_protect;
    protection.password_hash = g.password_hash;
    builder.set_protection(protection);
    workbook.settings.is_protected = g.protect;
    workbook.settings.protection_password_hash = g.password_hash;
  }
  auto finished = builder.finish(true);
  if (!finished) return Err(XlsError::Core(std::move(finished).error()));
  core::Workbook book = std::move(builder).take();
  attach_sheet_options(sheet_options, worksheets, book);
  attach_kept_objects(sheet_kept, storages, book);
  attach_sheet_kept(sheet_kept, worksheets, book);
  if (!not_read.empty()) {
    auto extras = editable_extras(book);
    extras->sheets_not_read = std::move(not_read);
    book.kept_from_file = std::move(extras);
  }
  // What the open simplified, every save says again: it writes what was read.
  if (std::vector<std::string> simplified = unread.simplified(); !simplified.empty()) {
    auto extras = editable_extras(book);
    for (const std::string& text : simplified) {
      extras->lost_in_every_format.push_back("what the open of the XLS file did not read, no save writes: " + text);
    }
    book.kept_from_file = std::move(extras);
  }
  if (storages) {
    warn_unreadable(*storages);
    attach_vba_project(*storages, g, book);
    attach_file_entries(*storages, book);
    attach_properties(*storages, book);
  }
  return book;
}

Result<core::Workbook, XlsError> read_xls_bytes(ByteView file, const crypto::PasswordOpenOptions& options) {
  if (auto older = older_biff_stream(file)) return Err(std::move(*older));
  Bytes stream;
  FileStorages storages;
  {
    auto cf = cfb::read_compound_file(file);
    if (!cf) return Err(cfb_failure(cf.error()));
    TABVELL_TRY(s, read_compound(*cf));
    stream = std::move(s);
    storages = file_storages(*cf);
  }
  return read_xls_stream(std::move(stream), options, &storages);
}

Result<core::Workbook, XlsError> read_xls_file(const std::string& path, const crypto::PasswordOpenOptions& options) {
  Bytes stream;
  FileStorages storages;
  {
    auto cf = cfb::read_compound_file_at(path);
    if (!cf) {
      if (cf.error().kind() == cfb::CfbError::Kind::InvalidFormat) {
        std::uint8_t head[8] = {};
        std::size_t got = 0;
        if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
          got = std::fread(head, 1, sizeof head, f);
          std::fclose(f);
        }
        if (auto older = older_biff_stream(ByteView(head, got))) return Err(std::move(*older));
      }
      return Err(cfb_failure(cf.error()));
    }
    TABVELL_TRY(s, read_compound(*cf));
    stream = std::move(s);
    storages = file_storages(*cf);
  }
  return read_xls_stream(std::move(stream), options, &storages);
}

}  // namespace tabvell::xls

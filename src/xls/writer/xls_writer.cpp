#include "xls/writer/xls_writer.h"

#include "xls/kept_from_file.h"
#include "xls/property_sets.h"

#include <algorithm>
#include <set>
#include <string>

#include "base/log.h"
#include "cfb/builder.h"
#include "cfb/storage_file.h"
#include "core/drawing/sheet_drawings.h"
#include "core/table.h"
#include "xls/biff/records.h"
#include "xls/writer/chart_substream.h"
#include "xls/writer/drawing_objects.h"
#include "xls/writer/globals.h"
#include "xls/writer/sheet_writer.h"
#include "xls/writer/write_context.h"

namespace tabvell::xls {

namespace {

// The charts of a drawing tree that have no XLS form.
std::size_t count_charts_left_out(const std::vector<core::Drawing>& drawings) {
  std::size_t n = 0;
  for (const core::Drawing& d : drawings) {
    if (d.kind() == core::DrawingKind::ChartEx || (d.kind() == core::DrawingKind::Chart && !xls_chart(d))) ++n;
    if (const core::DrawingGroup* g = d.group()) n += count_charts_left_out(g->children);
  }
  return n;
}

// ChartEx charts and charts of kinds BIFF8 does not draw have no form in
// the files written here, on a worksheet or a chart sheet, nor have charts
// placed past the BIFF8 grid: say so once, rather than let them vanish
// unnoticed.
void warn_about_charts(const XlsWriteContext& ctx) {
  const core::Workbook& workbook = *ctx.workbook;
  std::size_t charts = ctx.drawings.charts_outside;
  for (const core::Worksheet& ws : workbook.worksheets()) charts += count_charts_left_out(ws.drawings().items());
  std::size_t sheets = 0;
  for (std::size_t c = 0; c < workbook.chartsheets().size(); ++c) sheets += xls_chartsheet_chart(workbook, c) ? 0 : 1;
  if (charts == 0 && sheets == 0) return;
  TABVELL_LOG(LogLevel::kWarn, kXlsWriterLogTarget,
              std::to_string(sheets) + " chart sheets and " + std::to_string(charts) +
                  " charts in worksheets are not written: XLS files written here hold no chartEx charts, no "
                  "charts of a kind BIFF8 does not draw and no charts past its grid");
}

// Drawings past the 65,535 objects a sheet holds, or placed past the grid,
// are not written.
void warn_about_objects(const XlsWriteContext& ctx) {
  if (ctx.drawings.objects_over_limit != 0) {
    TABVELL_LOG(LogLevel::kWarn, kXlsWriterLogTarget,
                std::to_string(ctx.drawings.objects_over_limit) +
                    " drawing objects (notes, pictures, shapes, controls) are not written: an XLS sheet holds at "
                    "most 65535");
  }
  if (ctx.drawings.drawings_outside != 0) {
    TABVELL_LOG(LogLevel::kWarn, kXlsWriterLogTarget,
                std::to_string(ctx.drawings.drawings_outside) +
                    " drawing objects (pictures, shapes, groups, controls) placed past row 65536 or column 256 are "
                    "not written: an XLS sheet has no place for them");
  }
  if (ctx.drawings.documents_unwritable != 0) {
    TABVELL_LOG(LogLevel::kWarn, kXlsWriterLogTarget,
                std::to_string(ctx.drawings.documents_unwritable) +
                    " embedded documents whose storage is damaged are saved as their pictures alone");
  }
  if (ctx.drawings.control_links_dropped != 0) {
    TABVELL_LOG(LogLevel::kWarn, kXlsWriterLogTarget,
                std::to_string(ctx.drawings.control_links_dropped) +
                    " links of ActiveX controls to cells are not written: they name a cell or range no XLS "
                    "formula of this workbook can express");
  }
  if (ctx.drawings.controls_unwritable != 0) {
    std::string faults;
    for (const std::string& f : ctx.drawings.control_faults) faults += (faults.empty() ? "" : "; ") + f;
    TABVELL_LOG(LogLevel::kWarn, kXlsWriterLogTarget,
                std::to_string(ctx.drawings.controls_unwritable) +
                    " drawing objects holding form controls XLS cannot hold are not written: " + faults);
  }
}

// The drawings of a drawing tree kept as read from a package.
std::size_t count_kept_as_read(const std::vector<core::Drawing>& drawings) {
  std::size_t n = 0;
  for (const core::Drawing& d : drawings) {
    if (d.kind() == core::DrawingKind::Raw) ++n;
    if (const core::DrawingGroup* g = d.group()) n += count_kept_as_read(g->children);
  }
  return n;
}

// Drawings a package's reader kept as read (the faces of its embedded
// objects and ActiveX controls, anchors of kinds no model holds) are
// markup of that format, which an XLS file has no place for.
void warn_about_kept_drawings(const core::Workbook& workbook) {
  std::size_t n = 0;
  for (const core::Worksheet& ws : workbook.worksheets()) n += count_kept_as_read(ws.drawings().items());
  if (n == 0) return;
  TABVELL_LOG(LogLevel::kWarn, kXlsWriterLogTarget,
              std::to_string(n) +
                  " drawings kept as read from a package (the faces of embedded objects and ActiveX controls, "
                  "anchors of kinds the workbook holds no model of) are not written: an XLS file has no form for "
                  "them");
}

// Shapes of a kind OfficeArt has no shape type for are drawn as rectangles.
void warn_about_shapes(const XlsWriteContext& ctx) {
  const std::set<std::string>& kinds = ctx.drawings.shapes_as_rectangles;
  if (kinds.empty()) return;
  std::string names;
  for (const std::string& k : kinds) names += (names.empty() ? "" : ", ") + k;
  TABVELL_LOG(LogLevel::kWarn, kXlsWriterLogTarget,
              "shapes of kinds XLS files have no shape type for are written as rectangles, keeping their place, "
              "text and fill: " + names);
}

// Tables (list objects) have no form in the files written here either: their
// cells are written, their table definitions are not.
void warn_about_tables(const core::Workbook& workbook) {
  std::size_t tables = 0;
  for (const core::Worksheet& ws : workbook.worksheets()) tables += ws.tables().size();
  if (tables == 0) return;
  TABVELL_LOG(LogLevel::kWarn, kXlsWriterLogTarget,
              std::to_string(tables) +
                  " tables are not written: XLS files written here keep their cells but not the tables");
}

}  // namespace

namespace {

// The workbook stream, and into `parts` (when given) the storages of the
// embedded documents its pictures are the faces of.
Result<Bytes, XlsError> write_stream(const core::Workbook& workbook, FileParts* parts) {
  if (workbook.worksheet_count() == 0) {
    return Err(XlsError::InvalidFormat("workbook must have at least one worksheet"));
  }
  XlsWriteContext ctx(workbook);
  TABVELL_TRY_VOID(build_write_context(ctx));
  warn_about_charts(ctx);
  warn_about_objects(ctx);
  warn_about_shapes(ctx);
  warn_about_tables(workbook);
  warn_about_kept_drawings(workbook);
  // The stream is built in one buffer, sized at once for the cell records
  // (a NUMBER record, the longest common one, takes 18 bytes): a large sheet
  // is then not copied again each time the buffer would double. Cells past
  // the format's grid are not written, so they are not counted.
  constexpr std::uint64_t kCellRecordBytes = 18;
  constexpr std::uint64_t kGridCells = std::uint64_t{kXlsLastRow + 1} * (kXlsLastColumn + 1);
  std::uint64_t expected = 64 * 1024;
  for (const core::Worksheet& sheet : workbook.worksheets()) {
    expected += std::min(sheet.cells().cell_count(), kGridCells) * kCellRecordBytes;
  }
  Bytes out;
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(expected, std::uint64_t{1} << 31)));
  TABVELL_TRY_VOID(write_globals(ctx, out));
  std::vector<std::size_t> bof_offsets;
  bof_offsets.reserve(ctx.tabs.size());
  for (const core::SheetSlot& slot : ctx.tabs) {
    bof_offsets.push_back(out.size());
    if (slot.slot_type == core::SheetKind::Worksheet) {
      TABVELL_TRY_VOID(write_sheet(ctx, slot.index, out));
    } else {
      TABVELL_TRY_VOID(write_chart_sheet(ctx, slot.index, out));
    }
  }
  // Each BOUNDSHEET names where its substream starts.
  for (std::size_t i = 0; i < bof_offsets.size() && i < ctx.boundsheet_offsets.size(); ++i) {
    const std::size_t at = ctx.boundsheet_offsets[i];
    const auto v = static_cast<std::uint32_t>(bof_offsets[i]);
    for (int k = 0; k < 4; ++k) out[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
  }
  if (parts) {
    for (auto& [name, storage] : ctx.drawings.embedded_storages) parts->storages.emplace_back("/" + name, storage);
  }
  return out;
}

}  // namespace

Result<Bytes, XlsError> write_biff8_workbook(const core::Workbook& workbook) { return write_stream(workbook, nullptr); }

namespace {

// The summary-information streams of the workbook: as its file held them
// while its properties are those read from them, else made from the
// properties (none when there are none); and the storages it keeps from its
// XLS file.
FileParts file_parts(const core::Workbook& workbook) {
  FileParts parts;
  const auto* kept = dynamic_cast<const XlsKeptFromFile*>(workbook.kept_from_file.get());
  parts.properties = kept && kept->read == workbook.properties ? std::pair{kept->summary, kept->document_summary}
                                                               : write_document_properties(workbook.properties);
  if (kept && kept->vba_project.size() != 0) parts.storages.emplace_back(kVbaProjectStorage, kept->vba_project);
  if (kept && kept->controls_stream.size() != 0) parts.streams.emplace_back(kControlsStream, kept->controls_stream);
  if (kept) {
    for (const XlsFileEntry& e : kept->file_entries) {
      (e.storage ? parts.storages : parts.streams).emplace_back("/" + e.name, e.bytes);
    }
  }
  return parts;
}

}  // namespace

Result<Bytes, XlsError> write_workbook_cfb(Bytes stream, FileParts parts) {
  cfb::CfbBuilder builder;
  // A compound file the builder refuses (too large) is a workbook that does
  // not fit the format.
  auto to_xls = [](const cfb::CfbError& e) {
    return XlsError::Io(e.message()).with_code(e.code() == ErrorCode::Io ? ErrorCode::Io : ErrorCode::Model);
  };
  if (auto r = cfb::cfb_add_stream(builder, "/Workbook", std::move(stream)); !r) return Err(to_xls(r.error()));
  for (auto [name, bytes] : {std::pair{kSummaryInformationStream, &parts.properties.first},
                             std::pair{kDocumentSummaryInformationStream, &parts.properties.second}}) {
    if (bytes->empty()) continue;
    if (auto r = cfb::cfb_add_stream(builder, name, std::move(*bytes)); !r) return Err(to_xls(r.error()));
  }
  for (const auto& [path, bytes] : parts.streams) {
    const std::string_view view = bytes.view();
    if (auto r = cfb::cfb_add_stream(builder, path, Bytes(view.begin(), view.end())); !r) return Err(to_xls(r.error()));
  }
  for (const auto& [path, file] : parts.storages) {
    const std::string_view view = file.view();
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(view.data()), view.size());
    if (auto r = cfb::cfb_add_storage_file(builder, path, bytes); !r) return Err(to_xls(r.error()));
  }
  auto bytes = cfb::cfb_build(std::move(builder));
  if (!bytes) return Err(to_xls(bytes.error()));
  return std::move(*bytes);
}

namespace {

// The writer's InvalidFormat names a value no record can hold: the workbook
// does not fit the format, which is no damage of any file.
Result<Bytes, XlsError> workbook_stream(const core::Workbook& workbook, FileParts& parts) {
  auto stream = write_stream(workbook, &parts);
  if (!stream && stream.error().kind() == XlsError::Kind::InvalidFormat) {
    return Err(std::move(stream).error().with_code(ErrorCode::Model));
  }
  return stream;
}

}  // namespace

Result<Bytes, XlsError> build_xls_file(const core::Workbook& workbook) {
  FileParts parts = file_parts(workbook);
  TABVELL_TRY(stream, workbook_stream(workbook, parts));
  return write_workbook_cfb(std::move(stream), std::move(parts));
}

Result<Bytes, XlsError> build_encrypted_xls_file(const core::Workbook& workbook, std::string_view password,
                                                 crypto::XlsEncryptionMethod method) {
  Bytes encrypted;
  FileParts parts = file_parts(workbook);
  {
    TABVELL_TRY(stream, workbook_stream(workbook, parts));
    auto e = crypto::encrypt_xls_stream(stream, password, method);
    if (!e) return Err(xls_error_from_crypto(e.error()));
    encrypted = std::move(*e);
  }
  return write_workbook_cfb(std::move(encrypted), std::move(parts));
}

}  // namespace tabvell::xls

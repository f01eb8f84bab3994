#include "xls/reader/sheet_reader.h"

#include "base/log.h"
#include "xls/biff/chart_records.h"
#include "xls/biff/records.h"
#include "xls/reader/cell_runs.h"
#include "xls/reader/sheet_reader_impl.h"

namespace tabvell::xls {
namespace {

// How deep substreams nest inside a sheet: the sheet, its charts, and the
// charts those charts hold in their own drawings, a few levels down.
constexpr std::size_t kMaxChartNesting = 8;

}  // namespace

void UnreadKinds::note(Kind kind, const std::string& message) {
  if (logged_[kind].exchange(true)) return;
  messages_[kind] = message;
  log(LogLevel::kWarn, kReaderLogTarget, message);
}

std::vector<std::string> UnreadKinds::simplified() const {
  std::vector<std::string> out;
  for (const Kind kind : {kChartTypes, kChartExtraTrendlines, kChartErrorBarDirections, kChartCustomErrorBars,
                          kChartBubbleSizes, kChartAxisScaling, kLinkedPictures, kDocumentsWithoutStorage}) {
    if (logged_[kind].load()) out.push_back(messages_[kind]);
  }
  return out;
}

Result<void, XlsError> read_sheet_substream(ByteView stream, std::size_t offset, const SheetContext& context,
                                            std::optional<core::CellRange> filter_range, core::Worksheet& worksheet) {
  detail::SheetReader sheet(context, filter_range, worksheet);
  // A large sheet's plain cells, decoded ahead on the worker pool.
  detail::CellRuns runs = detail::read_cell_runs(stream, offset, context);
  Biff8RecordReader reader(stream, offset);
  (void)reader.next();  // the sheet's own BOF
  std::size_t depth = 1;
  for (;;) {
    // A run is taken where the loop would read its first record at the
    // sheet's own level; one the loop has passed (inside a chart's
    // substream, or behind a record it began before) is read record by
    // record instead.
    if (depth != 1) {
      runs.drop_before(reader.position());
    } else if (const std::optional<detail::CellRun> run = runs.take_at(reader.position())) {
      sheet.store_cell_run(*run);
      reader = Biff8RecordReader(stream, run->end);
      sheet.set_source_bytes(run->end - offset);
      continue;
    }
    const std::optional<Biff8Record> r = reader.next();
    if (!r) break;
    if (r->type == kRecordBof) {
      // Only charts nest inside a sheet; any other BOF starts the next
      // substream, whose sheet lost its EOF.
      if (r->body.size() >= 4 && le16(r->body.data() + 2) != kSubstreamChart) break;
      if (++depth <= kMaxChartNesting) {
        sheet.begin_chart();
      } else {
        context.unread.note(UnreadKinds::kCharts, "charts nested inside other charts more than " +
                                                      std::to_string(kMaxChartNesting - 2) +
                                                      " levels deep are not read, nor what they hold");
      }
      continue;
    }
    if (r->type == kRecordEof) {
      if (depth >= 2 && depth <= kMaxChartNesting) sheet.end_chart();
      if (--depth == 0) break;
      continue;
    }
    if (depth != 1) {
      if (depth <= kMaxChartNesting) sheet.chart_record(r->type, r->body, r->continue_offsets);
      continue;
    }
    sheet.set_source_bytes(reader.position() - offset);
    if (auto done = sheet.record(r->type, r->body, r->continue_offsets); !done) {
      return Err(std::move(done).error().at(record_place(r->type, r->offset, "sheet '" + worksheet.name + "'")));
    }
  }
  if (reader.truncated()) return Err(reader.truncation_error("sheet '" + worksheet.name + "'"));
  sheet.end_open_charts();
  return sheet.finish();
}

}  // namespace tabvell::xls

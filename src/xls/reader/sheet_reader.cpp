#include "xls/reader/sheet_reader.h"

#include "base/log.h"
#include "xls/biff/chart_records.h"
#include "xls/biff/records.h"
#include "xls/reader/sheet_reader_impl.h"

namespace tabvell::xls {

void UnreadKinds::note(Kind kind, const std::string& message) {
  if (logged_[kind].exchange(true)) return;
  log(LogLevel::kWarn, kReaderLogTarget, message);
}

Result<void, XlsError> read_sheet_substream(ByteView stream, std::size_t offset, const SheetContext& context,
                                            std::optional<core::CellRange> filter_range, core::Worksheet& worksheet) {
  detail::SheetReader sheet(context, filter_range, worksheet);
  Biff8RecordReader reader(stream, offset);
  (void)reader.next();  // the sheet's own BOF
  std::size_t depth = 1;
  while (auto r = reader.next()) {
    if (r->type == kRecordBof) {
      // Only charts nest inside a sheet; any other BOF starts the next
      // substream, whose sheet lost its EOF.
      if (r->body.size() >= 4 && le16(r->body.data() + 2) != kSubstreamChart) break;
      if (++depth == 2) sheet.begin_chart();
      continue;
    }
    if (r->type == kRecordEof) {
      if (--depth == 0) break;
      if (depth == 1) sheet.end_chart();
      continue;
    }
    if (depth == 2) sheet.chart_record(r->type, r->body);
    if (depth != 1) continue;
    sheet.set_source_bytes(reader.position() - offset);
    TABVELL_TRY_VOID(sheet.record(r->type, r->body, r->continue_offsets));
  }
  if (reader.truncated()) return Err(XlsError::Io("failed to fill whole buffer"));
  // A chart whose EOF is missing keeps what its records said.
  if (depth >= 2) sheet.end_chart();
  return sheet.finish();
}

}  // namespace tabvell::xls

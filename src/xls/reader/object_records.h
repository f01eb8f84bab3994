// The drawing-object records of a sheet as the record loop collects them:
// the OfficeArt bytes of its MSODRAWING records, the OBJ records in order,
// the texts of TXO records by object id, the NOTE records, the charts
// embedded after their OBJ records and the drawing objects those charts
// hold in drawings of their own (each collected the same way). They are
// assembled into drawings once the sheet's last record is read.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/drawing/chart.h"
#include "core/drawing/drawing_anchor.h"
#include "core/rich_text.h"
#include "core/style.h"
#include "xls/biff/biff_bytes.h"
#include "xls/biff/styles.h"

namespace tabvell::xls {

// The text of a text box, note or control (a TXO record and its CONTINUE
// parts).
struct ObjectText {
  std::vector<core::RichTextRun> runs;
  std::optional<core::VerticalAlignment> vertical;
  std::optional<core::HorizontalAlignment> horizontal;
};

struct NoteRecord {
  std::string author;
  std::uint32_t row = 0;
  std::uint16_t col = 0;
  std::uint16_t object_id = 0;
  bool shown = false;
};

// The NOTE records by the object id that ties each to its note object,
// each taken once.
class NoteTable {
 public:
  explicit NoteTable(std::span<const NoteRecord> notes);
  // The first NOTE of the object not taken yet, taken now; null when none.
  const NoteRecord* take(std::uint16_t object_id);
  // The NOTEs never taken, in record order.
  std::vector<const NoteRecord*> untaken() const;

 private:
  std::span<const NoteRecord> notes_;
  std::vector<bool> taken_;
  // Per object id: its NOTEs in record order, and how many are taken.
  std::unordered_map<std::uint16_t, std::pair<std::vector<std::size_t>, std::size_t>> by_id_;
};

struct SheetObjects {
  Bytes drawing;  // the MSODRAWING bodies, joined
  std::vector<Bytes> objs;
  // For each OBJ, how many bytes of `drawing` came before it: a shape's OBJ
  // follows the MSODRAWING record that ends with the shape's client data.
  std::vector<std::size_t> obj_offsets;
  std::map<std::uint16_t, ObjectText> texts;
  std::vector<NoteRecord> notes;
  // The charts of the chart substreams that follow chart OBJ records, by
  // the index of their OBJ record in `objs`.
  std::map<std::size_t, core::Chart> charts;
  // The objects drawn inside those charts (text boxes, pictures, groups,
  // charts ...), by the index of the chart's OBJ record.
  std::map<std::size_t, std::unique_ptr<SheetObjects>> in_charts;
  // The box each of those charts gives itself in its CHART record, by the
  // same index.
  std::map<std::size_t, core::AbsoluteAnchor> chart_frames;
  // The object id of the last OBJ, which the next TXO belongs to.
  std::optional<std::uint16_t> txo_owner;

  void msodrawing(ByteView body);
  // `continues`: where the record's CONTINUE parts begin in the body. Some
  // writers go on with the sheet's drawing data in CONTINUE records after
  // an OBJ or after a TXO's own text and runs, where others write
  // MSODRAWING records: that data joins `drawing`.
  void obj(ByteView body, std::span<const std::uint32_t> continues);
  void note(ByteView body);
  void txo(ByteView body, std::span<const std::uint32_t> continues, const XlsStyleTable& styles);
  bool empty() const { return drawing.empty() && objs.empty() && notes.empty(); }
};

// How many bytes of a TXO record's joined body are its own: the record,
// the CONTINUE parts its text length takes (each part begins with its
// option byte) and those its run bytes take. The parts after them are
// another record's data; the whole body when the counts are not met.
std::size_t txo_extent(ByteView body, std::span<const std::uint32_t> continues);

// A TXO record's text, or none when its text or runs do not fit.
std::optional<ObjectText> parse_txo(ByteView body, std::span<const std::uint32_t> continues,
                                    const XlsStyleTable& styles);

}  // namespace tabvell::xls

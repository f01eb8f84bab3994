// The drawings of a sheet, assembled after its last record from the shapes
// of its MSODRAWING records, its OBJ, TXO and NOTE records and the
// workbook's pictures.
#include "base/log.h"
#include "xls/reader/shape_tree.h"
#include "xls/reader/sheet_reader_impl.h"

namespace tabvell::xls::detail {

void SheetReader::assemble_drawings() {
  std::vector<EscherShape> shapes;
  std::size_t budget = 1'000'000;
  parse_officeart_shapes(objects_.drawing, 0, shapes, budget);
  if (shapes.empty() && objects_.notes.empty()) return;
  log(LogLevel::kWarn, kReaderLogTarget,
      "Sheet '" + ws_.name + "': its drawing objects (pictures, shapes, notes, controls) are not read");
}

}  // namespace tabvell::xls::detail

// What a legacy workbook's compound file holds beside its workbook stream
// that a read keeps for a later save: the summary-information streams, the
// VBA project's storage, the stream of the ActiveX controls' data and the
// storages of embedded documents. Taken out of the file before the stream is
// read, so that the file itself is not held while the sheets are read.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "cfb/compound_file.h"
#include "core/drawing/image.h"
#include "xls/biff/biff_bytes.h"

namespace tabvell::xls {

struct FileStorages {
  // The summary-information streams as read; a stream that opens with no
  // property set's byte-order mark (damaged, or encrypted) is left out.
  Bytes summary, document_summary;
  // The "_VBA_PROJECT_CUR" storage as a compound file of its own; empty
  // when the file has none (or it could not be read: see `unreadable`).
  core::SharedBytes vba_project;
  // What the file holds that could not be read, each as the words that
  // name it ("the workbook's VBA project (...)").
  std::vector<std::string> unreadable;
};

FileStorages file_storages(const cfb::CompoundFile& file);

}  // namespace tabvell::xls

// What a legacy workbook's compound file holds beside its workbook stream
// that a read keeps for a later save: the summary-information streams, the
// VBA project's storage, the stream of the ActiveX controls' data and the
// storages of embedded documents. Taken out of the file before the stream is
// read, so that the file itself is not held while the sheets are read.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "cfb/compound_file.h"
#include "core/drawing/image.h"
#include "xls/biff/biff_bytes.h"
#include "xls/kept_from_file.h"

namespace tabvell::xls {

struct EmbeddedStorage {
  core::SharedBytes storage;
  std::string prog_id;
};
using EmbeddedStorages = std::map<std::string, EmbeddedStorage>;

struct FileStorages {
  // The summary-information streams as read; a stream that opens with no
  // property set's byte-order mark (damaged, or encrypted) is left out.
  Bytes summary, document_summary;
  // The "_VBA_PROJECT_CUR" storage as a compound file of its own; empty
  // when the file has none (or it could not be read: see `unreadable`).
  core::SharedBytes vba_project;
  // The storages of embedded documents ("MBD0001A2B3", the name in upper
  // case), each as a compound file of its own, with the ProgID its
  // CompObj stream gives (empty when it gives none).
  EmbeddedStorages embedded;
  // The stream the ActiveX controls keep their data in ("Ctls").
  core::SharedBytes controls;
  // The other streams and storages of the root (the data of other programs,
  // custom XML, the signature of the VBA project, ...), each as read (a
  // storage as a compound file of its own), which an XLS save writes again.
  std::vector<XlsFileEntry> others;
  // What of the file no save writes (a document's signature, which no
  // longer holds for the workbook saved anew; pivot table caches without
  // their tables; ...), each as the warning that names it.
  std::vector<std::string> dropped;
  // The words a save in another format says of what the XLS save alone
  // writes again of the above.
  std::vector<std::string> lost_in_other_formats;
  // What the file holds that could not be read, each as the warning that
  // names it ("the workbook's VBA project (...) could not be read: ..."),
  // the entries that fail for one reason in one warning.
  std::vector<std::string> unreadable;
};

FileStorages file_storages(const cfb::CompoundFile& file);

// The ProgID a CompObj stream names; empty when it names none.
std::string comp_obj_prog_id(ByteView stream);


}  // namespace tabvell::xls

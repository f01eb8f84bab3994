#include "xls/reader/file_storages.h"

#include <string_view>
#include <utility>

#include "cfb/storage_file.h"
#include "xls/kept_from_file.h"
#include "xls/property_sets.h"

namespace tabvell::xls {
namespace {

Bytes property_stream(const cfb::CompoundFile& file, std::string_view name) {
  if (!cfb::cfb_has_stream(file, name)) return Bytes();
  auto bytes = cfb::cfb_read_stream(file, name);
  if (!bytes || bytes->size() < 2 || le16(bytes->data()) != 0xFFFE) return Bytes();
  return std::move(*bytes);
}

core::SharedBytes as_shared(const Bytes& bytes) {
  return core::SharedBytes(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

FileStorages file_storages(const cfb::CompoundFile& file) {
  FileStorages out;
  out.summary = property_stream(file, kSummaryInformationStream);
  out.document_summary = property_stream(file, kDocumentSummaryInformationStream);
  if (const auto vba = cfb::cfb_find_entry(file.entries, kVbaProjectStorage);
      vba && file.entries[*vba].object_type == cfb::kEntryStorage) {
    if (auto bytes = cfb::cfb_storage_file(file, *vba)) {
      out.vba_project = as_shared(*bytes);
    } else {
      out.unreadable.push_back("the workbook's VBA project (" + bytes.error().message() + ")");
    }
  }
  return out;
}

}  // namespace tabvell::xls

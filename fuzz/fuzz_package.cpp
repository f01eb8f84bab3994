// libFuzzer target for the package layer: opens mutated packages from bytes
// and walks them as a loader would (workbook location, the relationships of
// every part, every part read in chunks, content-type checks), in lenient and
// strict mode. The first byte picks how the rest is used:
//   bit 0 clear: the bytes are the zip archive itself (its directory, names
//                and compressed data are mutated directly);
//   bit 0 set:   the bytes are entries "name\0content\0name\0content...",
//                stored in a well-formed zip, so that the content-types and
//                relationships XML and the item names are mutated;
//   bit 1:       strict mode;
//   bit 3:       the whole XLSX loader also reads the package (its sheets,
//                shared strings, styles and the rest), as an open would.
// Invariants: nothing crashes, every error has a display text, every part
// read stays within the read limits, and the loader gives a workbook or an
// error with a display text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "../tests/cpp/opc/opc_test_util.h"
#include "opc/package.h"
#include "opc/workbook_locator.h"
#include "opc/manifest.h"
#include "xlsx/reader/loader.h"

namespace {

using namespace tabvell::opc;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

template <class T>
void check_error(const PackageResult<T>& r) {
  if (!r) check(!r.error().display().empty() && !r.error().text().empty());
}

constexpr std::uint64_t kLimit = 8u << 20;

void walk(std::string_view zip, bool strict) {
  ReadLimits limits;
  limits.max_part_bytes = kLimit;
  limits.ratio_floor = 1u << 20;
  auto pkg = open_package(ByteSource::borrowed(zip), strict, limits);
  check_error(pkg);
  if (!pkg) return;
  check_error(locate_workbook_part(*pkg));
  check_error(read_part_relationships(*pkg, nullptr, true));
  std::vector<PartName> names;
  for (const auto& [name, items] : pkg->parts) names.push_back(name);
  char buf[1024];
  for (const PartName& name : names) {
    auto rels = relationships_for_path(*pkg, name.zip_path());
    check_error(rels);
    if (rels) {
      for (const Relationship& rel : (*rels)->relationships) {
        check(find_relationship_by_id(**rels, rel.id) != nullptr);
        auto target = part_for_relationship(*pkg, rel);
        check_error(target);
      }
    }
    check_error(check_part_content_type(*pkg, name, "application/xml"));
    auto stream = find_part(*pkg, name);
    check_error(stream);
    if (!stream) continue;
    for (;;) {
      auto got = stream->read(buf, sizeof buf);
      check_error(got);
      if (!got || *got == 0) break;
      check(stream->bytes_read() <= kLimit + sizeof buf);
    }
  }
  for (const PackageDiagnostic& d : into_diagnostics(std::move(*pkg))) check(!d.message.empty());
}

// The names and texts also go through the manifest and the resolver.
void manifest(const test::Entries& entries) {
  auto m = manifest_new();
  check(m.has_value());
  for (const auto& [name, content] : entries) {
    check_error(manifest_add_part(*m, name, "application/xml"));
    check_error(resolve_target_zip_path(name, content));
    check_error(add_emitted_relationship(*m, name, content, "t", content, false));
    check_error(add_preserved_relationship(*m, std::nullopt, name, "t", content, false));
  }
  auto writer = ZipWriter::to_memory();
  check(writer.has_value());
  check_error(write_content_types_xml(*writer, "[Content_Types].xml", *m));
  check_error(write_relationship_parts(*m, *writer));
}

}  // namespace

// The package as a workbook: loaded whole, the parts inflated within the
// loader's own limits.
void load(std::string_view zip, bool strict) {
  auto loaded = tabvell::xlsx::load_xlsx_workbook(ByteSource::borrowed(zip), strict);
  if (!loaded) {
    check(!loaded.error().display().empty());
    return;
  }
  check(strict || loaded->workbook.worksheet_count() + loaded->workbook.chartsheets().size() > 0);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const bool strict = (mode & 2) != 0;
  if ((mode & 1) == 0) {
    walk(rest, strict);
    if (mode & 8) load(rest, strict);
    return 0;
  }
  test::Entries entries;
  std::size_t at = 0;
  while (at <= rest.size() && entries.size() < 64) {
    std::size_t end = rest.find('\0', at);
    const std::string name(rest.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) {
      entries.emplace_back(name, "");
      break;
    }
    at = end + 1;
    end = rest.find('\0', at);
    const std::string content(rest.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    entries.emplace_back(name, content);
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  const std::string zip = test::raw_zip(entries);
  walk(zip, strict);
  if (mode & 4) manifest(entries);
  if (mode & 8) load(zip, strict);
  return 0;
}

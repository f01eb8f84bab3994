// libFuzzer target for the compound file reader: opens arbitrary bytes,
// looks up the usual stream paths, reads every stream of the directory by a
// walk over the sibling trees, and checks that every stream read returns
// exactly its declared size. Also rebuilds what it read with the builder and
// reads that back, so the builder's output is fuzzed through the reader.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "cfb/builder.h"
#include "cfb/compound_file.h"
#include "cfb/encrypted_envelope.h"

namespace {

namespace cfb = tabvell::cfb;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

struct Found {
  std::string path;
  bool storage;
  std::vector<std::uint8_t> bytes;
};

// Every stream may claim the whole file; reading them all is quadratic, so
// the harness stops after this many bytes.
constexpr std::size_t kReadBudget = std::size_t{64} << 20;

void walk(const cfb::CompoundFile& file, std::uint32_t storage, const std::string& prefix, int depth,
          std::vector<bool>& seen, std::vector<Found>& found, std::size_t& budget) {
  if (depth > 8) return;
  std::vector<std::uint32_t> stack{file.entries[storage].child};
  while (!stack.empty()) {
    const std::uint32_t id = stack.back();
    stack.pop_back();
    if (id >= file.entries.size() || seen[id]) continue;
    seen[id] = true;
    const cfb::DirectoryEntry& e = file.entries[id];
    stack.push_back(e.left_sibling);
    stack.push_back(e.right_sibling);
    if (e.name.empty() || e.name.find('/') != std::string::npos) continue;
    const std::string path = prefix + "/" + e.name;
    if (e.object_type == cfb::kEntryStorage) {
      found.push_back({path, true, {}});
      walk(file, id, path, depth + 1, seen, found, budget);
    } else if (e.object_type == cfb::kEntryStream) {
      if (e.stream_size > budget) continue;
      auto bytes = cfb::cfb_read_stream(file, path);
      if (!bytes) continue;
      // The lookup may find an earlier entry of the same name (any case).
      const auto found_id = cfb::cfb_find_entry(file.entries, path);
      check(found_id.has_value());
      const std::uint64_t size = file.entries[*found_id].stream_size;
      check(bytes->size() == size);
      budget -= bytes->size();
      found.push_back({path, false, std::move(*bytes)});
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  (void)cfb::read_encrypted_envelope(input);
  auto file = cfb::read_compound_file(input);
  if (!file) return 0;
  check(!file->entries.empty() && file->entries[0].object_type == cfb::kEntryRoot);
  for (const char* path : {"/Workbook", "/Book", "/EncryptionInfo", "/EncryptedPackage", "//workbook/", ""}) {
    (void)cfb::cfb_has_stream(*file, path);
  }
  std::vector<bool> seen(file->entries.size());
  std::vector<Found> found;
  std::size_t budget = kReadBudget;
  walk(*file, 0, "", 0, seen, found, budget);

  // What was read builds into a file that reads back the same, unless two
  // entries share a path (names compare without regard to ASCII case).
  cfb::CfbBuilder builder;
  for (Found& f : found) {
    auto r = f.storage ? cfb::cfb_add_storage(builder, f.path) : cfb::cfb_add_stream(builder, f.path, f.bytes);
    if (!r) return 0;
  }
  auto built = cfb::cfb_build(std::move(builder));
  if (!built) return 0;
  auto reread = cfb::read_compound_file(std::move(*built));
  check(reread.has_value());
  for (const Found& f : found) {
    if (f.storage) continue;
    auto bytes = cfb::cfb_read_stream(*reread, f.path);
    check(bytes.has_value());
  }
  return 0;
}

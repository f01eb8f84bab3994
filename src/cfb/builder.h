// Compound file builder: collects storages and streams under absolute paths
// ("/Workbook", "/\x06DataSpaces/Version") and lays them out as one compound
// file - version 3, 512-byte sectors, streams under 4096 bytes in the mini
// stream, each storage's children as a red-black tree - in a single buffer
// allocated at its final size. Files built here open in the reader of
// compound_file.h and in other programs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cfb/cfb_error.h"

namespace tabvell::cfb {

// The class of a storage: the CLSID of the program its content opens in.
using Clsid = std::array<std::uint8_t, 16>;

class CfbBuilder {
 public:
  struct Item {
    std::string path;                                // exactly as the caller passed it
    std::optional<std::vector<std::uint8_t>> bytes;  // none for a storage
    Clsid clsid{};                                   // a storage's class; zero: none
  };

  const std::vector<Item>& items() const { return items_; }
  const Clsid& root_class() const { return root_clsid_; }

 private:
  friend Result<void, CfbError> cfb_add_stream(CfbBuilder&, std::string_view, std::vector<std::uint8_t>);
  friend Result<void, CfbError> cfb_add_storage(CfbBuilder&, std::string_view, const Clsid&);
  friend void cfb_set_root_class(CfbBuilder&, const Clsid&);
  friend Result<std::vector<std::uint8_t>, CfbError> cfb_build(CfbBuilder&&);

  std::vector<Item> items_;
  Clsid root_clsid_{};
};

// Queue a stream or a storage. Parents and duplicates are checked by the
// build, so items may come in any order; a rejected item leaves the builder
// unchanged.
Result<void, CfbError> cfb_add_stream(CfbBuilder& builder, std::string_view path, std::vector<std::uint8_t> bytes);
Result<void, CfbError> cfb_add_storage(CfbBuilder& builder, std::string_view path, const Clsid& clsid = {});
// The class of the root storage.
void cfb_set_root_class(CfbBuilder& builder, const Clsid& clsid);

// The bytes of the compound file. The builder is consumed either way.
Result<std::vector<std::uint8_t>, CfbError> cfb_build(CfbBuilder&& builder);

// One entry name: 1 to 31 UTF-16 units, without '/', '\', ':' or '!'.
Result<void, CfbError> cfb_validate_name(std::string_view name);

// The order of sibling names: shorter first, then by upper-cased character.
// Negative, zero or positive like strcmp.
int cfb_compare_names(std::string_view a, std::string_view b);

}  // namespace tabvell::cfb

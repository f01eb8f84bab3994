/*
 * Builds the fixed streams that tell a reader of the container how EncryptedPackage was
 * transformed. build_data_space_streams gathers four of them: a version, a map from the package to
 * a data space, that data space's definition and the transform it names. The names link the
 * streams, so a name has to be the same in the map, the definition and the paths.
 */
#include "crypto/ooxml/data_spaces.h"

#include "base/utf.h"

namespace tabvell::crypto {

namespace {

void append_lp_p4(Bytes& out, std::string_view text) {
  const Bytes s = encode_unicode_lp_p4(text);
  out.insert(out.end(), s.begin(), s.end());
}

// Reader, updater and writer version, each 1.0.
void append_versions(Bytes& out) {
  for (int i = 0; i < 3; ++i) {
    append_u16le(out, 1);
    append_u16le(out, 0);
  }
}

}  // namespace

Bytes encode_unicode_lp_p4(std::string_view text) {
  const std::u16string units = utf8_to_utf16(text);
  Bytes out;
  // Counts the bytes of the text without this field or the padding: 25 units give 50, and 4 + 50
  // is then filled up to 56.
  append_u32le(out, static_cast<std::uint32_t>(units.size() * 2));
  for (char16_t u : units) append_u16le(out, static_cast<std::uint16_t>(u));
  while (out.size() % 4 != 0) out.push_back(0);
  return out;
}

Bytes build_data_space_version() {
  Bytes out;
  append_lp_p4(out, "Microsoft.Container.DataSpaces");
  append_versions(out);
  return out;
}

Bytes build_data_space_map() {
  Bytes out;
  append_u32le(out, 8);    // header length
  append_u32le(out, 1);    // entry count
  // 4 + 4 + 4 for this field and the next two, 36 and 56 for the names; it has to change with the
  // length of either name.
  append_u32le(out, 104);  // entry length, this field included
  append_u32le(out, 1);    // reference components
  append_u32le(out, 0);    // component type: stream
  append_lp_p4(out, "EncryptedPackage");
  append_lp_p4(out, "StrongEncryptionDataSpace");
  return out;
}

Bytes build_data_space_definition() {
  Bytes out;
  append_u32le(out, 8);  // header length
  append_u32le(out, 1);  // transform references
  append_lp_p4(out, "StrongEncryptionTransform");
  return out;
}

Bytes build_transform_info_primary() {
  const Bytes id = encode_unicode_lp_p4("{FF9A3F03-56EF-4613-BDD5-5A41C1D07246}");
  Bytes out;
  // Covers both leading fields and the id, 8 + 80 = 88, not the name that follows.
  append_u32le(out, static_cast<std::uint32_t>(8 + id.size()));  // transform length
  append_u32le(out, 1);                                           // transform type
  out.insert(out.end(), id.begin(), id.end());
  append_lp_p4(out, "Microsoft.Container.EncryptionTransform");
  append_versions(out);
  append_u32le(out, 0);  // encryption name: empty
  append_u32le(out, 0);  // block size
  append_u32le(out, 0);  // cipher mode
  append_u32le(out, 4);  // reserved
  return out;
}

std::vector<ContainerStream> build_data_space_streams() {
  std::vector<ContainerStream> out;
  // The literal is split because D and a are hex digits and would be read as part of the escape.
  out.push_back({"/\x06" "DataSpaces/Version", build_data_space_version()});
  out.push_back({"/\x06" "DataSpaces/DataSpaceMap", build_data_space_map()});
  out.push_back({"/\x06" "DataSpaces/DataSpaceInfo/StrongEncryptionDataSpace", build_data_space_definition()});
  out.push_back({"/\x06" "DataSpaces/TransformInfo/StrongEncryptionTransform/\x06" "Primary",
                 build_transform_info_primary()});
  return out;
}

}  // namespace tabvell::crypto

// EmbeddedImage: the picture of an image drawing (its format, encoded bytes,
// an optional SVG version, media part paths, size, rotation and flips, and
// the embedded document it is the face of), and ImageFormat with the file
// extensions and content types of each format.
// PICT, the QuickDraw picture a Mac writer stores in a legacy workbook, is
// held as a PICT file (the picture behind its 512-byte file header), so that
// every format carries it as it was read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/enum_names.h"

namespace tabvell::core {

enum class ImageFormat : std::uint8_t { Png = 0, Jpeg, Gif, Bmp, Emf, Wmf, Tiff, Svg, Pict };
template <>
inline constexpr std::string_view kEnumNames<ImageFormat>[] = {"png", "jpeg", "gif", "bmp",
                                                               "emf", "wmf",  "tiff", "svg", "pict"};

// The format of an extension without its dot, in any letter case ("jpg" and
// "tif" and "pct" included); none for any other text.
std::optional<ImageFormat> image_format_from_extension(std::string_view extension);
// "image/png", "image/jpeg", ..., "image/svg+xml", "image/pict".
std::string_view image_content_type(ImageFormat format);

// Encoded bytes that are never changed once made, shared between copies of
// a drawing (a workbook copied for a save does not copy its pictures).
class SharedBytes {
 public:
  SharedBytes() = default;
  explicit SharedBytes(std::string bytes) : bytes_(std::make_shared<const std::string>(std::move(bytes))) {}
  std::string_view view() const { return bytes_ ? std::string_view(*bytes_) : std::string_view(); }
  std::size_t size() const { return bytes_ ? bytes_->size() : 0; }
  friend bool operator==(const SharedBytes& a, const SharedBytes& b) { return a.view() == b.view(); }

 private:
  std::shared_ptr<const std::string> bytes_;
};

// The document an embedded object holds (a text document, a workbook, a
// packaged file), of which the picture is the face: the program it opens in
// by its ProgID ("Word.Document.8"; empty when the file did not say) and its
// storage as the bytes of a compound file whose root holds the storage's
// streams, as packages and legacy files alike hold it.
struct EmbeddedDocument {
  std::string prog_id;
  SharedBytes storage;
  bool shown_as_icon = false;

  friend bool operator==(const EmbeddedDocument&, const EmbeddedDocument&) = default;
};

struct EmbeddedImage {
  ImageFormat format = ImageFormat::Png;
  SharedBytes data;
  std::optional<SharedBytes> svg_data;
  std::string media_path;
  std::optional<std::string> svg_media_path;
  std::int64_t width_emu = 0;
  std::int64_t height_emu = 0;
  std::optional<std::int32_t> rotation;  // 60,000ths of a degree
  bool flip_h = false;
  bool flip_v = false;
  // The document the picture is the face of; none for a plain picture.
  std::optional<EmbeddedDocument> document;

  friend bool operator==(const EmbeddedImage&, const EmbeddedImage&) = default;
};

}  // namespace tabvell::core

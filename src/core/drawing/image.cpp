/*
 * Maps file extensions to image formats and formats to content types.
 */
#include "core/drawing/image.h"

#include "base/unicode.h"

namespace tabvell::core {

std::optional<ImageFormat> image_format_from_extension(std::string_view extension) {
  const std::string ext = to_lower(extension);
  if (ext == "jpg") return ImageFormat::Jpeg;
  if (ext == "tif") return ImageFormat::Tiff;
  if (ext == "pct") return ImageFormat::Pict;
  return parse_enum<ImageFormat>(ext);
}

std::string_view image_content_type(ImageFormat format) {
  // Indexed by the enum's numeric value, so the entries must keep the order of ImageFormat, from
  // Png at 0 to Pict at 8.
  static constexpr std::string_view kTypes[] = {"image/png",   "image/jpeg",  "image/gif",  "image/bmp",
                                                "image/x-emf", "image/x-wmf", "image/tiff", "image/svg+xml",
                                                "image/pict"};
  return kTypes[static_cast<std::size_t>(format)];
}

}  // namespace tabvell::core

// The pictures of a BIFF8 workbook: the blip store of its drawing group
// (the MSODRAWINGGROUP records of the globals), one entry per FBSE in
// order, since picture shapes name a picture by its one-based position.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "core/drawing/image.h"
#include "xls/biff/biff_bytes.h"
#include "xls/biff/picture_store.h"

namespace tabvell::xls {

struct StoredPicture {
  // The picture as a file of its format; none when the entry cannot be read
  // or holds a kind of picture no drawing takes.
  std::optional<Bytes> bytes;
  ImageFormat format = ImageFormat::Png;
  // The same bytes once, for every picture shape that shows the entry: a
  // file that places one picture many times holds it once in memory.
  std::optional<core::SharedBytes> shared;
  // The entry's record as read (FBSE, header included) where it holds no
  // picture, as the entry of a picture linked to a file holds that file's
  // name alone; empty otherwise.
  Bytes entry;
};

// Moves each entry's bytes into its shared form.
void share_stored_pictures(std::vector<StoredPicture>& pictures);

// How far the deflated metafiles of a picture store may inflate. A
// metafile's header claims its size; what it may really grow to is bounded
// by what was read for it: past `ratio_floor` bytes, at most `max_ratio`
// times its compressed bytes, and all metafiles of the store together at
// most `budget` bytes. A metafile that would pass a bound is left out (with
// one warning for the store), the rest of the store still read.
struct PictureStoreLimits {
  std::size_t max_ratio = 100;
  std::size_t ratio_floor = std::size_t{1} << 20;
  std::size_t budget = std::size_t{256} << 20;
};

// Never fails: damage shortens the list or leaves entries without bytes,
// and the walk is bounded whatever the data.
std::vector<StoredPicture> parse_drawing_group_records(ByteView data, const PictureStoreLimits& limits = {});

}  // namespace tabvell::xls

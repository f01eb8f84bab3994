/*
 * Turns the bytes of a compound file into tables held in memory, then copies single streams out of
 * them on request. Opening is a chain of steps in a fixed order: the header gives the DIFAT, the
 * DIFAT gives the FAT, and the FAT leads to the directory, the mini FAT and the mini stream, each
 * step using the tables built before it. A later read resolves a path or id to a directory entry
 * and follows the FAT or the mini FAT by the entry's size. Both kinds of chain mark the sectors
 * they take, which is what ends a looping chain. Failures come back as CfbError values.
 */
#include "cfb/compound_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "base/unicode.h"
#include "base/utf.h"

namespace tabvell::cfb {

std::string CfbError::display() const {
  if (kind_ == Kind::Io) return message_;
  return "invalid CFB format: " + message_;
}

namespace {

using Bytes = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

constexpr std::size_t kHeaderSize = 512;
constexpr std::size_t kEntrySize = 128;
constexpr std::uint32_t kMiniSectorSize = 64;

CfbError invalid(std::string message) { return CfbError::InvalidFormat(std::move(message)); }

// "0x" and eight upper-case hexadecimal digits, as sector ids are shown.
std::string hex_id(std::uint32_t id) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", id);
  return buf;
}

std::string capacity_message(const char* what, std::uint32_t count, std::uint64_t capacity) {
  return std::string("total ") + what + " sectors (" + std::to_string(count) + ") exceeds file capacity (" +
         std::to_string(capacity) + " sectors)";
}

Result<CompoundFile, CfbError> open_owned(Bytes data) {
  // The header's fields and its 109 DIFAT slots end exactly at byte 512 (76 + 4 * 109), so this
  // one check covers the fixed-offset header reads here and in cfb_read_difat, which test no
  // bounds themselves.
  if (data.size() < kHeaderSize) return Err(invalid("file too small for CFB header"));
  if (!has_cfb_signature(data)) return Err(invalid("missing CFB magic signature"));
  const std::uint16_t sector_shift = cfb_read_u16(data, 30);
  const std::uint16_t mini_shift = cfb_read_u16(data, 32);
  // Both shifts are tested before use, since shifting a 64-bit value by 64 or more is undefined;
  // the mini shift is used as a shift too, in its error message below. A shift of 9 gives 512 and
  // 12 gives 4096, the sizes accepted.
  if (sector_shift >= 64) return Err(invalid("invalid sector size shift"));
  if (mini_shift >= 64) return Err(invalid("invalid mini sector size shift"));
  const std::uint64_t sector_size = std::uint64_t{1} << sector_shift;
  if (sector_size != 512 && sector_size != 4096) {
    return Err(invalid("unsupported sector size: " + std::to_string(sector_size)));
  }
  if (mini_shift != 6) {
    return Err(invalid("unsupported mini sector size: " + std::to_string(std::uint64_t{1} << mini_shift)));
  }
  const auto s = static_cast<std::uint32_t>(sector_size);
  // A file cut off within its last sector stays readable: the missing tail becomes zeros. It must
  // come before the capacity is computed: 1000 bytes with 512-byte sectors become 1024, and the
  // capacity is 1.
  cfb_pad_to_sector(data, s);

  // Sectors behind the header, which takes up one whole sector. The padding leaves at least one
  // sector of data, so the subtraction cannot wrap. The counts declared in the header are held
  // against this number before anything is allocated or read by them.
  const std::uint64_t capacity = data.size() / s - 1;
  const std::uint32_t fat_sectors = cfb_read_u32(data, 44);
  if (capacity < fat_sectors) return Err(invalid(capacity_message("FAT", fat_sectors, capacity)));
  const std::uint32_t first_dir = cfb_read_u32(data, 48);
  const std::uint32_t cutoff = cfb_read_u32(data, 56);
  const std::uint32_t first_mini_fat = cfb_read_u32(data, 60);
  const std::uint32_t mini_fat_sectors = cfb_read_u32(data, 64);
  const std::uint32_t first_difat = cfb_read_u32(data, 68);
  const std::uint32_t difat_sectors = cfb_read_u32(data, 72);
  if (capacity < difat_sectors) return Err(invalid(capacity_message("DIFAT", difat_sectors, capacity)));
  if (capacity < mini_fat_sectors) return Err(invalid(capacity_message("mini FAT", mini_fat_sectors, capacity)));

  TABVELL_TRY(difat, cfb_read_difat(data, s, fat_sectors, first_difat, difat_sectors));
  TABVELL_TRY(fat, cfb_read_fat(data, s, difat, fat_sectors));
  // No size is passed for the directory, so its chain is followed to its end marker. With an empty
  // FAT this step or the parse after it fails, so a file without FAT sectors does not open.
  TABVELL_TRY(dir_bytes, cfb_read_chain(data, s, fat, first_dir, std::nullopt));
  TABVELL_TRY(entries, cfb_parse_directory(dir_bytes, s));
  // front() needs an entry to exist; cfb_parse_directory guarantees it by refusing a stream
  // shorter than one entry.
  if (entries.front().object_type != kEntryRoot) return Err(invalid("directory entry 0 is not Root Entry"));

  std::vector<std::uint32_t> mini_fat;
  // Without mini FAT sectors the table stays empty and the file still opens; only a read of a
  // non-empty stream below the cutoff then fails, on its first index check.
  if (mini_fat_sectors != 0) {
    TABVELL_TRY(read, cfb_read_mini_fat(data, s, fat, first_mini_fat, mini_fat_sectors));
    mini_fat = std::move(read);
  }
  Bytes mini_stream;
  const DirectoryEntry& root = entries.front();
  if (root.stream_size != 0 && root.start_sector != kEndOfChain) {
    TABVELL_TRY(read, cfb_read_chain(data, s, fat, root.start_sector, root.stream_size));
    mini_stream = std::move(read);
    // Lets the last, partly filled mini sector be addressed as a whole, as read_mini_stream
    // demands: a root size of 100 is padded to 128, which makes mini sector 1 readable.
    cfb_pad_to_sector(mini_stream, kMiniSectorSize);
  }

  // The moves stand after the last parsing step because `root` refers into `entries` and the steps
  // above read `data` and `fat`.
  CompoundFile file;
  file.data = std::move(data);
  file.fat = std::move(fat);
  file.mini_fat = std::move(mini_fat);
  file.entries = std::move(entries);
  file.mini_stream = std::move(mini_stream);
  file.sector_size = s;
  file.mini_sector_size = kMiniSectorSize;
  file.mini_stream_cutoff = cutoff;
  return file;
}

// The sectors a read meets, so that a chain that meets one twice is
// refused: those of the read alone (a loop), or, given the owners of a
// file's sectors, those read for another entry before too (a chain that
// entries share, which is read for the first of them only).
class SectorMarks {
 public:
  // Marks for one read alone: one flag per entry of the table that the chain runs through.
  explicit SectorMarks(std::size_t sectors) : seen_(sectors) {}
  // Marks in a table that outlives the read. `owners` is written in place and `entries` is only
  // viewed, so both must outlive this object. The id is stored plus one because 0 means that no
  // entry has the sector yet.
  SectorMarks(std::vector<std::uint32_t>& owners, std::uint32_t entry, std::span<const DirectoryEntry> entries)
      : owners_(&owners), owner_(entry + 1), entries_(entries) {}

  // Takes `sector` (an index the table has) for the read; why not when it
  // cannot. `loop` is the words for a chain that meets itself.
  std::optional<CfbError> take(std::uint32_t sector, const char* loop) {
    // The owners pointer selects the mode; `seen_` stays empty when it is set, so it may be
    // indexed only in this branch.
    if (owners_ == nullptr) {
      if (seen_[sector]) return invalid(loop);
      seen_[sector] = true;
      return std::nullopt;
    }
    // Entry 3 writes 4 into its sectors. If entry 5 then meets a 4, the sector is refused and the
    // message names entries_[4 - 1]. Marks are not taken back when a read fails, and a second read
    // of the same non-empty stream with the same owners meets its own marks and is refused as a
    // loop.
    const std::uint32_t had = (*owners_)[sector];
    if (had == 0) {
      (*owners_)[sector] = owner_;
      return std::nullopt;
    }
    if (had == owner_) return invalid(loop);
    return invalid("sectors shared with stream '" + cfb_shown_name(entries_[had - 1].name) + "'");
  }

 private:
  std::vector<bool> seen_;
  std::vector<std::uint32_t>* owners_ = nullptr;
  std::uint32_t owner_ = 0;
  std::span<const DirectoryEntry> entries_;
};

// A stream below the cutoff lives in the mini stream. A mini sector met twice
// means a loop: without this check a cyclic chain would repeat data until the
// declared size (up to 4 GiB) was filled.
Result<Bytes, CfbError> read_mini_stream(const CompoundFile& file, const DirectoryEntry& entry, SectorMarks& marks) {
  Bytes out;
  // The declared size is not yet checked against anything, so the reservation is capped by the
  // mini stream: a damaged size cannot ask for more memory than the file's content accounts for.
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(entry.stream_size, file.mini_stream.size())));
  std::uint64_t missing = entry.stream_size;
  std::uint32_t cur = entry.start_sector;
  while (true) {
    if (cur > kMaxRegularSector) return Err(invalid("invalid mini sector id: " + hex_id(cur)));
    if (cur >= file.mini_fat.size()) return Err(invalid("mini FAT index out of range while reading stream"));
    // Widened to 64 bits first, as a large id times 64 would wrap in 32 bits and could pass the
    // bounds check below.
    const std::uint64_t begin = std::uint64_t{cur} * kMiniSectorSize;
    if (begin + kMiniSectorSize > file.mini_stream.size()) {
      return Err(invalid("mini stream sector points outside root mini stream"));
    }
    if (auto refused = marks.take(cur, "loop detected in mini FAT chain")) return Err(std::move(*refused));
    // A stream of 150 bytes takes 64, 64 and 22 bytes from three mini sectors.
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(kMiniSectorSize, missing));
    out.insert(out.end(), file.mini_stream.begin() + static_cast<std::ptrdiff_t>(begin),
               file.mini_stream.begin() + static_cast<std::ptrdiff_t>(begin + take));
    missing -= take;
    cur = file.mini_fat[cur];
    // Tested before the end marker, since a complete stream normally arrives at that marker with
    // nothing missing. Once the size is reached the next id is not examined, so whatever follows
    // in the chain does not matter.
    if (missing == 0) return out;
    if (cur == kEndOfChain) return Err(invalid("mini stream ended before requested size"));
  }
}

// Follows a FAT chain (cfb_read_chain), each sector taken in `marks`.
Result<Bytes, CfbError> read_chain(std::span<const std::uint8_t> data, std::uint32_t sector_size,
                                   std::span<const std::uint32_t> fat, std::uint32_t start,
                                   std::optional<std::uint64_t> declared_size, SectorMarks& marks) {
  Bytes out;
  // An end marker as start means an empty chain, and the result is empty even if a size was
  // declared. read_stream_entry therefore refuses such a start for a non-empty stream before it
  // calls this.
  if (start == kEndOfChain) return out;
  if (start > kMaxRegularSector) return Err(invalid("invalid start sector id: " + hex_id(start)));
  if (declared_size) {
    // The header's sector does not count: 2560 bytes in 512-byte sectors can hold a stream of
    // 2048. The max keeps the subtraction from wrapping when the data is shorter than one sector.
    const std::uint64_t capacity = (std::max<std::uint64_t>(data.size() / sector_size, 1) - 1) * sector_size;
    if (capacity < *declared_size) {
      return Err(invalid("declared stream size (" + std::to_string(*declared_size) + ") exceeds file capacity (" +
                         std::to_string(capacity) + " bytes)"));
    }
    // Bounded by the file's size by the check above.
    out.reserve(static_cast<std::size_t>(*declared_size));
  }
  std::uint32_t cur = start;
  while (true) {
    if (cur > kMaxRegularSector) return Err(invalid("invalid chain sector id: " + hex_id(cur)));
    // This check must precede the take, which indexes the marks without one; the marks have as
    // many slots as the FAT. The FAT may describe more sectors than the file contains, so
    // cfb_sector_offset checks the file's bounds separately.
    if (cur >= fat.size()) return Err(invalid("FAT index out of range while reading chain"));
    if (auto refused = marks.take(cur, "loop detected in FAT chain")) return Err(std::move(*refused));
    TABVELL_TRY(offset, cfb_sector_offset(data.size(), sector_size, cur));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(offset),
               data.begin() + static_cast<std::ptrdiff_t>(offset + sector_size));
    cur = fat[cur];
    // With a declared size of 5000 and 512-byte sectors the loop stops after ten sectors, at 5120
    // bytes, and the resize below cuts the rest. Without a size only the end marker stops it
    // normally; another marker, such as a free sector, fails the id check on the next round.
    if (declared_size && out.size() >= *declared_size) break;
    if (cur == kEndOfChain) break;
  }
  if (declared_size) {
    if (out.size() < *declared_size) return Err(invalid("stream chain shorter than declared stream size"));
    out.resize(static_cast<std::size_t>(*declared_size));
  }
  return out;
}

}  // namespace

// The parts are views into `path`, so they are valid only as long as its characters are. "/a//b/"
// gives "a" and "b"; an empty path or "/" gives no parts.
std::vector<std::string_view> cfb_path_parts(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > pos) parts.push_back(path.substr(pos, slash - pos));
    pos = slash + 1;
  }
  return parts;
}

bool has_cfb_signature(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 8 && std::equal(bytes.begin(), bytes.begin() + 8, std::begin(kCfbSignature));
}

// Little-endian on every host, since the value is put together byte by byte. The offset is not
// checked: the caller must know that offset + 1 lies inside the data.
std::uint16_t cfb_read_u16(std::span<const std::uint8_t> data, std::size_t offset) {
  return static_cast<std::uint16_t>(data[offset] | (data[offset + 1] << 8));
}

// As cfb_read_u16, with four bytes that must lie inside the data. Each byte is widened to unsigned
// before its shift, because a top byte of 0x80 or more would turn negative as an int. The bytes FE
// FF FF FF give 0xFFFFFFFE, kEndOfChain.
std::uint32_t cfb_read_u32(std::span<const std::uint8_t> data, std::size_t offset) {
  return static_cast<std::uint32_t>(data[offset]) | (static_cast<std::uint32_t>(data[offset + 1]) << 8) |
         (static_cast<std::uint32_t>(data[offset + 2]) << 16) | (static_cast<std::uint32_t>(data[offset + 3]) << 24);
}

// A length that is already a multiple, zero included, stays as it is. `size` must not be zero, as
// it is the divisor.
void cfb_pad_to_sector(std::vector<std::uint8_t>& buffer, std::size_t size) {
  const std::size_t rest = buffer.size() % size;
  if (rest != 0) buffer.resize(buffer.size() + (size - rest), 0);
}

Result<std::uint64_t, CfbError> cfb_sector_offset(std::uint64_t length, std::uint32_t sector_size,
                                                  std::uint32_t id) {
  if (id > kMaxRegularSector) return Err(invalid("invalid regular sector id: " + hex_id(id)));
  // Sector 0 starts one sector into the file, behind the header, and the whole sector must fit: id
  // 2 with 512-byte sectors starts at 1536 and needs a length of 2048. The sum is done in 64 bits
  // so that a large id cannot wrap into range.
  if ((std::uint64_t{id} + 2) * sector_size > length) return Err(invalid("sector points outside file bounds"));
  return (std::uint64_t{id} + 1) * sector_size;
}

Result<std::vector<std::uint32_t>, CfbError> cfb_read_difat(std::span<const std::uint8_t> data,
                                                            std::uint32_t sector_size, std::uint32_t fat_sectors,
                                                            std::uint32_t first_difat_sector,
                                                            std::uint32_t difat_sectors) {
  std::vector<std::uint32_t> difat;
  if (fat_sectors == 0) return difat;
  // Never more ids than the header and the file's sectors can hold.
  difat.reserve(std::min<std::size_t>(fat_sectors, 109 + data.size() / 4));
  // The first 109 ids stand in the header itself. Free slots are skipped rather than taken as the
  // end, and the list is complete as soon as it has the declared number of FAT sectors.
  for (std::size_t i = 0; i < 109; ++i) {
    const std::uint32_t v = cfb_read_u32(data, 76 + 4 * i);
    if (v == kFreeSect) continue;
    difat.push_back(v);
    if (difat.size() == fat_sectors) return difat;
  }
  // The chain is followed for at most the declared number of sectors, so a
  // looping chain simply ends.
  std::uint32_t cur = first_difat_sector;
  std::uint32_t read = 0;
  // The last word of a DIFAT sector is the id of the next one, which leaves 127 ids in 512 bytes.
  // For 300 FAT sectors the header gives 109, the first DIFAT sector 127 and the second the
  // remaining 64.
  const std::size_t per_sector = sector_size / 4 - 1;
  while (cur != kEndOfChain && read < difat_sectors) {
    TABVELL_TRY(offset, cfb_sector_offset(data.size(), sector_size, cur));
    for (std::size_t i = 0; i < per_sector; ++i) {
      const std::uint32_t v = cfb_read_u32(data, static_cast<std::size_t>(offset) + 4 * i);
      if (v == kFreeSect) continue;
      difat.push_back(v);
      if (difat.size() == fat_sectors) return difat;
    }
    ++read;
    cur = cfb_read_u32(data, static_cast<std::size_t>(offset) + 4 * per_sector);
  }
  return Err(invalid("insufficient DIFAT entries: expected at least " + std::to_string(fat_sectors) + ", got " +
                     std::to_string(difat.size())));
}

// Joins the FAT sectors in DIFAT order into one table in which fat[i] is the sector that follows
// sector i. The order carries meaning: with 128 ids per 512-byte sector, difat[2] describes
// sectors 256 to 383, so a misplaced id would shift the links of whole ranges.
Result<std::vector<std::uint32_t>, CfbError> cfb_read_fat(std::span<const std::uint8_t> data,
                                                          std::uint32_t sector_size,
                                                          std::span<const std::uint32_t> difat,
                                                          std::uint32_t fat_sectors) {
  const std::size_t count = std::min<std::size_t>(fat_sectors, difat.size());
  const std::size_t per_sector = sector_size / 4;
  std::vector<std::uint32_t> fat;
  fat.reserve(count * per_sector);
  for (std::size_t k = 0; k < count; ++k) {
    TABVELL_TRY(offset, cfb_sector_offset(data.size(), sector_size, difat[k]));
    for (std::size_t i = 0; i < per_sector; ++i) {
      fat.push_back(cfb_read_u32(data, static_cast<std::size_t>(offset) + 4 * i));
    }
  }
  return fat;
}

Result<std::vector<std::uint8_t>, CfbError> cfb_read_chain(std::span<const std::uint8_t> data,
                                                           std::uint32_t sector_size,
                                                           std::span<const std::uint32_t> fat, std::uint32_t start,
                                                           std::optional<std::uint64_t> declared_size) {
  SectorMarks marks(fat.size());
  return read_chain(data, sector_size, fat, start, declared_size, marks);
}

Result<std::vector<DirectoryEntry>, CfbError> cfb_parse_directory(std::span<const std::uint8_t> bytes,
                                                                  std::uint32_t sector_size) {
  if (bytes.size() < kEntrySize) return Err(invalid("directory stream too short"));
  std::vector<DirectoryEntry> entries;
  entries.reserve(bytes.size() / kEntrySize);
  // Every slot is kept, unused ones too, so that an entry's position in the vector equals the id
  // by which sibling and child links refer to it. A bad name length in any slot refuses the whole
  // directory.
  for (std::size_t base = 0; base + kEntrySize <= bytes.size(); base += kEntrySize) {
    const std::uint16_t name_length = cfb_read_u16(bytes, base + 64);
    if (name_length > 64 || name_length % 2 != 0) return Err(invalid("invalid directory name length"));
    DirectoryEntry e;
    if (name_length >= 2) {
      // The stored length counts bytes and includes the terminating zero unit: 10 means five
      // units, of which the first four, 8 bytes, are the name. A length of 0 leaves the name
      // empty.
      const std::size_t name_bytes = (name_length / 2 - 1) * 2;
      e.name = utf16le_to_utf8(
          std::string_view(reinterpret_cast<const char*>(bytes.data() + base), name_bytes));
    }
    e.object_type = bytes[base + 66];
    e.color = bytes[base + 67];
    e.left_sibling = cfb_read_u32(bytes, base + 68);
    e.right_sibling = cfb_read_u32(bytes, base + 72);
    e.child = cfb_read_u32(bytes, base + 76);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(base + 80), 16, e.clsid.begin());
    e.start_sector = cfb_read_u32(bytes, base + 116);
    const std::uint64_t low = cfb_read_u32(bytes, base + 120);
    const std::uint64_t high = cfb_read_u32(bytes, base + 124);
    // Version 3 files (512-byte sectors) may leave garbage in the high half.
    e.stream_size = sector_size == 512 ? low : (low | (high << 32));
    entries.push_back(std::move(e));
  }
  return entries;
}

Result<std::vector<std::uint32_t>, CfbError> cfb_read_mini_fat(std::span<const std::uint8_t> data,
                                                               std::uint32_t sector_size,
                                                               std::span<const std::uint32_t> fat,
                                                               std::uint32_t first_mini_fat_sector,
                                                               std::uint32_t mini_fat_sectors) {
  // The product is formed in 64 bits. Three sectors of 512 bytes give 1536 bytes, hence 384 ids,
  // enough for 24576 bytes of mini stream.
  TABVELL_TRY(bytes, cfb_read_chain(data, sector_size, fat, first_mini_fat_sector,
                                    std::uint64_t{sector_size} * mini_fat_sectors));
  std::vector<std::uint32_t> mini_fat(bytes.size() / 4);
  for (std::size_t i = 0; i < mini_fat.size(); ++i) mini_fat[i] = cfb_read_u32(bytes, 4 * i);
  return mini_fat;
}

Result<CompoundFile, CfbError> read_compound_file(std::span<const std::uint8_t> bytes) {
  return open_owned(Bytes(bytes.begin(), bytes.end()));
}

Result<CompoundFile, CfbError> read_compound_file(std::vector<std::uint8_t>&& bytes) {
  return open_owned(std::move(bytes));
}

Result<CompoundFile, CfbError> read_compound_file_at(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Err(CfbError::Io(std::generic_category().message(errno)));
  // A regular file is read into a buffer of its size, so that a large file
  // is neither copied as the buffer grows nor held twice.
  Bytes data;
  struct stat st{};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    // Room for the padding to whole sectors too.
    data.reserve((size / 4096 + 2) * 4096);
    // One byte beyond the file's size gives the read that detects the end room to return 0 without
    // growing the buffer. For 10000 bytes the first read may fill 10000 and the next asks for the
    // one byte left; the reserved 16384 also hold the later padding to 12288.
    data.resize(size + 1);
  }
  std::size_t used = 0;
  int error = 0;
  while (true) {
    // A read into zero bytes would return 0 and look like the end of the file, so there must be
    // room first. A source without a usable size starts with 65536 bytes and then doubles; a file
    // that grew since fstat is read on the same way.
    if (data.size() - used < 1) data.resize(std::max<std::size_t>(data.size() * 2, used + 65536));
    const ssize_t n = ::read(fd, data.data() + used, data.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved at once, because close below may overwrite errno. The error is returned only after
      // the descriptor is closed.
      error = errno;
      break;
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (error != 0) return Err(CfbError::Io(std::generic_category().message(error)));
  // Drops the unread zeros at the end of the buffer, which would otherwise count as file content.
  data.resize(used);
  return open_owned(std::move(data));
}

std::vector<std::uint32_t> cfb_children(std::span<const DirectoryEntry> entries, std::uint32_t parent) {
  std::vector<std::uint32_t> out;
  if (parent >= entries.size()) return out;
  const std::uint32_t first = entries[parent].child;
  if (first > kMaxRegularSector) return out;
  // Sibling links come from the file and may form a cycle or meet in one entry; the flags let each
  // entry be listed once and the walk end. Links out of range are skipped, not reported. The
  // explicit stack keeps a tree that is one long chain from deepening the call stack.
  std::vector<bool> visited(entries.size());
  std::vector<std::uint32_t> stack{first};
  while (!stack.empty()) {
    const std::uint32_t id = stack.back();
    stack.pop_back();
    if (id >= entries.size() || visited[id]) continue;
    visited[id] = true;
    out.push_back(id);
    const DirectoryEntry& e = entries[id];
    if (e.left_sibling <= kMaxRegularSector) stack.push_back(e.left_sibling);
    if (e.right_sibling <= kMaxRegularSector) stack.push_back(e.right_sibling);
  }
  // The walk's order follows the tree's shape, which each writer balances
  // its own way; the directory's order is the one a builder keeps, so a
  // file read and written again lists its entries alike.
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<std::uint32_t> cfb_find_child(std::span<const DirectoryEntry> entries, std::uint32_t parent,
                                            std::string_view name) {
  // Children come in ascending id order, so among names that differ only in ASCII case the entry
  // listed first in the directory wins.
  for (const std::uint32_t id : cfb_children(entries, parent)) {
    if (ascii_equal_ignore_case(entries[id].name, name)) return id;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> cfb_find_entry(std::span<const DirectoryEntry> entries, std::string_view path) {
  const std::vector<std::string_view> parts = cfb_path_parts(path);
  if (parts.empty()) return std::nullopt;
  std::uint32_t cur = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) {
      const std::uint8_t type = entries[cur].object_type;
      // Only a storage or the root may be descended into, so a child link stored in a stream's
      // entry is not followed. The last part is not tested, and the caller has to check the type
      // of what it gets.
      if (type != kEntryStorage && type != kEntryRoot) return std::nullopt;
    }
    const std::optional<std::uint32_t> child = cfb_find_child(entries, cur, parts[i]);
    if (!child) return std::nullopt;
    cur = *child;
  }
  return cur;
}

std::optional<std::uint32_t> cfb_find_stream(const CompoundFile& file, std::string_view path) {
  const std::optional<std::uint32_t> id = cfb_find_entry(file.entries, path);
  if (!id || file.entries[*id].object_type != kEntryStream) return std::nullopt;
  return id;
}

bool cfb_has_stream(const CompoundFile& file, std::string_view path) { return cfb_find_stream(file, path).has_value(); }

namespace {

// The bytes of a stream entry; `shown` names it in messages. Its sectors
// are taken in the marks of the mini stream or of the file's own sectors.
Result<Bytes, CfbError> read_stream_entry(const CompoundFile& file, const DirectoryEntry& entry,
                                          std::string_view shown, SectorMarks* mini, SectorMarks* regular) {
  if (entry.object_type != kEntryStream) return Err(invalid("path is not a stream: " + std::string(shown)));
  // Comes before the start sector test: an empty stream has no sectors, so its start may well be
  // the end marker and is not looked at.
  if (entry.stream_size == 0) return Bytes{};
  if (entry.start_sector == kEndOfChain) {
    return Err(invalid("stream has ENDOFCHAIN start sector: " + std::string(shown)));
  }
  // The cutoff the file declares decides, and it is exclusive: with 4096, a stream of 4095 bytes
  // is read through the mini FAT and one of 4096 through the FAT. The start sector is an index
  // into a different table in each case.
  if (entry.stream_size < file.mini_stream_cutoff) {
    if (mini != nullptr) return read_mini_stream(file, entry, *mini);
    SectorMarks alone(file.mini_fat.size());
    return read_mini_stream(file, entry, alone);
  }
  if (regular != nullptr) {
    return read_chain(file.data, file.sector_size, file.fat, entry.start_sector, entry.stream_size, *regular);
  }
  return cfb_read_chain(file.data, file.sector_size, file.fat, entry.start_sector, entry.stream_size);
}

}  // namespace

Result<std::vector<std::uint8_t>, CfbError> cfb_read_stream(const CompoundFile& file, std::string_view path) {
  const std::optional<std::uint32_t> id = cfb_find_entry(file.entries, path);
  if (!id) return Err(invalid("stream not found: " + std::string(path)));
  return read_stream_entry(file, file.entries[*id], path, nullptr, nullptr);
}

Result<std::vector<std::uint8_t>, CfbError> cfb_read_entry(const CompoundFile& file, std::uint32_t id) {
  if (id >= file.entries.size()) return Err(invalid("no directory entry " + std::to_string(id)));
  return read_stream_entry(file, file.entries[id], file.entries[id].name, nullptr, nullptr);
}

// One zeroed slot per FAT and mini FAT entry. The marks index these tables without a check of
// their own, so the owners must be used with the file they were made from.
SectorOwners::SectorOwners(const CompoundFile& file) : regular(file.fat.size()), mini(file.mini_fat.size()) {}

Result<std::vector<std::uint8_t>, CfbError> cfb_read_entry(const CompoundFile& file, std::uint32_t id,
                                                           SectorOwners& owners) {
  if (id >= file.entries.size()) return Err(invalid("no directory entry " + std::to_string(id)));
  // Both kinds of marks are prepared because the entry's size, tested in read_stream_entry,
  // decides which is used. They write through to `owners`, which is how a later call learns of the
  // sectors taken here.
  SectorMarks mini(owners.mini, id, file.entries);
  SectorMarks regular(owners.regular, id, file.entries);
  return read_stream_entry(file, file.entries[id], file.entries[id].name, &mini, &regular);
}

std::string cfb_shown_name(std::string_view name) {
  std::string out;
  for (char c : name) {
    // The cast matters where char is signed: bytes of multi-byte UTF-8 characters would be
    // negative there, compare below 0x20 and be dropped.
    if (static_cast<unsigned char>(c) >= 0x20) out += c;
  }
  return out;
}

}  // namespace tabvell::cfb

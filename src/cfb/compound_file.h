// Compound file reader: opens a Compound File Binary (OLE2 structured
// storage) completely in memory - header, DIFAT, FAT, directory, mini FAT and
// mini stream - and serves whole streams by path ("/Workbook",
// "/EncryptionInfo"). Every size and sector id read from the file is checked
// before it is used; chains that loop or run outside the file are refused, so
// a damaged file costs at most a bounded multiple of its own size.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cfb/cfb_error.h"

namespace tabvell::cfb {

// Sector id markers; ids from kMaxRegularSector + 1 up are never sectors.
inline constexpr std::uint32_t kMaxRegularSector = 0xFFFFFFF9;
inline constexpr std::uint32_t kDifSect = 0xFFFFFFFC;
inline constexpr std::uint32_t kFatSect = 0xFFFFFFFD;
inline constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
inline constexpr std::uint32_t kFreeSect = 0xFFFFFFFF;
// In directory links: no entry.
inline constexpr std::uint32_t kNoStream = 0xFFFFFFFF;

inline constexpr std::uint8_t kCfbSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// True when the bytes start with the compound-file signature.
bool has_cfb_signature(std::span<const std::uint8_t> bytes);

// Object types of a directory entry.
inline constexpr std::uint8_t kEntryUnused = 0;
inline constexpr std::uint8_t kEntryStorage = 1;
inline constexpr std::uint8_t kEntryStream = 2;
inline constexpr std::uint8_t kEntryRoot = 5;

struct DirectoryEntry {
  std::string name;  // UTF-8; unpaired surrogates became U+FFFD
  std::uint8_t object_type = kEntryUnused;
  std::uint8_t color = 0;
  std::uint32_t left_sibling = kNoStream;
  std::uint32_t right_sibling = kNoStream;
  std::uint32_t child = kNoStream;
  std::uint32_t start_sector = kEndOfChain;
  std::uint64_t stream_size = 0;
  // The class of a storage (the program an embedded object opens in), as
  // stored; all zero when it names none.
  std::array<std::uint8_t, 16> clsid{};
};

// An opened compound file; never changed after the open.
struct CompoundFile {
  std::vector<std::uint8_t> data;  // the whole file, zero-padded to whole sectors
  std::vector<std::uint32_t> fat;
  std::vector<std::uint32_t> mini_fat;
  std::vector<DirectoryEntry> entries;  // entry 0 is the root
  std::vector<std::uint8_t> mini_stream;  // zero-padded to whole mini sectors
  std::uint32_t sector_size = 512;
  std::uint32_t mini_sector_size = 64;
  std::uint32_t mini_stream_cutoff = 4096;
};

// Opens a compound file from bytes in memory (copied), from a buffer the call
// takes over (no copy), or from a file path (read whole, closed on return).
Result<CompoundFile, CfbError> read_compound_file(std::span<const std::uint8_t> bytes);
Result<CompoundFile, CfbError> read_compound_file(std::vector<std::uint8_t>&& bytes);
Result<CompoundFile, CfbError> read_compound_file_at(const std::string& path);

// True when the path names a stream (not a storage).
bool cfb_has_stream(const CompoundFile& file, std::string_view path);
// The directory entry of the stream the path names, if it names one.
std::optional<std::uint32_t> cfb_find_stream(const CompoundFile& file, std::string_view path);
// The whole content of the stream at the path, exactly stream_size bytes.
Result<std::vector<std::uint8_t>, CfbError> cfb_read_stream(const CompoundFile& file, std::string_view path);
// The same for the stream of directory entry `id`.
Result<std::vector<std::uint8_t>, CfbError> cfb_read_entry(const CompoundFile& file, std::uint32_t id);

// Which entry each sector of a file was read for (0: none yet, else the
// entry's id + 1), the regular sectors and the mini sectors apart.
struct SectorOwners {
  explicit SectorOwners(const CompoundFile& file);
  std::vector<std::uint32_t> regular;
  std::vector<std::uint32_t> mini;
};
// The stream of entry `id`, its sectors taken for it in `owners`: a sector
// read for another entry before fails the read, naming that entry. A reader
// that keeps many streams of one file reads each sector once, so entries
// that name one chain many times cost no more than the file's size.
Result<std::vector<std::uint8_t>, CfbError> cfb_read_entry(const CompoundFile& file, std::uint32_t id,
                                                           SectorOwners& owners);

// A name as messages show it: its control characters (the mark of the
// streams OLE itself writes, "\001CompObj") left out.
std::string cfb_shown_name(std::string_view name);

// The names of a path: the parts between '/', empty parts left out.
std::vector<std::string_view> cfb_path_parts(std::string_view path);

// Path lookup: names separated by '/', empty parts ignored, ASCII letters
// compared without regard to case. The root itself is never found.
std::optional<std::uint32_t> cfb_find_entry(std::span<const DirectoryEntry> entries, std::string_view path);
// The child of `parent` with this name, found by walking its sibling tree
// without trusting the tree's order or colours.
std::optional<std::uint32_t> cfb_find_child(std::span<const DirectoryEntry> entries, std::uint32_t parent,
                                            std::string_view name);
// Every child of `parent` (the root is entry 0), each once, in the order
// the directory lists them.
std::vector<std::uint32_t> cfb_children(std::span<const DirectoryEntry> entries, std::uint32_t parent);

// The steps of the open, exposed so that each can be tested on its own.
std::uint16_t cfb_read_u16(std::span<const std::uint8_t> data, std::size_t offset);
std::uint32_t cfb_read_u32(std::span<const std::uint8_t> data, std::size_t offset);
void cfb_pad_to_sector(std::vector<std::uint8_t>& buffer, std::size_t size);
// Byte offset of regular sector `id` in data of length `length`.
Result<std::uint64_t, CfbError> cfb_sector_offset(std::uint64_t length, std::uint32_t sector_size, std::uint32_t id);
Result<std::vector<std::uint32_t>, CfbError> cfb_read_difat(std::span<const std::uint8_t> data,
                                                            std::uint32_t sector_size, std::uint32_t fat_sectors,
                                                            std::uint32_t first_difat_sector,
                                                            std::uint32_t difat_sectors);
Result<std::vector<std::uint32_t>, CfbError> cfb_read_fat(std::span<const std::uint8_t> data,
                                                          std::uint32_t sector_size,
                                                          std::span<const std::uint32_t> difat,
                                                          std::uint32_t fat_sectors);
// Follows a FAT chain; with a declared size the result is cut to it and the
// size is checked against the file's capacity before anything is read.
Result<std::vector<std::uint8_t>, CfbError> cfb_read_chain(std::span<const std::uint8_t> data,
                                                           std::uint32_t sector_size,
                                                           std::span<const std::uint32_t> fat, std::uint32_t start,
                                                           std::optional<std::uint64_t> declared_size);
Result<std::vector<DirectoryEntry>, CfbError> cfb_parse_directory(std::span<const std::uint8_t> bytes,
                                                                  std::uint32_t sector_size);
Result<std::vector<std::uint32_t>, CfbError> cfb_read_mini_fat(std::span<const std::uint8_t> data,
                                                               std::uint32_t sector_size,
                                                               std::span<const std::uint32_t> fat,
                                                               std::uint32_t first_mini_fat_sector,
                                                               std::uint32_t mini_fat_sectors);

}  // namespace tabvell::cfb

// The zip archive under a package, through libzip: reading entries by their
// central-directory index with their names taken raw, from a file or from
// bytes in memory, as a bounded stream of decompressed bytes; and writing a
// new archive, entry by entry in the order given, Deflate-compressed with a
// fixed timestamp so that the same content always gives the same bytes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "opc/deflate.h"
#include "opc/package_error.h"

struct zip;
struct zip_file;
struct zip_source;

namespace tabvell::opc {

// Where an archive's bytes come from.
class ByteSource {
 public:
  // A file, read through the file system as entries are opened.
  static ByteSource file(std::string path);
  // Memory the caller keeps: it is not copied, and it must stay valid and
  // unchanged until the package and every stream opened from it are gone.
  static ByteSource borrowed(std::string_view bytes);
  // Memory the archive takes over (for example a decrypted package).
  static ByteSource owned(std::string bytes);

 private:
  friend class ZipArchive;
  enum class Kind : std::uint8_t { kFile, kBorrowed, kOwned };
  Kind kind_ = Kind::kBorrowed;
  std::string path_or_bytes_;
  std::string_view borrowed_;
};

// How far parts may inflate. A part never inflates past `max_part_bytes`,
// and, once past `ratio_floor` bytes, never past `max_ratio` times the
// compressed bytes actually read for it; the parts of one package together,
// once past `package_ratio_floor` bytes, never past `max_ratio` times the
// compressed bytes read for all of them. What is measured is the work the
// bytes make, as their readers say: bytes whose records made cells or rows,
// and the text of shared and inline strings, cost in proportion to them,
// and may inflate `max_work_ratio` times (a sheet of blank cells, whose
// records differ by a byte or two, and long texts of a few letters,
// compress far better than 100 to 1); a record that makes far more of the
// model than its bytes (a link part's name of no text) counts as what it
// makes.
// All count what really comes out and goes in, never a size the archive
// declares, and are checked as the bytes come, so a decompression bomb
// fails with an I/O error naming the part before it is held whole or costs
// much time.
struct ReadLimits {
  std::uint64_t max_part_bytes = std::uint64_t{1} << 30;
  std::uint64_t ratio_floor = std::uint64_t{10} << 20;
  std::uint64_t max_ratio = 100;
  std::uint64_t max_work_ratio = 1000;
  std::uint64_t package_ratio_floor = std::uint64_t{100} << 20;
};

// The bytes of one text a reader credits as work: at most those of the
// longest text a cell holds (32,767 characters of up to three UTF-8 bytes,
// or two UTF-16 ones). A text past that is none a spreadsheet program
// writes, and what it holds beyond counts as bytes inflated.
inline constexpr std::uint64_t kMostCreditedTextBytes = std::uint64_t{3} * 32767;
inline std::uint64_t text_credit(std::uint64_t bytes) {
  return bytes < kMostCreditedTextBytes ? bytes : kMostCreditedTextBytes;
}

class ZipArchive;

// The decompressed bytes of one entry, read in chunks (a reader can parse a
// large part as it streams) or whole. Holds its archive alive. The checksum
// and the size the archive declares are verified when the end is reached.
// Deflated entries, nearly all of them, are taken raw from libzip and
// inflated here by ISA-L, which is several times faster than zlib and
// computes the checksum as it goes: inflating is the largest single cost of
// reading a big sheet. Stored entries are read through libzip; a package
// holds no other kind (no other compression method, no encryption), and
// such an entry fails to open.
class PartStream {
 public:
  PartStream(PartStream&& other) noexcept;
  PartStream& operator=(PartStream&& other) noexcept;
  PartStream(const PartStream&) = delete;
  PartStream& operator=(const PartStream&) = delete;
  ~PartStream();

  // Up to `size` bytes into `out`; 0 at the end of the part. After a
  // failure every further read fails alike.
  PackageResult<std::size_t> read(char* out, std::size_t size);
  // Everything not yet read, in one buffer grown as the data comes (never
  // sized from a size the archive declares).
  PackageResult<std::string> read_all();

  // The name the part is known by in messages.
  const std::string& name() const { return name_; }
  // The size the archive declares for the entry's stored (compressed) data
  // (a hint only: the limits never trust it).
  std::uint64_t compressed_size() const { return compressed_size_; }
  std::uint64_t bytes_read() const { return total_; }

  // What a reader says of the work the bytes read made (see ReadLimits).
  // `bytes` of them made cells or rows, or were text (may be called on
  // another thread than the one reading):
  void credit(std::uint64_t bytes);
  // Records read made `bytes` of the model beyond their own bytes; on the
  // reading thread. The limits are checked at once: past them the stream
  // fails, with the refusal that names the part, now and on every read.
  PackageResult<void> charge(std::uint64_t bytes);
  // The rest of the part is passed over (it could not be read): neither
  // the bytes it inflated nor what its records made count against the
  // package any longer, so that the parts read after it are not refused
  // for them.
  void pass_over();
  // The sums of both, for a part and for a package.
  struct Work {
    std::atomic<std::uint64_t> credited{0};
    std::atomic<std::uint64_t> charged{0};
  };

 private:
  friend class ZipArchive;
  struct RawInflate;  // the state of an entry inflated here

  PartStream(std::shared_ptr<ZipArchive> archive, zip_file* file, std::string name,
             std::uint64_t compressed_size, std::unique_ptr<RawInflate> inflate);
  // Counts `out` bytes produced from `in` compressed bytes read, then
  // checks the limits.
  PackageResult<void> account(std::uint64_t out, std::uint64_t in);
  // The limits, with the archive's totals `inflated` and `compressed`.
  PackageResult<void> check_limits(std::uint64_t inflated, std::uint64_t compressed) const;
  PackageResult<std::size_t> read_more(char* out, std::size_t size);
  PackageResult<std::size_t> inflate_into(char* out, std::size_t size, std::uint64_t& in);

  std::shared_ptr<ZipArchive> archive_;
  zip_file* file_ = nullptr;
  std::unique_ptr<RawInflate> inflate_;  // null: libzip decompresses
  std::string name_;
  std::uint64_t compressed_size_ = 0;
  std::uint64_t total_ = 0;
  std::uint64_t compressed_read_ = 0;
  // What its reader said of the work (see credit and charge); shared with
  // the thread that reads.
  std::unique_ptr<Work> work_ = std::make_unique<Work>();
  bool done_ = false;
  std::optional<PackageError> failure_;
};

// An archive opened for reading. Streams of its entries may be read on
// several threads at once: the archive's own reads (libzip's) take turns,
// while inflating and what a reader does with the bytes go side by side.
class ZipArchive : public std::enable_shared_from_this<ZipArchive> {
 public:
  static PackageResult<std::shared_ptr<ZipArchive>> open(ByteSource source, ReadLimits limits = {});
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  // Every entry of the central directory, directories included.
  std::uint64_t entry_count() const { return count_; }
  // The name as stored, without any conversion of its encoding.
  std::string_view entry_name(std::uint64_t index) const;
  // `name` labels the stream in messages (a part name).
  PackageResult<PartStream> open_entry(std::uint64_t index, std::string name);

 private:
  ZipArchive() = default;
  friend class PartStream;

  zip* archive_ = nullptr;
  mutable std::mutex mutex_;  // held around every call into libzip
  std::string owned_;  // the bytes of an owned source
  std::uint64_t count_ = 0;
  ReadLimits limits_;
  // What every stream of the archive has inflated, and the compressed bytes
  // read for it (streams may run on several threads).
  std::atomic<std::uint64_t> inflated_{0};
  std::atomic<std::uint64_t> compressed_{0};
  PartStream::Work work_;  // what the readers said of the work of all of them
};

// Builds a new archive. Entries are written in the order they are added,
// Deflate-compressed as they are added (large ones at a faster level and on
// several threads, see deflate.h; one of a few hundred bytes is stored as
// it is), each dated 1980-01-01 00:00 so that output
// depends on content only. Nothing reaches the file until close(), which writes a
// temporary file beside the target and renames it over the target, so a
// failed save leaves the previous file untouched.
class ZipWriter {
 public:
  static PackageResult<ZipWriter> to_file(const std::string& path);
  static PackageResult<ZipWriter> to_memory();
  ZipWriter(ZipWriter&& other) noexcept;
  ZipWriter& operator=(ZipWriter&& other) noexcept;
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;
  ~ZipWriter();  // discards what was not closed

  // Adds one entry; a name already added fails.
  PackageResult<void> add(std::string_view item_name, std::string bytes);
  // The same for an entry whose bytes are the segments joined in order
  // (a large part built in pieces need not be joined first).
  PackageResult<void> add(std::string_view item_name, std::span<const std::string> segments);
  // The same for an entry whose bytes `write` hands to the sink it is given,
  // piece by piece: they are compressed as they come, never held whole.
  using ByteSink = std::function<void(std::string_view)>;
  PackageResult<void> add_streamed(std::string_view item_name, const std::function<void(const ByteSink&)>& write);
  // Writes the archive out.
  PackageResult<void> close();
  // The archive of a memory writer after close().
  std::string take_bytes() { return std::move(bytes_); }

 private:
  ZipWriter() = default;
  // `stored`: the bytes are the entry's as they are, not deflated.
  PackageResult<void> add_deflated(const std::string& name, std::optional<DeflatedBytes> deflated,
                                   bool stored = false);

  zip* archive_ = nullptr;
  zip_source* memory_ = nullptr;  // the target of a memory writer
  std::string bytes_;
  // The date of every entry, as the local clock shows it (found once: the
  // look-up of the time zone costs more than a small entry).
  std::time_t entry_time_ = 0;
};

}  // namespace tabvell::opc

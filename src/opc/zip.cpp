#include "opc/zip.h"

#include <isa-l/igzip_lib.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

#include "base/vector_state.h"
#include "opc/deflate.h"

namespace tabvell::opc {

namespace {

std::string error_text(zip_error_t* error) {
  std::string text = zip_error_strerror(error);
  return text;
}

std::string take_error(zip_error_t& error) {
  std::string text = error_text(&error);
  zip_error_fini(&error);
  return text;
}

// The time_t that the local clock shows as 1980-01-01 00:00:00, the earliest
// date a zip entry can carry; libzip stores local time.
time_t fixed_entry_time() {
  std::tm tm{};
  tm.tm_year = 80;
  tm.tm_mon = 0;
  tm.tm_mday = 1;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// An entry's data already deflated: libzip copies it into the archive as it
// stands (the entry keeps the method the source reports) instead of
// compressing it again on its one thread at close.
struct DeflatedSource {
  DeflatedBytes bytes;
  std::size_t pos = 0;
  bool stored = false;  // the bytes as they are, not deflated
};

zip_int64_t deflated_source(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* s = static_cast<DeflatedSource*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN: s->pos = 0; return 0;
    case ZIP_SOURCE_READ: {
      const std::size_t n = std::min<std::size_t>(length, s->bytes.data.size() - s->pos);
      std::memcpy(data, s->bytes.data.data() + s->pos, n);
      s->pos += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC | ZIP_STAT_ENCRYPTION_METHOD;
      st->size = s->bytes.size;
      st->comp_size = s->bytes.data.size();
      st->comp_method = s->stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
      st->crc = s->bytes.crc;
      st->encryption_method = ZIP_EM_NONE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return 2 * sizeof(int);
    case ZIP_SOURCE_FREE: delete s; return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default: return -1;
  }
}

}  // namespace

ByteSource ByteSource::file(std::string path) {
  ByteSource s;
  s.kind_ = Kind::kFile;
  s.path_or_bytes_ = std::move(path);
  return s;
}

ByteSource ByteSource::borrowed(std::string_view bytes) {
  ByteSource s;
  s.kind_ = Kind::kBorrowed;
  s.borrowed_ = bytes;
  return s;
}

ByteSource ByteSource::owned(std::string bytes) {
  ByteSource s;
  s.kind_ = Kind::kOwned;
  s.path_or_bytes_ = std::move(bytes);
  return s;
}

// --- reading ----------------------------------------------------------------

PackageResult<std::shared_ptr<ZipArchive>> ZipArchive::open(ByteSource source, ReadLimits limits) {
  std::shared_ptr<ZipArchive> archive(new ZipArchive());
  archive->limits_ = limits;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = nullptr;
  switch (source.kind_) {
    case ByteSource::Kind::kFile:
      src = zip_source_file_create(source.path_or_bytes_.c_str(), 0, -1, &error);
      break;
    case ByteSource::Kind::kBorrowed:
      src = zip_source_buffer_create(source.borrowed_.data(), source.borrowed_.size(), 0, &error);
      break;
    case ByteSource::Kind::kOwned:
      archive->owned_ = std::move(source.path_or_bytes_);
      src = zip_source_buffer_create(archive->owned_.data(), archive->owned_.size(), 0, &error);
      break;
  }
  if (!src) return Err(PackageError::Zip(take_error(error)));
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &error);
  if (!za) {
    zip_source_free(src);
    // The archive library's own words ("Not a zip archive") tell a user
    // little: bytes that start as a package but whose directory cannot be
    // found or does not add up are a package cut short or damaged.
    const int code = zip_error_code_zip(&error);
    std::string text = take_error(error);
    if (code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS) text = "the package is damaged or truncated (" + text + ")";
    return Err(PackageError::Zip(std::move(text)));
  }
  zip_error_fini(&error);
  archive->archive_ = za;
  const zip_int64_t n = zip_get_num_entries(za, 0);
  archive->count_ = n > 0 ? static_cast<std::uint64_t>(n) : 0;
  return archive;
}

ZipArchive::~ZipArchive() {
  if (archive_) zip_discard(archive_);
}

std::string_view ZipArchive::entry_name(std::uint64_t index) const {
  std::lock_guard lock(mutex_);
  const char* name = zip_get_name(archive_, index, ZIP_FL_ENC_RAW);
  return name ? std::string_view(name) : std::string_view();
}

// An entry inflated by ISA-L: its raw Deflate data comes from libzip in
// pieces, and the checksum of the output is kept as it is produced.
// The inflater's state and input buffer are made on the first read, so that
// streams opened ahead of their reading (a workbook's many sheets) cost little.
struct PartStream::RawInflate {
  static constexpr std::size_t kInputPiece = 64 * 1024;
  std::unique_ptr<inflate_state> state;
  std::unique_ptr<unsigned char[]> input;
  std::uint64_t compressed_left = 0;  // raw bytes libzip has still to give
  std::optional<std::uint32_t> crc;   // as the archive declares them
  std::optional<std::uint64_t> size;
};

PackageResult<PartStream> ZipArchive::open_entry(std::uint64_t index, std::string name) {
  std::unique_lock lock(mutex_);
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_, index, 0, &st) != 0) {
    return Err(PackageError::Zip(error_text(zip_get_error(archive_))));
  }
  const std::uint64_t compressed = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
  // A package's entries are stored or deflated, never encrypted (the
  // packaging conventions allow nothing else). Deflate is inflated here,
  // where the bytes going in and out are counted; stored entries come out
  // as they went in. Any other method could inflate without bound behind
  // libzip's back, so it is refused.
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
    return Err(PackageError::Zip("part " + name + " is encrypted"));
  }
  const bool known_method = (st.valid & ZIP_STAT_COMP_METHOD) != 0;
  if (!known_method || (st.comp_method != ZIP_CM_DEFLATE && st.comp_method != ZIP_CM_STORE)) {
    return Err(PackageError::Zip("part " + name + " uses compression method " +
                                 (known_method ? std::to_string(st.comp_method) : std::string("(unknown)")) +
                                 ", which packages do not use"));
  }
  const bool raw = st.comp_method == ZIP_CM_DEFLATE && (st.valid & ZIP_STAT_COMP_SIZE);
  zip_file_t* file = zip_fopen_index(archive_, index, raw ? ZIP_FL_COMPRESSED : 0);
  if (!file) return Err(PackageError::Zip(error_text(zip_get_error(archive_))));
  lock.unlock();
  std::unique_ptr<PartStream::RawInflate> inflate;
  if (raw) {
    inflate = std::make_unique<PartStream::RawInflate>();
    inflate->compressed_left = st.comp_size;
    if (st.valid & ZIP_STAT_CRC) inflate->crc = st.crc;
    if (st.valid & ZIP_STAT_SIZE) inflate->size = st.size;
  }
  return PartStream(shared_from_this(), file, std::move(name), compressed, std::move(inflate));
}

PartStream::PartStream(std::shared_ptr<ZipArchive> archive, zip_file* file, std::string name,
                       std::uint64_t compressed_size, std::unique_ptr<RawInflate> inflate)
    : archive_(std::move(archive)), file_(file), inflate_(std::move(inflate)), name_(std::move(name)),
      compressed_size_(compressed_size) {}

PartStream::PartStream(PartStream&& other) noexcept
    : archive_(std::move(other.archive_)), file_(other.file_), inflate_(std::move(other.inflate_)),
      name_(std::move(other.name_)), compressed_size_(other.compressed_size_), total_(other.total_),
      compressed_read_(other.compressed_read_), work_(std::move(other.work_)),
      done_(other.done_), failure_(std::move(other.failure_)) {
  other.file_ = nullptr;
}

PartStream& PartStream::operator=(PartStream&& other) noexcept {
  if (this != &other) {
    if (file_) {
      std::lock_guard lock(archive_->mutex_);
      zip_fclose(file_);
    }
    archive_ = std::move(other.archive_);
    file_ = other.file_;
    other.file_ = nullptr;
    inflate_ = std::move(other.inflate_);
    name_ = std::move(other.name_);
    compressed_size_ = other.compressed_size_;
    total_ = other.total_;
    compressed_read_ = other.compressed_read_;
    work_ = std::move(other.work_);
    done_ = other.done_;
    failure_ = std::move(other.failure_);
  }
  return *this;
}

PartStream::~PartStream() {
  if (file_) {
    std::lock_guard lock(archive_->mutex_);
    zip_fclose(file_);
  }
}

namespace {

// More than `ratio` times `in`, once past `floor`.
bool past_ratio(std::uint64_t out, std::uint64_t in, std::uint64_t floor, std::uint64_t ratio) {
  if (ratio == 0 || out <= floor) return false;
  return in <= UINT64_MAX / ratio ? out > in * ratio : false;
}

}  // namespace

void PartStream::credit(std::uint64_t bytes) {
  if (!work_ || !archive_) return;
  work_->credited.fetch_add(bytes, std::memory_order_relaxed);
  archive_->work_.credited.fetch_add(bytes, std::memory_order_relaxed);
}

PackageResult<void> PartStream::charge(std::uint64_t bytes) {
  if (!work_ || !archive_) return {};
  work_->charged.fetch_add(bytes, std::memory_order_relaxed);
  archive_->work_.charged.fetch_add(bytes, std::memory_order_relaxed);
  if (failure_) return Err(*failure_);
  // Checked now, not when the next bytes inflate: a part read whole (one
  // record of millions of names) inflates no more, and the package would
  // then be refused at another part for what this one made.
  auto checked = check_limits(archive_->inflated_.load(std::memory_order_relaxed),
                              archive_->compressed_.load(std::memory_order_relaxed));
  if (!checked) failure_ = checked.error();
  return checked;
}

void PartStream::pass_over() {
  if (!work_ || !archive_) return;
  credit(total_);
  // What its records made is gone with them.
  const std::uint64_t charged = work_->charged.exchange(0, std::memory_order_relaxed);
  archive_->work_.charged.fetch_sub(charged, std::memory_order_relaxed);
}

namespace {

// The bytes inflated as the ratio counts them: those that made cells or rows
// are left out, what the records made beyond their bytes is added (credits
// lag the bytes inflated ahead of their reader by less than a floor).
std::uint64_t measured(std::uint64_t inflated, const PartStream::Work& work) {
  const std::uint64_t credited = work.credited.load(std::memory_order_relaxed);
  return inflated - std::min(inflated, credited) + work.charged.load(std::memory_order_relaxed);
}

}  // namespace

PackageResult<void> PartStream::account(std::uint64_t out, std::uint64_t in) {
  total_ += out;
  compressed_read_ += in;
  ZipArchive& archive = *archive_;
  const std::uint64_t inflated = archive.inflated_.fetch_add(out, std::memory_order_relaxed) + out;
  const std::uint64_t compressed = archive.compressed_.fetch_add(in, std::memory_order_relaxed) + in;
  return check_limits(inflated, compressed);
}

PackageResult<void> PartStream::check_limits(std::uint64_t inflated, std::uint64_t compressed) const {
  const ReadLimits& limits = archive_->limits_;
  const std::uint64_t part_work = measured(total_, *work_);
  const std::uint64_t package_work = measured(inflated, archive_->work_);
  const auto refused = [&](std::string why) {
    return Err(PackageError::Io(std::move(why) + "; refusing to read it (decompression bomb)")
                   .with_code(ErrorCode::Corrupt));
  };
  if (total_ > limits.max_part_bytes) {
    return refused("part " + name_ + " inflates past " + std::to_string(limits.max_part_bytes) + " bytes");
  }
  // The ratio a refusal names: the one its bytes crossed (the work they made
  // against max_ratio, or the bytes themselves against max_work_ratio).
  const auto crossed = [&](std::uint64_t work, std::uint64_t bytes, std::uint64_t in,
                           std::uint64_t floor) -> std::optional<std::uint64_t> {
    if (past_ratio(work, in, floor, limits.max_ratio)) return limits.max_ratio;
    if (past_ratio(bytes, in, floor, limits.max_work_ratio)) return limits.max_work_ratio;
    return std::nullopt;
  };
  if (const auto ratio = crossed(part_work, total_, compressed_read_, limits.ratio_floor)) {
    return refused("part " + name_ + " inflates past " + std::to_string(*ratio) + " times the " +
                   std::to_string(compressed_read_) + " compressed bytes read for it");
  }
  if (const auto ratio = crossed(package_work, inflated, compressed, limits.package_ratio_floor)) {
    return refused("the parts of the package inflate past " + std::to_string(*ratio) + " times the " +
                   std::to_string(compressed) + " compressed bytes read for them at part " + name_);
  }
  return {};
}

// Inflates up to `size` bytes into `out`; 0 once the Deflate stream has
// ended and its checksum and size matched what the archive declares.
PackageResult<std::size_t> PartStream::inflate_into(char* out, std::size_t size, std::uint64_t& in) {
  RawInflate& z = *inflate_;
  if (!z.state) {
    z.state = std::make_unique<inflate_state>();
    isal_inflate_init(z.state.get());
    z.state->crc_flag = ISAL_GZIP_NO_HDR;
    z.input = std::make_unique<unsigned char[]>(RawInflate::kInputPiece);
  }
  inflate_state& s = *z.state;
  auto failure = [&](std::string_view what) {
    return Err(PackageError::Io("reading part " + name_ + ": " + std::string(what)).with_code(ErrorCode::Corrupt));
  };
  // ISA-L counts output in 32 bits.
  s.next_out = reinterpret_cast<std::uint8_t*>(out);
  s.avail_out = static_cast<std::uint32_t>(std::min<std::size_t>(size, std::uint32_t{1} << 30));
  const std::uint32_t room = s.avail_out;
  while (s.avail_out == room && s.block_state != ISAL_BLOCK_FINISH) {
    if (s.avail_in == 0 && z.compressed_left > 0) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(z.compressed_left, RawInflate::kInputPiece));
      zip_int64_t got = 0;
      {
        std::lock_guard lock(archive_->mutex_);
        got = zip_fread(file_, z.input.get(), want);
        if (got < 0) return failure(error_text(zip_file_get_error(file_)));
      }
      if (got == 0) return failure("Premature end of file");
      z.compressed_left -= static_cast<std::uint64_t>(got);
      s.next_in = z.input.get();
      s.avail_in = static_cast<std::uint32_t>(got);
    }
    const std::uint32_t fed = s.avail_in;
    const bool had_input = fed > 0;
    const int status = isal_inflate(&s);
    clear_upper_vector_state();  // ISA-L returns with the AVX state dirty
    // What the inflater took, not what was read ahead for it (past the end
    // of the stream, that may be other entries' bytes).
    in += fed - s.avail_in;
    if (status != ISAL_DECOMP_OK) return failure("Compressed data invalid");
    if (s.avail_out == room && s.block_state != ISAL_BLOCK_FINISH && s.avail_in == 0 && z.compressed_left == 0 &&
        !had_input) {
      return failure("Premature end of file");  // the raw data ended inside the stream
    }
  }
  const std::size_t produced = room - s.avail_out;
  if (produced > 0) return produced;
  // The end: what came out must be what the archive says went in.
  if (z.crc && s.crc != *z.crc) return failure("CRC error");
  if (z.size && total_ != *z.size) return failure("Zip archive inconsistent");
  return std::size_t{0};
}

PackageResult<std::size_t> PartStream::read(char* out, std::size_t size) {
  // A stream that failed (a damaged entry, a limit passed) stays failed.
  if (failure_) return Err(*failure_);
  auto got = read_more(out, size);
  if (!got) failure_ = got.error();
  return got;
}

PackageResult<std::size_t> PartStream::read_more(char* out, std::size_t size) {
  if (!file_) return Err(PackageError::Io("part " + name_ + " is not open"));
  if (done_ || size == 0) return std::size_t{0};
  zip_int64_t got;
  std::uint64_t in = 0;
  if (inflate_) {
    auto n = inflate_into(out, size, in);
    if (!n) {
      // What was read before the failure still counts for the package.
      archive_->compressed_.fetch_add(in, std::memory_order_relaxed);
      return Err(std::move(n).error());
    }
    got = static_cast<zip_int64_t>(*n);
  } else {
    std::lock_guard lock(archive_->mutex_);
    got = zip_fread(file_, out, size);
    if (got < 0) {
      std::string text = error_text(zip_file_get_error(file_));
      return Err(PackageError::Io("reading part " + name_ + ": " + text).with_code(ErrorCode::Corrupt));
    }
    in = static_cast<std::uint64_t>(got);  // stored: out as it went in
  }
  if (got == 0) {
    if (in != 0) archive_->compressed_.fetch_add(in, std::memory_order_relaxed);
    done_ = true;
    return std::size_t{0};
  }
  TABVELL_TRY_VOID(account(static_cast<std::uint64_t>(got), in));
  return static_cast<std::size_t>(got);
}

PackageResult<std::string> PartStream::read_all() {
  std::string out;
  constexpr std::size_t kChunk = 64 * 1024;
  for (;;) {
    const std::size_t used = out.size();
    out.resize(used + kChunk);
    TABVELL_TRY(got, read(out.data() + used, kChunk));
    out.resize(used + got);
    if (got == 0) {
      // The last chunk's room is not kept: a small part (a picture, a
      // relationships part) held by the model would otherwise cost a whole
      // chunk, and a workbook of many of them gigabytes.
      if (out.capacity() - out.size() > out.size() / 8) out.shrink_to_fit();
      return out;
    }
  }
}

// --- writing ----------------------------------------------------------------

PackageResult<ZipWriter> ZipWriter::to_file(const std::string& path) {
  int code = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!za) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    return Err(PackageError::Zip(take_error(error)));
  }
  ZipWriter w;
  w.archive_ = za;
  w.entry_time_ = fixed_entry_time();
  return w;
}

PackageResult<ZipWriter> ZipWriter::to_memory() {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!src) return Err(PackageError::Zip(take_error(error)));
  zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, &error);
  if (!za) {
    zip_source_free(src);
    return Err(PackageError::Zip(take_error(error)));
  }
  zip_error_fini(&error);
  // Keep the source past zip_close, which writes the archive into it.
  zip_source_keep(src);
  ZipWriter w;
  w.archive_ = za;
  w.memory_ = src;
  w.entry_time_ = fixed_entry_time();
  return w;
}

ZipWriter::ZipWriter(ZipWriter&& other) noexcept
    : archive_(other.archive_),
      memory_(other.memory_),
      bytes_(std::move(other.bytes_)),
      entry_time_(other.entry_time_) {
  other.archive_ = nullptr;
  other.memory_ = nullptr;
}

ZipWriter& ZipWriter::operator=(ZipWriter&& other) noexcept {
  if (this != &other) {
    if (archive_) zip_discard(archive_);
    if (memory_) zip_source_free(memory_);
    archive_ = other.archive_;
    memory_ = other.memory_;
    bytes_ = std::move(other.bytes_);
    entry_time_ = other.entry_time_;
    other.archive_ = nullptr;
    other.memory_ = nullptr;
  }
  return *this;
}

ZipWriter::~ZipWriter() {
  if (archive_) zip_discard(archive_);
  if (memory_) zip_source_free(memory_);
}

PackageResult<void> ZipWriter::add(std::string_view item_name, std::string bytes) {
  return add(item_name, std::span<const std::string>(&bytes, 1));
}

namespace {

// Entries smaller than this are stored as they are: compressing a part of a
// few hundred bytes gains a few dozen (less than the entry's own headers)
// and costs more than everything else the writer does for it, which for
// the hundred thousand properties parts of a sheet's form controls is most
// of the time of the save.
constexpr std::size_t kStoredEntryBytes = 256;

}  // namespace

PackageResult<void> ZipWriter::add(std::string_view item_name, std::span<const std::string> segments) {
  if (!archive_) return Err(PackageError::Zip("the archive is closed"));
  std::size_t size = 0;
  for (const std::string& segment : segments) size += segment.size();
  if (size < kStoredEntryBytes) {
    DeflatedBytes entry;
    for (const std::string& segment : segments) entry.data += segment;
    entry.crc = crc32_of(entry.data);
    entry.size = size;
    return add_deflated(std::string(item_name), std::move(entry), true);
  }
  std::vector<std::string_view> views(segments.begin(), segments.end());
  return add_deflated(std::string(item_name), deflate_segments(views));
}

PackageResult<void> ZipWriter::add_streamed(std::string_view item_name,
                                            const std::function<void(const ByteSink&)>& write) {
  if (!archive_) return Err(PackageError::Zip("the archive is closed"));
  DeflateStream stream;
  write([&stream](std::string_view bytes) { stream.write(bytes); });
  return add_deflated(std::string(item_name), stream.finish());
}

PackageResult<void> ZipWriter::add_deflated(const std::string& name, std::optional<DeflatedBytes> deflated,
                                            bool stored) {
  if (!deflated) return Err(PackageError::Io(name + ": out of memory while compressing"));
  auto* state = new DeflatedSource{std::move(*deflated), 0, stored};
  zip_source_t* src = zip_source_function(archive_, deflated_source, state);
  if (!src) {
    delete state;
    return Err(PackageError::Zip(error_text(zip_get_error(archive_))));
  }
  const zip_int64_t index = zip_file_add(archive_, name.c_str(), src, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(src);
    return Err(PackageError::Zip(name + ": " + error_text(zip_get_error(archive_))));
  }
  if (zip_file_set_mtime(archive_, static_cast<zip_uint64_t>(index), entry_time_, 0) != 0 ||
      // Stored it stays: libzip would otherwise compress it at close.
      (stored && zip_set_file_compression(archive_, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) != 0)) {
    return Err(PackageError::Zip(name + ": " + error_text(zip_get_error(archive_))));
  }
  return {};
}

PackageResult<void> ZipWriter::close() {
  if (!archive_) return Err(PackageError::Zip("the archive is closed"));
  if (zip_close(archive_) != 0) {
    std::string text = error_text(zip_get_error(archive_));
    zip_discard(archive_);
    archive_ = nullptr;
    return Err(PackageError::Io(text));
  }
  archive_ = nullptr;
  if (memory_) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(memory_, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
        zip_source_open(memory_) != 0) {
      return Err(PackageError::Io(error_text(zip_source_error(memory_))));
    }
    // Our own freshly written buffer: its size is known, not declared by input.
    bytes_.resize(static_cast<std::size_t>(st.size));
    const zip_int64_t got = zip_source_read(memory_, bytes_.data(), st.size);
    zip_source_close(memory_);
    if (got < 0 || static_cast<zip_uint64_t>(got) != st.size) {
      return Err(PackageError::Io(error_text(zip_source_error(memory_))));
    }
    zip_source_free(memory_);
    memory_ = nullptr;
  }
  return {};
}

}  // namespace tabvell::opc

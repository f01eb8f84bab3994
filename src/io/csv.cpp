#include "io/csv.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "base/number_text.h"
#include "base/plain_decimal.h"
#include "base/unicode.h"
#include "base/utf.h"
#include "base/workers.h"
#include "bridge/save_plan.h"
#include "core/address.h"
#include "core/drawing/form_control_links.h"
#include "core/drawing/sheet_drawings.h"
#include "core/row_window.h"
#include "io/csv_reader.h"
#include "io/file_io.h"

namespace tabvell::io {

using core::CellValue;
using core::CoreError;

std::string csv_error_display(const CsvError& e) {
  switch (e.kind) {
    case CsvError::Kind::Io: return "IO error: " + e.text;
    case CsvError::Kind::Csv: return "CSV error: " + e.text;
    case CsvError::Kind::Core: return "Core error: " + e.core.display();
  }
  return {};
}

namespace {

bool ascii_iequals(std::string_view a, std::string_view word) {
  if (a.size() != word.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

}  // namespace

namespace {

// The texts of a CSV read. A text met again (a label, a category, a word of
// a few values) is stored once and shared by its cells; a text met once (an
// id, an address, a note) is copied as it comes and never looked up again.
// A fixed table of the texts met last remembers them, one per slot: a text
// whose hash is in its slot already is kept there from its second meeting
// on. Its size never changes, so a file of millions of distinct texts
// neither grows nor walks a large table; a repeated text whose slot another
// took is copied again, which costs memory, never a wrong value.
class CsvTexts {
 public:
  // `bytes`: the size of the text read, when known: a piece of a large
  // input has a table in proportion (one slot per 64 bytes, at most the
  // whole table), since a thread reads several pieces and each table is
  // memory that must be cleared first.
  explicit CsvTexts(std::size_t bytes = std::size_t{64} * kSlots)
      : slot_count_(std::min(kSlots, std::bit_ceil(std::max<std::size_t>(bytes / 64, 256)))) {}

  core::SharedText text(std::string_view utf8) {
    if (utf8.empty() || utf8.size() > kMaxTextBytes) return pool_.make(utf8);
    if (slots_.empty()) slots_.resize(slot_count_);  // made on the first text
    const std::uint64_t h = std::hash<std::string_view>{}(utf8);
    Slot& s = slots_[h & (slot_count_ - 1)];
    if (s.hash == h) {
      if (s.text.empty()) {
        s.text = pool_.make(utf8);
        return s.text;
      }
      if (s.text.view() == utf8) return s.text;
    }
    s.hash = h;
    s.text = core::SharedText();
    return pool_.make(utf8);
  }

 private:
  static constexpr std::size_t kSlots = 1 << 14;
  static constexpr std::size_t kMaxTextBytes = 64;
  struct Slot {
    std::uint64_t hash = ~std::uint64_t{0};
    core::SharedText text;
  };
  std::size_t slot_count_;
  core::TextPool pool_;
  std::vector<Slot> slots_;
};

// (Inlined into the record loops: it runs once per field.) The bytes from
// the field's end up to `readable` may be read (not taken).
[[gnu::always_inline]] inline CellValue infer_value(std::string_view field, CsvTexts& texts, const char* readable) {
  if (field.empty()) return CellValue();
  // Most fields start and end with a visible ASCII character: nothing to
  // trim, and no call to find it.
  const auto visible = [](char c) { return c > 0x20 && c < 0x7F; };
  const std::string_view t = visible(field.front()) && visible(field.back()) ? field : trim_white_space(field);
  if (t.empty()) return CellValue();
  const char c = t.front();
  // A number starts with a digit, a sign or a point: one of the 15 bytes
  // from '+' to '9' less ',' and '/', found with one test of a mask.
  if (const unsigned from_plus = static_cast<unsigned char>(c) - unsigned{'+'};
      from_plus < 15 && ((0x7FEDu >> from_plus) & 1) != 0) {
    // The plain form most numbers take is read at once; any other is read
    // by the whole grammar. Only finite numbers: the words inf and nan, and
    // literals beyond the double range, stay the text they are, so no cell
    // holds a non-finite value.
    double plain = 0;
    if (plain_decimal::read(t.data(), t.data() + t.size(), readable, plain) == t.data() + t.size()) {
      return CellValue::number(plain);
    }
    if (auto x = parse_double(t); x && std::isfinite(*x)) return CellValue::number(*x);
  } else if (c == 't' || c == 'T' || c == 'f' || c == 'F') {
    if (ascii_iequals(t, "true")) return CellValue::boolean(true);
    if (ascii_iequals(t, "false")) return CellValue::boolean(false);
  }
  return CellValue::text(texts.text(t));
}

}  // namespace

CellValue infer_csv_value(std::string_view field) {
  CsvTexts texts;
  return infer_value(field, texts, field.data() + field.size());
}

namespace {

// --- import of text in memory, in pieces on the worker pool -------------------
//
// The text is cut after line feeds into pieces that are read at once, each
// by its own record reader, into rows of typed cells; the rows then go into
// the sheet in order. A cut may fall inside a quoted field: the piece before
// it then ends inside a record, which the check below sees. Whenever the
// pieces do not fit together exactly, or anything is wrong with the input
// (unequal field counts, invalid UTF-8, a sheet bound), the import is done
// again by the one sequential reader, which words the error: the pieces
// only ever speed up input that imports without one.

constexpr std::size_t kMinParallelBytes = 1 << 20;
constexpr std::size_t kMinPieceBytes = 256 * 1024;
// A CSV file up to this size is read whole and imported in pieces; a
// larger one streams through the sequential reader.
constexpr std::size_t kMaxWholeFileBytes = std::size_t{1} << 30;

struct PieceRow {
  std::uint32_t record;  // the record's index within its piece
  // The columns of the first and last cells, so that storing the row on
  // another thread reads none of them.
  std::uint16_t first_col, last_col;
  std::vector<core::CellStorage::Entry> cells;
};

struct Piece {
  std::string_view text;
  std::vector<PieceRow> rows;
  std::uint64_t records = 0;
  std::size_t first_field_count = 0;
  bool ok = true;
};

// The cells of a piece of `bytes` bytes take about three times its size
// (a stored cell takes 24 bytes, a number's text in a file some 8 to 12),
// in small blocks of the allocator. A thread's part of the C library's
// allocator grows by 128 KB at a time, each step a change of the process's
// mappings that the page faults of the other threads wait for: a fresh
// process spent a third more processor time on 8 threads than on one. A
// block of that size taken and given back at once makes the part grow by
// it in one step; the allocator keeps it for the thread (it keeps freed
// memory up to twice the largest block it handed back to the system) and
// the cells fill it. Untouched, it costs no memory; where the allocator
// does not keep it, a mapping made and removed.
void make_room_for_cells(std::size_t bytes) {
  void* room = std::malloc(3 * bytes);
  asm volatile("" : : "r"(room));  // taken, whatever the compiler knows of malloc and free
  std::free(room);
}

// A cell made where the row's vector keeps it: emplace_back initializes the
// entry from this conversion's result, whose value is made in place, so no
// value is moved there and no moved-from one is left to destroy (a call per
// field, where destroying a value is not inlined).
template <class Make>
struct MadeInPlace {
  Make make;
  std::uint16_t col;
  operator core::CellStorage::Entry() const {  // NOLINT(google-explicit-constructor)
    return core::CellStorage::Entry{make(), 0u, col};
  }
};
// (Stated, for compilers that deduce no aggregate's arguments.)
template <class Make>
MadeInPlace(Make, std::uint16_t) -> MadeInPlace<Make>;

// Where the field from p ends in [p, end): its delimiter or line end (CR or
// LF), sixteen bytes looked at once; null when a quote character or a byte
// past ASCII comes first, or the buffer ends before. The sixteen bytes from
// any point before `end` may be read.
const char* plain_field_end(const char* p, const char* end, char delimiter, char quote) {
#if defined(__SSE2__)
  const __m128i d = _mm_set1_epi8(delimiter), q = _mm_set1_epi8(quote);
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
  for (; p < end; p += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned in_buffer = end - p >= 16 ? 0xFFFFu : (1u << (end - p)) - 1;
    const unsigned ends = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, d), _mm_cmpeq_epi8(x, lf)), _mm_cmpeq_epi8(x, cr))));
    // (A byte past ASCII has its top bit set, which the mask takes as it is.)
    const unsigned other = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, q), x)));
    const unsigned stop = (ends | other) & in_buffer;
    if (stop == 0) continue;
    const unsigned at = static_cast<unsigned>(std::countr_zero(stop));
    return (other >> at) & 1 ? nullptr : p + at;
  }
  return nullptr;
#else
  for (; p < end; ++p) {
    if (*p == delimiter || *p == '\n' || *p == '\r') return p;
    if (*p == quote || static_cast<unsigned char>(*p) >= 0x80) return nullptr;
  }
  return nullptr;
#endif
}

// Reads the record at p, whole in the reader's buffer up to `end`, typing
// each field as it is found: a field that is a plain number (the form
// infer_value reads at once) ends where the number does, so the number is
// read and its end found in one step; any other field's end is looked for
// and the field typed by infer_value. Gives the record's line end, its
// cells in `cells` and its field count in `fields`; null when the record
// holds a quote character or a byte past ASCII, has more than `most`
// fields, or does not end in the buffer (the record reader then reads it).
// The delimiter is none of the bytes a plain number holds.
const char* read_plain_record(const char* p, const char* end, const char* readable, char delimiter, char quote,
                              std::size_t most, CsvTexts& texts, std::vector<core::CellStorage::Entry>& cells,
                              std::size_t& fields) {
  for (std::size_t c = 0; c < most; ++c) {
    double x = 0;
    const char* number = plain_decimal::read(p, end, readable, x);
    const char* field_end = nullptr;
    if (number != nullptr && number < end && (*number == delimiter || *number == '\n' || *number == '\r')) {
      cells.emplace_back(MadeInPlace{[x] { return CellValue::number(x); }, static_cast<std::uint16_t>(c)});
      field_end = number;
    } else {
      field_end = plain_field_end(p, end, delimiter, quote);
      if (field_end == nullptr) return nullptr;
      const std::string_view field(p, static_cast<std::size_t>(field_end - p));
      const core::CellStorage::Entry& e = cells.emplace_back(
          MadeInPlace{[&] { return infer_value(field, texts, readable); }, static_cast<std::uint16_t>(c)});
      if (e.value.is_empty()) cells.pop_back();
    }
    if (*field_end != delimiter) {
      fields = c + 1;
      return field_end;
    }
    p = field_end + 1;
  }
  return nullptr;
}

// Reads one piece into rows of stored cells. `first`: the piece starts the
// input (its first record is the header); `last`: it ends the input.
void read_piece(Piece& piece, bool first, bool last, const CsvOptions& options) {
  make_room_for_cells(piece.text.size());
  BufferSource source(piece.text);
  CsvRecordReader reader(source, options.delimiter, options.quote, first);
  CsvTexts texts(piece.text.size());
  // Records after the first are read field by field where they lie, when
  // the delimiter cannot be part of a number (see read_plain_record).
  const auto in_numbers = [](char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; };
  const bool plain_records = options.infer_types && !in_numbers(options.delimiter) &&
                             options.delimiter != options.quote;
  for (;;) {
    if (plain_records && piece.records != 0) {
      if (const char* start = reader.plain_record_start()) {
        std::vector<core::CellStorage::Entry> cells;
        cells.reserve(piece.first_field_count);
        std::size_t fields = 0;
        const char* end = read_plain_record(start, reader.buffered_end(), reader.readable_end(), options.delimiter,
                                            options.quote, piece.first_field_count, texts, cells, fields);
        if (end != nullptr && reader.take_plain_record(end, fields)) {
          if (!cells.empty()) {
            const std::uint16_t first_col = cells.front().col, last_col = cells.back().col;
            piece.rows.push_back(
                PieceRow{static_cast<std::uint32_t>(piece.records), first_col, last_col, std::move(cells)});
          }
          if (++piece.records > std::uint64_t{core::kMaxRow}) {
            piece.ok = false;
            return;
          }
          continue;
        }
      }
    }
    auto got = reader.next();
    if (!got) {
      piece.ok = false;
      return;
    }
    if (!*got) break;
    const std::size_t n = reader.field_count();
    if (piece.records == 0) {
      piece.first_field_count = n;
      if (n > std::size_t{core::kMaxColumn} + 1) {
        piece.ok = false;
        return;
      }
      // Room for rows like the first, and some more (never more than
      // rows of eight bytes would need): growing the list step by step
      // copies it and takes fresh memory each time.
      const std::size_t rows = piece.text.size() / std::max<std::uint64_t>(reader.consumed(), 8);
      piece.rows.reserve(rows + rows / 8 + 16);
    }
    const bool typed = options.infer_types && !(first && piece.records == 0 && options.has_headers);
    std::vector<core::CellStorage::Entry> cells;
    cells.reserve(n);
    for (std::size_t c = 0; c < n; ++c) {
      const std::string_view f = reader.field(c);
      // Made where it is kept (an empty field's cell taken back).
      const auto value = [&] {
        return typed ? infer_value(f, texts, reader.readable_end()) : CellValue::text(texts.text(f));
      };
      const core::CellStorage::Entry& e =
          cells.emplace_back(MadeInPlace{value, static_cast<std::uint16_t>(c)});
      if (e.value.is_empty()) cells.pop_back();
    }
    if (!cells.empty()) {
      const std::uint16_t first_col = cells.front().col, last_col = cells.back().col;
      piece.rows.push_back(PieceRow{static_cast<std::uint32_t>(piece.records), first_col, last_col, std::move(cells)});
    }
    if (++piece.records > std::uint64_t{core::kMaxRow}) {
      piece.ok = false;
      return;
    }
  }
  piece.ok = last || !reader.ended_inside_record();
}

// The bytes of `text` equal to `byte`: sixteen compared at once (SSE2),
// each match a one that a sum of absolute differences adds up; one by one
// after them and where SSE2 is absent.
std::size_t count_of(std::string_view text, char byte) {
  std::size_t n = 0, i = 0;
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(byte), one = _mm_set1_epi8(1), zero = _mm_setzero_si128();
  __m128i sums = zero;
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_and_si128(_mm_cmpeq_epi8(x, wanted), one), zero));
  }
  std::uint64_t halves[2];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), sums);
  n = static_cast<std::size_t>(halves[0] + halves[1]);
#endif
  for (; i < text.size(); ++i) n += text[i] == byte;
  return n;
}

// Where to cut the text: after line feeds that lie outside quotes, as far
// as the count of quote characters before them tells (a quote inside an
// unquoted field breaks that count; the check of the pieces then fails).
std::vector<std::string_view> cut_into_pieces(std::string_view text, char quote) {
  const std::size_t threads = std::max(1, tbb::this_task_arena::max_concurrency());
  const std::size_t target = std::max(kMinPieceBytes, text.size() / (threads * 4));
  const std::size_t regions = (text.size() + target - 1) / target;
  // Quote characters in each region, counted at once; none to count in a
  // region without any (files of numbers), which one search over it tells.
  std::vector<std::size_t> quotes(regions);
  tbb::parallel_for(std::size_t{0}, regions, [&](std::size_t k) {
    const std::string_view region = text.substr(k * target, target);
    quotes[k] = std::memchr(region.data(), quote, region.size()) != nullptr ? count_of(region, quote) : 0;
  });
  std::vector<std::string_view> pieces;
  std::size_t start = 0;       // of the piece being made
  std::size_t quote_count = 0;  // before region k
  for (std::size_t k = 0; k < regions; ++k) {
    const std::size_t region_start = k * target;
    if (k > 0 && region_start > start) {
      // The first line feed from here at an even count of quotes.
      bool inside = quote_count % 2 != 0;
      for (std::size_t i = region_start; i < text.size() && i < region_start + target; ++i) {
        const char c = text[i];
        if (c == quote) {
          inside = !inside;
        } else if (c == '\n' && !inside) {
          pieces.push_back(text.substr(start, i + 1 - start));
          start = i + 1;
          break;
        }
      }
    }
    quote_count += quotes[k];
  }
  if (start < text.size()) pieces.push_back(text.substr(start));
  return pieces;
}

std::optional<core::Worksheet> read_csv_in_pieces(std::string_view text, const CsvOptions& options) {
  std::vector<Piece> pieces;
  for (std::string_view t : cut_into_pieces(text, options.quote)) pieces.emplace_back().text = t;
  if (pieces.size() < 2) return std::nullopt;
  tbb::parallel_for(std::size_t{0}, pieces.size(), [&](std::size_t i) {
    read_piece(pieces[i], i == 0, i + 1 == pieces.size(), options);
  });

  // Every piece but the last must end on a record boundary, and every
  // record must have the first record's field count.
  // (The header must be the first piece's first record.)
  if (pieces[0].records == 0) return std::nullopt;
  const std::size_t expected = pieces[0].first_field_count;
  std::uint64_t records = 0;
  for (const Piece& p : pieces) {
    if (!p.ok || (p.records != 0 && p.first_field_count != expected)) return std::nullopt;
    records += p.records;
  }
  if (records > std::uint64_t{core::kMaxRow} + 1) return std::nullopt;

  core::Worksheet sheet("Sheet1");
  std::uint64_t base = 0;
  for (Piece& p : pieces) {
    for (PieceRow& r : p.rows) {
      if (!sheet.set_row_entries(base + r.record, std::move(r.cells), r.first_col, r.last_col, true)) {
        return std::nullopt;
      }
    }
    base += p.records;
  }
  return sheet;
}

}  // namespace

Result<core::Worksheet, CsvError> read_csv_sheet(ByteSource& source, const CsvOptions& options) {
  // (Pieces are cut at line feeds, so a delimiter or quote that is a line
  // end leaves the text to the sequential reader.)
  const auto line_end = [](char c) { return c == '\n' || c == '\r'; };
  const std::optional<std::string_view> text = source.in_memory();
  if (text && text->size() >= kMinParallelBytes && !line_end(options.delimiter) && !line_end(options.quote)) {
    if (std::optional<core::Worksheet> sheet = read_csv_in_pieces(*text, options)) return std::move(*sheet);
  }
  core::Worksheet sheet("Sheet1");
  CsvRecordReader reader(source, options.delimiter, options.quote);
  CsvTexts texts;
  std::uint64_t row = 0;
  if (options.has_headers) {
    auto got = reader.next();
    if (!got) return Err(CsvError::csv(std::move(got).error()));
    if (*got) {
      for (std::size_t i = 0; i < reader.field_count(); ++i) {
        if (i > core::kMaxColumn) {
          return Err(CsvError::from_core(CoreError::ColumnOutOfBounds(i, core::kMaxColumn)));
        }
        (void)sheet.set_cell_value(0, i, CellValue::text(texts.text(reader.field(i))));
      }
      row = 1;
    }
  }
  std::vector<core::ColumnCell> cells;
  for (;; ++row) {
    auto got = reader.next();
    if (!got) return Err(CsvError::csv(std::move(got).error()));
    if (!*got) break;
    cells.clear();
    for (std::size_t c = 0; c < reader.field_count(); ++c) {
      const std::string_view f = reader.field(c);
      CellValue v = options.infer_types ? infer_value(f, texts, reader.readable_end()) : CellValue::text(texts.text(f));
      if (v.is_empty()) continue;
      if (c > core::kMaxColumn) return Err(CsvError::from_core(CoreError::ColumnOutOfBounds(c, core::kMaxColumn)));
      cells.push_back(core::ColumnCell{static_cast<std::uint16_t>(c), 0, std::move(v)});
    }
    if (row > core::kMaxRow && !cells.empty()) {
      return Err(CsvError::from_core(CoreError::RowOutOfBounds(row, core::kMaxRow)));
    }
    if (auto r = sheet.set_row_cells(row, cells); !r) return Err(CsvError::from_core(r.error()));
  }
  return sheet;
}

namespace {

// A file's bytes read whole, straight into one buffer: a file of tens of
// megabytes copied through a chunk first, and the buffer's bytes zeroed
// before the read, would cost the import a fifth of its serial time. The
// size the file said it had is read in regions side by side on the worker
// pool (the system's copy of the bytes, and the first touch of the
// buffer's pages, are otherwise work no other thread shares).
class WholeFile {
 public:
  std::string_view text() const { return {data_.get(), size_}; }

  // Reads the regular file to its end; `expected` (the size it said it
  // had) is only the first room: the file is read until a read gives
  // nothing, growing the room when the file grew, and read again from its
  // start, one read after another, when it turned out shorter.
  Result<void, std::string> read(int fd, std::size_t expected) {
    std::size_t room = expected + 1;  // one more, so that the end is seen without growing
    data_.reset(new char[room]);
    if (expected >= 2 * kRegion) {
      const std::size_t regions = (expected + kRegion - 1) / kRegion;
      std::vector<std::size_t> got(regions);
      std::vector<int> errors(regions);
      tbb::parallel_for(std::size_t{0}, regions, [&](std::size_t k) {
        const std::size_t at = k * kRegion;
        got[k] = read_at(fd, data_.get() + at, std::min(kRegion, expected - at), at, errors[k]);
      });
      for (std::size_t k = 0; k < regions; ++k) {
        if (errors[k] != 0) return Err(OsError{errors[k]}.display());
      }
      bool whole = true;
      for (std::size_t k = 0; k < regions; ++k) whole = whole && got[k] == std::min(kRegion, expected - k * kRegion);
      size_ = whole ? expected : 0;
    }
    for (;;) {
      if (size_ == room) {
        room *= 2;
        std::unique_ptr<char[]> more(new char[room]);
        std::memcpy(more.get(), data_.get(), size_);
        data_ = std::move(more);
      }
      int error = 0;
      const std::size_t got = read_at(fd, data_.get() + size_, room - size_, size_, error);
      if (error != 0) return Err(OsError{error}.display());
      if (got == 0) return {};
      size_ += got;
    }
  }

 private:
  static constexpr std::size_t kRegion = std::size_t{2} << 20;

  // Up to `n` bytes from `offset` into `out`: fewer only at the end of the
  // file; 0 with `error` set on a failure.
  static std::size_t read_at(int fd, char* out, std::size_t n, std::size_t offset, int& error) {
    std::size_t done = 0;
    while (done < n) {
      const ssize_t got = ::pread(fd, out + done, n - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        error = errno;
        return 0;
      }
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    return done;
  }

  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
};

}  // namespace

FileResult<core::Workbook> open_csv_path(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Err(file_error(CsvError::io(OsError{errno})));
  Result<core::Worksheet, CsvError> sheet = Err(CsvError::csv({}));
  struct stat st{};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= static_cast<off_t>(kMinParallelBytes) &&
      st.st_size <= static_cast<off_t>(kMaxWholeFileBytes)) {
    // Read whole, so that the text can be imported in pieces.
    WholeFile file;
    if (auto got = file.read(fd, static_cast<std::size_t>(st.st_size)); !got) {
      sheet = Err(CsvError::csv(std::move(got).error()));
    } else {
      BufferSource source(file.text());
      sheet = read_csv_sheet(source, CsvOptions{});
    }
  } else {
    FileSource source(fd);
    sheet = read_csv_sheet(source, CsvOptions{});
  }
  ::close(fd);
  if (!sheet) return Err(file_error(sheet.error()));
  core::Workbook book = core::workbook_new_empty();
  if (auto added = book.add_worksheet_value(std::move(sheet).value()); !added) return Err(file_error(added.error()));
  return book;
}

namespace {

// Where a record's text goes: a string, or a file.
struct TextSink {
  std::string& out;
  void append(std::string_view text) { out += text; }
  void append(std::size_t count, char c) { out.append(count, c); }
  std::uint64_t size() const { return out.size(); }
};

// The file's text is written whenever a chunk of it is ready, so that what
// is held stays about a chunk (and a text), whatever a row holds. Between
// chunks the write asks whether the caller wants it stopped. After a
// failure nothing more is written.
class FileSink {
 public:
  explicit FileSink(int fd) : fd_(fd) {}
  void append(std::string_view text) {
    if (failed()) return;
    chunk_ += text;
    written_ += text.size();
    if (chunk_.size() >= kChunk) drain();
  }
  void append(std::size_t count, char c) {
    if (failed()) return;
    chunk_.append(count, c);
    written_ += count;
    if (chunk_.size() >= kChunk) drain();
  }
  std::uint64_t size() const { return written_; }
  bool failed() const { return error_.has_value(); }
  // Writes what is held; the failure, if any.
  Result<void, OsError> finish() {
    drain();
    if (error_) return Err(*error_);
    return {};
  }

 private:
  static constexpr std::size_t kChunk = 64 * 1024;
  void drain() {
    if (failed()) return;
    if (auto w = write_all(fd_, chunk_); !w) {
      error_ = w.error();
    } else if (stop_.stop_requested()) {
      error_ = OsError{EINTR};
    }
    chunk_.clear();
  }

  int fd_;
  std::string chunk_;
  std::uint64_t written_ = 0;
  std::optional<OsError> error_;
  StopPoll stop_;
};

// Whether a field's text is quoted (a reader would otherwise split it),
// and the quote characters it holds, each written twice when it is.
struct FieldShape {
  bool quoted = false;
  std::size_t quotes = 0;

  void add(std::string_view text, char delimiter, char quote) {
    for (const char c : text) {
      if (c == delimiter || c == quote || c == '\r' || c == '\n') quoted = true;
      quotes += c == quote;
    }
  }
  // The bytes the field takes, of a text of `size` bytes.
  std::uint64_t bytes(std::uint64_t size) const { return quoted ? size + quotes + 2 : size; }
};

// Appends one field, quoted only where a reader would otherwise split it.
template <class Sink>
void append_field(Sink& out, std::string_view text, char delimiter, char quote) {
  FieldShape shape;
  shape.add(text, delimiter, quote);
  const std::size_t quotes = shape.quotes;
  if (!shape.quoted) {
    out.append(text);
    return;
  }
  out.append(1, quote);
  if (quotes == 0) {
    out.append(text);
  } else {
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t next = text.find(quote, at);
      if (next == std::string_view::npos) {
        out.append(text.substr(at));
        break;
      }
      out.append(text.substr(at, next + 1 - at));
      out.append(1, quote);
      at = next + 1;
    }
  }
  out.append(1, quote);
}

// Writes the used range row by row into `out`; after each row `go_on` says
// whether to (false ends the writing: the sink failed, or was stopped).
// Empty fields between cells go in as one run of delimiters.
template <class Sink, class GoOn>
bool write_records(const core::Worksheet& sheet, std::span<const core::PositionedValue> shown, Sink& out,
                   const CsvOptions& options, GoOn&& go_on) {
  const auto used = core::used_range_shown(sheet, shown);
  if (!used) return true;
  const std::string_view line_end = options.infer_types ? "\r\n" : "\n";
  const std::uint32_t first_col = used->start.col;
  const std::uint32_t last_col = used->end.col;
  const std::size_t width = last_col - first_col + 1;
  // A number's text (digits, a sign, a point) needs no quotes unless the
  // delimiter or the quote is one of its characters: it is then written
  // as it is made, without a look at each of its bytes.
  const auto in_number = [](char c) { return (c >= '0' && c <= '9') || c == '-' || c == '.'; };
  const bool plain_numbers = !in_number(options.delimiter) && !in_number(options.quote);
  std::string text;
  auto emit_row = [&](std::span<const core::WindowCell> cells) {
    const std::uint64_t before = out.size();
    std::size_t delimiters = 0;  // written so far in the record; field c follows c of them
    for (const core::WindowCell& cell : cells) {
      if (cell.col < first_col || cell.col > last_col || !cell.value || cell.value->is_empty()) continue;
      const std::size_t c = cell.col - first_col;
      out.append(c - delimiters, options.delimiter);
      delimiters = c;
      if (plain_numbers && cell.value->kind() == CellValue::Kind::Number) {
        char number[kMaxDoubleText];
        const char* end = write_double(number, cell.value->as_number());
        out.append(std::string_view(number, static_cast<std::size_t>(end - number)));
        continue;
      }
      text.clear();
      core::append_cell_value_text(text, *cell.value);
      append_field(out, text, options.delimiter, options.quote);
    }
    out.append(width - 1 - delimiters, options.delimiter);
    // A record of one empty field would read back as a blank line.
    if (out.size() == before) out.append(2, options.quote);
    out.append(line_end);
    return go_on();
  };
  // The window reports only rows with cells; the rows between are written
  // as empty records.
  core::RowWindowOptions window_options;
  window_options.shown_values = shown;
  core::RowWindow window(sheet, used->start.row, used->end.row, window_options);
  std::uint64_t next_row = used->start.row;
  while (window.next()) {
    for (; next_row < window.row(); ++next_row) {
      if (!emit_row({})) return false;
    }
    if (!emit_row(window.cells())) return false;
    next_row = std::uint64_t{window.row()} + 1;
  }
  for (; next_row <= used->end.row; ++next_row) {
    if (!emit_row({})) return false;
  }
  return true;
}

// The fields of texts met, by where their bytes lie: cells that share one
// text (a shared string) are measured once, however many they are.
class TextFields {
 public:
  std::uint64_t bytes(std::string_view text, char delimiter, char quote) {
    Slot& slot = slots_[(reinterpret_cast<std::uintptr_t>(text.data()) >> 4) % kSlots];
    if (slot.data != text.data() || slot.size != text.size()) {
      FieldShape shape;
      shape.add(text, delimiter, quote);
      slot = Slot{text.data(), text.size(), shape.bytes(text.size())};
    }
    return slot.bytes;
  }

 private:
  static constexpr std::size_t kSlots = 256;
  struct Slot {
    const char* data = nullptr;
    std::size_t size = 0;
    std::uint64_t bytes = 0;
  };
  Slot slots_[kSlots];
};

}  // namespace

std::uint64_t csv_text_size(const core::Worksheet& sheet, std::span<const core::PositionedValue> shown,
                            const CsvOptions& options) {
  const auto used = core::used_range_shown(sheet, shown);
  if (!used) return 0;
  const std::uint64_t rows = std::uint64_t{used->end.row} - used->start.row + 1;
  const std::uint64_t width = std::uint64_t{used->end.col} - used->start.col + 1;
  // Every record: its delimiters and its line end, as write_records writes
  // them; then the fields of the rows that have cells.
  std::uint64_t total = rows * (width - 1 + (options.infer_types ? 2 : 1));
  std::uint64_t records_with_cells = 0;
  auto fields = std::make_unique<TextFields>();
  std::string text;
  core::RowWindowOptions window_options;
  window_options.shown_values = shown;
  core::RowWindow window(sheet, used->start.row, used->end.row, window_options);
  while (window.next()) {
    ++records_with_cells;
    std::uint64_t record = 0;
    for (const core::WindowCell& cell : window.cells()) {
      if (cell.col < used->start.col || cell.col > used->end.col || !cell.value || cell.value->is_empty()) continue;
      const CellValue& v = *cell.value;
      if (v.kind() == CellValue::Kind::Text) {
        record += fields->bytes(v.text_view(), options.delimiter, options.quote);
      } else if (v.kind() == CellValue::Kind::RichText) {
        FieldShape shape;
        std::uint64_t size = 0;
        for (const core::RichTextRun& run : v.rich_runs()) {
          shape.add(run.text, options.delimiter, options.quote);
          size += run.text.size();
        }
        record += shape.bytes(size);
      } else {
        text.clear();
        core::append_cell_value_text(text, v);
        FieldShape shape;
        shape.add(text, options.delimiter, options.quote);
        record += shape.bytes(text.size());
      }
    }
    // A record of one empty field is written as two quote characters.
    if (width == 1 && record == 0) record = 2;
    total += record;
  }
  if (width == 1) total += 2 * (rows - records_with_cells);
  return total;
}

namespace {

// The most bytes a value's field takes, from its kind and size alone: a
// text with every byte a quote doubled and the quotes around it; a number
// as long as its decimal exponent lets it be (the positional text of a
// shortest round trip: a sign, "0." and the zeros before its digits, or
// its digits and the zeros after them), quoted; TRUE, FALSE and the error
// words, quoted.
std::uint64_t field_bound(const CellValue& v) {
  switch (v.kind()) {
    case CellValue::Kind::Empty:
    case CellValue::Kind::SpillTarget: return 0;
    case CellValue::Kind::Boolean: return 5 + 2;
    case CellValue::Kind::Error: return 13 + 2;
    case CellValue::Kind::Text: return 2 * std::uint64_t{v.text_view().size()} + 2;
    case CellValue::Kind::RichText: {
      std::uint64_t size = 0;
      for (const core::RichTextRun& run : v.rich_runs()) size += run.text.size();
      return 2 * size + 2;
    }
    case CellValue::Kind::Number: {
      // The binary exponent b bounds the decimal one by |b| log10(2) + 1;
      // subnormals (no exponent bits) take the longest text of all.
      const auto bits = std::bit_cast<std::uint64_t>(v.as_number());
      const auto biased = static_cast<int>((bits >> 52) & 0x7FF);
      if (biased == 0) return (bits << 1) == 0 ? 2 + 2 : kMaxDoubleText + 2;  // zero, or a subnormal
      const auto b = static_cast<std::uint64_t>(std::abs(biased - 1023));
      return 24 + b * 5 / 16 + 2;
    }
  }
  return 0;
}

}  // namespace

std::uint64_t csv_text_bound(const core::Worksheet& sheet, std::span<const core::PositionedValue> shown,
                             const CsvOptions& options) {
  const auto used = core::used_range_shown(sheet, shown);
  if (!used) return 0;
  const std::uint64_t rows = std::uint64_t{used->end.row} - used->start.row + 1;
  const std::uint64_t width = std::uint64_t{used->end.col} - used->start.col + 1;
  // Every record's delimiters and line end (and two quote characters for a
  // record of one empty field), then every value stored in its rows or
  // shown in place of one (both, where one stands for the other).
  std::uint64_t total = rows * (width - 1 + (options.infer_types ? 2 : 1) + (width == 1 ? 2 : 0));
  sheet.cells().for_each_stored_row(used->start.row, used->end.row, [&](std::uint32_t, auto entries) {
    for (const core::CellStorage::Entry& e : entries) total += field_bound(sheet.resolved_value(e.value));
    return true;
  });
  for (const core::PositionedValue& p : shown) total += field_bound(p.value);
  return total;
}

void write_sheet_csv(const core::Worksheet& sheet, std::string& out, const CsvOptions& options,
                     std::span<const core::PositionedValue> shown) {
  TextSink sink{out};
  write_records(sheet, shown, sink, options, [] { return true; });
}

Result<void, CsvError> write_sheet_csv(const core::Worksheet& sheet, const std::string& path,
                                       const CsvOptions& options, std::span<const core::PositionedValue> shown) {
  auto r = write_file_atomically(path, [&](int fd) -> Result<void, OsError> {
    FileSink sink(fd);
    write_records(sheet, shown, sink, options, [&] { return !sink.failed(); });
    return sink.finish();
  });
  if (!r) return Err(CsvError::io(r.error()));
  return {};
}

// --- CSV text held as a string -----------------------------------------------------------

FileResult<core::Worksheet> read_csv_string(std::string_view text) {
  return with_memory_said(
      [&]() -> FileResult<core::Worksheet> {
        BufferSource source(text);
        auto sheet = WorkerPool().run([&] { return read_csv_sheet(source, CsvOptions{true, true, ',', '"'}); });
        if (!sheet) return Err(file_error(sheet.error()));
        return std::move(sheet).value();
      },
      [size = text.size()] { return "reading CSV text of " + std::to_string(size) + " bytes"; });
}

namespace {

// The decoder's words for bytes that are not UTF-8: a sequence cut off by
// the end, or an ill-formed one of so many bytes.
std::string utf8_error_text(std::string_view bytes, std::size_t bad) {
  const Utf8Step step = decode_utf8(bytes, bad);
  const auto lead = static_cast<unsigned char>(bytes[bad]);
  const bool multi_byte_lead = lead >= 0xC2 && lead <= 0xF4;
  if (multi_byte_lead && bad + step.length >= bytes.size()) {
    return "incomplete utf-8 byte sequence from index " + std::to_string(bad);
  }
  return "invalid utf-8 sequence of " + std::to_string(step.length == 0 ? 1 : step.length) + " bytes from index " +
         std::to_string(bad);
}

}  // namespace

std::vector<core::PositionedValue> shown_values_of_first_sheet(const core::Workbook& workbook) {
  std::vector<std::vector<core::PositionedValue>> shown = core::project_for_save(workbook);
  return shown.empty() ? std::vector<core::PositionedValue>() : std::move(shown.front());
}

namespace {

// What ran out, and how large the text would have been.
std::string csv_text_memory_text(const core::Worksheet& sheet, std::uint64_t bytes) {
  return "out of memory for the CSV text of sheet '" + sheet.name + "': it would take " + std::to_string(bytes) +
         " bytes";
}

}  // namespace

namespace {

// The size of the sheet's text as a save writes it, when it may be past
// `limit` (worked out exactly, for the message that refuses it); else its
// bound, which the text never passes. Formatting every number twice, to
// size the text and then to write it, would near double a save's time.
std::uint64_t csv_text_size_past(const core::Worksheet& sheet, std::span<const core::PositionedValue> shown,
                                 std::uint64_t limit) {
  const std::uint64_t bound = csv_text_bound(sheet, shown, kCsvWriteOptions);
  return bound > limit ? csv_text_size(sheet, shown, kCsvWriteOptions) : bound;
}

}  // namespace

FileResult<void> write_csv_file(const core::Workbook& workbook, const std::string& path) {
  if (workbook.worksheet_count() == 0) return Err(FileError(FileError::Kind::Model, "No worksheets to save"));
  const core::Worksheet& sheet = *workbook.worksheet(0);
  const std::vector<core::PositionedValue> shown = shown_values_of_first_sheet(workbook);
  if (const std::uint64_t size = csv_text_size_past(sheet, shown, kMostCsvSaveBytes); size > kMostCsvSaveBytes) {
    const auto used = core::used_range_shown(sheet, shown);
    return Err(FileError(FileError::Kind::Model,
                         "the CSV text of sheet '" + sheet.name + "' would take " + std::to_string(size) +
                             " bytes (its used range is " + core::range_to_a1(*used) + "), more than the " +
                             std::to_string(kMostCsvSaveBytes) + " a CSV save writes; nothing was written"));
  }
  bridge::warn_sheets_left_out(workbook, "CSV");
  if (auto r = write_sheet_csv(sheet, path, kCsvWriteOptions, shown); !r) return Err(file_error(r.error()));
  return {};
}

FileResult<std::string> write_csv_string(const core::Workbook& workbook) {
  if (workbook.worksheet_count() == 0) return Err(FileError(FileError::Kind::Model, "No worksheets to save"));
  const core::Worksheet& sheet = *workbook.worksheet(0);
  const std::vector<core::PositionedValue> shown = shown_values_of_first_sheet(workbook);
  std::string out;
  // The room the whole text may take, in one piece (pages never written
  // cost no memory): a text too large for memory is found out before any
  // of it is written.
  const std::uint64_t size = csv_text_size_past(sheet, shown, kMostCsvSaveBytes);
  const auto out_of_memory = [&] {
    out = std::string();
    // The message names the text's own size, not its bound.
    const std::uint64_t exact = size > kMostCsvSaveBytes ? size : csv_text_size(sheet, shown, kCsvWriteOptions);
    return Err(FileError(FileError::Kind::OutOfMemory, csv_text_memory_text(sheet, exact)));
  };
  try {
    // A text past what a CSV save writes is refused before memory is
    // asked for: the system may grant room it cannot back, and the process
    // would then be killed for using it.
    if (size > kMostCsvSaveBytes || size > out.max_size()) return out_of_memory();
    out.reserve(static_cast<std::size_t>(size));
    write_sheet_csv(sheet, out, kCsvWriteOptions, shown);
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  } catch (const std::length_error&) {
    return out_of_memory();
  }
  if (const std::size_t bad = find_invalid_utf8(out); bad != std::string::npos) {
    return Err(FileError(FileError::Kind::Corrupt, "Invalid UTF-8: " + utf8_error_text(out, bad)));
  }
  return out;
}

}  // namespace tabvell::io

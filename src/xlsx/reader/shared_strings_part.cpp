#include "xlsx/reader/shared_strings_part.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "base/hash_seed.h"
#include "base/log.h"
#include "base/xml/stream_reader.h"
#include "ooxml/attribute_values.h"
#include "ooxml/reader/run_font.h"
#include "ooxml/reader/xml_part.h"
#include "opc/part_name.h"

namespace tabvell::xlsx {

using ooxml::decode_xstring_escapes_in_place;
using ooxml::finish_run_font;
using ooxml::for_each_attribute;
using ooxml::parse_u64_attr;
using ooxml::part_reader_options;
using ooxml::read_run_font_property;
namespace {

constexpr std::string_view kLogTarget = "tabvell_xlsx::reader::shared_strings";

std::uint64_t mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The hash by which plain texts are compared for sharing, eight bytes at a
// time (shared strings are mostly short).
std::uint64_t text_hash(std::string_view text, std::uint64_t seed) {
  std::uint64_t h = seed ^ text.size();
  const char* p = text.data();
  std::size_t n = text.size();
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    h = mix(h ^ w);
  }
  // The last bytes: the final eight (overlapping) when there are that
  // many, else gathered in a register, never through memory byte by byte.
  std::uint64_t w = 0;
  if (text.size() >= 8) {
    std::memcpy(&w, text.data() + text.size() - 8, 8);
  } else {
    for (std::size_t i = 0; i < n; ++i) w |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  }
  return mix(h ^ w);
}

// Gives each plain item its SharedText, equal texts one block. An item is
// placed a few items after it ends: its slot in the hash set is fetched
// when it is queued and used only later, so a part of a million items does
// not wait for a cache miss per item; and an item equal to an earlier one
// takes that item's block without allocating one of its own.
class TextSharer {
 public:
  // Sizes the hash set for about `items` texts.
  void reserve(std::size_t items) {
    std::size_t capacity = kMinCapacity;
    while (capacity < 2 * items) capacity *= 2;
    if (capacity > slots_.size()) rehash(capacity);
  }

  // Queues the text of entry `index`, which holds an empty placeholder.
  void add(std::string_view text, std::size_t index, std::vector<SharedStringEntry>& entries) {
    if (text.empty()) return;
    if (count_ == kQueue) place(ring_[head_], entries);
    else ++count_;
    Pending& p = ring_[head_];
    head_ = (head_ + 1) % kQueue;
    p.hash = static_cast<std::uint32_t>(text_hash(text, seed_));
    p.index = index;
    p.text.assign(text);
    if (!slots_.empty()) __builtin_prefetch(&slots_[p.hash & (slots_.size() - 1)], 1);
  }

  // Places what is still queued.
  void finish(std::vector<SharedStringEntry>& entries) {
    for (std::size_t k = kQueue - count_; k < kQueue; ++k) place(ring_[(head_ + k) % kQueue], entries);
    count_ = 0;
  }

 private:
  static constexpr std::size_t kQueue = 16;
  static constexpr std::size_t kMinCapacity = 1024;

  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t index_plus_one = 0;  // 0: empty
  };
  struct Pending {
    std::uint32_t hash = 0;
    std::size_t index = 0;
    std::string text;
  };

  core::TextPool pool_;  // the table's texts, carved from large blocks

  void place(const Pending& p, std::vector<SharedStringEntry>& entries) {
    // Positions are kept in 32 bits; a table beyond that is not shared.
    if (p.index >= 0xFFFFFFFFu) {
      entries[p.index] = SharedStringEntry::plain(pool_.make(p.text));
      return;
    }
    if ((used_ + 1) * 2 > slots_.size()) rehash(std::max(kMinCapacity, slots_.size() * 2));
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t k = p.hash & mask;; k = (k + 1) & mask) {
      Slot& slot = slots_[k];
      if (slot.index_plus_one == 0) {
        slot = Slot{p.hash, static_cast<std::uint32_t>(p.index + 1)};
        ++used_;
        entries[p.index] = SharedStringEntry::plain(pool_.make(p.text));
        return;
      }
      if (slot.hash == p.hash) {
        const core::SharedText& earlier = entries[slot.index_plus_one - 1].text();
        if (earlier.view() == p.text) {
          entries[p.index] = SharedStringEntry::plain(earlier);
          return;
        }
      }
    }
  }

  void rehash(std::size_t capacity) {
    SlotArray old = std::move(slots_);
    slots_ = SlotArray(capacity);
    const std::size_t mask = capacity - 1;
    for (const Slot& s : old) {
      if (s.index_plus_one == 0) continue;
      std::size_t k = s.hash & mask;
      while (slots_[k].index_plus_one != 0) k = (k + 1) & mask;
      slots_[k] = s;
    }
  }

  // Zeroed slots in one block. A large set is laid on huge pages where the
  // system offers them: a million-item part probes it at random, and with
  // small pages nearly every probe would also miss the TLB.
  class SlotArray {
   public:
    SlotArray() = default;
    explicit SlotArray(std::size_t n) : size_(n) {
      constexpr std::size_t kHuge = std::size_t{2} << 20;
      const std::size_t bytes = n * sizeof(Slot);
      if (bytes >= kHuge) {
        void* mem = std::aligned_alloc(kHuge, (bytes + kHuge - 1) & ~(kHuge - 1));
        if (mem) {
#ifdef MADV_HUGEPAGE
          madvise(mem, bytes, MADV_HUGEPAGE);
#endif
          data_.reset(static_cast<Slot*>(mem));
        }
      }
      if (!data_) data_.reset(static_cast<Slot*>(std::malloc(bytes)));
      if (!data_) throw std::bad_alloc();
      std::memset(static_cast<void*>(data_.get()), 0, bytes);
    }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Slot& operator[](std::size_t i) { return data_[i]; }
    const Slot* begin() const { return data_.get(); }
    const Slot* end() const { return data_.get() + size_; }

   private:
    struct Free {
      void operator()(Slot* p) const { std::free(p); }
    };
    std::unique_ptr<Slot[], Free> data_;
    std::size_t size_ = 0;
  };

  const std::uint64_t seed_ = process_hash_seed();
  SlotArray slots_;
  std::size_t used_ = 0;
  std::array<Pending, kQueue> ring_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

// The name of the first entity reference in `raw` that is not one of the
// five predefined ones, for the warning text.
std::string undefined_entity_text(std::string_view raw) {
  for (std::size_t i = raw.find('&'); i != std::string_view::npos; i = raw.find('&', i + 1)) {
    const std::size_t semi = raw.find(';', i);
    if (semi == std::string_view::npos) break;
    const std::string_view ref = raw.substr(i, semi - i + 1);
    if (ref.size() > 2 && ref[1] != '#' && ref != "&lt;" && ref != "&gt;" && ref != "&amp;" &&
        ref != "&apos;" && ref != "&quot;") {
      return std::string(xml::describe(xml::ErrorKind::kUndefinedEntity)) + " " + std::string(ref);
    }
  }
  return std::string(xml::describe(xml::ErrorKind::kUndefinedEntity));
}

// The local name of an element: names of this part rarely have a prefix, so
// the common short name is checked without a library call.
std::string_view local_name(std::string_view qname) {
  for (std::size_t i = 0; i < qname.size() && i < 4; ++i) {
    if (qname[i] == ':') return qname.substr(i + 1);
  }
  return qname.size() <= 4 ? qname : xml::local_name_of(qname);
}

bool is(std::string_view name, char a) { return name.size() == 1 && name[0] == a; }
bool is(std::string_view name, char a, char b) { return name.size() == 2 && name[0] == a && name[1] == b; }
bool is(std::string_view name, char a, char b, char c) {
  return name.size() == 3 && name[0] == a && name[1] == b && name[2] == c;
}

// Credits are handed to the part's stream in batches this large: the limits
// allow for far more lag than that.
constexpr std::uint64_t kCreditBatch = std::uint64_t{1} << 20;

class SharedStringsReader {
 public:
  // Reads the part from `source`, sizing the table for at most
  // `most_items` items whatever the part says; the text of its items is
  // credited to `part` as it is read (when given).
  SharedStringsReader(xml::StreamReader::Source source, std::uint64_t most_items, opc::PartStream* part)
      : reader_(std::move(source), part_reader_options()), most_items_(most_items), part_(part) {}

  Result<SharedStringTable, XlsxError> run() {
    for (;;) {
      if (scan_next_) {
        scan_next_ = false;
        if (scan_quiet()) scan_items();
      }
      if (!reader_.advance()) return Err(XlsxError::Xml(reader_.error()));
      const xml::Event& e = reader_.event();
      switch (e.kind) {
        case xml::EventKind::kStartElement: start(local_name(e.name)); break;
        case xml::EventKind::kEmptyElement:
          start(local_name(e.name));
          end(local_name(e.name));
          break;
        case xml::EventKind::kEndElement: end(local_name(e.name)); break;
        case xml::EventKind::kText: text(e.content, false); break;
        case xml::EventKind::kCData: text(e.content, true); break;
        case xml::EventKind::kEndOfInput:
          sharer_.finish(table_.entries);
          flush_credit();
          return std::move(table_);
        default: break;
      }
    }
  }

 private:
  void start(std::string_view name) {
    if (rpr_open_) read_run_font_property(name, reader_.reader(), run_font_, scratch_);
    // Most events are `si` and `t`: sort by length before comparing.
    if (name.size() > 3) return;
    if (is(name, 's', 'i')) {
      item_text_.clear();
      piece_ = {};
      runs_.clear();
      item_open_ = true;
      item_has_runs_ = false;
    } else if (is(name, 't')) {
      if (phonetic_depth_ > 0) return;
      if (run_open_) {
        run_text_open_ = true;
      } else if (item_open_) {
        item_text_open_ = true;
      }
    } else if (is(name, 'r')) {
      if (!item_open_) return;
      flush_plain_run();
      run_text_.clear();
      run_font_.reset();
      item_has_runs_ = true;
      run_open_ = true;
    } else if (is(name, 'r', 'P', 'r')) {
      if (!run_open_) return;
      run_font_.emplace();
      rpr_open_ = true;
    } else if (is(name, 's', 's', 't')) {
      reserve();
      scan_next_ = true;
    } else if (is(name, 'r', 'P', 'h')) {
      // A phonetic run: its `t` is a reading guide, not part of the text.
      ++phonetic_depth_;
    }
  }

  void end(std::string_view name) {
    if (name.size() > 3) return;
    if (is(name, 't')) {
      if (run_text_open_) {
        run_text_open_ = false;
      } else {
        item_text_open_ = false;
      }
    } else if (is(name, 'r')) {
      if (!run_open_) return;
      runs_.push_back(core::RichTextRun{std::move(run_text_), finish_run_font(run_font_)});
      run_text_.clear();
      run_open_ = false;
    } else if (is(name, 'r', 'P', 'r')) {
      rpr_open_ = false;
    } else if (is(name, 'r', 'P', 'h')) {
      if (phonetic_depth_ > 0) --phonetic_depth_;
    } else if (is(name, 's', 'i')) {
      finish_item();
    }
  }

  void text(std::string_view raw, bool cdata) {
    if (phonetic_depth_ > 0) return;
    std::string* target;
    bool in_run;
    if (item_text_open_) {
      target = &item_text_;
      in_run = false;
    } else if (run_text_open_) {
      target = &run_text_;
      in_run = true;
    } else {
      return;
    }
    if (cdata) {
      if (!in_run) flush_piece();
      target->append(xml::normalize_line_ends(raw, scratch_));
      return;
    }
    // (Copied at once: the reader's window may move before the item ends.)
    auto unescaped = xml::unescape_text(raw, scratch_);
    if (!in_run) flush_piece();
    if (!unescaped || unescaped->unknown_entity) {
      if (log_enabled(LogLevel::kWarn)) {
        const std::string reason =
            unescaped ? undefined_entity_text(raw) : xml_error_text(unescaped.error());
        std::string message = "Shared string " + std::to_string(table_.entries.size()) +
                              (in_run ? ": run text unescape failed: " : ": XML unescape failed: ") + reason;
        log(LogLevel::kWarn, kLogTarget, message);
      }
      return;
    }
    target->append(unescaped->text);
  }

  // Sizes the table from the part's own item count, never beyond what the
  // part's size could hold (more items than that only make the table grow
  // as it would anyway).
  void reserve() {
    std::optional<std::uint64_t> unique;
    for_each_attribute(reader_.reader(), scratch_, [&](std::string_view n, std::string_view v) {
      if (n == "uniqueCount") unique = parse_u64_attr(v);
    });
    if (!unique || !table_.entries.empty()) return;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(*unique, most_items_));
    table_.entries.reserve(n);
    sharer_.reserve(n);
  }

  void flush_piece() {
    if (piece_.empty()) return;
    item_text_.append(piece_);
    piece_ = {};
  }

  // Text of the item outside its runs, once it has runs, is a run of its
  // own without a font, in its place: the schema lets a `t` precede the
  // runs, and dropping it would lose the start of the text.
  void flush_plain_run() {
    flush_piece();
    if (item_text_.empty()) return;
    runs_.push_back(core::RichTextRun{std::move(item_text_), std::nullopt});
    item_text_.clear();
  }

  void finish_item() {
    if (item_has_runs_) {
      flush_plain_run();
      std::uint64_t bytes = 0;
      for (core::RichTextRun& run : runs_) {
        decode_xstring_escapes_in_place(run.text);
        bytes += run.text.size();
      }
      credit(bytes);
      table_.entries.push_back(SharedStringEntry::rich(std::move(runs_)));
      runs_.clear();
    } else {
      std::string_view text = piece_;
      if (text.empty() || text.find("_x") != std::string_view::npos) {
        flush_piece();
        decode_xstring_escapes_in_place(item_text_);
        text = item_text_;
      }
      credit(text.size());
      table_.entries.push_back(SharedStringEntry::plain(core::SharedText()));
      sharer_.add(text, table_.entries.size() - 1, table_.entries);
    }
    item_text_.clear();
    piece_ = {};
    item_open_ = false;
    item_text_open_ = false;
    scan_next_ = true;
  }

  // The fast path: items of the common form
  //   <si><t>text</t></si>   (attributes on either tag, such as xml:space)
  // read straight from the reader's input instead of one event per tag and
  // text, and finished as their events would finish them. Anything else -
  // runs, phonetic text, comments, entities the reader keeps, markup it
  // would refuse - stops the scan before that item, and the event loop
  // reads on from there.
  bool scan_quiet() const {
    return !item_open_ && !item_text_open_ && !run_open_ && !run_text_open_ && !rpr_open_ && phonetic_depth_ == 0;
  }

  void scan_items() {
    for (;;) {
      const std::string_view rest = reader_.unread();
      const char* const start = rest.data();
      const char* const end = start + rest.size();
      const char* p = skip_blanks(start, end);
      if (!(p = scan_start_tag(p, end, 's', 'i'))) return;
      bool empty_text = false;
      const char* t = skip_blanks(p, end);
      if (!(t = scan_start_tag(t, end, 't', '\0', &empty_text))) return;
      const char* q = t;
      std::string_view text;
      bool escaped = false;
      if (!empty_text) {
        while (q < end && *q != '<' && *q != '&' && *q != '\r' && *q != ']') ++q;
        if (q >= end) return;
        if (*q != '<') {
          q = static_cast<const char*>(std::memchr(q, '<', static_cast<std::size_t>(end - q)));
          if (!q) return;
          text = std::string_view(t, static_cast<std::size_t>(q - t));
          if (text.find("]]>") != std::string_view::npos) return;
          escaped = true;
        } else {
          text = std::string_view(t, static_cast<std::size_t>(q - t));
        }
        if (!starts_with(q, end, "</t>")) return;
        q += 4;
      }
      q = skip_blanks(q, end);
      if (!starts_with(q, end, "</si>")) return;
      q += 5;
      if (escaped) {
        auto u = xml::unescape_text(text, scratch_);
        if (!u || u->unknown_entity) return;  // the event loop warns
        item_text_.assign(u->text);
        piece_ = {};
      } else {
        item_text_.clear();
        piece_ = text;
      }
      reader_.skip(static_cast<std::size_t>(q - start));
      runs_.clear();
      item_has_runs_ = false;
      finish_item();
    }
  }

  // The text an item made is work its bytes did, as a sheet's cells are
  // (see opc::ReadLimits): a part of real text is never taken for a bomb.
  void credit(std::uint64_t text_bytes) {
    if (!part_) return;
    credit_ += opc::text_credit(text_bytes);
    if (credit_ >= kCreditBatch) flush_credit();
  }
  void flush_credit() {
    if (part_ && credit_ != 0) part_->credit(credit_);
    credit_ = 0;
  }

  static const char* skip_blanks(const char* p, const char* end) {
    while (p < end && (*p == ' ' || *p == '\n' || *p == '\t' || *p == '\r')) ++p;
    return p;
  }

  static bool starts_with(const char* p, const char* end, std::string_view s) {
    return static_cast<std::size_t>(end - p) >= s.size() && std::memcmp(p, s.data(), s.size()) == 0;
  }

  // A start tag "<ab ...>" (b may be 0 for a one-letter name) whose
  // attributes are plain: names of letters and digits with at most one
  // prefix, no namespace declaration, values with nothing to unescape or
  // normalise, no name twice. The position after it, or null; an
  // empty-element tag is taken only where `empty` is given.
  static const char* scan_start_tag(const char* p, const char* end, char a, char b, bool* empty = nullptr) {
    const std::size_t name = b ? 3 : 2;
    if (static_cast<std::size_t>(end - p) < name + 1 || p[0] != '<' || p[1] != a || (b && p[2] != b)) return nullptr;
    p += name;
    std::string_view seen[8];
    int count = 0;
    for (;;) {
      if (p >= end) return nullptr;
      if (*p == '>') return p + 1;
      if (*p == '/') {
        if (!empty || end - p < 2 || p[1] != '>') return nullptr;
        *empty = true;
        return p + 2;
      }
      if (*p != ' ') return nullptr;
      while (p < end && *p == ' ') ++p;
      if (p >= end) return nullptr;
      if (*p == '>' || *p == '/') continue;
      const char* const qname = p;
      auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
      auto alnum = [&](char c) { return letter(c) || (c >= '0' && c <= '9'); };
      if (!letter(*p)) return nullptr;
      while (p < end && alnum(*p)) ++p;
      if (p < end && *p == ':') {
        if (std::string_view(qname, static_cast<std::size_t>(p - qname)) == "xmlns") return nullptr;
        ++p;
        if (p >= end || !letter(*p)) return nullptr;
        while (p < end && alnum(*p)) ++p;
      }
      const std::string_view n(qname, static_cast<std::size_t>(p - qname));
      if (n == "xmlns" || count == 8 || end - p < 2 || *p != '=' || (p[1] != '"' && p[1] != '\'')) return nullptr;
      for (int i = 0; i < count; ++i) {
        if (seen[i] == n) return nullptr;
      }
      seen[count++] = n;
      const char quote = p[1];
      for (p += 2; p < end && *p != quote; ++p) {
        const char c = *p;
        if (c == '&' || c == '<' || c == '\t' || c == '\n' || c == '\r') return nullptr;
      }
      if (p >= end) return nullptr;
      ++p;
    }
  }

  xml::StreamReader reader_;
  const std::uint64_t most_items_;
  opc::PartStream* const part_;
  std::uint64_t credit_ = 0;  // not yet handed to the part
  std::string scratch_;
  SharedStringTable table_;
  std::string item_text_;
  std::string run_text_;
  std::vector<core::RichTextRun> runs_;
  TextSharer sharer_;
  std::string_view piece_;  // the item's only text so far, in the reader's window
  std::optional<core::RunFont> run_font_;
  std::size_t phonetic_depth_ = 0;
  bool item_open_ = false;
  bool item_has_runs_ = false;
  bool run_open_ = false;
  bool item_text_open_ = false;
  bool run_text_open_ = false;
  bool rpr_open_ = false;
  bool scan_next_ = false;  // items may follow: try the fast path first
};

}  // namespace

Result<SharedStringTable, XlsxError> read_shared_strings_xml(std::string_view part) {
  std::size_t at = 0;
  auto source = [part, &at](char* out, std::size_t size, std::size_t& got) {
    got = std::min(size, part.size() - at);
    std::memcpy(out, part.data() + at, got);
    at += got;
    return true;
  };
  // An item takes well over 16 bytes in practice.
  return SharedStringsReader(source, part.size() / 16, nullptr).run();
}

Result<SharedStringTable, XlsxError> read_shared_strings_part(opc::PartStream& part) {
  std::optional<Result<SharedStringTable, XlsxError>> read;
  // The part inflates some four times or more (its compressed size is only
  // a hint here).
  const std::uint64_t most_items = part.compressed_size() / 4;
  auto streamed = ooxml::stream_xml_part(part, [&](const xml::StreamReader::Source& source) {
    read.emplace(SharedStringsReader(source, most_items, &part).run());
  });
  if (!streamed) return Err(XlsxError(streamed.error()));
  return read_in_part(std::move(*read), opc::trim_leading_slashes(part.name()));
}

}  // namespace tabvell::xlsx

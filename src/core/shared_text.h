// SharedText: the immutable, reference-counted UTF-8 text of a text cell.
// One allocation holds the counts and the bytes, so a text costs one
// allocation however many cells, engine caches or Python objects share it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tabvell::core {

class TextBlock;

class SharedText {
 public:
  // The heap block: count, the shared block it was carved from (null when
  // it is an allocation of its own), length, then the bytes.
  struct Rep {
    std::atomic<std::uint64_t> strong;
    TextBlock* block;
    std::size_t size;
    const char* data() const { return reinterpret_cast<const char*>(this + 1); }
    char* data() { return reinterpret_cast<char*>(this + 1); }
  };

  SharedText() noexcept = default;  // the empty text, no allocation
  SharedText(const SharedText& o) noexcept : rep_(o.rep_) { retain(rep_); }
  SharedText(SharedText&& o) noexcept : rep_(o.rep_) { o.rep_ = nullptr; }
  SharedText& operator=(const SharedText& o) noexcept {
    retain(o.rep_);
    release(rep_);
    rep_ = o.rep_;
    return *this;
  }
  SharedText& operator=(SharedText&& o) noexcept {
    if (this != &o) {
      release(rep_);
      rep_ = o.rep_;
      o.rep_ = nullptr;
    }
    return *this;
  }
  ~SharedText() { release(rep_); }

  std::string_view view() const noexcept {
    return rep_ ? std::string_view(rep_->data(), rep_->size) : std::string_view();
  }
  std::size_t size() const noexcept { return rep_ ? rep_->size : 0; }
  bool empty() const noexcept { return size() == 0; }
  // Number of holders of this text (0 for the empty text without a block).
  std::uint64_t use_count() const noexcept { return rep_ ? rep_->strong.load(std::memory_order_relaxed) : 0; }
  // True when both share one block.
  bool same_storage(const SharedText& o) const noexcept { return rep_ == o.rep_; }

  friend bool operator==(const SharedText& x, const SharedText& y) noexcept { return x.view() == y.view(); }

  // A holder whose count the caller adds later, with others, by
  // retain_many: a reader handing one text to many cells from several
  // threads would otherwise make them wait on one another for the count's
  // line of memory, once per cell. Until then another holder must keep the
  // text alive.
  SharedText uncounted_copy() const noexcept { return adopt(rep_); }
  void retain_many(std::uint64_t n) const noexcept {
    if (rep_ && n) rep_->strong.fetch_add(n, std::memory_order_relaxed);
  }

  // Ownership transfer for compact holders (CellValue keeps the raw block).
  Rep* release_rep() noexcept {
    Rep* r = rep_;
    rep_ = nullptr;
    return r;
  }
  static SharedText adopt(Rep* rep) noexcept {
    SharedText t;
    t.rep_ = rep;
    return t;
  }
  static void retain(Rep* r) noexcept {
    if (r) r->strong.fetch_add(1, std::memory_order_relaxed);
  }
  static void release(Rep* r) noexcept;

 private:
  Rep* rep_ = nullptr;
};

// Copies borrowed UTF-8 bytes into a new shared text.
SharedText shared_text_from_bytes(std::string_view utf8);
// Moves an owned string's text into a shared text.
SharedText text_from_string(std::string&& s);

// Readers make texts by the million: a TextPool carves them out of large
// blocks instead of allocating each, so a million shared strings cost a few
// dozen allocations. A block is freed when its last text is released, on
// whatever thread that happens. Texts of more than kMaxPooledBytes get an
// allocation of their own.
class TextPool {
 public:
  static constexpr std::size_t kBlockBytes = 256 * 1024;
  static constexpr std::size_t kMaxPooledBytes = 4096;

  TextPool() = default;
  // A pool whose blocks start at `first_block_bytes` and double up to
  // kBlockBytes: a reader that may make only a few texts (the formulas of a
  // sheet) holds little for them.
  explicit TextPool(std::size_t first_block_bytes) : next_block_bytes_(first_block_bytes) {}
  TextPool(const TextPool&) = delete;
  TextPool& operator=(const TextPool&) = delete;
  ~TextPool();

  SharedText make(std::string_view utf8);

 private:
  // The block being filled: the pool holds one count on it, and one for
  // each text it may still make there (`spare_`).
  TextBlock* block_ = nullptr;
  std::uint64_t spare_ = 0;
  char* next_ = nullptr;
  char* end_ = nullptr;
  std::size_t next_block_bytes_ = kBlockBytes;
};

// Gives equal short texts one shared block while a reader runs, so a file
// that repeats its labels holds each label once and pays one allocation for
// it. Bounded: past its entry limit it stops remembering and just copies.
class TextInterner {
 public:
  static constexpr std::size_t kMaxTextBytes = 64;
  static constexpr std::size_t kMaxEntries = 1 << 16;

  SharedText intern(std::string_view utf8);

 private:
  // Open addressing over a power-of-two table, at most half full: a look-up
  // is one hash of a short text and, most often, one slot.
  struct Slot {
    std::uint64_t hash = 0;
    SharedText text;  // empty: a free slot
  };
  void grow();

  TextPool pool_;
  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

}  // namespace tabvell::core

#include "core/shared_text.h"

#include "base/fresh_memory.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tabvell::core {

// A pooled block: a count of the texts still alive in it (plus, while its
// pool is filling it, one for the pool and one for each text it may yet
// carve out of it), then the texts.
class TextBlock {
 public:
  explicit TextBlock(std::uint64_t counts) : live(counts) {}
  std::atomic<std::uint64_t> live;
  // How far its pool has mapped the block's pages ahead of its texts (its
  // end, for a block left to map as it fills); only the pool reads it.
  char* mapped = nullptr;

  // Lets go of `n` counts; the block goes with the last.
  static void release(TextBlock* b, std::uint64_t n = 1) noexcept {
    if (b->live.fetch_sub(n, std::memory_order_acq_rel) == n) {
      b->~TextBlock();
      ::operator delete(static_cast<void*>(b));
    }
  }
};

void SharedText::release(Rep* r) noexcept {
  if (!r) return;
  if (r->strong.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    TextBlock* block = r->block;
    r->~Rep();
    if (block) {
      TextBlock::release(block);
    } else {
      ::operator delete(static_cast<void*>(r));
    }
  }
}

SharedText shared_text_from_bytes(std::string_view utf8) {
  if (utf8.empty()) return SharedText();
  void* mem = ::operator new(sizeof(SharedText::Rep) + utf8.size());
  auto* rep = new (mem) SharedText::Rep{{1}, nullptr, utf8.size()};
  std::memcpy(rep->data(), utf8.data(), utf8.size());
  return SharedText::adopt(rep);
}

SharedText text_from_string(std::string&& s) {
  // The bytes must sit behind the counts in one block, so they are copied
  // once; the string's buffer is freed with it.
  SharedText t = shared_text_from_bytes(s);
  std::string().swap(s);
  return t;
}

TextPool::~TextPool() {
  if (block_) TextBlock::release(block_, spare_ + 1);
}

SharedText TextPool::make(std::string_view utf8) {
  if (utf8.empty()) return SharedText();
  if (utf8.size() > kMaxPooledBytes) return shared_text_from_bytes(utf8);
  constexpr std::size_t kAlign = alignof(SharedText::Rep);
  // The room of the shortest text a block holds.
  constexpr std::size_t kLeast = (sizeof(SharedText::Rep) + 1 + kAlign - 1) & ~(kAlign - 1);
  const std::size_t need = (sizeof(SharedText::Rep) + utf8.size() + kAlign - 1) & ~(kAlign - 1);
  if (!block_ || static_cast<std::size_t>(end_ - next_) < need) {
    // A pool that filled a block will likely go on into the next: its pages
    // are mapped a stretch at a time ahead of its texts, not a fault at each
    // (the first block is left to map as it fills: a reader of a few texts
    // uses little of it), and not all at once (the last block of a pool is
    // often little used).
    const bool filled_one = block_ != nullptr;
    if (block_) TextBlock::release(block_, spare_ + 1);
    const std::size_t header = (sizeof(TextBlock) + kAlign - 1) & ~(kAlign - 1);
    const std::size_t bytes = std::max(next_block_bytes_, header + need);
    next_block_bytes_ = std::min(kBlockBytes, next_block_bytes_ * 2);
    void* mem = ::operator new(bytes);
    // The block counts every text it has room for from the start: making a
    // text then writes no count other threads may share (an atomic write
    // right behind the text's own fresh bytes would wait for them).
    spare_ = (bytes - header) / kLeast;
    block_ = new (mem) TextBlock(spare_ + 1);
    next_ = static_cast<char*>(mem) + header;
    end_ = static_cast<char*>(mem) + bytes;
    block_->mapped = filled_one ? next_ : end_;
  }
  if (next_ + need > block_->mapped) {
    // Stretches end on a page's edge, so that the next starts where this
    // one stopped (a page cut by both would be mapped by neither).
    constexpr std::size_t kStretch = std::size_t{64} << 10, kPage = 4096;
    char* until = end_;
    if (static_cast<std::size_t>(end_ - next_) > need + kStretch) {
      until = reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(next_ + need + kStretch) & ~(kPage - 1));
    }
    populate_for_write(block_->mapped, static_cast<std::size_t>(until - block_->mapped));
    block_->mapped = until;
  }
  auto* rep = new (next_) SharedText::Rep{{1}, block_, utf8.size()};
  next_ += need;
  --spare_;
  std::memcpy(rep->data(), utf8.data(), utf8.size());
  return SharedText::adopt(rep);
}

namespace {

// A quick hash of a short text (at most TextInterner::kMaxTextBytes): eight
// bytes at a time, each word mixed in by a multiplication.
std::uint64_t short_text_hash(std::string_view t) {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
  std::uint64_t h = t.size() * kMul;
  std::size_t i = 0;
  for (; i + 8 <= t.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, t.data() + i, 8);
    h = (h ^ w) * kMul;
    h ^= h >> 29;
  }
  if (i < t.size()) {
    std::uint64_t w = 0;
    std::memcpy(&w, t.data() + i, t.size() - i);
    h = (h ^ w) * kMul;
    h ^= h >> 29;
  }
  h *= kMul;
  return h ^ (h >> 32);
}

}  // namespace

void TextInterner::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
  const std::size_t mask = slots_.size() - 1;
  for (Slot& s : old) {
    if (s.hash == 0) continue;
    std::size_t i = s.hash & mask;
    while (slots_[i].hash != 0) i = (i + 1) & mask;
    slots_[i] = std::move(s);
  }
}

SharedText TextInterner::intern(std::string_view utf8) {
  if (utf8.empty() || utf8.size() > kMaxTextBytes) return pool_.make(utf8);
  if (slots_.empty()) grow();
  // A slot's hash is never 0 but in a free slot, so that a look-up reads a
  // text only where the hash matches.
  std::uint64_t h = short_text_hash(utf8);
  if (h == 0) h = 1;
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = h & mask;
  for (; slots_[i].hash != 0; i = (i + 1) & mask) {
    if (slots_[i].hash == h && slots_[i].text.view() == utf8) return slots_[i].text;
  }
  SharedText t = pool_.make(utf8);
  // Past its limit the table stops remembering and texts are just copied.
  if (count_ < kMaxEntries) {
    slots_[i] = Slot{h, t};
    if (++count_ * 2 > slots_.size()) grow();
  }
  return t;
}

}  // namespace tabvell::core

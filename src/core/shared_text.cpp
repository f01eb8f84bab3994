#include "core/shared_text.h"

#include <cstring>
#include <new>

namespace tabvell::core {

void SharedText::release(Rep* r) noexcept {
  if (!r) return;
  if (r->strong.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    r->~Rep();
    ::operator delete(static_cast<void*>(r));
  }
}

SharedText shared_text_from_bytes(std::string_view utf8) {
  if (utf8.empty()) return SharedText();
  void* mem = ::operator new(sizeof(SharedText::Rep) + utf8.size());
  auto* rep = new (mem) SharedText::Rep{{1}, {1}, utf8.size()};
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

SharedText TextInterner::intern(std::string_view utf8) {
  if (utf8.empty() || utf8.size() > kMaxTextBytes) return shared_text_from_bytes(utf8);
  if (auto it = texts_.find(utf8); it != texts_.end()) return it->second;
  SharedText t = shared_text_from_bytes(utf8);
  if (texts_.size() < kMaxEntries) texts_.emplace(t.view(), t);
  return t;
}

}  // namespace tabvell::core

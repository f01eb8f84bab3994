// Memory a routine is about to fill whole, asked of the system at once.
//
// A large block fresh from the system is mapped page by page as it is first
// written: a fault per page, each a trip into the kernel that costs more than
// the page's own clearing. Asking for the block's pages in one call before
// filling it maps them at about half the cost. Only worth it for blocks of
// many pages that are written through soon after (a block written sparsely
// would map pages it never needed).
#pragma once

#include <cstddef>
#include <vector>

namespace tabvell {

// Maps the whole pages of [p, p + bytes) for writing now, where the system
// can (Linux 5.14 and later); otherwise, and for blocks under 64 KiB, does
// nothing and the pages are mapped as they are first written. The contents
// are left as they are.
void populate_for_write(void* p, std::size_t bytes) noexcept;

// Reserves room for `n` elements in `v` and maps the room it took anew.
template <class T>
void reserve_populated(std::vector<T>& v, std::size_t n) {
  if (n <= v.capacity()) return;
  v.reserve(n);
  populate_for_write(v.data() + v.size(), (v.capacity() - v.size()) * sizeof(T));
}

// Resizes `v` to `n` elements, the room it takes anew mapped first.
template <class T>
void resize_populated(std::vector<T>& v, std::size_t n) {
  reserve_populated(v, n);
  v.resize(n);
}

// Assigns `n` copies of `value` to `v`, the room it takes anew mapped first.
template <class T>
void assign_populated(std::vector<T>& v, std::size_t n, const T& value) {
  if (n > v.capacity()) {
    // Fresh room for all of them, the old let go first.
    std::vector<T>().swap(v);
    reserve_populated(v, n);
  }
  v.assign(n, value);
}

// Maps the room a vector reserved ahead of its filling a stretch at a time,
// as the filling reaches it: room reserved for as many elements as may come
// is mapped only as far as they come.
class MappedAhead {
 public:
  // Before `more` elements are appended to `v`.
  template <class T>
  void before_append(std::vector<T>& v, std::size_t more) {
    const auto* data = reinterpret_cast<const char*>(v.data());
    if (data != data_) {
      // Room taken anew (or the first call): mapped as far as it is filled.
      data_ = data;
      mapped_ = v.size() * sizeof(T);
    }
    const std::size_t need = (v.size() + more) * sizeof(T);
    if (need <= mapped_) return;
    const std::size_t room = v.capacity() * sizeof(T);
    const std::size_t until = need + kStretch < room ? need + kStretch : room;
    if (until > mapped_) populate_for_write(const_cast<char*>(data_) + mapped_, until - mapped_);
    mapped_ = until;
  }

 private:
  static constexpr std::size_t kStretch = std::size_t{256} << 10;
  const char* data_ = nullptr;
  std::size_t mapped_ = 0;
};

}  // namespace tabvell

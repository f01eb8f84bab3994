#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "core/shared_text.h"

// Every allocation of this test program counted, so that a test can tell
// whether what a scenario allocated was all given back.
namespace {
std::atomic<std::int64_t> g_allocations{0};
}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return p;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  g_allocations.fetch_sub(1, std::memory_order_relaxed);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace tabvell::core {
namespace {

std::string text_for(std::size_t i) {
  // From one byte to past the largest pooled text, so that blocks fill
  // unevenly and some texts take an allocation of their own.
  const std::size_t sizes[] = {1, 3, 17, 40, 300, 2000, TextPool::kMaxPooledBytes, TextPool::kMaxPooledBytes + 5};
  return std::string(sizes[i % std::size(sizes)], static_cast<char>('a' + i % 26));
}

// The blocks a pool carves its texts out of go when their last text and the
// pool have both gone, whichever goes last and on whichever thread: none is
// left behind, and the texts kept keep their bytes until they go.
TEST(TextPoolTest, BlocksGoWithTheirLastTextOrTheirPool) {
  enum class Order { kPoolFirst, kTextsFirst, kTextsOnAnotherThread, kEachTextAsMade };
  const Order orders[] = {Order::kPoolFirst, Order::kTextsFirst, Order::kTextsOnAnotherThread,
                          Order::kEachTextAsMade};
  for (const Order order : orders) {
    const std::int64_t before = g_allocations.load();
    {
      std::vector<SharedText> kept;
      std::vector<std::size_t> kept_index;
      auto pool = std::make_unique<TextPool>(64);
      for (std::size_t i = 0; i < 3000; ++i) {
        SharedText t = pool->make(text_for(i));
        ASSERT_EQ(t.view(), text_for(i));
        // Some blocks keep none of their texts, others a few.
        if (order != Order::kEachTextAsMade && (i / 400) % 2 == 0 && i % 5 == 0) {
          kept.push_back(std::move(t));
          kept_index.push_back(i);
        }
      }
      if (order == Order::kPoolFirst) pool.reset();
      for (std::size_t k = 0; k < kept.size(); ++k) ASSERT_EQ(kept[k].view(), text_for(kept_index[k])) << k;
      if (order == Order::kTextsOnAnotherThread) {
        std::thread([&] { kept.clear(); }).join();
      } else {
        kept.clear();
      }
      if (order != Order::kPoolFirst) {
        // The pool still makes texts into a block some of whose texts went.
        const SharedText last = pool->make("after");
        EXPECT_EQ(last.view(), "after");
      }
    }
    EXPECT_EQ(g_allocations.load(), before) << static_cast<int>(order);
  }
}

}  // namespace
}  // namespace tabvell::core

// The seam's counters.  Atomic so that a stray allocation on a library's
// worker thread cannot tear one; the ceiling and the live counts are exact
// only on one thread, which is how the kernel runs.
#include "base/allocation_seam.h"

#include <atomic>

namespace {

// Counts allocations and live memory, and decides which request a test makes fail. An allocator
// asks vk_allocation_should_fail first and then reports a block's arrival and, later, its release.
// Those reports feed the live byte total that the ceiling is measured against, while the countdown
// is a separate trigger.
std::atomic<int> vk_countdown{0};
std::atomic<unsigned> vk_counted_sorts{VK_ALLOCATIONS_ALL};
std::atomic<std::int64_t> vk_allocations{0};
std::atomic<std::uint64_t> vk_ceiling{0};
std::atomic<std::int64_t> vk_live_blocks{0};
std::atomic<std::uint64_t> vk_live_bytes{0};

}  // namespace

void vk_test_fail_allocation(int countdown, unsigned sorts) {
  vk_counted_sorts.store(sorts, std::memory_order_relaxed);
  vk_countdown.store(countdown > 0 ? countdown : 0, std::memory_order_relaxed);
}

int vk_test_allocation_countdown() { return vk_countdown.load(std::memory_order_relaxed); }

std::int64_t vk_test_allocation_count() { return vk_allocations.load(std::memory_order_relaxed); }

void vk_test_set_allocation_ceiling(std::uint64_t bytes) {
  vk_ceiling.store(bytes, std::memory_order_relaxed);
}

std::int64_t vk_test_live_blocks() { return vk_live_blocks.load(std::memory_order_relaxed); }

std::int64_t vk_test_live_bytes() {
  return static_cast<std::int64_t>(vk_live_bytes.load(std::memory_order_relaxed));
}

bool vk_allocation_should_fail(unsigned sort, std::uint64_t bytes) {
  vk_allocations.fetch_add(1, std::memory_order_relaxed);
  const std::uint64_t ceiling = vk_ceiling.load(std::memory_order_relaxed);
  if (ceiling != 0) {
    const std::uint64_t live = vk_live_bytes.load(std::memory_order_relaxed);
    // Subtracting avoids a wrapping sum, and the first test keeps the difference from going below
    // zero. With ceiling 100 and bytes 30, the request fails once live exceeds 70. This return
    // leaves the countdown as it was.
    if (bytes > ceiling || live > ceiling - bytes) return true;
  }
  if ((vk_counted_sorts.load(std::memory_order_relaxed) & sort) == 0) return false;
  int left = vk_countdown.load(std::memory_order_relaxed);
  while (left > 0) {
    // A failed exchange reloads left, so two threads cannot take the same tick. From 3, successive
    // calls see 3, 2 and 1, and the third one fails.
    if (vk_countdown.compare_exchange_weak(left, left - 1, std::memory_order_relaxed))
      return left == 1;
  }
  return false;
}

void vk_allocation_note_alive(std::uint64_t usable_bytes) {
  vk_live_blocks.fetch_add(1, std::memory_order_relaxed);
  vk_live_bytes.fetch_add(usable_bytes, std::memory_order_relaxed);
}

void vk_allocation_note_freed(std::uint64_t usable_bytes) {
  vk_live_blocks.fetch_sub(1, std::memory_order_relaxed);
  vk_live_bytes.fetch_sub(usable_bytes, std::memory_order_relaxed);
}

// Pre-touching the process heap, so that the page faults of a fresh heap are
// paid at kernel start instead of inside the first solution.
#include "base/heap_warm_up.h"

#include <cstdlib>

namespace {

// Touching one byte per page of the smallest page size maps every page.
constexpr std::size_t VK_PAGE_BYTES = 4096;

// Kept below the block that raised the allocator's limits, so that it comes
// from the heap rather than from a mapping of its own.
constexpr std::size_t VK_HEAP_WARM_UP_MARGIN = 16 * VK_PAGE_BYTES;

bool vk_heap_warmed = false;

}  // namespace

void vk_heap_warm_up(std::size_t bytes) {
  if (vk_heap_warmed || bytes <= VK_HEAP_WARM_UP_MARGIN) return;
  vk_heap_warmed = true;
  // glibc maps a block this large apart from the heap and, when it is
  // freed, raises the size it maps apart to the block's and the free heap
  // top it keeps to twice that, as it does after a first fill's large
  // blocks.  The volatile pointers keep the compiler from dropping the
  // pairs of calls as dead.
  void* volatile mapped = std::malloc(bytes);
  std::free(mapped);
  char* volatile block = static_cast<char*>(std::malloc(bytes - VK_HEAP_WARM_UP_MARGIN));
  if (block == nullptr) return;
  volatile char* const pages = block;
  for (std::size_t offset = 0; offset < bytes - VK_HEAP_WARM_UP_MARGIN; offset += VK_PAGE_BYTES)
    pages[offset] = 0;
  std::free(block);
}

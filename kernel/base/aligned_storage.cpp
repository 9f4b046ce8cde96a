// Aligned blocks and grow-only buffers; every kernel array goes through here,
// so allocation failure has one place to be simulated in tests.
#include "base/aligned_storage.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/allocation_seam.h"

namespace {

// Hands out aligned heap blocks, packs several arrays into one block and grows buffers by copying.
// Blocks are taken in vk_aligned_alloc, which asks the test seam first, and must go back through
// vk_aligned_free, or the live counts drift. The total and the layout apply the same padding and
// must stay in step, or the last array would run past the block.
constexpr std::uint64_t VK_ALIGNMENT = 16;
// Strides that are multiples of this many bytes alias in the caches.
constexpr std::int64_t VK_ALIASING_STRIDE = 2048;

}  // namespace

// Works in elements: for 8-byte doubles step is 2 and block is 256, so 5 becomes 6, while 255
// rounds to 256, a multiple of block, and becomes 258.
std::int64_t vk_padded_size(std::int64_t count, std::int64_t element_size) {
  if (count <= 0) return 0;
  const std::int64_t step = 16 / element_size;
  const std::int64_t block = VK_ALIASING_STRIDE / element_size;
  if (count > std::numeric_limits<std::int64_t>::max() - 2 * step) return -1;
  std::int64_t padded = (count + step - 1) / step * step;
  if (padded % block == 0) padded += step;
  return padded;
}

void* vk_aligned_alloc(std::uint64_t bytes) {
  // A zero request returns before the seam is asked, so it is not counted.
  if (bytes == 0 || vk_allocation_should_fail(VK_ALLOCATIONS_ALIGNED, bytes)) return nullptr;
  if (bytes > std::numeric_limits<std::uint64_t>::max() - VK_ALIGNMENT) return nullptr;
  // std::aligned_alloc expects a multiple of the alignment: 20 bytes become 32.
  const std::uint64_t rounded = (bytes + VK_ALIGNMENT - 1) / VK_ALIGNMENT * VK_ALIGNMENT;
  void* block = std::aligned_alloc(VK_ALIGNMENT, rounded);
  if (block != nullptr) vk_allocation_note_alive(malloc_usable_size(block));
  return block;
}

void vk_aligned_free(void* block) {
  if (block == nullptr) return;
  vk_allocation_note_freed(malloc_usable_size(block));
  std::free(block);
}

std::int64_t vk_aligned_arrays_total(int n, const std::int64_t byte_sizes[]) {
  if (n < 0 || n > VK_MAX_ALIGNED_ARRAYS) return -1;
  std::int64_t total = 0;
  for (int i = 0; i < n; ++i) {
    if (byte_sizes[i] < 0) return -1;
    // Nothing follows the last array, so it stays unpadded: sizes 20 and 20 take 32 + 20 = 52
    // bytes.
    const std::int64_t size = i + 1 < n ? vk_padded_size(byte_sizes[i], 1) : byte_sizes[i];
    if (size < 0 || size > std::numeric_limits<std::int64_t>::max() - total) return -1;
    total += size;
  }
  return total;
}

void* vk_alloc_aligned_arrays(int n, const std::int64_t byte_sizes[], void* pointers[]) {
  for (int i = 0; i < n && i < VK_MAX_ALIGNED_ARRAYS; ++i) pointers[i] = nullptr;
  const std::int64_t total = vk_aligned_arrays_total(n, byte_sizes);
  if (total <= 0) return nullptr;
  auto* block = static_cast<unsigned char*>(vk_aligned_alloc(static_cast<std::uint64_t>(total)));
  if (block == nullptr) return nullptr;
  std::int64_t offset = 0;
  for (int i = 0; i < n; ++i) {
    // An array of size zero takes no room and shares its address with the next one.
    pointers[i] = block + offset;
    offset += i + 1 < n ? vk_padded_size(byte_sizes[i], 1) : byte_sizes[i];
  }
  return block;
}

bool vk_grow_aligned_buffer(std::uint64_t byte_size, std::uint64_t* capacity, void** buffer) {
  if (*capacity >= byte_size) return true;
  void* grown = vk_aligned_alloc(byte_size);
  if (grown == nullptr) return false;
  // Old and new block are alive together here, so growth needs room for both under the seam's
  // ceiling.
  if (*buffer != nullptr && *capacity > 0) std::memcpy(grown, *buffer, *capacity);
  vk_aligned_free(*buffer);
  *buffer = grown;
  *capacity = byte_size;
  return true;
}

bool vk_scratch_reserve(VK_SCRATCH_BUFFER_s* scratch, std::uint64_t byte_size) {
  return vk_grow_aligned_buffer(byte_size, &scratch->capacity, &scratch->data);
}

void vk_scratch_free(VK_SCRATCH_BUFFER_s* scratch) {
  vk_aligned_free(scratch->data);
  scratch->data = nullptr;
  // Cleared with the pointer, or the next reserve would report room that is gone.
  scratch->capacity = 0;
}

void vk_aligned_test_fail_allocation(int countdown) {
  vk_test_fail_allocation(countdown, VK_ALLOCATIONS_ALIGNED);
}

int vk_aligned_test_countdown() { return vk_test_allocation_countdown(); }

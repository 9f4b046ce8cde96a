// 16-byte-aligned storage for matrices, vectors and basis tables: padded
// sizes, several arrays carved from one block, and grow-only scratch buffers.
#ifndef PELKOR_ALIGNED_STORAGE_H
#define PELKOR_ALIGNED_STORAGE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

// Rounds count up to 16 bytes of elements and adds 16 bytes more when the
// result is a multiple of 2048 bytes, so no padded leading dimension or
// sub-array lands on a cache-aliasing stride.  Element sizes must divide 16.
// -1 when the padded count does not fit in 64 bits.
std::int64_t vk_padded_size(std::int64_t count, std::int64_t element_size);

// Most arrays one block may hold.
constexpr int VK_MAX_ALIGNED_ARRAYS = 10;

// Lays out n arrays (byte sizes given) consecutively in one 16-byte-aligned
// block; every size but the last is padded with vk_padded_size.  Writes the
// start of each array to pointers and returns the first, which owns the
// block (free it with vk_aligned_free).  A zero total allocates nothing.
// On failure (or a total that does not fit in 64 bits) every pointer is
// null and the result is null.
void* vk_alloc_aligned_arrays(int n, const std::int64_t byte_sizes[],
                              void* pointers[]);

// Total bytes vk_alloc_aligned_arrays takes for these sizes, or -1 when the
// sum overflows.
std::int64_t vk_aligned_arrays_total(int n, const std::int64_t byte_sizes[]);

void* vk_aligned_alloc(std::uint64_t bytes);
void vk_aligned_free(void* block);

// The deleter of every RAII holder of an aligned block, so a block has one
// owner and no error path frees by hand.
struct VK_ALIGNED_FREE_s {
  void operator()(void* block) const noexcept { vk_aligned_free(block); }
};
template <typename T>
using VK_ALIGNED_ARRAY_t = std::unique_ptr<T[], VK_ALIGNED_FREE_s>;

// count uninitialised elements in a new aligned block; null when count is 0
// or the allocation fails.
template <typename T>
VK_ALIGNED_ARRAY_t<T> vk_aligned_array(std::int64_t count) {
  return VK_ALIGNED_ARRAY_t<T>(
      static_cast<T*>(vk_aligned_alloc(static_cast<std::uint64_t>(count) * sizeof(T))));
}

// count zeroed elements in *array, whose block is replaced only when its
// capacity (in elements, kept in *capacity) is below count: a repeated call
// of the same size allocates nothing.  False, with an empty array, when the
// allocation fails or count is not positive.
template <typename T>
bool vk_reuse_zeroed(VK_ALIGNED_ARRAY_t<T>* array, std::int64_t* capacity, std::int64_t count) {
  if (count > *capacity || !*array) {
    array->reset();
    *capacity = 0;
    *array = vk_aligned_array<T>(count);
    if (!*array) return false;
    *capacity = count;
  }
  std::memset(static_cast<void*>(array->get()), 0, static_cast<std::uint64_t>(count) * sizeof(T));
  return true;
}

// Grows a buffer to at least byte_size, keeping its contents; never shrinks.
// False on failure, with the old buffer and capacity kept.
bool vk_grow_aligned_buffer(std::uint64_t byte_size, std::uint64_t* capacity,
                            void** buffer);

// Process-wide grow-only scratch buffer of one owner.
struct VK_SCRATCH_BUFFER_s {
  std::uint64_t capacity = 0;
  void* data = nullptr;
};
bool vk_scratch_reserve(VK_SCRATCH_BUFFER_s* scratch, std::uint64_t byte_size);
void vk_scratch_free(VK_SCRATCH_BUFFER_s* scratch);

// Test seam: the countdown-th aligned allocation from now fails (1 = the
// next one); 0 switches the failure off.  The allocation seam narrowed to
// aligned blocks (base/allocation_seam.h).
void vk_aligned_test_fail_allocation(int countdown);
// What is left of the countdown: 0 once the failure happened (or when none
// was asked for).
int vk_aligned_test_countdown();

#endif

// Test seam over every allocation the kernel and its kit make: aligned
// blocks, objects from new (std::nothrow), standard containers and the
// kit's factorisations.  A test arms it to fail the k-th allocation of the
// sorts it names, or caps the bytes alive at once, and reads how many
// blocks are alive, so that an error path can be walked allocation by
// allocation and a stop checked for leaks.
//
// The aligned blocks and the kit consult the seam in every build.  Objects
// and containers reach it only in programs linked with the internal static
// library, which replaces the global operator new and delete; the shared
// library never does, so a host's allocator is left alone.
#ifndef PELKOR_ALLOCATION_SEAM_H
#define PELKOR_ALLOCATION_SEAM_H

#include <cstddef>
#include <cstdint>

// Sorts of allocation the seam can fail.
enum : unsigned {
  VK_ALLOCATIONS_ALIGNED = 1u,  // vk_aligned_alloc and everything built on it
  VK_ALLOCATIONS_OBJECTS = 2u,  // operator new: objects and standard containers
  VK_ALLOCATIONS_KIT = 4u,      // each analysis or factorisation of the kit
  VK_ALLOCATIONS_ALL = 7u
};

// The countdown-th allocation of the named sorts from now fails (1 = the
// next one); 0 switches the failure off.  Allocations of other sorts pass
// without counting.
void vk_test_fail_allocation(int countdown, unsigned sorts = VK_ALLOCATIONS_ALL);
// What is left of the countdown: 0 once the failure happened (or when none
// was asked for).
int vk_test_allocation_countdown();

// Allocations counted since the program started, of every sort the seam
// sees, failed ones included: the range of k a sweep has to walk.
std::int64_t vk_test_allocation_count();

// Any allocation that would bring the bytes alive in the seam's blocks
// above ceiling fails; 0 removes the ceiling.
void vk_test_set_allocation_ceiling(std::uint64_t bytes);

// Blocks from the seam's allocators alive now (aligned blocks and, in
// programs with the replaced operator new, every object block), and their
// bytes.  A test reads both before a start and after the stop.
std::int64_t vk_test_live_blocks();
std::int64_t vk_test_live_bytes();

// For the allocators: true when this allocation of the given sort and size
// must fail.  Counts it either way.
bool vk_allocation_should_fail(unsigned sort, std::uint64_t bytes);
// For the allocators: a block of this usable size came or went.
void vk_allocation_note_alive(std::uint64_t usable_bytes);
void vk_allocation_note_freed(std::uint64_t usable_bytes);

#endif

// The heap pages a first solution writes, mapped at kernel start: a fresh
// process's allocator takes every page from the system on its first touch,
// which cost the first fill of a process 300 to 1,300 page faults, about a
// third more time than a later fill.
#ifndef PELKOR_HEAP_WARM_UP_H
#define PELKOR_HEAP_WARM_UP_H

#include <cstddef>

// Heap mapped at start: above the most that the first fill of a degree-5
// net up to 15 x 15, coupled normals included, takes from the system.
constexpr std::size_t VK_HEAP_WARM_UP_BYTES = std::size_t{8} << 20;

// Once per process: touches every page of a heap block of about `bytes`
// and returns it to the allocator, which keeps it mapped for the kernel's
// later blocks.  Changes no value the kernel computes; an allocation that
// fails leaves it undone.
void vk_heap_warm_up(std::size_t bytes);

#endif

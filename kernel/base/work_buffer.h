// Work buffers of the surface initialisation and the curve fits: plain
// grow-only arrays of doubles from array new, reserved and freed here so
// that every owner handles them the same way.
#ifndef PELKOR_WORK_BUFFER_H
#define PELKOR_WORK_BUFFER_H

#include <cstddef>
#include <cstdint>

struct VK_WORK_BUFFER_s {
  std::int64_t count = 0;    // items in use
  std::int64_t capacity = 0; // items allocated
  double* items = nullptr;   // from new[], or null
};

// Deletes the items when present and leaves an empty buffer behind, so
// freeing twice is harmless.
void vk_buffer_free(VK_WORK_BUFFER_s* buffer);

// Makes room for n doubles without keeping the contents: count becomes 0.
// A buffer that is too small is emptied before the new items are
// allocated, so pointers into it die even when the growth fails; false
// then, with an empty buffer.
bool vk_buffer_reserve_doubles(VK_WORK_BUFFER_s* buffer, std::size_t n);

#endif

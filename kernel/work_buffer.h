// Work buffers of the surface initialisation: plain growable arrays of
// doubles from array new, reserved by the code that fills them and freed
// here so that every owner releases them the same way.
#ifndef PELKOR_WORK_BUFFER_H
#define PELKOR_WORK_BUFFER_H

#include <cstdint>

struct VK_WORK_BUFFER_s {
  std::int64_t count = 0;    // items in use
  std::int64_t capacity = 0; // items allocated
  double* items = nullptr;   // from new[], or null
};

// Deletes the items when present and leaves an empty buffer behind, so
// freeing twice is harmless.
void vk_buffer_free(VK_WORK_BUFFER_s* buffer);

#endif

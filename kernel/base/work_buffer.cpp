// Reserve and release of the work buffers; filling them belongs to the code
// that uses them.
#include "base/work_buffer.h"

#include <limits>
#include <new>

void vk_buffer_free(VK_WORK_BUFFER_s* buffer) {
  delete[] buffer->items;
  buffer->items = nullptr;
  buffer->count = 0;
  buffer->capacity = 0;
}

bool vk_buffer_reserve_doubles(VK_WORK_BUFFER_s* buffer, std::size_t n) {
  if (n <= static_cast<std::uint64_t>(buffer->capacity)) {
    buffer->count = 0;
    return true;
  }
  vk_buffer_free(buffer);
  // Counts are kept in 64 bits signed; larger requests cannot be met.
  if (n > static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max()) / sizeof(double))
    return false;
  buffer->items = new (std::nothrow) double[n];
  if (buffer->items == nullptr) return false;
  buffer->capacity = static_cast<std::int64_t>(n);
  return true;
}

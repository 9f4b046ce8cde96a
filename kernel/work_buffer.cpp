// Release of the initialisation's work buffers; reserving them belongs to
// the code that fills them.
#include "work_buffer.h"

void vk_buffer_free(VK_WORK_BUFFER_s* buffer) {
  delete[] buffer->items;
  buffer->items = nullptr;
  buffer->count = 0;
  buffer->capacity = 0;
}

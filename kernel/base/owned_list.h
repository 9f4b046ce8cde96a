// Growth of the lists in which surfaces and curves keep the objects they own.
// Room is made before an object is constructed, so that a failed growth
// leaves nothing registered; standard containers report it by exception,
// which stops here.
#ifndef PELKOR_OWNED_LIST_H
#define PELKOR_OWNED_LIST_H

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

// Reserving only saves reallocations: a failed reservation leaves the list to
// grow when something is added.
template <typename T>
void vk_reserve_quietly(std::vector<T>* list, std::size_t count) {
  try {
    list->reserve(count);
  } catch (const std::bad_alloc&) {
  }
}

// Room for one more entry (at least `minimum` in all); false when the list
// cannot grow.
template <typename T>
bool vk_room_for_one(std::vector<T>* list, std::size_t minimum) {
  if (list->size() < list->capacity()) return true;
  try {
    list->reserve(std::max<std::size_t>(2 * list->capacity(), minimum));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

#endif

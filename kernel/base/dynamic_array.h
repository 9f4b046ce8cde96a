// Arrays of plain records in 16-byte-aligned storage, for the triangle
// surface and the mesh: one that grows by doubling and one of fixed
// capacity.  Their blocks come from the aligned helpers, so an allocation
// failure reaches the caller as a result and the test seam reaches them;
// an array given a shelf takes its blocks from it and leaves them there.
#ifndef PELKOR_DYNAMIC_ARRAY_H
#define PELKOR_DYNAMIC_ARRAY_H

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "base/block_shelf.h"

// Fixed capacity: reserve makes room, append fails when the array is full.
template <typename T>
struct VK_Dynamic_Max_Size_Array_t {
  static_assert(std::is_trivially_copyable<T>::value, "records are copied bytewise");

  VK_Dynamic_Max_Size_Array_t() = default;
  VK_Dynamic_Max_Size_Array_t(const VK_Dynamic_Max_Size_Array_t&) = delete;
  VK_Dynamic_Max_Size_Array_t& operator=(const VK_Dynamic_Max_Size_Array_t&) = delete;
  virtual ~VK_Dynamic_Max_Size_Array_t() { release(); }

  // Count 0; the capacity becomes n when it is below, and a new block is
  // taken only when the block held is smaller.  False, with nothing left,
  // when that allocation fails.
  bool reserve(std::int64_t n) {
    count = 0;
    if (n <= capacity) return true;
    if (n <= room) {
      capacity = n;
      return true;
    }
    release();
    if (n <= 0) return true;
    const std::uint64_t bytes = static_cast<std::uint64_t>(n) * sizeof(T);
    std::uint64_t got = bytes;
    data = static_cast<T*>(vk_block_take(shelf, bytes, &got));
    if (data == nullptr) return false;
    capacity = n;
    room = static_cast<std::int64_t>(got / sizeof(T));
    return true;
  }
  // Empty with capacity 0, as a new array, but the block is kept for the
  // next reserve: an array refilled on every run asks the heap only to
  // grow.
  void rewind() {
    count = 0;
    capacity = 0;
  }
  // The new entry's index, or -1 when the array is full.
  std::int64_t append(const T& value) {
    if (count >= capacity) return -1;
    data[count] = value;
    return count++;
  }
  void release() {
    vk_block_give(shelf, data, static_cast<std::uint64_t>(room) * sizeof(T));
    data = nullptr;
    count = 0;
    capacity = 0;
    room = 0;
  }
  bool full() const { return count >= capacity; }
  T& operator[](std::int64_t i) { return data[i]; }
  const T& operator[](std::int64_t i) const { return data[i]; }
  T* begin() { return data; }
  T* end() { return data + count; }
  const T* begin() const { return data; }
  const T* end() const { return data + count; }

  std::int64_t count = 0;
  // The entries appends may fill; the block may hold more (room).
  std::int64_t capacity = 0;
  std::int64_t room = 0;
  T* data = nullptr;  // owned, aligned
  VK_BLOCK_SHELF_s* shelf = nullptr;  // not owning; null for the heap itself
};

// Growable: the first allocation takes the first capacity, every later one
// doubles.  Entries move when it grows, so nobody keeps their addresses.
template <typename T>
struct VK_Dynamic_Array_t {
  static_assert(std::is_trivially_copyable<T>::value, "records are copied bytewise");

  explicit VK_Dynamic_Array_t(std::int64_t first = 6) : first_capacity(first) {}
  VK_Dynamic_Array_t(const VK_Dynamic_Array_t&) = delete;
  VK_Dynamic_Array_t& operator=(const VK_Dynamic_Array_t&) = delete;
  // The block goes back where it came from: the shelf moves with it.
  VK_Dynamic_Array_t(VK_Dynamic_Array_t&& other) noexcept
      : count(other.count),
        capacity(other.capacity),
        room(other.room),
        first_capacity(other.first_capacity),
        data(other.data),
        shelf(other.shelf) {
    other.count = other.capacity = other.room = 0;
    other.data = nullptr;
  }
  VK_Dynamic_Array_t& operator=(VK_Dynamic_Array_t&& other) noexcept {
    if (this != &other) {
      release();
      std::swap(count, other.count);
      std::swap(capacity, other.capacity);
      std::swap(room, other.room);
      std::swap(data, other.data);
      first_capacity = other.first_capacity;
      shelf = other.shelf;
    }
    return *this;
  }
  virtual ~VK_Dynamic_Array_t() { release(); }

  // The new entry's index, or -1 when the array cannot grow (it keeps its
  // entries then).
  std::int64_t append(const T& value) {
    if (count == capacity) {
      const std::int64_t grown = capacity == 0 ? first_capacity : 2 * capacity;
      const std::uint64_t bytes = static_cast<std::uint64_t>(grown) * sizeof(T);
      std::uint64_t got = bytes;
      T* bigger = static_cast<T*>(vk_block_take(shelf, bytes, &got));
      if (bigger == nullptr) return -1;
      if (count > 0) std::memcpy(static_cast<void*>(bigger), data, count * sizeof(T));
      vk_block_give(shelf, data, static_cast<std::uint64_t>(room) * sizeof(T));
      data = bigger;
      capacity = grown;
      room = static_cast<std::int64_t>(got / sizeof(T));
    }
    data[count] = value;
    return count++;
  }
  // Empty again with the storage kept: appends grow it only past what it
  // already holds, first entries at least when it holds none.
  void rewind(std::int64_t first) {
    count = 0;
    first_capacity = first < 1 ? 1 : first;
  }
  void release() {
    vk_block_give(shelf, data, static_cast<std::uint64_t>(room) * sizeof(T));
    data = nullptr;
    count = 0;
    capacity = 0;
    room = 0;
  }
  T& operator[](std::int64_t i) { return data[i]; }
  const T& operator[](std::int64_t i) const { return data[i]; }
  T* begin() { return data; }
  T* end() { return data + count; }
  const T* begin() const { return data; }
  const T* end() const { return data + count; }

  std::int64_t count = 0;
  // The entries held before the array grows; the block may hold more
  // (room), and goes back to the shelf at that size.
  std::int64_t capacity = 0;
  std::int64_t room = 0;
  std::int64_t first_capacity = 6;
  T* data = nullptr;  // owned, aligned
  VK_BLOCK_SHELF_s* shelf = nullptr;  // not owning; null for the heap itself
};

#endif

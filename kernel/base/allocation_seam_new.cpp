// The global operator new and delete of programs linked with the internal
// static library: every object block and container block passes the
// allocation seam, so a test can fail any one of them and count the blocks
// alive.  A failure throws std::bad_alloc before the real allocator is
// asked, which matters under AddressSanitizer: there a failed allocation
// aborts even when told to return null.
#include <malloc.h>

#include <cstdlib>
#include <new>

#include "base/allocation_seam.h"

// Named in the internal library's link options, so that this file is taken
// from the archive by every program that links it.
extern "C" {
extern const int vk_allocation_seam_replaces_new;
const int vk_allocation_seam_replaces_new = 1;
}

namespace {

void* vk_seam_allocate(std::size_t size, std::size_t alignment) noexcept {
  if (size == 0) size = 1;
  if (vk_allocation_should_fail(VK_ALLOCATIONS_OBJECTS, size)) return nullptr;
  void* block = nullptr;
  if (alignment <= alignof(std::max_align_t)) {
    block = std::malloc(size);
  } else if (size <= static_cast<std::size_t>(-1) - alignment) {
    block = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  }
  if (block != nullptr) vk_allocation_note_alive(malloc_usable_size(block));
  return block;
}

void* vk_seam_allocate_or_throw(std::size_t size, std::size_t alignment) {
  void* block = vk_seam_allocate(size, alignment);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void vk_seam_free(void* block) noexcept {
  if (block == nullptr) return;
  vk_allocation_note_freed(malloc_usable_size(block));
  std::free(block);
}

constexpr std::size_t vk_plain = alignof(std::max_align_t);

}  // namespace

void* operator new(std::size_t size) { return vk_seam_allocate_or_throw(size, vk_plain); }
void* operator new[](std::size_t size) { return vk_seam_allocate_or_throw(size, vk_plain); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return vk_seam_allocate(size, vk_plain);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return vk_seam_allocate(size, vk_plain);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return vk_seam_allocate_or_throw(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return vk_seam_allocate_or_throw(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return vk_seam_allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t&) noexcept {
  return vk_seam_allocate(size, static_cast<std::size_t>(alignment));
}

void operator delete(void* block) noexcept { vk_seam_free(block); }
void operator delete[](void* block) noexcept { vk_seam_free(block); }
void operator delete(void* block, std::size_t) noexcept { vk_seam_free(block); }
void operator delete[](void* block, std::size_t) noexcept { vk_seam_free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { vk_seam_free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { vk_seam_free(block); }
void operator delete(void* block, std::align_val_t) noexcept { vk_seam_free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { vk_seam_free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { vk_seam_free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
  vk_seam_free(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  vk_seam_free(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  vk_seam_free(block);
}

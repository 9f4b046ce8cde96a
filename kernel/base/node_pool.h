// Node blocks for node-based containers that are filled and cleared on
// every call: an erased node goes onto its pool's free list and serves the
// next insert, so a container refilled to no more than its former size asks
// nothing of the heap.  The pool is the caller's, usually process-wide and
// released at kernel stop; it serves one block size, the first it is asked
// for, and passes any other straight to the heap: by default operator new
// and delete, or the functions the pool is made with.
#ifndef PELKOR_NODE_POOL_H
#define PELKOR_NODE_POOL_H

#include <cstddef>
#include <new>

#include "base/aligned_storage.h"

inline void* vk_node_pool_new(std::size_t size) { return ::operator new(size); }
inline void vk_node_pool_delete(void* block) { ::operator delete(block); }

struct VK_NODE_POOL_s {
  struct FREE_s {
    FREE_s* next;
  };
  FREE_s* free = nullptr;
  std::size_t block_size = 0;
  // A new block (null or a throw on failure) and its release.
  void* (*allocate)(std::size_t) = vk_node_pool_new;
  void (*deallocate)(void*) = vk_node_pool_delete;

  void* take(std::size_t size) {
    if (block_size == 0 && size >= sizeof(FREE_s)) block_size = size;
    if (size != block_size || free == nullptr) return allocate(size);
    FREE_s* block = free;
    free = block->next;
    return block;
  }
  void give_back(void* block, std::size_t size) {
    if (size != block_size) {
      deallocate(block);
      return;
    }
    free = new (block) FREE_s{free};
  }
  // Frees every block on the free list; blocks still in use come back
  // later and are kept until the next release.
  void release() {
    while (free != nullptr) {
      FREE_s* next = free->next;
      deallocate(static_cast<void*>(free));
      free = next;
    }
  }
};

// A pool whose blocks come from the aligned helpers, so that a failed
// allocation reaches the caller as a null block (and the test seam reaches
// the pool).
inline void* vk_node_pool_aligned(std::size_t size) { return vk_aligned_alloc(size); }
inline VK_NODE_POOL_s vk_aligned_node_pool() {
  VK_NODE_POOL_s pool;
  pool.allocate = vk_node_pool_aligned;
  pool.deallocate = vk_aligned_free;
  return pool;
}

// The allocator of a container whose nodes come from *Pool::pool (a static
// VK_NODE_POOL_s member of Pool).
template <typename T, typename Pool>
struct VK_NODE_POOL_ALLOCATOR_t {
  using value_type = T;
  template <typename U>
  struct rebind {
    using other = VK_NODE_POOL_ALLOCATOR_t<U, Pool>;
  };

  VK_NODE_POOL_ALLOCATOR_t() = default;
  template <typename U>
  VK_NODE_POOL_ALLOCATOR_t(const VK_NODE_POOL_ALLOCATOR_t<U, Pool>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n == 1) return static_cast<T*>(Pool::pool.take(sizeof(T)));
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n == 1)
      Pool::pool.give_back(p, sizeof(T));
    else
      ::operator delete(static_cast<void*>(p));
  }
  template <typename U>
  bool operator==(const VK_NODE_POOL_ALLOCATOR_t<U, Pool>&) const noexcept {
    return true;
  }
  template <typename U>
  bool operator!=(const VK_NODE_POOL_ALLOCATOR_t<U, Pool>&) const noexcept {
    return false;
  }
};

#endif

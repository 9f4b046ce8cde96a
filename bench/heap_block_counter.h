// Counts the heap blocks a program asks for between two points: malloc and
// its kin replaced by counting forwarders to glibc's own entry points, so
// blocks asked of operator new count as well.  Include it in one source
// file of a benchmark program only.
#ifndef PELKOR_BENCH_HEAP_BLOCK_COUNTER_H
#define PELKOR_BENCH_HEAP_BLOCK_COUNTER_H

#include <atomic>
#include <cerrno>
#include <cstddef>

// Every heap block the process asks for while counting is on, whoever asks
// (the kernel, the standard library, CHOLMOD, OpenBLAS): glibc's own entry
// points serve them.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
}

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
inline void count() {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

extern "C" {
void* malloc(std::size_t size) {
  count();
  return __libc_malloc(size);
}
void* calloc(std::size_t n, std::size_t size) {
  count();
  return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t size) {
  count();
  return __libc_realloc(p, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  count();
  return __libc_memalign(alignment, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
  count();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  count();
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
}

#endif

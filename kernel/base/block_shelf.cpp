// The shelf of freed aligned blocks: best fit among the shelved ones.
#include "base/block_shelf.h"

#include "base/aligned_storage.h"
#include "base/allocation_seam.h"

// Shelved blocks lie unordered in slots[0] to slots[count - 1]; take searches them and passes
// ownership to the caller, and give takes it back. The two free functions choose between shelf and
// heap by a null test. The size given back must be the one got, because later fits rely on it.
void* VK_BLOCK_SHELF_s::take(std::uint64_t bytes, std::uint64_t* got) {
  int best = -1;
  if (vk_test_allocation_countdown() == 0) {
    for (int i = 0; i < count; ++i)
      if (slots[i].bytes >= bytes && (best < 0 || slots[i].bytes < slots[best].bytes)) best = i;
  }
  if (best < 0) {
    *got = bytes;
    return vk_aligned_alloc(bytes);
  }
  void* block = slots[best].block;
  *got = slots[best].bytes;
  // The last entry fills the gap: with count 5 and best 1, slot 4 moves to slot 1.
  slots[best] = slots[--count];
  return block;
}

void VK_BLOCK_SHELF_s::give(void* block, std::uint64_t bytes) {
  if (block == nullptr) return;
  if (count == kSlots) {
    vk_aligned_free(block);
    return;
  }
  slots[count++] = SLOT_s{block, bytes};
}

void VK_BLOCK_SHELF_s::release() {
  while (count > 0) vk_aligned_free(slots[--count].block);
}

void* vk_block_take(VK_BLOCK_SHELF_s* shelf, std::uint64_t bytes, std::uint64_t* got) {
  if (shelf != nullptr) return shelf->take(bytes, got);
  *got = bytes;
  return vk_aligned_alloc(bytes);
}

void vk_block_give(VK_BLOCK_SHELF_s* shelf, void* block, std::uint64_t bytes) {
  if (shelf != nullptr)
    shelf->give(block, bytes);
  else
    vk_aligned_free(block);
}

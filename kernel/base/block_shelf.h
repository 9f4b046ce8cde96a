// A shelf of freed aligned blocks for arrays that are made and dropped many
// times in one fill, such as the extraction's triangle lists and pending
// sets: a dropped block waits on the shelf for the next array that fits in
// it, so that a fill repeated on inputs no larger asks the heap for none.
// The shelf is its owner's, released at kernel stop.
#ifndef PELKOR_BLOCK_SHELF_H
#define PELKOR_BLOCK_SHELF_H

#include <cstdint>

struct VK_BLOCK_SHELF_s {
  // Blocks the shelf keeps at most; a block given to a full shelf is freed.
  static constexpr int kSlots = 32;

  // A block of at least bytes: the smallest shelved one large enough, else
  // a new one from vk_aligned_alloc; *got receives its size.  While a test
  // has an allocation failure armed, take hands out no shelved block, so
  // that the countdown meets the same allocations as without a shelf (give
  // still shelves).  Null when the allocation fails.
  void* take(std::uint64_t bytes, std::uint64_t* got);
  // The block (of bytes, null ignored) goes onto the shelf.
  void give(void* block, std::uint64_t bytes);
  // Frees every shelved block.
  void release();

  struct SLOT_s {
    void* block;
    std::uint64_t bytes;
  };
  SLOT_s slots[kSlots] = {};
  int count = 0;
};

// For an owner that may have no shelf: take and give through the shelf, or
// straight to the heap when shelf is null (*got is then bytes).
void* vk_block_take(VK_BLOCK_SHELF_s* shelf, std::uint64_t bytes, std::uint64_t* got);
void vk_block_give(VK_BLOCK_SHELF_s* shelf, void* block, std::uint64_t bytes);

#endif

// The linking list of the initial parameterisation: the loops the chains
// were linked into, one after another, each in traversal order.  Its nodes
// come from the aligned helpers, so an allocation failure reaches the
// linking as a status; the list lives on the stack of the routine that
// links.  Also the small steps the junctions and the curve ends share.
#ifndef PELKOR_CHAIN_LINKING_H
#define PELKOR_CHAIN_LINKING_H

#include <algorithm>
#include <cstdint>

#include "initialisation/init_para_surface.h"

struct VS_LINK_NODE_s {
  VS_CHAIN_LINK_s link;
  VS_LINK_NODE_s* prev = nullptr;
  VS_LINK_NODE_s* next = nullptr;
};

struct VS_LINK_LIST_s {
  VS_LINK_LIST_s() = default;
  VS_LINK_LIST_s(const VS_LINK_LIST_s&) = delete;
  VS_LINK_LIST_s& operator=(const VS_LINK_LIST_s&) = delete;
  ~VS_LINK_LIST_s() { clear(); }

  // Appends after the last node: 0 or VK_STATUS_NO_MEMORY (nothing
  // appended).
  int append(const VS_CHAIN_LINK_s& link);
  // Inserts right before the node before (not null), in constant time: 0 or
  // VK_STATUS_NO_MEMORY.
  int insert_before(VS_LINK_NODE_s* before, const VS_CHAIN_LINK_s& link);
  // Frees the last node, when there is one.
  void remove_last();
  // Frees every node.
  void clear();

  VS_LINK_NODE_s* first = nullptr;  // owned, with every node after it
  VS_LINK_NODE_s* last = nullptr;
  std::int64_t count = 0;
};

// The 3-D length of a curve constraint's target, computed when not known
// yet: false when it cannot be (too short, or the target fails).
bool vs_para_curve_length(VS_CURVE_CST_PARA_c* cst, double* length);

// A working interval's end moved inwards; it stops at the other end.
inline void vs_move_work_start(double (&work)[2], double start) {
  work[0] = std::min(start, work[1]);
}
inline void vs_move_work_end(double (&work)[2], double end) {
  work[1] = std::max(end, work[0]);
}

#endif

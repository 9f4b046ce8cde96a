// Linking of the sampled curves into loops: a greedy nearest-end search
// that grows each loop at both ends until no chain comes closer than the
// gap.  The scan order decides ties, so the result follows the order of the
// constraint list.
#include "initialisation/chain_linking.h"

#include <new>

#include "base/aligned_storage.h"
#include "base/node_pool.h"
#include "base/scratch_registry.h"
#include "initialisation/curve_samples.h"
#include "initialisation/init_para_constraints.h"

namespace {

// Larger than any squared distance between two sample points.
constexpr double kFarAway = 1e100;

// Freed nodes serve the next linking: every fill links its chains anew.
// Released at kernel stop.
VK_NODE_POOL_s vs_link_pool = vk_aligned_node_pool();
void vs_release_links() { vs_link_pool.release(); }
const VK_SCRATCH_RELEASE_REGISTRAR vs_links_registrar(VK_SCRATCH_INITIALISATION,
                                                      vs_release_links);

VS_LINK_NODE_s* vs_new_link_node(const VS_CHAIN_LINK_s& link) {
  void* block = vs_link_pool.take(sizeof(VS_LINK_NODE_s));
  if (block == nullptr) return nullptr;
  auto* node = new (block) VS_LINK_NODE_s;
  node->link = link;
  return node;
}

void vs_free_link_node(VS_LINK_NODE_s* node) {
  node->~VS_LINK_NODE_s();
  vs_link_pool.give_back(node, sizeof(VS_LINK_NODE_s));
}

// The four ways a chain can meet a loop's ends S and E, in the order the
// scan tries them.
enum VS_PAIRING { VS_S_FIRST = 0, VS_S_LAST = 1, VS_E_FIRST = 2, VS_E_LAST = 3 };

// A chain can be linked when it has samples and a curve constraint of the
// surface behind it; its interior flag, or -1 when it cannot.
std::int32_t vs_chain_interior(const VS_VSURF_INIT_PARA_c& surface,
                               const VS_CURVE_SAMPLE_LIST_s& chain) {
  if (chain.first == nullptr) return -1;
  const VS_CURVE_CST_PARA_c* cst = surface.chain_constraint(chain);
  return cst != nullptr ? cst->interior : -1;
}

struct VS_LOOP_GROWTH_s {
  VS_CURVE_SAMPLE_LIST_s* chain = nullptr;
  int pairing = VS_S_FIRST;
};

// The available chain of the loop's interior value whose end lies nearest
// to S or E; the first one found wins a tie.
VS_LOOP_GROWTH_s vs_nearest_chain(const VS_VSURF_INIT_PARA_c& surface,
                                  VS_CURVE_SAMPLE_TABLE_s* table, std::int32_t interior,
                                  const VK_VEC3_s& S, const VK_VEC3_s& E, double gap2) {
  VS_LOOP_GROWTH_s best;
  double best2 = kFarAway;
  for (std::uint64_t i = 0; i < table->count; ++i) {
    VS_CURVE_SAMPLE_LIST_s& chain = table->entries[i];
    if (chain.available == 0 || vs_chain_interior(surface, chain) != interior) continue;
    const double d2[4] = {vk_distance3_squared(S, chain.first->point), vk_distance3_squared(S, chain.last->point),
                          vk_distance3_squared(E, chain.first->point), vk_distance3_squared(E, chain.last->point)};
    for (int pairing = VS_S_FIRST; pairing <= VS_E_LAST; ++pairing) {
      if (d2[pairing] < best2) {
        best2 = d2[pairing];
        best.chain = &chain;
        best.pairing = pairing;
      }
    }
  }
  if (!(best2 < gap2)) best.chain = nullptr;
  return best;
}

// Grows one loop, started with chain c, at both ends; its last link gets
// the loop's end kind.
int vs_grow_loop(const VS_VSURF_INIT_PARA_c& surface, VS_CURVE_SAMPLE_TABLE_s* table,
                 VS_CURVE_SAMPLE_LIST_s* c, double gap2, VS_LINK_LIST_s* list) {
  const std::int32_t interior = vs_chain_interior(surface, *c);
  int status = list->append(VS_CHAIN_LINK_s{c, 1, VS_LINK_UNDECIDED});
  if (status != VK_STATUS_OK) return status;
  VS_LINK_NODE_s* loop_first = list->last;
  VK_VEC3_s S = c->first->point;
  VK_VEC3_s E = c->last->point;

  for (;;) {
    const VS_LOOP_GROWTH_s next = vs_nearest_chain(surface, table, interior, S, E, gap2);
    if (next.chain == nullptr) break;
    VS_CURVE_SAMPLE_LIST_s* chain = next.chain;
    const bool attached_first = next.pairing == VS_S_FIRST || next.pairing == VS_E_FIRST;
    const VK_VEC3_s far_end = attached_first ? chain->last->point : chain->first->point;
    const std::uint8_t along = next.pairing == VS_S_LAST || next.pairing == VS_E_FIRST ? 1 : 0;
    if (next.pairing == VS_S_FIRST || next.pairing == VS_S_LAST) {
      status = list->insert_before(loop_first, VS_CHAIN_LINK_s{chain, along, VS_LINK_JOINED});
      if (status != VK_STATUS_OK) return status;
      loop_first = loop_first->prev;
      S = far_end;
    } else {
      status = list->append(VS_CHAIN_LINK_s{chain, along, VS_LINK_UNDECIDED});
      if (status != VK_STATUS_OK) return status;
      list->last->prev->link.kind = VS_LINK_JOINED;
      E = far_end;
    }
    chain->available = 0;
  }
  list->last->link.kind = vk_distance3_squared(S, E) < gap2 ? VS_LINK_CLOSED_END : VS_LINK_OPEN_END;
  return VK_STATUS_OK;
}

}  // namespace

// ---------------------------------------------------------------------------
// The linking list
// ---------------------------------------------------------------------------

int VS_LINK_LIST_s::append(const VS_CHAIN_LINK_s& link) {
  VS_LINK_NODE_s* node = vs_new_link_node(link);
  if (node == nullptr) return VK_STATUS_NO_MEMORY;
  node->prev = last;
  if (last != nullptr)
    last->next = node;
  else
    first = node;
  last = node;
  ++count;
  return VK_STATUS_OK;
}

int VS_LINK_LIST_s::insert_before(VS_LINK_NODE_s* before, const VS_CHAIN_LINK_s& link) {
  VS_LINK_NODE_s* node = vs_new_link_node(link);
  if (node == nullptr) return VK_STATUS_NO_MEMORY;
  node->next = before;
  node->prev = before->prev;
  if (before->prev != nullptr)
    before->prev->next = node;
  else
    first = node;
  before->prev = node;
  ++count;
  return VK_STATUS_OK;
}

void VS_LINK_LIST_s::remove_last() {
  if (last == nullptr) return;
  VS_LINK_NODE_s* node = last;
  last = node->prev;
  if (last != nullptr)
    last->next = nullptr;
  else
    first = nullptr;
  vs_free_link_node(node);
  --count;
}

void VS_LINK_LIST_s::clear() {
  while (last != nullptr) remove_last();
}

// ---------------------------------------------------------------------------
// Linking
// ---------------------------------------------------------------------------

VS_CURVE_SAMPLE_LIST_s* VS_VSURF_INIT_PARA_c::take_next_chain(VS_CURVE_SAMPLE_TABLE_s* table) {
  VS_CURVE_SAMPLE_LIST_s* chosen = nullptr;
  std::int32_t lowest = 0;
  for (std::uint64_t i = 0; i < table->count; ++i) {
    VS_CURVE_SAMPLE_LIST_s& chain = table->entries[i];
    const std::int32_t interior = vs_chain_interior(*this, chain);
    if (chain.available == 0 || interior < 0) continue;
    if (chosen == nullptr || interior < lowest) {
      chosen = &chain;
      lowest = interior;
    }
  }
  if (chosen != nullptr) chosen->available = 0;
  return chosen;
}

// A failure takes back every link this call made and makes their chains
// available again: the loops it started all lie after the list's old end.
int VS_VSURF_INIT_PARA_c::link_chains(double g, bool stop_at_interior,
                                      VS_CURVE_SAMPLE_TABLE_s* table, VS_LINK_LIST_s* list) {
  VS_LINK_NODE_s* const old_last = list->last;
  const double gap2 = g * g;
  int status = VK_STATUS_OK;
  for (VS_CURVE_SAMPLE_LIST_s* c = take_next_chain(table); c != nullptr;
       c = take_next_chain(table)) {
    // The interior chains stay unlinked; the first of them was taken.
    if (stop_at_interior && vs_chain_interior(*this, *c) != 0) break;
    status = vs_grow_loop(*this, table, c, gap2, list);
    if (status != VK_STATUS_OK) {
      c->available = 1;
      break;
    }
  }
  if (status != VK_STATUS_OK) {
    while (list->last != old_last) {
      list->last->link.chain->available = 1;
      list->remove_last();
    }
  }
  return status;
}

int VS_VSURF_INIT_PARA_c::count_boundary_loops(const VS_LINK_LIST_s& list,
                                               std::int32_t* closed) const {
  int loops = 0;
  for (const VS_LINK_NODE_s* node = list.first; node != nullptr; node = node->next) {
    const VS_CURVE_CST_PARA_c* cst = chain_constraint(*node->link.chain);
    if (cst == nullptr || cst->interior == 1) break;
    if (node->link.kind == VS_LINK_OPEN_END || node->link.kind == VS_LINK_CLOSED_END) ++loops;
    if (node->link.kind == VS_LINK_CLOSED_END && closed != nullptr) *closed = 3;
  }
  return loops;
}

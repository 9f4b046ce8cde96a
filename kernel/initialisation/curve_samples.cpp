// The sample table of the initial parameterisation.  Every block comes from
// the aligned helpers, so an allocation failure reaches the callers as a
// status.
#include "initialisation/curve_samples.h"

#include <new>

#include "base/aligned_storage.h"
#include "base/node_pool.h"
#include "base/scratch_registry.h"
#include "pelkor/pelkor_kernel.h"

namespace {

// Freed samples serve the next sampling: every fill samples its curves
// anew, mostly into as many samples as the last one.  Released at kernel
// stop.
VK_NODE_POOL_s vs_sample_pool = vk_aligned_node_pool();
void vs_release_samples() { vs_sample_pool.release(); }
const VK_SCRATCH_RELEASE_REGISTRAR vs_samples_registrar(VK_SCRATCH_INITIALISATION,
                                                        vs_release_samples);

VK_CURVE_SAMPLE_s* vk_new_sample(double t, const VK_VEC3_s& point) {
  void* block = vs_sample_pool.take(sizeof(VK_CURVE_SAMPLE_s));
  if (block == nullptr) return nullptr;
  auto* sample = new (block) VK_CURVE_SAMPLE_s;
  sample->t = t;
  sample->point = point;
  return sample;
}

}  // namespace

int VS_CURVE_SAMPLE_LIST_s::append(double t, const VK_VEC3_s& point) {
  VK_CURVE_SAMPLE_s* sample = vk_new_sample(t, point);
  if (sample == nullptr) return VK_STATUS_NO_MEMORY;
  sample->prev = last;
  if (last != nullptr)
    last->next = sample;
  else
    first = sample;
  last = sample;
  ++count;
  return VK_STATUS_OK;
}

int VS_CURVE_SAMPLE_LIST_s::insert_after(VK_CURVE_SAMPLE_s* after, double t,
                                         const VK_VEC3_s& point) {
  VK_CURVE_SAMPLE_s* sample = vk_new_sample(t, point);
  if (sample == nullptr) return VK_STATUS_NO_MEMORY;
  sample->prev = after;
  sample->next = after->next;
  if (after->next != nullptr)
    after->next->prev = sample;
  else
    last = sample;
  after->next = sample;
  ++count;
  return VK_STATUS_OK;
}

void VS_CURVE_SAMPLE_LIST_s::clear() {
  VK_CURVE_SAMPLE_s* sample = first;
  while (sample != nullptr) {
    VK_CURVE_SAMPLE_s* next = sample->next;
    sample->~VK_CURVE_SAMPLE_s();
    vs_sample_pool.give_back(sample, sizeof(VK_CURVE_SAMPLE_s));
    sample = next;
  }
  first = nullptr;
  last = nullptr;
  count = 0;
}

int VS_CURVE_SAMPLE_TABLE_s::reserve(std::uint64_t n) {
  if (capacity < n) {
    release();
    void* block = vk_aligned_alloc(n * sizeof(VS_CURVE_SAMPLE_LIST_s));
    if (block == nullptr) return VK_STATUS_NO_MEMORY;
    entries = static_cast<VS_CURVE_SAMPLE_LIST_s*>(block);
    for (std::uint64_t i = 0; i < n; ++i) new (entries + i) VS_CURVE_SAMPLE_LIST_s;
    capacity = n;
  }
  count = 0;
  return VK_STATUS_OK;
}

void VS_CURVE_SAMPLE_TABLE_s::clear() {
  for (std::uint64_t i = 0; i < capacity; ++i) {
    entries[i].~VS_CURVE_SAMPLE_LIST_s();
    new (entries + i) VS_CURVE_SAMPLE_LIST_s;
  }
  count = 0;
}

void VS_CURVE_SAMPLE_TABLE_s::release() {
  for (std::uint64_t i = 0; i < capacity; ++i) entries[i].~VS_CURVE_SAMPLE_LIST_s();
  vk_aligned_free(entries);
  entries = nullptr;
  count = 0;
  capacity = 0;
}

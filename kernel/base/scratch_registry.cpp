// Fixed-size table of scratch releases.  Plain arrays are constant-initialised,
// so registrars running during static initialisation always find it ready.
#include "base/scratch_registry.h"

#include <cstdio>
#include <cstdlib>

namespace {

VK_SCRATCH_RELEASE_FN vk_scratch_releases[VK_SCRATCH_SLOT_COUNT][VK_SCRATCH_RELEASES_PER_SLOT];

}  // namespace

VK_SCRATCH_RELEASE_REGISTRAR::VK_SCRATCH_RELEASE_REGISTRAR(VK_SCRATCH_SLOT slot,
                                                           VK_SCRATCH_RELEASE_FN release) {
  if (vk_register_scratch_release(slot, release)) return;
  // A release left out would never run, and its buffer would outlive every
  // stop: a build that registers more than a slot holds must not start.
  std::fputs("pelkor: a scratch release found its slot full\n", stderr);
  std::abort();
}

bool vk_register_scratch_release(VK_SCRATCH_SLOT slot, VK_SCRATCH_RELEASE_FN release) {
  if (slot < 0 || slot >= VK_SCRATCH_SLOT_COUNT || release == nullptr) return false;
  for (VK_SCRATCH_RELEASE_FN& entry : vk_scratch_releases[slot]) {
    if (entry == release) return true;
    if (entry == nullptr) {
      entry = release;
      return true;
    }
  }
  return false;
}

void vk_release_all_scratch() {
  for (auto& slot : vk_scratch_releases)
    for (VK_SCRATCH_RELEASE_FN release : slot)
      if (release != nullptr) release();
}

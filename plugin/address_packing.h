// Host objects travel through a kernel callback's context as 64-bit
// addresses, each in two consecutive context integers, low half first; the
// constraint builder packs them and the callbacks unpack them.
#ifndef PELKOR_PLUGIN_ADDRESS_PACKING_H
#define PELKOR_PLUGIN_ADDRESS_PACKING_H

#include <cstdint>

static_assert(sizeof(void*) == 8, "an address fills exactly two context integers");

// Context integers of each kind of target, as the builder writes them and
// the callbacks read them: a free curve's address; a trim curve's and its
// surface's (the normal and curvature terms of an edge); those and the
// edge's (its position term).
constexpr int32_t kFreeCurveContext = 2;
constexpr int32_t kTrimContext = 4;
constexpr int32_t kEdgeContext = 6;

// Writes address into ints[0] (low half) and ints[1] (high half).
inline void PackAddress(const void* address, int32_t ints[2]) {
  const uint64_t bits = reinterpret_cast<uintptr_t>(address);
  ints[0] = static_cast<int32_t>(static_cast<uint32_t>(bits & 0xffffffffu));
  ints[1] = static_cast<int32_t>(static_cast<uint32_t>(bits >> 32));
}

// The address that PackAddress wrote into ints[0] and ints[1].
template <typename T>
const T* UnpackAddress(const int32_t ints[2]) {
  const uint64_t bits = static_cast<uint64_t>(static_cast<uint32_t>(ints[0])) |
                        (static_cast<uint64_t>(static_cast<uint32_t>(ints[1])) << 32);
  return reinterpret_cast<const T*>(static_cast<uintptr_t>(bits));
}

#endif

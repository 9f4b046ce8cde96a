// The sample table of the initial parameterisation: one chain of 3-D samples
// per curve constraint, in increasing curve parameter.  The plane fit, the
// linking of chains into boundary loops, the triangle surface and the uv
// fits all read it; the surface keeps it with its storage from fill to
// fill.
#ifndef PELKOR_CURVE_SAMPLES_H
#define PELKOR_CURVE_SAMPLES_H

#include <cstdint>

#include "bspline/vector_math.h"

struct VS_SURF_POINT_s;

// One sample of a chain.  Samples are list nodes of their own, so their
// addresses stay put while others are inserted between them.
struct VK_CURVE_SAMPLE_s {
  double t = 0.0;
  VK_VEC3_s point{0.0, 0.0, 0.0};
  // Null when sampled; later the sample's point of the triangle surface.
  VS_SURF_POINT_s* link = nullptr;
  VK_CURVE_SAMPLE_s* prev = nullptr;
  VK_CURVE_SAMPLE_s* next = nullptr;
};

// The samples of one curve constraint: first at t0, last at t1.
struct VS_CURVE_SAMPLE_LIST_s {
  VS_CURVE_SAMPLE_LIST_s() = default;
  VS_CURVE_SAMPLE_LIST_s(const VS_CURVE_SAMPLE_LIST_s&) = delete;
  VS_CURVE_SAMPLE_LIST_s& operator=(const VS_CURVE_SAMPLE_LIST_s&) = delete;
  ~VS_CURVE_SAMPLE_LIST_s() { clear(); }

  // Appends a sample after the last: 0 or VK_STATUS_NO_MEMORY (nothing
  // appended).
  int append(double t, const VK_VEC3_s& point);
  // Inserts a sample between after and its successor: 0 or
  // VK_STATUS_NO_MEMORY.
  int insert_after(VK_CURVE_SAMPLE_s* after, double t, const VK_VEC3_s& point);
  // Frees every sample.
  void clear();

  // 1 while the chain is not linked into a loop, 0 once linked.
  std::int32_t available = 1;
  // Index of the curve constraint in its surface's constraint list.
  std::uint64_t cst_index = 0;
  VK_CURVE_SAMPLE_s* first = nullptr;  // owned, with every sample after it
  VK_CURVE_SAMPLE_s* last = nullptr;
  std::int64_t count = 0;
};

// One entry per curve constraint, in the order of the constraint list.
struct VS_CURVE_SAMPLE_TABLE_s {
  VS_CURVE_SAMPLE_TABLE_s() = default;
  VS_CURVE_SAMPLE_TABLE_s(const VS_CURVE_SAMPLE_TABLE_s&) = delete;
  VS_CURVE_SAMPLE_TABLE_s& operator=(const VS_CURVE_SAMPLE_TABLE_s&) = delete;
  ~VS_CURVE_SAMPLE_TABLE_s() { release(); }

  // Room for n entries: the array is replaced only when its capacity is
  // below n (every new entry empty and available); the count becomes 0
  // either way.  0 or VK_STATUS_NO_MEMORY (the table then empty).
  int reserve(std::uint64_t n);
  // Every entry empty and available again, its samples back in their pool,
  // and the count 0; the array is kept for the next reserve.
  void clear();
  // Frees every entry's samples and the array.
  void release();

  std::uint64_t count = 0;
  std::uint64_t capacity = 0;
  VS_CURVE_SAMPLE_LIST_s* entries = nullptr;  // owned, aligned
};

#endif

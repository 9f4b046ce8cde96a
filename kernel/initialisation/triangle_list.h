// A triangle list picked from the candidate faces of the triangle surface:
// its entries (a candidate triangle and the orientation it is used with),
// the quality an evaluation gave it, and the rules that grade two lists and
// pick the better one.
#ifndef PELKOR_TRIANGLE_LIST_H
#define PELKOR_TRIANGLE_LIST_H

#include <cstdint>

#include "base/block_shelf.h"
#include "base/dynamic_array.h"

struct VS_TRI_s;

// The blocks of the extraction's triangle lists and pending sets, which
// every extractor run makes and drops: kept between fills, freed at kernel
// stop.
extern VK_BLOCK_SHELF_s vs_extraction_shelf;

// One list entry.  Orientation 1 runs the triangle in its stored vertex
// order a, b, c; 0 runs it reversed.
struct VS_SURF_TRI_s {
  VS_TRI_s* triangle = nullptr;
  std::int32_t orientation = 1;
};

// Grades of a list.
constexpr int VS_GRADE_INVALID = 0;   // no positive score
constexpr int VS_GRADE_VALID = 1;     // a score, but boundary points missed
constexpr int VS_GRADE_COMPLETE = 2;  // at most one boundary point missed

class SurfaceTriangleList : public VK_Dynamic_Max_Size_Array_t<VS_SURF_TRI_s> {
 public:
  SurfaceTriangleList() { shelf = &vs_extraction_shelf; }
  // Count 0; a new block only when the one held is too small for n.
  // False when that allocation fails.
  bool reserve(std::int64_t n) { return VK_Dynamic_Max_Size_Array_t::reserve(n); }
  // The new entry's index, or -1 when the list is full.
  std::int64_t append(VS_TRI_s* triangle, std::int32_t orientation) {
    return VK_Dynamic_Max_Size_Array_t::append(VS_SURF_TRI_s{triangle, orientation});
  }
  // Every quality field of other, then exactly its entries (capacity their
  // count, the block reused when it is large enough).  False when an
  // allocation fails; the list is empty then.
  bool assign(const SurfaceTriangleList& other);
  void reset_quality();
  // Propagates the first entry's orientation across the edges off the
  // boundary that hold two entries in their scratch slots, so that
  // neighbours run their shared edge in opposite directions.  False when
  // an entry is reached with the other orientation or not at all.
  bool orient();

  // 0.2 x inner points reached + boundary points covered.
  double coverage = 1.0;
  std::uint32_t covered = 0;        // boundary points covered
  std::uint32_t inner_reached = 0;  // inner points fully surrounded
  // Total area with penalties; the list is valid only above 0.
  double score = -1.0;
  // No boundary normal strongly opposes the list.
  std::int32_t consistent = 1;
  double normal_agreement = 1.0;
  std::int32_t normal_class = 0;
  std::int32_t normal_level = 0;
};

// 2 when at most one of the n boundary points is missed and the score is
// positive, 1 for a positive score alone, else 0.
int vs_grade_list(std::uint32_t n, const SurfaceTriangleList& list);

// Puts the better list of the pair first.  More coverage wins unless the
// smaller list pays far less area per covered point than the larger one
// pays for its extra points; on equal coverage the smaller score wins, the
// second list on a tie.
void vs_better_list(const SurfaceTriangleList* pair[2]);

#endif

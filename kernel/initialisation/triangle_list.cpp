// Triangle lists: copying, quality reset, grading and the better of two.
#include "initialisation/triangle_list.h"

#include <cstring>

#include "base/scratch_registry.h"

namespace {

void vs_release_extraction_shelf() { vs_extraction_shelf.release(); }
const VK_SCRATCH_RELEASE_REGISTRAR vs_extraction_shelf_registrar(VK_SCRATCH_INITIALISATION,
                                                                 vs_release_extraction_shelf);

// Covering fewer points pays off only when the smaller list's area per
// covered point is at most this share of the larger list's area per extra
// covered point.
constexpr double kAreaPerPointShare = 0.05;

}  // namespace

VK_BLOCK_SHELF_s vs_extraction_shelf;

bool SurfaceTriangleList::assign(const SurfaceTriangleList& other) {
  if (&other == this) return true;
  coverage = other.coverage;
  covered = other.covered;
  inner_reached = other.inner_reached;
  score = other.score;
  consistent = other.consistent;
  normal_agreement = other.normal_agreement;
  normal_class = other.normal_class;
  normal_level = other.normal_level;
  rewind();
  if (!VK_Dynamic_Max_Size_Array_t::reserve(other.count)) return false;
  if (other.count > 0)
    std::memcpy(static_cast<void*>(data), other.data,
                static_cast<std::size_t>(other.count) * sizeof(VS_SURF_TRI_s));
  count = other.count;
  return true;
}

void SurfaceTriangleList::reset_quality() {
  coverage = 1.0;
  covered = 0;
  inner_reached = 0;
  score = -1.0;
  consistent = 1;
  normal_agreement = 1.0;
  normal_class = 0;
  normal_level = 0;
}

int vs_grade_list(std::uint32_t n, const SurfaceTriangleList& list) {
  if (!(list.score > 0.0)) return VS_GRADE_INVALID;
  // Unsigned on purpose: with n = 0 nothing can be complete.
  return list.covered >= n - 1u ? VS_GRADE_COMPLETE : VS_GRADE_VALID;
}

void vs_better_list(const SurfaceTriangleList* pair[2]) {
  const SurfaceTriangleList* x = pair[0];
  const SurfaceTriangleList* y = pair[1];
  const bool x_lower = x->coverage < y->coverage;
  const SurfaceTriangleList* lo = x_lower ? x : y;
  const SurfaceTriangleList* hi = x_lower ? y : x;
  const SurfaceTriangleList* first;
  if (x->coverage == y->coverage) {
    first = x->score < y->score ? x : y;
  } else {
    const bool lo_pays_less =
        lo->coverage != 0.0 && lo->score > 0.0 &&
        lo->score / lo->coverage <=
            kAreaPerPointShare * (hi->score - lo->score) / (hi->coverage - lo->coverage);
    first = lo_pays_less ? lo : hi;
  }
  pair[1] = first == x ? y : x;
  pair[0] = first;
}

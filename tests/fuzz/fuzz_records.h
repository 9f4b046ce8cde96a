// The records the fuzz harness hands the exports, built field by field from
// the input: each field takes its valid value unless the input picks a
// hostile one.  Every array is exactly as long as the count the record
// claims, except where the kernel must refuse the count before reading
// (a distinct count above degree + count + 1, a callback context count
// outside 1 ... 10).  Every block lives in the call's arena, which
// overwrites and frees it as soon as the call returns.
#ifndef PELKOR_FUZZ_RECORDS_H
#define PELKOR_FUZZ_RECORDS_H

#include <cstdlib>
#include <vector>

#include "fuzz_values.h"
#include "pelkor/pelkor_kernel.h"

namespace pelkor_fuzz {

// Longest array the harness backs for a count it did not refuse itself.
constexpr std::int64_t kMaxBacked = 1 << 17;
// The byte every block holds once its call returned, so a pointer the
// kernel kept reads garbage even where the sanitizer cannot see it.
constexpr int kScribble = 0xA5;

class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() { release(); }

  template <class T>
  T* make(std::int64_t n) {
    if (n < 1) n = 1;
    const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(T);
    void* block = std::calloc(1, bytes);
    if (block == nullptr) std::abort();
    blocks_.push_back({block, bytes});
    return static_cast<T*>(block);
  }
  void release() {
    for (const Block& b : blocks_) {
      std::memset(b.block, kScribble, b.bytes);
      std::free(b.block);
    }
    blocks_.clear();
  }

 private:
  struct Block {
    void* block;
    std::size_t bytes;
  };
  std::vector<Block> blocks_;
};

// Where the constraint targets of one input lie: on the curved scene
// surface, on a plane, or on the degenerate clouds the self-parameterising
// surface must refuse (coincident, collinear, overflowing coordinates).
enum Cloud { CLOUD_SCENE, CLOUD_PLANE, CLOUD_TILTED_PLANE, CLOUD_COINCIDENT,
             CLOUD_COLLINEAR, CLOUD_HUGE, CLOUD_EXTREME, CLOUD_COUNT };

inline void cloud_point(int cloud, double u, double v, double out[3]) {
  switch (cloud) {
    case CLOUD_PLANE: out[0] = 10 * u; out[1] = 8 * v; out[2] = 0; return;
    case CLOUD_TILTED_PLANE: out[0] = 10 * u; out[1] = 8 * v; out[2] = 5 * u - 3 * v; return;
    case CLOUD_COINCIDENT: out[0] = 1; out[1] = 2; out[2] = 3; return;
    case CLOUD_COLLINEAR: out[0] = u + v; out[1] = 2 * (u + v); out[2] = 3 * (u + v); return;
    case CLOUD_HUGE:
      out[0] = 1e308 * (2 * u - 1); out[1] = 1e308 * (2 * v - 1); out[2] = 0; return;
    case CLOUD_EXTREME: out[0] = DBL_MAX * u; out[1] = -DBL_MAX * v; out[2] = DBL_MAX; return;
    default:
      out[0] = 10 * u;
      out[1] = 8 * v;
      out[2] = 3 * u * (1 - u) * (1 + 0.5 * v) + 2.5 * v * (1 - v) * (1 - 0.4 * u) + 0.8 * u * v;
  }
}

// The unit normal of the cloud's surface where it has one.
inline void cloud_normal(int cloud, double u, double v, double out[3]) {
  double pu[3], pm[3], pv[3];
  const double h = 1e-6;
  cloud_point(cloud == CLOUD_SCENE || cloud == CLOUD_TILTED_PLANE ? cloud : CLOUD_PLANE, u, v, pm);
  cloud_point(cloud == CLOUD_SCENE || cloud == CLOUD_TILTED_PLANE ? cloud : CLOUD_PLANE, u + h, v, pu);
  cloud_point(cloud == CLOUD_SCENE || cloud == CLOUD_TILTED_PLANE ? cloud : CLOUD_PLANE, u, v + h, pv);
  double a[3], b[3];
  for (int k = 0; k < 3; ++k) {
    a[k] = pu[k] - pm[k];
    b[k] = pv[k] - pm[k];
  }
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
  const double length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
  for (int k = 0; k < 3; ++k) out[k] /= length;
}

// The four edges of the unit square, run around it, and its diagonal.
inline void edge_uv(int edge, double t, double uv[2]) {
  static const double corners[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {1, 1}};
  const int e = ((edge % 5) + 5) % 5;
  uv[0] = corners[e][0] + t * (corners[e + 1][0] - corners[e][0]);
  uv[1] = corners[e][1] + t * (corners[e + 1][1] - corners[e][1]);
}

// A knot block: a distinct count and its two arrays, uniform and clamped
// for the valid degree and count.
struct KnotBlock {
  std::int32_t distinct_count;
  const double* knots;
  const std::int32_t* multiplicities;
};

inline KnotBlock make_knots(Input& in, Arena& arena, int valid_degree, int valid_count,
                            std::int32_t degree, std::int32_t count) {
  const std::int32_t valid_distinct = valid_count - valid_degree + 1;
  std::int32_t distinct = pick_int(in, valid_distinct);
  const std::int64_t claimed_limit =
      static_cast<std::int64_t>(degree) + static_cast<std::int64_t>(count) + 1;
  std::int64_t backed = distinct;
  if (distinct > kMaxBacked) {
    if (distinct > claimed_limit) {
      backed = 1;  // the kernel refuses such a count before reading
    } else {
      distinct = static_cast<std::int32_t>(kMaxBacked);
      backed = kMaxBacked;
    }
  }
  double* knots = arena.make<double>(backed);
  std::int32_t* multiplicities = arena.make<std::int32_t>(backed);
  for (std::int64_t k = 0; k < backed && k < distinct; ++k) {
    const bool end = k == 0 || k == distinct - 1;
    const double knot = distinct > 1 ? static_cast<double>(k) / (distinct - 1) : 0.0;
    knots[k] = k < 16 ? pick_double(in, knot) : knot;
    const std::int32_t multiplicity = end ? valid_degree + 1 : 1;
    multiplicities[k] = k < 16 ? pick_int(in, multiplicity) : multiplicity;
  }
  return {distinct, in.rarely() ? nullptr : knots, in.rarely() ? nullptr : multiplicities};
}

// Control points for a record of the given dimension and count, the first
// valid_count of them from points (valid_dimension values each).
inline const double* make_control_points(Input& in, Arena& arena, std::int32_t dimension,
                                         std::int32_t count, int valid_dimension,
                                         int valid_count, const double* points) {
  std::int64_t per_point = dimension >= 1 && dimension <= 64 ? dimension : 3;
  if (per_point < 3) per_point = 3;
  const std::int64_t backed_count = count >= 1 && count <= kMaxBacked ? count : 64;
  double* values = arena.make<double>(per_point * backed_count);
  for (int k = 0; k < valid_dimension * valid_count && k < per_point * backed_count; ++k)
    values[k] = k < 24 ? pick_double(in, points[k]) : points[k];
  return values;
}

}  // namespace pelkor_fuzz

#endif

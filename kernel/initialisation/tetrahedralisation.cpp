// The triangle surface's tetrahedralisation through Debian's TetGen 1.5:
// the only file that sees tetgen.h, whose macros (REAL and others) must not
// reach the rest of the kernel.  TetGen's failures arrive as thrown ints;
// here they become statuses, and no exception leaves run().
#include "initialisation/tetrahedralisation.h"

#include <climits>
#include <cmath>
#include <new>
#include <stdexcept>

#ifndef TETLIBRARY
#define TETLIBRARY
#endif
#include <tetgen.h>

#include "base/aligned_storage.h"
#include "pelkor/pelkor_kernel.h"

namespace {

// Distances at or below this fraction of the bounding-box diagonal count as
// zero for the degeneracy check: TetGen's own collinearity test gives way at
// about the same relative size.
constexpr double VS_TET_DEGENERATE_FRACTION = 1e-12;
// Clouds that stay this close to one line (needles, narrow ribbons) make
// TetGen's point location fail an assertion now and then, which aborts the
// process; wider ones never did.  No surface spans such a cloud anyway.
constexpr double VS_TET_NEEDLE_FRACTION = 1e-6;
// TetGen indexes its point, tetrahedron and neighbour arrays with int: a
// cloud stays well inside that, the tetrahedra outnumbering the points by
// about seven to one.
constexpr std::int64_t VS_TET_MAX_POINTS = INT_MAX / 32;
// TetGen's predicates are exact only while no product of coordinate
// differences underflows.  Its copy of the cloud is scaled by an even power
// of two to a diagonal between 1 and 4, which changes no predicate and no
// square root, and coordinates left below this power of two of it, which
// only a cloud made to break things holds, become 0.
constexpr int VS_TET_FLUSH_EXPONENT = -60;
// Scaled coordinates beyond this would overflow TetGen's lifted points.
constexpr int VS_TET_FARTHEST_EXPONENT = 400;

int vs_tet_fail_mode = 0;
bool vs_tet_fail_allocation = false;
std::int64_t vs_tet_runs = 0;

struct VS_TET_POINT_s {
  double x, y, z;
};

VS_TET_POINT_s vs_tet_point(const double* coordinates, std::int64_t i) {
  return {coordinates[3 * i], coordinates[3 * i + 1], coordinates[3 * i + 2]};
}

VS_TET_POINT_s vs_tet_sub(const VS_TET_POINT_s& a, const VS_TET_POINT_s& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}

VS_TET_POINT_s vs_tet_cross(const VS_TET_POINT_s& a, const VS_TET_POINT_s& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double vs_tet_dot(const VS_TET_POINT_s& a, const VS_TET_POINT_s& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

double vs_tet_length(const VS_TET_POINT_s& a) { return std::sqrt(vs_tet_dot(a, a)); }

// The bounding-box diagonal; false when a coordinate is not finite.
bool vs_tet_diagonal(std::int64_t count, const double* coordinates, double* diagonal) {
  VS_TET_POINT_s low = vs_tet_point(coordinates, 0);
  VS_TET_POINT_s high = low;
  for (std::int64_t i = 0; i < count; ++i) {
    const VS_TET_POINT_s p = vs_tet_point(coordinates, i);
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
    low = {std::fmin(low.x, p.x), std::fmin(low.y, p.y), std::fmin(low.z, p.z)};
    high = {std::fmax(high.x, p.x), std::fmax(high.y, p.y), std::fmax(high.z, p.z)};
  }
  *diagonal = vs_tet_length(vs_tet_sub(high, low));
  return std::isfinite(*diagonal);
}

// The largest measure(p) over the cloud, and the point that has it.
template <typename MEASURE>
double vs_tet_farthest(std::int64_t count, const double* coordinates, MEASURE measure,
                       VS_TET_POINT_s* farthest) {
  double best = -1.0;
  for (std::int64_t i = 0; i < count; ++i) {
    const VS_TET_POINT_s p = vs_tet_point(coordinates, i);
    const double m = measure(p);
    if (m > best) {
      best = m;
      *farthest = p;
    }
  }
  return best;
}

// TetGen's copy of the cloud (see VS_TET_FLUSH_EXPONENT); false for a cloud
// without extent or lying absurdly far from the origin for its size.
bool vs_tet_scaled_copy(std::int64_t count, const double* coordinates, double* out) {
  double diagonal = 0.0;
  if (!vs_tet_diagonal(count, coordinates, &diagonal) || !(diagonal > 0.0)) return false;
  const int exponent = std::ilogb(diagonal);
  const int shift = -(exponent >= 0 ? exponent / 2 * 2 : (exponent - 1) / 2 * 2);
  const double flush = std::ldexp(1.0, VS_TET_FLUSH_EXPONENT);
  const double farthest = std::ldexp(1.0, VS_TET_FARTHEST_EXPONENT);
  for (std::int64_t i = 0; i < 3 * count; ++i) {
    double c = std::ldexp(coordinates[i], shift);
    if (std::fabs(c) < flush) c = 0.0;
    if (!(std::fabs(c) <= farthest)) return false;
    out[i] = c;
  }
  return true;
}

// Hands the caller's arrays back before the input record's destructor
// delete[]s them, on the way out of every path.
struct VS_TET_LENT_ARRAYS_s {
  tetgenio& input;
  ~VS_TET_LENT_ARRAYS_s() {
    input.pointlist = nullptr;
    input.pointattributelist = nullptr;
  }
};

void vs_tet_injected_failure() {
  const int mode = vs_tet_fail_mode;
  vs_tet_fail_mode = 0;
  if (mode == VS_TET_TEST_THROW_INT) throw 1;
  if (mode == VS_TET_TEST_THROW_OTHER) throw std::runtime_error("injected TetGen failure");
}

}  // namespace

struct VS_TETRAHEDRALISATION_c::IMPL_s {
  tetgenio result;
};

VS_TETRAHEDRALISATION_c::VS_TETRAHEDRALISATION_c() = default;
VS_TETRAHEDRALISATION_c::~VS_TETRAHEDRALISATION_c() = default;

int VS_TETRAHEDRALISATION_c::run(std::int64_t count, double* coordinates, double* attributes,
                                 bool again) {
  clear();
  if (count < 4 || count > VS_TET_MAX_POINTS || coordinates == nullptr || attributes == nullptr)
    return VK_STATUS_GEOMETRY_FAILED;
  if (!vk_reuse_zeroed(&scaled_, &scaled_room_, 3 * count)) return VK_STATUS_NO_MEMORY;
  double* scaled = scaled_.get();
  if (!vs_tet_scaled_copy(count, coordinates, scaled) || !vs_tetrahedralisable(count, scaled))
    return VK_STATUS_GEOMETRY_FAILED;
  if (vs_tet_fail_allocation) {
    vs_tet_fail_allocation = false;
    impl_.reset();
    return VK_STATUS_NO_MEMORY;
  }
  // The output record is made once and emptied for every later run.
  if (!impl_) impl_.reset(new (std::nothrow) IMPL_s);
  if (!impl_) return VK_STATUS_NO_MEMORY;
  tetgenio& result = impl_->result;

  tetgenio input;
  VS_TET_LENT_ARRAYS_s lent{input};
  input.firstnumber = 0;
  input.numberofpoints = static_cast<int>(count);
  input.pointlist = scaled;
  input.numberofpointattributes = 1;
  input.pointattributelist = attributes;
  // TetGen's interface takes its switches as a writable string.
  char switches[] = "nQ";
  ++vs_tet_runs;
  try {
    vs_tet_injected_failure();
    if (again) {
      tetgenbehavior behavior;
      if (!behavior.parse_commandline(switches)) return VK_STATUS_GEOMETRY_FAILED;
      tetrahedralize(&behavior, &input, &result);
    } else {
      tetrahedralize(switches, &input, &result);
    }
  } catch (int) {
    return VK_STATUS_GEOMETRY_FAILED;
  } catch (const std::bad_alloc&) {
    return VK_STATUS_NO_MEMORY;
  } catch (...) {
    return VK_STATUS_GEOMETRY_FAILED;
  }
  has_output_ = true;
  return VK_STATUS_OK;
}

void VS_TETRAHEDRALISATION_c::clear() {
  has_output_ = false;
  if (impl_) {
    impl_->result.deinitialize();
    impl_->result.initialize();
  }
}

VS_TET_OUTPUT_s VS_TETRAHEDRALISATION_c::output() const {
  VS_TET_OUTPUT_s out;
  if (!impl_ || !has_output_) return out;
  const tetgenio& result = impl_->result;
  out.tetrahedron_count = result.numberoftetrahedra;
  out.corners = result.tetrahedronlist;
  out.neighbours = result.neighborlist;
  out.point_count = result.numberofpoints;
  out.attributes = result.pointattributelist;
  return out;
}

// Debian's TetGen 1.5 does not throw on the clouds this refuses: it kills
// the process, with SIGSEGV while cleaning up or SIGABRT from its asserts,
// for fewer than four points, identical, collinear or coplanar points, a
// zero extent in x, y or z, or coordinates that are not finite.  Greedy
// extremal points (the first point, the one farthest from it, the one
// farthest from their line, the one farthest from their plane) measure how
// far the cloud is from each degeneracy.
bool vs_tetrahedralisable(std::int64_t count, const double* coordinates) {
  if (count < 4 || count > VS_TET_MAX_POINTS || coordinates == nullptr) return false;
  double diagonal = 0.0;
  if (!vs_tet_diagonal(count, coordinates, &diagonal)) return false;
  const double zero = VS_TET_DEGENERATE_FRACTION * diagonal;

  const VS_TET_POINT_s p0 = vs_tet_point(coordinates, 0);
  const auto from_p0 = [&](const VS_TET_POINT_s& p) { return vs_tet_length(vs_tet_sub(p, p0)); };
  VS_TET_POINT_s p1 = p0;
  const double spread = vs_tet_farthest(count, coordinates, from_p0, &p1);
  if (!(spread > zero)) return false;

  const VS_TET_POINT_s u = vs_tet_sub(p1, p0);
  const auto from_line = [&](const VS_TET_POINT_s& p) {
    return vs_tet_length(vs_tet_cross(vs_tet_sub(p, p0), u)) / spread;
  };
  VS_TET_POINT_s p2 = p0;
  if (!(vs_tet_farthest(count, coordinates, from_line, &p2) > VS_TET_NEEDLE_FRACTION * diagonal))
    return false;

  // p2 may lie barely off the line, and then the cross product carries a
  // component along u as large as its own length: without that component
  // removed, the points along the line would seem far off the plane.
  VS_TET_POINT_s n = vs_tet_cross(u, vs_tet_sub(p2, p0));
  const double along = vs_tet_dot(n, u) / (spread * spread);
  n = {n.x - along * u.x, n.y - along * u.y, n.z - along * u.z};
  const double n_length = vs_tet_length(n);
  const auto from_plane = [&](const VS_TET_POINT_s& p) {
    return std::fabs(vs_tet_dot(vs_tet_sub(p, p0), n)) / n_length;
  };
  VS_TET_POINT_s p3 = p0;
  return vs_tet_farthest(count, coordinates, from_plane, &p3) > zero;
}

void vs_tetgen_test_fail_next(int mode) { vs_tet_fail_mode = mode; }

void vs_tetgen_test_fail_next_allocation() { vs_tet_fail_allocation = true; }

std::int64_t vs_tetgen_test_run_count() { return vs_tet_runs; }

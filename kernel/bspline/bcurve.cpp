// B-spline curves: building from the interface record or the kernel's
// default degree-5 layout, evaluation as the basis-weighted sum of the
// control points of one span, and the variational curve's solution buffer.
#include "bspline/bcurve.h"

#include <cmath>
#include <cstring>

#include "base/aligned_storage.h"

namespace {

// Degrees and counts a variational curve accepts.
constexpr int VK_VCURVE_MIN_DEGREE = 2;
constexpr int VK_VCURVE_MAX_DEGREE = 7;
constexpr int VK_VCURVE_MIN_COUNT = 3;
constexpr int VK_VCURVE_MAX_COUNT = 40000;
// The kernel's own curves are quintic.
constexpr int VK_DEFAULT_DEGREE = 5;
// A first derivative this short has no direction.
constexpr double VK_ZERO_TANGENT_LENGTH = 1e-12;

// Dimension 4 passes here as well; the narrower limit of 2 or 3 applies to variational curves and
// is set in vk_check_vcurve_data.
bool vk_dimension_supported(int dimension) { return dimension >= 2 && dimension <= 4; }

// A count of zero or less gives null just as a failed allocation does, so callers test only the
// pointer. The values are left unset.
double* vk_alloc_doubles(std::int64_t count) {
  if (count <= 0) return nullptr;
  return static_cast<double*>(vk_aligned_alloc(static_cast<std::uint64_t>(count) * sizeof(double)));
}

// Sum of basis[j] times control point span - p + j, dimension values.
void vk_combine(const double* basis, int span, int degree, int dimension, const double* net,
                int coordinates, double* out) {
  // The degree + 1 control points that act on a span start at index span - degree. With degree 5,
  // span 7 and dimension 3 that is point 2, so the sum starts at net[6].
  const double* first = net + static_cast<std::int64_t>(span - degree) * dimension;
  for (int c = 0; c < coordinates; ++c) {
    double sum = 0.0;
    // The stride is the net's dimension even when fewer coordinates are summed, so a net of
    // dimension 4 can yield just its first three values.
    for (int j = 0; j <= degree; ++j) sum += basis[j] * first[j * dimension + c];
    out[c] = sum;
  }
}

// Room for the point's basis row and, in derivative evaluation, two rows.
std::int64_t vk_scratch_size(int degree) {
  // Degree 5 gives a row of 6 and 36 values. The square already covers two rows once a row has 2
  // values; only degree 0, with a row of 1, needs the other branch, which gives 2.
  const std::int64_t row = degree + 1;
  return row < 2 ? 2 * row : row * row;
}

// Frees *array and makes room for n values unless it has room already.
bool vk_keep_room(double** array, std::int64_t* room, std::int64_t n) {
  // Room is never given back for a smaller n, and the old values stay in place. When the array has
  // to grow they are lost, so callers must refill it in full.
  if (*array != nullptr && n <= *room) return true;
  vk_aligned_free(*array);
  *room = 0;
  *array = vk_alloc_doubles(n);
  // The array is null and its room 0 at this point, so the pair still agrees after a failure.
  if (*array == nullptr) return false;
  *room = n;
  return true;
}

bool vk_strictly_ascending(int k, const double* knots) {
  for (int i = 0; i < k; ++i) {
    // Infinities have to be refused separately, because one at either end would still pass the
    // ordering test.
    if (!std::isfinite(knots[i])) return false;
    if (i > 0 && !(knots[i - 1] < knots[i])) return false;
  }
  return true;
}

// The checks of a record a curve is made from.  The reserved bytes are the
// caller's: handed back, never judged here.
int vk_check_curve_record(const VK_BCURVE_DATA_s& data, VK_CONTROL_POINTS_e mode) {
  // The null stands in for the reserved bytes, which keeps them out of the check;
  // vk_check_bcurve_knots passes the real ones. The later tests run only while status is 0, so the
  // first failure is the one reported.
  int status = vk_check_knot_block(data.degree, data.count, data.distinct_count, data.knots,
                                   data.multiplicities, nullptr);
  if (status == 0 && !vk_dimension_supported(data.dimension)) status = VK_STATUS_NOT_APPLICABLE;
  if (status == 0 && mode == VK_CONTROL_POINTS_REQUIRED && data.control_points == nullptr)
    status = VK_STATUS_NOT_APPLICABLE;
  return status;
}

// The checks of the kernel's own layout over k distinct knots.
int vk_check_default_layout(int k, const double* distinct_knots, int dimension) {
  // The order matters: the count and the pointer are tested before the knots are read.
  if (k < 2 || distinct_knots == nullptr || !vk_strictly_ascending(k, distinct_knots))
    return VK_STATUS_BAD_BSPLINE;
  if (!vk_dimension_supported(dimension)) return VK_STATUS_NOT_APPLICABLE;
  return 0;
}

}  // namespace

int vk_check_bcurve_knots(const VK_BCURVE_DATA_s& data) {
  return vk_check_knot_block(data.degree, data.count, data.distinct_count, data.knots,
                             data.multiplicities, data.reserved);
}

int vk_check_vcurve_data(const VK_BCURVE_DATA_s& data) {
  if ((data.dimension != 2 && data.dimension != 3) || data.rational != 0 ||
      data.control_points != nullptr)
    return VK_STATUS_NOT_APPLICABLE;
  // The last test matters from degree 3 upwards: degree 2 needs 3 points, which the minimum count
  // already ensures, while degree 7 needs 8.
  if (data.degree < VK_VCURVE_MIN_DEGREE || data.degree > VK_VCURVE_MAX_DEGREE ||
      data.count < VK_VCURVE_MIN_COUNT || data.count > VK_VCURVE_MAX_COUNT ||
      data.count < data.degree + 1)
    return VK_STATUS_BAD_SIZE;
  return vk_check_bcurve_knots(data);
}

VK_BCURVE_c::~VK_BCURVE_c() { release_curve(); }

// Pointers and rooms are cleared together, because vk_keep_room trusts a room figure as long as
// its pointer is set. The cleared fields also let the destructor run after a failed build that has
// already released everything.
void VK_BCURVE_c::release_curve() {
  vk_aligned_free(control_points);
  control_points = nullptr;
  net_room = 0;
  vk_aligned_free(basis_scratch);
  basis_scratch = nullptr;
  scratch_room = 0;
  vk_knot_vector_release(&knot_vector);
  rational = 0;
  dimension = 0;
}

// A failure here can leave the knot vector built without any scratch. Cleaning up is left to the
// callers, which release the whole curve on any nonzero status.
int VK_BCURVE_c::init_knots(int degree, int count, int distinct_count,
                            const double* distinct_knots, const int* multiplicities,
                            const std::uint8_t reserved[2], int new_dimension) {
  int status = vk_knot_vector_build(&knot_vector, degree, count, distinct_count, distinct_knots,
                                    multiplicities, reserved);
  if (status != 0) return status;
  dimension = new_dimension;
  basis_scratch = vk_alloc_doubles(vk_scratch_size(degree));
  if (basis_scratch == nullptr) return VK_STATUS_NO_MEMORY;
  scratch_room = vk_scratch_size(degree);
  return 0;
}

int VK_BCURVE_c::init_from_record(const VK_BCURVE_DATA_s& data, VK_CONTROL_POINTS_e mode) {
  // The curve is emptied before the record is even checked, so a refused record also costs the old
  // contents. The record must therefore not point into this curve's own arrays, as one filled by
  // get_data does.
  release_curve();
  int status = vk_check_curve_record(data, mode);
  if (status == 0)
    status = init_knots(data.degree, data.count, data.distinct_count, data.knots,
                        data.multiplicities, data.reserved, data.dimension);
  if (status == 0 && data.control_points != nullptr) {
    const std::int64_t values = static_cast<std::int64_t>(data.count) * data.dimension;
    control_points = vk_alloc_doubles(values);
    if (control_points == nullptr)
      status = VK_STATUS_NO_MEMORY;
    else
      std::memcpy(control_points, data.control_points, sizeof(double) * values);
    net_room = control_points != nullptr ? values : 0;
  }
  if (status != 0) {
    release_curve();
    return status;
  }
  // This is set last because release_curve resets it to 0 on the failure path.
  rational = data.rational;
  return 0;
}

// Unlike init_from_record, this checks the record first and releases nothing up front, so the
// existing arrays can be reused. Any failure still ends in release_curve, so a half-updated curve
// is never left behind.
int VK_BCURVE_c::assign_from_record(const VK_BCURVE_DATA_s& data, VK_CONTROL_POINTS_e mode) {
  int status = vk_check_curve_record(data, mode);
  if (status == 0)
    status = assign_knots(data.degree, data.count, data.distinct_count, data.knots,
                          data.multiplicities, data.reserved, data.dimension);
  // Computed even for a refused record, which is harmless: the product of two ints fits in 64
  // bits, and it is used only when status is 0.
  const std::int64_t values = static_cast<std::int64_t>(data.count) * data.dimension;
  if (status == 0 && data.control_points != nullptr &&
      !vk_keep_room(&control_points, &net_room, values))
    status = VK_STATUS_NO_MEMORY;
  if (status != 0) {
    release_curve();
    return status;
  }
  if (data.control_points != nullptr) {
    std::memcpy(control_points, data.control_points, sizeof(double) * values);
  } else {
    // A net kept from an earlier fit is no net of this curve.
    vk_aligned_free(control_points);
    // Evaluation takes a non-null pointer as a net to read, so the pointer has to go along with
    // the room.
    control_points = nullptr;
    net_room = 0;
  }
  rational = data.rational;
  return 0;
}

int VK_BCURVE_c::assign_default(int k, const double* distinct_knots, int new_dimension) {
  int status = vk_check_default_layout(k, distinct_knots, new_dimension);
  // The count follows from the multiplicities 6, 3, ..., 3, 6: k = 4 gives 18 knots in all, and
  // taking off degree + 1 = 6 leaves 12 = 3k control points.
  if (status == 0)
    status = assign_knots(VK_DEFAULT_DEGREE, 3 * k, k, distinct_knots, nullptr, nullptr,
                          new_dimension);
  if (status != 0) {
    release_curve();
    return status;
  }
  // The default layout has no net.
  vk_aligned_free(control_points);
  control_points = nullptr;
  net_room = 0;
  rational = 0;
  return 0;
}

int VK_BCURVE_c::assign_knots(int degree, int count, int distinct_count,
                              const double* distinct_knots, const int* multiplicities,
                              const std::uint8_t reserved[2], int new_dimension) {
  const int status = vk_knot_vector_rebuild(&knot_vector, degree, count, distinct_count,
                                            distinct_knots, multiplicities, reserved);
  if (status != 0) return status;
  // The scratch depends on the degree alone, so a change of dimension or count does not make it
  // grow.
  dimension = new_dimension;
  return vk_keep_room(&basis_scratch, &scratch_room, vk_scratch_size(degree)) ? 0
                                                                              : VK_STATUS_NO_MEMORY;
}

int VK_BCURVE_c::init_default(int k, const double* distinct_knots, int new_dimension) {
  release_curve();
  int status = vk_check_default_layout(k, distinct_knots, new_dimension);
  if (status == 0)
    status = init_knots(VK_DEFAULT_DEGREE, 3 * k, k, distinct_knots, nullptr, nullptr,
                        new_dimension);
  if (status != 0) release_curve();
  return status;
}

int VK_BCURVE_c::evaluate_point(double t, double* out, const double* net) const {
  const double* points = net != nullptr ? net : control_points;
  if (points == nullptr || basis_scratch == nullptr) return VK_STATUS_NOT_AVAILABLE;
  // The span search gets the address of t so that it can move a value lying just outside the
  // domain onto its end; the basis below must use that adjusted t. Span 0 is the answer for a t
  // outside.
  const int span = vk_knot_find_span(knot_vector, &t);
  if (span == 0) return VK_STATUS_OUT_OF_DOMAIN;
  vk_knot_basis(knot_vector, span, t, basis_scratch);
  vk_combine(basis_scratch, span, knot_vector.degree, dimension, points, dimension, out);
  return 0;
}

int VK_BCURVE_c::evaluate_point_and_derivative(double t, VK_VEC3_s* point,
                                               VK_VEC3_s* derivative) const {
  // An empty curve has dimension 0 and so is answered here, before the test for a missing net.
  if (dimension < 3) return VK_STATUS_NOT_APPLICABLE;
  if (control_points == nullptr || basis_scratch == nullptr) return VK_STATUS_NOT_AVAILABLE;
  const int span = vk_knot_find_span(knot_vector, &t);
  if (span == 0) return VK_STATUS_OUT_OF_DOMAIN;
  const int p = knot_vector.degree;
  // Order 1 fills two rows of p + 1 values: the basis values first, then their first derivatives.
  vk_knot_basis_derivatives(knot_vector, span, t, 1, basis_scratch);
  double values[3];
  vk_combine(basis_scratch, span, p, dimension, control_points, 3, values);
  *point = {values[0], values[1], values[2]};
  // The second row starts p + 1 values in, at index 6 for degree 5. The same control points
  // weighted with it give the derivative.
  vk_combine(basis_scratch + (p + 1), span, p, dimension, control_points, 3, values);
  *derivative = {values[0], values[1], values[2]};
  return 0;
}

int VK_BCURVE_c::evaluate_point_direction(double t, double point[2], double direction[2],
                                          const double* net) const {
  const double* points = net != nullptr ? net : control_points;
  if (points == nullptr || basis_scratch == nullptr) return VK_STATUS_NOT_AVAILABLE;
  const int span = vk_knot_find_span(knot_vector, &t);
  if (span == 0) return VK_STATUS_OUT_OF_DOMAIN;
  const int p = knot_vector.degree;
  vk_knot_basis_derivatives(knot_vector, span, t, 1, basis_scratch);
  vk_combine(basis_scratch, span, p, dimension, points, 2, point);
  double tangent[2];
  vk_combine(basis_scratch + (p + 1), span, p, dimension, points, 2, tangent);
  const double length = std::hypot(tangent[0], tangent[1]);
  // Written as a negated comparison so that a NaN length is refused too, before the divisions
  // below.
  if (!(length > VK_ZERO_TANGENT_LENGTH)) return VK_STATUS_ZERO_TANGENT;
  direction[0] = tangent[0] / length;
  direction[1] = tangent[1] / length;
  return 0;
}

void VK_BCURVE_c::get_data(VK_BCURVE_DATA_s* out, const double* net) const {
  // Clearing the whole record first means that no field, nor any padding, carries over what the
  // caller had there.
  std::memset(out, 0, sizeof(*out));
  out->degree = knot_vector.degree;
  out->count = knot_vector.count;
  out->distinct_count = knot_vector.distinct_count;
  out->knots = knot_vector.distinct_knots;
  out->multiplicities = knot_vector.multiplicities;
  out->reserved[0] = knot_vector.reserved[0];
  out->reserved[1] = knot_vector.reserved[1];
  out->rational = rational;
  out->dimension = dimension;
  out->control_points = net != nullptr ? net : control_points;
}

// The solution goes first; the base destructor then frees the net, the scratch and the knot block.
VC_BCURVE_c::~VC_BCURVE_c() { release_solution(); }

void VC_BCURVE_c::release_solution() {
  vk_aligned_free(solution);
  solution = nullptr;
}

// Takes the status of the base init_ call and carries on only if that succeeded, since the size
// needs the new count and dimension. If the buffer cannot be made, the finished base curve is
// released too, so success always means both parts exist.
int VC_BCURVE_c::init_solution(int status) {
  if (status == 0) {
    solution = vk_alloc_doubles(static_cast<std::int64_t>(knot_vector.count) * dimension);
    if (solution == nullptr) status = VK_STATUS_NO_MEMORY;
  }
  if (status != 0) release_curve();
  return status;
}

int VC_BCURVE_c::init_from_record(const VK_BCURVE_DATA_s& data) {
  // The old buffer was sized for the old curve, so it goes before the base is rebuilt. If the base
  // then fails, the solution is already null and the later calls answer VK_STATUS_NOT_AVAILABLE.
  release_solution();
  return init_solution(VK_BCURVE_c::init_from_record(data, VK_CONTROL_POINTS_OPTIONAL));
}

int VC_BCURVE_c::init_default(int k, const double* distinct_knots, int new_dimension) {
  release_solution();
  return init_solution(VK_BCURVE_c::init_default(k, distinct_knots, new_dimension));
}

int VC_BCURVE_c::store_solution(const double* x, std::int64_t stride) {
  if (solution == nullptr) return VK_STATUS_NOT_AVAILABLE;
  // Turns separate coordinate arrays into interleaved points. With dimension 2 and stride 10,
  // point 3 takes x[3] and x[13] into solution[6] and solution[7]. The stride may exceed the
  // count; the entries between are skipped.
  for (int j = 0; j < knot_vector.count; ++j)
    for (int c = 0; c < dimension; ++c)
      solution[static_cast<std::int64_t>(j) * dimension + c] = x[c * stride + j];
  return 0;
}

int VC_BCURVE_c::set_end_points(const double* first, const double* last) {
  if (solution == nullptr) return VK_STATUS_NOT_AVAILABLE;
  // With 12 points of dimension 2 the last one starts at 22. The points between the ends keep
  // their values, and a later store_solution overwrites both ends, so this call has to follow it.
  const std::int64_t last_point = static_cast<std::int64_t>(knot_vector.count - 1) * dimension;
  for (int c = 0; c < dimension; ++c) {
    solution[c] = first[c];
    solution[last_point + c] = last[c];
  }
  return 0;
}

void VC_BCURVE_c::get_data(VK_BCURVE_DATA_s* out) const { VK_BCURVE_c::get_data(out, solution); }

int VC_BCURVE_c::evaluate_point(double t, double* out) const {
  // Without this test a null solution would make the base evaluate the curve's own control points
  // instead.
  if (solution == nullptr) return VK_STATUS_NOT_AVAILABLE;
  return VK_BCURVE_c::evaluate_point(t, out, solution);
}

int VC_BCURVE_c::evaluate_point_direction(double t, double point[2], double direction[2]) const {
  if (solution == nullptr) return VK_STATUS_NOT_AVAILABLE;
  return VK_BCURVE_c::evaluate_point_direction(t, point, direction, solution);
}

// B-spline curves of the kernel: parameter-plane curves (dimension 2) and
// space curves (dimension 3) on one knot vector, the variational curve's
// variant with its solution buffer, and the checks of the curve record.
#ifndef PELKOR_BCURVE_H
#define PELKOR_BCURVE_H

#include <cstdint>

#include "bspline/knot_vector.h"
#include "bspline/vector_math.h"
#include "pelkor/pelkor_kernel.h"

// The knot block of a curve record (vk_check_knot_block): 0 or
// VK_STATUS_BAD_BSPLINE.
int vk_check_bcurve_knots(const VK_BCURVE_DATA_s& data);

// The record of VK_create_vcurve, first failure deciding:
// VK_STATUS_NOT_APPLICABLE for a dimension other than 2 or 3, a nonzero
// rational byte or control points given; VK_STATUS_BAD_SIZE for a degree
// outside 2..7, a count outside 3..40000 or below degree + 1; then
// vk_check_bcurve_knots.  0 when all pass.
int vk_check_vcurve_data(const VK_BCURVE_DATA_s& data);

// Whether a curve made from a record must carry control points.
enum VK_CONTROL_POINTS_e {
  VK_CONTROL_POINTS_REQUIRED,  // absent control points are refused
  VK_CONTROL_POINTS_OPTIONAL   // copied when present
};

// A B-spline curve that owns its knot vector, control net and basis
// scratch.  Made in two phases so that failures have a status: the default
// constructor makes an empty curve, then one init_ call builds it.  An
// init_ call first empties the curve and, on failure, leaves it empty
// again, so a failed curve can be destroyed (or built again) at once.
//
// Evaluation writes the curve's own basis scratch and the process-wide
// basis tables; it allocates nothing, and the kernel calls it from one
// thread only.
class VK_BCURVE_c {
 public:
  VK_BCURVE_c() = default;
  virtual ~VK_BCURVE_c();
  VK_BCURVE_c(const VK_BCURVE_c&) = delete;
  VK_BCURVE_c& operator=(const VK_BCURVE_c&) = delete;

  // From a record: knot vector, rational byte, dimension, and a copy of the
  // record's control points (required or optional by mode; an optional
  // curve without them has no net).  The reserved bytes are copied without
  // being read.  0, VK_STATUS_BAD_BSPLINE for a knot block that fails
  // vk_check_knot_block (reserved bytes aside), VK_STATUS_NOT_APPLICABLE for
  // a dimension outside 2..4 or required control points missing,
  // VK_STATUS_NO_MEMORY.
  int init_from_record(const VK_BCURVE_DATA_s& data, VK_CONTROL_POINTS_e mode);

  // init_from_record and init_default keeping the knot block, net and
  // scratch of the curve when they have room: a curve refitted on every
  // round stops allocating once it has held its largest fit.  Statuses as
  // the init_ forms; on failure the curve is empty.
  int assign_from_record(const VK_BCURVE_DATA_s& data, VK_CONTROL_POINTS_e mode);
  int assign_default(int k, const double* distinct_knots, int dimension);

  // Degree 5 over k distinct knots with multiplicities 6, 3, ..., 3, 6:
  // 3k control points, no net.  0, VK_STATUS_BAD_BSPLINE unless k >= 2 and
  // the knots are finite and strictly ascending, VK_STATUS_NOT_APPLICABLE
  // for a dimension outside 2..4, VK_STATUS_NO_MEMORY.
  int init_default(int k, const double* distinct_knots, int dimension);

  // The point at t (exactly dimension values to out), from net or, when
  // net is null, the own control points (dimension values per point,
  // interleaved).  A t within 1e-12 outside the domain evaluates at its
  // end.  0, VK_STATUS_OUT_OF_DOMAIN (nothing written), VK_STATUS_NOT_AVAILABLE
  // when there is no net to evaluate.
  int evaluate_point(double t, double* out, const double* net = nullptr) const;

  // Point and first derivative of a space curve at t, own control points
  // (the first three coordinates of each).  0, VK_STATUS_OUT_OF_DOMAIN,
  // VK_STATUS_NOT_APPLICABLE for a curve of dimension 2,
  // VK_STATUS_NOT_AVAILABLE without a net.
  int evaluate_point_and_derivative(double t, VK_VEC3_s* point, VK_VEC3_s* derivative) const;

  // Point (x, y) and unit direction of the first derivative of a
  // parameter-plane curve at t, from net or the own control points.  The
  // point is written first; when the derivative is not longer than 1e-12
  // the direction is left unwritten and the answer is VK_STATUS_ZERO_TANGENT.
  // Also VK_STATUS_OUT_OF_DOMAIN (nothing written), VK_STATUS_NOT_AVAILABLE.
  int evaluate_point_direction(double t, double point[2], double direction[2],
                               const double* net = nullptr) const;

  // Fills every field of out; knots and multiplicities point at the curve's
  // distinct knots and multiplicities, control points at net or, when net is
  // null, the own control points.  Valid until the curve changes.
  void get_data(VK_BCURVE_DATA_s* out, const double* net = nullptr) const;

  VK_KNOT_VECTOR_s knot_vector;
  std::uint8_t rational = 0;  // copied from the record, handed back
  int dimension = 0;          // 2 parameter plane, 3 space; 4 sums a fourth coordinate
  double* control_points = nullptr;  // owned: dimension x count values, or null
  double* basis_scratch = nullptr;   // owned: (p + 1)^2 values, at least 2(p + 1)
  std::int64_t net_room = 0;      // values control_points has room for
  std::int64_t scratch_room = 0;  // values basis_scratch has room for

 protected:
  // Frees the net, the scratch and the knot block; the curve is empty.
  void release_curve();
  // The knot vector, dimension and scratch shared by both init_ forms.
  int init_knots(int degree, int count, int distinct_count, const double* distinct_knots,
                 const int* multiplicities, const std::uint8_t reserved[2], int new_dimension);
  // The same in the curve's own block and scratch when they have room.
  int assign_knots(int degree, int count, int distinct_count, const double* distinct_knots,
                   const int* multiplicities, const std::uint8_t reserved[2], int new_dimension);
};

// The curve a variational curve solves for: a VK_BCURVE_c plus a solution
// buffer of dimension x count values.  Its init_ calls hide the base ones
// so that the buffer is always made; the get_data and evaluate_ calls on a
// VC_BCURVE_c read the solution buffer.
class VC_BCURVE_c : public VK_BCURVE_c {
 public:
  VC_BCURVE_c() = default;
  ~VC_BCURVE_c() override;

  // From a record, control points optional; then the solution buffer
  // (left unset).  Status as VK_BCURVE_c::init_from_record.
  int init_from_record(const VK_BCURVE_DATA_s& data);
  // As VK_BCURVE_c::init_default, plus the solution buffer.
  int init_default(int k, const double* distinct_knots, int dimension);

  // Control point j of the solution becomes (x[j], x[s + j][, x[2s + j]]):
  // one coordinate array per dimension at the common stride s.
  // 0 or VK_STATUS_NOT_AVAILABLE before a successful init_.
  int store_solution(const double* x, std::int64_t stride);
  // Solution control point 0 becomes first and point n - 1 becomes last
  // (dimension values each).  0 or VK_STATUS_NOT_AVAILABLE.
  int set_end_points(const double* first, const double* last);

  // The VK_BCURVE_c operations on the solution buffer.
  void get_data(VK_BCURVE_DATA_s* out) const;
  int evaluate_point(double t, double* out) const;
  int evaluate_point_direction(double t, double point[2], double direction[2]) const;

  double* solution = nullptr;  // owned: dimension x count values

 private:
  void release_solution();
  int init_solution(int status);
};

#endif

// Deep copies of the kernel's records for the seam: as logged values, and
// as owned records whose arrays live as long as the copy.  Both read a
// record the way the kernel reads it: a pointer the kernel would not
// follow (a term of a bit not set, a knot block it refuses before reading
// it) is not followed here either, so a call the kernel refuses safely is
// copied safely.
#ifndef PELKOR_HOST_SESSION_KERNEL_RECORDS_H
#define PELKOR_HOST_SESSION_KERNEL_RECORDS_H

#include <cstdint>
#include <vector>

#include <pelkor/pelkor_kernel.h>

#include "session/logged_value.h"

namespace host {
namespace kernel_records {

// Each gives none for a null pointer.
LoggedValue Weights(const VK_ENERGY_WEIGHTS_s* weights);
LoggedValue Settings(const VK_VSURF_SETTINGS_s* settings);
LoggedValue Bcurve(const VK_BCURVE_DATA_s* curve);
LoggedValue Bsurf(const VK_BSURF_DATA_s* surface);
LoggedValue ExternalEval(const VK_EXTERNAL_EVAL_s* eval);
LoggedValue CurveCst(const VK_CURVE_CST_DATA_s* data);
// Lists of count records; none for a null array or a count below 1.
LoggedValue Positions(int count, const VK_PT_POSITION_s* points);
LoggedValue PositionNormals(int count, const VK_PT_POSITION_NORMAL_DATA_s* points);
LoggedValue BoundaryPieces(int count, const VK_BOUNDARY_PIECE_s* pieces);
LoggedValue Reals(const double* values, int count);

// A B-spline curve record with its own arrays: record() points into them.
class OwnedBcurve {
 public:
  explicit OwnedBcurve(const VK_BCURVE_DATA_s& curve);
  virtual ~OwnedBcurve();
  OwnedBcurve(const OwnedBcurve&) = delete;
  OwnedBcurve& operator=(const OwnedBcurve&) = delete;
  const VK_BCURVE_DATA_s& record() const { return record_; }

 private:
  VK_BCURVE_DATA_s record_;
  std::vector<double> knots_;
  std::vector<std::int32_t> multiplicities_;
  std::vector<double> control_points_;
};

// A B-spline surface record with its own arrays.
class OwnedBsurf {
 public:
  explicit OwnedBsurf(const VK_BSURF_DATA_s& surface);
  virtual ~OwnedBsurf();
  OwnedBsurf(const OwnedBsurf&) = delete;
  OwnedBsurf& operator=(const OwnedBsurf&) = delete;
  const VK_BSURF_DATA_s& record() const { return record_; }

 private:
  VK_BSURF_DATA_s record_;
  std::vector<double> u_knots_;
  std::vector<std::int32_t> u_multiplicities_;
  std::vector<double> v_knots_;
  std::vector<std::int32_t> v_multiplicities_;
  std::vector<double> control_points_;
};

}  // namespace kernel_records
}  // namespace host

#endif

// Forces: loads on the right-hand side of a surface's linear system that
// push the solved surface instead of constraining it.  The only force is a
// directional pressure over a rectangle of the parameter domain or over a
// centred fraction of it.
#ifndef PELKOR_AREA_PRESSURE_H
#define PELKOR_AREA_PRESSURE_H

#include "base/kernel_object.h"
#include "bspline/boxes.h"
#include "bspline/bsurf.h"
#include "bspline/knot_gram.h"
#include "bspline/vector_math.h"
#include "constraints/constraint_owner.h"
#include "pelkor/pelkor_kernel.h"

// 28 for a null record, a magnitude outside (0, 1], a fraction outside
// (0, 1] (modes other than 0) or a rectangle (mode 0) that leaves the knot
// domain or is inverted; 19 for a direction not of unit length.  Anything
// not finite fails.  A definition-less surface (an advanced one before its
// first solve) has no domain to hold the rectangle against: that test waits
// for the load, which answers 28 for a rectangle outside the knots.
int vk_check_area_pressure_data(const VK_AREA_PRESSURE_DATA_s* data,
                                const VK_BSURF_s& definition);

// A force of a surface, named by an id (kind 8).  The surface owns it.
class VS_FORCE_BASE_c : public VK_ID_BASE_c {
 public:
  // The creating code has called vk_check_id_available.
  VS_FORCE_BASE_c(VK_CST_OWNER_c* owner, double magnitude);
  ~VS_FORCE_BASE_c() override = default;

  // Adds the force's load to rhs, whose x, y and z parts start at 0, n and
  // 2n.  L is the diagonal of the box of the constraint targets, so the
  // push follows the model's size.  0 or the error of the basis integrals.
  virtual int add_load(double L, int n, VK_KNOT_GRAM_s* u_gram, VK_KNOT_GRAM_s* v_gram,
                       double* rhs) = 0;
  // Follows the parameter stretch of a solve; the forces that hold
  // parameters of their own override it.
  virtual void scale_parameters(double a, double b);

  // The early stages of the adaptive solution find the shape first: a
  // pressure at full strength would bend a surface that is still far from
  // its constraints, so it is damped there and left out while the stage
  // weight is tiny.
  void set_stage_weight(double a);

  VK_CST_OWNER_c* owner;  // not owning
  double nominal;
  double effective;
};

class VS_AREA_DIRECTION_PRESSURE_c : public VS_FORCE_BASE_c {
 public:
  // From a checked record.
  VS_AREA_DIRECTION_PRESSURE_c(VK_CST_OWNER_c* owner, const VK_AREA_PRESSURE_DATA_s* data);

  int add_load(double L, int n, VK_KNOT_GRAM_s* u_gram, VK_KNOT_GRAM_s* v_gram,
               double* rhs) override;
  void scale_parameters(double a, double b) override;

  // The owner's domain shrunk about its centre to fraction of each side.
  void centre_rectangle();
  // The pressure per unit parameter area, along the direction.
  void load_vector(double L, VK_VEC3_s* out) const;

  VK_VEC3_s direction;
  int mode;
  VK_UV_BOX_s rect;  // mode 0: the caller's; otherwise the last centred one
  double fraction;
};

// The rectangle mode; every other mode centres a fraction of the domain.
constexpr int VK_PRESSURE_RECTANGLE = 0;

#endif

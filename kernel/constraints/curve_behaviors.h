// The behaviours of a curve constraint: one object per term, holding the
// term's weight (cubed), its target source and evaluator, and writing the
// term's rows into the solver's system.
#ifndef PELKOR_CURVE_BEHAVIORS_H
#define PELKOR_CURVE_BEHAVIORS_H

#include <cstdint>
#include <memory>

#include "constraints/curve_targets.h"
#include "pelkor/pelkor_kernel.h"

class VK_CURVE_CST_c;

// The share of the model size a unit of curve length counts as.
constexpr double VK_CURVE_LENGTH_SHARE = 0.76;

class VK_CST_BEHAVIOR_BASE_c {
 public:
  double weight = 0.0;  // the term weight cubed
};

// A value term (0x1, 0x2, 0x10, 0x80).
class VK_CURVE_CST_BEHAVIOR_BASE_c : public VK_CST_BEHAVIOR_BASE_c {
 public:
  VK_CURVE_CST_BEHAVIOR_BASE_c() = default;
  virtual ~VK_CURVE_CST_BEHAVIOR_BASE_c();
  VK_CURVE_CST_BEHAVIOR_BASE_c(const VK_CURVE_CST_BEHAVIOR_BASE_c&) = delete;
  VK_CURVE_CST_BEHAVIOR_BASE_c& operator=(const VK_CURVE_CST_BEHAVIOR_BASE_c&) = delete;

  // From a term that passed vk_check_curve_cst_term: weight cubed, source,
  // and the evaluator the source selects (source 2 its own callback, 3 a
  // copy of its curve, 1 none).  0 or VK_STATUS_NO_MEMORY.
  int init(const VK_CURVE_CST_TERM_s& term);

  // The targets of one order code: the shared evaluator's array when the
  // constraint has one and its global mask holds the code's bit, else the
  // own evaluator's cache.  VK_STATUS_BAD_CST_PARAMETER when neither
  // exists; else the refresh's status.
  int targets(int code, const double** out);

  // The assembly weight of an order code: its order weight x the share of
  // the constraint's length in the surface's size, spread over the
  // parameter interval.
  double weight_for(int code) const;
  // The same law for another stored (cubed) weight than the behaviour's.
  double weight_for(int code, double stored) const;

  // Value rows of one order code.  n control points; rhs holds the x, y
  // and z blocks at 0, n and 2n; diagonal the position of each row's
  // diagonal entry in values.
  int assemble_values(int code, int n, double* values, double* rhs, const int* diagonal);

  // Forgets what depends on the surface definition.
  virtual void invalidate() { pair_count = 0; }

  VK_CURVE_CST_c* owner = nullptr;  // set when the constraint adopts this
  std::int32_t pair_count = 0;      // pairs kept by the last row pass
  std::unique_ptr<VK_CURVE_CST_EVAL_RHS_LOCAL_BASE_c> evaluator;  // null for source 1
  std::int32_t source = 0;
};

// A direction term (0x4, 0x20, 0x100): couples x, y and z.
class VK_CURVE_CST_BEHAVIOR_MIX_BASE_c : public VK_CURVE_CST_BEHAVIOR_BASE_c {
 public:
  // Coupled rows of one order code, into the coupled layout: row_start
  // gives the first slot of each of the 3n rows, columns their indices.
  int assemble_directions(int code, int n, double* values, const int* row_start, int* columns);

  void invalidate() override;

  // Set when any sample's product of target components is nonzero:
  // xx, xy, xz, yy, yz, zz.
  std::uint8_t components[6] = {0, 0, 0, 0, 0, 0};
};

// The normal term (0x8).
class VK_CURVE_CST_BEHAVIOR_NORMAL_c : public VK_CURVE_CST_BEHAVIOR_MIX_BASE_c {};

#endif

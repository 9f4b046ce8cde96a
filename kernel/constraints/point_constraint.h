// Point constraints: a (u, v) of the surface with up to eight weighted terms
// (position, derivative values and directions, normal), the validation of
// their records, and the term toolkit that point sets and end conditions
// reuse: basis rows at a point and their uncoupled and coupled assembly.
#ifndef PELKOR_POINT_CONSTRAINT_H
#define PELKOR_POINT_CONSTRAINT_H

#include <cstdint>

#include "bspline/vector_math.h"
#include "constraints/constraint.h"

class VK_PT_BASE_CST_c;

// Point terms enter the system at this fraction of their order weight, which
// balances them against the fairness energy of the surface.
constexpr double VK_PT_TERM_SCALE = 0.039;

// Common part of every term: the effective weight (record weight cubed).
struct VK_PT_TERM_s {
  double weight = 0.0;
  VK_PT_BASE_CST_c* owner = nullptr;
};

// One term of a point constraint.  uv_direction is read by derivative terms
// only, target is the point, derivative vector, unit direction or normal.
struct VK_PT_CST_TERM_s {
  VK_PT_TERM_s term;
  VK_VEC2_s uv_direction;
  std::uint8_t enabled = 0;
  VK_VEC3_s target;
};

// Base of point constraints, point sets and end conditions: the basis state
// at one (u, v) of the owner's definition.
class VK_PT_BASE_CST_c : public VK_CST_c {
 public:
  using VK_CST_c::VK_CST_c;

  // Grows the process-wide basis tables and index pairs for this
  // constraint's derivative order: 0 or VK_STATUS_NO_MEMORY.
  int reserve_basis_scratch();
  // Spans, basis values (and derivatives up to derivative_order() unless
  // values_only) and the index pairs at (u, v) of the owner's definition:
  // 0, VK_STATUS_BAD_CST_PARAMETER when u or v lies outside its knot domain
  // (or the owner has no definition), VK_STATUS_NO_MEMORY when the scratch
  // was not reserved and cannot grow.
  int evaluate_basis(double u, double v, bool values_only);

  // What point constraints and point sets of a plain surface answer alike:
  // nothing cached, no stage weights, no uv box, no deviations.
  void invalidate() override {}
  void set_stage_weights(double, double) override {}
  int extend_uv_box(VK_UV_BOX_s*) override { return VK_STATUS_OK; }
  int record_deviations(int, VK_DEVIATION_LIST_s*) override { return VK_STATUS_OK; }
  int measure_deviations(VK_DEVIATION_LIST_s*) override { return VK_STATUS_OK; }
};

// Validation of a point-constraint record on a surface, first failure
// deciding: u or v not finite, or outside the knot domain (plain surfaces,
// and advanced ones in mode 0, while the surface has a definition): 10; no
// position term on an advanced surface in a nonzero mode or a
// self-parameterising one: 10; tolerance class outside 0..3 or interior flag
// outside 0..1 (kinds other than 0): 10; the terms in the order 0x1, 0x2,
// 0x4, 0x10, 0x8, 0x20, 0x80, 0x100 (vk_check_cst_term); VK_CST_CURVATURE:
// 11; else 0.  Bits above 0x100 are ignored.
int vk_check_pt_cst_data(const VK_CST_OWNER_c* surface, const VK_PT_CST_DATA_s* data);
// The same with the advanced surface's mode given (read on kind 1 only):
// the factory of an advanced surface passes its own mode.
int vk_check_pt_cst_record(const VK_CST_OWNER_c* surface, int mode, const VK_PT_CST_DATA_s* data);
// One term of a record: 0 when bit is not in flags (the pointer is not
// read); 10 for a null term, a weight outside [1e-4, 1] (NaN included), a
// zero enabled byte, a target that is not finite, or a uv direction that is
// not finite (derivative terms); 19 for a normal (0x8), uv direction (0x2,
// 0x4, 0x10, 0x20, 0x80, 0x100) or target direction (0x4, 0x20, 0x100) that
// is not of unit length; else 0.
int vk_check_cst_term(const VK_CST_TERM_s* term, int bit, int flags);

// Slot of each flag bit in the eight optional terms.
enum VK_PT_TERM_INDEX {
  VK_PT_TERM_POSITION = 0,
  VK_PT_TERM_D1,
  VK_PT_TERM_D1_DIRECTION,
  VK_PT_TERM_NORMAL,
  VK_PT_TERM_D2,
  VK_PT_TERM_D2_DIRECTION,
  VK_PT_TERM_D3,
  VK_PT_TERM_D3_DIRECTION,
  VK_PT_TERM_COUNT
};

// A point constraint of a surface (kind 4).
class VK_PT_CST_c : public VK_PT_BASE_CST_c {
 public:
  // The record has been validated.
  VK_PT_CST_c(VK_CST_OWNER_c* owner, const VK_PT_CST_DATA_s* data);

  const VK_VEC3_s* position_target() const;

  int assemble(bool coupling_pass, int n, double* values, double* rhs, int* row_starts,
               int* columns) override;
  double get_weight_sum(double* largest) const override;
  void scale_parameters(double s_u, double s_v) override;
  int extend_xyz_box(VK_BOX3_s* box) override;

  double u;
  double v;
  bool has_term[VK_PT_TERM_COUNT] = {};
  VK_PT_CST_TERM_s terms[VK_PT_TERM_COUNT];
};

// ---------------------------------------------------------------------------
// Term toolkit, shared by point constraints, point sets and end conditions
// ---------------------------------------------------------------------------
//
// One basis state and one row buffer serve the whole process (one calling
// thread).  evaluate_basis fills the state at one (u, v); vk_pt_term_row
// turns it into the row of one term; the assembly steps add that row to the
// solver's band.  The buffers only grow, so evaluation allocates nothing
// once they have reached their largest size.

// The basis state of the last evaluate_basis.  Valid until the next one or
// the release of the scratch.
struct VK_PT_BASIS_STATE_s {
  int p_u = 0;
  int p_v = 0;
  int n_v = 0;         // control points in v: unknown k = i n_v + j
  int order = -1;      // highest derivative the tables hold; -1 before any evaluation
  int span_u = 0;
  int span_v = 0;
  const double* u_table = nullptr;  // order + 1 rows of p_u + 1 values, row r the r-th derivatives
  const double* v_table = nullptr;  // likewise with p_v
  const std::int32_t* pairs = nullptr;  // (i, j) of the non-zero tensor functions, i outer, j inner
  int pair_count = 0;
};
const VK_PT_BASIS_STATE_s& vk_pt_basis_state();
// The row of the last vk_pt_term_row: one value per index pair, two
// interleaved (S_u then S_v coefficient) for VK_CST_NORMAL.
const double* vk_pt_row_values();

// Effective weight = weight cubed; the owner is stored.
void vk_pt_term_init(VK_PT_TERM_s* term, VK_PT_BASE_CST_c* owner, double weight);
// The assembly weight c of the term as type (a VK_CST_* bit): the order
// weight of its effective weight x VK_PT_TERM_SCALE x the owner surface's
// weight_scale.  The term's owner and its surface must be set.
double vk_pt_term_weight(const VK_PT_TERM_s* term, int type);
// Writes the row of a term of this type from the basis state (along
// uv_direction for derivative terms; not read for 0x1 and 0x8).
// 0, VK_STATUS_NO_MEMORY when the row buffer cannot grow, or
// VK_STATUS_NOT_APPLICABLE for a type without a row, a derivative term
// without direction, or a derivative beyond what the state holds.
int vk_pt_term_row(const VK_PT_TERM_s* term, int type, const VK_VEC2_s* uv_direction);
// Adds c R R^T to the band rows of the pairs (upper triangle) and c R g to
// the three right-hand-side parts at stride n: the least-squares rows of
// c (D - g)^2 for the term's linear form D, each coordinate alike.  0.
int vk_pt_add_value_rows(const VK_PT_TERM_s* term, const VK_VEC3_s& target, int n,
                         double* values, double* rhs, const int* row_starts, int type);
// Adds the current row with the symmetric 3 x 3 block (xx, xy, xz, yy, yz,
// zz) to the coupled solver's layout: same-coordinate entries into the
// three bands, cross entries into the x-y, x-z and y-z blocks at (k_q, k_r)
// and (k_r, k_q) with their column indices; direction types add c I.
// Exact zeros write nothing.  0, or VK_STATUS_NOT_APPLICABLE for a type
// other than 0x4, 0x8, 0x20, 0x100 or without a column array (the
// uncoupled layout has no blocks).
int vk_pt_add_coupled_block(const VK_PT_TERM_s* term, int n, double* values,
                            const int* row_starts, int* columns, const double block[6],
                            int type);

// Ready-made steps on the current basis state.
int vk_pt_position_rows(const VK_PT_TERM_s* term, const VK_VEC3_s& target, int n,
                        double* values, double* rhs, const int* row_starts);
int vk_pt_d1_value_rows(const VK_PT_TERM_s* term, const VK_VEC2_s& uv_direction,
                        const VK_VEC3_s& target, int n, double* values, double* rhs,
                        const int* row_starts);
// Block c m m^T: minimises c ((S_u . m)^2 + (S_v . m)^2).
int vk_pt_normal_rows(const VK_PT_TERM_s* term, const VK_VEC3_s& normal, int n,
                      double* values, const int* row_starts, int* columns);
// First-derivative direction (0x4): block -c t t^T plus c I, minimising the
// part of the derivative across t.
int vk_pt_direction_rows(const VK_PT_TERM_s* term, const VK_VEC2_s& uv_direction,
                         const VK_VEC3_s& direction, int n, double* values,
                         const int* row_starts, int* columns);
// The same for any direction type (0x4, 0x20, 0x100).
int vk_pt_direction_rows_of_type(const VK_PT_TERM_s* term, int type,
                                 const VK_VEC2_s& uv_direction, const VK_VEC3_s& direction,
                                 int n, double* values, const int* row_starts, int* columns);

// Releases of the toolkit's process-wide buffers.
void vk_pt_cst_free_basis_scratch();
void vk_pt_cst_free_row_scratch();

#endif

// Variational curves: a B-spline curve of dimension 2 or 3 over a given knot
// vector whose control points minimise a fairness energy plus weighted
// point conditions.  One coordinate's system is banded with half-width p,
// so it is solved by a banded Cholesky factorisation in O(n p^2).
#ifndef PELKOR_VCURVE_H
#define PELKOR_VCURVE_H

#include <cstdint>
#include <memory>
#include <vector>

#include "base/aligned_storage.h"
#include "bspline/bcurve.h"
#include "bspline/knot_gram_cache.h"
#include "constraints/constraint.h"
#include "pelkor/pelkor_kernel.h"
#include "solver/sparse_solver.h"
#include "surfaces/model_base.h"

class VC_VCURVE_c;

// Record weights a curve's point terms accept: the surface terms' lower
// bound, but up to 1.5 where a surface term stops at 1.
constexpr double VC_TERM_WEIGHT_MIN = 1e-4;
constexpr double VC_TERM_WEIGHT_MAX = 1.5;
// Room for this many constraints is reserved with every curve.
constexpr int VC_CST_LIST_RESERVE = 128;
// The energy is assembled over a domain stretched to this length, so that
// term weights mean the same on every curve.
constexpr double VC_SCALED_DOMAIN_LENGTH = 10.0;

// The record checks of VK_create_vcurve: VK_STATUS_BAD_BSPLINE for a null
// record or any fault vk_check_vcurve_data finds (whatever its finer code),
// else vk_check_energy_weights (13, 18, 6, 15).
int vk_check_vcurve_request(const VK_BCURVE_DATA_s* data, const VK_ENERGY_WEIGHTS_s* weights);

// Stiffness of a curve with n control points: 0.4 below 9, 0.006 n^2 up to
// 50, then 15.  Scales every point term against the energy.
double vc_stiffness_of_count(int n);

// The banded system of one solve: the band AB (LAPACK lower band storage,
// column-major, entry (row k, column i) with 0 <= k - i <= p at
// (k - i) + i ldab) in values, the right-hand sides (ldb x dimension, one
// column per coordinate) in rhs; after a successful run rhs holds the
// control points.  Borrows its curve, which must outlive it.
class VC_SOLVER_BAND_c : public VCS_SOLVER_BASE_c {
 public:
  explicit VC_SOLVER_BAND_c(VC_VCURVE_c* curve);
  ~VC_SOLVER_BAND_c() override = default;

  // allocate, assemble_energy, assemble_constraints, factor_and_solve; the
  // first failure ends the run.
  int run();

  // Steps of the run, also used on their own by tests of the layout.
  // Band n x ldab and right-hand sides ldb x dimension, zeroed:
  // 0 or VK_STATUS_NO_MEMORY.
  int allocate();
  // Gram values of the knot vector at the scaled domain; assigns
  // e1 G1 + e2 G2 + e3 G3 to every band entry.  0, VK_STATUS_NO_MEMORY,
  // VK_STATUS_NOT_INITIALIZED without the quadrature cache.
  int assemble_energy();
  // Every constraint in list order; the first failing one releases its
  // cache and its status is returned.
  int assemble_constraints();
  // DPBTRF then DPBTRS through the kit: VK_STATUS_SOLVE_FAILED on a nonzero
  // info of either.
  int factor_and_solve();

  double& band(int row, int column) {
    return values[(row - column) + static_cast<std::int64_t>(column) * ldab];
  }

  int n = 0;
  VC_VCURVE_c* curve;  // not owned
  int ldab = 0;        // p + 1, padded
  int ldb = 0;         // n, padded
};

// Every constraint of a variational curve.
class VC_CST_c : public VCS_CST_BASE_c {
 public:
  VC_CST_c(VC_VCURVE_c* owner, int flags, int register_flag);

  // Drops the data made for assembly.
  virtual void release_cache() = 0;
  // Adds the constraint's rows to the band and right-hand sides.  A nonzero
  // pass adds nothing: curves have no coupling pass.
  virtual int assemble_band(int pass, int ldab, double* band, int ldb, double* rhs) = 0;

  VC_VCURVE_c* owner;  // not owning: the curve owns the constraint
};

// One weighted condition of a curve point constraint.
struct VC_PT_TERM_s {
  double weight = 0.0;  // the record's weight cubed
  VC_CST_c* owner = nullptr;
  std::uint8_t enabled = 0;
  double target[3] = {0.0, 0.0, 0.0};  // point or derivative vector, dimension values used
};

// Position and first, second and third derivatives at one parameter t.
class VC_PT_CST_c : public VC_CST_c {
 public:
  // The terms of a record that check_pt_cst accepted, made before the
  // constraint so that a failed allocation draws no id.
  struct TERMS_s {
    std::unique_ptr<VC_PT_TERM_s> position, d1, d2, d3;
  };
  // 0 or VK_STATUS_NO_MEMORY.
  static int make_terms(const VK_PT_CST_DATA_s& data, int dimension, TERMS_s* terms);

  VC_PT_CST_c(VC_VCURVE_c* owner, double t, int flags, TERMS_s terms, int register_flag);
  ~VC_PT_CST_c() override;

  void release_cache() override;
  int assemble_band(int pass, int ldab, double* band, int ldb, double* rhs) override;

  // Span and the basis rows up to the highest derivative order of the
  // terms, once until the cache is released.  0, VK_STATUS_NO_MEMORY, or
  // VK_STATUS_BAD_CST_PARAMETER for a t outside the domain.
  int prepare_basis();

  // Term of bit 1, 2, 0x10 or 0x80; null when absent.
  const VC_PT_TERM_s* term(int bit) const;

  double t;
  int span = 0;
  VK_ALIGNED_ARRAY_t<double> basis_cache;  // (r + 1)(p + 1) values
  std::unique_ptr<VC_PT_TERM_s> position;
  std::unique_ptr<VC_PT_TERM_s> d1;
  std::unique_ptr<VC_PT_TERM_s> d2;
  std::unique_ptr<VC_PT_TERM_s> d3;
};

// The variational curve (kind 9).  Registered ones belong to their id
// (VK_free_v_object); unregistered ones to the routine that made them.
class VC_VCURVE_c : public VCS_V_CRV_SURF_BASE_c {
 public:
  // Registered, over a record that vk_check_vcurve_request accepted (the
  // caller has asked vk_check_id_available).  The definition is built
  // before the curve, so a failed allocation draws no id: 0 with *out set,
  // or VK_STATUS_NO_MEMORY with *out null.
  static int create(const VK_BCURVE_DATA_s& data, const VK_ENERGY_WEIGHTS_s* weights,
                    VC_VCURVE_c** out);
  // Unregistered over vc_make_default_definition; its status, *out null on
  // failure.
  static int create_unregistered(int k, const double* distinct_knots, int dimension,
                                 const VK_ENERGY_WEIGHTS_s* weights, VC_VCURVE_c** out);

  // Takes over a built definition.  State VK_STATE_NEEDS_SOLVE.
  VC_VCURVE_c(std::unique_ptr<VC_BCURVE_c> definition, const VK_ENERGY_WEIGHTS_s* weights,
              int register_flag);
  // Deletes every constraint, then the solver, then the definition.
  ~VC_VCURVE_c() override;

  // Checks the record (check_pt_cst), then vk_check_id_available, then
  // appends a new point constraint, registered when register_flag is
  // nonzero; *id receives its id (0 unregistered).  State 3.  A null record
  // or id gives VK_STATUS_BAD_CST_DATA.
  int add_pt_cst(const VK_PT_CST_DATA_s* data, int* id, int register_flag);
  // The record checks, first failure deciding: t not finite or outside the
  // closed domain 10; for each of the bits 1, 2, 0x10, 0x80 present, in
  // that order, a null term 10, a weight outside [1e-4, 1.5] 7, a disabled
  // term 10, a target not finite 10; then any of the bits 4, 8, 0x20, 0x40,
  // 0x100 11.  Other bits are accepted and ignored.
  int check_pt_cst(const VK_PT_CST_DATA_s& data) const;
  // Removes and deletes a constraint of this curve; state 3.  A constraint
  // not in the list changes nothing.
  void remove_cst(VC_CST_c* cst);

  // VK_STATUS_SOLVE_FAILED with fewer than two constraints or after a failed
  // solve that no edit followed; otherwise a new solver when the state asks
  // for one (failing: state 2, the solver kept until the next solve), then
  // the solution buffer is filled and the state is 0.
  int generate_solution();
  // 20 unless solved; else the definition with the solution as control
  // points, valid until the curve changes or is freed.
  int get_bcurve(VK_BCURVE_DATA_s* out) const;

  // 10 / domain length: the stretch of the scaled domain.
  double parameter_scale() const;
  void set_stiffness();

  std::unique_ptr<VC_BCURVE_c> bcurve;
  std::vector<VC_CST_c*> csts;  // owned, in the order added
  std::unique_ptr<VC_SOLVER_BAND_c> solver;  // of the last solve
  double stiffness = 0.0;

 private:
  void store_solution();
};

// The definition of the curves the kernel builds for itself: degree 5 over
// k distinct knots (multiplicities 6, 3, ..., 3, 6: 3k control points).
// 0, VK_STATUS_BAD_BSPLINE for knots no such curve can have,
// VK_STATUS_NOT_APPLICABLE for a dimension other than 2 or 3,
// VK_STATUS_NO_MEMORY; *out holds the definition only on success.
int vc_make_default_definition(int k, const double* distinct_knots, int dimension,
                               std::unique_ptr<VC_BCURVE_c>* out);

// Assembly weight of a curve term of flag bit (1, 2, 0x10, 0x80) with
// cubed weight w on curve: the surface terms' base weight, scaled to the
// curve's parameter stretch for derivatives, times 6 and the stiffness.
double vc_pt_term_weight(const VC_VCURVE_c& curve, int bit, double w);

// The steps of a band solve that the curve's solver and the fits share, so
// that both make the same operations in the same order.
// Stretch of the scaled domain of kv: 10 / its length.
double vc_parameter_scale(const VK_KNOT_VECTOR_s& kv);
// vc_pt_term_weight at stretch a and the given stiffness.
double vc_term_weight(double a, double stiffness, int bit, double w);
// The record checks of VC_VCURVE_c::check_pt_cst against a knot vector.
int vc_check_pt_record(const VK_KNOT_VECTOR_s& kv, int dimension, const VK_PT_CST_DATA_s& data);
// Basis rows 0..order at t in span (found by vk_knot_find_span), into basis.
void vc_point_basis(const VK_KNOT_VECTOR_s& kv, int span, double t, int order, double* basis);
// One term's rows: the lower triangle of W N N^T / 10 to the band and
// W N target / 10 to the right-hand sides, N the basis row of span.
void vc_add_term_rows(int span, int p, const double* row, double weight, const double* target,
                      int dimension, int ldab, double* band, int ldb, double* rhs);
// e1 G1 + e2 G2 + e3 G3 of kv at the stretch scale written to every band
// entry.  0, VK_STATUS_NO_MEMORY, VK_STATUS_NOT_INITIALIZED.
int vc_assemble_band_energy(const VK_KNOT_VECTOR_s& kv, const VK_ENERGY_FACTORS_s& weights,
                            double scale, int ldab, double* band);
// DPBTRF, DPBTRS and the finiteness of the net: 0 or VK_STATUS_SOLVE_FAILED.
int vc_band_factor_and_solve(int n, int p, int dimension, double* band, int ldab, double* rhs,
                             int ldb);

// The Gram values of every band solve in this kernel's life, by knot
// vector: a fill refits its uv curves on a few knot vectors many times.
// Freed at kernel stop.
extern VK_KNOT_GRAM_CACHE_s vc_gram_cache;
void vc_free_gram_cache();

#endif

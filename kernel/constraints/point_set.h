// Point sets: many weighted points of one surface in two growable arrays,
// points with a position only and points that also prescribe the surface
// normal.  The normal starts as a coupling term and, once the enforcement
// pre-pass has built tangent frames, becomes two linear tangent targets.
#ifndef PELKOR_POINT_SET_H
#define PELKOR_POINT_SET_H

#include <cstddef>
#include <cstdint>

#include "bspline/bsurf.h"
#include "bspline/vector_math.h"
#include "constraints/point_constraint.h"
#include "pelkor/pelkor_kernel.h"

// Stored form of a point with normal: the record as given, the vectors S_u
// and S_v are drawn to once the frames exist, and whether the point takes
// part (a frame build may switch off a loose point on the advanced kinds).
struct VK_PT_POSITION_NORMAL_s {
  VK_PT_POSITION_NORMAL_DATA_s data;
  VK_VEC3_s frame_u = {0.0, 0.0, 0.0};
  VK_VEC3_s frame_v = {0.0, 0.0, 0.0};
  std::int32_t enabled = 1;
};

// One growable array of points: count and capacity fit in 32 bits because
// they cross the interface as int; the storage is 16-byte aligned and owned.
template <typename T>
struct VK_PT_ARRAY_s {
  std::int32_t count = 0;
  std::int32_t capacity = 0;
  T* points = nullptr;
};

// Both arrays of a set.  Creation allocates them before it constructs the
// set, so a failed allocation draws no id.
struct VK_PT_SET_STORAGE_s {
  VK_PT_ARRAY_s<VK_PT_POSITION_s> positions;
  VK_PT_ARRAY_s<VK_PT_POSITION_NORMAL_s> position_normals;
};
// Empty arrays with these capacities (no block for a zero one).  0;
// VK_STATUS_BAD_CST_DATA for a negative capacity; VK_STATUS_NO_MEMORY with
// nothing allocated.
int vk_allocate_point_storage(int position_capacity, int position_normal_capacity,
                              VK_PT_SET_STORAGE_s* out);
void vk_free_point_storage(VK_PT_SET_STORAGE_s* storage);

// Capacity after growing to hold added more points: at least doubling and at
// least 200 spare places, so single-point appends cost amortised constant
// time.  In 64 bits: the caller refuses what no longer fits in 32.
std::int64_t vk_grown_capacity(std::int64_t capacity, std::int64_t added);

// Validates the leading 56 bytes (a VK_PT_POSITION_s) of count records at
// the given byte stride for a surface of this kind and mode, the first
// failing record deciding; count 0 passes.  Kind 0: (u, v) inside the knot
// domains and weight in [1e-4, 1].  Kind 1 in mode 0: (u, v) inside the
// knots, checked for all records first; then on every kind but 0 the
// tolerance class in 0..3 and, on kind 3, the interior flag 0 or 1; weights
// are not read there.  On every kind a (u, v) or target that is not finite
// fails.  Everything failing answers VK_STATUS_BAD_CST_DATA.
int vk_check_point_records(int kind, int mode, const VK_BSURF_s& bsurf, std::int64_t count,
                           std::size_t stride, const void* first);

// Normal weight as a plain surface uses it: tiny weights shrink tenfold, the
// middle range is lifted to 0.05 and the top capped at 0.85, so a normal
// never dominates nor vanishes against the positions.
double vk_map_normal_weight(double w);

// The minimal rotation taking the current normal S_u x S_v onto the target
// normal n (its sign ignored), applied to S_u and S_v: t1 and t2 receive the
// rotated tangents.  0; VK_STATUS_DEGENERATE when S_u x S_v is shorter than
// 1e-12 or the normals lie more than about 60 degrees apart (t1, t2 then
// untouched).  Normals within about 1e-4 degrees keep the tangents as they
// are.
int vk_rotate_tangents_to_normal(const VK_VEC3_s& S_u, const VK_VEC3_s& S_v, const VK_VEC3_s& n,
                                 VK_VEC3_s* t1, VK_VEC3_s* t2);

// The point set of a plain surface (kind 5, flags position | normal).
class VK_PT_MULTI_CST_c : public VK_PT_BASE_CST_c {
 public:
  // Registered: the creating code has called vk_check_id_available.  Both
  // arrays empty, no frames.
  explicit VK_PT_MULTI_CST_c(VK_CST_OWNER_c* owner);
  ~VK_PT_MULTI_CST_c() override;

  // Allocates each array whose capacity is nonzero and stores the
  // capacities; arrays held before are freed.  0; VK_STATUS_BAD_CST_DATA for
  // a negative capacity; VK_STATUS_NO_MEMORY, nothing changed.
  int allocate_points(int position_capacity, int position_normal_capacity);
  // Takes over storage allocated beforehand, freeing what the set held;
  // storage is left empty.
  void adopt_points(VK_PT_SET_STORAGE_s* storage);

  // check_points of the owner's kind with this set's mode (0 on a plain
  // surface; the advanced surfaces pass their own).
  int check_points(std::int64_t count, std::size_t stride, const void* first) const;

  // All or nothing: count < 0 is VK_STATUS_BAD_CST_DATA before any record is
  // read, count 0 appends nothing and answers 0; a set that would hold more
  // than INT32_MAX points of both sorts answers VK_STATUS_NO_MEMORY before
  // any record is read; with check set the records are validated next
  // (check_points).  A failed growth answers VK_STATUS_NO_MEMORY and keeps
  // what the set held.
  // Otherwise appends the records unchanged and raises the owner's state.
  int add_position_points(bool check, int count, const VK_PT_POSITION_s* points);
  // The same for points with normals: check_points on every record first,
  // then per record in order a normal that is not finite (10), not of unit
  // length (VK_STATUS_NOT_UNIT) or, on a plain surface, a normal weight
  // outside [1e-4, 1] (10).  Appended enabled, without frame targets.
  int add_position_normal_points(int count, const VK_PT_POSITION_NORMAL_DATA_s* points);

  // Removes the first point, searching the points with normals first, whose
  // target equals xyz within 1e-12 per coordinate; the rest keep their
  // order; the owner's state is raised.  VK_STATUS_BAD_CST_DATA when none
  // matches (nothing changes).
  int remove_point(const double xyz[3]);
  // Empties both arrays, keeping their storage; the owner's state is raised
  // only when a point was held.  0.
  int remove_all_points();

  // Whether added more points keep the set's total within INT32_MAX.
  bool count_fits(std::int64_t added) const;

  int position_count() const { return positions.count; }
  int position_normal_count() const { return position_normals.count; }
  // Both counts together, as the weight normalisation counts points.
  double point_count() const;
  // One entry per point: the position points in order, then the points with
  // normals; out holds the sum of both counts.
  void get_points_uv_xyz(VK_PT_UV_POSITION_s* out) const;
  // Samples for the domain measurement: points with normals first, then
  // position points; each array holds the sum of both counts.
  void get_samples(VK_VEC2_s* uv, VK_VEC3_s* xyz) const;

  // Rotates the owner's current tangents at every point with normal onto
  // that normal (Algorithms of the pre-pass).  0 with frames_ready set, or
  // the first failing evaluation's or rotation's status with frames_ready
  // cleared; on the advanced kinds a loose point (class 2 or 3) that fails
  // is switched off instead.
  int build_tangent_frames();
  void clear_tangent_frames() { frames_ready = 0; }

  // Overrides of the constraint interface.
  bool couples_coordinates() const override;
  int assemble(bool coupling_pass, int n, double* values, double* rhs, int* row_starts,
               int* columns) override;
  // Sum of the cubed point weights (normal weights not counted); the largest
  // cube written out; 0 and 0 when empty.
  double get_weight_sum(double* largest) const override;
  void scale_parameters(double s_u, double s_v) override;
  int extend_xyz_box(VK_BOX3_s* box) override;

  VK_PT_ARRAY_s<VK_PT_POSITION_s> positions;
  VK_PT_ARRAY_s<VK_PT_POSITION_NORMAL_s> position_normals;
  std::int32_t frames_ready = 0;

 protected:
  // The mode check_points applies; the plain surface has none.
  virtual int check_mode() const { return 0; }
  // The normal weight as the assembly uses it: mapped on a plain surface.
  double effective_normal_weight(double w) const;

 private:
  int assemble_normal_couplings(int n, double* values, const int* row_starts, int* columns);
};

// The point-set lookup of the interface: 6 without kernel, 16 for an unknown
// id, 17 for anything but a point set (a kind-5 object of another class
// included), else 0 with *out written; *out untouched on failure.
int vk_find_multi_pt_cst(std::uint32_t id, VK_PT_MULTI_CST_c** out);

// The class test behind every point-set lookup: kind 5 alone does not make
// an object a point set.  Null for anything else.
const VK_PT_MULTI_CST_c* vk_as_point_set(const VK_ID_BASE_c* object);
VK_PT_MULTI_CST_c* vk_as_point_set(VK_ID_BASE_c* object);
// A constraint of a surface: point constraints, point sets and curve
// constraints; 6, 16, 17 (also for a kind-5 object that is no point set),
// else 0 with *out written; *out is nulled first.
int vk_find_surface_cst(std::uint32_t id, VK_CST_c** out);

#endif

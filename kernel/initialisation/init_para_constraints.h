// The constraint classes of the self-parameterising surface: they feed
// their points to the plane fit, take (u, v) from a projection or a
// flattening, and give way when they cannot be placed (an interior
// constraint is switched off, a boundary one fails the parameterisation).
// Apart from that they answer the constraint interface as the advanced
// variants do.
#ifndef PELKOR_INIT_PARA_CONSTRAINTS_H
#define PELKOR_INIT_PARA_CONSTRAINTS_H

#include <cstdint>

#include "bspline/vector_math.h"
#include "pelkor/pelkor_kernel.h"
#include "surfaces/constraint_plus.h"

struct VS_CURVE_SAMPLE_LIST_s;
struct VS_PARA_BUFFERS_s;
struct VS_PLANE_FIT_s;
struct VS_QUAD_CORNER_s;
struct VS_SURF_POINT_s;

// End selectors: the t0 end (the chain's first sample) and the t1 end.
constexpr int VS_END_T0 = 1;
constexpr int VS_END_T1 = 0;

class VS_CURVE_CST_PARA_c : public VS_CURVE_CST_PLUS_c {
 public:
  // As VS_CURVE_CST_PLUS_c::create, then the interior flag of the record.
  static int create(VK_CST_OWNER_c* owner, const VK_CURVE_CST_DATA_s& data,
                    VS_CURVE_CST_PARA_c** out);

  // The advanced modify, then on success the record's interior flag.
  int modify(const VK_CURVE_CST_DATA_s& data) override;

  // Two samples (t0, t1) with ends_only, else ceil(L / h) + 1 samples at
  // parameters accumulated from t0, the last exactly at t1, appended to
  // chain.  The target's error ends the sampling.
  int sample_points(bool ends_only, double h, VS_CURVE_SAMPLE_LIST_s* chain);
  // The uv curve from the plane coordinates of the chain's samples.
  int set_uv_curve_by_plane_projection(const VS_CURVE_SAMPLE_LIST_s& chain,
                                       const VS_PLANE_FIT_s& fit);
  // The same with the run's working buffers, grown to the chain as needed.
  int set_uv_curve_by_plane_projection(const VS_CURVE_SAMPLE_LIST_s& chain,
                                       const VS_PLANE_FIT_s& fit, VS_PARA_BUFFERS_s* buffers);
  // The straight degree-1 uv curve from start to end over (t0, t1).
  int set_uv_segment(const VK_VEC2_s& start, const VK_VEC2_s& end);
  // The uv curve fitted through n uv points (two values each) at ascending
  // parameters t with point weight w; the fitted curve goes once copied.
  // The fit's or the copy's error keeps the old uv curve.
  int set_uv_curve_through_points(int n, const double* t, const double* uv, double w);
  // The uv curve from the flattened uv of the chain's linked points; a
  // curve whose image is one point becomes a degenerate segment held by a
  // temporary point.  Fewer than two placed points fail a boundary curve
  // (VK_STATUS_GEOMETRY_FAILED) and switch an interior one off.
  int set_uv_curve_from_flattening(const VS_CURVE_SAMPLE_LIST_s& chain);
  // This constraint's part of a shoelace sum over its uv control polygon,
  // walked forward (direction 1) or backward from the running point.
  int add_uv_polygon_area(int direction, VK_VEC2_s* running, double* sum) const;
  // Reserves a parameter margin at one end (VS_END_T0 or VS_END_T1) in the
  // working intervals, from the junction's gap measure u.
  void set_junction_margin(int selector, double u);
  // Sets the end condition of one end from a unit direction and records
  // the corner.
  void set_end_condition(int selector, const VK_VEC3_s& direction, VS_QUAD_CORNER_s* corners);
  // Records the corner of one end on a quad-sided surface that is not one
  // closed loop; direction and uv may be null.
  void record_end_corner(int selector, const VK_VEC3_s* direction, const VK_VEC2_s* uv,
                         VS_QUAD_CORNER_s* corners);
  // Passes four reference magnitudes to the end conditions, when there are
  // any.
  void set_end_reference_directions(const double magnitudes[4]);

  // 1: an interior constraint; anything else: a boundary one.
  std::int32_t interior = 0;

 protected:
  VS_CURVE_CST_PARA_c(VK_CST_OWNER_c* owner, VK_CURVE_CST_PARTS_s* parts, int tolerance_class,
                      int interior_flag);
};

class VK_PT_CST_PARA_c : public VK_PT_CST_PLUS_c {
 public:
  VK_PT_CST_PARA_c(VK_CST_OWNER_c* owner, const VK_PT_CST_DATA_s* data);

  // With VK_CST_POSITION: the target to the given pass of the fit.
  void add_to_plane_fit(VS_PLANE_FIT_s* fit, int pass) const;
  // With VK_CST_POSITION: (u, v) := the plane coordinates of the target.
  int set_uv_by_plane_projection(const VS_PLANE_FIT_s& fit);
  // The flattened uv of the linked point when it was found; else a boundary
  // point fails (VK_STATUS_GEOMETRY_FAILED), an interior one is switched off.
  int set_uv_from_flattening();

  VS_SURF_POINT_s* init_result = nullptr;  // not owned
  std::int32_t interior = 0;
};

class VK_PT_MULTI_CST_PARA_c : public VK_PT_MULTI_CST_PLUS_c {
 public:
  explicit VK_PT_MULTI_CST_PARA_c(VK_CST_OWNER_c* owner);
  ~VK_PT_MULTI_CST_PARA_c() override;

  // Every point with normal, then every position point, to the given pass.
  void add_to_plane_fit(VS_PLANE_FIT_s* fit, int pass) const;
  // (u, v) of every point := the plane coordinates of its target; the
  // owner marked; 0.
  int set_uv_by_plane_projection(const VS_PLANE_FIT_s& fit);
  // The link slots of each array, the table grown to both capacities
  // first: 0 or VK_STATUS_NO_MEMORY (capacity 0).
  int get_position_links(std::int32_t* count, VK_PT_POSITION_s** points,
                         VS_SURF_POINT_s*** links);
  int get_position_normal_links(std::int32_t* count, VK_PT_POSITION_NORMAL_s** points,
                                VS_SURF_POINT_s*** links);
  // (u, v) from the linked points; unfound interior points are removed
  // (and saved when their array holds fewer than 1000 points), an unfound
  // boundary point fails.
  int set_uv_from_flattening();
  // Puts back the saved arrays: true when anything was restored.
  bool restore_saved_points();
  bool has_interior_points() const;
  std::int32_t count_boundary_points() const;
  // The first point whose target equals xyz within 1e-12 per coordinate,
  // position points first: its (u, v) into *uv.
  bool find_point_uv(const double xyz[3], VK_VEC2_s* uv) const;

  // Grows the link table to both capacities (empty links): 0, or
  // VK_STATUS_NO_MEMORY with no table left.
  int grow_link_table();

  std::int32_t link_capacity = 0;
  VS_SURF_POINT_s** links = nullptr;  // owned, aligned; positions first
  std::int32_t saved_position_count = 0;
  VK_PT_POSITION_s* saved_positions = nullptr;  // owned, aligned
  std::int32_t saved_position_normal_count = 0;
  VK_PT_POSITION_NORMAL_s* saved_position_normals = nullptr;  // owned, aligned
};

#endif

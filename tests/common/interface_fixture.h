// One object of every kind the interface names, built through the public
// header on a started kernel, so a table of calls can say "the point set"
// or "a freed id" instead of building its own scene.  The plain surface and
// the variational curve hold enough to be solved; the self-parameterising
// surface holds the rectangle RECT.
#ifndef PELKOR_TESTS_INTERFACE_FIXTURE_H
#define PELKOR_TESTS_INTERFACE_FIXTURE_H

#include <array>
#include <cstdint>
#include <vector>

#include "curve_records.h"
#include "init_para_records.h"
#include "pelkor/pelkor_kernel.h"
#include "surface_records.h"

namespace pelkor_test {

// The objects an InterfaceFixture holds, by role.
enum class Held {
  kPlain,         // plain surface (kind 0), solvable
  kAdvanced,      // advanced surface (kind 1), settings set1(), no constraints
  kInitPara,      // self-parameterising surface (kind 3) holding RECT
  kCurve,         // variational curve (kind 9), solvable
  kSurfacePoint,  // point constraint of the plain surface (kind 4)
  kCurvePoint,    // first point constraint of the curve (kind 10)
  kPointSet,      // point set of the plain surface (kind 5), three points
  kCurveCst,      // curve constraint of the plain surface (kind 7)
  kPressure,      // area pressure on the plain surface (kind 8)
  kFreed,         // a plain surface already freed: names nothing
};

constexpr std::array<Held, 10> kAllHeld = {
    Held::kPlain,    Held::kAdvanced,   Held::kInitPara, Held::kCurve,    Held::kSurfacePoint,
    Held::kCurvePoint, Held::kPointSet, Held::kCurveCst, Held::kPressure, Held::kFreed};

inline const char* held_name(Held h) {
  switch (h) {
    case Held::kPlain: return "plain_surface";
    case Held::kAdvanced: return "advanced_surface";
    case Held::kInitPara: return "init_para_surface";
    case Held::kCurve: return "vcurve";
    case Held::kSurfacePoint: return "surface_point_cst";
    case Held::kCurvePoint: return "curve_point_cst";
    case Held::kPointSet: return "point_set";
    case Held::kCurveCst: return "curve_cst";
    case Held::kPressure: return "area_pressure";
    case Held::kFreed: return "freed_id";
  }
  return "?";
}

// The variational curve's definition: degree 3, five control points over
// [0, 3], dimension 2.  The record points into the builder.
struct FixtureCurveDefinition {
  std::vector<double> knots{0.0, 1.5, 3.0};
  std::vector<std::int32_t> multiplicities{4, 1, 4};
  VK_BCURVE_DATA_s record() const& {
    return curve_record(3, 5, 3, knots.data(), multiplicities.data(), 2);
  }
  VK_BCURVE_DATA_s record() const&& = delete;
};

// Starts the kernel (stopping a running one first), builds every object and
// stops the kernel when it goes.  status is the first nonzero answer of the
// build, so a test asserts it is VK_STATUS_OK before it trusts an id.
class InterfaceFixture {
 public:
  InterfaceFixture() {
    VK_terminate_kernel();
    note(VK_initialize_kernel());
    build_plain();
    note(VK_create_vsurf_advanced(&advanced_settings_, &ids_[index(Held::kAdvanced)]));
    note(VK_create_vsurf_without_init_para(&init_para_settings_, &ids_[index(Held::kInitPara)]));
    note(add_rect(id(Held::kInitPara), &rect_sides_));
    build_curve();
    int doomed = 0;
    note(VK_create_vsurf(&plain_definition_.data, nullptr, &doomed));
    VK_free_vsurf(doomed);
    ids_[index(Held::kFreed)] = doomed;
  }
  ~InterfaceFixture() { VK_terminate_kernel(); }
  InterfaceFixture(const InterfaceFixture&) = delete;
  InterfaceFixture& operator=(const InterfaceFixture&) = delete;

  int id(Held h) const { return ids_[index(h)]; }
  int status() const { return status_; }

  // The second point constraint of the curve, at its end.
  int curve_end_point() const { return curve_end_point_; }
  // RECT's sides on the self-parameterising surface: bottom, right, top,
  // left.
  const std::array<int, 4>& rect_sides() const { return rect_sides_; }

  // The records the objects were made from, for rows that pass them again.
  const VK_BSURF_DATA_s& plain_definition() const { return plain_definition_.data; }
  const VK_VSURF_SETTINGS_s& advanced_settings() const { return advanced_settings_; }
  const VK_VSURF_SETTINGS_s& init_para_settings() const { return init_para_settings_; }
  VK_BCURVE_DATA_s curve_definition() const { return curve_definition_.record(); }

 private:
  static std::size_t index(Held h) { return static_cast<std::size_t>(h); }

  void note(int status) {
    if (status_ == VK_STATUS_OK) status_ = status;
  }

  // The bicubic patch over [0, 1]^2: a curve constraint along v = 0, a
  // position constraint in the middle, a point set of three points and a
  // pressure on the centred half.
  void build_plain() {
    const int surf = make(VK_create_vsurf(&plain_definition_.data, nullptr, &ids_[index(Held::kPlain)]),
                          Held::kPlain);
    CurveRecord edge;
    edge.uv_segment({0.0, 0.0}, {1.0, 0.0}).straight_target(VK_CST_POSITION, {0.0, 0.0, 0.0},
                                                             {1.0, 0.0, 0.0}, 1.0);
    note(VK_add_curve_cst(surf, edge.data(), &ids_[index(Held::kCurveCst)]));
    PointConstraint middle{0.5, 0.5};
    middle.term(VK_CST_POSITION, {0.5, 0.5, 0.2});
    const VK_PT_CST_DATA_s middle_record = middle.record();
    note(VK_add_pt_cst(surf, &middle_record, &ids_[index(Held::kSurfacePoint)]));
    note(VK_create_multi_pt_cst(surf, 3, 0, &ids_[index(Held::kPointSet)]));
    const std::array<VK_PT_POSITION_s, 3> points = {
        point_position(0.2, 0.8, Vec3{0.2, 0.8, 0.1}), point_position(0.8, 0.8, Vec3{0.8, 0.8, 0.1}),
        point_position(0.5, 1.0, Vec3{0.5, 1.0, 0.0})};
    note(VK_add_pt_position_set_cst(id(Held::kPointSet), 3, points.data()));
    const VK_AREA_PRESSURE_DATA_s pressure = pressure_centred(0.5, 0.1);
    note(VK_add_area_pressure(surf, &pressure, &ids_[index(Held::kPressure)]));
  }

  // The curve from (0, 0) at t = 0 to (3, 1) at t = 3.
  void build_curve() {
    const VK_BCURVE_DATA_s definition = curve_definition_.record();
    const int curve = make(VK_create_vcurve(&definition, nullptr, &ids_[index(Held::kCurve)]),
                           Held::kCurve);
    PointConstraint start{0.0, 0.0};
    start.term(VK_CST_POSITION, {0.0, 0.0, 0.0});
    PointConstraint end{3.0, 0.0};
    end.term(VK_CST_POSITION, {3.0, 1.0, 0.0});
    const VK_PT_CST_DATA_s start_record = start.record();
    const VK_PT_CST_DATA_s end_record = end.record();
    note(VK_add_pt_cst(curve, &start_record, &ids_[index(Held::kCurvePoint)]));
    note(VK_add_pt_cst(curve, &end_record, &curve_end_point_));
  }

  int make(int status, Held h) {
    note(status);
    return id(h);
  }

  const Definition plain_definition_{uniform_block(3, 4), uniform_block(3, 4)};
  const VK_VSURF_SETTINGS_s advanced_settings_ = set1();
  const VK_VSURF_SETTINGS_s init_para_settings_ = [] {
    VK_VSURF_SETTINGS_s s = k3_settings();
    s.boundary_loop = 1;
    return s;
  }();
  const FixtureCurveDefinition curve_definition_{};
  std::array<int, kAllHeld.size()> ids_{};
  std::array<int, 4> rect_sides_{};
  int curve_end_point_ = 0;
  int status_ = VK_STATUS_OK;
};

}  // namespace pelkor_test

#endif

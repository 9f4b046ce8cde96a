// A caller's callback that calls back into the interface while a plain,
// an advanced or a self-parameterising surface solves: every call that
// would create, edit, free, solve or stop anything answers
// VK_STATUS_NOT_AVAILABLE and changes nothing, reads answer as they would
// outside, and the outer solve ends exactly as it does without the nested
// calls.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "curve_records.h"
#include "four_sided_scene.h"
#include "init_para_records.h"
#include "pelkor/pelkor_kernel.h"
#include "solve_sequences.h"
#include "started_kernel.h"
#include "surface_records.h"

namespace pelkor_test {
namespace {

// What a nested call answers when the export returns nothing.
constexpr int kNoAnswer = -1;
// What the version read answers when it wrote the wrong number.
constexpr int kWrongVersion = -2;
constexpr int kVersion = 2019393;

// The objects a nested call aims at, and what the callback saw.
struct Reentry {
  int surface = 0;
  int cst = 0;
  CurveRecord* record = nullptr;
  int (*nested)(const Reentry&) = nullptr;
  int calls = 0;             // evaluation callbacks
  int projection_calls = 0;  // closest-parameter callbacks
  int first_answer = kNoAnswer;
  int later_answer = kNoAnswer;  // what a later nested call may answer instead
  int differing_answers = 0;     // nested answers unlike either
};
Reentry g_reentry;

// Makes the nested call, if any, and keeps its answer.
void call_in() {
  if (g_reentry.nested == nullptr) return;
  const int answer = g_reentry.nested(g_reentry);
  if (g_reentry.calls + g_reentry.projection_calls == 0)
    g_reentry.first_answer = answer;
  else if (answer != g_reentry.first_answer && answer != g_reentry.later_answer)
    ++g_reentry.differing_answers;
}

// Writes the requested position, then tangent, of a curve target.
void write_request(std::int32_t request, const Vec3& position, const Vec3& tangent, double* out) {
  int k = 0;
  if ((request & VK_CST_POSITION) != 0)
    for (const double c : position) out[k++] = c;
  if ((request & VK_CST_TANGENT) != 0)
    for (const double c : tangent) out[k++] = c;
}

// The bottom edge of the tilted plane, (t, 0, t / 4), with its tangent;
// each evaluation first makes the nested call.
std::int32_t reentrant_edge(std::int32_t, const std::int32_t*, const char*, const double* params,
                            std::int32_t request, double* out) {
  call_in();
  ++g_reentry.calls;
  write_request(request, tilted_plane(params[0], 0.0), {1.0, 0.0, 0.25}, out);
  return 1;
}

// The example scene's bottom edge T(t, 0) with its tangent, after the
// nested call.
std::int32_t reentrant_scene_edge(std::int32_t, const std::int32_t*, const char*,
                                  const double* params, std::int32_t request, double* out) {
  call_in();
  ++g_reentry.calls;
  Vec3 position;
  Vec3 tangent;
  Vec3 across;
  pelkor_scene_target(params[0], 0.0, position.data());
  pelkor_scene_target_derivatives(params[0], 0.0, tangent.data(), across.data());
  write_request(request, position, tangent, out);
  return 1;
}

// RECT's bottom side (10 t, 0, 0) with its tangent, after the nested call.
std::int32_t reentrant_rect_bottom(std::int32_t, const std::int32_t*, const char*,
                                   const double* params, std::int32_t request, double* out) {
  call_in();
  ++g_reentry.calls;
  write_request(request, {10.0 * params[0], 0.0, 0.0}, {10.0, 0.0, 0.0}, out);
  return 1;
}

// The example scene's normal along its bottom edge, after the nested call.
std::int32_t reentrant_normal(std::int32_t n, const std::int32_t* ints, const char* bytes,
                              const double* params, std::int32_t request, double* out) {
  call_in();
  ++g_reentry.calls;
  return pelkor_scene_normal_callback(n, ints, bytes, params, request, out);
}

// The closest parameter of a point of the bottom edge: the parameter it
// was taken at, after the nested call.
std::int32_t reentrant_projection(std::int32_t, const std::int32_t*, const char*,
                                  const double* params, const double*, double* out) {
  call_in();
  ++g_reentry.projection_calls;
  *out = params[0];
  return 1;
}

struct NestedRow {
  const char* name;
  int (*call)(const Reentry&);
  int inside;  // the nested call's answer
  int later;   // what it may answer once part of the solve is done
};

int add_point_to_own_surface(const Reentry& r) { return add_plane_point(r.surface, 0.25, 0.75); }
int create_surface(const Reentry&) {
  const VK_BSURF_DATA_s record = bicubic_patch().record();
  int id = 0;
  return VK_create_vsurf(&record, nullptr, &id);
}
int remove_own_constraint(const Reentry& r) { return VK_remove_constraint(r.cst); }
int modify_own_constraint(const Reentry& r) { return VK_modify_curve_cst(r.cst, r.record->data()); }
int free_own_surface(const Reentry& r) {
  VK_free_vsurf(r.surface);
  return kNoAnswer;
}
int free_own_object(const Reentry& r) {
  VK_free_v_object(r.surface);
  return kNoAnswer;
}
int reset_own_surface(const Reentry& r) {
  const VK_BSURF_DATA_s record = bicubic_patch().record();
  return VK_reset_bsurf(r.surface, &record);
}
int add_pressure_to_own_surface(const Reentry& r) {
  const VK_AREA_PRESSURE_DATA_s pressure = pressure_centred(0.5);
  int id = 0;
  return VK_add_area_pressure(r.surface, &pressure, &id);
}
int add_point_set_to_own_surface(const Reentry& r) {
  int id = 0;
  return VK_create_multi_pt_cst(r.surface, 4, 0, &id);
}
int stop_kernel(const Reentry&) { return VK_terminate_kernel(); }
int start_kernel(const Reentry&) { return VK_initialize_kernel(); }
int solve_own_surface(const Reentry& r) { return VK_generate_solution(r.surface); }
int read_version(const Reentry&) {
  int version = 0;
  const int status = VK_get_version(&version);
  return status == VK_STATUS_OK && version != kVersion ? kWrongVersion : status;
}
int read_own_interval(const Reentry& r) {
  double interval[2] = {0.0, 0.0};
  return VK_get_interval_from_curve_cst(r.cst, interval);
}
int read_own_surface(const Reentry& r) {
  VK_BSURF_DATA_s out{};
  return VK_get_bsurf(r.surface, &out);
}

const NestedRow kNestedRows[] = {
    {"VK_add_pt_cst on its own surface", add_point_to_own_surface, VK_STATUS_NOT_AVAILABLE,
     kNoAnswer},
    {"VK_create_vsurf", create_surface, VK_STATUS_NOT_AVAILABLE, kNoAnswer},
    {"VK_remove_constraint on its own constraint", remove_own_constraint,
     VK_STATUS_NOT_AVAILABLE, kNoAnswer},
    {"VK_modify_curve_cst on its own constraint", modify_own_constraint,
     VK_STATUS_NOT_AVAILABLE, kNoAnswer},
    {"VK_reset_bsurf on its own surface", reset_own_surface, VK_STATUS_NOT_AVAILABLE, kNoAnswer},
    {"VK_add_area_pressure on its own surface", add_pressure_to_own_surface,
     VK_STATUS_NOT_AVAILABLE, kNoAnswer},
    {"VK_create_multi_pt_cst on its own surface", add_point_set_to_own_surface,
     VK_STATUS_NOT_AVAILABLE, kNoAnswer},
    {"VK_free_vsurf on its own surface", free_own_surface, kNoAnswer, kNoAnswer},
    {"VK_free_v_object on its own surface", free_own_object, kNoAnswer, kNoAnswer},
    {"VK_terminate_kernel", stop_kernel, VK_STATUS_NOT_AVAILABLE, kNoAnswer},
    {"nested VK_generate_solution", solve_own_surface, VK_STATUS_NOT_AVAILABLE, kNoAnswer},
    // Reads answer as outside a solve: the surface is not solved yet, and
    // an advanced one holds a solved net between its passes.
    {"VK_get_version", read_version, VK_STATUS_OK, kNoAnswer},
    {"VK_initialize_kernel", start_kernel, VK_STATUS_ALREADY_INITIALIZED, kNoAnswer},
    {"VK_get_interval_from_curve_cst on its own constraint", read_own_interval, VK_STATUS_OK,
     kNoAnswer},
    {"VK_get_bsurf on its own surface", read_own_surface, VK_STATUS_NO_SOLUTION, VK_STATUS_OK},
};

// How a solve of the scene ended, read after it.
struct Outcome {
  int status = kNoAnswer;
  std::vector<double> net;
  int interval_status = kNoAnswer;  // the curve constraint still answers
  int next_id = 0;                  // the id the next creation draws
};

// A bicubic patch of 5 x 5 control points holding the bottom edge as a
// curve constraint fed by reentrant_edge and three points of the tilted
// plane.
void build_plain(CurveRecord& edge, Reentry* r) {
  static const Definition definition = square_definition(3, 5);
  const VK_BSURF_DATA_s surface_record = definition.record();
  edge.uv_segment({0.0, 0.0}, {1.0, 0.0}).own_callback(VK_CST_POSITION, reentrant_edge, {0}, {0},
                                                       1.0);
  EXPECT_EQ(VK_create_vsurf(&surface_record, nullptr, &r->surface), VK_STATUS_OK);
  EXPECT_EQ(VK_add_curve_cst(r->surface, edge.data(), &r->cst), VK_STATUS_OK);
  for (const Vec2& uv : {Vec2{0.0, 1.0}, Vec2{1.0, 1.0}, Vec2{0.5, 0.5}})
    EXPECT_EQ(add_plane_point(r->surface, uv[0], uv[1]), VK_STATUS_OK);
}

// The example's advanced scene, its bottom edge taking its points from
// reentrant_scene_edge, its normals from reentrant_normal and its closest
// parameters from reentrant_projection.
void build_advanced(CurveRecord& edge, Reentry* r) {
  VK_VSURF_SETTINGS_s settings = pelkor_scene_settings(1e-2);
  settings.max_control_points = 400;
  EXPECT_EQ(VK_create_vsurf_advanced(&settings, &r->surface), VK_STATUS_OK);
  edge.uv_segment({0.0, 0.0}, {1.0, 0.0})
      .own_callback(VK_CST_POSITION, reentrant_scene_edge, {0}, {0}, 1.0)
      .own_callback(VK_CST_NORMAL, reentrant_normal, {0}, {0}, 1.0)
      .closest_param(reentrant_projection);
  EXPECT_EQ(VK_add_curve_cst(r->surface, edge.data(), &r->cst), VK_STATUS_OK);
  int id = 0;
  for (int e = 1; e < 4; ++e) EXPECT_EQ(pelkor_scene_add_edge(r->surface, e, 1, &id), VK_STATUS_OK);
  EXPECT_EQ(pelkor_scene_add_point(r->surface, &id), VK_STATUS_OK);
}

// RECT on a self-parameterising surface, its bottom side taken from
// reentrant_rect_bottom while the surface samples and solves it.
void build_self_parameterising(CurveRecord& edge, Reentry* r) {
  const VK_VSURF_SETTINGS_s settings = k3_settings();
  EXPECT_EQ(VK_create_vsurf_without_init_para(&settings, &r->surface), VK_STATUS_OK);
  unparameterised(edge).own_callback(VK_CST_POSITION, reentrant_rect_bottom, {0}, {0}, 1.0);
  EXPECT_EQ(VK_add_curve_cst(r->surface, edge.data(), &r->cst), VK_STATUS_OK);
  const std::array<Vec3, 4> c = rect_corners();
  for (int i = 1; i < 4; ++i) EXPECT_EQ(add_line(r->surface, c[i], c[(i + 1) % 4]), VK_STATUS_OK);
}

struct OwnerRow {
  const char* name;
  void (*build)(CurveRecord& edge, Reentry* r);
  bool projects;  // the solve asks the closest-parameter callback
};

const OwnerRow kOwnerRows[] = {
    {"plain surface", build_plain, false},
    {"advanced surface", build_advanced, true},
    {"self-parameterising surface", build_self_parameterising, false},
};

// The owner's scene solved once with nested as the callbacks' nested call,
// which may answer later instead of its first answer.
Outcome solve_scene(const OwnerRow& owner, int (*nested)(const Reentry&), int later,
                    Reentry* seen) {
  CurveRecord edge;
  Reentry r;
  r.record = &edge;
  owner.build(edge, &r);

  r.nested = nested;
  r.later_answer = later;
  g_reentry = r;
  Outcome outcome;
  outcome.status = VK_generate_solution(r.surface);
  *seen = g_reentry;
  g_reentry = Reentry();

  VK_BSURF_DATA_s out{};
  if (VK_get_bsurf(r.surface, &out) == VK_STATUS_OK)
    outcome.net.assign(out.control_points, out.control_points + 3 * out.u_count * out.v_count);
  double interval[2] = {0.0, 0.0};
  outcome.interval_status = VK_get_interval_from_curve_cst(r.cst, interval);
  const VK_BSURF_DATA_s next_record = bicubic_patch().record();
  EXPECT_EQ(VK_create_vsurf(&next_record, nullptr, &outcome.next_id), VK_STATUS_OK);
  return outcome;
}

class InterfaceReentry : public StartedKernelTest {
 protected:
  void TearDown() override {
    g_reentry = Reentry();
    StartedKernelTest::TearDown();
  }
};

// Every nested row against a reference solve of the same scene without
// nested calls: the same answer, net, constraint and next id.  Each solve
// has a kernel of its own, so that ids start alike.
void expect_nested_calls_change_nothing(const OwnerRow& owner) {
  VK_terminate_kernel();
  ASSERT_EQ(VK_initialize_kernel(), VK_STATUS_OK);
  Reentry unused;
  const Outcome reference = solve_scene(owner, nullptr, kNoAnswer, &unused);
  VK_terminate_kernel();
  ASSERT_EQ(reference.status, VK_STATUS_OK);
  ASSERT_FALSE(reference.net.empty());

  for (const NestedRow& row : kNestedRows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(VK_initialize_kernel(), VK_STATUS_OK);
    Reentry seen;
    const Outcome outcome = solve_scene(owner, row.call, row.later, &seen);
    EXPECT_GT(seen.calls, 0);
    if (owner.projects) {
      EXPECT_GT(seen.projection_calls, 0);
    }
    EXPECT_EQ(seen.first_answer, row.inside);
    EXPECT_EQ(seen.differing_answers, 0);
    EXPECT_EQ(outcome.status, reference.status);
    EXPECT_EQ(outcome.net, reference.net);
    EXPECT_EQ(outcome.interval_status, VK_STATUS_OK);
    EXPECT_EQ(outcome.next_id, reference.next_id);
    VK_terminate_kernel();
  }
}

TEST_F(InterfaceReentry, CallsFromACallbackThatWouldChangeAnythingAnswerNotAvailable) {
  for (const OwnerRow& owner : kOwnerRows) {
    SCOPED_TRACE(owner.name);
    expect_nested_calls_change_nothing(owner);
  }
}

}  // namespace
}  // namespace pelkor_test

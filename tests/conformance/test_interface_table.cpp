// The 45 exports as one interface: one table of calls, each made on an
// object of the interface fixture or on a literal id, with the answer the
// header documents and what the call leaves in its out-arguments, which
// are preset to sentinels first.  The per-export suites pin each export in
// depth; this table pins what every export shares: the kernel's absence,
// ids that name nothing, every kind, the order of two faults, and when
// out-arguments are written.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "curve_records.h"
#include "interface_fixture.h"
#include "pelkor/pelkor_kernel.h"
#include "surface_records.h"

namespace {

using namespace pelkor_test;

constexpr double kUnchecked = std::numeric_limits<double>::quiet_NaN();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Written to every out-argument before a call, to see what the call wrote.
constexpr int kSentinelInt = -7777;
constexpr double kSentinelDouble = -7777.5;
constexpr unsigned char kSentinelByte = 0xA5;

// ---------------------------------------------------------------------------
// What a row asks for
// ---------------------------------------------------------------------------

enum class Fn {
  initialize_kernel,
  terminate_kernel,
  get_version,
  create_vsurf,
  reset_bsurf,
  free_vsurf,
  free_v_object,
  generate_solution,
  get_bsurf,
  create_vsurf_advanced,
  create_vsurf_advanced2,
  reset_vsurf_advanced,
  reset_vsurf_advanced2,
  get_outcome_status,
  get_auto_enforce_tol_flavor,
  create_vsurf_without_init_para,
  create_vsurf_without_init_para2,
  get_warning_message,
  check_quad_sided_possibility,
  check_open_boundary_difference,
  get_outer_boundary_loop,
  reset_pt_xyz,
  create_vcurve,
  get_bcurve,
  create_multi_pt_cst,
  add_pt_position_set_cst,
  add_pt_position_normal_set_cst,
  remove_pt_from_multi_pt_cst,
  remove_all_from_multi_pt_cst,
  get_num_of_pts_from_multi_pt_cst,
  get_uvs_from_multi_pt_cst,
  add_pt_cst,
  add_curve_cst,
  modify_curve_cst,
  remove_constraint,
  get_uv_bcurve_from_curve_cst,
  get_interval_from_curve_cst,
  get_uv_from_point_cst,
  add_area_pressure,
  remove_physical_force,
  Calc_C1_dd,
  Calc_C2_dd,
  Calc_C3_dd,
  Calc_perpendicular_curvature,
  Calc_perpendicular_curvature2,
};
constexpr int kExportCount = 45;

// The record (or count, or direction) a call passes.
enum class Rec {
  kValid,
  kNull,              // the record, or the first input array, null
  kFaulty,            // a record the export's own check refuses
  kDistinctOverflow,  // a knot block claiming more distinct knots than its arrays hold
  kWeightNaN,         // a point-set point of weight NaN
  kNormalWeightNegative,  // a point-set point of normal weight -5
  kAppendPastInt32,   // INT32_MAX points, backed by one record
  kCountZero,         // a count of 0 with a null array
  kOther,             // the export's second valid argument (see its call)
  kOrientation0,      // the outer loop asked clockwise
  kOrientation256,    // the same by the low byte
};

// Which out-argument a call passes null.
enum class OutArg { kGiven, kNull, kNullSecond };

// What the out-arguments hold after the call.
enum class Out {
  kNone,      // the export has none, or every one was null
  kSentinel,  // untouched
  kCleared,   // the value the export writes before its checks (0, null)
  kFilled,    // a result
};

// What the table does before the call.
enum class Step {
  kStopKernel,
  kSolvePlain,
  kSolveCurve,
  kSolveInitPara,
  kSolveMade,
  kHugeCurveTarget,   // a point target of DBL_MAX on the fixture's curve
  kWideKnotCurve,     // made: a curve on the knots {-1e308, 1}, points at 0, 0.5, 1
  kAdvancedPointSet,  // made: a point set on the advanced surface
  kPointSetOfOne,     // made: a point set of the plain surface holding one point
  kPointSetOfOneWithNormal,  // made: the same holding one point with a normal
  kRectSide,          // made: RECT's bottom side on the self-parameterising surface
  kRemovePressure,
};

// The id a row passes: an object of the fixture, the one a step made, or a
// literal.
struct Target {
  enum class From { kNone, kHeld, kMade, kLiteral } from = From::kNone;
  Held held = Held::kPlain;
  int literal = 0;
};
Target on(Held h) { return {Target::From::kHeld, h, 0}; }
Target literal(int id) { return {Target::From::kLiteral, Held::kPlain, id}; }
Target made() { return {Target::From::kMade, Held::kPlain, 0}; }
Target no_id() { return {}; }

struct Row {
  Fn fn = Fn::get_version;
  Target target;
  std::string label;
  Rec rec = Rec::kValid;
  OutArg out = OutArg::kGiven;
  std::vector<Step> before;
  int code = VK_STATUS_OK;
  Out state = Out::kNone;
  double value = kUnchecked;  // the result the out-arguments show, when checked

  Row& with(Rec r) {
    rec = r;
    return *this;
  }
  Row& with(OutArg o) {
    out = o;
    return *this;
  }
  Row& after(std::vector<Step> steps) {
    before = std::move(steps);
    return *this;
  }
  Row& answers(int c, Out s = Out::kNone, double v = kUnchecked) {
    code = c;
    state = s;
    value = v;
    return *this;
  }
};

// Shorthands of the row tables.
using F = Fn;
using H = Held;
constexpr Out kNo = Out::kNone;
constexpr Out kSen = Out::kSentinel;
constexpr Out kClr = Out::kCleared;
constexpr Out kFil = Out::kFilled;

Row row(Fn fn, Target target, std::string label) {
  Row r;
  r.fn = fn;
  r.target = target;
  r.label = std::move(label);
  return r;
}

// ---------------------------------------------------------------------------
// The records the calls pass
// ---------------------------------------------------------------------------

// The plain surface's definition, and its faults.
VK_BSURF_DATA_s bsurf_record(Rec rec) {
  static const Definition patch(uniform_block(3, 4), uniform_block(3, 4));
  VK_BSURF_DATA_s r = patch.record();
  if (rec == Rec::kFaulty) r.rational = 1;
  // degree 3 + 4 control points + 1 = 8 knots at most; the arrays hold 2.
  if (rec == Rec::kDistinctOverflow) r.u_distinct_count = 9;
  return r;
}

VK_BCURVE_DATA_s vcurve_record(Rec rec) {
  static const FixtureCurveDefinition definition;
  VK_BCURVE_DATA_s r = definition.record();
  if (rec == Rec::kFaulty) r.dimension = 4;
  // degree 3 + 5 control points + 1 = 9 knots at most; the arrays hold 3.
  if (rec == Rec::kDistinctOverflow) r.distinct_count = 10;
  return r;
}

// Faulty settings answer VK_STATUS_BAD_SETTINGS: a tolerance below 3e-8.
template <class Settings>
Settings settings_of(Rec rec);
template <>
VK_VSURF_SETTINGS_s settings_of(Rec rec) {
  VK_VSURF_SETTINGS_s s = set1();
  if (rec == Rec::kFaulty) s.tolerance = 1e-9;
  return s;
}
template <>
VK_VSURF_SETTINGS2_s settings_of(Rec rec) {
  VK_VSURF_SETTINGS2_s s = set2();
  if (rec == Rec::kFaulty) s.tolerance_min = 1e-9;
  return s;
}

// A position at (0.3, 0.3) of the unit square; faulty: weight 2.
VK_PT_POSITION_s set_point(Rec rec) {
  VK_PT_POSITION_s p = point_position(0.3, 0.3, Vec3{0.3, 0.3, 0.05});
  if (rec == Rec::kFaulty) p.weight = 2.0;
  if (rec == Rec::kWeightNaN) p.weight = kNaN;
  return p;
}
// The same with the normal +z; faulty: a normal of length 2.
VK_PT_POSITION_NORMAL_DATA_s set_point_with_normal(Rec rec) {
  VK_PT_POSITION_NORMAL_DATA_s p = point_with_normal(0.3, 0.3, Vec3{0.3, 0.3, 0.05},
                                                     Vec3{0.0, 0.0, 1.0});
  if (rec == Rec::kFaulty) p.normal[2] = 2.0;
  if (rec == Rec::kNormalWeightNegative) p.normal_weight = -5.0;
  return p;
}

// A position constraint at (0.25, 0.25), t = 0.25 on a curve; faulty: its
// term disabled, refused by surfaces and curves alike.
struct PointRecord {
  PointConstraint builder{0.25, 0.25};
  VK_PT_CST_DATA_s data{};
  explicit PointRecord(Rec rec) {
    builder.term(VK_CST_POSITION, {0.25, 0.25, 0.0});
    if (rec == Rec::kFaulty) builder.term_of(VK_CST_POSITION).enabled = 0;
    data = builder.record();
  }
};

// The edge v = 1 of the unit square onto (0, 1, 0) -> (1, 1, 0); faulty:
// flags without VK_CST_TANGENT.
struct CurveCstRecord {
  CurveRecord builder;
  explicit CurveCstRecord(Rec rec) {
    builder.uv_segment({0.0, 1.0}, {1.0, 1.0})
        .straight_target(VK_CST_POSITION, {0.0, 1.0, 0.0}, {1.0, 1.0, 0.0}, 1.0);
    if (rec == Rec::kFaulty) builder.flags(VK_CST_POSITION);
  }
  const VK_CURVE_CST_DATA_s* data(Rec rec) { return rec == Rec::kNull ? nullptr : builder.data(); }
};

// A pressure on the centred half; faulty: magnitude 2.
VK_AREA_PRESSURE_DATA_s pressure_record(Rec rec) {
  return pressure_centred(0.5, rec == Rec::kFaulty ? 2.0 : 0.1);
}

// ---------------------------------------------------------------------------
// One call, its sentinels and what it left
// ---------------------------------------------------------------------------

struct Observed {
  int code = VK_STATUS_OK;
  Out state = Out::kNone;
  double value = kUnchecked;
};

struct Call {
  const InterfaceFixture& fixture;
  int id;
  Rec rec;
  OutArg out;
};

template <class T>
T* given(T& slot, bool null) {
  return null ? nullptr : &slot;
}

// An out-id: the sentinel, 0 written first, or a new id.
Out id_state(int id) {
  if (id == kSentinelInt) return Out::kSentinel;
  return id == 0 ? Out::kCleared : Out::kFilled;
}

template <class T>
T preset() {
  T t;
  std::memset(&t, kSentinelByte, sizeof t);
  return t;
}
template <class T>
bool untouched(const T& t) {
  const T fresh = preset<T>();
  return std::memcmp(&t, &fresh, sizeof t) == 0;
}

// Creators: the record through make(), out_id last.
template <class Make>
Observed create(const Call& c, Make make) {
  int id = kSentinelInt;
  const int code = make(given(id, c.out == OutArg::kNull));
  if (c.out == OutArg::kNull) return {code, Out::kNone};
  return {code, id_state(id), kUnchecked};
}

// Calls without out-arguments.
Observed plain(int code) { return {code, Out::kNone}; }

// A getter of a B-spline record; value: the count field given.
template <class Record>
Observed get_record(const Call& c, int (*fn)(int, Record*), std::int32_t Record::*count) {
  Record out = preset<Record>();
  const int code = fn(c.id, given(out, c.out == OutArg::kNull));
  if (c.out == OutArg::kNull) return plain(code);
  if (untouched(out)) return Observed{code, Out::kSentinel};
  return Observed{code, Out::kFilled, static_cast<double>(out.*count)};
}

// The creators of plain surfaces and curves, default weights.
template <class Definition>
Observed create_from_definition(const Call& c, const Definition& def,
                                int (*fn)(const Definition*, const VK_ENERGY_WEIGHTS_s*, int*)) {
  return create(c, [&](int* out) { return fn(c.rec == Rec::kNull ? nullptr : &def, nullptr, out); });
}

// The advanced creators and resets, from either settings form.
template <class Settings>
Observed create_from_settings(const Call& c, int (*fn)(const Settings*, int*)) {
  const Settings s = settings_of<Settings>(c.rec);
  return create(c, [&](int* out) { return fn(c.rec == Rec::kNull ? nullptr : &s, out); });
}
template <class Settings>
Observed reset_from_settings(const Call& c, int (*fn)(int, const Settings*)) {
  const Settings s = settings_of<Settings>(c.rec);
  return plain(fn(c.id, c.rec == Rec::kNull ? nullptr : &s));
}

// The number of the fixture's objects that no longer answer a lookup.
int held_gone(const InterfaceFixture& f) {
  int gone = 0;
  for (const Held h : kAllHeld) {
    if (h == Held::kFreed) continue;
    VK_BSURF_DATA_s probe{};
    if (VK_get_bsurf(f.id(h), &probe) == VK_STATUS_UNKNOWN_ID) ++gone;
  }
  return gone;
}

// The number of position points a point set holds, or -1.
double positions_of(int multi_id) {
  int positions = -1;
  int normals = -1;
  if (VK_get_num_of_pts_from_multi_pt_cst(multi_id, &positions, &normals) != VK_STATUS_OK)
    return -1.0;
  return positions;
}

// An append of one point (of INT32_MAX with kAppendPastInt32, backed by
// the same one record); kCountZero passes a null array, kOther a count
// of -1.  value: the set's positions after the call.
template <class Point>
Observed append(const Call& c, const Point& point, int (*fn)(int, int, const Point*)) {
  int count = 1;
  if (c.rec == Rec::kAppendPastInt32) count = INT32_MAX;
  if (c.rec == Rec::kCountZero) count = 0;
  if (c.rec == Rec::kOther) count = -1;
  const bool null = c.rec == Rec::kNull || c.rec == Rec::kCountZero;
  const int code = fn(c.id, count, null ? nullptr : &point);
  return Observed{code, Out::kNone, positions_of(c.id)};
}

// The derivative calculators' inputs: the plane z = 0 with S_uu = (2, 0, 0)
// and S_uuu = (3, 0, 0); along d = (1, 0) C1, C2 and C3 are 1, 2 and 3 in x.
struct CalcInputs {
  double d[2] = {1.0, 0.0};
  double t[3] = {1.0, 0.0, 0.0};
  double s_u[3] = {1.0, 0.0, 0.0};
  double s_v[3] = {0.0, 1.0, 0.0};
  double s_uu[3] = {2.0, 0.0, 0.0};
  double s_uv[3] = {0.0, 0.0, 0.0};
  double s_vv[3] = {0.0, 0.0, 0.0};
  double s_uuu[3] = {3.0, 0.0, 0.0};
  explicit CalcInputs(Rec rec) {
    // Not unit: 19 from the derivative calculators, 14 from the curvatures.
    if (rec == Rec::kFaulty) {
      d[1] = 1.0;
      t[0] = 0.0;
    }
  }
  const double* first(Rec rec) const { return rec == Rec::kNull ? nullptr : d; }
  const double* first_t(Rec rec) const { return rec == Rec::kNull ? nullptr : t; }
};

// A derivative calculator writing one vector.
template <class Calc>
Observed calculate(const Call& c, Calc calc) {
  const CalcInputs in(c.rec);
  double out[3] = {kSentinelDouble, kSentinelDouble, kSentinelDouble};
  const int code = calc(in, c.out == OutArg::kNull ? nullptr : out);
  if (c.out == OutArg::kNull) return {code, Out::kNone};
  if (out[0] == kSentinelDouble && out[1] == kSentinelDouble && out[2] == kSentinelDouble)
    return {code, Out::kSentinel};
  return {code, Out::kFilled, out[0]};
}

// A curvature calculator: normal, curvature and across; the normal's z
// shows the result, and all three must agree on whether they were written.
template <class Calc>
Observed curvature(const Call& c, Calc calc) {
  const CalcInputs in(c.rec);
  double normal[3] = {kSentinelDouble, kSentinelDouble, kSentinelDouble};
  double k = kSentinelDouble;
  double across[3] = {kSentinelDouble, kSentinelDouble, kSentinelDouble};
  const int code = calc(in, c.out == OutArg::kNull ? nullptr : normal, &k, across);
  const bool none = k == kSentinelDouble && across[0] == kSentinelDouble &&
                    (c.out == OutArg::kNull || normal[0] == kSentinelDouble);
  const bool all = k != kSentinelDouble && across[0] != kSentinelDouble &&
                   c.out != OutArg::kNull && normal[0] != kSentinelDouble;
  if (none) return {code, Out::kSentinel};
  if (all) return {code, Out::kFilled, normal[2]};
  return {code, Out::kCleared};  // written in part: no row expects it
}

using Adapter = Observed (*)(const Call&);

struct Export {
  Fn fn;
  const char* name;
  Adapter call;
};

const std::array<Export, kExportCount>& exports() {
  static const std::array<Export, kExportCount> table = {{
      {Fn::initialize_kernel, "VK_initialize_kernel",
       [](const Call&) { return plain(VK_initialize_kernel()); }},
      // value: whether the kernel is stopped after the call (a start succeeds).
      {Fn::terminate_kernel, "VK_terminate_kernel",
       [](const Call&) {
         const int code = VK_terminate_kernel();
         const bool stopped = VK_initialize_kernel() == VK_STATUS_OK;
         return Observed{code, Out::kNone, stopped ? 1.0 : 0.0};
       }},
      {Fn::get_version, "VK_get_version",
       [](const Call& c) {
         int version = kSentinelInt;
         const int code = VK_get_version(given(version, c.out == OutArg::kNull));
         if (c.out == OutArg::kNull) return plain(code);
         return Observed{code, version == kSentinelInt ? Out::kSentinel : Out::kFilled,
                         static_cast<double>(version)};
       }},
      {Fn::create_vsurf, "VK_create_vsurf",
       [](const Call& c) { return create_from_definition(c, bsurf_record(c.rec), VK_create_vsurf); }},
      {Fn::reset_bsurf, "VK_reset_bsurf",
       [](const Call& c) {
         const VK_BSURF_DATA_s def = bsurf_record(c.rec);
         return plain(VK_reset_bsurf(c.id, c.rec == Rec::kNull ? nullptr : &def));
       }},
      // value: the fixture's objects gone after the call.
      {Fn::free_vsurf, "VK_free_vsurf",
       [](const Call& c) {
         VK_free_vsurf(c.id);
         return Observed{held_gone(c.fixture), Out::kNone};
       }},
      {Fn::free_v_object, "VK_free_v_object",
       [](const Call& c) {
         VK_free_v_object(c.id);
         return Observed{held_gone(c.fixture), Out::kNone};
       }},
      {Fn::generate_solution, "VK_generate_solution",
       [](const Call& c) { return plain(VK_generate_solution(c.id)); }},
      // value: the u count of the solved net.
      {Fn::get_bsurf, "VK_get_bsurf",
       [](const Call& c) { return get_record(c, VK_get_bsurf, &VK_BSURF_DATA_s::u_count); }},
      {Fn::create_vsurf_advanced, "VK_create_vsurf_advanced",
       [](const Call& c) { return create_from_settings(c, VK_create_vsurf_advanced); }},
      {Fn::create_vsurf_advanced2, "VK_create_vsurf_advanced2",
       [](const Call& c) { return create_from_settings(c, VK_create_vsurf_advanced2); }},
      {Fn::reset_vsurf_advanced, "VK_reset_vsurf_advanced",
       [](const Call& c) { return reset_from_settings(c, VK_reset_vsurf_advanced); }},
      {Fn::reset_vsurf_advanced2, "VK_reset_vsurf_advanced2",
       [](const Call& c) { return reset_from_settings(c, VK_reset_vsurf_advanced2); }},
      // value: exceeded.
      {Fn::get_outcome_status, "VK_get_outcome_status",
       [](const Call& c) {
         std::uint8_t exceeded = kSentinelByte;
         double value = kSentinelDouble;
         const int code = VK_get_outcome_status(c.id, given(exceeded, c.out == OutArg::kNull),
                                                given(value, c.out == OutArg::kNullSecond));
         const bool none = (c.out == OutArg::kNull || exceeded == kSentinelByte) &&
                           (c.out == OutArg::kNullSecond || value == kSentinelDouble);
         if (none) return Observed{code, Out::kSentinel};
         return Observed{code, Out::kFilled, static_cast<double>(exceeded)};
       }},
      // value: the estimate.
      {Fn::get_auto_enforce_tol_flavor, "VK_get_auto_enforce_tol_flavor",
       [](const Call& c) {
         double out = kSentinelDouble;
         const int code = VK_get_auto_enforce_tol_flavor(c.id, given(out, c.out == OutArg::kNull));
         if (c.out == OutArg::kNull) return plain(code);
         return Observed{code, out == kSentinelDouble ? Out::kSentinel : Out::kFilled, out};
       }},
      {Fn::create_vsurf_without_init_para, "VK_create_vsurf_without_init_para",
       [](const Call& c) { return create_from_settings(c, VK_create_vsurf_without_init_para); }},
      {Fn::create_vsurf_without_init_para2, "VK_create_vsurf_without_init_para2",
       [](const Call& c) { return create_from_settings(c, VK_create_vsurf_without_init_para2); }},
      {Fn::get_warning_message, "VK_get_warning_message",
       [](const Call& c) {
         std::int32_t bits = kSentinelInt;
         const int code = VK_get_warning_message(c.id, given(bits, c.out == OutArg::kNull));
         if (c.out == OutArg::kNull) return plain(code);
         if (bits == kSentinelInt) return Observed{code, Out::kSentinel};
         return Observed{code, bits == 0 ? Out::kCleared : Out::kFilled,
                         static_cast<double>(bits)};
       }},
      {Fn::check_quad_sided_possibility, "VK_check_quad_sided_possibility",
       [](const Call& c) { return plain(VK_check_quad_sided_possibility(c.id)); }},
      {Fn::check_open_boundary_difference, "VK_check_open_boundary_difference",
       [](const Call& c) {
         char byte = static_cast<char>(kSentinelByte);
         const int code =
             VK_check_open_boundary_difference(c.id, given(byte, c.out == OutArg::kNull));
         if (c.out == OutArg::kNull) return plain(code);
         if (byte == static_cast<char>(kSentinelByte)) return Observed{code, Out::kSentinel};
         return Observed{code, byte == 0 ? Out::kCleared : Out::kFilled,
                         static_cast<double>(byte)};
       }},
      // Orientation 1, 257 with kOther, 0 and 256.  value: ten times the
      // number of pieces plus the number run along their constraint, which
      // tells the two directions apart.
      {Fn::get_outer_boundary_loop, "VK_get_outer_boundary_loop",
       [](const Call& c) {
         static VK_BOUNDARY_PIECE_s elsewhere;
         int count = kSentinelInt;
         VK_BOUNDARY_PIECE_s* pieces = &elsewhere;
         int orientation = 1;
         if (c.rec == Rec::kOther) orientation = 257;
         if (c.rec == Rec::kOrientation0) orientation = 0;
         if (c.rec == Rec::kOrientation256) orientation = 256;
         const int code =
             VK_get_outer_boundary_loop(c.id, orientation, given(count, c.out == OutArg::kNull),
                                        given(pieces, c.out == OutArg::kNullSecond));
         const bool count_untouched = c.out == OutArg::kNull || count == kSentinelInt;
         const bool pieces_untouched = c.out == OutArg::kNullSecond || pieces == &elsewhere;
         if (count_untouched && pieces_untouched) return Observed{code, Out::kSentinel};
         const bool count_cleared = c.out == OutArg::kNull || count == 0;
         const bool pieces_cleared = c.out == OutArg::kNullSecond || pieces == nullptr;
         if (count_cleared && pieces_cleared) return Observed{code, Out::kCleared};
         int along = 0;
         for (int k = 0; k < count; ++k) along += pieces[k].along;
         return Observed{code, Out::kFilled, 10.0 * count + along};
       }},
      {Fn::reset_pt_xyz, "VK_reset_pt_xyz", [](const Call&) { return plain(VK_reset_pt_xyz()); }},
      {Fn::create_vcurve, "VK_create_vcurve",
       [](const Call& c) { return create_from_definition(c, vcurve_record(c.rec), VK_create_vcurve); }},
      // value: the number of control points.
      {Fn::get_bcurve, "VK_get_bcurve",
       [](const Call& c) { return get_record(c, VK_get_bcurve, &VK_BCURVE_DATA_s::count); }},
      // Capacities (3, 1); faulty (-1, 1); kOther (0, 0);
      // kAppendPastInt32 (INT32_MAX, 1).
      {Fn::create_multi_pt_cst, "VK_create_multi_pt_cst",
       [](const Call& c) {
         int positions = 3;
         int normals = 1;
         if (c.rec == Rec::kFaulty) positions = -1;
         if (c.rec == Rec::kOther) positions = normals = 0;
         if (c.rec == Rec::kAppendPastInt32) positions = INT32_MAX;
         return create(c, [&](int* out) {
           return VK_create_multi_pt_cst(c.id, positions, normals, out);
         });
       }},
      // value: the set's positions after the call.
      {Fn::add_pt_position_set_cst, "VK_add_pt_position_set_cst",
       [](const Call& c) { return append(c, set_point(c.rec), VK_add_pt_position_set_cst); }},
      {Fn::add_pt_position_normal_set_cst, "VK_add_pt_position_normal_set_cst",
       [](const Call& c) { return append(c, set_point_with_normal(c.rec), VK_add_pt_position_normal_set_cst); }},
      // The fixture set's first target; faulty: a target no point has.
      // value: the set's positions after the call.
      {Fn::remove_pt_from_multi_pt_cst, "VK_remove_pt_from_multi_pt_cst",
       [](const Call& c) {
         const double xyz[3] = {0.2, 0.8, c.rec == Rec::kFaulty ? 7.0 : 0.1};
         const int code = VK_remove_pt_from_multi_pt_cst(c.id, c.rec == Rec::kNull ? nullptr : xyz);
         return Observed{code, Out::kNone, positions_of(c.id)};
       }},
      {Fn::remove_all_from_multi_pt_cst, "VK_remove_all_from_multi_pt_cst",
       [](const Call& c) {
         const int code = VK_remove_all_from_multi_pt_cst(c.id);
         return Observed{code, Out::kNone, positions_of(c.id)};
       }},
      // value: the positions; kNullSecond leaves the positions given.
      {Fn::get_num_of_pts_from_multi_pt_cst, "VK_get_num_of_pts_from_multi_pt_cst",
       [](const Call& c) {
         int positions = kSentinelInt;
         int normals = kSentinelInt;
         const int code = VK_get_num_of_pts_from_multi_pt_cst(
             c.id, given(positions, c.out == OutArg::kNull),
             given(normals, c.out == OutArg::kNullSecond));
         if (positions == kSentinelInt && normals == kSentinelInt)
           return Observed{code, Out::kSentinel};
         return Observed{code, Out::kFilled, static_cast<double>(positions)};
       }},
      // value: the first entry's u.
      {Fn::get_uvs_from_multi_pt_cst, "VK_get_uvs_from_multi_pt_cst",
       [](const Call& c) {
         std::array<VK_PT_UV_POSITION_s, 8> out;
         out.fill(preset<VK_PT_UV_POSITION_s>());
         const int code =
             VK_get_uvs_from_multi_pt_cst(c.id, c.out == OutArg::kNull ? nullptr : out.data());
         if (c.out == OutArg::kNull) return plain(code);
         if (untouched(out)) return Observed{code, Out::kSentinel};
         return Observed{code, Out::kFilled, out[0].u};
       }},
      {Fn::add_pt_cst, "VK_add_pt_cst",
       [](const Call& c) {
         const PointRecord point(c.rec);
         return create(c, [&](int* out) {
           return VK_add_pt_cst(c.id, c.rec == Rec::kNull ? nullptr : &point.data, out);
         });
       }},
      {Fn::add_curve_cst, "VK_add_curve_cst",
       [](const Call& c) {
         CurveCstRecord curve(c.rec);
         return create(c, [&](int* out) { return VK_add_curve_cst(c.id, curve.data(c.rec), out); });
       }},
      {Fn::modify_curve_cst, "VK_modify_curve_cst",
       [](const Call& c) {
         CurveCstRecord curve(c.rec);
         return plain(VK_modify_curve_cst(c.id, curve.data(c.rec)));
       }},
      {Fn::remove_constraint, "VK_remove_constraint",
       [](const Call& c) { return plain(VK_remove_constraint(c.id)); }},
      // value: the uv curve's number of control points.
      {Fn::get_uv_bcurve_from_curve_cst, "VK_get_uv_bcurve_from_curve_cst",
       [](const Call& c) {
         return get_record(c, VK_get_uv_bcurve_from_curve_cst, &VK_BCURVE_DATA_s::count);
       }},
      // value: t1.
      {Fn::get_interval_from_curve_cst, "VK_get_interval_from_curve_cst",
       [](const Call& c) {
         double out[2] = {kSentinelDouble, kSentinelDouble};
         const int code =
             VK_get_interval_from_curve_cst(c.id, c.out == OutArg::kNull ? nullptr : out);
         if (c.out == OutArg::kNull) return plain(code);
         if (out[0] == kSentinelDouble && out[1] == kSentinelDouble)
           return Observed{code, Out::kSentinel};
         return Observed{code, Out::kFilled, out[1]};
       }},
      // value: u.
      {Fn::get_uv_from_point_cst, "VK_get_uv_from_point_cst",
       [](const Call& c) {
         double out[2] = {kSentinelDouble, kSentinelDouble};
         const int code = VK_get_uv_from_point_cst(c.id, c.out == OutArg::kNull ? nullptr : out);
         if (c.out == OutArg::kNull) return plain(code);
         if (out[0] == kSentinelDouble && out[1] == kSentinelDouble)
           return Observed{code, Out::kSentinel};
         return Observed{code, Out::kFilled, out[0]};
       }},
      {Fn::add_area_pressure, "VK_add_area_pressure",
       [](const Call& c) {
         const VK_AREA_PRESSURE_DATA_s pressure = pressure_record(c.rec);
         return create(c, [&](int* out) {
           return VK_add_area_pressure(c.id, c.rec == Rec::kNull ? nullptr : &pressure, out);
         });
       }},
      {Fn::remove_physical_force, "VK_remove_physical_force",
       [](const Call& c) { return plain(VK_remove_physical_force(c.id)); }},
      {Fn::Calc_C1_dd, "VK_Calc_C1_dd",
       [](const Call& c) {
         return calculate(c, [&](const CalcInputs& in, double* out) {
           return VK_Calc_C1_dd(in.first(c.rec), in.s_u, in.s_v, out);
         });
       }},
      {Fn::Calc_C2_dd, "VK_Calc_C2_dd",
       [](const Call& c) {
         return calculate(c, [&](const CalcInputs& in, double* out) {
           return VK_Calc_C2_dd(in.first(c.rec), in.s_uu, in.s_uv, in.s_vv, out);
         });
       }},
      {Fn::Calc_C3_dd, "VK_Calc_C3_dd",
       [](const Call& c) {
         return calculate(c, [&](const CalcInputs& in, double* out) {
           return VK_Calc_C3_dd(in.first(c.rec), in.s_uuu, in.s_uv, in.s_uv, in.s_uv, out);
         });
       }},
      {Fn::Calc_perpendicular_curvature, "VK_Calc_perpendicular_curvature",
       [](const Call& c) {
         return curvature(c, [&](const CalcInputs& in, double* n, double* k, double* a) {
           return VK_Calc_perpendicular_curvature(in.first(c.rec), in.s_u, in.s_v, in.s_uu,
                                                  in.s_uv, in.s_vv, n, k, a);
         });
       }},
      {Fn::Calc_perpendicular_curvature2, "VK_Calc_perpendicular_curvature2",
       [](const Call& c) {
         return curvature(c, [&](const CalcInputs& in, double* n, double* k, double* a) {
           return VK_Calc_perpendicular_curvature2(in.first_t(c.rec), in.s_u, in.s_v, in.s_uu,
                                                   in.s_uv, in.s_vv, n, k, a);
         });
       }},
  }};
  return table;
}

const Export& export_of(Fn fn) { return exports()[static_cast<std::size_t>(fn)]; }

// ---------------------------------------------------------------------------
// The rows every export with an id shares, from how it looks the id up
// ---------------------------------------------------------------------------

// How an export answers an id it does not accept.
enum class Lookup {
  kFull,    // 6 without a kernel, 16 for nothing, 17 for another kind
  kFolded,  // 16 for all three
  kFree,    // ignores what it does not free
};

struct KindAnswer {
  Held held;
  int code;
  Out state;
  double value;
};

struct LookupCase {
  Fn fn;
  Lookup lookup;
  int no_kernel;    // with a valid record
  Out miss_state;   // the out-arguments after a failed lookup
  std::vector<KindAnswer> accepted;  // with a valid record, on the fresh fixture
};

constexpr double kU = kUnchecked;

const std::vector<LookupCase>& lookup_cases() {
  static const std::vector<LookupCase> cases = {
      {Fn::reset_bsurf, Lookup::kFull, VK_STATUS_NOT_INITIALIZED, kNo, {{H::kPlain, 0, kNo, kU}}},
      // Freeing a surface takes its constraints and force with it.
      {Fn::free_vsurf, Lookup::kFree, 0, kNo,
       {{H::kPlain, 5, kNo, kU}, {H::kAdvanced, 1, kNo, kU}, {H::kInitPara, 1, kNo, kU},
        {H::kCurve, 2, kNo, kU}}},
      {Fn::free_v_object, Lookup::kFree, 0, kNo,
       {{H::kPlain, 5, kNo, kU}, {H::kAdvanced, 1, kNo, kU}, {H::kInitPara, 1, kNo, kU},
        {H::kCurve, 2, kNo, kU}}},
      // The advanced surface holds no constraints.
      {Fn::generate_solution, Lookup::kFull, VK_STATUS_NOT_INITIALIZED, kNo,
       {{H::kPlain, 0, kNo, kU}, {H::kAdvanced, 3, kNo, kU}, {H::kInitPara, 0, kNo, kU},
        {H::kCurve, 0, kNo, kU}}},
      {Fn::get_bsurf, Lookup::kFull, VK_STATUS_NOT_INITIALIZED, kSen,
       {{H::kPlain, 20, kSen, kU}, {H::kAdvanced, 20, kSen, kU}, {H::kInitPara, 20, kSen, kU}}},
      {Fn::reset_vsurf_advanced, Lookup::kFolded, VK_STATUS_NOT_INITIALIZED, kNo,
       {{H::kAdvanced, 0, kNo, kU}, {H::kInitPara, 0, kNo, kU}}},
      {Fn::reset_vsurf_advanced2, Lookup::kFolded, VK_STATUS_NOT_INITIALIZED, kNo,
       {{H::kAdvanced, 0, kNo, kU}, {H::kInitPara, 0, kNo, kU}}},
      {Fn::get_outcome_status, Lookup::kFolded, VK_STATUS_UNKNOWN_ID, kSen,
       {{H::kAdvanced, 20, kSen, kU}, {H::kInitPara, 20, kSen, kU}}},
      // Without constraints the advanced surface's targets have no size.
      {Fn::get_auto_enforce_tol_flavor, Lookup::kFolded, VK_STATUS_UNKNOWN_ID, kSen,
       {{H::kAdvanced, 3, kSen, kU}, {H::kInitPara, 0, kFil, kU}}},
      {Fn::get_warning_message, Lookup::kFolded, VK_STATUS_UNKNOWN_ID, kClr,
       {{H::kInitPara, 0, kClr, 0}}},
      {Fn::check_quad_sided_possibility, Lookup::kFolded, VK_STATUS_UNKNOWN_ID, kNo,
       {{H::kInitPara, 0, kNo, kU}}},
      {Fn::check_open_boundary_difference, Lookup::kFolded, VK_STATUS_UNKNOWN_ID, kSen,
       {{H::kInitPara, 20, kClr, 0}}},
      {Fn::get_outer_boundary_loop, Lookup::kFolded, VK_STATUS_UNKNOWN_ID, kClr,
       {{H::kInitPara, 20, kClr, kU}}},
      {Fn::get_bcurve, Lookup::kFull, VK_STATUS_NOT_INITIALIZED, kSen, {{H::kCurve, 20, kSen, kU}}},
      {Fn::create_multi_pt_cst, Lookup::kFull, VK_STATUS_NOT_INITIALIZED, kClr,
       {{H::kPlain, 0, kFil, kU}, {H::kAdvanced, 0, kFil, kU}, {H::kInitPara, 0, kFil, kU}}},
      {Fn::add_pt_position_set_cst, Lookup::kFull, VK_STATUS_NOT_INITIALIZED, kNo,
       {{H::kPointSet, 0, kNo, 4}}},
      {Fn::add_pt_position_normal_set_cst, Lookup::kFull, VK_STATUS_NOT_INITIALIZED, kNo,
       {{H::kPointSet, 0, kNo, 3}}},
      {Fn::remove_pt_from_multi_pt_cst, Lookup::kFull, VK_STATUS_NOT_INITIALIZED, kNo,
       {{H::kPointSet, 0, kNo, 2}}},
      {Fn::remove_all_from_multi_pt_cst, Lookup::kFull, VK_STATUS_NOT_INITIALIZED, kNo,
       {{H::kPointSet, 0, kNo, 0}}},
      {Fn::get_num_of_pts_from_multi_pt_cst, Lookup::kFull, VK_STATUS_NOT_INITIALIZED, kSen,
       {{H::kPointSet, 0, kFil, 3}}},
      {Fn::get_uvs_from_multi_pt_cst, Lookup::kFull, VK_STATUS_NOT_INITIALIZED, kSen,
       {{H::kPointSet, 0, kFil, 0.2}}},
      {Fn::add_pt_cst, Lookup::kFull, VK_STATUS_NOT_INITIALIZED, kClr,
       {{H::kPlain, 0, kFil, kU}, {H::kAdvanced, 0, kFil, kU}, {H::kInitPara, 0, kFil, kU},
        {H::kCurve, 0, kFil, kU}}},
      {Fn::add_curve_cst, Lookup::kFull, VK_STATUS_NOT_INITIALIZED, kClr,
       {{H::kPlain, 0, kFil, kU}, {H::kAdvanced, 0, kFil, kU}, {H::kInitPara, 0, kFil, kU}}},
      {Fn::modify_curve_cst, Lookup::kFolded, VK_STATUS_UNKNOWN_ID, kNo,
       {{H::kCurveCst, 0, kNo, kU}}},
      {Fn::remove_constraint, Lookup::kFolded, VK_STATUS_UNKNOWN_ID, kNo,
       {{H::kSurfacePoint, 0, kNo, kU}, {H::kCurvePoint, 0, kNo, kU}, {H::kPointSet, 0, kNo, kU},
        {H::kCurveCst, 0, kNo, kU}}},
      {Fn::get_uv_bcurve_from_curve_cst, Lookup::kFolded, VK_STATUS_UNKNOWN_ID, kSen,
       {{H::kCurveCst, 0, kFil, 2}}},
      {Fn::get_interval_from_curve_cst, Lookup::kFolded, VK_STATUS_UNKNOWN_ID, kSen,
       {{H::kCurveCst, 0, kFil, 1.0}}},
      {Fn::get_uv_from_point_cst, Lookup::kFolded, VK_STATUS_UNKNOWN_ID, kSen,
       {{H::kSurfacePoint, 0, kFil, 0.5}}},
      // Written only on success.
      {Fn::add_area_pressure, Lookup::kFull, VK_STATUS_NOT_INITIALIZED, kSen,
       {{H::kPlain, 0, kFil, kU}, {H::kAdvanced, 0, kFil, kU}, {H::kInitPara, 0, kFil, kU}}},
      {Fn::remove_physical_force, Lookup::kFolded, VK_STATUS_UNKNOWN_ID, kNo,
       {{H::kPressure, 0, kNo, kU}}},
  };
  return cases;
}

std::string id_label(int id) {
  switch (id) {
    case 0: return "id_0";
    case -1: return "id_minus_1";
    case INT32_MIN: return "id_INT32_MIN";
    case INT32_MAX: return "id_INT32_MAX";
  }
  return "id_" + std::to_string(id);
}

// The no-kernel row, the four literal ids and every held object.
void add_lookup_rows(std::vector<Row>& rows) {
  for (const LookupCase& lookup_case : lookup_cases()) {
    const int miss = lookup_case.lookup == Lookup::kFree ? 0 : VK_STATUS_UNKNOWN_ID;
    const int other = lookup_case.lookup == Lookup::kFull ? VK_STATUS_WRONG_KIND : miss;
    const Out miss_state = lookup_case.miss_state;
    rows.push_back(row(lookup_case.fn, on(lookup_case.accepted.front().held), "no_kernel")
                       .after({Step::kStopKernel})
                       .answers(lookup_case.no_kernel, miss_state));
    for (const int id : {0, -1, INT32_MIN, INT32_MAX})
      rows.push_back(row(lookup_case.fn, literal(id), id_label(id)).answers(miss, miss_state));
    for (const Held h : kAllHeld) {
      Row r = row(lookup_case.fn, on(h), std::string("kind_") + held_name(h));
      r.answers(h == Held::kFreed ? miss : other, miss_state);
      for (const KindAnswer& a : lookup_case.accepted)
        if (a.held == h) r.answers(a.code, a.state, a.value);
      rows.push_back(r);
    }
  }
}

// ---------------------------------------------------------------------------
// The rows of each export's own arguments
// ---------------------------------------------------------------------------

void add_start_stop_rows(std::vector<Row>& rows) {
  const std::vector<Row> own = {
      row(F::initialize_kernel, no_id(), "started").answers(VK_STATUS_ALREADY_INITIALIZED),
      row(F::initialize_kernel, no_id(), "no_kernel").after({Step::kStopKernel}).answers(0),
      row(F::terminate_kernel, no_id(), "started").answers(0, kNo, 1.0),
      row(F::terminate_kernel, no_id(), "no_kernel").after({Step::kStopKernel}).answers(0, kNo, 1.0),
      row(F::get_version, no_id(), "started").answers(0, Out::kFilled, 2019393),
      row(F::get_version, no_id(), "no_kernel")
          .after({Step::kStopKernel})
          .answers(0, Out::kFilled, 2019393),
      row(F::get_version, no_id(), "null_out").with(OutArg::kNull).answers(VK_STATUS_BAD_SIZE),
      row(F::get_version, no_id(), "null_out_no_kernel")
          .with(OutArg::kNull)
          .after({Step::kStopKernel})
          .answers(VK_STATUS_BAD_SIZE),
      row(F::reset_pt_xyz, no_id(), "started").answers(VK_STATUS_BAD_SIZE),
      row(F::reset_pt_xyz, no_id(), "no_kernel").after({Step::kStopKernel}).answers(VK_STATUS_BAD_SIZE),
  };
  rows.insert(rows.end(), own.begin(), own.end());
}

// The creators without an id: the record before the kernel, 0 in out_id
// after every failure.
void add_creator_rows(std::vector<Row>& rows) {
  struct Creator {
    Fn fn;
    int record_code;  // null or faulty record
  };
  const Creator creators[] = {
      {Fn::create_vsurf, VK_STATUS_BAD_BSPLINE},
      {Fn::create_vsurf_advanced, VK_STATUS_BAD_SETTINGS},
      {Fn::create_vsurf_advanced2, VK_STATUS_BAD_SETTINGS},
      {Fn::create_vsurf_without_init_para, VK_STATUS_BAD_SETTINGS},
      {Fn::create_vsurf_without_init_para2, VK_STATUS_BAD_SETTINGS},
      {Fn::create_vcurve, VK_STATUS_BAD_BSPLINE},
  };
  for (const Creator& c : creators) {
    const int bad = c.record_code;
    const std::vector<Row> own = {
        row(c.fn, no_id(), "valid").answers(0, Out::kFilled),
        row(c.fn, no_id(), "no_kernel").after({Step::kStopKernel}).answers(6, kClr),
        row(c.fn, no_id(), "null_record").with(Rec::kNull).answers(bad, kClr),
        row(c.fn, no_id(), "faulty_record").with(Rec::kFaulty).answers(bad, kClr),
        row(c.fn, no_id(), "null_out_id").with(OutArg::kNull).answers(bad),
        row(c.fn, no_id(), "faulty_record_no_kernel")
            .with(Rec::kFaulty)
            .after({Step::kStopKernel})
            .answers(bad, kClr),
        row(c.fn, no_id(), "null_out_id_no_kernel")
            .with(OutArg::kNull)
            .after({Step::kStopKernel})
            .answers(bad),
    };
    rows.insert(rows.end(), own.begin(), own.end());
  }
}

// The calculators need no kernel and check every array first.
void add_calculator_rows(std::vector<Row>& rows) {
  struct Calculator {
    Fn fn;
    int not_unit;
    double value;  // x of C1 ... C3, z of the normal
    Out null_output;  // the curvatures have two more outputs
  };
  const Calculator calculators[] = {
      {Fn::Calc_C1_dd, VK_STATUS_NOT_UNIT, 1.0, Out::kNone},
      {Fn::Calc_C2_dd, VK_STATUS_NOT_UNIT, 2.0, Out::kNone},
      {Fn::Calc_C3_dd, VK_STATUS_NOT_UNIT, 3.0, Out::kNone},
      {Fn::Calc_perpendicular_curvature, VK_STATUS_DEGENERATE, 1.0, Out::kSentinel},
      {Fn::Calc_perpendicular_curvature2, VK_STATUS_DEGENERATE, 1.0, Out::kSentinel},
  };
  for (const Calculator& c : calculators) {
    const std::vector<Row> own = {
        row(c.fn, no_id(), "valid").answers(0, Out::kFilled, c.value),
        row(c.fn, no_id(), "no_kernel").after({Step::kStopKernel}).answers(0, Out::kFilled, c.value),
        row(c.fn, no_id(), "not_unit").with(Rec::kFaulty).answers(c.not_unit, kSen),
        row(c.fn, no_id(), "null_input").with(Rec::kNull).answers(VK_STATUS_BAD_SIZE, kSen),
        row(c.fn, no_id(), "null_output").with(OutArg::kNull).answers(VK_STATUS_BAD_SIZE, c.null_output),
        row(c.fn, no_id(), "null_output_and_not_unit")
            .with(OutArg::kNull)
            .with(Rec::kFaulty)
            .answers(VK_STATUS_BAD_SIZE, c.null_output),
    };
    rows.insert(rows.end(), own.begin(), own.end());
  }
}

// A null out-argument is refused with the export's code after the lookup,
// so an object of the wrong kind answers the lookup's code instead.
struct NullOutCase {
  Fn fn;
  Held home;
  std::vector<Step> before;  // what makes the home object answer 0
  OutArg arg;
  int code;
  Held wrong;
  int wrong_code;
  Out state;  // the other out-argument, if any
};

void add_null_out_rows(std::vector<Row>& rows) {
  constexpr OutArg kFirst = OutArg::kNull;
  constexpr OutArg kSecond = OutArg::kNullSecond;
  const std::vector<Step> solved_k3 = {Step::kSolveInitPara};
  const std::vector<NullOutCase> cases = {
      {F::get_bsurf, H::kPlain, {Step::kSolvePlain}, kFirst, 12, H::kCurve, 17, kNo},
      {F::get_bcurve, H::kCurve, {Step::kSolveCurve}, kFirst, 12, H::kPlain, 17, kNo},
      {F::get_outcome_status, H::kInitPara, solved_k3, kFirst, 13, H::kPlain, 16, kSen},
      {F::get_outcome_status, H::kInitPara, solved_k3, kSecond, 13, H::kCurve, 16, kSen},
      {F::get_auto_enforce_tol_flavor, H::kInitPara, {}, kFirst, 13, H::kCurve, 16, kNo},
      {F::get_warning_message, H::kInitPara, {}, kFirst, 13, H::kAdvanced, 16, kNo},
      {F::check_open_boundary_difference, H::kInitPara, solved_k3, kFirst, 13, H::kPlain, 16, kNo},
      // Count and pieces are cleared before anything else.
      {F::get_outer_boundary_loop, H::kInitPara, solved_k3, kFirst, 13, H::kPointSet, 16, kClr},
      {F::get_outer_boundary_loop, H::kInitPara, solved_k3, kSecond, 13, H::kPlain, 16, kClr},
      // The out-id is cleared before the lookup.
      {F::create_multi_pt_cst, H::kPlain, {}, kFirst, 10, H::kCurve, 17, kNo},
      {F::get_num_of_pts_from_multi_pt_cst, H::kPointSet, {}, kFirst, 10, H::kCurveCst, 17, kSen},
      {F::get_num_of_pts_from_multi_pt_cst, H::kPointSet, {}, kSecond, 10, H::kPlain, 17, kSen},
      {F::get_uvs_from_multi_pt_cst, H::kPointSet, {}, kFirst, 10, H::kPressure, 17, kNo},
      {F::add_pt_cst, H::kPlain, {}, kFirst, 10, H::kPointSet, 17, kNo},
      {F::add_curve_cst, H::kPlain, {}, kFirst, 7, H::kCurve, 17, kNo},
      {F::get_uv_bcurve_from_curve_cst, H::kCurveCst, {}, kFirst, 7, H::kPointSet, 16, kNo},
      {F::get_interval_from_curve_cst, H::kCurveCst, {}, kFirst, 7, H::kSurfacePoint, 16, kNo},
      {F::get_uv_from_point_cst, H::kSurfacePoint, {}, kFirst, 10, H::kCurvePoint, 16, kNo},
      {F::add_area_pressure, H::kPlain, {}, kFirst, 28, H::kCurve, 17, kNo},
  };
  for (const NullOutCase& c : cases) {
    const std::string which = c.arg == kFirst ? "null_out" : "null_second_out";
    rows.push_back(row(c.fn, on(c.home), which).with(c.arg).after(c.before).answers(c.code, c.state));
    rows.push_back(row(c.fn, on(c.wrong), which + "_wrong_kind")
                       .with(c.arg)
                       .answers(c.wrong_code, c.state));
    rows.push_back(row(c.fn, literal(INT32_MAX), which + "_unknown_id")
                       .with(c.arg)
                       .answers(VK_STATUS_UNKNOWN_ID, c.state));
  }
}

// A faulty or null record on the home object answers the record's code;
// with an id that names nothing the order shows: the resets check the
// record first, every other export the id.
struct RecordCase {
  Fn fn;
  Held home;
  Rec rec;
  int code;
  Out state;
  bool record_first;
  double value;  // on the home object: the set's positions after the call
};

std::string rec_label(Rec rec) {
  switch (rec) {
    case Rec::kNull: return "null_record";
    case Rec::kFaulty: return "faulty_record";
    case Rec::kOther: return "count_minus_1";
    case Rec::kCountZero: return "count_0_null_array";
    default: return "record";
  }
}

void add_record_rows(std::vector<Row>& rows) {
  constexpr Rec kNull = Rec::kNull;
  constexpr Rec kFaulty = Rec::kFaulty;
  const std::vector<RecordCase> cases = {
      {F::reset_bsurf, H::kPlain, kNull, 12, kNo, true, kU},
      {F::reset_bsurf, H::kPlain, kFaulty, 12, kNo, true, kU},
      {F::reset_vsurf_advanced, H::kAdvanced, kNull, 22, kNo, true, kU},
      {F::reset_vsurf_advanced, H::kAdvanced, kFaulty, 22, kNo, true, kU},
      {F::reset_vsurf_advanced2, H::kInitPara, kNull, 22, kNo, true, kU},
      {F::reset_vsurf_advanced2, H::kInitPara, kFaulty, 22, kNo, true, kU},
      // Capacities (-1, 1): refused after the lookup.
      {F::create_multi_pt_cst, H::kPlain, kFaulty, 10, kClr, false, kU},
      {F::add_pt_position_set_cst, H::kPointSet, kNull, 10, kNo, false, 3},
      {F::add_pt_position_set_cst, H::kPointSet, kFaulty, 10, kNo, false, 3},
      {F::add_pt_position_set_cst, H::kPointSet, Rec::kOther, 10, kNo, false, 3},
      {F::add_pt_position_set_cst, H::kPointSet, Rec::kCountZero, 0, kNo, false, 3},
      {F::add_pt_position_normal_set_cst, H::kPointSet, kNull, 10, kNo, false, 3},
      {F::add_pt_position_normal_set_cst, H::kPointSet, kFaulty, 19, kNo, false, 3},
      {F::add_pt_position_normal_set_cst, H::kPointSet, Rec::kOther, 10, kNo, false, 3},
      {F::add_pt_position_normal_set_cst, H::kPointSet, Rec::kCountZero, 0, kNo, false, 3},
      // Faulty: a target no point has.
      {F::remove_pt_from_multi_pt_cst, H::kPointSet, kNull, 10, kNo, false, 3},
      {F::remove_pt_from_multi_pt_cst, H::kPointSet, kFaulty, 10, kNo, false, 3},
      {F::add_pt_cst, H::kPlain, kNull, 10, kClr, false, kU},
      {F::add_pt_cst, H::kPlain, kFaulty, 10, kClr, false, kU},
      {F::add_pt_cst, H::kCurve, kFaulty, 10, kClr, false, kU},
      {F::add_curve_cst, H::kPlain, kNull, 7, kClr, false, kU},
      {F::add_curve_cst, H::kPlain, kFaulty, 7, kClr, false, kU},
      {F::modify_curve_cst, H::kCurveCst, kNull, 7, kNo, false, kU},
      {F::modify_curve_cst, H::kCurveCst, kFaulty, 7, kNo, false, kU},
      // out_id is written only on success.
      {F::add_area_pressure, H::kPlain, kNull, 28, kSen, false, kU},
      {F::add_area_pressure, H::kPlain, kFaulty, 28, kSen, false, kU},
  };
  for (const RecordCase& c : cases) {
    const std::string label = rec_label(c.rec);
    rows.push_back(row(c.fn, on(c.home), label + "_" + held_name(c.home))
                       .with(c.rec)
                       .answers(c.code, c.state, c.value));
    const int unknown = c.record_first ? c.code : VK_STATUS_UNKNOWN_ID;
    rows.push_back(row(c.fn, literal(INT32_MAX), label + "_unknown_id")
                       .with(c.rec)
                       .answers(unknown, c.state));
    if (c.record_first) {
      rows.push_back(row(c.fn, on(c.home), label + "_no_kernel")
                         .with(c.rec)
                         .after({Step::kStopKernel})
                         .answers(c.code, c.state));
    }
  }
}

// Solutions and results, the queries of the self-parameterising surface
// and the rows no other group covers.
void add_own_rows(std::vector<Row>& rows) {
  const std::vector<Step> solved_k3 = {Step::kSolveInitPara};
  const std::vector<Row> own = {
      // A modify checks its selector first, even without a kernel.
      row(F::modify_curve_cst, on(H::kCurveCst), "faulty_record_no_kernel")
          .with(Rec::kFaulty)
          .after({Step::kStopKernel})
          .answers(16),
      row(F::reset_bsurf, on(H::kCurve), "null_record_wrong_kind").with(Rec::kNull).answers(12),
      row(F::reset_vsurf_advanced2, on(H::kPlain), "null_record_wrong_kind")
          .with(Rec::kNull)
          .answers(22),
      row(F::modify_curve_cst, on(H::kPlain), "null_record_wrong_kind").with(Rec::kNull).answers(16),
      row(F::add_pt_position_set_cst, on(H::kPlain), "null_record_wrong_kind")
          .with(Rec::kNull)
          .answers(17, Out::kNone, -1),
      row(F::remove_pt_from_multi_pt_cst, on(H::kPlain), "null_record_wrong_kind")
          .with(Rec::kNull)
          .answers(17, Out::kNone, -1),
      // Capacities (0, 0), and a total past INT32_MAX.
      row(F::create_multi_pt_cst, on(H::kPlain), "zero_total").with(Rec::kOther).answers(10, kClr),
      row(F::create_multi_pt_cst, on(H::kPlain), "total_past_INT32_MAX")
          .with(Rec::kAppendPastInt32)
          .answers(1, kClr),
      // Solved, and solved again unchanged.
      row(F::generate_solution, on(H::kPlain), "solved_unchanged").after({Step::kSolvePlain}).answers(0),
      row(F::generate_solution, on(H::kCurve), "solved_unchanged").after({Step::kSolveCurve}).answers(0),
      // Results only once solved.
      row(F::get_bsurf, on(H::kPlain), "solved").after({Step::kSolvePlain}).answers(0, kFil, 4),
      row(F::get_bsurf, on(H::kInitPara), "solved").after(solved_k3).answers(0, kFil),
      row(F::get_bcurve, on(H::kCurve), "solved").after({Step::kSolveCurve}).answers(0, kFil, 5),
      row(F::get_outcome_status, on(H::kInitPara), "solved").after(solved_k3).answers(0, kFil, 0),
      row(F::get_auto_enforce_tol_flavor, on(H::kInitPara), "solved").after(solved_k3).answers(0, kFil),
      row(F::get_uvs_from_multi_pt_cst, on(H::kPointSet), "solved")
          .after({Step::kSolvePlain})
          .answers(0, kFil, 0.2),
      // The self-parameterising surface's queries once solved: RECT has no
      // normals, so no warning and no open-boundary difference.
      row(F::get_warning_message, on(H::kInitPara), "solved").after(solved_k3).answers(0, kClr, 0),
      row(F::check_quad_sided_possibility, on(H::kInitPara), "solved").after(solved_k3).answers(0),
      row(F::check_open_boundary_difference, on(H::kInitPara), "solved")
          .after(solved_k3)
          .answers(0, kClr, 0),
      // Only the low byte of the orientation counts: RECT's four sides run
      // against their parameters counter-clockwise, along them clockwise.
      row(F::get_outer_boundary_loop, on(H::kInitPara), "solved").after(solved_k3).answers(0, kFil, 40),
      row(F::get_outer_boundary_loop, on(H::kInitPara), "solved_orientation_257")
          .with(Rec::kOther)
          .after(solved_k3)
          .answers(0, kFil, 40),
      row(F::get_outer_boundary_loop, on(H::kInitPara), "solved_orientation_0")
          .with(Rec::kOrientation0)
          .after(solved_k3)
          .answers(0, kFil, 44),
      row(F::get_outer_boundary_loop, on(H::kInitPara), "solved_orientation_256")
          .with(Rec::kOrientation256)
          .after(solved_k3)
          .answers(0, kFil, 44),
      row(F::get_outer_boundary_loop, on(H::kInitPara), "null_out_no_kernel")
          .with(OutArg::kNull)
          .after({Step::kStopKernel})
          .answers(16, kClr),
      // A side of RECT has a uv curve only while its surface is solved.
      row(F::get_uv_bcurve_from_curve_cst, made(), "init_para_side_unsolved")
          .after({Step::kRectSide})
          .answers(26, Out::kSentinel),
      row(F::get_uv_bcurve_from_curve_cst, made(), "init_para_side_solved")
          .after({Step::kRectSide, Step::kSolveInitPara})
          .answers(0, kFil),
      row(F::remove_physical_force, on(H::kPressure), "removed").after({Step::kRemovePressure}).answers(16),
  };
  rows.insert(rows.end(), own.begin(), own.end());
}

// Faults the exports once let through: a distinct-knot count past its
// arrays, a curve solved to points that are not finite, and appends past
// INT32_MAX backed by one record.
void add_mended_rows(std::vector<Row>& rows) {
  const std::vector<Row> own = {
      row(F::reset_bsurf, on(H::kPlain), "distinct_count_past_arrays")
          .with(Rec::kDistinctOverflow)
          .answers(12),
      row(F::create_vsurf, no_id(), "distinct_count_past_arrays")
          .with(Rec::kDistinctOverflow)
          .answers(12, kClr),
      row(F::create_vcurve, no_id(), "distinct_count_past_arrays")
          .with(Rec::kDistinctOverflow)
          .answers(12, kClr),
      row(F::generate_solution, on(H::kCurve), "point_target_DBL_MAX")
          .after({Step::kHugeCurveTarget})
          .answers(3),
      row(F::generate_solution, made(), "knots_from_minus_1e308").after({Step::kWideKnotCurve}).answers(3),
      row(F::get_bcurve, on(H::kCurve), "after_point_target_DBL_MAX")
          .after({Step::kHugeCurveTarget, Step::kSolveCurve})
          .answers(20, kSen),
      row(F::get_bcurve, made(), "after_knots_from_minus_1e308")
          .after({Step::kWideKnotCurve, Step::kSolveMade})
          .answers(20, kSen),
      row(F::generate_solution, on(H::kCurve), "failed_stays_failed")
          .after({Step::kHugeCurveTarget, Step::kSolveCurve})
          .answers(3),
      row(F::add_pt_position_set_cst, made(), "total_past_INT32_MAX")
          .with(Rec::kAppendPastInt32)
          .after({Step::kPointSetOfOne})
          .answers(1, kNo, 1),
      row(F::add_pt_position_normal_set_cst, made(), "total_past_INT32_MAX")
          .with(Rec::kAppendPastInt32)
          .after({Step::kPointSetOfOneWithNormal})
          .answers(1, kNo, 0),
  };
  rows.insert(rows.end(), own.begin(), own.end());
}

std::vector<Row> all_rows() {
  std::vector<Row> rows;
  add_start_stop_rows(rows);
  add_creator_rows(rows);
  add_calculator_rows(rows);
  add_lookup_rows(rows);
  add_null_out_rows(rows);
  add_record_rows(rows);
  add_own_rows(rows);
  add_mended_rows(rows);
  return rows;
}

const std::vector<Row>& table() {
  static const std::vector<Row> rows = all_rows();
  return rows;
}

// ---------------------------------------------------------------------------
// Running a row
// ---------------------------------------------------------------------------

// What the steps made, for rows on made().
struct Made {
  int id = 0;
};

void run_step(Step step, const InterfaceFixture& f, Made& made) {
  switch (step) {
    case Step::kStopKernel:
      VK_terminate_kernel();
      return;
    case Step::kSolvePlain:
      VK_generate_solution(f.id(Held::kPlain));
      return;
    case Step::kSolveCurve:
      VK_generate_solution(f.id(Held::kCurve));
      return;
    case Step::kSolveInitPara:
      VK_generate_solution(f.id(Held::kInitPara));
      return;
    case Step::kSolveMade:
      VK_generate_solution(made.id);
      return;
    case Step::kHugeCurveTarget: {
      PointConstraint huge{1.5, 0.0};
      huge.term(VK_CST_POSITION, {std::numeric_limits<double>::max(), 0.0, 0.0});
      const VK_PT_CST_DATA_s record = huge.record();
      int id = 0;
      ASSERT_EQ(VK_add_pt_cst(f.id(Held::kCurve), &record, &id), VK_STATUS_OK);
      return;
    }
    case Step::kWideKnotCurve: {
      const std::vector<double> knots = {-1e308, 1.0};
      const std::vector<std::int32_t> multiplicities = {3, 3};
      const VK_BCURVE_DATA_s def =
          curve_record(2, 3, 2, knots.data(), multiplicities.data(), 2);
      ASSERT_EQ(VK_create_vcurve(&def, nullptr, &made.id), VK_STATUS_OK);
      const double ts[3] = {0.0, 0.5, 1.0};
      for (int k = 0; k < 3; ++k) {
        PointConstraint at{ts[k], 0.0};
        at.term(VK_CST_POSITION, {static_cast<double>(k), k == 1 ? 1.0 : 0.0, 0.0});
        const VK_PT_CST_DATA_s record = at.record();
        int id = 0;
        ASSERT_EQ(VK_add_pt_cst(made.id, &record, &id), VK_STATUS_OK);
      }
      return;
    }
    case Step::kAdvancedPointSet:
      ASSERT_EQ(VK_create_multi_pt_cst(f.id(Held::kAdvanced), 2, 2, &made.id), VK_STATUS_OK);
      return;
    case Step::kRectSide:
      made.id = f.rect_sides()[0];
      return;
    case Step::kRemovePressure:
      ASSERT_EQ(VK_remove_physical_force(f.id(Held::kPressure)), VK_STATUS_OK);
      return;
    case Step::kPointSetOfOne: {
      ASSERT_EQ(VK_create_multi_pt_cst(f.id(Held::kPlain), 1, 0, &made.id), VK_STATUS_OK);
      const VK_PT_POSITION_s point = set_point(Rec::kValid);
      ASSERT_EQ(VK_add_pt_position_set_cst(made.id, 1, &point), VK_STATUS_OK);
      return;
    }
    case Step::kPointSetOfOneWithNormal: {
      ASSERT_EQ(VK_create_multi_pt_cst(f.id(Held::kPlain), 0, 1, &made.id), VK_STATUS_OK);
      const VK_PT_POSITION_NORMAL_DATA_s point = set_point_with_normal(Rec::kValid);
      ASSERT_EQ(VK_add_pt_position_normal_set_cst(made.id, 1, &point), VK_STATUS_OK);
      return;
    }
  }
}

int resolve(const Target& t, const InterfaceFixture& f, const Made& made) {
  switch (t.from) {
    case Target::From::kHeld: return f.id(t.held);
    case Target::From::kMade: return made.id;
    case Target::From::kLiteral: return t.literal;
    case Target::From::kNone: break;
  }
  return 0;
}

std::string row_name(const ::testing::TestParamInfo<Row>& info) {
  std::string name = std::to_string(info.index) + "_" + export_of(info.param.fn).name + "_" +
                     info.param.label;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

// A failing row names itself by its test name; gtest need not dump it.
void PrintTo(const Row& r, std::ostream* os) { *os << export_of(r.fn).name << " " << r.label; }

class InterfaceTable : public ::testing::TestWithParam<Row> {};

TEST_P(InterfaceTable, AnswersAsTheHeaderSays) {
  const Row& r = GetParam();
  InterfaceFixture fixture;
  ASSERT_EQ(fixture.status(), VK_STATUS_OK);
  Made made;
  for (const Step step : r.before) {
    run_step(step, fixture, made);
    if (::testing::Test::HasFatalFailure()) return;
  }
  const Call call{fixture, resolve(r.target, fixture, made), r.rec, r.out};
  const Observed seen = export_of(r.fn).call(call);
  EXPECT_EQ(seen.code, r.code);
  EXPECT_EQ(static_cast<int>(seen.state), static_cast<int>(r.state))
      << "out-arguments: 0 none, 1 untouched, 2 cleared, 3 filled";
  if (!std::isnan(r.value)) {
    EXPECT_EQ(seen.value, r.value);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryExport, InterfaceTable, ::testing::ValuesIn(table()), row_name);

// Every export has its no-kernel row, and every export that takes an id
// has the rows of the four literal ids and of every held object.
TEST(InterfaceTableCoverage, EveryExportHasItsSharedRows) {
  std::array<std::vector<std::string>, kExportCount> labels;
  std::array<bool, kExportCount> takes_id{};
  for (const Row& r : table()) {
    const auto k = static_cast<std::size_t>(r.fn);
    labels[k].push_back(r.label);
    if (r.target.from != Target::From::kNone) takes_id[k] = true;
  }
  const std::vector<std::string> shared = {"no_kernel"};
  const std::vector<std::string> id_rows = {"id_0", "id_minus_1", "id_INT32_MIN", "id_INT32_MAX"};
  for (std::size_t k = 0; k < exports().size(); ++k) {
    EXPECT_EQ(static_cast<std::size_t>(exports()[k].fn), k) << exports()[k].name;
    std::vector<std::string> wanted = shared;
    if (takes_id[k]) {
      wanted.insert(wanted.end(), id_rows.begin(), id_rows.end());
      for (const Held h : kAllHeld) wanted.push_back(std::string("kind_") + held_name(h));
    }
    for (const std::string& label : wanted) {
      EXPECT_NE(std::find(labels[k].begin(), labels[k].end(), label), labels[k].end())
          << exports()[k].name << " has no row " << label;
    }
  }
}

}  // namespace

// Every double a caller hands the kernel in an input record, and every
// double a caller's callback gives back, set in turn to NaN, +inf and -inf
// on an otherwise valid call.  The call answers the record's code
// (VK_STATUS_EVAL_FAILED for a callback's value), a field the kernel does
// not read leaves the valid answer, and solving the object afterwards never
// answers success with a net that is not finite.  The rows are generated
// from one table of fields per record and the exports that take it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "curve_records.h"
#include "finite_solution.h"
#include "init_para_records.h"
#include "interface_rows.h"
#include "pelkor/pelkor_kernel.h"
#include "surface_records.h"

namespace {

using namespace pelkor_test;

constexpr double kInf = std::numeric_limits<double>::infinity();

// A field is poisoned with each of these in turn, so one field gives three rows. callback_rows
// also appends the name to the name of the row.
const std::vector<Value<double>> kPoisons = {
    {"NaN", std::numeric_limits<double>::quiet_NaN()}, {"PlusInf", kInf}, {"MinusInf", -kInf}};

// Preset in outputs, to see that a refused call leaves them alone.
constexpr double kSentinel = 12345.0;

// ---------------------------------------------------------------------------
// The caller's callbacks, poisoned on request
// ---------------------------------------------------------------------------

// Which value the callbacks give back poisoned: a component of the answer
// to one request bit, or the closest-param answer (kClosestParam).
constexpr int kClosestParam = -1;
// The poison that line_eval and line_closest_param read. In line_eval, component indexes the
// eight-slot answer buffer, so it must stay below the width of the answer: 3 in general, 8 for
// VK_CST_CURVATURE. For kClosestParam the component is not read, since that answer is a single
// parameter. Neither 0 nor -1 equals a single request bit, so with those values line_eval gives
// back valid answers.
struct CallbackPoison {
  int bit = 0;  // 0: nothing poisoned
  int component = 0;
  double value = 0.0;
};
// State shared between the rows and the two callbacks. callback_rows sets it between adding a
// constraint and solving, and SetUp clears it before each test, so a poison never reaches the rows
// that follow.
CallbackPoison g_poison;

// The scenes a callback draws, chosen by its first context integer.
enum Scene : std::int32_t {
  kPlainEdge = 0,     // (t, 0, 0.1) along the plain surface's edge v = 0
  kInteriorLine = 1,  // (2 + 6t, 2, 0) inside the self-parameterising RECT
};

// Every request bit the callbacks were asked for since the row began.
int g_requested = 0;

// Answers a request by packing one block per set bit, in rising bit order, with no gaps: position
// plus one further three-wide answer fills out[0..2] and out[3..5], while a curvature block takes
// eight values. The return value is 1 even when a component is poisoned, so the kernel can learn
// of the poison only from the values themselves.
std::int32_t line_eval(std::int32_t, const std::int32_t* ints, const char*,
                       const double* params, std::int32_t request, double* out) {
  g_requested |= request;
  const double t = params[0];
  int k = 0;
  for (int bit = VK_CST_POSITION; bit <= VK_CST_NEIGHBOR_TANGENT; bit <<= 1) {
    if ((request & bit) == 0) continue;
    // Cleared for each bit, so a request bit without a branch below, such as VK_CST_D1 or
    // VK_CST_D2, is answered with the zero vector, a valid derivative until it is poisoned.
    double value[8] = {};
    if (bit == VK_CST_POSITION) {
      const bool plain = ints[0] == kPlainEdge;
      value[0] = plain ? t : 2.0 + 6.0 * t;
      value[1] = plain ? 0.0 : 2.0;
      value[2] = plain ? 0.1 : 0.0;
    } else if (bit == VK_CST_TANGENT || bit == VK_CST_NEIGHBOR_TANGENT) {
      value[0] = 1.0;
    } else if (bit == VK_CST_CURVATURE) {
      // Normal, normal curvature 0, the caller's own slot, the direction
      // across the edge.
      value[2] = 1.0;
      // Slots 5 to 7 hold the direction across the edge, here (0, -1, 0); slots 0 to 2 hold the
      // normal (0, 0, 1), and slots 3 and 4 stay 0.
      value[6] = -1.0;
    } else if (bit == VK_CST_NORMAL || bit == VK_CST_D1_DIRECTION ||
               bit == VK_CST_D2_DIRECTION || bit == VK_CST_D3_DIRECTION) {
      value[2] = 1.0;
    }
    // Done after the valid answer is complete, so exactly one component differs from what an
    // unpoisoned run gives.
    if (bit == g_poison.bit) value[g_poison.component] = g_poison.value;
    // These widths must agree with the component counts in callback_rows, otherwise a poisoned
    // slot would not be copied out, or a slot would go untested.
    const int width = bit == VK_CST_CURVATURE ? 8 : 3;
    for (int i = 0; i < width; ++i) out[k++] = value[i];
  }
  return 1;
}

int g_closest_param_calls = 0;

// On the plain edge the position is (t, 0, 0.1), so the x coordinate is itself the parameter: the
// point (0.25, 0, 0.1) gives 0.25. That would be wrong for kInteriorLine, where x = 5 belongs to t
// = 0.5; the one feed that installs this callback uses the plain edge.
std::int32_t line_closest_param(std::int32_t, const std::int32_t*, const char*, const double*,
                                 const double point[3], double* out) {
  ++g_closest_param_calls;
  out[0] = g_poison.bit == kClosestParam ? g_poison.value : point[0];
  return 1;
}

// The valid row of the export, then every field poisoned in turn.
template <class R>
void cross(std::vector<Row>& rows, const Export<R>& e, const std::vector<Field<R>>& fields) {
  cross(rows, e, changes(fields, kPoisons));
}

// Adds the three energy weights of any record type. The caller's function w finds the weights
// inside the record and must return a reference into it, because the poison is written through
// that reference. The lambdas hold their own copy of w, as they run long after this function has
// returned.
template <class R>
void weights_fields(std::vector<Field<R>>& fields, std::function<VK_ENERGY_WEIGHTS_s&(R&)> w) {
  fields.push_back({"weights_first", [w](R& r) -> double& { return w(r).first; },
                    VK_STATUS_BAD_ENERGY_WEIGHTS});
  fields.push_back({"weights_second", [w](R& r) -> double& { return w(r).second; },
                    VK_STATUS_BAD_ENERGY_WEIGHTS});
  fields.push_back({"weights_third", [w](R& r) -> double& { return w(r).third; },
                    VK_STATUS_BAD_ENERGY_WEIGHTS});
}

// Crosses the surface definition with the export that creates a surface and the one that redefines
// an existing surface. Only the first takes energy weights, so the two exports get different field
// lists.
void surface_definition_rows(std::vector<Row>& rows) {
  std::vector<Field<SurfaceDefinition>> knots;
  // One field for each of the three knots. The definition must hold at least three knots in each
  // direction, as the accessor hands out the raw array.
  elements<SurfaceDefinition>(knots, "u_knots", 3,
                              [](SurfaceDefinition& r) { return r.def.u.knots.data(); },
                              VK_STATUS_BAD_BSPLINE);
  elements<SurfaceDefinition>(knots, "v_knots", 3,
                              [](SurfaceDefinition& r) { return r.def.v.knots.data(); },
                              VK_STATUS_BAD_BSPLINE);
  // A copy, so that the weights appended next stay out of the list used for reset_bsurf.
  std::vector<Field<SurfaceDefinition>> with_weights = knots;
  weights_fields<SurfaceDefinition>(
      with_weights, [](SurfaceDefinition& r) -> VK_ENERGY_WEIGHTS_s& { return r.weights; });
  const auto keep = [](SurfaceDefinition&) {};

  cross<SurfaceDefinition>(
      rows,
      {"create_vsurf", Owner::kNone, keep,
       [](Owners&, SurfaceDefinition& r, int* solved) {
         const VK_BSURF_DATA_s def = r.def.record();
         int id = 99;
         const int status = VK_create_vsurf(&def, &r.weights, &id);
         return created(status, id, solved);
       }},
      with_weights);
  cross<SurfaceDefinition>(rows,
                           {"reset_bsurf", Owner::kPlain, keep,
                            [](Owners& o, SurfaceDefinition& r, int* solved) {
                              const VK_BSURF_DATA_s def = r.def.record();
                              *solved = o.id(Owner::kPlain);
                              // The reset works on a surface that already exists, and its id is
                              // stored before the call, so the surface can be solved afterwards
                              // whether the new definition was taken or refused.
                              return VK_reset_bsurf(*solved, &def);
                            }},
                           knots);
}

void curve_definition_rows(std::vector<Row>& rows) {
  std::vector<Field<CurveDefinition>> fields;
  elements<CurveDefinition>(fields, "knots", 3,
                            [](CurveDefinition& r) { return r.def.knots.data(); },
                            VK_STATUS_BAD_BSPLINE);
  weights_fields<CurveDefinition>(
      fields, [](CurveDefinition& r) -> VK_ENERGY_WEIGHTS_s& { return r.weights; });
  // Both dimensions share one field list, since the knots and weights mean the same for a planar
  // and a spatial curve; only the build call differs.
  for (const int dimension : {2, 3}) {
    cross<CurveDefinition>(rows,
                           {"create_vcurve_dimension" + std::to_string(dimension), Owner::kNone,
                            [](CurveDefinition& r) {
                              // A clamped cubic with one inner knot. The multiplicities add up to
                              // 9, and 9 - 3 - 1 gives five control points. The three distinct
                              // knots also match the count of three given to the knot fields
                              // above, so a change here has to keep both in step.
                              r.def.degree = 3;
                              r.def.knots = {0.0, 0.5, 1.0};
                              r.def.mults = {4, 1, 4};
                            },
                            [dimension](Owners&, CurveDefinition& r, int* solved) {
                              int id = 99;
                              const int status =
                                  VK_create_vcurve(r.def.build(dimension), &r.weights, &id);
                              return created(status, id, solved);
                            }},
                           fields);
  }
}

// The record type follows from the member pointer, so one helper serves both settings structs.
// Every field made here expects VK_STATUS_BAD_SETTINGS; the weights that travel with the settings
// have their own code and come from weights_fields.
template <class S>
Field<Settings<S>> setting(const std::string& name, double S::*member) {
  return {name, [member](Settings<S>& r) -> double& { return r.s.*member; },
          VK_STATUS_BAD_SETTINGS};
}

void settings_rows(std::vector<Row>& rows) {
  std::vector<Field<Settings1>> first = {setting("tolerance", &VK_VSURF_SETTINGS_s::tolerance),
                                         setting("angle", &VK_VSURF_SETTINGS_s::angle)};
  weights_fields<Settings1>(first,
                            [](Settings1& r) -> VK_ENERGY_WEIGHTS_s& { return r.weights; });
  std::vector<Field<Settings2>> second = {
      setting("tolerance_min", &VK_VSURF_SETTINGS2_s::tolerance_min),
      setting("tolerance_max", &VK_VSURF_SETTINGS2_s::tolerance_max),
      setting("angle", &VK_VSURF_SETTINGS2_s::angle),
      setting("tolerance_third", &VK_VSURF_SETTINGS2_s::tolerance_third)};
  weights_fields<Settings2>(second,
                            [](Settings2& r) -> VK_ENERGY_WEIGHTS_s& { return r.weights; });
  settings_form_rows(rows, kFirstForm, changes(first, kPoisons));
  settings_form_rows(rows, kSecondForm, changes(second, kPoisons));
}

// Point constraints: a position term and the term of one more bit, every
// other term pointer set to a stray term the flags leave unread.
struct PointCase {
  PointConstraint point{0.5, 0.5};
  std::array<VK_CST_TERM_s, 8> strays{};

  // The result points into the strays of this object, so it can be used only while the PointCase
  // is alive and unmoved.
  VK_PT_CST_DATA_s record() {
    VK_PT_CST_DATA_s r = point.record();
    const VK_CST_TERM_s** slots[8] = {&r.position, &r.d1,           &r.d1_direction,
                                      &r.normal,   &r.d2,           &r.d2_direction,
                                      &r.d3,       &r.d3_direction};
    for (int s = 0; s < 8; ++s) {
      if (*slots[s] != nullptr) continue;
      strays[s] = VK_CST_TERM_s{1.0, {1.0, 0.0}, 1, {0.0, 0.0, 1.0}};
      *slots[s] = &strays[s];
    }
    return r;
  }
};

// Index s means the same term here, in kPointBitNames and in the slots of PointCase::record. A
// change of order in one needs the same change in the other two.
const int kPointBits[8] = {VK_CST_POSITION, VK_CST_D1,          VK_CST_D1_DIRECTION,
                           VK_CST_NORMAL,   VK_CST_D2,          VK_CST_D2_DIRECTION,
                           VK_CST_D3,       VK_CST_D3_DIRECTION};
const char* const kPointBitNames[8] = {"position", "d1",           "d1_direction",
                                       "normal",   "d2",           "d2_direction",
                                       "d3",       "d3_direction"};

// Position and normal are values at a point, so their terms carry a uv direction that is not read;
// the derivative terms are taken along one. point_constraint_rows chooses the expected code of
// uv_direction from this.
bool has_uv_direction(int bit) { return bit != VK_CST_POSITION && bit != VK_CST_NORMAL; }

// A valid term of a bit on a surface (geometric targets unit where the
// bit asks) or on a variational curve (derivatives along t).
void valid_term(PointConstraint& point, int bit, bool on_curve) {
  // Unit length, as 0.36 + 0.64 = 1, and the target (0.6, 0, 0.8) of the direction bits is unit
  // for the same reason. The D1 target (1, 0, 0.2) is about 1.02 long, which is valid because a
  // full derivative has no required length.
  const Vec2 uv{0.6, 0.8};
  switch (bit) {
    case VK_CST_POSITION:
      point.term(bit, on_curve ? Vec3{0.5, 0.5, 0.5} : Vec3{0.5, 0.5, plane_z(0.5, 0.5)});
      break;
    case VK_CST_D1:
      point.term(bit, {1.0, 0.0, 0.2}, 1.0, uv);
      break;
    case VK_CST_NORMAL:
      point.term(bit, {0.0, 0.0, 1.0});
      break;
    case VK_CST_D2:
    case VK_CST_D3:
      point.term(bit, {0.0, 0.0, 0.5}, 1.0, uv);
      break;
    default:  // the direction bits: unit targets
      point.term(bit, {0.6, 0.0, 0.8}, 1.0, uv);
      break;
  }
}

// The dimension serves twice: non-zero marks the owner as a curve, and its value is the number of
// target components that the curve reads.
struct PointOwner {
  const char* name;
  Owner owner;
  int dimension;  // 0 for a surface
};

// Builds one export per owner and bit, named after both. A surface takes all eight bits and a
// curve only position, D1, D2 and D3, which makes 3 * 8 + 2 * 4 = 32 exports. The fields that do
// not depend on the bit, such as u and v, are poisoned only in the position exports, to avoid
// repeating the same rows for each bit.
void point_constraint_rows(std::vector<Row>& rows) {
  const PointOwner owners[] = {{"plain", Owner::kPlain, 0},
                               {"advanced", Owner::kAdvanced, 0},
                               {"init_para", Owner::kInitPara, 0},
                               {"curve3", Owner::kCurve3, 3},
                               {"curve2", Owner::kCurve2, 2}};
  for (const PointOwner& target : owners) {
    const bool on_curve = target.dimension != 0;
    for (int b = 0; b < 8; ++b) {
      const int bit = kPointBits[b];
      const bool curve_bit = bit == VK_CST_POSITION || bit == VK_CST_D1 || bit == VK_CST_D2 ||
                             bit == VK_CST_D3;
      if (on_curve && !curve_bit) continue;
      std::vector<Field<PointCase>> fields;
      const auto term = [bit](PointCase& r) -> VK_CST_TERM_s& { return r.point.term_of(bit); };
      const std::string t;  // the export's name carries the bit
      if (bit == VK_CST_POSITION) {
        fields.push_back({"u", [](PointCase& r) -> double& { return r.point.u; },
                          VK_STATUS_BAD_CST_DATA});
        // A curve has the single parameter u, so a poisoned v must leave its valid answer
        // unchanged, while a surface has to refuse it.
        fields.push_back({"v", [](PointCase& r) -> double& { return r.point.v; },
                          on_curve ? VK_STATUS_OK : VK_STATUS_BAD_CST_DATA});
        // The terms of unset bits are never read.
        for (int s = 1; s < 8; ++s) {
          fields.push_back({std::string("stray_") + kPointBitNames[s] + "_target",
                            [s](PointCase& r) -> double& { return r.strays[s].target[0]; },
                            VK_STATUS_OK});
          fields.push_back({std::string("stray_") + kPointBitNames[s] + "_weight",
                            [s](PointCase& r) -> double& { return r.strays[s].weight; },
                            VK_STATUS_OK});
        }
      }
      // The same fault has two codes: a curve reports a bad weight as a bad parameter, a surface
      // as bad constraint data.
      fields.push_back({t + "weight", [term](PointCase& r) -> double& { return term(r).weight; },
                        on_curve ? VK_STATUS_BAD_CST_PARAMETER : VK_STATUS_BAD_CST_DATA});
      // Only a derivative term on a surface reads the direction. On a curve, and for position and
      // normal, the poison must go unnoticed and the call succeed.
      elements<PointCase>(fields, t + "uv_direction", 2,
                          [term](PointCase& r) { return term(r).uv_direction; },
                          has_uv_direction(bit) && !on_curve ? VK_STATUS_BAD_CST_DATA
                                                             : VK_STATUS_OK);
      for (int k = 0; k < 3; ++k) {
        // A curve of dimension 2 reads the first two target values only.
        const bool read = !on_curve || k < target.dimension;
        fields.push_back({t + "target" + std::to_string(k),
                          [term, k](PointCase& r) -> double& { return term(r).target[k]; },
                          read ? VK_STATUS_BAD_CST_DATA : VK_STATUS_OK});
      }
      const Owner owner = target.owner;
      cross<PointCase>(rows,
                       {std::string("add_pt_cst_") + target.name + "_" + kPointBitNames[b],
                        owner,
                        [bit, on_curve](PointCase& r) {
                          // Every constraint carries a position term, and another bit is tested as
                          // a second term beside it. The poison goes into the term of the tested
                          // bit only, so a refusal can be put down to that term.
                          valid_term(r.point, VK_CST_POSITION, on_curve);
                          if (bit != VK_CST_POSITION) valid_term(r.point, bit, on_curve);
                        },
                        [owner](Owners& o, PointCase& r, int* solved) {
                          const VK_PT_CST_DATA_s data = r.record();
                          *solved = o.id(owner);
                          // A start value that is neither a refused id nor the expected 0: the
                          // check below then shows that a refused call writes 0 to the id, not
                          // merely that it leaves it alone.
                          int id = 99;
                          const int status = VK_add_pt_cst(*solved, &data, &id);
                          if (status != VK_STATUS_OK) { EXPECT_EQ(0, id); }
                          return status;
                        }},
                       fields);
    }
  }
}

// Point sets: a valid point, then the one whose fields are poisoned; a
// refused append leaves the set as it was.
template <class P>
struct SetCase {
  // The lead is always valid and stands before the poisoned point. A kernel that stored points
  // while checking them would already have kept the lead when it met the bad one.
  P lead{};
  P point{};
};

// Adds the two counts so that one check serves both kinds of set: the sum has to grow by one for
// each appended point, with or without a normal. The counts start at -1, so a getter that writes
// nothing cannot pass for an empty set.
int points_held(int set) {
  int positions = -1;
  int normals = -1;
  EXPECT_EQ(VK_STATUS_OK, VK_get_num_of_pts_from_multi_pt_cst(set, &positions, &normals));
  return positions + normals;
}

// Appends both points in one call and checks that the call is all or nothing. A set holding 3
// points must hold 5 after success and still 3 after a refusal, not 4. The add argument selects
// the export, and its point type has to match that of the SetCase.
template <class P>
int append(int set, int (*add)(int, int, const P*), SetCase<P>& r) {
  const P points[2] = {r.lead, r.point};
  const int before = points_held(set);
  const int status = add(set, 2, points);
  EXPECT_EQ(status == VK_STATUS_OK ? before + 2 : before, points_held(set));
  return status;
}

// The function at finds the position inside either point record, so the same six members serve
// sets with and without normals. Only the weight has a code chosen by the caller, because whether
// it is read depends on the surface.
template <class P>
void position_fields(std::vector<Field<SetCase<P>>>& fields,
                     std::function<VK_PT_POSITION_s&(SetCase<P>&)> at, int weight_code) {
  const std::pair<const char*, double VK_PT_POSITION_s::*> members[] = {
      {"weight", &VK_PT_POSITION_s::weight}, {"u", &VK_PT_POSITION_s::u},
      {"v", &VK_PT_POSITION_s::v},           {"x", &VK_PT_POSITION_s::x},
      {"y", &VK_PT_POSITION_s::y},           {"z", &VK_PT_POSITION_s::z}};
  for (const auto& m : members) {
    // Copied out of the array entry because the lambda outlives the members array, which is gone
    // once this function returns.
    const auto member = m.second;
    fields.push_back({m.first, [at, member](SetCase<P>& r) -> double& { return at(r).*member; },
                      member == &VK_PT_POSITION_s::weight ? weight_code : VK_STATUS_BAD_CST_DATA});
  }
}

VK_PT_POSITION_s set_point(double u, double v) {
  VK_PT_POSITION_s p = point_position(u, v, {u, v, plane_z(u, v)});
  p.interior = 1;  // read by the self-parameterising surface only
  return p;
}

// Makes rows for both set exports on each kind of surface, then for the removal of a point. The
// exports act on a set, while the object solved afterwards is the surface that owns it, so each
// call handles two ids.
void point_set_rows(std::vector<Row>& rows) {
  using Positions = SetCase<VK_PT_POSITION_s>;
  using Normals = SetCase<VK_PT_POSITION_NORMAL_DATA_s>;
  for (const auto& target : kSurfaces) {
    const Owner owner = set_on(target.second);
    // Only a plain surface reads the weights; an advanced one the tolerance
    // class instead.
    const int weight_code =
        target.second == Owner::kPlain ? VK_STATUS_BAD_CST_DATA : VK_STATUS_OK;
    std::vector<Field<Positions>> position_only;
    position_fields<VK_PT_POSITION_s>(
        position_only, [](Positions& r) -> VK_PT_POSITION_s& { return r.point; }, weight_code);
    std::vector<Field<Normals>> with_normal;
    position_fields<VK_PT_POSITION_NORMAL_DATA_s>(
        with_normal, [](Normals& r) -> VK_PT_POSITION_s& { return r.point.position; },
        weight_code);
    // The weight of the normal follows the same rule as that of the position, whereas the normal
    // itself is read by every surface and a poisoned component is refused.
    with_normal.push_back({"normal_weight",
                           [](Normals& r) -> double& { return r.point.normal_weight; },
                           weight_code});
    elements<Normals>(with_normal, "normal", 3, [](Normals& r) { return r.point.normal; },
                      VK_STATUS_BAD_CST_DATA);
    cross<Positions>(rows,
                     {std::string("add_pt_position_set_cst_") + target.first, owner,
                      [](Positions& r) {
                        r.lead = set_point(0.3, 0.3);
                        r.point = set_point(0.5, 0.6);
                      },
                      [owner](Owners& o, Positions& r, int* solved) {
                        *solved = o.id(solved_owner(owner));
                        return append(o.id(owner), VK_add_pt_position_set_cst, r);
                      }},
                     position_only);
    cross<Normals>(rows,
                   {std::string("add_pt_position_normal_set_cst_") + target.first, owner,
                    [](Normals& r) {
                      for (VK_PT_POSITION_NORMAL_DATA_s* p : {&r.lead, &r.point}) {
                        *p = VK_PT_POSITION_NORMAL_DATA_s{};
                        p->normal_weight = 1.0;
                        p->normal[2] = 1.0;
                      }
                      // Must follow the loop, which clears each whole record before setting the
                      // normal to (0, 0, 1); positions set earlier would be lost.
                      r.lead.position = set_point(0.3, 0.3);
                      r.point.position = set_point(0.5, 0.6);
                    },
                    [owner](Owners& o, Normals& r, int* solved) {
                      *solved = o.id(solved_owner(owner));
                      return append(o.id(owner), VK_add_pt_position_normal_set_cst, r);
                    }},
                   with_normal);
  }

  // A removal's target matches no point when it is not finite.
  struct Xyz {
    double xyz[3] = {0.5, 0.6, 0.0};
  };
  std::vector<Field<Xyz>> xyz;
  elements<Xyz>(xyz, "xyz", 3, [](Xyz& r) { return r.xyz; }, VK_STATUS_BAD_CST_DATA);
  cross<Xyz>(rows,
             {"remove_pt_from_multi_pt_cst", Owner::kPlainSet,
              [](Xyz& r) { r.xyz[2] = plane_z(0.5, 0.6); },
              [](Owners& o, Xyz& r, int* solved) {
                const int set = o.id(Owner::kPlainSet);
                const VK_PT_POSITION_s p = set_point(0.5, 0.6);
                // The point is added here so that the removal has something to find. When a
                // poisoned target is refused, the point remains in the set and takes part in the
                // solution that follows.
                EXPECT_EQ(VK_STATUS_OK, VK_add_pt_position_set_cst(set, 1, &p));
                *solved = o.id(Owner::kPlain);
                return VK_remove_pt_from_multi_pt_cst(set, r.xyz);
              }},
             xyz);
}

// Curve constraints: the interval, the uv curve, the position term's
// weight and 3-D target curve, and a stray term no flag bit asks for.
struct CurveCase {
  // Owns the curve record together with the one stray term that fills all its empty term slots.
  // The pointer given by data() leads into this object, which therefore has to outlive the kernel
  // call.
  CurveRecord record;
  VK_CURVE_CST_TERM_s stray{1.0, VK_TERM_SOURCE_GLOBAL, nullptr, nullptr};

  const VK_CURVE_CST_DATA_s* data() {
    // Called for its effect on record.record, whose null slots the loop then fills. The order
    // matters: the slots have to be in their final state before the empty ones are recognised.
    record.data();
    for (const VK_CURVE_CST_TERM_s*& term : record.record.terms)
      if (term == nullptr) term = &stray;
    return &record.record;
  }
};

double& position_weight(CurveCase& r) { return r.record.term_of(VK_CST_POSITION).weight; }

// Where the position term takes its target from: a 3-D curve in the record, a callback of that
// term alone, or a callback of the whole constraint that the term refers to.
enum class CurveSource { kTargetCurve, kOwnCallback, kSharedCallback };

// Sets up the basic constraint first and then, for the two callback sources, replaces the source
// of its position term. Both forms describe the same geometry for the interior line: it runs from
// (2, 2, 0) to (8, 2, 0), and line_eval gives 2 + 6t, which is 2 at t = 0 and 8 at t = 1.
void make_curve(CurveCase& r, CurveSource source, bool self_parameterising) {
  if (self_parameterising) {
    // Kind 3 reads no uv curve: one is given anyway, to be poisoned.
    line(r.record, {2.0, 2.0, 0.0}, {8.0, 2.0, 0.0}).interior(1).uv_segment({0, 0}, {1, 0});
  } else {
    plain_edge(r.record);
  }
  // Reaches line_eval as ints[0] and has to match the shape chosen above, or the callback would
  // describe a curve other than the constraint's.
  const std::int32_t scene = self_parameterising ? kInteriorLine : kPlainEdge;
  if (source == CurveSource::kOwnCallback)
    r.record.own_callback(VK_CST_POSITION, line_eval, {scene}, {0}, 1.0);
  if (source == CurveSource::kSharedCallback)
    r.record.shared_callback(VK_CST_POSITION, line_eval, {scene}, {0})
        .shared_term(VK_CST_POSITION, 1.0);
}

// Crosses four calls with three sources of the position target, twelve exports in all. Three calls
// add a constraint to a surface and the fourth modifies an existing one, which also has to survive
// a refusal unchanged.
void curve_constraint_rows(std::vector<Row>& rows) {
  struct Target {
    const char* name;
    Owner owner;
  };
  const Target targets[] = {{"add_curve_cst_plain", Owner::kPlain},
                            {"add_curve_cst_advanced", Owner::kAdvanced},
                            {"add_curve_cst_init_para", Owner::kInitPara},
                            {"modify_curve_cst_plain", Owner::kCurveCst}};
  const std::pair<const char*, CurveSource> sources[] = {
      {"target_curve", CurveSource::kTargetCurve},
      {"own_callback", CurveSource::kOwnCallback},
      {"shared_callback", CurveSource::kSharedCallback}};
  for (const Target& target : targets) {
    const bool k3 = target.owner == Owner::kInitPara;
    for (const auto& from : sources) {
      const CurveSource source = from.second;
      std::vector<Field<CurveCase>> fields;
      fields.push_back({"position_weight", position_weight, VK_STATUS_BAD_CST_PARAMETER});
      fields.push_back({"stray_weight", [](CurveCase& r) -> double& { return r.stray.weight; },
                        VK_STATUS_OK});
      // The interval and the curves are poisoned only here. The rows with a callback vary the two
      // weights, and the poisoned answers of the callback itself are left to callback_rows.
      if (source == CurveSource::kTargetCurve) {
        fields.push_back({"t0", [](CurveCase& r) -> double& { return r.record.t0; },
                          VK_STATUS_BAD_BSPLINE});
        fields.push_back({"t1", [](CurveCase& r) -> double& { return r.record.t1; },
                          VK_STATUS_BAD_BSPLINE});
        const int uv_code = k3 ? VK_STATUS_OK : VK_STATUS_BAD_BSPLINE;
        // The counts follow from straight segments: two knots and two end points, so four values
        // for the uv curve and six for the 3-D target. A different shape in make_curve needs other
        // counts.
        elements<CurveCase>(fields, "uv_knots", 2,
                            [](CurveCase& r) { return r.record.uv.knots.data(); }, uv_code);
        elements<CurveCase>(fields, "uv_points", 4,
                            [](CurveCase& r) { return r.record.uv.points.data(); }, uv_code);
        const auto curve = [](CurveCase& r) -> CurveRecord::Curve& {
          return r.record.term_of(VK_CST_POSITION).curve;
        };
        elements<CurveCase>(fields, "target_knots", 2,
                            [curve](CurveCase& r) { return curve(r).knots.data(); },
                            VK_STATUS_BAD_CST_PARAMETER);
        elements<CurveCase>(fields, "target_points", 6,
                            [curve](CurveCase& r) { return curve(r).points.data(); },
                            VK_STATUS_BAD_CST_PARAMETER);
      }
      const Owner owner = target.owner;
      cross<CurveCase>(
          rows,
          {std::string(target.name) + "_" + from.first, owner,
           [source, k3](CurveCase& r) { make_curve(r, source, k3); },
           [owner](Owners& o, CurveCase& r, int* solved) {
             *solved = o.id(solved_owner(owner));
             // A refused modification must leave the constraint as it was, which is checked
             // through its interval, still 0 to 1. The sentinels show that the getter really wrote
             // both values, and the getter has to succeed after a refusal too.
             if (owner == Owner::kCurveCst) {
               const int id = o.id(owner);
               const int status = VK_modify_curve_cst(id, r.data());
               double interval[2] = {kSentinel, kSentinel};
               EXPECT_EQ(VK_STATUS_OK, VK_get_interval_from_curve_cst(id, interval));
               if (status != VK_STATUS_OK) {
                 EXPECT_EQ(0.0, interval[0]);
                 EXPECT_EQ(1.0, interval[1]);
               }
               return status;
             }
             int id = 99;
             const int status = VK_add_curve_cst(*solved, r.data(), &id);
             if (status != VK_STATUS_OK) { EXPECT_EQ(0, id); }
             return status;
           }},
          fields);
    }
  }
}

// Area pressures of both modes: the fields of the other mode are not read.
void pressure_rows(std::vector<Row>& rows) {
  using P = VK_AREA_PRESSURE_DATA_s;
  const auto field = [](const char* name, double P::*member, int expected) {
    return Field<P>{name, [member](P& r) -> double& { return r.*member; }, expected};
  };
  for (const int mode : {0, 1}) {
    // Mode 0 reads the rectangle and not the fraction, mode 1 the reverse. A poisoned u_min is
    // thus refused with VK_STATUS_BAD_FORCE in mode 0 and passes in mode 1, while the magnitude
    // and direction are read in both.
    const int rectangle = mode == 0 ? VK_STATUS_BAD_FORCE : VK_STATUS_OK;
    std::vector<Field<P>> fields = {
        field("magnitude", &P::magnitude, VK_STATUS_BAD_FORCE),
        field("u_min", &P::u_min, rectangle),
        field("v_min", &P::v_min, rectangle),
        field("u_max", &P::u_max, rectangle),
        field("v_max", &P::v_max, rectangle),
        field("fraction", &P::fraction, mode == 0 ? VK_STATUS_OK : VK_STATUS_BAD_FORCE)};
    // The length of a vector with a NaN or infinite component is itself NaN or infinite, never 1,
    // so the unit check is the one that answers.
    elements<P>(fields, "direction", 3, [](P& r) { return r.direction; }, VK_STATUS_NOT_UNIT);
    for (const auto& target : kSurfaces) {
      const Owner owner = target.second;
      cross<P>(rows,
               {std::string("add_area_pressure_mode") + std::to_string(mode) + "_" +
                    target.first,
                owner,
                [mode](P& r) {
                  r = mode == 0 ? pressure_rectangle(0.25, 0.25, 0.75, 0.75, 0.5)
                                : pressure_centred(0.5, 0.5);
                },
                [owner](Owners& o, P& r, int* solved) {
                  *solved = o.id(owner);
                  int id = 77;
                  const int status = VK_add_area_pressure(*solved, &r, &id);
                  // Unlike the constraint calls, which set the id to 0 on refusal, this export is
                  // expected to leave the caller's value untouched.
                  if (status != VK_STATUS_OK) { EXPECT_EQ(77, id); }
                  return status;
                }},
               fields);
    }
  }
}

// ---------------------------------------------------------------------------
// Callback answers
// ---------------------------------------------------------------------------

// What a solution answers when one answer of a callback is poisoned: a
// failed projection leaves the sample at its own parameter, and a plain
// surface whose curvature enforcement fails solves with the coupled
// conditions instead; every other poisoned answer fails the solution.
int poisoned_answer(Owner owner, int bit) {
  if (bit == kClosestParam) return VK_STATUS_OK;
  if (bit == VK_CST_CURVATURE && owner == Owner::kPlain) return VK_STATUS_OK;
  return VK_STATUS_EVAL_FAILED;
}

// A curve constraint fed by a poisoning callback is added to an owner and
// the owner solved: the answer of poisoned_answer, never a net that is not
// finite.
void callback_rows(std::vector<Row>& rows) {
  // For position the extras are 0, because make_curve already installs that callback. Any other
  // request bit to be poisoned must also appear in extras, or no term would ask for it. The
  // curvature feed adds the normal as well.
  struct Feed {
    const char* name;
    Owner owner;
    CurveSource source;
    int bit;     // the poisoned answer
    int extras;  // bits of further terms, each from its own callback
  };
  const Feed feeds[] = {
      {"plain_own_position", Owner::kPlain, CurveSource::kOwnCallback, VK_CST_POSITION, 0},
      {"plain_shared_position", Owner::kPlain, CurveSource::kSharedCallback, VK_CST_POSITION, 0},
      {"plain_own_normal", Owner::kPlain, CurveSource::kOwnCallback, VK_CST_NORMAL,
       VK_CST_NORMAL},
      {"plain_own_d1", Owner::kPlain, CurveSource::kOwnCallback, VK_CST_D1, VK_CST_D1},
      {"plain_own_d1_direction", Owner::kPlain, CurveSource::kOwnCallback, VK_CST_D1_DIRECTION,
       VK_CST_D1_DIRECTION},
      {"plain_own_d2", Owner::kPlain, CurveSource::kOwnCallback, VK_CST_D2, VK_CST_D2},
      {"plain_own_curvature", Owner::kPlain, CurveSource::kOwnCallback, VK_CST_CURVATURE,
       VK_CST_NORMAL | VK_CST_CURVATURE},
      {"advanced_own_position", Owner::kAdvanced, CurveSource::kOwnCallback, VK_CST_POSITION, 0},
      {"advanced_closest_param", Owner::kAdvanced, CurveSource::kOwnCallback, kClosestParam, 0},
      {"init_para_own_position", Owner::kInitPara, CurveSource::kOwnCallback, VK_CST_POSITION,
       0},
      {"init_para_own_normal", Owner::kInitPara, CurveSource::kOwnCallback, VK_CST_NORMAL,
       VK_CST_NORMAL},
  };
  for (const Feed& feed : feeds) {
    // One row per component and poison: nine for a three-wide answer, 24 for the curvature block
    // and three for the closest parameter. With the eleven feeds above that makes 9 * 9 + 24 + 3 =
    // 108 rows.
    const int components =
        feed.bit == kClosestParam ? 1 : feed.bit == VK_CST_CURVATURE ? 8 : 3;
    for (int k = 0; k < components; ++k) {
      for (const Value<double>& p : kPoisons) {
        // Pushed directly instead of through cross, since the poison goes into g_poison and not
        // into a record field. The lambda copies feed, k and p, because the feeds array and the
        // loop variables no longer exist when the row runs.
        rows.push_back(
            {std::string("callback_") + feed.name + std::to_string(k) + "_" + p.name,
             [feed, k, p](Owners& o, int* solved) {
               *solved = o.id(feed.owner);
               CurveCase r;
               make_curve(r, feed.source, feed.owner == Owner::kInitPara);
               // Takes away the uv curve that make_curve supplies for the poisoning rows, so here
               // the self-parameterising surface gets the constraint without one.
               if (feed.owner == Owner::kInitPara) r.record.no_uv_curve();
               if (feed.bit == kClosestParam) r.record.closest_param(line_closest_param);
               const std::int32_t scene =
                   feed.owner == Owner::kInitPara ? kInteriorLine : kPlainEdge;
               // Starts after position, whose callback is already in place, and gives each extra
               // bit a callback of its own with the same scene.
               for (int bit = VK_CST_D1; bit <= VK_CST_D3_DIRECTION; bit <<= 1) {
                 if ((feed.extras & bit) != 0)
                   r.record.own_callback(bit, line_eval, {scene}, {0}, 0.5);
               }
               int id = 0;
               EXPECT_EQ(VK_STATUS_OK, VK_add_curve_cst(*solved, r.data(), &id));
               // Set only after the constraint was added with success, so any callback call during
               // the add still gets valid answers and the failure belongs to the solution. The
               // counters are cleared here as well, so that they count only what the solution asks
               // for.
               g_poison = CallbackPoison{feed.bit, k, p.value};
               g_closest_param_calls = 0;
               g_requested = 0;
               const int status = VK_generate_solution(*solved);
               // Guards against a row that passes because the kernel never asked for the poisoned
               // answer. kClosestParam is -1, which has every bit set and would match any request,
               // so bit 1 is tested in its place.
               EXPECT_NE(0, g_requested & (feed.bit == kClosestParam ? 1 : feed.bit));
               // The expected status of this feed is success, which would prove nothing if the
               // projection had never been called.
               if (feed.bit == kClosestParam) { EXPECT_GT(g_closest_param_calls, 0); }
               return status;
             },
             poisoned_answer(feed.owner, feed.bit)});
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Derivative calculators: arrays, not records, but doubles all the same
// ---------------------------------------------------------------------------

struct CalcInputs {
  // The valid inputs: d and T have unit length, as 0.36 + 0.64 = 1, and the first two rows of s
  // are the x and y axes, whose cross product (0, 0, 1) gives a well-defined normal.
  double d[2] = {0.6, 0.8};
  double T[3] = {0.6, 0.8, 0.0};
  double s[7][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0.5}, {0, 0, 1}, {0, 0, 2}, {0, 0, 3}};
};

// An answer of 0 carries the poison into the output; any other leaves the
// output as preset.
int calculated(int status, const double* out, int count, bool poisoned) {
  // Compares all outputs with two outcomes. On success they must be finite exactly when the input
  // was, and one bad component is enough to count as not finite. On refusal each must still equal
  // the sentinel, which an exact comparison can tell because nothing was computed from it.
  bool finite = true;
  bool preset = true;
  for (int i = 0; i < count; ++i) {
    finite = finite && std::isfinite(out[i]);
    preset = preset && out[i] == kSentinel;
  }
  if (status == VK_STATUS_OK) { EXPECT_EQ(!poisoned, finite); }
  if (status != VK_STATUS_OK) { EXPECT_TRUE(preset); }
  return status;
}

// Looks at d and all seven derivatives, also those a given calculator does not read, so the field
// lists may poison only derivatives that are read. T is left out because the answer matters only
// on success, and a poisoned T is expected to be refused.
bool any_poisoned(const CalcInputs& r) {
  for (int i = 0; i < 2; ++i)
    if (!std::isfinite(r.d[i])) return true;
  for (int i = 0; i < 7; ++i)
    for (int c = 0; c < 3; ++c)
      if (!std::isfinite(r.s[i][c])) return true;
  return false;
}

void calculator_rows(std::vector<Row>& rows) {
  const auto keep = [](CalcInputs&) {};
  struct Calc {
    const char* name;
    int derivatives;  // how many of s[] it reads
    std::function<int(CalcInputs&, double*)> call;
  };
  const Calc calcs[] = {
      {"Calc_C1_dd", 2,
       [](CalcInputs& r, double* out) { return VK_Calc_C1_dd(r.d, r.s[0], r.s[1], out); }},
      {"Calc_C2_dd", 3,
       [](CalcInputs& r, double* out) {
         return VK_Calc_C2_dd(r.d, r.s[0], r.s[1], r.s[2], out);
       }},
      {"Calc_C3_dd", 4,
       [](CalcInputs& r, double* out) {
         return VK_Calc_C3_dd(r.d, r.s[0], r.s[1], r.s[2], r.s[3], out);
       }},
  };
  // A poisoned direction fails the unit check, while a poisoned derivative is carried into the
  // result with status 0. Calc_C1_dd has 2 + 2 * 3 = 8 fields and so 24 poisoned rows; Calc_C3_dd
  // has 14 fields and 42.
  for (const Calc& c : calcs) {
    std::vector<Field<CalcInputs>> fields;
    elements<CalcInputs>(fields, "d", 2, [](CalcInputs& r) { return r.d; }, VK_STATUS_NOT_UNIT);
    for (int i = 0; i < c.derivatives; ++i)
      elements<CalcInputs>(fields, "S" + std::to_string(i) + "_", 3,
                           [i](CalcInputs& r) { return r.s[i]; }, VK_STATUS_OK);
    // The row keeps its own copy of the function, as calcs is local and gone by the time the tests
    // run.
    const auto call = c.call;
    cross<CalcInputs>(rows,
                      {c.name, Owner::kNone, keep,
                       [call](Owners&, CalcInputs& r, int* solved) {
                         *solved = 0;
                         double out[3] = {kSentinel, kSentinel, kSentinel};
                         return calculated(call(r, out), out, 3, any_poisoned(r));
                       }},
                      fields);
  }

  // The curvature calculators refuse a direction, tangent or first
  // derivative that is not finite as degenerate (no normal); second
  // derivatives pass through to the curvature.
  std::vector<Field<CalcInputs>> derivatives;
  for (const int i : {0, 1})
    elements<CalcInputs>(derivatives, "S" + std::to_string(i) + "_", 3,
                         [i](CalcInputs& r) { return r.s[i]; }, VK_STATUS_DEGENERATE);
  for (const int i : {3, 4, 5})
    elements<CalcInputs>(derivatives, "S" + std::to_string(i) + "_", 3,
                         [i](CalcInputs& r) { return r.s[i]; }, VK_STATUS_OK);
  // Each list extends the shared derivatives by the one direction input its calculator takes, d in
  // parameter space or T as a tangent. The other input is not passed, so poisoning it would test
  // nothing.
  std::vector<Field<CalcInputs>> d_only = derivatives;
  elements<CalcInputs>(d_only, "d", 2, [](CalcInputs& r) { return r.d; }, VK_STATUS_DEGENERATE);
  std::vector<Field<CalcInputs>> t_only = derivatives;
  elements<CalcInputs>(t_only, "T", 3, [](CalcInputs& r) { return r.T; }, VK_STATUS_DEGENERATE);
  using Curvature = int (*)(const double*, const double*, const double*, const double*,
                            const double*, const double*, double*, double*, double*);
  struct CurvatureCalc {
    const char* name;
    Curvature fn;
    bool from_tangent;
    // Refers to d_only or t_only, so those vectors must stay alive until the loop below has built
    // the rows.
    const std::vector<Field<CalcInputs>>& fields;
  };
  const CurvatureCalc curvatures[] = {
      {"Calc_perpendicular_curvature", VK_Calc_perpendicular_curvature, false, d_only},
      {"Calc_perpendicular_curvature2", VK_Calc_perpendicular_curvature2, true, t_only}};
  for (const CurvatureCalc& c : curvatures) {
    const Curvature fn = c.fn;
    const bool from_tangent = c.from_tangent;
    cross<CalcInputs>(rows,
                      {c.name, Owner::kNone, keep,
                       [fn, from_tangent](Owners&, CalcInputs& r, int* solved) {
                         *solved = 0;
                         double out[7];
                         std::fill(out, out + 7, kSentinel);
                         // The derivatives are not passed in index order: s[4], s[3] and s[5] hand
                         // over (0, 0, 1), (0, 0, 0.5) and (0, 0, 2). The three outputs start at
                         // slots 0, 3 and 4 of one array, so a single check covers all seven
                         // values.
                         const int status = fn(from_tangent ? r.T : r.d, r.s[0], r.s[1], r.s[4],
                                               r.s[3], r.s[5], out, out + 3, out + 4);
                         return calculated(status, out, 7, any_poisoned(r));
                       }},
                      c.fields);
  }
}

// Built once, on first use, and then shared by the test body, the parameter range and the name
// generator. A test knows its row only by index, so all three have to see the same rows in the
// same order.
const std::vector<Row>& table() {
  static const std::vector<Row> rows =
      rows_of({surface_definition_rows, curve_definition_rows, settings_rows,
               point_constraint_rows, point_set_rows, curve_constraint_rows, pressure_rows,
               callback_rows, calculator_rows});
  return rows;
}

class NonFiniteInput : public ::testing::TestWithParam<std::size_t> {
 protected:
  // Rows of curve_constraint_rows use line_eval too and expect valid answers, so a poison left by
  // an earlier callback row must be gone before the next test starts.
  void SetUp() override { g_poison = CallbackPoison{}; }
};

TEST_P(NonFiniteInput, AnswersTheCodeAndNeverSolvesToANonFiniteNet) {
  const Row& row = table()[GetParam()];
  run_row(row);
}

// One test per index of the table, so a new field or export becomes a new test without any change
// here.
INSTANTIATE_TEST_SUITE_P(EveryField, NonFiniteInput,
                         ::testing::Range<std::size_t>(0, table().size()), RowName{table()});

}  // namespace

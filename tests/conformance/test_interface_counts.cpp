// Hostile counts and null pointers through the interface.  -1 and
// INT32_MIN in every count and capacity of every export, INT32_MAX where it
// would pass as a size, and appends whose total passes INT32_MAX, each
// backed by a one-record array: the record's code, or VK_STATUS_NO_MEMORY
// for a total beyond int, before any record past the first is read.  Then
// every pointer argument and every array inside an input record, null in
// turn: the code of the header's null-pointer table, and nothing written
// through the other pointers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "curve_records.h"
#include "init_para_records.h"
#include "interface_rows.h"
#include "pelkor/pelkor_kernel.h"
#include "surface_records.h"

namespace {

using namespace pelkor_test;

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
// Kept apart from kHuge because some counts answer INT32_MAX with another code: a capacity or an
// append refuses a negative as bad data but reports INT32_MAX as VK_STATUS_NO_MEMORY. Such callers
// pass the two lists to changes separately, while counts joins them under one code.
const std::vector<Value<std::int32_t>> kNegative = {{"Minus1", -1}, {"Int32Min", kMin}};
const std::vector<Value<std::int32_t>> kHuge = {{"Int32Max", kMax}};

// Preset in outputs, to see that a refused call writes nothing there.
constexpr int kSentinelInt = 4242;
// Compared with EXPECT_EQ, so exactly and without a tolerance; 12345.0 has an exact double
// representation, and any other value written over it shows.
constexpr double kSentinel = 12345.0;

// The accessor of a field returns a reference into the row's own record, so one description of a
// field serves for each hostile value written to it.
template <class R>
using IntField = Field<R, std::int32_t>;

// Every count field -1, INT32_MIN and INT32_MAX, all answering one code.
template <class R>
std::vector<Change<R>> counts(const std::vector<IntField<R>>& fields) {
  // The negatives come first and INT32_MAX last, each field keeping the single code it was given.
  // Use this only where the interface answers both alike; otherwise call changes once per list
  // with its own code, as capacity_rows does.
  std::vector<Change<R>> all = changes(fields, kNegative);
  const std::vector<Change<R>> huge = changes(fields, kHuge);
  all.insert(all.end(), huge.begin(), huge.end());
  return all;
}

// Copies more onto the end of all, so the source list can be reused for another call afterwards.
template <class R>
void append_to(std::vector<Change<R>>& all, const std::vector<Change<R>>& more) {
  all.insert(all.end(), more.begin(), more.end());
}

// ---------------------------------------------------------------------------
// Knot blocks: surface and curve definitions, uv and target curves
// ---------------------------------------------------------------------------

// The counts and arrays of a curve record built into rec, answering code.
template <class R>
void bcurve_changes(std::vector<Change<R>>& all, const std::string& prefix,
                    std::function<VK_BCURVE_DATA_s&(R&)> rec, int code, bool has_points) {
  // Each accessor captures rec by value, because the changes are run from the table long after
  // this function has returned. The record's multiplicities pointer is to const, so the const_cast
  // writes through to the storage behind it. That storage must itself be writable and hold at
  // least two entries, since entries 0 and 1 are both changed.
  const std::vector<IntField<R>> fields = {
      {prefix + "degree", [rec](R& r) -> std::int32_t& { return rec(r).degree; }, code},
      {prefix + "count", [rec](R& r) -> std::int32_t& { return rec(r).count; }, code},
      {prefix + "distinct_count", [rec](R& r) -> std::int32_t& { return rec(r).distinct_count; },
       code},
      {prefix + "dimension", [rec](R& r) -> std::int32_t& { return rec(r).dimension; }, code},
      {prefix + "multiplicity0",
       [rec](R& r) -> std::int32_t& { return const_cast<std::int32_t&>(rec(r).multiplicities[0]); },
       code},
      {prefix + "multiplicity1",
       [rec](R& r) -> std::int32_t& { return const_cast<std::int32_t&>(rec(r).multiplicities[1]); },
       code}};
  // Six fields with three values each give 18 changes, and the null arrays below add two, or three
  // with control points.
  append_to(all, counts(fields));
  all.push_back({prefix + "knots_null", [rec](R& r) { rec(r).knots = nullptr; }, code});
  all.push_back(
      {prefix + "multiplicities_null", [rec](R& r) { rec(r).multiplicities = nullptr; }, code});
  // Uv and target curves pass true. The definition given to VK_create_vcurve passes false, so null
  // control points make no row there.
  if (has_points) {
    all.push_back(
        {prefix + "control_points_null", [rec](R& r) { rec(r).control_points = nullptr; }, code});
  }
}

// A plain surface's definition as passed: the record, or null, and the
// out-id, or null.
struct SurfaceCall {
  // Default member initialisers run in declaration order, so source has to stay above def, which
  // is taken from it. The multiplicity rows write to source after def exists, and reach the
  // library only because def's arrays are those of source; source must therefore live as long as
  // the call.
  SurfaceDefinition source;
  VK_BSURF_DATA_s def = source.def.record();
  bool null_def = false;
  bool null_out = false;
};

// Builds one list of changes for VK_reset_bsurf and the same list plus a null out-id for
// VK_create_vsurf. Each direction gives three counts and three multiplicities, and dimension makes
// 13 fields; at three values each that is 39 changes, to which the five null rows add up to 44 for
// the reset and 45 for the creator.
void surface_definition_rows(std::vector<Row>& rows) {
  using R = SurfaceCall;
  std::vector<IntField<R>> fields;
  for (const bool u : {true, false}) {
    const std::string d = u ? "u_" : "v_";
    fields.push_back({d + "degree",
                      [u](R& r) -> std::int32_t& { return u ? r.def.u_degree : r.def.v_degree; },
                      VK_STATUS_BAD_BSPLINE});
    fields.push_back({d + "count",
                      [u](R& r) -> std::int32_t& { return u ? r.def.u_count : r.def.v_count; },
                      VK_STATUS_BAD_BSPLINE});
    fields.push_back({d + "distinct_count",
                      [u](R& r) -> std::int32_t& {
                        return u ? r.def.u_distinct_count : r.def.v_distinct_count;
                      },
                      VK_STATUS_BAD_BSPLINE});
    // Touches multiplicities 0, 1 and 2, so the default surface definition needs at least three
    // distinct knots in each direction.
    for (int k = 0; k < 3; ++k) {
      fields.push_back({d + "multiplicity" + std::to_string(k),
                        [u, k](R& r) -> std::int32_t& {
                          // Goes to the definition in source, where the multiplicities are held,
                          // while the scalar counts above are changed directly in def. Writing the
                          // scalars to source would have no effect, because def has already copied
                          // them.
                          return (u ? r.source.def.u : r.source.def.v).multiplicities[k];
                        },
                        VK_STATUS_BAD_BSPLINE});
    }
  }
  fields.push_back({"dimension", [](R& r) -> std::int32_t& { return r.def.dimension; },
                    VK_STATUS_BAD_BSPLINE});
  // The reset list is finished first and then copied, because VK_reset_bsurf takes no out-id and
  // must not get the row that nulls it.
  std::vector<Change<R>> reset = counts(fields);
  reset.push_back({"u_knots_null", [](R& r) { r.def.u_knots = nullptr; }, VK_STATUS_BAD_BSPLINE});
  reset.push_back({"u_multiplicities_null", [](R& r) { r.def.u_multiplicities = nullptr; },
                   VK_STATUS_BAD_BSPLINE});
  reset.push_back({"v_knots_null", [](R& r) { r.def.v_knots = nullptr; }, VK_STATUS_BAD_BSPLINE});
  reset.push_back({"v_multiplicities_null", [](R& r) { r.def.v_multiplicities = nullptr; },
                   VK_STATUS_BAD_BSPLINE});
  reset.push_back({"def_null", [](R& r) { r.null_def = true; }, VK_STATUS_BAD_BSPLINE});
  std::vector<Change<R>> create = reset;
  create.push_back({"out_id_null", [](R& r) { r.null_out = true; }, VK_STATUS_BAD_BSPLINE});

  // No set-up is needed: the member initialisers of SurfaceCall already give a complete
  // definition.
  const auto keep = [](R&) {};
  cross<R>(rows,
           {"create_vsurf", Owner::kNone, keep,
            [](Owners&, R& r, int* solved) {
              int id = kSentinelInt;
              const int status = VK_create_vsurf(r.null_def ? nullptr : &r.def, &r.source.weights,
                                                 r.null_out ? nullptr : &id);
              // With a null out-id the library cannot reach id, which would still hold 4242. It is
              // set to 0, the value a refused creator leaves elsewhere in these rows, before
              // created looks at it.
              if (r.null_out) id = 0;
              return created(status, id, solved);
            }},
           create);
  cross<R>(rows,
           {"reset_bsurf", Owner::kPlain, keep,
            [](Owners& o, R& r, int* solved) {
              *solved = o.id(Owner::kPlain);
              // The surface's id goes into solved before the call, so it is known to the caller
              // even when the reset is refused.
              return VK_reset_bsurf(*solved, r.null_def ? nullptr : &r.def);
            }},
           reset);
}

// A variational curve's definition as passed.
struct VcurveCall {
  // Owns the arrays that def points to. Unlike in SurfaceCall, def starts empty, because the
  // source is first changed by the row's set-up and the record may be taken only after that.
  CurveDefinition source;
  VK_BCURVE_DATA_s def{};
  bool null_def = false;
  bool null_out = false;
};

// Uses the shared curve changes with one code throughout, then adds the two pointers that belong
// to the call itself and not to the record.
void curve_definition_rows(std::vector<Row>& rows) {
  using R = VcurveCall;
  std::vector<Change<R>> all;
  bcurve_changes<R>(all, "", [](R& r) -> VK_BCURVE_DATA_s& { return r.def; },
                    VK_STATUS_BAD_BSPLINE, false);
  all.push_back({"def_null", [](R& r) { r.null_def = true; }, VK_STATUS_BAD_BSPLINE});
  all.push_back({"out_id_null", [](R& r) { r.null_out = true; }, VK_STATUS_BAD_BSPLINE});
  cross<R>(rows,
           {"create_vcurve", Owner::kNone,
            [](R& r) {
              // A cubic on a single span: two knots of multiplicity 4 make 8 knots in all, and 8 -
              // 3 - 1 gives 4 control points. Two distinct knots are also the fewest that let the
              // multiplicity0 and multiplicity1 changes stay inside the array.
              r.source.def.degree = 3;
              r.source.def.knots = {0.0, 1.0};
              r.source.def.mults = {4, 4};
              // Built last, after degree, knots and multiplicities are set, since the record is
              // copied into def and later changes to the scalars in source would not reach it.
              r.def = *r.source.def.build(3);
            },
            [](Owners&, R& r, int* solved) {
              int id = kSentinelInt;
              const int status = VK_create_vcurve(r.null_def ? nullptr : &r.def,
                                                  &r.source.weights, r.null_out ? nullptr : &id);
              if (r.null_out) id = 0;
              return created(status, id, solved);
            }},
           all);
}

// ---------------------------------------------------------------------------
// Settings: the budget of control points is a count
// ---------------------------------------------------------------------------

template <class S>
std::vector<Change<Settings<S>>> settings_changes() {
  using R = Settings<S>;
  // S is either of the two settings structs; max_control_points is the one member this template
  // needs from it. The result is three count changes and one null record for each form.
  std::vector<Change<R>> all = counts(std::vector<IntField<R>>{
      {"max_control_points", [](R& r) -> std::int32_t& { return r.s.max_control_points; },
       VK_STATUS_BAD_SIZE}});
  all.push_back({"settings_null", [](R& r) { r.null_record = true; }, VK_STATUS_BAD_SETTINGS});
  return all;
}

void settings_rows(std::vector<Row>& rows) {
  // The out-id of the creators, null; the resets have none.
  settings_form_rows(rows, kFirstForm, settings_changes<VK_VSURF_SETTINGS_s>(),
                     {{"out_id_null", [](Settings1& r) { r.null_out = true; },
                       VK_STATUS_BAD_SETTINGS}});
  // Same changes as for the first form, instantiated for the second struct, so both forms must
  // answer the same codes.
  settings_form_rows(rows, kSecondForm, settings_changes<VK_VSURF_SETTINGS2_s>(),
                     {{"out_id_null", [](Settings2& r) { r.null_out = true; },
                       VK_STATUS_BAD_SETTINGS}});
}

// ---------------------------------------------------------------------------
// Point sets: capacities and appends
// ---------------------------------------------------------------------------

struct Capacities {
  // Both defaults are small and legal, so a row that changes one capacity is refused for that one
  // alone. The other still counts towards the total, which the INT32_MAX rows depend on.
  std::int32_t positions = 2;
  std::int32_t normals = 2;
  bool null_out = false;
};

// Tests the two capacities in three ways: negative, where each is refused by itself; INT32_MAX
// beside 2, where the total is 2147483649 and too large for an int; and both at INT32_MAX. The set
// is created on each surface in kSurfaces.
void capacity_rows(std::vector<Row>& rows) {
  using R = Capacities;
  const std::vector<IntField<R>> negative = {
      {"position_capacity", [](R& r) -> std::int32_t& { return r.positions; },
       VK_STATUS_BAD_CST_DATA},
      {"position_normal_capacity", [](R& r) -> std::int32_t& { return r.normals; },
       VK_STATUS_BAD_CST_DATA}};
  std::vector<Change<R>> all = changes(negative, kNegative);
  // Beside a capacity of 2 the total passes INT32_MAX: no room is sought.
  std::vector<IntField<R>> huge = negative;
  // Takes the same accessors and changes only the code they answer, so the negative and huge rows
  // cannot drift apart in which fields they cover.
  for (IntField<R>& f : huge) f.expected = VK_STATUS_NO_MEMORY;
  append_to(all, changes(huge, kHuge));
  // The total is 4294967294, which cut to 32 signed bits would read as -2. The row therefore tells
  // an out-of-range total, answered with VK_STATUS_NO_MEMORY, from a negative capacity, answered
  // with VK_STATUS_BAD_CST_DATA.
  all.push_back({"both_Int32Max",
                 [](R& r) {
                   r.positions = kMax;
                   r.normals = kMax;
                 },
                 VK_STATUS_NO_MEMORY});
  all.push_back({"out_id_null", [](R& r) { r.null_out = true; }, VK_STATUS_BAD_CST_DATA});
  for (const auto& surface : kSurfaces) {
    // Copied to a local so that the row's closure can capture it by value; the rows run after this
    // loop has ended.
    const Owner owner = surface.second;
    cross<R>(rows,
             {std::string("create_multi_pt_cst_") + surface.first, owner, [](R&) {},
              [owner](Owners& o, R& r, int* solved) {
                *solved = o.id(owner);
                int id = kSentinelInt;
                const int status =
                    VK_create_multi_pt_cst(*solved, r.positions, r.normals,
                                           r.null_out ? nullptr : &id);
                // A refused creation must overwrite the preset with 0, so a caller cannot take a
                // leftover number for a set. The check is skipped when the out-id itself is null,
                // as id was then not passed.
                if (status != VK_STATUS_OK && !r.null_out) { EXPECT_EQ(0, id); }
                return status;
              }},
             all);
  }
}

// An append backed by one record, into a set that holds one point of each
// sort already; a refused append leaves the set as it was.
template <class P>
struct AppendCall {
  // Matches the single record in one. A row that raises it beyond 1 must expect a refusal, because
  // an accepted append would read records that do not exist.
  std::int32_t count = 1;
  std::vector<P> one = std::vector<P>(1);  // on the heap, so a read past it is seen
  bool null_points = false;
  bool same_sort_held = true;  // else the set holds a point of the other sort only
};

// Gives the number of points of each sort through the two pointers and returns the getter's
// status. Both outs are preset, so a getter that reports success without writing is seen as 4242
// and not as some plausible leftover.
int held(int set, int* positions, int* normals) {
  *positions = kSentinelInt;
  *normals = kSentinelInt;
  return VK_get_num_of_pts_from_multi_pt_cst(set, positions, normals);
}

// A point on the test plane: its z is computed by plane_z at the same 0.4, 0.6 that serve as its
// parameters.
VK_PT_POSITION_s valid_point() {
  VK_PT_POSITION_s p = point_position(0.4, 0.6, {0.4, 0.6, plane_z(0.4, 0.6)});
  p.interior = 1;
  return p;
}

// The position given to point_with_normal is replaced by valid_point(), so both sorts of point
// share one position, including its z and its interior mark. What remains from the first line is
// the normal (0, 0, 1).
VK_PT_POSITION_NORMAL_DATA_s valid_normal_point() {
  VK_PT_POSITION_NORMAL_DATA_s p = point_with_normal(0.4, 0.6, {0.4, 0.6, 0.0}, {0.0, 0.0, 1.0});
  p.position = valid_point();
  return p;
}

// Writes the rows for one of the two append functions. P is its record type, valid makes an
// acceptable record of that type, and normals tells which of the set's two counts should grow. The
// three must agree, or the counts are compared against the wrong sort.
template <class P>
void append_rows(std::vector<Row>& rows, const std::string& name,
                 int (*add)(int, int, const P*), P (*valid)(), bool normals) {
  using R = AppendCall<P>;
  // Negative values alone, because INT32_MAX answers VK_STATUS_NO_MEMORY and has its own two rows
  // below.
  std::vector<Change<R>> all = changes(
      std::vector<IntField<R>>{
          {"count", [](R& r) -> std::int32_t& { return r.count; }, VK_STATUS_BAD_CST_DATA}},
      kNegative);
  // INT32_MAX more points into a set holding some: refused before the
  // second record is read.
  all.push_back({"count_Int32Max", [](R& r) { r.count = kMax; }, VK_STATUS_NO_MEMORY});
  // The set's total counts both sorts.
  all.push_back({"count_Int32Max_beside_the_other_sort",
                 [](R& r) {
                   // The set then holds one point, of the other sort: 1 + 2147483647 is
                   // 2147483648, the first total beyond int. A check that looked at this sort's
                   // count alone would see 0 + 2147483647, which still fits, and would go on to
                   // read past the one record.
                   r.count = kMax;
                   r.same_sort_held = false;
                 },
                 VK_STATUS_NO_MEMORY});
  all.push_back({"points_null", [](R& r) { r.null_points = true; }, VK_STATUS_BAD_CST_DATA});
  // A null array is refused only when there is something to read from it: with a count of 0 the
  // append succeeds and adds nothing, whereas the row above keeps the count at 1.
  all.push_back({"points_null_count0",
                 [](R& r) {
                   r.null_points = true;
                   r.count = 0;
                 },
                 VK_STATUS_OK});
  for (const auto& surface : kSurfaces) {
    // The owner here is a point set on the surface, not the surface itself; solved_owner leads
    // back from the set to the surface whose id goes into solved.
    const Owner owner = set_on(surface.second);
    cross<R>(rows,
             {name + "_" + surface.first, owner, [valid](R& r) { r.one[0] = valid(); },
              [owner, add, valid, normals](Owners& o, R& r, int* solved) {
                *solved = o.id(solved_owner(owner));
                const int set = o.id(owner);
                const VK_PT_POSITION_s p = valid_point();
                const VK_PT_POSITION_NORMAL_DATA_s n = valid_normal_point();
                // Fills the set before the append under test. With same_sort_held both conditions
                // hold and it gets one point of each sort. Without it, just one holds: a position
                // when the append is of normals, a point with normal when the append is of
                // positions.
                if (r.same_sort_held || normals) {
                  EXPECT_EQ(VK_STATUS_OK, VK_add_pt_position_set_cst(set, 1, &p));
                }
                if (r.same_sort_held || !normals) {
                  EXPECT_EQ(VK_STATUS_OK, VK_add_pt_position_normal_set_cst(set, 1, &n));
                }
                int positions = 0;
                int with_normals = 0;
                // Counted after the filling and before the append, so the later comparison is
                // about what this append changed and not about what the set may have held earlier.
                EXPECT_EQ(VK_STATUS_OK, held(set, &positions, &with_normals));
                const int status = add(set, r.count, r.null_points ? nullptr : r.one.data());
                // The expected growth: count after success, 0 after a refusal. For
                // points_null_count0 the status is VK_STATUS_OK and the growth is 0 all the same.
                const int added = status == VK_STATUS_OK ? r.count : 0;
                int positions_after = 0;
                int with_normals_after = 0;
                EXPECT_EQ(VK_STATUS_OK, held(set, &positions_after, &with_normals_after));
                // The sort that was appended must grow by added and the other must stay put, so a
                // record filed under the wrong sort fails here even if the total is right.
                EXPECT_EQ(positions + (normals ? 0 : added), positions_after);
                EXPECT_EQ(with_normals + (normals ? added : 0), with_normals_after);
                return status;
              }},
             all);
  }
  (void)valid;
}

// The last two arguments go together with the record type: valid_point and false for positions,
// valid_normal_point and true for points with normals.
void point_set_rows(std::vector<Row>& rows) {
  capacity_rows(rows);
  append_rows<VK_PT_POSITION_s>(rows, "add_pt_position_set_cst", VK_add_pt_position_set_cst,
                                valid_point, false);
  append_rows<VK_PT_POSITION_NORMAL_DATA_s>(rows, "add_pt_position_normal_set_cst",
                                            VK_add_pt_position_normal_set_cst,
                                            valid_normal_point, true);
}

// ---------------------------------------------------------------------------
// Point constraints and pressures: the records and their term pointers
// ---------------------------------------------------------------------------

struct PointCall {
  // Owns the terms that data points to, so it must outlive the call. The rows change data, the
  // copy that is passed, and leave point as it was built.
  PointConstraint point{0.5, 0.5};
  VK_PT_CST_DATA_s data{};
  bool null_data = false;
  bool null_out = false;
};

void point_constraint_rows(std::vector<Row>& rows) {
  using R = PointCall;
  const std::vector<Change<R>> all = {
      {"data_null", [](R& r) { r.null_data = true; }, VK_STATUS_BAD_CST_DATA},
      {"out_id_null", [](R& r) { r.null_out = true; }, VK_STATUS_BAD_CST_DATA},
      {"position_term_null", [](R& r) { r.data.position = nullptr; }, VK_STATUS_BAD_CST_DATA},
      {"d1_term_null",
       [](R& r) {
         // The flag asks for a d1 term while the pointer says there is none. Without raising it
         // the record would ask for the position term alone, and the null d1 would not be a
         // missing term.
         r.data.flags |= VK_CST_D1;
         r.data.d1 = nullptr;
       },
       VK_STATUS_BAD_CST_DATA}};
  const std::pair<const char*, Owner> owners[] = {{"plain", Owner::kPlain},
                                                  {"advanced", Owner::kAdvanced},
                                                  {"init_para", Owner::kInitPara},
                                                  {"curve", Owner::kCurve2}};
  // The same changes go to three kinds of surface and to a curve, and must answer the same code on
  // each.
  for (const auto& target : owners) {
    const Owner owner = target.second;
    cross<R>(rows,
             {std::string("add_pt_cst_") + target.first, owner,
              [](R& r) {
                // The term is set before record() is taken, so that data carries it. The target
                // lies on the plane at the point's own parameters, 0.5 and 0.5.
                r.point.term(VK_CST_POSITION, {0.5, 0.5, plane_z(0.5, 0.5)});
                r.data = r.point.record();
              },
              [owner](Owners& o, R& r, int* solved) {
                *solved = o.id(owner);
                int id = kSentinelInt;
                const int status = VK_add_pt_cst(*solved, r.null_data ? nullptr : &r.data,
                                                 r.null_out ? nullptr : &id);
                if (status != VK_STATUS_OK && !r.null_out) { EXPECT_EQ(0, id); }
                return status;
              }},
             all);
  }
}

// The record is complete from its initialiser, so the rows need no set-up step.
struct PressureCall {
  VK_AREA_PRESSURE_DATA_s data = pressure_centred(0.5, 0.5);
  bool null_data = false;
  bool null_out = false;
};

void pressure_rows(std::vector<Row>& rows) {
  using R = PressureCall;
  cross<R>(rows,
           {"add_area_pressure", Owner::kPlain, [](R&) {},
            [](Owners& o, R& r, int* solved) {
              *solved = o.id(Owner::kPlain);
              int id = kSentinelInt;
              const int status = VK_add_area_pressure(*solved, r.null_data ? nullptr : &r.data,
                                                      r.null_out ? nullptr : &id);
              // Here a refused call must leave the out-id at its preset, unlike VK_add_pt_cst and
              // VK_add_curve_cst, which set it to 0. With a null out-id the variable is not passed
              // at all, so the check holds there too and needs no exception.
              if (status != VK_STATUS_OK) { EXPECT_EQ(kSentinelInt, id); }
              return status;
            }},
           {{"data_null", [](R& r) { r.null_data = true; }, VK_STATUS_BAD_FORCE},
            {"out_id_null", [](R& r) { r.null_out = true; }, VK_STATUS_BAD_FORCE}});
}

// ---------------------------------------------------------------------------
// Curve constraints: the uv curve, the target curve and the callback records
// ---------------------------------------------------------------------------

std::int32_t straight_eval(std::int32_t, const std::int32_t*, const char*, const double* params,
                           std::int32_t request, double* out) {
  // Writes one xyz triple for each requested bit, from the lowest bit upwards and packed without
  // gaps, so out needs room for three doubles per bit asked for. At params[0] = 0.25 the position
  // is (0.25, 0, 0.1) and any other requested term is (1, 0, 0): with one further bit set, that
  // triple fills out[3] to out[5].
  int k = 0;
  for (int bit = VK_CST_POSITION; bit <= VK_CST_NEIGHBOR_TANGENT; bit <<= 1) {
    if ((request & bit) == 0) continue;
    out[k++] = bit == VK_CST_POSITION ? params[0] : 1.0;
    out[k++] = 0.0;
    out[k++] = bit == VK_CST_POSITION ? 0.1 : 0.0;
  }
  return 1;
}

// The record is built once by make, so that rows change what it points to.
struct CurveCall {
  CurveRecord record;
  bool null_data = false;
  bool null_out = false;
  // Hands out the record as it stands, without building it again through CurveRecord::data(), so a
  // pointer that a row has set to null arrives as null.
  const VK_CURVE_CST_DATA_s* data() const { return null_data ? nullptr : &record.record; }
};

// Where the position term takes its values from: a target curve in the term, a callback in the
// term, or the callback held by the constraint as a whole in global_eval.
enum class Feed { kTargetCurve, kOwnCallback, kSharedCallback };

// Crosses three calls with three feeds, giving nine groups of rows. The list of changes is built
// anew for each group, because a change may touch only what its feed has put in the record: a
// target curve's knots, for instance, are changed only where the feed is a target curve.
void curve_constraint_rows(std::vector<Row>& rows) {
  using R = CurveCall;
  // These four accessors return references into the CurveRecord of the row itself, looked up when
  // the row runs; nothing is held between rows.
  const auto uv = [](R& r) -> VK_BCURVE_DATA_s& { return r.record.uv.record; };
  const auto target = [](R& r) -> VK_BCURVE_DATA_s& {
    return r.record.term_of(VK_CST_POSITION).curve.record;
  };
  const auto own = [](R& r) -> VK_EXTERNAL_EVAL_s& {
    return r.record.term_of(VK_CST_POSITION).callback.record;
  };
  const auto shared = [](R& r) -> VK_EXTERNAL_EVAL_s& { return r.record.shared.record; };
  // Adds six changes for one callback record: three values of n, then the two context arrays and
  // the function pointer as null. The prefix keeps the row names of a term's own callback apart
  // from those of the shared one.
  const auto callback_changes = [](std::vector<Change<R>>& all, const std::string& prefix,
                                   std::function<VK_EXTERNAL_EVAL_s&(R&)> eval) {
    append_to(all,
              counts(std::vector<IntField<R>>{
                  {prefix + "n", [eval](R& r) -> std::int32_t& { return eval(r).n; },
                   VK_STATUS_BAD_CST_PARAMETER}}));
    all.push_back({prefix + "ctx_ints_null", [eval](R& r) { eval(r).ctx_ints = nullptr; },
                   VK_STATUS_BAD_CST_PARAMETER});
    all.push_back({prefix + "ctx_bytes_null", [eval](R& r) { eval(r).ctx_bytes = nullptr; },
                   VK_STATUS_BAD_CST_PARAMETER});
    all.push_back({prefix + "fn_null", [eval](R& r) { eval(r).fn = nullptr; },
                   VK_STATUS_BAD_CST_PARAMETER});
  };

  struct Target {
    const char* name;
    Owner owner;
  };
  const Target targets[] = {{"add_curve_cst_plain", Owner::kPlain},
                            {"add_curve_cst_advanced", Owner::kAdvanced},
                            {"modify_curve_cst_plain", Owner::kCurveCst}};
  const std::pair<const char*, Feed> feeds[] = {{"target_curve", Feed::kTargetCurve},
                                                {"own_callback", Feed::kOwnCallback},
                                                {"shared_callback", Feed::kSharedCallback}};
  for (const Target& t : targets) {
    // VK_modify_curve_cst works on an existing constraint and returns no new id, so it gets no row
    // for a null out-id.
    const bool modify = t.owner == Owner::kCurveCst;
    for (const auto& from : feeds) {
      const Feed feed = from.second;
      std::vector<Change<R>> all;
      all.push_back({"data_null", [](R& r) { r.null_data = true; }, VK_STATUS_BAD_CST_PARAMETER});
      if (!modify) {
        all.push_back({"out_id_null", [](R& r) { r.null_out = true; },
                       VK_STATUS_BAD_CST_PARAMETER});
      }
      all.push_back({"position_term_null",
                     [](R& r) { r.record.record.terms[0] = nullptr; },
                     VK_STATUS_BAD_CST_PARAMETER});
      if (feed == Feed::kTargetCurve) {
        all.push_back({"uv_curve_null", [](R& r) { r.record.record.uv_curve = nullptr; },
                       VK_STATUS_BAD_BSPLINE});
        // The same 21 faults answer differently by place: in the uv curve they are
        // VK_STATUS_BAD_BSPLINE, in the target curve below VK_STATUS_BAD_CST_PARAMETER, since that
        // curve is part of a term.
        bcurve_changes<R>(all, "uv_", uv, VK_STATUS_BAD_BSPLINE, true);
        all.push_back({"target_curve_null",
                       [](R& r) { r.record.term_of(VK_CST_POSITION).record.curve = nullptr; },
                       VK_STATUS_BAD_CST_PARAMETER});
        bcurve_changes<R>(all, "target_", target, VK_STATUS_BAD_CST_PARAMETER, true);
      } else if (feed == Feed::kOwnCallback) {
        all.push_back({"eval_null",
                       [](R& r) { r.record.term_of(VK_CST_POSITION).record.eval = nullptr; },
                       VK_STATUS_BAD_CST_PARAMETER});
        callback_changes(all, "eval_", own);
      } else {
        all.push_back({"global_eval_null", [](R& r) { r.record.record.global_eval = nullptr; },
                       VK_STATUS_BAD_CST_PARAMETER});
        callback_changes(all, "global_eval_", shared);
      }
      const Owner owner = t.owner;
      cross<R>(rows,
               {std::string(t.name) + "_" + from.first, owner,
                [feed](R& r) {
                  // Each feed starts from the same valid edge constraint, and the callback feeds
                  // then alter its position term.
                  plain_edge(r.record);
                  if (feed == Feed::kOwnCallback)
                    r.record.own_callback(VK_CST_POSITION, straight_eval, {0}, {0}, 1.0);
                  if (feed == Feed::kSharedCallback)
                    r.record.shared_callback(VK_CST_POSITION, straight_eval, {0}, {0})
                        .shared_term(VK_CST_POSITION, 1.0);
                  // Comes last, so that the record is built with the chosen feed in it. The row's
                  // change has to follow this step, or building would set its pointers afresh.
                  r.record.data();
                },
                [owner](Owners& o, R& r, int* solved) {
                  *solved = o.id(solved_owner(owner));
                  if (owner == Owner::kCurveCst) return VK_modify_curve_cst(o.id(owner), r.data());
                  int id = kSentinelInt;
                  const int status =
                      VK_add_curve_cst(*solved, r.data(), r.null_out ? nullptr : &id);
                  if (status != VK_STATUS_OK && !r.null_out) { EXPECT_EQ(0, id); }
                  return status;
                }},
               all);
    }
  }
}

// ---------------------------------------------------------------------------
// Out-pointers of the getters, null in turn: the other outs stay as preset
// ---------------------------------------------------------------------------

void getter_rows(std::vector<Row>& rows) {
  // Wraps a call that has one fixed null pointer and so needs no crossing with changes. It sets
  // solved to 0, as these calls name nothing to be solved, and copies the callable into the row,
  // which outlives this function.
  const auto row = [&rows](const std::string& name, int expected,
                           std::function<int(Owners&)> call) {
    rows.push_back({name, [call](Owners& o, int* solved) {
                      *solved = 0;
                      return call(o);
                    },
                    expected});
  };
  row("get_version_out_null", VK_STATUS_BAD_SIZE, [](Owners&) { return VK_get_version(nullptr); });
  row("get_bsurf_out_null", VK_STATUS_BAD_BSPLINE,
      [](Owners& o) { return VK_get_bsurf(o.id(Owner::kPlain), nullptr); });
  row("get_bcurve_out_null", VK_STATUS_BAD_BSPLINE,
      [](Owners& o) { return VK_get_bcurve(o.id(Owner::kCurve2), nullptr); });
  row("get_outcome_status_exceeded_null", VK_STATUS_BAD_SIZE, [](Owners& o) {
    // The pointer that is not null is preset and must come back unchanged, which shows that both
    // pointers are checked before either is written.
    double value = kSentinel;
    const int status = VK_get_outcome_status(o.id(Owner::kAdvanced), nullptr, &value);
    EXPECT_EQ(kSentinel, value);
    return status;
  });
  row("get_outcome_status_value_null", VK_STATUS_BAD_SIZE, [](Owners& o) {
    // Neither 0 nor 1, so a flag written as true or as false would both be noticed.
    std::uint8_t exceeded = 7;
    const int status = VK_get_outcome_status(o.id(Owner::kAdvanced), &exceeded, nullptr);
    EXPECT_EQ(7, exceeded);
    return status;
  });
  row("get_auto_enforce_tol_flavor_out_null", VK_STATUS_BAD_SIZE,
      [](Owners& o) { return VK_get_auto_enforce_tol_flavor(o.id(Owner::kAdvanced), nullptr); });
  row("get_warning_message_out_null", VK_STATUS_BAD_SIZE,
      [](Owners& o) { return VK_get_warning_message(o.id(Owner::kInitPara), nullptr); });
  row("check_open_boundary_difference_out_null", VK_STATUS_BAD_SIZE, [](Owners& o) {
    return VK_check_open_boundary_difference(o.id(Owner::kInitPara), nullptr);
  });
  row("get_outer_boundary_loop_out_count_null", VK_STATUS_BAD_SIZE, [](Owners& o) {
    // The preset points at a real local object, so that the null found afterwards can only have
    // been written by the call.
    VK_BOUNDARY_PIECE_s sentinel{};
    VK_BOUNDARY_PIECE_s* pieces = &sentinel;
    const int status = VK_get_outer_boundary_loop(o.id(Owner::kInitPara), 1, nullptr, &pieces);
    EXPECT_EQ(nullptr, pieces);  // cleared first, by the header's order
    return status;
  });
  row("get_outer_boundary_loop_out_pieces_null", VK_STATUS_BAD_SIZE, [](Owners& o) {
    // Unlike the other getters with two outs, this one clears the out it was given before it
    // refuses: the count goes from 4242 to 0.
    int count = kSentinelInt;
    const int status = VK_get_outer_boundary_loop(o.id(Owner::kInitPara), 1, &count, nullptr);
    EXPECT_EQ(0, count);
    return status;
  });
  row("remove_pt_from_multi_pt_cst_xyz_null", VK_STATUS_BAD_CST_DATA, [](Owners& o) {
    return VK_remove_pt_from_multi_pt_cst(o.id(Owner::kPlainSet), nullptr);
  });
  row("get_num_of_pts_from_multi_pt_cst_positions_null", VK_STATUS_BAD_CST_DATA, [](Owners& o) {
    // The count that could have been delivered must be withheld: the call gives both numbers or
    // none.
    int normals = kSentinelInt;
    const int status = VK_get_num_of_pts_from_multi_pt_cst(o.id(Owner::kPlainSet), nullptr,
                                                           &normals);
    EXPECT_EQ(kSentinelInt, normals);
    return status;
  });
  row("get_num_of_pts_from_multi_pt_cst_normals_null", VK_STATUS_BAD_CST_DATA, [](Owners& o) {
    int positions = kSentinelInt;
    const int status = VK_get_num_of_pts_from_multi_pt_cst(o.id(Owner::kPlainSet), &positions,
                                                           nullptr);
    EXPECT_EQ(kSentinelInt, positions);
    return status;
  });
  row("get_uvs_from_multi_pt_cst_out_null", VK_STATUS_BAD_CST_DATA,
      [](Owners& o) { return VK_get_uvs_from_multi_pt_cst(o.id(Owner::kPlainSet), nullptr); });
  row("get_uv_bcurve_from_curve_cst_out_null", VK_STATUS_BAD_CST_PARAMETER, [](Owners& o) {
    return VK_get_uv_bcurve_from_curve_cst(o.id(Owner::kCurveCst), nullptr);
  });
  row("get_interval_from_curve_cst_out_null", VK_STATUS_BAD_CST_PARAMETER, [](Owners& o) {
    return VK_get_interval_from_curve_cst(o.id(Owner::kCurveCst), nullptr);
  });
  row("get_uv_from_point_cst_out_null", VK_STATUS_BAD_CST_DATA, [](Owners& o) {
    return VK_get_uv_from_point_cst(o.fixture().id(Held::kSurfacePoint), nullptr);
  });
}

// ---------------------------------------------------------------------------
// Derivative calculators: every array null in turn
// ---------------------------------------------------------------------------

struct Calculator {
  // Describes one calculator so that a single loop can drive functions of different arity. The
  // arrays are numbered through, inputs first and then outputs, and call spreads them over the
  // function's parameters in that order.
  const char* name;
  int inputs;  // arrays before the outputs
  int outputs;
  std::function<int(double* const* a)> call;
};

// Makes one row per array plus one valid call for each function. The totals of 4, 5, 6, 9 and 9
// arrays give 33 null rows, and with the five valid ones 38 in all.
void calculator_rows(std::vector<Row>& rows) {
  const Calculator calcs[] = {
      {"Calc_C1_dd", 3, 1, [](double* const* a) { return VK_Calc_C1_dd(a[0], a[1], a[2], a[3]); }},
      {"Calc_C2_dd", 4, 1,
       [](double* const* a) { return VK_Calc_C2_dd(a[0], a[1], a[2], a[3], a[4]); }},
      {"Calc_C3_dd", 5, 1,
       [](double* const* a) { return VK_Calc_C3_dd(a[0], a[1], a[2], a[3], a[4], a[5]); }},
      {"Calc_perpendicular_curvature", 6, 3,
       [](double* const* a) {
         // Nine arrays is the largest number any entry uses, and sets the size of buffers and a
         // below; a longer calculator would need both enlarged.
         return VK_Calc_perpendicular_curvature(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7],
                                                a[8]);
       }},
      {"Calc_perpendicular_curvature2", 6, 3,
       [](double* const* a) {
         return VK_Calc_perpendicular_curvature2(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7],
                                                 a[8]);
       }},
  };
  for (const Calculator& c : calcs) {
    const int total = c.inputs + c.outputs;
    // -1 stands for no array missing. That row expects VK_STATUS_OK and shows that the inputs are
    // acceptable, so the refusals in the other rows come from the null and not from the numbers.
    for (int missing = -1; missing < total; ++missing) {
      // Copied out of calcs, which is a local array: a closure that kept a reference to c would be
      // left dangling by the time the row runs.
      const auto call = c.call;
      const int inputs = c.inputs;
      rows.push_back(
          {std::string(c.name) + (missing < 0 ? "_valid" : "_array" + std::to_string(missing) + "_null"),
           [call, inputs, total, missing](Owners&, int* solved) {
             *solved = 0;
             // A unit direction or tangent, S_u, S_v, then second derivatives.
             double buffers[9][3] = {{0.6, 0.8, 0.0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                                     {0, 0, 0.5},     {0, 0, 2}};
             // The outputs start right after this function's own inputs, so the preset may replace
             // some of the numbers above. For Calc_C1_dd, with three inputs, buffer 3 turns from
             // (0, 0, 1) into three sentinels.
             for (int i = inputs; i < total; ++i) std::fill(buffers[i], buffers[i] + 3, kSentinel);
             double* a[9] = {};
             // Entries from total onwards stay null and are not read by the call. With missing at
             // -1 the comparison fails for each i, and no array is left out.
             for (int i = 0; i < total; ++i) a[i] = i == missing ? nullptr : buffers[i];
             const int status = call(a);
             if (status != VK_STATUS_OK) {
               for (int i = inputs; i < total; ++i) {
                 // When the missing array is itself an output there is no buffer to check for it;
                 // the remaining outputs must still hold their presets in all three components.
                 if (a[i] == nullptr) continue;
                 for (const double x : buffers[i]) EXPECT_EQ(kSentinel, x);
               }
             }
             return status;
           },
           missing < 0 ? VK_STATUS_OK : VK_STATUS_BAD_SIZE});
    }
  }
}

// Built on the first call and kept for the rest of the run. The range, the row names and the test
// body all use this one vector, so an index means the same row in each of them.
const std::vector<Row>& table() {
  static const std::vector<Row> rows =
      rows_of({surface_definition_rows, curve_definition_rows, settings_rows, point_set_rows,
               point_constraint_rows, pressure_rows, curve_constraint_rows, getter_rows,
               calculator_rows});
  return rows;
}

// The parameter is an index into table(), not a row, so the closures in the rows need not be
// copied into the test framework.
class HostileCount : public ::testing::TestWithParam<std::size_t> {};

TEST_P(HostileCount, AnswersItsCodeAndWritesNothingElse) {
  // Held by reference, which is sound because the table is static and does not change once built.
  const Row& row = table()[GetParam()];
  run_row(row);
}

// The end of the range is exclusive, so the indices run from 0 to size - 1. Adding rows to the
// table adds tests here without further change.
INSTANTIATE_TEST_SUITE_P(EveryCountAndPointer, HostileCount,
                         ::testing::Range<std::size_t>(0, table().size()), RowName{table()});

}  // namespace

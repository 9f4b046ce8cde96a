// Picked objects as kernel constraints: the records the plug-in sends for
// curves, brep edges, points and vertices, as the kernel seam logs them
// over the real kernel, and one solution whose targets come through the
// evaluation callbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "address_packing.h"
#include "callback_fixtures.h"
#include "evaluation_callbacks.h"
#include "geometry/arc_curve.h"
#include "geometry/line_curve.h"
#include "geometry/nurbs_curve.h"
#include "kernel_session.h"
#include "pelkor/pelkor_kernel.h"
#include "pick_constraints.h"
#include "session/kernel_seam.h"
#include "solve_settings.h"

namespace {

using callback_fixtures::NewSquareFace;
using callback_fixtures::TwoFaces;
using host::KernelFunction;
using host::LoggedValue;
namespace seam = host::kernel_seam;

// Function pointers are turned into plain addresses so that they compare with what the log holds.
// A null callback gives a null address, which is how a record without a closest-parameter search
// is checked.
const void* AddressOfFunction(VK_EXTERNAL_EVAL_FN fn) { return reinterpret_cast<const void*>(fn); }
const void* AddressOfFunction(VK_CLOSEST_PARAM_FN fn) { return reinterpret_cast<const void*>(fn); }

// Lists the logged functions in call order, so one comparison checks which calls were made, how
// many and in what sequence.
std::vector<KernelFunction> FunctionsCalled() {
  std::vector<KernelFunction> functions;
  for (const host::KernelCall& call : seam::Calls()) functions.push_back(call.function);
  return functions;
}

// The address packed into logged context integers k and k + 1.
const void* AddressAt(const LoggedValue& ints, int k) {
  // An address takes two 32-bit integers, so the first pointer of a context starts at k = 0, the
  // second at 2 and the third at 4.
  const int32_t halves[2] = {static_cast<int32_t>(ints[k].integer()), static_cast<int32_t>(ints[k + 1].integer())};
  return UnpackAddress<void>(halves);
}

// Names a parameterised test by its case's name.
template <class Case>
std::string CaseName(const testing::TestParamInfo<Case>& param_info) {
  // Becomes part of the gtest test name, so case names must be unique within a suite and hold only
  // letters, digits and underscores.
  return param_info.param.name;
}

// Built from a list because the expected bytes may be zero: a string made from a literal would
// stop at the first zero, as in {0, 1, 1, 1}.
std::string Bytes(std::initializer_list<char> bytes) { return std::string(bytes.begin(), bytes.end()); }

// A record as the panel fills it for a picked object.
PickRecord Pick(int32_t kind, const geo::Brep* brep = nullptr, int32_t continuity = 0, int32_t boundary = 0) {
  // kernel_id is left at its default. The tests expect 0 there after a refused add, and a record
  // that holds an id is modified instead of added.
  PickRecord pick;
  pick.kind = kind;
  pick.brep = brep;
  pick.continuity = continuity;
  pick.boundary = boundary;
  return pick;
}

// The cubic through (0,0,0), (1,2,0), (3,2,1), (4,0,1) over [0, 2].
std::unique_ptr<geo::NurbsCurve> NewCubic() {
  auto curve = std::make_unique<geo::NurbsCurve>(3, false, 4, 4);
  // Six knots for order 4 and four control points: 4 + 4 - 2. The triple knots at 0 and 2 clamp
  // the ends, so the curve starts at the first control point and ends at the last, while the
  // middle two only pull on it.
  const double knots[6] = {0, 0, 0, 2, 2, 2};
  for (int k = 0; k < 6; ++k) curve->SetKnot(k, knots[k]);
  const geo::Point3d cvs[4] = {{0, 0, 0}, {1, 2, 0}, {3, 2, 1}, {4, 0, 1}};
  for (int i = 0; i < 4; ++i) curve->SetCV(i, cvs[i]);
  return curve;
}


// Only the face's flag changes and the surface beneath stays as it was, so the same square gives a
// normal along -z instead of +z.
std::unique_ptr<geo::Brep> NewReversedSquareFace() {
  std::unique_ptr<geo::Brep> brep = NewSquareFace();
  brep->m_F[0].m_bRev = true;
  return brep;
}

// Over the real kernel through the spy, on a millimetre document whose
// session has its surface; the log starts empty.
class PickConstraints : public testing::Test {
 protected:
  // Terminating first gives the test a fresh kernel whatever ran before it. The log is reset last,
  // because making the session's surface goes through the kernel as well and would otherwise count
  // among the test's calls.
  void SetUp() override {
    VK_terminate_kernel();
    ASSERT_EQ(VK_STATUS_OK, VK_initialize_kernel());
    session_.document = &document_;
    ASSERT_TRUE(CreateSessionSurface(session_));
    seam::Reset();
  }

  // The session is reset while the kernel is still running, since its surface and constraints
  // belong to that kernel.
  void TearDown() override {
    ResetKernelSession(session_);
    VK_terminate_kernel();
    seam::Reset();
  }

  // The single call the log holds, of the function expected.
  const host::KernelCall& OnlyCall(KernelFunction function) {
    // A mismatch is reported without ending the test. The answer refers into the log, so it has to
    // be read before the next seam::Reset().
    EXPECT_EQ(std::vector<KernelFunction>{function}, FunctionsCalled());
    return seam::Calls().front();
  }

  // Declared before session_, which keeps a pointer to it, so the document is destroyed after the
  // session.
  host::Doc document_{geo::unit_system::millimeters};
  KernelSession session_;
};

// Checks a logged callback term: weight 0.1, the term's own callback, no
// curve, n integers and bytes as expected; answers the logged integers.
const LoggedValue& ExpectCallbackTerm(const LoggedValue& term, int n, const std::string& bytes,
                                      VK_EXTERNAL_EVAL_FN fn) {
  // Exact comparison is right here: the weight is a constant handed through, not a computed value.
  EXPECT_EQ(0.1, term["weight"].real());
  EXPECT_EQ(VK_TERM_SOURCE_CALLBACK, term["source"].integer());
  EXPECT_TRUE(term["curve"].IsNone());
  const LoggedValue& eval = term["eval"];
  // n counts the context's integers and its bytes alike: two of each for a lone curve pointer,
  // four for a trim curve and surface, six when the edge is added.
  EXPECT_EQ(n, eval["n"].integer());
  EXPECT_EQ(bytes, eval["ctx_bytes"].bytes());
  EXPECT_EQ(AddressOfFunction(fn), eval["fn"].address());
  EXPECT_EQ(static_cast<std::size_t>(n), eval["ctx_ints"].size());
  return eval["ctx_ints"];
}

// The record's fields outside its terms.
void ExpectCurveRecord(const LoggedValue& data, double t0, double t1, int flags, int tol_class, int interior,
                       VK_CLOSEST_PARAM_FN closest_param) {
  // No parameter-space curve is sent and the global and reserved fields stay empty, whatever the
  // case; the arguments cover only what varies with the picked geometry.
  EXPECT_TRUE(data["uv_curve"].IsNone());
  EXPECT_EQ(t0, data["t0"].real());
  EXPECT_EQ(t1, data["t1"].real());
  EXPECT_EQ(flags, data["flags"].integer());
  EXPECT_EQ(tol_class, data["tol_class"].integer());
  EXPECT_EQ(interior, data["interior"].integer());
  EXPECT_EQ(0, data["reserved1"].integer());
  EXPECT_EQ(AddressOfFunction(closest_param), data["closest_param"].address());
  EXPECT_EQ(0, data["global_mask"].integer());
  EXPECT_EQ(0, data["reserved2"].integer());
  EXPECT_TRUE(data["global_eval"].IsNone());
}

// The terms a filled record points to, by flag bit; every other is null.
void ExpectTermsOnlyAt(const CurveConstraintRecord& record, std::vector<int> bits) {
  // Term k belongs to flag bit 1 << k: position is term 0 and bit 1, normal is term 3 and bit 8,
  // curvature is term 6 and bit 0x40. The flags 0x200 and 0x400 lie above the nine terms and have
  // no pointer here.
  for (int k = 0; k < 9; ++k) {
    const bool expected = std::find(bits.begin(), bits.end(), 1 << k) != bits.end();
    EXPECT_EQ(expected, record.data.terms[k] != nullptr) << "term of bit " << (1 << k);
  }
}

struct FreeCurveCase {
  const char* name;
  // A plain function pointer, so cases stay copyable and each test makes a curve of its own; the
  // lambdas passed below convert to it because they capture nothing.
  std::unique_ptr<geo::Curve> (*make)();
  bool searched_by_host;  // the host's closest-parameter search is sent
};

// The PickConstraints base brings the running kernel and the empty log, and WithParamInterface
// adds the case; the other parameterised suites are built the same way.
class FreeCurveRecords : public PickConstraints, public testing::WithParamInterface<FreeCurveCase> {};

TEST_P(FreeCurveRecords, InternalCurveSendsPositionAndTangentThroughItsOwnCallback) {
  const std::unique_ptr<geo::Curve> curve = GetParam().make();
  // Continuity and boundary stay 0, which makes the curve an internal constraint: tolerance class
  // 2 and interior 1.
  PickRecord pick = Pick(PICK_KIND_CURVE);
  ASSERT_TRUE(AddKernelConstraint(session_, curve.get(), pick));

  const host::KernelCall& call = OnlyCall(KernelFunction::VK_add_curve_cst);
  EXPECT_EQ(session_.surface_id, call.arguments["surf_id"].integer());
  const LoggedValue& data = call.arguments["data"];
  const geo::Interval domain = curve->Domain();
  // 0x201 is the position bit 1 together with 0x200, over the curve's own domain.
  ExpectCurveRecord(data, domain[0], domain[1], 0x201, 2, 1,
                    GetParam().searched_by_host ? HostClosestParamCallback : nullptr);
  const LoggedValue& ints = ExpectCallbackTerm(data["terms"][0], 2, Bytes({1, 1}), HostPositionCallback);
  // The context holds the curve's own address and not a copy, so the curve has to stay alive for
  // as long as the kernel may evaluate the constraint.
  EXPECT_EQ(static_cast<const void*>(curve.get()), AddressAt(ints, 0));
  EXPECT_NE(0, pick.kernel_id);
  // The id in the record is the one the kernel gave out; a later add with this record uses it to
  // modify the same constraint.
  EXPECT_EQ(call.outputs["out_id"].integer(), pick.kernel_id);

  // Fills a record directly to look at its raw term pointers, since the checks on the logged call
  // read only term 0.
  CurveConstraintRecord record;
  ASSERT_TRUE(FillFreeCurveConstraint(curve.get(), domain, pick, record));
  ExpectTermsOnlyAt(record, {VK_CST_POSITION});
}

// Only the NURBS curve expects the host's closest-parameter search; for the line and the arc that
// callback must be null.
INSTANTIATE_TEST_SUITE_P(
    ByCurveKind, FreeCurveRecords,
    testing::Values(FreeCurveCase{"nurbs", [] { return std::unique_ptr<geo::Curve>(NewCubic()); }, true},
                    FreeCurveCase{"line",
                                  [] {
                                    // The wrapping gives the lambda the return type the function
                                    // pointer asks for; a unique_ptr to the derived curve would
                                    // not match it.
                                    return std::unique_ptr<geo::Curve>(
                                        new geo::LineCurve(geo::Point3d(0, 0, 0), geo::Point3d(5, 1, 2)));
                                  },
                                  false},
                    FreeCurveCase{"arc",
                                  [] {
                                    // Radius 3 in the world XY plane, swept from 0 to 2 radians.
                                    return std::unique_ptr<geo::Curve>(
                                        new geo::ArcCurve(geo::kWorldXY, 3.0, geo::Interval(0.0, 2.0)));
                                  },
                                  false}),
    CaseName<FreeCurveCase>);

struct EdgeCase {
  const char* name;
  bool reversed_face;
  int32_t continuity;
  int32_t boundary;
  // Built up from 0x601 by continuity: 1 adds the normal bit 8 and gives 0x609, 2 adds the
  // curvature bit 0x40 as well and gives 0x649.
  int flags;
  // Follows the boundary setting together with interior: a boundary edge has class 0 and interior
  // 0, an internal one class 2 and interior 1.
  int tol_class;
  int interior;
  // This byte and face_byte head the context bytes. They are 0 and 1 on an ordinary face and
  // change places to 1 and 0 when the face is reversed.
  char direction_byte;
  char face_byte;
};

class NakedEdgeRecords : public PickConstraints, public testing::WithParamInterface<EdgeCase> {};

TEST_P(NakedEdgeRecords, EdgeOfOneFaceSendsItsTrimSurfaceAndEdge) {
  const EdgeCase& c = GetParam();
  const std::unique_ptr<geo::Brep> brep = c.reversed_face ? NewReversedSquareFace() : NewSquareFace();
  const geo::BrepEdge* edge = brep->Edge(0);
  // The edge has one face and so one trim, which supplies both the trim curve and the surface
  // expected below.
  const geo::BrepTrim* trim = edge->Trim(0);
  PickRecord pick = Pick(PICK_KIND_EDGE, brep.get(), c.continuity, c.boundary);
  ASSERT_TRUE(AddKernelConstraint(session_, edge, pick));

  const host::KernelCall& call = OnlyCall(KernelFunction::VK_add_curve_cst);
  const LoggedValue& data = call.arguments["data"];
  // The parameter range is that of the trim curve and not of the edge, because the evaluation runs
  // along the trim on its surface.
  const geo::Interval domain = trim->TrimCurveOf()->Domain();
  ExpectCurveRecord(data, domain[0], domain[1], c.flags, c.tol_class, c.interior, HostClosestParamCallback);
  // Six integers are three packed addresses: trim curve, surface and edge. The two leading bytes
  // come from the case and the other four are 1.
  const LoggedValue& ints =
      ExpectCallbackTerm(data["terms"][0], 6, Bytes({c.direction_byte, c.face_byte, 1, 1, 1, 1}),
                         HostPositionCallback);
  EXPECT_EQ(static_cast<const void*>(trim->TrimCurveOf()), AddressAt(ints, 0));
  EXPECT_EQ(static_cast<const void*>(trim->SurfaceOf()), AddressAt(ints, 2));
  EXPECT_EQ(static_cast<const void*>(edge), AddressAt(ints, 4));
  // The normal and curvature terms read the trim curve and surface only.
  const std::pair<int, VK_EXTERNAL_EVAL_FN> trim_terms[] = {{3, HostNormalCallback}, {6, HostCurvatureCallback}};
  for (const auto& term : trim_terms) {
    // Terms the case does not ask for are passed over: 0x609 & 8 is set, so the normal is checked,
    // while 0x609 & 0x40 is zero and skips the curvature.
    if ((c.flags & (1 << term.first)) == 0) continue;
    const LoggedValue& trim_ints =
        ExpectCallbackTerm(data["terms"][term.first], 4, Bytes({c.direction_byte, c.face_byte, 1, 1}), term.second);
    EXPECT_EQ(static_cast<const void*>(trim->TrimCurveOf()), AddressAt(trim_ints, 0));
    EXPECT_EQ(static_cast<const void*>(trim->SurfaceOf()), AddressAt(trim_ints, 2));
  }
  EXPECT_EQ(call.outputs["out_id"].integer(), pick.kernel_id);

  CurveConstraintRecord record;
  ASSERT_TRUE(FillEdgeCurveConstraint(edge, pick, record));
  std::vector<int> bits = {VK_CST_POSITION};
  // Continuity accumulates: 2 asks for the normal and the curvature, 1 for the normal alone, and 0
  // leaves only the position.
  if (c.continuity >= 1) bits.push_back(VK_CST_NORMAL);
  if (c.continuity >= 2) bits.push_back(VK_CST_CURVATURE);
  ExpectTermsOnlyAt(record, bits);
}

// The reversed-face case differs from curvature_boundary in its two leading bytes alone, so a
// failure there concerns orientation and not the choice of terms.
INSTANTIATE_TEST_SUITE_P(
    ByContinuity, NakedEdgeRecords,
    testing::Values(EdgeCase{"curvature_boundary", false, 2, 1, 0x649, 0, 0, 0, 1},
                    EdgeCase{"position_boundary", false, 0, 1, 0x601, 0, 0, 0, 1},
                    EdgeCase{"tangent_internal", false, 1, 0, 0x609, 2, 1, 0, 1},
                    EdgeCase{"curvature_reversed_face", true, 2, 1, 0x649, 0, 0, 1, 0}),
    CaseName<EdgeCase>);

TEST_F(PickConstraints, EdgeOfTwoFacesIsSentAsTheCurveItIs) {
  const TwoFaces two;
  const geo::BrepEdge* edge = two.brep->Edge(two.diagonal);
  ASSERT_EQ(2, edge->TrimCount());
  // Curvature is asked for, but with two faces there is no single surface to take it from; the
  // expected flags are 0x201 with a position term, as for a free curve.
  PickRecord pick = Pick(PICK_KIND_EDGE, two.brep.get(), 2);
  ASSERT_TRUE(AddKernelConstraint(session_, edge, pick));

  const LoggedValue& data = OnlyCall(KernelFunction::VK_add_curve_cst).arguments["data"];
  // Here the range is the edge's own domain, since no trim is involved.
  const geo::Interval domain = edge->Domain();
  ExpectCurveRecord(data, domain[0], domain[1], 0x201, 2, 1, HostClosestParamCallback);
  const LoggedValue& ints = ExpectCallbackTerm(data["terms"][0], 2, Bytes({1, 1}), HostPositionCallback);
  // The edge is cast to its Curve base before its address is taken, because the free-curve record
  // packs a Curve pointer and a base part need not start where the whole object does.
  EXPECT_EQ(static_cast<const void*>(static_cast<const geo::Curve*>(edge)), AddressAt(ints, 0));
}

TEST_F(PickConstraints, RecordWithKernelIdModifiesItsConstraint) {
  const std::unique_ptr<geo::Brep> brep = NewSquareFace();
  // The record names no brep, yet the add must succeed: the edge itself leads to its trim and
  // surface.
  PickRecord pick = Pick(PICK_KIND_EDGE, nullptr, 2);
  ASSERT_TRUE(AddKernelConstraint(session_, brep->Edge(1), pick));
  const int32_t id = pick.kernel_id;
  // Clears the first add from the log, so that the modify is the only call left to find.
  seam::Reset();

  pick.continuity = 0;
  ASSERT_TRUE(AddKernelConstraint(session_, brep->Edge(1), pick));
  const host::KernelCall& call = OnlyCall(KernelFunction::VK_modify_curve_cst);
  EXPECT_EQ(id, call.arguments["cst_id"].integer());
  // Continuity went from 2 to 0, so the normal and curvature bits are gone and only 0x601 remains.
  // The id stays the same, because the constraint is changed in place.
  EXPECT_EQ(0x601, call.arguments["data"]["flags"].integer());
  EXPECT_EQ(id, pick.kernel_id);
}

TEST_F(PickConstraints, RefusedModifyKeepsTheKernelId) {
  const std::unique_ptr<geo::Curve> curve = NewCubic();
  PickRecord pick = Pick(PICK_KIND_CURVE);
  // An id this kernel has not given out. Being non-zero, it sends the record down the modify path,
  // where the kernel refuses it; the code must neither add a new constraint instead nor clear the
  // id.
  pick.kernel_id = 987654;
  EXPECT_FALSE(AddKernelConstraint(session_, curve.get(), pick));
  EXPECT_NE(VK_STATUS_OK, OnlyCall(KernelFunction::VK_modify_curve_cst).status);
  EXPECT_EQ(987654, pick.kernel_id);
}

struct PointCase {
  const char* name;
  int32_t boundary;
  int tolerance_class;
  int interior;
};

class PointRecords : public PickConstraints, public testing::WithParamInterface<PointCase> {};

TEST_P(PointRecords, FirstPointMakesThePointSetAndSecondReusesIt) {
  const PointCase& c = GetParam();
  const geo::Point first(geo::Point3d(1, 2, 3));
  const geo::Point second(geo::Point3d(4, 5, 6));
  PickRecord first_pick = Pick(PICK_KIND_POINT, nullptr, 0, c.boundary);
  // Copied before the first add, so both records start without a kernel id and neither is taken
  // for a modify.
  PickRecord second_pick = first_pick;
  ASSERT_TRUE(AddKernelConstraint(session_, &first, first_pick));
  ASSERT_TRUE(AddKernelConstraint(session_, &second, second_pick));

  // The point set is made once, on the first point. Both points are then added to it one at a
  // time, each with a call of its own.
  ASSERT_EQ((std::vector<KernelFunction>{KernelFunction::VK_create_multi_pt_cst,
                                          KernelFunction::VK_add_pt_position_set_cst,
                                          KernelFunction::VK_add_pt_position_set_cst}),
            FunctionsCalled());
  const host::KernelCall& create = seam::Calls()[0];
  EXPECT_EQ(session_.surface_id, create.arguments["surf_id"].integer());
  // The set is made with room for 200 position points and 200 points with normals; both capacities
  // are fixed at creation, before it is known which kind will follow.
  EXPECT_EQ(200, create.arguments["position_capacity"].integer());
  EXPECT_EQ(200, create.arguments["position_normal_capacity"].integer());
  const int32_t multi_id = static_cast<int32_t>(create.outputs["out_id"].integer());
  EXPECT_NE(0, multi_id);
  EXPECT_EQ(multi_id, session_.multi_point_id);

  const geo::Point* points[2] = {&first, &second};
  // Call 0 made the set, so the point k is found in call k + 1.
  for (int k = 0; k < 2; ++k) {
    const host::KernelCall& add = seam::Calls()[1 + k];
    EXPECT_EQ(multi_id, add.arguments["multi_id"].integer());
    EXPECT_EQ(1, add.arguments["count"].integer());
    const LoggedValue& point = add.arguments["points"][0];
    EXPECT_EQ(0.3, point["weight"].real());
    EXPECT_EQ(0.0, point["u"].real());
    EXPECT_EQ(0.0, point["v"].real());
    EXPECT_EQ(points[k]->point.x, point["x"].real());
    EXPECT_EQ(points[k]->point.y, point["y"].real());
    EXPECT_EQ(points[k]->point.z, point["z"].real());
    EXPECT_EQ(c.tolerance_class, point["tolerance_class"].integer());
    EXPECT_EQ(c.interior, point["interior"].integer());
  }
  // Both records carry the set's id and not one of their own, so a point's kernel_id says which
  // set it is in but does not tell two points apart.
  EXPECT_EQ(multi_id, first_pick.kernel_id);
  EXPECT_EQ(multi_id, second_pick.kernel_id);
}

// The same rule as for edges: a boundary point has class 0 and interior 0, an internal one class 2
// and interior 1.
INSTANTIATE_TEST_SUITE_P(ByBoundary, PointRecords,
                         testing::Values(PointCase{"boundary", 1, 0, 0}, PointCase{"internal", 0, 2, 1}),
                         CaseName<PointCase>);

struct VertexCase {
  const char* name;
  bool reversed_face;
  int32_t continuity;
  double normal_z;  // 0: a position point without a normal
};

class CornerVertexRecords : public PickConstraints, public testing::WithParamInterface<VertexCase> {};

TEST_P(CornerVertexRecords, CornerOfOneFaceCarriesTheFaceNormalWhenTangent) {
  const VertexCase& c = GetParam();
  const std::unique_ptr<geo::Brep> brep = c.reversed_face ? NewReversedSquareFace() : NewSquareFace();
  const geo::BrepVertex* vertex = brep->Vertex(2);
  // Both edges at this corner belong to the one face, which is what lets the vertex carry that
  // face's normal.
  ASSERT_EQ(2, vertex->EdgeCount());
  PickRecord pick = Pick(PICK_KIND_POINT, brep.get(), c.continuity, 1);
  ASSERT_TRUE(AddKernelConstraint(session_, vertex, pick));

  // The first call makes the point set and the second adds the vertex, so everything checked below
  // is in call 1.
  ASSERT_EQ(2u, seam::Calls().size());
  const host::KernelCall& add = seam::Calls()[1];
  const geo::Point3d at = vertex->Point();
  // Exact comparison works because 0.0 is written in the case as a marker and never computed.
  // Without tangency the vertex goes to the position-only function, which has a flatter record.
  if (c.normal_z == 0.0) {
    ASSERT_EQ(KernelFunction::VK_add_pt_position_set_cst, add.function);
    EXPECT_EQ(at.x, add.arguments["points"][0]["x"].real());
    return;
  }
  ASSERT_EQ(KernelFunction::VK_add_pt_position_normal_set_cst, add.function);
  const LoggedValue& point = add.arguments["points"][0];
  EXPECT_EQ(0.3, point["position"]["weight"].real());
  EXPECT_EQ(at.x, point["position"]["x"].real());
  EXPECT_EQ(at.y, point["position"]["y"].real());
  EXPECT_EQ(at.z, point["position"]["z"].real());
  EXPECT_EQ(0, point["position"]["tolerance_class"].integer());
  EXPECT_EQ(0, point["position"]["interior"].integer());
  EXPECT_EQ(0.3, point["normal_weight"].real());
  // The normal is evaluated from the surface and so gets a tolerance. The square lies in a plane
  // of constant z, which leaves only the z part: 1 on the ordinary face and -1 on the reversed
  // one.
  EXPECT_NEAR(0.0, point["normal"][0].real(), 1e-12);
  EXPECT_NEAR(0.0, point["normal"][1].real(), 1e-12);
  EXPECT_NEAR(c.normal_z, point["normal"][2].real(), 1e-12);
  EXPECT_EQ(session_.multi_point_id, pick.kernel_id);
}

INSTANTIATE_TEST_SUITE_P(ByContinuity, CornerVertexRecords,
                         testing::Values(VertexCase{"tangent", false, 1, 1.0},
                                         VertexCase{"tangent_reversed_face", true, 1, -1.0},
                                         VertexCase{"position", false, 0, 0.0}),
                         CaseName<VertexCase>);

TEST_F(PickConstraints, VertexOfThreeEdgesIsAPositionPoint) {
  const TwoFaces two;
  const geo::BrepVertex* vertex = two.brep->Vertex(0);
  ASSERT_EQ(3, vertex->EdgeCount());
  // Tangency is asked for, but the third edge is the diagonal shared by both triangles, so no
  // single face can give a normal and the vertex falls back to a position point.
  PickRecord pick = Pick(PICK_KIND_POINT, two.brep.get(), 1);
  ASSERT_TRUE(AddKernelConstraint(session_, vertex, pick));
  EXPECT_EQ((std::vector<KernelFunction>{KernelFunction::VK_create_multi_pt_cst,
                                          KernelFunction::VK_add_pt_position_set_cst}),
            FunctionsCalled());
}

TEST_F(PickConstraints, RefusedPointKeepsThePointSetInTheSession) {
  // The NaN gets as far as the kernel, and it is the add that refuses it. By then the point set
  // exists, so its id must stay in the session for the next point to use, while the record keeps
  // 0.
  const geo::Point bad(geo::Point3d(std::numeric_limits<double>::quiet_NaN(), 0, 0));
  PickRecord pick = Pick(PICK_KIND_POINT);
  EXPECT_FALSE(AddKernelConstraint(session_, &bad, pick));
  EXPECT_EQ((std::vector<KernelFunction>{KernelFunction::VK_create_multi_pt_cst,
                                          KernelFunction::VK_add_pt_position_set_cst}),
            FunctionsCalled());
  EXPECT_NE(0, session_.multi_point_id);
  EXPECT_EQ(0, pick.kernel_id);
}

TEST_F(PickConstraints, WithoutSessionSurfaceEveryAddFails) {
  // Takes away the surface SetUp made; the reset after it clears whatever that logged.
  ResetKernelSession(session_);
  seam::Reset();
  const std::unique_ptr<geo::Brep> brep = NewSquareFace();
  const std::unique_ptr<geo::Curve> curve = NewCubic();
  const geo::Point point(geo::Point3d(1, 1, 1));
  struct Picked {
    const geo::Object* geometry;
    int32_t kind;
  };
  const Picked picks[] = {{brep->Edge(0), PICK_KIND_EDGE},
                        {curve.get(), PICK_KIND_CURVE},
                        {&point, PICK_KIND_POINT},
                        {brep->Vertex(0), PICK_KIND_POINT}};
  for (const Picked& p : picks) {
    PickRecord pick = Pick(p.kind, brep.get(), 1);
    EXPECT_FALSE(AddKernelConstraint(session_, p.geometry, pick)) << "kind " << p.kind;
    EXPECT_EQ(0, pick.kernel_id) << "kind " << p.kind;
  }
  // The point cases must not leave a point set behind either, or the session would hold an id
  // without a surface to go with it.
  EXPECT_EQ(0, session_.multi_point_id);
}

TEST_F(PickConstraints, GeometryNotOfTheKindMakesNoKernelCall) {
  const std::unique_ptr<geo::Curve> curve = NewCubic();
  const geo::Point point(geo::Point3d(1, 1, 1));
  struct Picked {
    const geo::Object* geometry;
    int32_t kind;
  };
  // In turn: no geometry at all, a kind that names nothing, a curve that is no edge, a point that
  // is no curve, and a curve that is neither point nor vertex.
  const Picked picks[] = {{nullptr, PICK_KIND_CURVE},
                        {curve.get(), PICK_KIND_NONE},
                        {curve.get(), PICK_KIND_EDGE},
                        {&point, PICK_KIND_CURVE},
                        {curve.get(), PICK_KIND_POINT}};
  for (const Picked& p : picks) {
    PickRecord pick = Pick(p.kind);
    EXPECT_FALSE(AddKernelConstraint(session_, p.geometry, pick)) << "kind " << p.kind;
  }
  // An edge whose face names no surface of its brep could never be
  // evaluated: it is refused here, not by every later solve.
  const std::unique_ptr<geo::Brep> brep = NewSquareFace();
  brep->m_F[0].m_si = 7;
  PickRecord edge_pick = Pick(PICK_KIND_EDGE, brep.get(), 1, 1);
  EXPECT_FALSE(AddKernelConstraint(session_, brep->Edge(0), edge_pick));
  EXPECT_EQ(0, edge_pick.kernel_id);
  // Covers the whole test, the edge included: each refusal happens before the kernel is called, so
  // there is nothing to undo.
  EXPECT_TRUE(seam::Calls().empty());
}

TEST(SingleFaceOfVertex, CornerOfOneFaceGivesThatFace) {
  const std::unique_ptr<geo::Brep> brep = NewSquareFace();
  const geo::BrepFace* face = nullptr;
  ASSERT_TRUE(SingleFaceOfVertex(brep->Vertex(0), brep.get(), &face));
  EXPECT_EQ(brep->Face(0), face);
}

TEST(SingleFaceOfVertex, VertexOnAnEdgeOfTwoFacesHasNone) {
  const TwoFaces two;
  // Starts as null so that the refused lookup can be seen to leave it alone; the same variable
  // then takes the face of the second, successful lookup.
  const geo::BrepFace* face = nullptr;
  EXPECT_FALSE(SingleFaceOfVertex(two.brep->Vertex(0), two.brep.get(), &face));
  EXPECT_EQ(nullptr, face);
  // A corner of one triangle only: its two edges are naked edges of it.
  ASSERT_TRUE(SingleFaceOfVertex(two.brep->Vertex(1), two.brep.get(), &face));
  EXPECT_EQ(two.brep->Face(0), face);
}

TEST(PickLabelPoint, CurvesAtMidDomainPointsAtTheirLocation) {
  const std::unique_ptr<geo::Brep> brep = NewSquareFace();
  const std::unique_ptr<geo::Curve> cubic = NewCubic();
  const geo::Point point(geo::Point3d(7, 8, 9));
  // The cubic's domain is [0, 2], so its middle is at parameter 1.
  const geo::Point3d cubic_mid = cubic->PointAt(1.0);
  struct Case {
    const geo::Object* geometry;
    geo::Point3d expected;
  };
  const Case cases[] = {{brep->Edge(0), geo::Point3d(5, 0, 0)},
                        {cubic.get(), cubic_mid},
                        {&point, geo::Point3d(7, 8, 9)},
                        {brep->Vertex(2), brep->Vertex(2)->Point()}};
  for (const Case& c : cases) {
    // Filled with -1, which none of the expected points contains, so a coordinate that was never
    // written shows up as an error.
    double at[3] = {-1, -1, -1};
    ASSERT_TRUE(PickLabelPoint(c.geometry, at));
    EXPECT_NEAR(c.expected.x, at[0], 1e-12);
    EXPECT_NEAR(c.expected.y, at[1], 1e-12);
    EXPECT_NEAR(c.expected.z, at[2], 1e-12);
  }
}

TEST(PickLabelPoint, OtherGeometryWritesNothing) {
  const std::unique_ptr<geo::Brep> brep = NewSquareFace();
  // A whole brep, a bare surface and null: none has a label point, and the output array must come
  // back untouched.
  const geo::Object* others[] = {brep.get(), brep->m_S[0], nullptr};
  for (const geo::Object* other : others) {
    double at[3] = {-1, -1, -1};
    EXPECT_FALSE(PickLabelPoint(other, at));
    for (double value : at) EXPECT_EQ(-1.0, value);
  }
}

// The kernel evaluates every target through the callbacks: a plane's four
// sides held with their tangent planes give back the plane.
TEST_F(PickConstraints, SquareFaceBoundaryHeldTangentSolvesToItsPlane) {
  const std::unique_ptr<geo::Brep> brep = NewSquareFace();
  // Four copies of one record, each of which then receives the kernel id of its own edge. The brep
  // has to outlive the solve, because the callbacks read its trims, surface and edges by address.
  std::vector<PickRecord> picks(4, Pick(PICK_KIND_EDGE, brep.get(), 1, 1));
  for (int k = 0; k < 4; ++k) {
    ASSERT_TRUE(AddKernelConstraint(session_, brep->Edge(k), picks[k])) << "edge " << k;
  }
  // Comes after the constraints and before the solve; the fatal check keeps the solve from running
  // on a surface that was not set up.
  ASSERT_TRUE(CreateOrResetKernelSurface(session_, 1, 1, 0, 0, 0, 2, 1));
  ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(session_.surface_id));

  VK_BSURF_DATA_s surface{};
  ASSERT_EQ(VK_STATUS_OK, VK_get_bsurf(session_.surface_id, &surface));
  const int count = surface.u_count * surface.v_count;
  // Without this an empty surface would pass, since the loop below would have nothing to check.
  ASSERT_GT(count, 0);
  // Control points are stored as x, y, z triples, so the z of point 4 is at index 14. If every
  // control point has z within 1e-6 of zero, the surface they span is flat to the same degree.
  for (int i = 0; i < count; ++i) EXPECT_LE(std::fabs(surface.control_points[3 * i + 2]), 1e-6) << "point " << i;
}

}  // namespace

// The kernel's solved surface as a host brep, over the fake kernel: the
// knot convention checked against an independent de Boor evaluation of the
// kernel's record, malformed knot blocks refused before anything is
// written or, when only the host's rules break, by the host, the
// tolerances of the result, and the trimmed face's joins, bridges, gap
// pieces and fallbacks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "kernel_session.h"
#include "knot_buffer.h"
#include "pelkor/pelkor_kernel.h"
#include "result_brep.h"
#include "result_fixtures.h"
#include "session/kernel_seam.h"
#include "solve_settings.h"

namespace {

using host::FakeAnswer;
using host::KernelFunction;
namespace seam = host::kernel_seam;
using namespace result_fixtures;

// de Boor's algorithm on the full knot vector, size values per point.
std::vector<double> DeBoor(const std::vector<double>& full, int degree, const std::vector<double>& points, int size,
                           double t) {
  // The points lie flat, size values after one another, so the point count is the length divided
  // by size: 15 values of size 3 are 5 points.
  const int count = static_cast<int>(points.size()) / size;
  // Finds the knot span holding t. The search stops at count - 1, so that the end of the domain
  // falls in the last span instead of the empty one after it. With degree 3, 5 points and knots 0
  // 0 0 0 0.5 1 1 1 1, t = 1 gives k = 4, the span from 0.5 to 1.
  int k = degree;
  while (k + 1 < count && full[k + 1] <= t) ++k;
  std::vector<std::vector<double>> d(degree + 1);
  // Only degree + 1 control points influence the span: d[j] starts as point j + k - degree.
  for (int j = 0; j <= degree; ++j)
    d[j].assign(points.begin() + (j + k - degree) * size, points.begin() + (j + k - degree + 1) * size);
  // Within a round j runs downwards, because d[j] needs d[j - 1] as the round before left it;
  // running upwards would blend values already replaced.
  for (int r = 1; r <= degree; ++r)
    for (int j = degree; j >= r; --j) {
      // As j >= r, the upper knot has an index of at least k + 1 and the lower one of at most k.
      // The divisor is therefore no smaller than the span itself, and not zero while that span has
      // a length.
      const double a = (t - full[j + k - degree]) / (full[j + 1 + k - r] - full[j + k - degree]);
      for (int c = 0; c < size; ++c) d[j][c] = (1.0 - a) * d[j - 1][c] + a * d[j][c];
    }
  return d[degree];
}

// Evaluates the tensor product one direction at a time: each row of constant i is reduced to a
// point at v, and those points are then the control points of a curve in u.
geo::Point3d DeBoorSurface(const SurfaceRecord& s, double u, double v) {
  std::vector<double> column;
  for (int i = 0; i < s.u.count; ++i) {
    // The v index runs fastest in the record, so row i is one contiguous stretch of v.count
    // points, three values each.
    const std::vector<double> row(s.control_points.begin() + i * s.v.count * 3,
                                  s.control_points.begin() + (i + 1) * s.v.count * 3);
    const std::vector<double> p = DeBoor(s.v.Full(), s.v.degree, row, 3, v);
    column.insert(column.end(), p.begin(), p.end());
  }
  const std::vector<double> p = DeBoor(s.u.Full(), s.u.degree, column, 3, u);
  return geo::Point3d(p[0], p[1], p[2]);
}

geo::Point3d Midpoint(const geo::Point3d& a, const geo::Point3d& b) {
  return geo::Point3d(0.5 * (a.x + b.x), 0.5 * (a.y + b.y), 0.5 * (a.z + b.z));
}

// Asks the curve for its domain rather than assuming 0 to 1, so it serves edge curves, uv curves
// and bridges alike.
geo::Point3d CurveEnd(const geo::Curve& curve, bool at_start) {
  const geo::Interval domain = curve.Domain();
  return curve.PointAt(at_start ? domain[0] : domain[1]);
}

void ExpectNear(const geo::Point3d& expected, const geo::Point3d& actual, double tolerance) {
  EXPECT_NEAR(expected.x, actual.x, tolerance);
  EXPECT_NEAR(expected.y, actual.y, tolerance);
  EXPECT_NEAR(expected.z, actual.z, tolerance);
}

// Counts over the seam's call log, so tests that loop over cases reset the seam before each case
// to count that case alone.
int CallsOf(KernelFunction function) {
  int calls = 0;
  for (const host::KernelCall& call : seam::Calls()) calls += call.function == function;
  return calls;
}

// Puts the seam in fake mode and gives the session a document and a surface id, without a real
// solve. A test scripts the kernel's answers first and then calls Build, which runs the conversion
// on them.
class ResultBrep : public testing::Test {
 protected:
  void SetUp() override {
    seam::Reset();
    seam::SetMode(seam::Mode::fake);
    session_.document = &document_;
    session_.surface_id = kSurfaceId;
  }

  void TearDown() override {
    // The fake's ids are not the kernel's: nothing to free.
    session_.surface_id = 0;
    seam::Reset();
  }

  static constexpr int32_t kSurfaceId = 7;

  // The defaults ask for a trimmed result with G0 index 0, that is a join tolerance of 0.001 mm.
  // The returned brep belongs to the caller; a refused conversion comes back as an empty pointer.
  std::unique_ptr<geo::Brep> Build(bool trim = true, bool quad = false, int32_t g0_index = 0) {
    return std::unique_ptr<geo::Brep>(
        BuildResultBrep(session_, trim, quad, G0ToleranceFromIndex(session_, g0_index)));
  }

  // A document in millimetres, so the tolerances expected below are in document units without
  // scaling. It is declared before the session, which points to it, and so outlives it.
  host::Doc document_{geo::unit_system::millimeters};
  KernelSession session_;
};

// A trimmed result: not the whole surface, every edge at the curve
// tolerance.
void ExpectTrimmed(const geo::Brep& brep, int trims) {
  // In a closed loop whose neighbours share vertices, trims, edges and vertices come in equal
  // numbers: four sides give 4 of each, and one bridge makes it 5. A vertex left unshared would
  // raise the vertex count alone.
  EXPECT_TRUE(brep.IsValid());
  EXPECT_FALSE(brep.IsSurface());
  ASSERT_EQ(1, brep.m_F.Count());
  ASSERT_EQ(1, brep.m_L.Count());
  EXPECT_EQ(trims, brep.m_L[0].TrimCount());
  EXPECT_EQ(trims, brep.m_E.Count());
  EXPECT_EQ(trims, brep.m_V.Count());
  for (const geo::BrepEdge& edge : brep.m_E) EXPECT_EQ(0.0001, edge.m_tolerance);
  for (const geo::BrepTrim& trim : brep.m_T) EXPECT_EQ(geo::TrimType::kBoundary, trim.m_type);
}

// The four trims are the sides of the surface's own domain.
void ExpectUntrimmed(const geo::Brep& brep) {
  EXPECT_TRUE(brep.IsValid());
  EXPECT_TRUE(brep.IsSurface());
  EXPECT_EQ(1, brep.m_F.Count());
  EXPECT_EQ(4, brep.m_T.Count());
}

// The kernel's full vector for u has degree + count + 1 = 9 entries, 0 0 0 0 0.5 1 1 1 1. The
// host's has order + count - 2 = 7, which are entries 1 to 7 of it, so the last entry is gone as
// well as the first.
TEST_F(ResultBrep, KnotsKeepTheFullVectorWithoutItsFirstEntry) {
  // Degree, point count, distinct values and their multiplicities, which must add up to degree +
  // count + 1: here 4 + 1 + 4 = 9, and for v 3 + 1 + 3 = 7. The two directions differ in degree,
  // count and inner knot, so an exchange of u and v would show.
  KnotBlock u{3, 5, {0.0, 0.5, 1.0}, {4, 1, 4}};
  KnotBlock v{2, 4, {0.0, 0.4, 1.0}, {3, 1, 3}};
  SurfaceRecord kernel{u, v, {}};
  for (int i = 0; i < u.count; ++i)
    for (int j = 0; j < v.count; ++j)
      kernel.control_points.insert(kernel.control_points.end(),
                                   {1.5 * i + 0.2 * j, 2.0 * j - 0.3 * i * i, std::sin(1.0 + i * j)});
  ScriptSurface(kernel);

  const std::unique_ptr<geo::Brep> brep = Build(false);
  ASSERT_NE(nullptr, brep);
  const geo::NurbsSurface* surface = geo::NurbsSurface::Cast(brep->m_S[0]);
  ASSERT_NE(nullptr, surface);
  EXPECT_EQ(4, surface->m_order[0]);
  EXPECT_EQ(5, surface->m_cv_count[0]);
  ASSERT_EQ(7, surface->KnotCount(0));
  const double expected_u[7] = {0.0, 0.0, 0.0, 0.5, 1.0, 1.0, 1.0};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(expected_u[i], surface->Knot(0, i)) << i;
  // The four corners, the point where both inner knots meet, and points on either side of those
  // knots, so that every span is evaluated.
  const double pairs[9][2] = {{0.0, 0.0}, {1.0, 1.0}, {0.5, 0.4}, {0.25, 0.8}, {0.7, 0.1},
                              {1.0, 0.0}, {0.0, 1.0}, {0.33, 0.66}, {0.9, 0.45}};
  for (const auto& uv : pairs) {
    SCOPED_TRACE(testing::Message() << "u " << uv[0] << " v " << uv[1]);
    ExpectNear(DeBoorSurface(kernel, uv[0], uv[1]), surface->PointAt(uv[0], uv[1]), 1e-12);
  }
}

TEST_F(ResultBrep, LargeNetGrowsTheUBuffer) {
  // Drops what earlier tests left in the shared buffer, so that this conversion has to make the
  // room itself. The full vector needs 400 + 3 + 1 = 404 entries, of which the host keeps 402.
  g_u_knot_buffer.Free();
  ScriptSurface(BumpSurface(Clamped(3, 400), Clamped(3, 4)));
  const std::unique_ptr<geo::Brep> brep = Build(false);
  ASSERT_NE(nullptr, brep);
  EXPECT_GE(g_u_knot_buffer.capacity, 404u);
  const geo::NurbsSurface* surface = geo::NurbsSurface::Cast(brep->m_S[0]);
  ASSERT_NE(nullptr, surface);
  EXPECT_EQ(400, surface->m_cv_count[0]);
  EXPECT_EQ(402, surface->KnotCount(0));
}

// One bad knot block, tried as a surface's u knots, as its v knots and as a curve's knots.
struct MalformedCase {
  const char* name;
  KnotBlock block;
  // Refused by the block's own check before a knot is written; otherwise
  // the whole vector is written and the host refuses it.
  bool refused_before_writing;
};

// A 400-point block fills a freshly sized buffer exactly, so a sum one too
// large would write past it.
KnotBlock OneMultiplicityTooMany() {
  // The clamped block's multiplicities add up to 404; raising an inner one from 1 to 2 makes it
  // 405.
  KnotBlock block = Clamped(3, 400);
  block.multiplicities[1] = 2;
  return block;
}

// Apart from the first two rows the multiplicities have the right sum, so something else must
// refuse them: 4 + 0 + 1 + 4 = 9 fails on its zero alone. The last two rows pass the block's check
// and break the host's limit, with 5 repeats for order 4 and 4 repeats for order 3.
const MalformedCase kMalformed[] = {
    {"sum above degree + count + 1", {3, 5, {0.0, 0.5, 1.0}, {4, 2, 4}}, true},
    {"sum above a grown buffer", OneMultiplicityTooMany(), true},
    {"zero multiplicity", {3, 5, {0.0, 0.25, 0.5, 1.0}, {4, 0, 1, 4}}, true},
    {"single distinct value", {3, 5, {0.0}, {9}}, true},
    {"end value repeated beyond the order", {3, 5, {0.0, 0.5, 1.0}, {5, 1, 3}}, false},
    {"inner value repeated beyond the order", {2, 6, {0.0, 0.5, 1.0}, {3, 4, 2}}, false},
};

// Whether a conversion answered something, which is then dropped.
bool Converts(geo::Geometry* converted) {
  // Takes surfaces and curves alike through their common base, and frees a result that should not
  // have come.
  const std::unique_ptr<geo::Geometry> held(converted);
  return held != nullptr;
}

TEST_F(ResultBrep, MalformedKnotBlocksGiveNoSurfaceOrCurve) {
  for (const MalformedCase& c : kMalformed) {
    SCOPED_TRACE(c.name);
    // Zero if the block's check comes first, else the length of the full vector, 9 in both such
    // rows.
    const std::size_t written = c.refused_before_writing ? 0 : c.block.Full().size();
    const auto expect_written = [written](const KnotBuffer& buffer) {
      EXPECT_EQ(written, buffer.count);
      EXPECT_LE(buffer.count, buffer.capacity);
    };
    // Both buffers are shared between conversions, so counts of the case before must not be taken
    // for this one's.
    g_u_knot_buffer.Free();
    g_v_knot_buffer.Free();
    // The other direction is well formed, so a refusal can come from the tested block alone; the
    // transposed surface below moves it to v and to the v buffer.
    const SurfaceRecord surface = BumpSurface(c.block, Clamped(3, 4));
    EXPECT_FALSE(Converts(NurbsSurfaceFromKernel(surface.Record())));
    expect_written(g_u_knot_buffer);
    const SurfaceRecord transposed = BumpSurface(Clamped(3, 4), c.block);
    EXPECT_FALSE(Converts(NurbsSurfaceFromKernel(transposed.Record())));
    expect_written(g_v_knot_buffer);
    // Two coordinates per control point, as in a uv curve. Their values do not matter, since the
    // knots are at fault. Curves use the u buffer.
    const CurveRecord curve{c.block, std::vector<double>(2 * c.block.count, 0.5)};
    EXPECT_FALSE(Converts(NurbsCurveFromKernel(curve.Record())));
    expect_written(g_u_knot_buffer);

    // The same surface through the whole build must give no brep, not an empty or partial one.
    ScriptSurface(surface);
    EXPECT_EQ(nullptr, Build(false).get());
  }
}

TEST_F(ResultBrep, JoinToleranceIsTheG0ToleranceCappedAtAHundredthOfAMillimetre) {
  // Index 3 stands for 0.5 mm, which the cap brings down to 0.01 mm; index 1 lies exactly on the
  // cap.
  const std::pair<int32_t, double> cases[] = {{0, 0.001}, {1, 0.01}, {3, 0.01}};
  for (const auto& c : cases)
    EXPECT_EQ(c.second, ResultJoinTolerance(MillimetreScale(session_), G0ToleranceFromIndex(session_, c.first)))
        << "G0 index " << c.first;
  EXPECT_EQ(0.0001, ResultCurveTolerance(MillimetreScale(session_)));
}

struct UntrimmedCase {
  bool trim;
  bool quad;
};

TEST_F(ResultBrep, TrimOffOrQuadOnGivesOneUntrimmedFace) {
  // Quad wins over trim: with both on, the result is still untrimmed. In none of the three cases
  // is the kernel asked for the boundary loop.
  const UntrimmedCase cases[] = {{false, false}, {false, true}, {true, true}};
  for (const UntrimmedCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "trim " << c.trim << " quad " << c.quad);
    seam::Reset();
    seam::SetMode(seam::Mode::fake);
    ScriptSurface(TrimmedSceneSurface());
    const std::unique_ptr<geo::Brep> brep = Build(c.trim, c.quad);
    ASSERT_NE(nullptr, brep);
    ExpectUntrimmed(*brep);
    EXPECT_EQ(0, CallsOf(KernelFunction::VK_get_outer_boundary_loop));
  }
}

TEST_F(ResultBrep, PiecesMeetingWithinTheJoinToleranceShareVerticesAtMidpoints) {
  // Starts 0.5 e off their neighbours' ends in u (e = 0.001 mm, 10 mm per unit).
  const double shifts[4] = {0.00005, -0.00005, 0.00005, -0.00005};
  ScriptSquare(TrimmedSceneSurface(), shifts);
  const std::unique_ptr<geo::Brep> brep = Build();
  ASSERT_NE(nullptr, brep);
  ExpectTrimmed(*brep, 4);
  EXPECT_EQ(4, CallsOf(KernelFunction::VK_get_uv_bcurve_from_curve_cst));
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(testing::Message() << "vertex " << k);
    const geo::BrepEdge& edge = brep->m_E[k];
    // The side before, cyclically: for k = 0 it is side 3, whose end closes the loop.
    const geo::BrepEdge& previous = brep->m_E[(k + 3) % 4];
    // Vertex k is where edge k starts and the edge before it ends, and both must refer to the same
    // vertex.
    EXPECT_EQ(k, edge.m_vi[0]);
    EXPECT_EQ(k, previous.m_vi[1]);
    EXPECT_EQ(2, brep->m_V[k].EdgeCount());
    const geo::Point3d midpoint =
        Midpoint(CurveEnd(*brep->m_C3[previous.m_c3i], false), CurveEnd(*brep->m_C3[edge.m_c3i], true));
    EXPECT_EQ(midpoint, brep->m_V[k].Point());
    // The uv curves now meet exactly.
    EXPECT_EQ(CurveEnd(*brep->m_C2[(k + 3) % 4], false), CurveEnd(*brep->m_C2[k], true));
  }
}

TEST_F(ResultBrep, EndsTwoJoinTolerancesApartAreBridged) {
  // junction j: between side j - 1's end and side j's start; j = 0 closes
  // the loop, its bridge coming last.
  const std::pair<int, int> cases[] = {{1, 1}, {2, 2}, {3, 3}, {0, 4}};
  // The second number is the bridge's place in the loop. For junction 2, sides 0 and 1 come first,
  // so the bridge is trim 2; for junction 0 it follows all four sides as trim 4.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "junction " << c.first);
    seam::Reset();
    seam::SetMode(seam::Mode::fake);
    double shifts[4] = {0.0, 0.0, 0.0, 0.0};
    // 0.0002 in u at 10 mm per unit is 0.002 mm against a join tolerance of 0.001 mm.
    shifts[c.first] = 0.0002;  // at least 2 e in space
    ScriptSquare(TrimmedSceneSurface(), shifts);
    const std::unique_ptr<geo::Brep> brep = Build();
    ASSERT_NE(nullptr, brep);
    ExpectTrimmed(*brep, 5);
    const geo::BrepTrim& bridge = *brep->m_L[0].Trim(c.second);
    const geo::NurbsCurve* line = geo::NurbsCurve::Cast(brep->m_C2[bridge.m_c2i]);
    ASSERT_NE(nullptr, line);
    EXPECT_EQ(2, line->m_order);
    EXPECT_EQ(2, line->m_cv_count);
    EXPECT_EQ(geo::Interval(0.0, 1.0), line->Domain());
    // The bridge runs from the end of the side before, still on the corner, to the shifted start
    // of the next side.
    const geo::Point3d corner(kCorners[c.first][0], kCorners[c.first][1], 0.0);
    EXPECT_EQ(corner, CurveEnd(*line, true));
    EXPECT_EQ(geo::Point3d(corner.x + 0.0002, corner.y, 0.0), CurveEnd(*line, false));
  }
}

TEST_F(ResultBrep, TheG0IndexDecidesWhetherEndsJoin) {
  struct Case {
    int32_t g0_index;
    double shift;  // in u; 10 mm per unit and more on the bump
    int trims;
  };
  // 0.002 mm lies beyond 1.3 x 0.001 and within 1.3 x 0.01; 0.05 mm lies
  // beyond 1.3 x 0.01 (index 3 is capped, not 0.5).
  const Case cases[] = {{0, 0.0002, 5}, {1, 0.0002, 4}, {3, 0.005, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "G0 index " << c.g0_index);
    seam::Reset();
    seam::SetMode(seam::Mode::fake);
    // A single junction is opened, so the trim count tells the outcome: 4 if the ends were joined,
    // 5 if bridged. Without the cap, index 3 would join its 0.05 mm and give 4.
    const double shifts[4] = {0.0, c.shift, 0.0, 0.0};
    ScriptSquare(TrimmedSceneSurface(), shifts);
    const std::unique_ptr<geo::Brep> brep = Build(true, false, c.g0_index);
    ASSERT_NE(nullptr, brep);
    ExpectTrimmed(*brep, c.trims);
  }
}

TEST_F(ResultBrep, GapPieceBecomesAStraightTrimAtTheCurveTolerance) {
  ScriptSurface(TrimmedSceneSurface());
  ScriptLoop({CurvePiece(11), CurvePiece(12), CurvePiece(13), GapPiece(kCorners[3], kCorners[0])});
  // The gap piece has no constraint curve to ask the kernel about, so three answers serve four
  // pieces.
  for (int k = 0; k < 3; ++k) ScriptUvCurve(Side(k, 0.0));
  const std::unique_ptr<geo::Brep> brep = Build();
  ASSERT_NE(nullptr, brep);
  ExpectTrimmed(*brep, 4);
  EXPECT_EQ(3, CallsOf(KernelFunction::VK_get_uv_bcurve_from_curve_cst));
  const geo::BrepTrim& gap = *brep->m_L[0].Trim(3);
  const geo::NurbsCurve* line = geo::NurbsCurve::Cast(brep->m_C2[gap.m_c2i]);
  ASSERT_NE(nullptr, line);
  EXPECT_EQ(2, line->m_order);
  EXPECT_EQ(geo::Point3d(0.2, 0.8, 0.0), CurveEnd(*line, true));
  EXPECT_EQ(geo::Point3d(0.2, 0.2, 0.0), CurveEnd(*line, false));
  EXPECT_EQ(geo::Iso::kConstantU, gap.m_iso);
  // The gap comes last and must end on the first side's start vertex for the loop to close.
  EXPECT_EQ(0, gap.m_vi[1]);
}

// Calls the gap step on a brep built by hand, without the joining and tolerances that the full
// conversion adds.
TEST_F(ResultBrep, GapTrimMakesVerticesOfToleranceZero) {
  struct Case {
    double start[2];
    double end[2];
    geo::Iso iso;
  };
  // A line inside the domain along v or u, one on the domain's side v = 0, and a diagonal that
  // follows no parameter line.
  const Case cases[] = {{{0.2, 0.5}, {0.8, 0.5}, geo::Iso::kConstantV},
                        {{0.3, 0.2}, {0.3, 0.9}, geo::Iso::kConstantU},
                        {{0.0, 0.0}, {1.0, 0.0}, geo::Iso::kSouth},
                        {{0.2, 0.2}, {0.8, 0.7}, geo::Iso::kNotIso}};
  const SurfaceRecord kernel = TrimmedSceneSurface();
  for (const Case& c : cases) {
    geo::Brep brep;
    brep.m_S.Append(NurbsSurfaceFromKernel(kernel.Record()));
    ASSERT_NE(nullptr, brep.m_S[0]);
    geo::BrepFace* face = brep.NewFace(0);
    ASSERT_NE(nullptr, face);
    geo::BrepLoop* loop = brep.NewLoop(geo::LoopType::kOuter, *face);
    ASSERT_NE(nullptr, loop);
    ASSERT_TRUE(AddGapPieceTrim(c.start, c.end, false, brep.m_S[0], brep, 0.0001, *loop));
    ASSERT_EQ(2, brep.m_V.Count());
    // The vertices are the surface's own points at the two uv ends, as the next checks show, so
    // they need no tolerance; the edge carries the one passed in.
    for (const geo::BrepVertex& vertex : brep.m_V) EXPECT_EQ(0.0, vertex.m_tolerance);
    EXPECT_EQ(brep.m_S[0]->PointAt(c.start[0], c.start[1]), brep.m_V[0].Point());
    EXPECT_EQ(brep.m_S[0]->PointAt(c.end[0], c.end[1]), brep.m_V[1].Point());
    ASSERT_EQ(1, brep.m_E.Count());
    EXPECT_EQ(0.0001, brep.m_E[0].m_tolerance);
    EXPECT_EQ(geo::Interval(0.0, 1.0), brep.m_C3[0]->Domain());
    ASSERT_EQ(1, brep.m_T.Count());
    EXPECT_EQ(geo::TrimType::kBoundary, brep.m_T[0].m_type);
    EXPECT_EQ(c.iso, brep.m_T[0].m_iso);
    EXPECT_FALSE(brep.m_T[0].m_bRev3d);
    // The step leaves the trim's own tolerances unset.
    EXPECT_EQ(geo::kUnsetValue, brep.m_T[0].m_tolerance[0]);
    EXPECT_EQ(geo::kUnsetValue, brep.m_T[0].m_tolerance[1]);
  }
}

TEST_F(ResultBrep, PieceAgainstItsConstraintTakesTheReversedUvCurve) {
  ScriptSurface(TrimmedSceneSurface());
  ScriptLoop({CurvePiece(11), CurvePiece(12, 0), CurvePiece(13), CurvePiece(14)});
  // The kernel's answer for piece 1 runs from (0.8, 0.8) to (0.8, 0.2), against the loop. The
  // build has to turn it round, or its ends would lie 0.6 from their neighbours'.
  for (int k = 0; k < 4; ++k) ScriptUvCurve(k == 1 ? Reversed(Side(k, 0.0)) : Side(k, 0.0));
  const std::unique_ptr<geo::Brep> brep = Build();
  ASSERT_NE(nullptr, brep);
  ExpectTrimmed(*brep, 4);
  const geo::Curve& reversed = *brep->m_C2[brep->m_L[0].Trim(1)->m_c2i];
  EXPECT_EQ(geo::Point3d(0.8, 0.2, 0.0), CurveEnd(reversed, true));
  EXPECT_EQ(geo::Point3d(0.8, 0.8, 0.0), CurveEnd(reversed, false));
}

// A uv curve that cannot be had ends the build without a result, unlike a failed boundary query or
// an invalid trimmed brep, which fall back to the untrimmed surface.
TEST_F(ResultBrep, RefusedOrMalformedUvCurveGivesNoBrep) {
  CurveRecord malformed = Side(2, 0.0);
  malformed.k.multiplicities = {3, 2, 3};
  const std::pair<int, CurveRecord> cases[] = {{VK_STATUS_NOT_AVAILABLE, Side(2, 0.0)},
                                               {VK_STATUS_OK, malformed}};
  for (const auto& c : cases) {
    seam::Reset();
    seam::SetMode(seam::Mode::fake);
    ScriptSurface(TrimmedSceneSurface());
    ScriptLoop({CurvePiece(11), CurvePiece(12), CurvePiece(13), CurvePiece(14)});
    ScriptUvCurve(Side(0, 0.0));
    ScriptUvCurve(Side(1, 0.0));
    // The refused answer carries a good curve and the accepted one a bad curve, so each case has
    // one cause.
    ScriptUvCurve(c.second, c.first);
    EXPECT_EQ(nullptr, Build().get());
    // The build stops at the third piece, so the fourth needs no scripted answer.
    EXPECT_EQ(3, CallsOf(KernelFunction::VK_get_uv_bcurve_from_curve_cst));
  }
}

TEST_F(ResultBrep, InvalidTrimmedBrepFallsBackToTheUntrimmedSurface) {
  ScriptSurface(TrimmedSceneSurface());
  ScriptLoop({CurvePiece(11), CurvePiece(12), CurvePiece(13), CurvePiece(14)});
  // Side 0 starts outside the domain, where no trim may run.
  ScriptUvCurve(CurveRecord{Clamped(1, 2), {-0.3, 0.2, 0.8, 0.2}});
  for (int k = 1; k < 3; ++k) ScriptUvCurve(Side(k, 0.0));
  // Side 3 ends at the same outside point where side 0 starts. The loop still closes, which leaves
  // the domain as the reason for the brep being invalid.
  ScriptUvCurve(CurveRecord{Clamped(1, 2), {0.2, 0.8, -0.3, 0.2}});
  const std::unique_ptr<geo::Brep> brep = Build();
  ASSERT_NE(nullptr, brep);
  ExpectUntrimmed(*brep);
}

TEST_F(ResultBrep, FailedBoundaryQueryGivesTheUntrimmedSurface) {
  ScriptSurface(TrimmedSceneSurface());
  ScriptLoop({}, VK_STATUS_BOUNDARY_LOOP);
  const std::unique_ptr<geo::Brep> brep = Build();
  ASSERT_NE(nullptr, brep);
  ExpectUntrimmed(*brep);
  // Without a loop there are no pieces, hence no uv curves to ask for.
  EXPECT_EQ(0, CallsOf(KernelFunction::VK_get_uv_bcurve_from_curve_cst));
}

// With no solved surface there is nothing to fall back to, and the boundary is not queried.
TEST_F(ResultBrep, UnsolvedSurfaceGivesNoBrep) {
  ScriptSurface(TrimmedSceneSurface(), VK_STATUS_NO_SOLUTION);
  EXPECT_EQ(nullptr, Build().get());
  EXPECT_EQ(0, CallsOf(KernelFunction::VK_get_outer_boundary_loop));
}

}  // namespace

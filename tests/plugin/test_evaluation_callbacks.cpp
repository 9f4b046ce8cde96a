// The evaluation callbacks and their trim geometry on stand-in host
// curves, surfaces and breps; the curvature callback through the real
// kernel's calculator.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "address_packing.h"
#include "callback_fixtures.h"
#include "callback_tolerance.h"
#include "evaluation_callbacks.h"
#include "geometry/line_curve.h"

namespace {

using callback_fixtures::Context;
using callback_fixtures::EdgeContext;
using callback_fixtures::FreeCurveContext;
using callback_fixtures::NewBilinear;
using callback_fixtures::NewOneFaceBrep;
using callback_fixtures::NewParabolicCylinder;
using callback_fixtures::TrimContext;

// What a callback must leave in out when it answers 0.
constexpr double kSentinel = -777.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The loop of the host's one-face brep: south, east, north, west.
constexpr int kSouth = 0;
constexpr int kEast = 1;
constexpr int kNorth = 2;
constexpr int kWest = 3;

void ExpectNear3(const double* actual, const double (&expected)[3], double tolerance) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

void ExpectUntouched(const double* out, int count) {
  for (int i = 0; i < count; ++i) EXPECT_EQ(out[i], kSentinel) << "value " << i;
}

// A curve that evaluates through another, counting what it is asked and
// refusing every evaluation when told to.  Its closest-point search is the
// host's own over these evaluations, so the counts cover the searches too.
class CountingCurve : public geo::Curve {
 public:
  explicit CountingCurve(const geo::Curve& inner) : inner_(&inner) {}
  CountingCurve* Duplicate() const override { return new CountingCurve(*this); }
  bool IsValid(geo::TextLog* text_log = nullptr) const override { return inner_->IsValid(text_log); }
  int Dimension() const override { return inner_->Dimension(); }
  bool Transform(const geo::Xform&) override { return false; }
  geo::BoundingBox GetBoundingBox() const override { return inner_->GetBoundingBox(); }
  geo::Interval Domain() const override { return inner_->Domain(); }
  using geo::Curve::SetDomain;
  bool SetDomain(double, double) override { return false; }
  bool Reverse() override { return false; }
  int SpanCount() const override { return inner_->SpanCount(); }
  bool GetSpan(int index, geo::Interval& span) const override { return inner_->GetSpan(index, span); }
  bool Evaluate(double t, int der_count, int v_stride, double* v, int side = 0,
                int* hint = nullptr) const override {
    ++asks;
    if (!std::isfinite(t)) ++non_finite_asks;
    return !refuse && inner_->Evaluate(t, der_count, v_stride, v, side, hint);
  }

  mutable int asks = 0;
  mutable int non_finite_asks = 0;
  bool refuse = false;

 private:
  const geo::Curve* inner_;
};

class CountingSurface : public geo::Surface {
 public:
  explicit CountingSurface(const geo::Surface& inner) : inner_(&inner) {}
  CountingSurface* Duplicate() const override { return new CountingSurface(*this); }
  bool IsValid(geo::TextLog* text_log = nullptr) const override { return inner_->IsValid(text_log); }
  int Dimension() const override { return inner_->Dimension(); }
  bool Transform(const geo::Xform&) override { return false; }
  geo::BoundingBox GetBoundingBox() const override { return inner_->GetBoundingBox(); }
  geo::Interval Domain(int dir) const override { return inner_->Domain(dir); }
  bool SetDomain(int, double, double) override { return false; }
  int SpanCount(int dir) const override { return inner_->SpanCount(dir); }
  bool GetSpan(int dir, int index, geo::Interval& span) const override { return inner_->GetSpan(dir, index, span); }
  bool Evaluate(double s, double t, int der_count, int v_stride, double* v, int quadrant = 0,
                int* hint = nullptr) const override {
    ++asks;
    if (!std::isfinite(s) || !std::isfinite(t)) ++non_finite_asks;
    return !refuse && inner_->Evaluate(s, t, der_count, v_stride, v, quadrant, hint);
  }

  mutable int asks = 0;
  mutable int non_finite_asks = 0;
  bool refuse = false;

 private:
  const geo::Surface* inner_;
};

int32_t Eval(VK_EXTERNAL_EVAL_FN fn, const Context& context, const double (&params)[6], int32_t request,
             double* out) {
  return fn(context.n, context.ints, context.bytes, params, request, out);
}

int32_t ClosestParam(const Context& context, const double (&params)[6], const double (&point)[3], double* out) {
  return HostClosestParamCallback(context.n, context.ints, context.bytes, params, point, out);
}

TEST(AddressPacking, RoundTripsWithTheLowHalfFirst) {
  const void* address = reinterpret_cast<const void*>(uintptr_t{0x12345678'9abcdef0});
  int32_t ints[2];
  PackAddress(address, ints);
  EXPECT_EQ(static_cast<uint32_t>(ints[0]), 0x9abcdef0u);
  EXPECT_EQ(static_cast<uint32_t>(ints[1]), 0x12345678u);
  EXPECT_EQ(UnpackAddress<void>(ints), address);
}

TEST(TrimEvaluation, SecondDerivativeCombinesTheSurfacePartials) {
  const double uv_derivatives[6] = {1, 2, 0, 3, 4, 0};
  const double su[3] = {1, 0, 0};
  const double sv[3] = {0, 1, 0};
  const double second[3] = {0, 0, 1};
  double out[3];
  SurfaceCurveSecondDerivative(uv_derivatives, su, sv, second, second, second, out);
  ExpectNear3(out, {3, 4, 9}, 0.0);
}

TEST(TrimEvaluation, DiagonalOfTheBilinearSurfaceWithTwoDerivatives) {
  const auto surface = NewBilinear({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1});
  const geo::LineCurve diagonal(geo::Point2d(0, 0), geo::Point2d(1, 1));
  double out[9];
  ASSERT_TRUE(EvalTrimOnSurface(&diagonal, surface.get(), 0.5, 2, out));
  ExpectNear3(out, {0.5, 0.5, 0.25}, 1e-12);
  ExpectNear3(out + 3, {1, 1, 1}, 1e-12);
  ExpectNear3(out + 6, {0, 0, 2}, 1e-12);
}

TEST(TrimEvaluation, WritesOnlyTheDerivativesAsked) {
  const auto surface = NewBilinear({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1});
  const geo::LineCurve diagonal(geo::Point2d(0, 0), geo::Point2d(1, 1));
  double out[9];
  std::fill(out, out + 9, kSentinel);
  ASSERT_TRUE(EvalTrimOnSurface(&diagonal, surface.get(), 0.5, 0, out));
  ExpectNear3(out, {0.5, 0.5, 0.25}, 1e-12);
  ExpectUntouched(out + 3, 6);
}

TEST(TrimEvaluation, NormalizeVector3RefusesVectorsOfNoLength) {
  double v[3] = {3, 0, 4};
  ASSERT_TRUE(NormalizeVector3(v));
  ExpectNear3(v, {0.6, 0, 0.8}, 1e-15);
  double tiny[3] = {1e-13, 0, 0};
  EXPECT_FALSE(NormalizeVector3(tiny));
  EXPECT_EQ(tiny[0], 1e-13);
}

TEST(ClosestParamCallback, FreeLineAnswersTheFootOfThePerpendicular) {
  const geo::LineCurve line(geo::Point3d(0, 0, 0), geo::Point3d(10, 0, 0));
  double out = kSentinel;
  ASSERT_EQ(ClosestParam(FreeCurveContext(line), {0, 1, 0, 0, 0, 0}, {2.5, 3, 0}, &out), 1);
  EXPECT_NEAR(out, 0.25, 1e-10);
}

TEST(ClosestParamCallback, EdgeStartsFromTheBackwardParameterAndConverges) {
  const auto plane = NewBilinear({0, 0, 1}, {2, 0, 1}, {0, 3, 1}, {2, 3, 1});
  const geo::LineCurve trim(geo::Point2d(0, 0), geo::Point2d(1, 0));
  const geo::BrepEdge edge;
  Context context = TrimContext(trim, *plane, &edge, 0, 1);
  double out = kSentinel;
  ASSERT_EQ(ClosestParam(context, {0.9, 0.1, 0, 0, 0, 0}, {0.6, -1, 5}, &out), 1);
  EXPECT_NEAR(out, 0.3, 1e-9);

  // Too few context integers for a trim and its surface.
  context.n = 3;
  double refused = kSentinel;
  EXPECT_EQ(ClosestParam(context, {0.9, 0.1, 0, 0, 0, 0}, {0.6, -1, 5}, &refused), 0);
  EXPECT_EQ(refused, kSentinel);
}

// The side v = 0 of (uv, v, 0) is one point: there C' and C'' vanish and
// Newton's step is 0/0.  The search must give up on Newton and answer
// through the surface, never asking for a point at a parameter that is no
// number.
TEST(ClosestParamCallback, CollapsedSideAnswersThroughTheSurfaceWithoutNonFiniteParameters) {
  const auto surface = NewBilinear({0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 1, 0});
  const geo::LineCurve line(geo::Point2d(0, 0), geo::Point2d(1, 0));
  const CountingCurve trim(line);
  const CountingSurface counted_surface(*surface);
  const geo::BrepEdge edge;
  double out = kSentinel;
  ASSERT_EQ(ClosestParam(TrimContext(trim, counted_surface, &edge, 0, 1), {0.5, 0.5, 0, 0, 0, 0},
                         {0.5, 0.5, 1}, &out),
            1);
  EXPECT_TRUE(std::isfinite(out));
  EXPECT_GE(out, 0.0);
  EXPECT_LE(out, 1.0);
  // The surface's nearest point to (0.5, 0.5, 1) is at (1, 0.5), nearest
  // to the trim's end.
  EXPECT_NEAR(out, 1.0, 1e-6);
  EXPECT_GT(trim.asks, 0);
  EXPECT_GT(counted_surface.asks, 0);
  EXPECT_EQ(trim.non_finite_asks, 0);
  EXPECT_EQ(counted_surface.non_finite_asks, 0);
}

TEST(ClosestParamSearch, NewtonRefusesACollapsedSide) {
  const auto surface = NewBilinear({0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 1, 0});
  const geo::LineCurve line(geo::Point2d(0, 0), geo::Point2d(1, 0));
  const CountingCurve trim(line);
  const double point[3] = {0.5, 0.5, 1};
  double out = kSentinel;
  EXPECT_FALSE(RefineTrimParam(&trim, surface.get(), point, 0.5, &out));
  EXPECT_EQ(out, kSentinel);
  EXPECT_EQ(trim.non_finite_asks, 0);
}

TEST(ClosestParamSearch, WalkFromADomainEndGoesInwardsOnly) {
  const auto plane = NewBilinear({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0});
  const geo::LineCurve line(geo::Point2d(0, 0), geo::Point2d(1, 0));
  const CountingCurve trim(line);
  const double point[3] = {0.5, 0, 0};
  double out = kSentinel;
  WalkTrimParam(&trim, plane.get(), 0.0, 1.0, 0.1, point, 1.0, &out);
  EXPECT_NEAR(out, 0.5, 1e-12);
  // From 1 forward the first step leaves the domain: the start, five
  // improving steps back and the one that stops improving.
  EXPECT_EQ(trim.asks, 1 + 5 + 1);
}

TEST(ClosestParamSearch, NonFiniteStartIsAnsweredByTheGlobalSearch) {
  const auto plane = NewBilinear({0, 0, 1}, {2, 0, 1}, {0, 3, 1}, {2, 3, 1});
  const geo::LineCurve line(geo::Point2d(0, 0), geo::Point2d(1, 0));
  const CountingCurve trim(line);
  const CountingSurface surface(*plane);
  const double point[3] = {0.6, -1, 5};
  double out = kSentinel;
  ASSERT_TRUE(TrimClosestParam(&trim, &surface, point, kNaN, &out));
  EXPECT_NEAR(out, 0.3, 1e-9);
  EXPECT_EQ(trim.non_finite_asks, 0);
  EXPECT_EQ(surface.non_finite_asks, 0);
}

// Points off a trim of a bumpy bicubic face, along the face's normal, lie
// nearest the trim where they were lifted from; the search finds that
// parameter from starts on either side.
TEST(ClosestParamSearch, FindsTheParameterOfAPointLiftedOffABicubicTrim) {
  const auto brep = NewOneFaceBrep(callback_fixtures::NewBumpyBicubic());
  ASSERT_NE(brep, nullptr);
  const geo::BrepTrim& east = *brep->Trim(kEast);
  struct Case {
    double t;
    double start;
  };
  const Case cases[] = {{0.3, 0.2}, {0.3, 0.45}, {0.71, 0.9}, {0.05, 0.0}, {0.95, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "t " << c.t << ", start " << c.start);
    double on_trim[9];
    ASSERT_TRUE(EvalTrimOnSurface(east.TrimCurveOf(), east.SurfaceOf(), c.t, 0, on_trim));
    double normal[3];
    ASSERT_EQ(Eval(HostNormalCallback, EdgeContext(*brep, kEast, 1, 1), {c.t, 1 - c.t}, VK_CST_NORMAL, normal), 1);
    const double point[3] = {on_trim[0] + 0.1 * normal[0], on_trim[1] + 0.1 * normal[1],
                             on_trim[2] + 0.1 * normal[2]};
    double out = kSentinel;
    ASSERT_TRUE(TrimClosestParam(east.TrimCurveOf(), east.SurfaceOf(), point, c.start, &out));
    EXPECT_NEAR(out, c.t, 1e-7);
  }
}

TEST(PositionCallback, FreeCurvePointAndTangent) {
  const geo::LineCurve line(geo::Point3d(0, 0, 0), geo::Point3d(10, 0, 0));
  const Context context = FreeCurveContext(line);
  double out[3];
  ASSERT_EQ(Eval(HostPositionCallback, context, {0.25, 0.75, 0, 0, 0, 0}, VK_CST_POSITION, out), 1);
  ExpectNear3(out, {2.5, 0, 0}, 1e-12);
  ASSERT_EQ(Eval(HostPositionCallback, context, {0.25, 0.75, 0, 0, 0, 0}, VK_CST_TANGENT, out), 1);
  ExpectNear3(out, {10, 0, 0}, 1e-12);
}

// On the parabolic cylinder S = (u, v, u^2), Su = (1, 0, 2u), Sv = (0, 1, 0);
// the loop runs south (u from 0 to 1 at v = 0), east, north, west.  The
// neighbour tangent is the adjacent trim's at the end met, as that trim
// runs, whatever the direction byte.
TEST(PositionCallback, EdgeRequestsFollowTheTrimAndItsLoop) {
  const auto brep = NewOneFaceBrep(NewParabolicCylinder());
  ASSERT_NE(brep, nullptr);
  const double r5 = 1.0 / std::sqrt(5.0);
  struct Case {
    const char* what;
    int trim;
    char direction_byte;
    double params[6];
    int32_t request;
    double expected[3];
  };
  const Case cases[] = {
      {"point at params[1]", kSouth, 0, {0.25, 0.75}, VK_CST_POSITION, {0.75, 0, 0.5625}},
      {"tangent negated: the kernel runs against the trim", kSouth, 0, {0.25, 0.75}, VK_CST_TANGENT, {-1, 0, -1.5}},
      {"point at params[0]", kSouth, 1, {0.25, 0.75}, VK_CST_POSITION, {0.25, 0, 0.0625}},
      {"tangent as the trim runs", kSouth, 1, {0.25, 0.75}, VK_CST_TANGENT, {1, 0, 0.5}},
      {"start of the loop's first trim: the last trim's end", kSouth, 1, {0, 1}, VK_CST_NEIGHBOR_TANGENT, {0, -1, 0}},
      {"end of the first trim: the next trim's start", kSouth, 1, {1, 0}, VK_CST_NEIGHBOR_TANGENT, {0, 1, 0}},
      {"start of a middle trim: the previous trim's end", kEast, 1, {0, 1}, VK_CST_NEIGHBOR_TANGENT,
       {r5, 0, 2 * r5}},
      {"end of the loop's last trim: the first trim's start", kWest, 1, {1, 0}, VK_CST_NEIGHBOR_TANGENT, {1, 0, 0}},
      {"start of the last trim: the previous trim's end", kWest, 1, {0, 1}, VK_CST_NEIGHBOR_TANGENT, {-1, 0, 0}},
      {"neighbour at params[1], not negated", kSouth, 0, {1, 0}, VK_CST_NEIGHBOR_TANGENT, {0, -1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    double out[3];
    ASSERT_EQ(Eval(HostPositionCallback, EdgeContext(*brep, c.trim, c.direction_byte, 1), c.params, c.request, out),
              1);
    ExpectNear3(out, c.expected, 1e-12);
  }
}

// The face byte turns the normal on a reversed face and marks the
// curvature record.  On the south trim at u = 0.5 the normal is
// (-2u, 0, 1) normalised.  Along the west trim (u = 0, v from 1 to 0) the
// cylinder bends across the trim with normal curvature Suu . n = 2 about
// the normal (0, 0, 1); the across direction T x n with T = -Sv is
// (-1, 0, 0); the kernel's calculator gives them.
TEST(NormalAndCurvatureCallbacks, FaceByteTurnsTheNormalAndMarksTheCurvature) {
  const auto brep = NewOneFaceBrep(NewParabolicCylinder());
  ASSERT_NE(brep, nullptr);
  const double h = 1.0 / std::sqrt(2.0);
  struct Case {
    char face_byte;
    double normal[3];
    double side;
  };
  const Case cases[] = {{1, {-h, 0, h}, 1.0}, {0, {h, 0, -h}, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "face byte " << int{c.face_byte});
    double normal[3];
    ASSERT_EQ(Eval(HostNormalCallback, EdgeContext(*brep, kSouth, 1, c.face_byte), {0.5, 0.5}, VK_CST_NORMAL,
                   normal),
              1);
    ExpectNear3(normal, c.normal, 1e-12);

    double curvature[8];
    ASSERT_EQ(Eval(HostCurvatureCallback, EdgeContext(*brep, kWest, 1, c.face_byte), {0.4, 0.6},
                   VK_CST_CURVATURE, curvature),
              1);
    ExpectNear3(curvature, {0, 0, 1}, 1e-12);
    EXPECT_NEAR(curvature[3], 2.0, 1e-12);
    EXPECT_EQ(curvature[4], c.side);
    ExpectNear3(curvature + 5, {-1, 0, 0}, 1e-12);
  }
}

// Every callback asked what it cannot answer answers 0 and leaves out as
// it was.
TEST(CallbackFailures, AnswerZeroAndWriteNothing) {
  auto brep = NewOneFaceBrep(NewParabolicCylinder());
  ASSERT_NE(brep, nullptr);
  const geo::LineCurve line(geo::Point3d(0, 0, 0), geo::Point3d(10, 0, 0));
  const geo::BrepTrim& south = *brep->Trim(kSouth);
  CountingCurve refusing(*south.TrimCurveOf());
  refusing.refuse = true;
  // A copy of the edge that belongs to no brep has no trim to follow.
  const std::unique_ptr<geo::BrepEdge> lone_edge(south.Edge()->Duplicate());

  const auto with_n = [](Context context, int32_t n) {
    context.n = n;
    return context;
  };
  const Context edge = EdgeContext(*brep, kSouth, 1, 1);
  struct Case {
    const char* what;
    VK_EXTERNAL_EVAL_FN fn;
    Context context;
    double params[6];
    int32_t request;
    int written;
  };
  const Case cases[] = {
      {"position, n 1", HostPositionCallback, with_n(FreeCurveContext(line), 1), {0.5, 0.5}, VK_CST_POSITION, 3},
      {"position on a trim, n 3", HostPositionCallback, with_n(edge, 3), {0.5, 0.5}, VK_CST_POSITION, 3},
      {"neighbour tangent, n 4", HostPositionCallback, with_n(edge, 4), {0, 1}, VK_CST_NEIGHBOR_TANGENT, 3},
      {"normal, n 3", HostNormalCallback, with_n(edge, 3), {0.5, 0.5}, VK_CST_NORMAL, 3},
      {"normal of a free curve, n 2", HostNormalCallback, FreeCurveContext(line), {0.5, 0.5}, VK_CST_NORMAL, 3},
      {"curvature, n 3", HostCurvatureCallback, with_n(edge, 3), {0.5, 0.5}, VK_CST_CURVATURE, 8},
      {"neighbour tangent of an edge without a trim", HostPositionCallback,
       TrimContext(*south.TrimCurveOf(), *south.SurfaceOf(), lone_edge.get(), 1, 1), {0, 1},
       VK_CST_NEIGHBOR_TANGENT, 3},
      {"neighbour tangent away from both ends", HostPositionCallback, edge, {0.5, 0.5}, VK_CST_NEIGHBOR_TANGENT, 3},
      {"position, failed evaluation", HostPositionCallback,
       TrimContext(refusing, *south.SurfaceOf(), south.Edge(), 1, 1), {0.5, 0.5}, VK_CST_POSITION, 3},
      {"tangent, failed evaluation", HostPositionCallback,
       TrimContext(refusing, *south.SurfaceOf(), south.Edge(), 1, 1), {0.5, 0.5}, VK_CST_TANGENT, 3},
      {"neighbour tangent, failed evaluation", HostPositionCallback,
       TrimContext(refusing, *south.SurfaceOf(), south.Edge(), 1, 1), {0, 1}, VK_CST_NEIGHBOR_TANGENT, 3},
      {"normal, failed evaluation", HostNormalCallback, TrimContext(refusing, *south.SurfaceOf(), nullptr, 1, 1),
       {0.5, 0.5}, VK_CST_NORMAL, 3},
      {"curvature, failed evaluation", HostCurvatureCallback,
       TrimContext(refusing, *south.SurfaceOf(), nullptr, 1, 1), {0.5, 0.5}, VK_CST_CURVATURE, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    double out[8];
    std::fill(out, out + 8, kSentinel);
    EXPECT_EQ(Eval(c.fn, c.context, c.params, c.request, out), 0);
    ExpectUntouched(out, c.written);
  }

  double closest = kSentinel;
  EXPECT_EQ(ClosestParam(TrimContext(refusing, *south.SurfaceOf(), nullptr, 1, 1), {0.5, 0.5, 0, 0, 0, 0},
                         {0.5, 0, 1}, &closest),
            0);
  EXPECT_EQ(closest, kSentinel);
}

TEST(CallbackFailures, NeighbourWithoutACurveAnswersZero) {
  auto brep = NewOneFaceBrep(NewParabolicCylinder());
  ASSERT_NE(brep, nullptr);
  brep->Trim(kWest)->m_c2i = -1;
  double out[3] = {kSentinel, kSentinel, kSentinel};
  EXPECT_EQ(Eval(HostPositionCallback, EdgeContext(*brep, kSouth, 1, 1), {0, 1, 0, 0, 0, 0},
                 VK_CST_NEIGHBOR_TANGENT, out),
            0);
  ExpectUntouched(out, 3);
}

// Neighbouring trims must meet within a tenth of the base length: moving
// the north trim's curve apart from the east trim by more than that breaks
// the match, by less keeps it.
TEST(CallbackFailures, NeighbourThatDoesNotMeetAnswersZero) {
  auto brep = NewOneFaceBrep(NewBilinear({0, 0, 0}, {1000, 0, 0}, {0, 1000, 0}, {1000, 1000, 0}));
  ASSERT_NE(brep, nullptr);
  const Context east = EdgeContext(*brep, kEast, 1, 1);
  // The north trim runs from (1, 1) to (0, 1) in the parameter plane; a
  // millimetre-document base length is 1e-5, the meeting distance 1e-6.
  struct Case {
    double shift;
    int32_t answer;
  };
  const Case cases[] = {{0.5e-9, 1}, {2e-9, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "shift " << c.shift);
    geo::NurbsCurve* north = geo::NurbsCurve::Cast(brep->m_C2[brep->Trim(kNorth)->m_c2i]);
    ASSERT_NE(north, nullptr);
    ASSERT_TRUE(north->SetCV(0, geo::Point3d(1.0 + c.shift, 1.0, 0.0)));
    double out[3] = {kSentinel, kSentinel, kSentinel};
    EXPECT_EQ(Eval(HostPositionCallback, east, {1, 0, 0, 0, 0, 0}, VK_CST_NEIGHBOR_TANGENT, out), c.answer);
    if (c.answer == 0) ExpectUntouched(out, 3);
  }
}

}  // namespace

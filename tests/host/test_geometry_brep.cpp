// Breps: the one-face brep of a surface, breps assembled a component at a
// time as the plug-in assembles its results, the three validity tests and
// the computation of tolerances, flags and boxes.  The surfaces here are
// bilinear patches written in this file, so that what the breps are
// checked against is not the host's own surface code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "geometry/brep.h"
#include "geometry/line_curve.h"
#include "geometry/nurbs_curve.h"

namespace {

using geo::Brep;
using geo::Interval;
using geo::Point3d;

// The bilinear patch through four corners over [u0, u1] x [v0, v1]:
// planar when the corners form a parallelogram.  Its isocurves are lines.
class BilinearPatch : public geo::Surface {
 public:
  BilinearPatch(const Point3d& p00, const Point3d& p10, const Point3d& p01, const Point3d& p11,
                const Interval& u, const Interval& v)
      : corner_{p00, p10, p01, p11}, domain_{u, v} {}
  BilinearPatch* Duplicate() const override { return new BilinearPatch(*this); }
  bool IsValid(geo::TextLog* = nullptr) const override {
    return domain_[0].IsIncreasing() && domain_[1].IsIncreasing();
  }
  int Dimension() const override { return 3; }
  bool Transform(const geo::Xform& xform) override {
    for (Point3d& p : corner_) p = xform * p;
    return true;
  }
  geo::BoundingBox GetBoundingBox() const override {
    geo::BoundingBox box;
    for (const Point3d& p : corner_) box.Set(p);
    return box;
  }
  Interval Domain(int dir) const override { return dir == 0 || dir == 1 ? domain_[dir] : Interval(); }
  bool SetDomain(int, double, double) override { return false; }

  // P, Su, Sv, then Suu, Suv, Svv (only Suv is not zero), then zeros.
  bool Evaluate(double s, double t, int der_count, int v_stride, double* v, int = 0,
                int* = nullptr) const override {
    if (!EvaluationArgumentsValid(s, t, der_count, v_stride, v)) return false;
    const double du = domain_[0].Length();
    const double dv = domain_[1].Length();
    const double a = (s - domain_[0][0]) / du;
    const double b = (t - domain_[1][0]) / dv;
    const int slots = (der_count + 1) * (der_count + 2) / 2;
    for (int k = 0; k < slots; ++k) {
      double w[4] = {0, 0, 0, 0};
      if (k == 0) {
        w[0] = (1 - a) * (1 - b), w[1] = a * (1 - b), w[2] = (1 - a) * b, w[3] = a * b;
      } else if (k == 1) {
        w[0] = -(1 - b) / du, w[1] = (1 - b) / du, w[2] = -b / du, w[3] = b / du;
      } else if (k == 2) {
        w[0] = -(1 - a) / dv, w[1] = -a / dv, w[2] = (1 - a) / dv, w[3] = a / dv;
      } else if (k == 4) {
        w[0] = w[3] = 1 / (du * dv), w[1] = w[2] = -1 / (du * dv);
      }
      double* slot = v + k * v_stride;
      slot[0] = slot[1] = slot[2] = 0.0;
      for (int c = 0; c < 4; ++c) {
        slot[0] += w[c] * corner_[c].x;
        slot[1] += w[c] * corner_[c].y;
        slot[2] += w[c] * corner_[c].z;
      }
    }
    return true;
  }

  geo::Curve* IsoCurve(int dir, double c) const override {
    if (dir != 0 && dir != 1) return nullptr;
    const Interval along = domain_[dir];
    const Point3d from = dir == 0 ? PointAt(along[0], c) : PointAt(c, along[0]);
    const Point3d to = dir == 0 ? PointAt(along[1], c) : PointAt(c, along[1]);
    auto* line = new geo::LineCurve(from, to);
    line->SetDomain(along[0], along[1]);
    return line;
  }

 private:
  Point3d corner_[4];
  Interval domain_[2];
};

// A saddle-like patch over [0, 2] x [-1, 1].
BilinearPatch* Saddle() {
  return new BilinearPatch(Point3d(0, 0, 0), Point3d(2, 0, 1), Point3d(0, 2, -1), Point3d(2, 2, 3),
                           Interval(0, 2), Interval(-1, 1));
}

// The plane S(u, v) = (2u, 3v, 1) over [0, 1]^2.
BilinearPatch* Plane() {
  return new BilinearPatch(Point3d(0, 0, 1), Point3d(2, 0, 1), Point3d(0, 3, 1), Point3d(2, 3, 1),
                           Interval(0, 1), Interval(0, 1));
}

// A non-rational B-spline curve over the given host knots.
geo::NurbsCurve* Polyline(int dimension, const std::vector<Point3d>& points) {
  const int count = static_cast<int>(points.size());
  geo::NurbsCurve* curve = geo::NurbsCurve::New(dimension, false, 2, count);
  for (int i = 0; i < count; ++i) {
    curve->SetKnot(i, i);
    curve->SetCV(i, points[i]);
  }
  return curve;
}

// The parameter-plane polyline's image on a plane, exact since the plane
// is affine: the same knots with mapped control points.
geo::NurbsCurve* LiftToPlane(const geo::Surface& plane, const std::vector<Point3d>& uv) {
  std::vector<Point3d> points;
  for (const Point3d& p : uv) points.push_back(plane.PointAt(p.x, p.y));
  return Polyline(3, points);
}

// Assembles faces on the brep's surface 0 from parameter-plane polygons as
// the plug-in assembles its results: vertices at surface points with unset
// tolerances, one edge per side (shared by the faces that meet there) with
// the plug-in's curve tolerance, boundary trims not flagged isoparametric
// with unset tolerances.
class PolygonBrepBuilder {
 public:
  static constexpr double kEdgeTolerance = 1e-4;

  PolygonBrepBuilder(Brep& brep, std::vector<Point3d> uv) : brep_(brep), uv_(std::move(uv)) {
    for (const Point3d& p : uv_) brep_.NewVertex(Surface().PointAt(p.x, p.y));
  }

  // A face whose outer loop runs through the corners in order.
  void AddFace(const std::vector<int>& corners) {
    const int face = brep_.NewFace(0)->m_face_index;
    const int loop = brep_.NewLoop(geo::LoopType::kOuter, brep_.m_F[face])->m_loop_index;
    for (std::size_t k = 0; k < corners.size(); ++k) {
      const int a = corners[k];
      const int b = corners[(k + 1) % corners.size()];
      const int edge = EdgeBetween(a, b);
      const int c2 = brep_.m_C2.Append(Polyline(2, {uv_[a], uv_[b]}));
      geo::BrepTrim* trim = brep_.NewTrim(brep_.m_E[edge], brep_.m_E[edge].m_vi[0] != a, brep_.m_L[loop], c2);
      trim->m_type = geo::TrimType::kBoundary;
      trim->m_iso = geo::Iso::kNotIso;
    }
  }

 private:
  const geo::Surface& Surface() const { return *brep_.m_S[0]; }

  int EdgeBetween(int a, int b) {
    const auto found = edges_.find({std::min(a, b), std::max(a, b)});
    if (found != edges_.end()) return found->second;
    const int c3 = brep_.m_C3.Append(LiftToPlane(Surface(), {uv_[a], uv_[b]}));
    const int edge = brep_.NewEdge(brep_.m_V[a], brep_.m_V[b], c3)->m_edge_index;
    brep_.m_E[edge].m_tolerance = kEdgeTolerance;
    edges_[{std::min(a, b), std::max(a, b)}] = edge;
    return edge;
  }

  Brep& brep_;
  std::vector<Point3d> uv_;
  std::map<std::pair<int, int>, int> edges_;
};

// The triangle (0, 0), (1, 0), (0, 1) on the plane.
std::unique_ptr<Brep> Triangle() {
  std::unique_ptr<Brep> brep(Brep::New());
  brep->m_S.Append(Plane());
  PolygonBrepBuilder builder(*brep, {Point3d(0, 0, 0), Point3d(1, 0, 0), Point3d(0, 1, 0)});
  builder.AddFace({0, 1, 2});
  return brep;
}

// The triangle after the plug-in's lazy call.
std::unique_ptr<Brep> SettledTriangle() {
  std::unique_ptr<Brep> brep = Triangle();
  brep->SetTolerancesBoxesAndFlags(true);
  return brep;
}

bool Bitwise(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Twice the signed area of a polygon.
double DoubleArea(const std::vector<Point3d>& polygon) {
  double sum = 0.0;
  for (std::size_t k = 0; k < polygon.size(); ++k) {
    const Point3d& a = polygon[k];
    const Point3d& b = polygon[(k + 1) % polygon.size()];
    sum += a.x * b.y - b.x * a.y;
  }
  return sum;
}

TEST(Brep, CreateMakesTheOneFaceBrepOfASurface) {
  geo::Surface* surface = Saddle();
  const std::unique_ptr<geo::Surface> reference(surface->Duplicate());
  Brep brep;
  ASSERT_TRUE(brep.Create(surface));
  EXPECT_EQ(surface, nullptr);

  ASSERT_EQ(brep.m_F.Count(), 1);
  const geo::BrepFace& face = brep.m_F[0];
  EXPECT_FALSE(face.m_bRev);
  ASSERT_EQ(face.LoopCount(), 1);
  const geo::BrepLoop* loop = face.OuterLoop();
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ(loop->m_type, geo::LoopType::kOuter);
  ASSERT_EQ(loop->TrimCount(), 4);

  const geo::Iso sides[4] = {geo::Iso::kSouth, geo::Iso::kEast, geo::Iso::kNorth, geo::Iso::kWest};
  std::vector<Point3d> starts;
  for (int j = 0; j < 4; ++j) {
    const geo::BrepTrim* trim = loop->Trim(j);
    const geo::BrepTrim* next = loop->Trim((j + 1) % 4);
    EXPECT_EQ(trim->m_iso, sides[j]);
    EXPECT_EQ(trim->m_type, geo::TrimType::kBoundary);
    EXPECT_EQ(trim->m_bRev3d, j >= 2) << "south and east along their edges, north and west against";
    Point3d end;
    Point3d next_start;
    ASSERT_TRUE(trim->EvPoint(trim->Domain()[1], end));
    ASSERT_TRUE(next->EvPoint(next->Domain()[0], next_start));
    EXPECT_TRUE(Bitwise(end.x, next_start.x) && Bitwise(end.y, next_start.y)) << "trim " << j;
    starts.push_back(trim->PointAt(trim->Domain()[0]));
  }
  EXPECT_GT(DoubleArea(starts), 0.0);

  // Each edge runs along its side with increasing surface parameter.
  struct Side {
    int dir;
    double across;
  };
  const Side edge_sides[4] = {{0, -1.0}, {1, 2.0}, {0, 1.0}, {1, 0.0}};
  ASSERT_EQ(brep.m_E.Count(), 4);
  for (int i = 0; i < 4; ++i) {
    const geo::BrepEdge& edge = brep.m_E[i];
    EXPECT_EQ(edge.TrimCount(), 1);
    const Interval domain = edge.Domain();
    for (int j = 0; j <= 20; ++j) {
      const double t = domain.ParameterAt(j / 20.0);
      const Point3d p = edge.PointAt(t);
      const Point3d s = edge_sides[i].dir == 0 ? reference->PointAt(t, edge_sides[i].across)
                                               : reference->PointAt(edge_sides[i].across, t);
      EXPECT_LE(p.DistanceTo(s), 1e-12) << "edge " << i << " at " << t;
    }
  }
  ASSERT_EQ(brep.m_V.Count(), 4);
  for (const geo::BrepVertex& vertex : brep.m_V) EXPECT_EQ(vertex.EdgeCount(), 2);

  geo::TextLog log;
  EXPECT_TRUE(brep.IsValid(&log)) << Narrow(log.Text());
  EXPECT_TRUE(brep.IsSurface());

  geo::Object* edge_object = brep.Edge(0);
  EXPECT_NE(geo::BrepEdge::Cast(edge_object), nullptr);
  EXPECT_NE(geo::Curve::Cast(edge_object), nullptr);
  geo::Object* vertex_object = brep.Vertex(0);
  EXPECT_NE(geo::Point::Cast(vertex_object), nullptr);

  brep.m_F[0].m_bRev = true;
  EXPECT_TRUE(brep.IsValid(&log)) << Narrow(log.Text());
}

TEST(Brep, FailedCreateLeavesSurfaceAndBrep) {
  // The plain interface gives no isocurves, so Create cannot build sides.
  class NoIsocurves : public BilinearPatch {
   public:
    NoIsocurves()
        : BilinearPatch(Point3d(0, 0, 1), Point3d(2, 0, 1), Point3d(0, 3, 1), Point3d(2, 3, 1), Interval(0, 1),
                        Interval(0, 1)) {}
    geo::Curve* IsoCurve(int, double) const override { return nullptr; }
  };
  std::unique_ptr<Brep> brep = SettledTriangle();
  geo::Surface* surface = new NoIsocurves();
  EXPECT_FALSE(brep->Create(surface));
  EXPECT_NE(surface, nullptr);
  delete surface;
  geo::Surface* none = nullptr;
  EXPECT_FALSE(brep->Create(none));
  EXPECT_EQ(brep->m_F.Count(), 1);
  EXPECT_EQ(brep->m_T.Count(), 3);
  EXPECT_TRUE(brep->IsValid());
}

TEST(Brep, TriangleAssembledByHandSettlesUnderTheLazyCall) {
  std::unique_ptr<Brep> brep = Triangle();
  geo::TextLog log;
  EXPECT_TRUE(brep->IsValidTopology(&log)) << Narrow(log.Text());
  EXPECT_FALSE(brep->IsValidTolerancesAndFlags(&log));
  EXPECT_NE(log.Text().find(L"tolerance unset"), std::wstring::npos);
  log.Clear();

  EXPECT_TRUE(brep->SetTolerancesBoxesAndFlags(true));
  EXPECT_TRUE(brep->IsValidTopology(&log)) << Narrow(log.Text());
  EXPECT_TRUE(brep->IsValidGeometry(&log)) << Narrow(log.Text());
  EXPECT_TRUE(brep->IsValidTolerancesAndFlags(&log)) << Narrow(log.Text());
  EXPECT_TRUE(brep->IsValid(&log)) << Narrow(log.Text());
  EXPECT_FALSE(brep->IsSurface());
  for (const geo::BrepTrim& trim : brep->m_T) {
    EXPECT_EQ(trim.m_iso, geo::Iso::kNotIso) << "the lazy call computes no iso flag";
    EXPECT_EQ(trim.m_tolerance[0], 0.0);
    EXPECT_EQ(trim.m_tolerance[1], 0.0);
    EXPECT_TRUE(trim.m_pbox.IsValid());
  }
  for (const geo::BrepEdge& edge : brep->m_E)
    EXPECT_EQ(edge.m_tolerance, PolygonBrepBuilder::kEdgeTolerance) << "a set tolerance stays";
  for (const geo::BrepVertex& vertex : brep->m_V) EXPECT_LE(vertex.m_tolerance, 1e-15);
  EXPECT_TRUE(brep->m_L[0].m_pbox.IsValid());
  EXPECT_TRUE(brep->m_F[0].m_bbox.IsValid());
}

struct Fault {
  const char* name;
  std::function<void(Brep&)> damage;
  // Which test fails, and what it names.
  bool topology_fails;
  const wchar_t* rule;
};

TEST(Brep, ValidityNamesTheFirstBrokenRule) {
  const Fault faults[] = {
      {"empty loop", [](Brep& b) { b.NewLoop(geo::LoopType::kInner, b.m_F[0]); }, true, L"loop 1: no trim"},
      {"last trim ends 1e-3 short of the first's start",
       [](Brep& b) { geo::NurbsCurve::Cast(b.m_C2[2])->SetCV(1, Point3d(0, 1e-3, 0)); }, false,
       L"loop 0: consecutive trims do not meet"},
      {"2-D control point at u = 1.1",
       [](Brep& b) {
         geo::NurbsCurve::Cast(b.m_C2[0])->SetCV(1, Point3d(1.1, 0, 0));
         geo::NurbsCurve::Cast(b.m_C2[1])->SetCV(0, Point3d(1.1, 0, 0));
       },
       false, L"trim 0: 2-D control point outside the surface's domain"},
      {"trim listed by a loop not its own", [](Brep& b) { b.m_T[1].m_li = 5; }, true,
       L"trim 1: loop index out of range"},
      {"edge not listed by its vertex", [](Brep& b) { b.m_V[2].m_ei.RemoveLast(); }, true,
       L"edge 2: not listed by its vertex"},
      {"vertex moved off its edges", [](Brep& b) { b.m_V[1].point.z += 1e-3; }, false,
       L"edge 0: end not at its vertex"},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    std::unique_ptr<Brep> brep = SettledTriangle();
    ASSERT_TRUE(brep->IsValid());
    fault.damage(*brep);
    geo::TextLog log;
    EXPECT_EQ(brep->IsValidTopology(&log), !fault.topology_fails);
    log.Clear();
    EXPECT_FALSE(brep->IsValidGeometry(&log));
    EXPECT_FALSE(brep->IsValid());
    EXPECT_NE(log.Text().find(fault.rule), std::wstring::npos) << Narrow(log.Text());
  }
}

TEST(Brep, OnlyTheFullCallWidensAToleranceSetTooSmall) {
  std::unique_ptr<Brep> brep = SettledTriangle();
  geo::BrepVertex& vertex = brep->m_V[1];
  ASSERT_TRUE(vertex.SetPoint(vertex.Point() + geo::Vector3d(0, 0, 1e-3)));
  EXPECT_EQ(vertex.m_tolerance, geo::kUnsetValue);
  vertex.m_tolerance = 1e-5;

  brep->SetTolerancesBoxesAndFlags(true);
  EXPECT_EQ(brep->m_V[1].m_tolerance, 1e-5);
  EXPECT_FALSE(brep->IsValidGeometry());

  brep->SetTolerancesBoxesAndFlags(false);
  EXPECT_NEAR(brep->m_V[1].m_tolerance, 1e-3, 1e-15);
  geo::TextLog log;
  EXPECT_TRUE(brep->IsValid(&log)) << Narrow(log.Text());
}

TEST(Brep, TwoFacesShareAnEdge) {
  Brep brep;
  brep.m_S.Append(Plane());
  PolygonBrepBuilder builder(
      brep, {Point3d(0, 0, 0), Point3d(1, 0, 0), Point3d(1, 1, 0), Point3d(0, 1, 0)});
  builder.AddFace({0, 1, 2});
  builder.AddFace({0, 2, 3});
  ASSERT_EQ(brep.m_E.Count(), 5);
  const geo::BrepEdge* diagonal = brep.Edge(2);
  ASSERT_EQ(diagonal->TrimCount(), 2);
  EXPECT_EQ(diagonal->Vertex(0)->EdgeCount(), 3);
  EXPECT_EQ(diagonal->Vertex(1)->EdgeCount(), 3);
  EXPECT_NE(diagonal->Trim(0)->Face(), diagonal->Trim(1)->Face());

  for (geo::BrepTrim& trim : brep.m_T) trim.m_type = geo::TrimType::kUnknown;
  EXPECT_TRUE(brep.SetTolerancesBoxesAndFlags(true));
  EXPECT_EQ(diagonal->Trim(0)->m_type, geo::TrimType::kMated);
  EXPECT_EQ(brep.m_T[0].m_type, geo::TrimType::kBoundary);
  geo::TextLog log;
  EXPECT_TRUE(brep.IsValid(&log)) << Narrow(log.Text());
}

TEST(Brep, AFaceBoundedByOneClosedTrim) {
  Brep brep;
  brep.m_S.Append(Plane());
  const std::vector<Point3d> square = {Point3d(0.2, 0.2, 0), Point3d(0.8, 0.2, 0), Point3d(0.8, 0.8, 0),
                                       Point3d(0.2, 0.8, 0), Point3d(0.2, 0.2, 0)};
  geo::BrepVertex* vertex = brep.NewVertex(brep.m_S[0]->PointAt(0.2, 0.2));
  const int c3 = brep.m_C3.Append(LiftToPlane(*brep.m_S[0], square));
  geo::BrepEdge* edge = brep.NewEdge(*vertex, *vertex, c3);
  ASSERT_NE(edge, nullptr);
  geo::BrepFace* face = brep.NewFace(0);
  geo::BrepLoop* loop = brep.NewLoop(geo::LoopType::kUnknown, *face);
  ASSERT_NE(brep.NewTrim(*edge, false, *loop, brep.m_C2.Append(Polyline(2, square))), nullptr);

  ASSERT_EQ(brep.m_V[0].EdgeCount(), 2);
  EXPECT_EQ(brep.m_V[0].m_ei[0], 0);
  EXPECT_EQ(brep.m_V[0].m_ei[1], 0);
  EXPECT_TRUE(brep.SetTolerancesBoxesAndFlags(true));
  EXPECT_EQ(brep.m_L[0].m_type, geo::LoopType::kOuter) << "counter-clockwise";
  EXPECT_EQ(brep.m_T[0].m_type, geo::TrimType::kBoundary);
  geo::TextLog log;
  EXPECT_TRUE(brep.IsValid(&log)) << Narrow(log.Text());
}

TEST(Brep, CopyOutlivesItsOriginalAndTranslationKeepsItValid) {
  Brep* original = Brep::New();
  geo::Surface* surface = Saddle();
  ASSERT_TRUE(original->Create(surface));
  Brep* copy = Brep::New(*original);
  original->Destroy();
  EXPECT_FALSE(original->IsSurface());
  delete original;
  geo::TextLog log;
  EXPECT_TRUE(copy->IsValid(&log)) << Narrow(log.Text());
  EXPECT_TRUE(copy->IsSurface());
  EXPECT_EQ(copy->m_E[0].Brep(), copy);

  const Point3d before = copy->m_V[2].Point();
  ASSERT_TRUE(copy->Transform(geo::Xform::Translation(geo::Vector3d(1, 2, 3))));
  EXPECT_EQ(copy->m_V[2].Point(), before + geo::Vector3d(1, 2, 3));
  EXPECT_TRUE(copy->IsValid(&log)) << Narrow(log.Text());
  delete copy;

  std::unique_ptr<Brep> triangle = SettledTriangle();
  Brep assigned;
  assigned = *triangle;
  triangle.reset();
  EXPECT_TRUE(assigned.IsValid(&log)) << Narrow(log.Text());
}

TEST(Brep, NewWithABadArgumentAddsNothing) {
  std::unique_ptr<Brep> brep = SettledTriangle();
  Brep other;
  other.m_S.Append(Plane());
  other.NewFace(0);
  geo::BrepVertex stray;
  const Interval outside(-1.0, 0.5);
  const Interval decreasing(1.0, 0.0);
  struct BadCall {
    const char* name;
    std::function<const void*(Brep&)> call;
  };
  const BadCall calls[] = {
      {"vertex at the unset point", [](Brep& b) { return b.NewVertex(geo::kUnsetPoint); }},
      {"vertex with a negative tolerance", [](Brep& b) { return b.NewVertex(Point3d(), -1.0); }},
      {"vertex with a NaN tolerance", [](Brep& b) { return b.NewVertex(Point3d(), std::nan("")); }},
      {"edge on no 3-D curve", [](Brep& b) { return b.NewEdge(b.m_V[0], b.m_V[1], 3); }},
      {"edge on a negative index", [](Brep& b) { return b.NewEdge(b.m_V[0], b.m_V[1], -1); }},
      {"edge from a stray vertex", [&](Brep& b) { return b.NewEdge(stray, b.m_V[1], 0); }},
      {"edge past its curve", [&](Brep& b) { return b.NewEdge(b.m_V[0], b.m_V[1], 0, &outside); }},
      {"edge on a decreasing part", [&](Brep& b) { return b.NewEdge(b.m_V[0], b.m_V[1], 0, &decreasing); }},
      {"trim on no 2-D curve", [](Brep& b) { return b.NewTrim(b.m_E[0], false, b.m_L[0], 7); }},
      {"trim on a 3-D curve", [](Brep& b) {
         b.m_C2.Append(geo::NurbsCurve::New(*geo::NurbsCurve::Cast(b.m_C3[0])));
         return b.NewTrim(b.m_E[0], false, b.m_L[0], 3);
       }},
      {"face on no surface", [](Brep& b) { return b.NewFace(1); }},
      {"face on a negative index", [](Brep& b) { return b.NewFace(-1); }},
      {"loop of another brep's face", [&](Brep& b) { return b.NewLoop(geo::LoopType::kInner, other.m_F[0]); }},
      {"loop of an unknown kind", [](Brep& b) { return b.NewLoop(static_cast<geo::LoopType>(9), b.m_F[0]); }},
  };
  for (const BadCall& bad : calls) {
    SCOPED_TRACE(bad.name);
    const int counts[5] = {brep->m_V.Count(), brep->m_E.Count(), brep->m_T.Count(), brep->m_L.Count(),
                           brep->m_F.Count()};
    EXPECT_EQ(bad.call(*brep), nullptr);
    EXPECT_EQ(brep->m_V.Count(), counts[0]);
    EXPECT_EQ(brep->m_E.Count(), counts[1]);
    EXPECT_EQ(brep->m_T.Count(), counts[2]);
    EXPECT_EQ(brep->m_L.Count(), counts[3]);
    EXPECT_EQ(brep->m_F.Count(), counts[4]);
    EXPECT_EQ(brep->m_V[0].EdgeCount(), 2);
    EXPECT_EQ(brep->m_L[0].TrimCount(), 3);
    EXPECT_EQ(brep->m_F[0].LoopCount(), 1);
  }
  EXPECT_EQ(brep->Vertex(3), nullptr);
  EXPECT_EQ(brep->Edge(-1), nullptr);
  EXPECT_EQ(brep->m_V[0].Edge(2), nullptr);
  EXPECT_EQ(brep->m_E[0].Vertex(2), nullptr);
  EXPECT_EQ(brep->m_L[0].Trim(3), nullptr);
}

// A component's place survives appends; its address need not, so the
// index is what is held across them.
TEST(Brep, AComponentIsHeldByIndexAcrossAppends) {
  Brep brep;
  brep.m_S.Append(Plane());
  const int first = brep.NewVertex(Point3d(1, 2, 3))->m_vertex_index;
  for (int i = 0; i < 100; ++i) brep.NewVertex(Point3d(i, 0, 0), 0.0);
  EXPECT_EQ(brep.m_V[first].Point(), Point3d(1, 2, 3));
  ASSERT_TRUE(brep.m_V[first].SetPoint(Point3d(0, 0, 1)));

  const int c3 = brep.m_C3.Append(new geo::LineCurve(Point3d(0, 0, 1), Point3d(2, 0, 1)));
  brep.m_V[1].SetPoint(Point3d(2, 0, 1));
  std::vector<int> edges;
  for (int i = 0; i < 50; ++i) edges.push_back(brep.NewEdge(brep.m_V[first], brep.m_V[1], c3)->m_edge_index);
  EXPECT_EQ(brep.m_V[first].EdgeCount(), 50);
  for (int i : edges) {
    const geo::BrepEdge* edge = brep.Edge(i);
    EXPECT_EQ(edge->Vertex(0), brep.Vertex(first));
    EXPECT_EQ(edge->PointAt(1.0), Point3d(2, 0, 1));
  }
}

TEST(Brep, EdgeOnPartOfItsCurveRunsAlongThatPart) {
  Brep brep;
  const int c3 = brep.m_C3.Append(new geo::LineCurve(Point3d(0, 0, 0), Point3d(4, 0, 0)));
  geo::BrepVertex* v0 = brep.NewVertex(Point3d(1, 0, 0), 0.0);
  const int v0_index = v0->m_vertex_index;
  brep.NewVertex(Point3d(3, 0, 0), 0.0);
  const Interval part(0.25, 0.75);
  geo::BrepEdge* edge = brep.NewEdge(brep.m_V[v0_index], brep.m_V[1], c3, &part);
  ASSERT_NE(edge, nullptr);
  EXPECT_EQ(edge->Domain(), part);
  ASSERT_TRUE(edge->SetDomain(0.0, 2.0));
  Point3d p;
  geo::Vector3d d1;
  ASSERT_TRUE(edge->Ev1Der(1.0, p, d1));
  EXPECT_EQ(p, Point3d(2, 0, 0));
  EXPECT_DOUBLE_EQ(d1.x, 1.0) << "the curve's speed 4 over a part a quarter as long";
  EXPECT_EQ(edge->PointAt(2.0), Point3d(3, 0, 0));
  double t = 0.0;
  ASSERT_TRUE(edge->GetClosestPoint(Point3d(0, 1, 0), &t));
  EXPECT_EQ(t, 0.0);
  EXPECT_FALSE(edge->Reverse());
  EXPECT_FALSE(edge->Evaluate(std::nan(""), 0, 3, &p.x));
}

}  // namespace

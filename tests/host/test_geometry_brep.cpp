// Breps: the one-face brep of a surface, breps assembled a component at a
// time as the plug-in assembles its results, the three validity tests and
// the computation of tolerances, flags and boxes.  Edges are checked
// against the surfaces' closed forms.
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
#include "geometry/nurbs_surface.h"
#include "surface_fixtures.h"

namespace {

using geo::Brep;
using geo::Interval;
using geo::Point3d;

// The plane S(u, v) = (2u, 3v, 1) over [0, 1]^2, of degree 1.
geo::NurbsSurface* Plane() {
  auto* plane = new geo::NurbsSurface(3, false, 2, 2, 2, 2);
  for (int dir = 0; dir < 2; ++dir) {
    // Two knots in each direction make a single span over [0, 1], which suits two control points
    // of order 2.
    plane->SetKnot(dir, 0, 0.0);
    plane->SetKnot(dir, 1, 1.0);
  }
  // At degree 1 the four control points are the corners of the surface, so S(1, 1) = (2, 3, 1).
  plane->SetCV(0, 0, Point3d(0, 0, 1));
  plane->SetCV(1, 0, Point3d(2, 0, 1));
  plane->SetCV(0, 1, Point3d(0, 3, 1));
  plane->SetCV(1, 1, Point3d(2, 3, 1));
  return plane;
}

// The surface of the surface fixtures, owning its arrays, and its closed
// form.
geo::NurbsSurface* CubicQuadratic() { return geo::NurbsSurface::New(surface_fixtures::CubicQuadratic().surface); }
// The surface is a graph over its own parameters: x is u and y is v. Only z needs computing.
Point3d CubicQuadraticAt(double u, double v) { return Point3d(u, v, surface_fixtures::P(u, v)); }

// The degree-1 curve through the points, one span per side.
geo::NurbsCurve* Polyline(int dimension, const std::vector<Point3d>& points) {
  const int count = static_cast<int>(points.size());
  geo::NurbsCurve* curve = geo::NurbsCurve::New(dimension, false, 2, count);
  for (int i = 0; i < count; ++i) {
    // Knot i is i, so corner i lies at parameter i and the domain is [0, count - 1].
    curve->SetKnot(i, i);
    curve->SetCV(i, points[i]);
  }
  return curve;
}

// The parameter-plane polyline's image on a plane, exact since the plane
// is affine: the same knots with the mapped control points.
geo::NurbsCurve* LiftToPlane(const geo::Surface& plane, const std::vector<Point3d>& uv) {
  std::vector<Point3d> points;
  // A parameter-plane point carries u in x and v in y; its z is not read.
  for (const Point3d& p : uv) points.push_back(plane.PointAt(p.x, p.y));
  return Polyline(3, points);
}

// Assembles faces on the brep's surface 0 from parameter-plane polygons as
// the plug-in assembles its results: vertices at surface points with unset
// tolerances, one edge per side (shared by the faces that meet there) on
// the image of its side, with the plug-in's curve tolerance, boundary trims not flagged isoparametric
// with unset tolerances.
class PolygonBrepBuilder {
 public:
  static constexpr double kEdgeTolerance = 1e-4;

  // Makes the vertices in the order of uv, so that corner i is vertex i. The brep must therefore
  // hold its surface 0 already and have no vertices yet.
  PolygonBrepBuilder(Brep& brep, std::vector<Point3d> uv) : brep_(brep), uv_(std::move(uv)) {
    for (const Point3d& p : uv_) brep_.NewVertex(Surface().PointAt(p.x, p.y));
  }

  // A face whose outer loop runs through the corners in order.
  void AddFace(const std::vector<int>& corners) {
    // Face and loop are kept as indices, since later appends may move the components they name.
    const int face = brep_.NewFace(0)->m_face_index;
    const int loop = brep_.NewLoop(geo::LoopType::kOuter, brep_.m_F[face])->m_loop_index;
    for (std::size_t k = 0; k < corners.size(); ++k) {
      const int a = corners[k];
      // The last corner joins back to the first, which closes the loop.
      const int b = corners[(k + 1) % corners.size()];
      const int edge = EdgeBetween(a, b);
      // The trim's curve runs from a to b as the loop does, whichever way the shared edge runs.
      const int c2 = brep_.m_C2.Append(Polyline(2, {uv_[a], uv_[b]}));
      // The trim is reversed when its edge does not start at a. After face {0, 1, 2} the edge
      // between 2 and 0 starts at 2, so face {0, 2, 3}, walking from 0 to 2, uses it reversed.
      geo::BrepTrim* trim = brep_.NewTrim(brep_.m_E[edge], brep_.m_E[edge].m_vi[0] != a, brep_.m_L[loop], c2);
      trim->m_type = geo::TrimType::kBoundary;
      trim->m_iso = geo::Iso::kNotIso;
    }
  }

 private:
  const geo::Surface& Surface() const { return *brep_.m_S[0]; }

  int EdgeBetween(int a, int b) {
    // The key is the sorted pair, so a side is found from either direction. Face {0, 2, 3} asks
    // for (0, 2) and gets the edge the first face made as (2, 0).
    const auto found = edges_.find({std::min(a, b), std::max(a, b)});
    if (found != edges_.end()) return found->second;
    // The edge takes the direction of the first face that asks for it; a later face adapts through
    // its trim's reversal flag.
    const int c3 = brep_.m_C3.Append(LiftToPlane(Surface(), {uv_[a], uv_[b]}));
    const int edge = brep_.NewEdge(brep_.m_V[a], brep_.m_V[b], c3)->m_edge_index;
    brep_.m_E[edge].m_tolerance = kEdgeTolerance;
    edges_[{std::min(a, b), std::max(a, b)}] = edge;
    return edge;
  }

  Brep& brep_;
  std::vector<Point3d> uv_;
  // From the corner pair, smaller index first, to the index of the edge between them.
  std::map<std::pair<int, int>, int> edges_;
};

// The triangle (0, 0), (1, 0), (0, 1) on the plane.
std::unique_ptr<Brep> Triangle() {
  std::unique_ptr<Brep> brep(Brep::New());
  // The surface goes in before the builder is made, because its constructor evaluates surface 0 to
  // place the vertices.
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

// Stricter than ==: 0.0 and -0.0 differ here, and a NaN equals itself if its bits agree.
bool Bitwise(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Cuts each wide character down to a char for gtest's messages, which is lossless for plain ASCII
// text only.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Twice the signed area of a polygon.
double DoubleArea(const std::vector<Point3d>& polygon) {
  double sum = 0.0;
  for (std::size_t k = 0; k < polygon.size(); ++k) {
    const Point3d& a = polygon[k];
    const Point3d& b = polygon[(k + 1) % polygon.size()];
    // The shoelace sum: positive for a counter-clockwise polygon, negative for a clockwise one.
    sum += a.x * b.y - b.x * a.y;
  }
  return sum;
}

TEST(Brep, CreateMakesTheOneFaceBrepOfASurface) {
  geo::Surface* surface = CubicQuadratic();
  Brep brep;
  ASSERT_TRUE(brep.Create(surface));
  // Create takes the surface over and clears the caller's pointer, so the test must not delete it.
  EXPECT_EQ(surface, nullptr);

  ASSERT_EQ(brep.m_F.Count(), 1);
  const geo::BrepFace& face = brep.m_F[0];
  EXPECT_FALSE(face.m_bRev);
  ASSERT_EQ(face.LoopCount(), 1);
  const geo::BrepLoop* loop = face.OuterLoop();
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ(loop->m_type, geo::LoopType::kOuter);
  ASSERT_EQ(loop->TrimCount(), 4);

  // Counter-clockwise round the domain from v = -1: south, east, north, west.
  const geo::Iso sides[4] = {geo::Iso::kSouth, geo::Iso::kEast, geo::Iso::kNorth, geo::Iso::kWest};
  std::vector<Point3d> starts;
  for (int j = 0; j < 4; ++j) {
    const geo::BrepTrim* trim = loop->Trim(j);
    // Wraps round, so the last trim is also checked against the first.
    const geo::BrepTrim* next = loop->Trim((j + 1) % 4);
    EXPECT_EQ(trim->m_iso, sides[j]);
    EXPECT_EQ(trim->m_type, geo::TrimType::kBoundary);
    EXPECT_EQ(trim->m_bRev3d, j >= 2) << "south and east along their edges, north and west against";
    Point3d end;
    Point3d next_start;
    ASSERT_TRUE(trim->EvPoint(trim->Domain()[1], end));
    ASSERT_TRUE(next->EvPoint(next->Domain()[0], next_start));
    // The ends must agree to the last bit, not merely within a tolerance.
    EXPECT_TRUE(Bitwise(end.x, next_start.x) && Bitwise(end.y, next_start.y)) << "trim " << j;
    starts.push_back(trim->PointAt(trim->Domain()[0]));
  }
  // The trims' start points taken in loop order are the corners; a positive area shows that the
  // outer loop runs counter-clockwise.
  EXPECT_GT(DoubleArea(starts), 0.0);

  // Each edge runs along its side with increasing surface parameter.
  struct Side {
    int dir;
    double across;
  };
  // The direction in which the side runs, then the fixed value of the other parameter. {1, 2.0} is
  // the east side: v varies while u stays 2.
  const Side edge_sides[4] = {{0, -1.0}, {1, 2.0}, {0, 1.0}, {1, 0.0}};
  const auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-12 * (1.0 + std::fabs(b)); };
  ASSERT_EQ(brep.m_E.Count(), 4);
  for (int i = 0; i < 4; ++i) {
    const geo::BrepEdge& edge = brep.m_E[i];
    EXPECT_EQ(edge.TrimCount(), 1);
    const Interval domain = edge.Domain();
    for (int j = 0; j <= 20; ++j) {
      // An edge's parameter is the surface parameter along its side, so edge and closed form can
      // be compared at the same t instead of through a closest point.
      const double t = domain.ParameterAt(j / 20.0);
      const Point3d p = edge.PointAt(t);
      const Point3d s = edge_sides[i].dir == 0 ? CubicQuadraticAt(t, edge_sides[i].across)
                                               : CubicQuadraticAt(edge_sides[i].across, t);
      EXPECT_TRUE(near(p.x, s.x) && near(p.y, s.y) && near(p.z, s.z)) << "edge " << i << " at " << t;
    }
  }
  ASSERT_EQ(brep.m_V.Count(), 4);
  const Point3d corners[4] = {CubicQuadraticAt(0, -1), CubicQuadraticAt(2, -1), CubicQuadraticAt(2, 1),
                              CubicQuadraticAt(0, 1)};
  for (int k = 0; k < 4; ++k) {
    const Point3d p = brep.m_V[k].Point();
    EXPECT_TRUE(near(p.x, corners[k].x) && near(p.y, corners[k].y) && near(p.z, corners[k].z)) << "vertex " << k;
    // Each corner ends two sides.
    EXPECT_EQ(brep.m_V[k].EdgeCount(), 2);
  }

  geo::TextLog log;
  EXPECT_TRUE(brep.IsValid(&log)) << Narrow(log.Text());
  EXPECT_TRUE(brep.IsSurface());

  // Goes through the base class to show that an edge also counts as a curve and a vertex as a
  // point.
  geo::Object* edge_object = brep.Edge(0);
  EXPECT_NE(geo::BrepEdge::Cast(edge_object), nullptr);
  EXPECT_NE(geo::Curve::Cast(edge_object), nullptr);
  geo::Object* vertex_object = brep.Vertex(0);
  EXPECT_NE(geo::Point::Cast(vertex_object), nullptr);

  // Turning the face over changes only its flag; the loop and its trims need no change for the
  // brep to stay valid.
  brep.m_F[0].m_bRev = true;
  EXPECT_TRUE(brep.IsValid(&log)) << Narrow(log.Text());
}

TEST(Brep, FailedCreateLeavesSurfaceAndBrep) {
  // A surface that gives no isocurves, so Create cannot build sides.
  class NoIsocurves : public geo::NurbsSurface {
   public:
    explicit NoIsocurves(const geo::NurbsSurface& surface) : geo::NurbsSurface(surface) {}
    geo::Curve* IsoCurve(int, double) const override { return nullptr; }
  };
  // Starts from a brep with content, so that a failed Create can be seen to leave its face and
  // three trims in place.
  std::unique_ptr<Brep> brep = SettledTriangle();
  const std::unique_ptr<geo::NurbsSurface> plane(Plane());
  geo::Surface* surface = new NoIsocurves(*plane);
  EXPECT_FALSE(brep->Create(surface));
  // On failure the pointer is left set and the surface is still the caller's, hence the delete.
  EXPECT_NE(surface, nullptr);
  delete surface;
  geo::Surface* none = nullptr;
  EXPECT_FALSE(brep->Create(none));
  // Its own surface would go with what Create destroys first.
  geo::Surface* own = brep->m_S[0];
  EXPECT_FALSE(brep->Create(own));
  EXPECT_EQ(own, brep->m_S[0]);
  EXPECT_EQ(brep->m_F.Count(), 1);
  EXPECT_EQ(brep->m_T.Count(), 3);
  EXPECT_TRUE(brep->IsValid());
}

// Copies of components are curves and points of their own: they evaluate
// after their brep is gone, and so does a push-up of a trim.
TEST(Brep, ComponentCopiesOutliveTheirBrep) {
  geo::Surface* surface = CubicQuadratic();
  auto brep = std::make_unique<Brep>();
  ASSERT_TRUE(brep->Create(surface));
  // This reference dies with the brep, so the expected point is worked out and the copy made
  // before the reset.
  const geo::BrepEdge& edge = brep->m_E[1];
  const Point3d edge_point = edge.PointAt(edge.Domain().Mid());
  const std::unique_ptr<geo::BrepEdge> edge_copy(edge.Duplicate());
  const geo::BrepTrim& trim = brep->m_T[2];
  const Point3d trim_point = trim.PointAt(trim.Domain().Mid());
  const std::unique_ptr<geo::BrepTrim> trim_copy(trim.Duplicate());
  const std::unique_ptr<geo::Curve> pushed(brep->m_S[0]->Pushup(trim, 1e-6));
  ASSERT_NE(pushed, nullptr);
  Point3d pushed_point;
  // The expected middle of the pushed-up curve: the surface evaluated at the trim's own middle
  // point.
  ASSERT_TRUE(brep->m_S[0]->EvPoint(trim_point.x, trim_point.y, pushed_point));
  const std::unique_ptr<geo::BrepVertex> vertex_copy(brep->m_V[2].Duplicate());
  const Point3d vertex_point = brep->m_V[2].Point();
  brep.reset();

  EXPECT_EQ(edge_copy->PointAt(edge_copy->Domain().Mid()), edge_point);
  // A copy belongs to no brep, so its links to brep, vertices and edge are null instead of
  // pointing at freed memory. It still evaluates and is valid as a curve.
  EXPECT_EQ(edge_copy->Brep(), nullptr);
  EXPECT_EQ(edge_copy->Vertex(0), nullptr);
  EXPECT_TRUE(edge_copy->IsValid());
  EXPECT_EQ(trim_copy->PointAt(trim_copy->Domain().Mid()), trim_point);
  EXPECT_EQ(trim_copy->Edge(), nullptr);
  // A distance of exactly zero: the pushed-up curve gives the same point as evaluating the surface
  // directly.
  EXPECT_EQ(pushed->PointAt(pushed->Domain().Mid()).DistanceTo(pushed_point), 0.0);
  EXPECT_EQ(vertex_copy->Point(), vertex_point);
  EXPECT_EQ(vertex_copy->Edge(0), nullptr);
}

// The sides of a one-face brep run south, east, north, west: the same
// four flags in another order are not a surface's sides.
TEST(Brep, IsSurfaceNeedsTheSidesInTheirOrder) {
  geo::Surface* surface = CubicQuadratic();
  Brep brep;
  ASSERT_TRUE(brep.Create(surface));
  ASSERT_TRUE(brep.IsSurface());
  // Only the east and north flags change places; the curves stay as they are, so the order of the
  // flags alone makes the answer false.
  std::swap(brep.m_T[1].m_iso, brep.m_T[2].m_iso);
  EXPECT_FALSE(brep.IsSurface());
}

TEST(Brep, TriangleAssembledByHandSettlesUnderTheLazyCall) {
  std::unique_ptr<Brep> brep = Triangle();
  geo::TextLog log;
  // Topology concerns only how the components refer to each other, so it passes while the
  // tolerances are still unset.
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
    // The trims are built from the same corner values, so there is no gap to cover and the
    // filled-in tolerance is exactly 0.
    EXPECT_EQ(trim.m_tolerance[0], 0.0);
    EXPECT_EQ(trim.m_tolerance[1], 0.0);
    EXPECT_TRUE(trim.m_pbox.IsValid());
  }
  for (const geo::BrepEdge& edge : brep->m_E)
    EXPECT_EQ(edge.m_tolerance, PolygonBrepBuilder::kEdgeTolerance) << "a set tolerance stays";
  // The vertices were placed at surface points that the edge curves also end at, which leaves at
  // most rounding to cover.
  for (const geo::BrepVertex& vertex : brep->m_V) EXPECT_LE(vertex.m_tolerance, 1e-15);
  EXPECT_TRUE(brep->m_L[0].m_pbox.IsValid());
  EXPECT_TRUE(brep->m_F[0].m_bbox.IsValid());
}

// One way to break a settled triangle. The rule is text that the log must contain; topology_fails
// separates broken references from shapes that no longer fit.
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
         // Both curves that meet at the corner are moved together, so the loop stays closed and
         // only the domain rule is broken.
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
      {"trims meeting 1e-3 off the vertex their edges meet at",
       [](Brep& b) {
         // Again both curves move, this time within the domain, so the loop rule and the domain
         // rule hold. The surface point is off by (0.002, 0.0015), a distance of 0.0025 from the
         // vertex.
         geo::NurbsCurve::Cast(b.m_C2[0])->SetCV(1, Point3d(0.999, 0.0005, 0));
         geo::NurbsCurve::Cast(b.m_C2[1])->SetCV(0, Point3d(0.999, 0.0005, 0));
       },
       false, L"trim 0: end's surface point not at its vertex"},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    // A fresh brep for each fault, so that the damage does not add up and hide which rule was
    // named.
    std::unique_ptr<Brep> brep = SettledTriangle();
    ASSERT_TRUE(brep->IsValid());
    fault.damage(*brep);
    geo::TextLog log;
    EXPECT_EQ(brep->IsValidTopology(&log), !fault.topology_fails);
    // Cleared so that the text searched below comes from the geometry test. That test must
    // therefore report broken topology as well, since it is expected to fail for those faults too.
    log.Clear();
    EXPECT_FALSE(brep->IsValidGeometry(&log));
    EXPECT_FALSE(brep->IsValid());
    EXPECT_NE(log.Text().find(fault.rule), std::wstring::npos) << Narrow(log.Text());
  }
}

TEST(Brep, OnlyTheFullCallWidensAToleranceSetTooSmall) {
  std::unique_ptr<Brep> brep = SettledTriangle();
  geo::BrepVertex& vertex = brep->m_V[1];
  // Moving a vertex unsets its tolerance, since the old one was for the old place. The test then
  // sets 1e-5, which is known but too small for a move of 1e-3.
  ASSERT_TRUE(vertex.SetPoint(vertex.Point() + geo::Vector3d(0, 0, 1e-3)));
  EXPECT_EQ(vertex.m_tolerance, geo::kUnsetValue);
  vertex.m_tolerance = 1e-5;

  brep->SetTolerancesBoxesAndFlags(true);
  // The lazy call keeps a value that is set even though the edges miss the vertex by more, so the
  // brep stays invalid.
  EXPECT_EQ(brep->m_V[1].m_tolerance, 1e-5);
  EXPECT_FALSE(brep->IsValidGeometry());

  brep->SetTolerancesBoxesAndFlags(false);
  // The full call widens it to the actual gap, the 1e-3 the vertex was moved.
  EXPECT_NEAR(brep->m_V[1].m_tolerance, 1e-3, 1e-15);
  // The full call also works out the iso flags: the sides on v = 0 and u = 0 are south and west,
  // while the slanted side follows no parameter line.
  EXPECT_EQ(brep->m_T[0].m_iso, geo::Iso::kSouth);
  EXPECT_EQ(brep->m_T[1].m_iso, geo::Iso::kNotIso);
  EXPECT_EQ(brep->m_T[2].m_iso, geo::Iso::kWest);
  geo::TextLog log;
  EXPECT_TRUE(brep->IsValid(&log)) << Narrow(log.Text());
}

// The lazy call fills in only what is unknown; the full one recomputes
// every type; tolerances must be set and not negative.
TEST(Brep, TypesAndTolerancesUnderTheTwoCalls) {
  std::unique_ptr<Brep> brep = SettledTriangle();
  ASSERT_EQ(brep->m_L[0].m_type, geo::LoopType::kOuter);
  // Both types are wrong on purpose but not unknown, so the lazy call must leave them. The full
  // call derives them again: a counter-clockwise loop is outer, and a trim alone on its edge is a
  // boundary.
  brep->m_L[0].m_type = geo::LoopType::kInner;
  brep->m_T[1].m_type = geo::TrimType::kSeam;
  brep->SetTolerancesBoxesAndFlags(true);
  EXPECT_EQ(brep->m_L[0].m_type, geo::LoopType::kInner);
  EXPECT_EQ(brep->m_T[1].m_type, geo::TrimType::kSeam);
  brep->SetTolerancesBoxesAndFlags(false);
  EXPECT_EQ(brep->m_L[0].m_type, geo::LoopType::kOuter);
  EXPECT_EQ(brep->m_T[1].m_type, geo::TrimType::kBoundary);

  // So small that it hardly matters as a distance; it is the sign that is refused.
  brep->m_V[1].m_tolerance = -1e-9;
  geo::TextLog log;
  EXPECT_FALSE(brep->IsValidTolerancesAndFlags(&log));
  EXPECT_NE(log.Text().find(L"vertex 1: tolerance unset, negative or not finite"), std::wstring::npos)
      << Narrow(log.Text());
}

TEST(Brep, TwoFacesShareAnEdge) {
  Brep brep;
  brep.m_S.Append(Plane());
  PolygonBrepBuilder builder(
      brep, {Point3d(0, 0, 0), Point3d(1, 0, 0), Point3d(1, 1, 0), Point3d(0, 1, 0)});
  builder.AddFace({0, 1, 2});
  builder.AddFace({0, 2, 3});
  // Two triangles have six sides and share one, which makes five edges.
  ASSERT_EQ(brep.m_E.Count(), 5);
  // The first face makes edges 0-1, 1-2 and 2-0 in that order, so the diagonal is edge 2. The
  // pointer may be held because no edge is appended afterwards.
  const geo::BrepEdge* diagonal = brep.Edge(2);
  ASSERT_EQ(diagonal->TrimCount(), 2);
  // Two sides of the square and the diagonal meet at each end of the diagonal.
  EXPECT_EQ(diagonal->Vertex(0)->EdgeCount(), 3);
  EXPECT_EQ(diagonal->Vertex(1)->EdgeCount(), 3);
  EXPECT_NE(diagonal->Trim(0)->Face(), diagonal->Trim(1)->Face());

  // The builder marked all trims as boundary, and the lazy call would keep that. Clearing the
  // types lets it tell the diagonal, with a trim from each face, from the outer sides.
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
  // The first point is repeated at the end, so a single curve goes all the way round.
  const std::vector<Point3d> square = {Point3d(0.2, 0.2, 0), Point3d(0.8, 0.2, 0), Point3d(0.8, 0.8, 0),
                                       Point3d(0.2, 0.8, 0), Point3d(0.2, 0.2, 0)};
  geo::BrepVertex* vertex = brep.NewVertex(brep.m_S[0]->PointAt(0.2, 0.2));
  const int c3 = brep.m_C3.Append(LiftToPlane(*brep.m_S[0], square));
  // A closed edge starts and ends at the same vertex.
  geo::BrepEdge* edge = brep.NewEdge(*vertex, *vertex, c3);
  ASSERT_NE(edge, nullptr);
  geo::BrepFace* face = brep.NewFace(0);
  // Left unknown so that the lazy call must find the type from the direction of the loop.
  geo::BrepLoop* loop = brep.NewLoop(geo::LoopType::kUnknown, *face);
  ASSERT_NE(brep.NewTrim(*edge, false, *loop, brep.m_C2.Append(Polyline(2, square))), nullptr);

  // A vertex lists an edge once for each end that lies there, so edge 0 appears twice.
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
  geo::Surface* surface = CubicQuadratic();
  ASSERT_TRUE(original->Create(surface));
  Brep* copy = Brep::New(*original);
  // Emptied and then deleted, so anything the copy still shared with the original would show up as
  // a fault in the checks that follow.
  original->Destroy();
  EXPECT_FALSE(original->IsSurface());
  delete original;
  geo::TextLog log;
  EXPECT_TRUE(copy->IsValid(&log)) << Narrow(log.Text());
  EXPECT_TRUE(copy->IsSurface());
  // The copied components must point to the brep they now live in, not to the one they were copied
  // from.
  EXPECT_EQ(copy->m_E[0].Brep(), copy);

  const Point3d before = copy->m_V[2].Point();
  ASSERT_TRUE(copy->Transform(geo::Xform::Translation(geo::Vector3d(1, 2, 3))));
  EXPECT_EQ(copy->m_V[2].Point(), before + geo::Vector3d(1, 2, 3));
  EXPECT_TRUE(copy->IsValid(&log)) << Narrow(log.Text());
  delete copy;

  std::unique_ptr<Brep> triangle = SettledTriangle();
  Brep assigned;
  // Assignment must copy as deeply as New does; the source is destroyed before the check.
  assigned = *triangle;
  triangle.reset();
  EXPECT_TRUE(assigned.IsValid(&log)) << Narrow(log.Text());
}

TEST(Brep, NewWithABadArgumentAddsNothing) {
  std::unique_ptr<Brep> brep = SettledTriangle();
  Brep other;
  // A second brep with a face of its own, so that a valid face from the wrong brep can be offered.
  // The stray vertex belongs to no brep at all.
  other.m_S.Append(Plane());
  other.NewFace(0);
  geo::BrepVertex stray;
  // The triangle's edge curves have domain [0, 1], so this part starts before its curve does.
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
         // The new curve becomes 2-D curve 3, so the index is in range and only its dimension can
         // be the reason for refusal. It stays in m_C2, which is not among the arrays counted.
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
    // Counted anew for each call, as one brep serves them all.
    const int counts[5] = {brep->m_V.Count(), brep->m_E.Count(), brep->m_T.Count(), brep->m_L.Count(),
                           brep->m_F.Count()};
    EXPECT_EQ(bad.call(*brep), nullptr);
    EXPECT_EQ(brep->m_V.Count(), counts[0]);
    EXPECT_EQ(brep->m_E.Count(), counts[1]);
    EXPECT_EQ(brep->m_T.Count(), counts[2]);
    EXPECT_EQ(brep->m_L.Count(), counts[3]);
    EXPECT_EQ(brep->m_F.Count(), counts[4]);
    // The lists that link components are checked as well: a refused call must not leave an entry
    // in a vertex, loop or face for something that was not added.
    EXPECT_EQ(brep->m_V[0].EdgeCount(), 2);
    EXPECT_EQ(brep->m_L[0].TrimCount(), 3);
    EXPECT_EQ(brep->m_F[0].LoopCount(), 1);
  }
  // Lookups one past the end, or at -1, give null, so a caller can test the result instead of
  // checking the range first.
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
  // Enough appends to make the array move its contents; the first vertex must still be found under
  // its index. The vertex made with i = 0 has index 1 and is used below.
  for (int i = 0; i < 100; ++i) brep.NewVertex(Point3d(i, 0, 0), 0.0);
  EXPECT_EQ(brep.m_V[first].Point(), Point3d(1, 2, 3));
  // Vertices 0 and 1 are moved to the ends of the line added next, so that the edges start and end
  // at them.
  ASSERT_TRUE(brep.m_V[first].SetPoint(Point3d(0, 0, 1)));

  const int c3 = brep.m_C3.Append(new geo::LineCurve(Point3d(0, 0, 1), Point3d(2, 0, 1)));
  brep.m_V[1].SetPoint(Point3d(2, 0, 1));
  std::vector<int> edges;
  // The fifty edges share one 3-D curve and the same two vertices; only their indices are kept
  // while the edge array grows.
  for (int i = 0; i < 50; ++i) edges.push_back(brep.NewEdge(brep.m_V[first], brep.m_V[1], c3)->m_edge_index);
  EXPECT_EQ(brep.m_V[first].EdgeCount(), 50);
  for (int i : edges) {
    const geo::BrepEdge* edge = brep.Edge(i);
    // Compared with the vertex's present address, so an edge must find its vertex through the brep
    // and not through a pointer stored when it was made.
    EXPECT_EQ(edge->Vertex(0), brep.Vertex(first));
    EXPECT_EQ(edge->PointAt(1.0), Point3d(2, 0, 1));
  }
}

TEST(Brep, EdgeOnPartOfItsCurveRunsAlongThatPart) {
  Brep brep;
  const int c3 = brep.m_C3.Append(new geo::LineCurve(Point3d(0, 0, 0), Point3d(4, 0, 0)));
  geo::BrepVertex* v0 = brep.NewVertex(Point3d(1, 0, 0), 0.0);
  // Taken before the next NewVertex, which may move the vertices and leave v0 dangling.
  const int v0_index = v0->m_vertex_index;
  brep.NewVertex(Point3d(3, 0, 0), 0.0);
  // A quarter to three quarters of the line from x = 0 to 4 is x = 1 to 3, where the two vertices
  // stand.
  const Interval part(0.25, 0.75);
  geo::BrepEdge* edge = brep.NewEdge(brep.m_V[v0_index], brep.m_V[1], c3, &part);
  ASSERT_NE(edge, nullptr);
  EXPECT_EQ(edge->Domain(), part);
  // The edge's own domain is now [0, 2], and t maps to curve parameter 0.25 + t / 4. So t = 1 is
  // the middle, x = 2, and t = 2 is the end, x = 3.
  ASSERT_TRUE(edge->SetDomain(0.0, 2.0));
  Point3d p;
  geo::Vector3d d1;
  ASSERT_TRUE(edge->Ev1Der(1.0, p, d1));
  EXPECT_EQ(p, Point3d(2, 0, 0));
  EXPECT_DOUBLE_EQ(d1.x, 1.0) << "the curve's speed 4 over a part a quarter as long";
  EXPECT_EQ(edge->PointAt(2.0), Point3d(3, 0, 0));
  double t = 0.0;
  // The whole curve would be nearest at x = 0, which lies outside the edge; the answer is held to
  // the edge's start.
  ASSERT_TRUE(edge->GetClosestPoint(Point3d(0, 1, 0), &t));
  EXPECT_EQ(t, 0.0);
  EXPECT_FALSE(edge->Reverse());
  // A NaN parameter is refused, not evaluated into NaN coordinates.
  EXPECT_FALSE(edge->Evaluate(std::nan(""), 0, 3, &p.x));
}

}  // namespace

// Breps: building one component at a time (each New... checks every index
// and reference before adding anything), the one-face brep of a surface,
// copies that re-point their components, and transformation.
#include "geometry/brep.h"

#include <cmath>
#include <memory>
#include <utility>

#include "geometry/nurbs_curve.h"

namespace geo {

namespace {

// A tolerance argument: unset, or a number of at least 0.
bool IsToleranceArgument(double tolerance) {
  // The exact comparison lets the unset marker through whatever its value; isfinite turns away
  // infinity, which would pass the test against 0.
  return tolerance == kUnsetValue || (std::isfinite(tolerance) && tolerance >= 0.0);
}

// The degree-1 parameter-plane line from a to b over domain.
NurbsCurve* ParameterLine(const Point3d& a, const Point3d& b, const Interval& domain) {
  // With one knot at each end of domain the line is run evenly: over the domain 0 to 4, t = 1 lies
  // a quarter of the way from a to b. The caller owns the result; Create hands it to m_C2.
  NurbsCurve* line = NurbsCurve::New(2, false, 2, 2);
  line->SetKnot(0, domain[0]);
  line->SetKnot(1, domain[1]);
  line->SetCV(0, a);
  line->SetCV(1, b);
  return line;
}

}  // namespace

Brep::Brep() = default;

Brep::Brep(const Brep& other)
    : Geometry(other),
      m_V(other.m_V),
      m_E(other.m_E),
      m_T(other.m_T),
      m_L(other.m_L),
      m_F(other.m_F),
      m_C2(other.m_C2),
      m_C3(other.m_C3),
      m_S(other.m_S) {
  // The copied components still hold other's address, and would navigate and fetch their curves
  // there until re-pointed.
  SetBackPointers();
}

Brep& Brep::operator=(const Brep& other) {
  if (this != &other) {
    // The deep copy is finished before anything here is replaced, so an exception while
    // duplicating leaves this brep as it was.
    Brep copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Brep::Brep(Brep&& other) noexcept
    : m_V(std::move(other.m_V)),
      m_E(std::move(other.m_E)),
      m_T(std::move(other.m_T)),
      m_L(std::move(other.m_L)),
      m_F(std::move(other.m_F)),
      m_C2(std::move(other.m_C2)),
      m_C3(std::move(other.m_C3)),
      m_S(std::move(other.m_S)) {
  // Moving an array keeps its elements at their addresses, so pointers to components stay good,
  // but the m_brep inside each still names other.
  SetBackPointers();
  other.Destroy();
}

Brep& Brep::operator=(Brep&& other) noexcept {
  // Without this test a self-move would end in Destroy and lose the content.
  if (this != &other) {
    m_V = std::move(other.m_V);
    m_E = std::move(other.m_E);
    m_T = std::move(other.m_T);
    m_L = std::move(other.m_L);
    m_F = std::move(other.m_F);
    m_C2 = std::move(other.m_C2);
    m_C3 = std::move(other.m_C3);
    m_S = std::move(other.m_S);
    SetBackPointers();
    other.Destroy();
  }
  return *this;
}

Brep::~Brep() = default;

Brep* Brep::New() { return new Brep(); }
Brep* Brep::New(const Brep& source) { return new Brep(source); }
Brep* Brep::Duplicate() const { return new Brep(*this); }

Brep* Brep::Cast(Object* object) { return dynamic_cast<Brep*>(object); }
const Brep* Brep::Cast(const Object* object) { return dynamic_cast<const Brep*>(object); }

int Brep::Dimension() const { return 3; }

// Has to follow every copy or move of whole component arrays, since all navigation and curve
// lookup in the components goes through m_brep.
void Brep::SetBackPointers() {
  for (BrepVertex& vertex : m_V) vertex.m_brep = this;
  for (BrepEdge& edge : m_E) edge.m_brep = this;
  for (BrepTrim& trim : m_T) trim.m_brep = this;
  for (BrepLoop& loop : m_L) loop.m_brep = this;
  for (BrepFace& face : m_F) face.m_brep = this;
}

// The components go before the curves and surfaces they index. Afterwards numbering starts again
// at 0, which Create counts on.
void Brep::Destroy() {
  m_V.Empty();
  m_E.Empty();
  m_T.Empty();
  m_L.Empty();
  m_F.Empty();
  m_C2.Empty();
  m_C3.Empty();
  m_S.Empty();
}

// The index finds the candidate and the address settles it: a component of another brep, or a
// duplicate, may carry the same index but lies elsewhere. An index of -1 finds null, which matches
// nothing.
bool Brep::OwnsVertex(const BrepVertex& vertex) const { return Vertex(vertex.m_vertex_index) == &vertex; }
bool Brep::OwnsEdge(const BrepEdge& edge) const { return Edge(edge.m_edge_index) == &edge; }
bool Brep::OwnsLoop(const BrepLoop& loop) const { return Loop(loop.m_loop_index) == &loop; }
bool Brep::OwnsFace(const BrepFace& face) const { return Face(face.m_face_index) == &face; }

BrepVertex* Brep::NewVertex() {
  BrepVertex& vertex = m_V.AppendNew();
  vertex.m_vertex_index = m_V.Count() - 1;
  vertex.m_brep = this;
  return &vertex;
}

BrepVertex* Brep::NewVertex(const Point3d& point, double tolerance) {
  if (!point.IsValid() || !IsToleranceArgument(tolerance)) return nullptr;
  BrepVertex* vertex = NewVertex();
  vertex->point = point;
  vertex->m_tolerance = tolerance;
  return vertex;
}

BrepEdge* Brep::NewEdge(BrepVertex& v0, BrepVertex& v1, int c3_index, const Interval* sub_domain,
                        double tolerance) {
  const Curve* curve = m_C3[c3_index];
  // An index out of range also gives a null curve, so this one test covers c3_index too. All tests
  // precede the append, so a refused edge leaves no trace in the arrays.
  if (curve == nullptr || !OwnsVertex(v0) || !OwnsVertex(v1) || !IsToleranceArgument(tolerance)) return nullptr;
  const Interval domain = curve->Domain();
  if (!domain.IsIncreasing()) return nullptr;
  Interval part = domain;
  if (sub_domain != nullptr) {
    part = *sub_domain;
    // The part may touch the ends of the curve's domain: in 0 to 10, the parts 2 to 5 and 0 to 10
    // pass, while 5 to 2 and 8 to 12 are refused.
    if (!part.IsIncreasing() || part[0] < domain[0] || part[1] > domain[1]) return nullptr;
  }
  // Only m_E is moved to new storage here, so the references v0 and v1 into m_V are still good
  // below.
  BrepEdge& edge = m_E.AppendNew();
  edge.m_edge_index = m_E.Count() - 1;
  edge.m_brep = this;
  edge.m_c3i = c3_index;
  edge.m_vi[0] = v0.m_vertex_index;
  edge.m_vi[1] = v1.m_vertex_index;
  edge.m_tolerance = tolerance;
  // m_brep and m_c3i are set by now, so ProxiedCurve already finds the curve.
  edge.SetProxiedDomain(part);
  v0.m_ei.Append(edge.m_edge_index);
  v1.m_ei.Append(edge.m_edge_index);
  return &edge;
}

BrepTrim* Brep::NewTrim(BrepEdge& edge, bool rev3d, BrepLoop& loop, int c2_index) {
  const Curve* curve = m_C2[c2_index];
  if (curve == nullptr || curve->Dimension() != 2 || !OwnsEdge(edge) || !OwnsLoop(loop)) return nullptr;
  const Interval domain = curve->Domain();
  if (!domain.IsIncreasing()) return nullptr;
  BrepTrim& trim = m_T.AppendNew();
  trim.m_trim_index = m_T.Count() - 1;
  trim.m_brep = this;
  trim.m_c2i = c2_index;
  trim.m_ei = edge.m_edge_index;
  // For an edge from vertex 0 to vertex 3, a reversed trim gets the vertices 3 and 0.
  trim.m_vi[0] = edge.m_vi[rev3d ? 1 : 0];
  trim.m_vi[1] = edge.m_vi[rev3d ? 0 : 1];
  trim.m_bRev3d = rev3d;
  trim.m_li = loop.m_loop_index;
  trim.SetProxiedDomain(domain);
  edge.m_ti.Append(trim.m_trim_index);
  // The order of the NewTrim calls becomes the order of the loop, so trims must be added going
  // round the boundary.
  loop.m_ti.Append(trim.m_trim_index);
  return &trim;
}

BrepFace* Brep::NewFace(int surface_index) {
  if (m_S[surface_index] == nullptr) return nullptr;
  BrepFace& face = m_F.AppendNew();
  face.m_face_index = m_F.Count() - 1;
  face.m_brep = this;
  face.m_si = surface_index;
  return &face;
}

BrepLoop* Brep::NewLoop(LoopType type, BrepFace& face) {
  const int value = static_cast<int>(type);
  // A cast can put any int into the enum. The test relies on kUnknown being the lowest value and
  // kPointOnSurface the highest.
  if (value < static_cast<int>(LoopType::kUnknown) || value > static_cast<int>(LoopType::kPointOnSurface) ||
      !OwnsFace(face))
    return nullptr;
  BrepLoop& loop = m_L.AppendNew();
  loop.m_loop_index = m_L.Count() - 1;
  loop.m_brep = this;
  loop.m_type = type;
  loop.m_fi = face.m_face_index;
  face.m_li.Append(loop.m_loop_index);
  return &loop;
}

// Sides in loop order, counter-clockwise in the parameter plane: each with
// the isocurve it lies on (direction, and whether at the domain's end), the
// corners its edge runs between in increasing surface parameter, and
// whether its trim runs against the edge.
bool Brep::Create(Surface*& surface) {
  struct Side {
    Iso iso;
    int dir;
    bool at_end;
    int corner[2];
    bool reversed;
  };
  // Corners are numbered round the domain from (u0, v0) by way of (u1, v0). The north edge runs
  // from 3 to 2 with u increasing, but its reversed trim from 2 to 3, so the loop passes 0, 1, 2,
  // 3 and back to 0.
  static const Side kSides[4] = {
      {Iso::kSouth, 0, false, {0, 1}, false},
      {Iso::kEast, 1, true, {1, 2}, false},
      {Iso::kNorth, 0, true, {3, 2}, true},
      {Iso::kWest, 1, false, {0, 3}, true},
  };
  if (surface == nullptr) return false;
  // One of the brep's own surfaces would go with what Create destroys.
  for (int i = 0; i < m_S.Count(); ++i)
    if (m_S[i] == surface) return false;
  const Interval u = surface->Domain(0);
  const Interval v = surface->Domain(1);
  if (!u.IsIncreasing() || !v.IsIncreasing()) return false;
  const Point3d uv[4] = {Point3d(u[0], v[0], 0.0), Point3d(u[1], v[0], 0.0), Point3d(u[1], v[1], 0.0),
                         Point3d(u[0], v[1], 0.0)};
  Point3d corners[4];
  for (int k = 0; k < 4; ++k)
    if (!surface->EvPoint(uv[k].x, uv[k].y, corners[k])) return false;
  // Held here until the brep takes them, so that a failure at a later side frees the earlier
  // curves.
  std::unique_ptr<Curve> isocurves[4];
  for (int k = 0; k < 4; ++k) {
    const Side& side = kSides[k];
    // An isocurve running along u lies at a fixed v, and the other way round: north is taken at
    // v[1], east at u[1].
    const Interval across = side.dir == 0 ? v : u;
    isocurves[k].reset(surface->IsoCurve(side.dir, across[side.at_end ? 1 : 0]));
    if (isocurves[k] == nullptr || isocurves[k]->Dimension() != 3 || !isocurves[k]->Domain().IsIncreasing())
      return false;
  }

  // The old content goes here, so each test that can return false stands above this line.
  Destroy();
  m_S.Append(surface);
  surface = nullptr;
  BrepFace* face = NewFace(0);
  // face and loop stay good through the steps below, which append no further face or loop.
  BrepLoop* loop = NewLoop(LoopType::kOuter, *face);
  // Added in corner order to an empty array, so corner k is vertex k. Nothing is merged: a surface
  // closed in u still gets four vertices and separate east and west edges.
  for (const Point3d& corner : corners) NewVertex(corner, 0.0);
  for (int k = 0; k < 4; ++k) {
    const Side& side = kSides[k];
    // Read before release() below leaves isocurves[k] null.
    const Interval domain = isocurves[k]->Domain();
    const int c3_index = m_C3.Append(isocurves[k].release());
    BrepEdge* edge = NewEdge(m_V[side.corner[0]], m_V[side.corner[1]], c3_index, nullptr, 0.0);
    // The west side has corners 0 and 3 and is reversed, so its line starts at uv[3] and ends at
    // uv[0].
    const Point3d& start = uv[side.reversed ? side.corner[1] : side.corner[0]];
    const Point3d& end = uv[side.reversed ? side.corner[0] : side.corner[1]];
    const int c2_index = m_C2.Append(ParameterLine(start, end, domain));
    BrepTrim* trim = NewTrim(*edge, side.reversed, *loop, c2_index);
    trim->m_type = TrimType::kBoundary;
    trim->m_iso = side.iso;
    trim->m_tolerance[0] = trim->m_tolerance[1] = 0.0;
  }
  // Asks for the boxes alone; the tolerances, types and iso flags were all given above.
  SetTolerancesBoxesAndFlags(true, false, false, false, false, false, false, true);
  return true;
}

bool Brep::Transform(const Xform& xform) {
  if (!xform.IsValid()) return false;
  // Works on a deep copy, so any failure below just drops it. On success the component arrays are
  // replaced by the copy's: pointers to components taken earlier are dead, while indices still
  // hold. The 2-D curves stay as they are, being in the parameter plane.
  Brep moved(*this);
  for (int i = 0; i < moved.m_S.Count(); ++i)
    if (moved.m_S[i] == nullptr || !moved.m_S[i]->Transform(xform)) return false;
  for (int i = 0; i < moved.m_C3.Count(); ++i)
    if (moved.m_C3[i] == nullptr || !moved.m_C3[i]->Transform(xform)) return false;
  // A vertex not yet placed is passed over rather than failing the whole transform.
  for (BrepVertex& vertex : moved.m_V)
    if (vertex.point.IsValid() && !vertex.geo::Point::Transform(xform)) return false;
  for (BrepFace& face : moved.m_F) {
    const Surface* surface = face.SurfaceOf();
    // Taken afresh from the surface, which has been moved above; a box never set stays unset.
    if (face.m_bbox.IsValid() && surface != nullptr) face.m_bbox = surface->GetBoundingBox();
  }
  *this = std::move(moved);
  return true;
}

BoundingBox Brep::GetBoundingBox() const {
  BoundingBox box;
  // Surfaces count whole, including what lies outside the trims, so the box can be larger than the
  // faces.
  for (int i = 0; i < m_S.Count(); ++i)
    if (m_S[i] != nullptr) box.Union(m_S[i]->GetBoundingBox());
  for (int i = 0; i < m_C3.Count(); ++i)
    if (m_C3[i] != nullptr) box.Union(m_C3[i]->GetBoundingBox());
  for (const BrepVertex& vertex : m_V) box.Set(vertex.point);
  return box;
}

}  // namespace geo

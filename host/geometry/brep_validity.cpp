// A brep's validity tests, each with fixed rules and each reporting the
// first rule broken as (component, index, rule): topology, then geometry
// (which needs the indices sound), then tolerances and flags.
#include <algorithm>
#include <cmath>

#include "geometry/brep.h"

namespace geo {

namespace {

// A trim's 2-D control points may lie this fraction of the surface's
// domain length outside it: rounding in a kernel's boundary curves.
constexpr double kDomainGrowth = 1e-8;
// Consecutive trims of a loop meet within this fraction of the diagonal
// of the surface's domain.
constexpr double kLoopGap = 1e-8;
// Ends may lie this much further from their vertex than the tolerances,
// relative to 1 + the brep's size: rounding in evaluating them.
constexpr double kVertexSlack = 1e-9;

// Returns a count rather than a yes or no, because the topology rules turn on how often an index
// is listed: once for most links, twice for a closed edge at its vertex.
int Occurrences(const Array<int>& list, int value) {
  return static_cast<int>(std::count(list.begin(), list.end(), value));
}

// Zero counts as set. The comparison alone would let an infinite tolerance through, so the number
// test is needed as well.
bool IsSetTolerance(double tolerance) { return IsValidNumber(tolerance) && tolerance >= 0.0; }

// The larger of two tolerances, an unset one counting as 0.
double LargerTolerance(double a, double b) {
  // An unset tolerance must not widen or void the comparison it feeds, so a brep with no
  // tolerances yet is held to the slack alone. For example, an unset value and 0.01 give 0.01; two
  // unset values give 0.
  return std::max({0.0, IsSetTolerance(a) ? a : 0.0, IsSetTolerance(b) ? b : 0.0});
}

// Reports the component's rule, then the rule the object itself broke.
bool ReportInvalidObject(TextLog* log, const wchar_t* component, int index, const Object& object,
                         const wchar_t* rule) {
  // The object writes into a log of its own, so that its text can be printed after the line naming
  // the component, and dropped when the caller passed no log.
  TextLog detail;
  if (object.IsValid(&detail)) return true;
  ReportBrokenRule(log, component, index, rule);
  if (log != nullptr) log->Print(detail.Text());
  return false;
}

// Goes through the whole array, including curves that no edge or trim refers to; topology looks
// only at the slots that are referred to. The null test must come first, since the later two
// dereference the curve.
bool CurvesValid(TextLog* log, const OwningArray<Curve>& curves, const wchar_t* component, int dimension) {
  for (int i = 0; i < curves.Count(); ++i) {
    const Curve* curve = curves[i];
    if (curve == nullptr) return ReportBrokenRule(log, component, i, L"missing");
    if (!ReportInvalidObject(log, component, i, *curve, L"not a valid curve")) return false;
    if (curve->Dimension() != dimension) return ReportBrokenRule(log, component, i, L"of the wrong dimension");
  }
  return true;
}

}  // namespace

// Each link is checked from both ends: the owner's list must name the part, and the part must name
// its owner. The lookups answer null for an index out of range, so each result is tested before
// use. IsValidGeometry relies on this pass to index and dereference without repeating the tests.
bool Brep::IsValidTopology(TextLog* log) const {
  for (int i = 0; i < m_V.Count(); ++i) {
    const BrepVertex& vertex = m_V[i];
    if (vertex.m_vertex_index != i) return ReportBrokenRule(log, L"vertex", i, L"index not its place");
    for (int ei : vertex.m_ei) {
      const BrepEdge* edge = Edge(ei);
      if (edge == nullptr) return ReportBrokenRule(log, L"vertex", i, L"edge index out of range");
      // The right side is 0, 1 or 2. An edge from vertex 3 to vertex 5 must appear once in the
      // list of each; a closed edge with both ends at 3 must appear there twice; an edge that does
      // not end here gives 0 and fails, since it was listed.
      if (Occurrences(vertex.m_ei, ei) != (edge->m_vi[0] == i) + (edge->m_vi[1] == i))
        return ReportBrokenRule(log, L"vertex", i, L"lists an edge not ending at it as often");
    }
  }
  for (int i = 0; i < m_E.Count(); ++i) {
    const BrepEdge& edge = m_E[i];
    if (edge.m_edge_index != i) return ReportBrokenRule(log, L"edge", i, L"index not its place");
    if (m_C3[edge.m_c3i] == nullptr) return ReportBrokenRule(log, L"edge", i, L"3-D curve index out of range");
    for (int k = 0; k < 2; ++k) {
      const BrepVertex* vertex = Vertex(edge.m_vi[k]);
      if (vertex == nullptr) return ReportBrokenRule(log, L"edge", i, L"vertex index out of range");
      // The vertex pass sees only the edges a vertex lists, so an edge its vertex left out shows
      // up only here. The sum is 2 for a closed edge and 1 otherwise.
      if (Occurrences(vertex->m_ei, i) != (edge.m_vi[0] == edge.m_vi[k]) + (edge.m_vi[1] == edge.m_vi[k]))
        return ReportBrokenRule(log, L"edge", i, L"not listed by its vertex");
    }
    // An edge with no trims passes. This loop only refuses foreign trims; duplicates and omissions
    // are caught from the trim's side below.
    for (int ti : edge.m_ti) {
      const BrepTrim* trim = Trim(ti);
      if (trim == nullptr) return ReportBrokenRule(log, L"edge", i, L"trim index out of range");
      if (trim->m_ei != i) return ReportBrokenRule(log, L"edge", i, L"lists a trim of another edge");
    }
  }
  for (int i = 0; i < m_T.Count(); ++i) {
    const BrepTrim& trim = m_T[i];
    if (trim.m_trim_index != i) return ReportBrokenRule(log, L"trim", i, L"index not its place");
    if (m_C2[trim.m_c2i] == nullptr) return ReportBrokenRule(log, L"trim", i, L"2-D curve index out of range");
    // An edge is required of every trim, so one that lies on no edge fails here.
    const BrepEdge* edge = Edge(trim.m_ei);
    if (edge == nullptr) return ReportBrokenRule(log, L"trim", i, L"edge index out of range");
    if (Occurrences(edge->m_ti, i) != 1) return ReportBrokenRule(log, L"trim", i, L"not listed once by its edge");
    // A reversed trim starts where its edge ends. With an edge from vertex 4 to vertex 7, a
    // forward trim must hold 4, 7 and a reversed one 7, 4.
    const int along = trim.m_bRev3d ? 1 : 0;
    if (trim.m_vi[0] != edge->m_vi[along] || trim.m_vi[1] != edge->m_vi[1 - along])
      return ReportBrokenRule(log, L"trim", i, L"vertices not its edge's");
    const BrepLoop* loop = Loop(trim.m_li);
    if (loop == nullptr) return ReportBrokenRule(log, L"trim", i, L"loop index out of range");
    if (Occurrences(loop->m_ti, i) != 1) return ReportBrokenRule(log, L"trim", i, L"not listed once by its loop");
  }
  for (int i = 0; i < m_L.Count(); ++i) {
    const BrepLoop& loop = m_L[i];
    if (loop.m_loop_index != i) return ReportBrokenRule(log, L"loop", i, L"index not its place");
    const BrepFace* face = Face(loop.m_fi);
    if (face == nullptr) return ReportBrokenRule(log, L"loop", i, L"face index out of range");
    if (Occurrences(face->m_li, i) != 1) return ReportBrokenRule(log, L"loop", i, L"not listed once by its face");
    if (loop.m_ti.IsEmpty()) return ReportBrokenRule(log, L"loop", i, L"no trim");
    // Together with the count in the trim pass, this puts each trim in exactly one loop, exactly
    // once.
    for (int ti : loop.m_ti) {
      const BrepTrim* trim = Trim(ti);
      if (trim == nullptr) return ReportBrokenRule(log, L"loop", i, L"trim index out of range");
      if (trim->m_li != i) return ReportBrokenRule(log, L"loop", i, L"lists a trim of another loop");
    }
  }
  for (int i = 0; i < m_F.Count(); ++i) {
    const BrepFace& face = m_F[i];
    if (face.m_face_index != i) return ReportBrokenRule(log, L"face", i, L"index not its place");
    if (m_S[face.m_si] == nullptr) return ReportBrokenRule(log, L"face", i, L"surface index out of range");
    for (int li : face.m_li) {
      const BrepLoop* loop = Loop(li);
      if (loop == nullptr) return ReportBrokenRule(log, L"face", i, L"loop index out of range");
      if (loop->m_fi != i) return ReportBrokenRule(log, L"face", i, L"lists a loop of another face");
    }
    // Asked last, when all the face's loop indices are known to resolve.
    if (face.OuterLoop() == nullptr) return ReportBrokenRule(log, L"face", i, L"no outer loop");
  }
  return true;
}

// Topology has to pass first: the code below follows vertex, edge and surface links with no null
// tests. The objects are then validated before any of them is evaluated, and the distance tests
// come last.
bool Brep::IsValidGeometry(TextLog* log) const {
  if (!IsValidTopology(log)) return false;
  if (!CurvesValid(log, m_C2, L"2-D curve", 2) || !CurvesValid(log, m_C3, L"3-D curve", 3)) return false;
  for (int i = 0; i < m_S.Count(); ++i) {
    if (!ReportInvalidObject(log, L"surface", i, *m_S[i], L"not a valid surface")) return false;
    if (m_S[i]->Dimension() != 3) return ReportBrokenRule(log, L"surface", i, L"not three-dimensional");
  }
  for (int i = 0; i < m_V.Count(); ++i)
    if (!m_V[i].point.IsValid()) return ReportBrokenRule(log, L"vertex", i, L"point unset or not finite");
  for (int i = 0; i < m_E.Count(); ++i)
    if (!ReportInvalidObject(log, L"edge", i, m_E[i], L"not a valid curve")) return false;
  for (int i = 0; i < m_T.Count(); ++i) {
    const BrepTrim& trim = m_T[i];
    if (!ReportInvalidObject(log, L"trim", i, trim, L"not a valid curve")) return false;
    const Surface* surface = trim.SurfaceOf();
    const Interval u = surface->Domain(0);
    const Interval v = surface->Domain(1);
    // The box is of the whole 2-D curve, even where the trim uses only part of it.
    const BoundingBox box = trim.TrimCurveOf()->GetBoundingBox();
    // Each direction is allowed its own growth: with u from 0 to 100, the curve may reach from
    // -0.000001 to 100.000001.
    const double u_growth = kDomainGrowth * u.Length();
    const double v_growth = kDomainGrowth * v.Length();
    if (!box.IsValid() || box.m_min.x < u[0] - u_growth || box.m_max.x > u[1] + u_growth ||
        box.m_min.y < v[0] - v_growth || box.m_max.y > v[1] + v_growth)
      return ReportBrokenRule(log, L"trim", i, L"2-D control point outside the surface's domain");
  }
  for (int i = 0; i < m_L.Count(); ++i) {
    const BrepLoop& loop = m_L[i];
    const Surface* surface = loop.SurfaceOf();
    // The gap is measured in parameter units, not in space. A domain of 3 by 4 has a diagonal of 5
    // and allows 5e-8.
    const double gap = kLoopGap * std::hypot(surface->Domain(0).Length(), surface->Domain(1).Length());
    const int count = loop.TrimCount();
    for (int j = 0; j < count; ++j) {
      const BrepTrim* trim = loop.Trim(j);
      // The wrap compares the last trim with the first, so the loop must close. A loop of one trim
      // is compared with itself and must be a closed curve.
      const BrepTrim* next = loop.Trim((j + 1) % count);
      Point3d end;
      Point3d start;
      if (!trim->EvPoint(trim->Domain()[1], end) || !next->EvPoint(next->Domain()[0], start))
        return ReportBrokenRule(log, L"loop", i, L"trim cannot be evaluated");
      // Written as a negated <= so that a distance that is not a number fails instead of passing.
      if (!(end.DistanceTo(start) <= gap))
        return ReportBrokenRule(log, L"loop", i, L"consecutive trims do not meet");
    }
  }
  // The added 1 keeps the slack from vanishing on a very small brep. A diagonal of 999 gives 1e-6.
  const double slack = kVertexSlack * (1.0 + GetBoundingBox().Diagonal());
  for (int i = 0; i < m_E.Count(); ++i) {
    const BrepEdge& edge = m_E[i];
    for (int k = 0; k < 2; ++k) {
      const BrepVertex& vertex = m_V[edge.m_vi[k]];
      Point3d end;
      if (!edge.EvPoint(edge.Domain()[k], end)) return ReportBrokenRule(log, L"edge", i, L"cannot be evaluated");
      // The larger tolerance applies, not the sum: 0.01 at the vertex and 0.002 on the edge allow
      // 0.01 plus the slack.
      if (!(end.DistanceTo(vertex.point) <= LargerTolerance(vertex.m_tolerance, edge.m_tolerance) + slack))
        return ReportBrokenRule(log, L"edge", i, k == 0 ? L"start not at its vertex" : L"end not at its vertex");
    }
  }
  for (int i = 0; i < m_T.Count(); ++i) {
    const BrepTrim& trim = m_T[i];
    // The edge's tolerance is used because the distance is in space, while the trim's own
    // tolerances are gaps in u and v.
    const double edge_tolerance = m_E[trim.m_ei].m_tolerance;
    for (int k = 0; k < 2; ++k) {
      const BrepVertex& vertex = m_V[trim.m_vi[k]];
      Point3d end;
      if (!trim.PointOnSurface(trim.Domain()[k], end)) return ReportBrokenRule(log, L"trim", i, L"cannot be evaluated");
      if (!(end.DistanceTo(vertex.point) <= LargerTolerance(vertex.m_tolerance, edge_tolerance) + slack))
        return ReportBrokenRule(log, L"trim", i,
                                k == 0 ? L"start's surface point not at its vertex"
                                       : L"end's surface point not at its vertex");
    }
  }
  return true;
}

// Reads only each component's own fields and follows no index, so it does not depend on the
// topology being sound. It tests that values are present and in range, not that they agree with
// the geometry; SetTolerancesBoxesAndFlags computes them.
bool Brep::IsValidTolerancesAndFlags(TextLog* log) const {
  for (int i = 0; i < m_V.Count(); ++i)
    if (!IsSetTolerance(m_V[i].m_tolerance))
      return ReportBrokenRule(log, L"vertex", i, L"tolerance unset, negative or not finite");
  for (int i = 0; i < m_E.Count(); ++i)
    if (!IsSetTolerance(m_E[i].m_tolerance))
      return ReportBrokenRule(log, L"edge", i, L"tolerance unset, negative or not finite");
  for (int i = 0; i < m_T.Count(); ++i) {
    const BrepTrim& trim = m_T[i];
    if (!IsSetTolerance(trim.m_tolerance[0]) || !IsSetTolerance(trim.m_tolerance[1]))
      return ReportBrokenRule(log, L"trim", i, L"tolerance unset, negative or not finite");
    // Compared as an integer, since the field could hold a number that matches no enumerator. The
    // range tests here and below depend on the declared order of the enumerators, so a new one
    // must fall within the bounds or the bounds must move.
    const int type = static_cast<int>(trim.m_type);
    if (type == static_cast<int>(TrimType::kUnknown)) return ReportBrokenRule(log, L"trim", i, L"type unknown");
    if (type < 0 || type > static_cast<int>(TrimType::kSlit))
      return ReportBrokenRule(log, L"trim", i, L"type out of range");
    const int iso = static_cast<int>(trim.m_iso);
    if (iso < static_cast<int>(Iso::kNotIso) || iso > static_cast<int>(Iso::kNorth))
      return ReportBrokenRule(log, L"trim", i, L"iso flag out of range");
  }
  for (int i = 0; i < m_L.Count(); ++i) {
    const int type = static_cast<int>(m_L[i].m_type);
    if (type == static_cast<int>(LoopType::kUnknown)) return ReportBrokenRule(log, L"loop", i, L"type unknown");
    if (type < 0 || type > static_cast<int>(LoopType::kPointOnSurface))
      return ReportBrokenRule(log, L"loop", i, L"type out of range");
  }
  return true;
}

// The second test runs only when the first passes, so a single broken rule is reported.
bool Brep::IsValid(TextLog* log) const { return IsValidGeometry(log) && IsValidTolerancesAndFlags(log); }

// Decides from the iso flags alone and evaluates no curve, so the flags must be up to date before
// the call.
bool Brep::IsSurface() const {
  if (m_F.Count() != 1 || m_F[0].LoopCount() != 1) return false;
  const BrepLoop* loop = m_F[0].Loop(0);
  if (loop == nullptr || loop->TrimCount() != 4) return false;
  // South, east, north, west, in the loop's order from any of them.
  static const Iso kOrder[4] = {Iso::kSouth, Iso::kEast, Iso::kNorth, Iso::kWest};
  const BrepTrim* first = loop->Trim(0);
  if (first == nullptr) return false;
  int start = 0;
  while (start < 4 && kOrder[start] != first->m_iso) ++start;
  // The first trim's flag is none of the four sides.
  if (start == 4) return false;
  // The remaining sides must follow cyclically. If trim 0 is north, start is 2 and the next must
  // be west, south and east; the same sides in the opposite direction fail.
  for (int j = 1; j < 4; ++j) {
    const BrepTrim* trim = loop->Trim(j);
    if (trim == nullptr || trim->m_iso != kOrder[(start + j) % 4]) return false;
  }
  return true;
}

}  // namespace geo

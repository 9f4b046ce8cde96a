// A brep's tolerances, flags and boxes computed from its geometry: how far
// ends and curves that should coincide lie apart, what each trim and loop
// is, and the boxes of the parameter-plane and space pieces.
#include <algorithm>
#include <cmath>

#include "geometry/brep.h"

namespace geo {

namespace {

// Matched parameters at which an edge is compared with its trims' images:
// 32 equal steps, ends included.
constexpr int kEdgeSteps = 32;
// Points per trim in a loop's signed area: enough for its sign on the
// loops a kernel boundary gives.
constexpr int kAreaSamples = 32;

// Parameter j of n equal steps over domain, the ends exact.
double StepParameter(const Interval& domain, int j, int n) {
  if (j <= 0) return domain[0];
  if (j >= n) return domain[1];
  return domain.ParameterAt(static_cast<double>(j) / n);
}

bool TrimEndUV(const BrepTrim& trim, int k, Point3d& uv) { return trim.EvPoint(trim.Domain()[k], uv); }

// The largest distance from the edge to its trims' surface images at
// matched parameters (a trim against the edge matched backwards).
bool EdgeTolerance(const BrepEdge& edge, double& tolerance) {
  const Interval domain = edge.Domain();
  double farthest = 0.0;
  for (int j = 0; j <= kEdgeSteps; ++j) {
    Point3d p;
    if (!edge.EvPoint(StepParameter(domain, j, kEdgeSteps), p)) return false;
    for (int k = 0; k < edge.TrimCount(); ++k) {
      const BrepTrim* trim = edge.Trim(k);
      if (trim == nullptr) return false;
      Point3d q;
      const int matched = trim->m_bRev3d ? kEdgeSteps - j : j;
      if (!trim->PointOnSurface(StepParameter(trim->Domain(), matched, kEdgeSteps), q)) return false;
      farthest = std::max(farthest, p.DistanceTo(q));
    }
  }
  tolerance = farthest;
  return true;
}

// The farthest of the vertex's edges' ends at it and of their trims'
// surface-image ends at it.
bool VertexTolerance(const BrepVertex& vertex, double& tolerance) {
  double farthest = 0.0;
  for (int j = 0; j < vertex.EdgeCount(); ++j) {
    const BrepEdge* edge = vertex.Edge(j);
    if (edge == nullptr) return false;
    for (int k = 0; k < 2; ++k) {
      if (edge->m_vi[k] != vertex.m_vertex_index) continue;
      Point3d end;
      if (!edge->EvPoint(edge->Domain()[k], end)) return false;
      farthest = std::max(farthest, end.DistanceTo(vertex.point));
    }
    for (int i = 0; i < edge->TrimCount(); ++i) {
      const BrepTrim* trim = edge->Trim(i);
      if (trim == nullptr) return false;
      for (int k = 0; k < 2; ++k) {
        if (trim->m_vi[k] != vertex.m_vertex_index) continue;
        Point3d end;
        if (!trim->PointOnSurface(trim->Domain()[k], end)) return false;
        farthest = std::max(farthest, end.DistanceTo(vertex.point));
      }
    }
  }
  tolerance = farthest;
  return true;
}

// The gaps in u and in v between the trim's start and the previous trim's
// end, and between its end and the next trim's start.
bool TrimTolerances(const BrepTrim& trim, double tolerance[2]) {
  const BrepLoop* loop = trim.Loop();
  const int index = loop != nullptr ? loop->IndexOfTrim(trim) : -1;
  if (index < 0) return false;
  const int count = loop->TrimCount();
  const BrepTrim* previous = loop->Trim((index + count - 1) % count);
  const BrepTrim* next = loop->Trim((index + 1) % count);
  Point3d start, end, previous_end, next_start;
  if (previous == nullptr || next == nullptr || !TrimEndUV(trim, 0, start) || !TrimEndUV(trim, 1, end) ||
      !TrimEndUV(*previous, 1, previous_end) || !TrimEndUV(*next, 0, next_start))
    return false;
  tolerance[0] = std::max(std::fabs(start.x - previous_end.x), std::fabs(end.x - next_start.x));
  tolerance[1] = std::max(std::fabs(start.y - previous_end.y), std::fabs(end.y - next_start.y));
  return true;
}

// Boundary when the edge has no other trim, seam when another trim of it
// is in the same loop, mated otherwise.
TrimType ComputedTrimType(const BrepTrim& trim) {
  const BrepEdge* edge = trim.Edge();
  if (edge == nullptr) return TrimType::kUnknown;
  if (edge->TrimCount() == 1) return TrimType::kBoundary;
  for (int k = 0; k < edge->TrimCount(); ++k) {
    const BrepTrim* other = edge->Trim(k);
    if (other != nullptr && other != &trim && other->m_li == trim.m_li) return TrimType::kSeam;
  }
  return TrimType::kMated;
}

// Twice the signed area the loop encloses in the parameter plane (the
// shoelace formula over points along each trim), positive
// counter-clockwise.
bool LoopDoubleArea(const BrepLoop& loop, double& area) {
  double sum = 0.0;
  Point3d first;
  Point3d previous;
  bool started = false;
  for (int j = 0; j < loop.TrimCount(); ++j) {
    const BrepTrim* trim = loop.Trim(j);
    if (trim == nullptr) return false;
    const Interval domain = trim->Domain();
    for (int s = 0; s <= kAreaSamples; ++s) {
      Point3d uv;
      if (!trim->EvPoint(StepParameter(domain, s, kAreaSamples), uv)) return false;
      if (started) sum += previous.x * uv.y - uv.x * previous.y;
      else first = uv;
      previous = uv;
      started = true;
    }
  }
  if (!started) return false;
  area = sum + previous.x * first.y - first.x * previous.y;
  return true;
}

LoopType ComputedLoopType(const BrepLoop& loop) {
  double area = 0.0;
  if (!LoopDoubleArea(loop, area)) return LoopType::kUnknown;
  if (area > 0.0) return LoopType::kOuter;
  return area < 0.0 ? LoopType::kInner : LoopType::kSlit;
}

// Sets target from a computed value unless lazy and already set; false
// when it needed computing and could not be.
template <typename Compute>
bool Refresh(bool lazy, bool is_set, Compute compute) {
  if (lazy && is_set) return true;
  return compute();
}

}  // namespace

bool Brep::SetTolerancesBoxesAndFlags(bool lazy, bool vertex_tolerances, bool edge_tolerances,
                                      bool trim_tolerances, bool trim_iso_flags, bool trim_types,
                                      bool loop_types, bool boxes) {
  bool computed = true;
  if (trim_types)
    for (BrepTrim& trim : m_T)
      computed &= Refresh(lazy, trim.m_type != TrimType::kUnknown, [&] {
        const TrimType type = ComputedTrimType(trim);
        if (type == TrimType::kUnknown) return false;
        trim.m_type = type;
        return true;
      });
  if (loop_types)
    for (BrepLoop& loop : m_L)
      computed &= Refresh(lazy, loop.m_type != LoopType::kUnknown, [&] {
        const LoopType type = ComputedLoopType(loop);
        if (type == LoopType::kUnknown) return false;
        loop.m_type = type;
        return true;
      });
  if (edge_tolerances)
    for (BrepEdge& edge : m_E)
      computed &= Refresh(lazy, edge.m_tolerance != kUnsetValue,
                          [&] { return EdgeTolerance(edge, edge.m_tolerance); });
  if (vertex_tolerances)
    for (BrepVertex& vertex : m_V)
      computed &= Refresh(lazy, vertex.m_tolerance != kUnsetValue,
                          [&] { return VertexTolerance(vertex, vertex.m_tolerance); });
  if (trim_tolerances)
    for (BrepTrim& trim : m_T)
      computed &= Refresh(lazy, trim.m_tolerance[0] != kUnsetValue && trim.m_tolerance[1] != kUnsetValue, [&] {
        double tolerance[2];
        if (!TrimTolerances(trim, tolerance)) return false;
        for (int k = 0; k < 2; ++k)
          if (!lazy || trim.m_tolerance[k] == kUnsetValue) trim.m_tolerance[k] = tolerance[k];
        return true;
      });
  if (trim_iso_flags && !lazy)
    for (BrepTrim& trim : m_T) {
      const Surface* surface = trim.SurfaceOf();
      const Curve* curve = trim.TrimCurveOf();
      if (surface == nullptr || curve == nullptr) {
        computed = false;
        continue;
      }
      const Interval part = trim.ProxiedDomain();
      trim.m_iso = surface->IsIsoparametric(*curve, part == curve->Domain() ? nullptr : &part);
    }
  if (boxes) {
    for (BrepTrim& trim : m_T)
      computed &= Refresh(lazy, trim.m_pbox.IsValid(), [&] {
        trim.m_pbox = trim.GetBoundingBox();
        return trim.m_pbox.IsValid();
      });
    for (BrepLoop& loop : m_L)
      computed &= Refresh(lazy, loop.m_pbox.IsValid(), [&] {
        BoundingBox box;
        for (int j = 0; j < loop.TrimCount(); ++j)
          if (const BrepTrim* trim = loop.Trim(j)) box.Union(trim->m_pbox);
        loop.m_pbox = box;
        return box.IsValid();
      });
    for (BrepFace& face : m_F)
      computed &= Refresh(lazy, face.m_bbox.IsValid(), [&] {
        const Surface* surface = face.SurfaceOf();
        if (surface == nullptr) return false;
        face.m_bbox = surface->GetBoundingBox();
        return face.m_bbox.IsValid();
      });
  }
  return computed;
}

}  // namespace geo

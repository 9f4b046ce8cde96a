// A brep's components: their key functions, the curves they run along and
// navigation by index through the brep they belong to.
#include "geometry/brep.h"

namespace geo {

BrepVertex::BrepVertex() : geo::Point(kUnsetPoint) {}
BrepVertex::~BrepVertex() = default;
BrepVertex* BrepVertex::Duplicate() const {
  // m_ei is copied too, so EdgeCount() still answers the old number, while Edge(j) gives null for
  // want of a brep.
  auto* copy = new BrepVertex(*this);
  copy->m_brep = nullptr;
  return copy;
}

bool BrepVertex::SetPoint(const Point3d& p) {
  // Tested before anything is written, so a refused point leaves the tolerance as well.
  if (!p.IsValid()) return false;
  point = p;
  m_tolerance = kUnsetValue;
  return true;
}

BrepEdge* BrepVertex::Edge(int j) const {
  const int* ei = m_ei.At(j);
  // Null for a vertex in no brep, for j out of range and for a listed index that the brep does not
  // have.
  return m_brep != nullptr && ei != nullptr ? m_brep->Edge(*ei) : nullptr;
}

BrepVertex* BrepVertex::Cast(Object* object) { return dynamic_cast<BrepVertex*>(object); }
const BrepVertex* BrepVertex::Cast(const Object* object) { return dynamic_cast<const BrepVertex*>(object); }

BrepEdge::BrepEdge() = default;
BrepEdge::~BrepEdge() = default;
BrepEdge* BrepEdge::Duplicate() const {
  auto* copy = new BrepEdge(*this);
  // Asked of this edge, not of the copy, so it gives the brep's curve, or the detached one when
  // this edge is itself a copy. The copy constructor has only shared such a curve; the reset below
  // gives the copy its own.
  const Curve* curve = ProxiedCurve();
  copy->detached_curve_.reset(curve != nullptr ? curve->Duplicate() : nullptr);
  copy->m_brep = nullptr;
  return copy;
}

const Curve* BrepEdge::ProxiedCurve() const {
  // Looked up by index at each call, so the edge follows its brep through copies and moves. An
  // m_c3i of -1 gives null.
  return m_brep != nullptr ? m_brep->m_C3[m_c3i] : detached_curve_.get();
}

BrepTrim* BrepEdge::Trim(int j) const {
  const int* ti = m_ti.At(j);
  return m_brep != nullptr && ti != nullptr ? m_brep->Trim(*ti) : nullptr;
}

BrepVertex* BrepEdge::Vertex(int k) const {
  if (m_brep == nullptr || k < 0 || k > 1) return nullptr;
  return m_brep->Vertex(m_vi[k]);
}

BrepEdge* BrepEdge::Cast(Object* object) { return dynamic_cast<BrepEdge*>(object); }
const BrepEdge* BrepEdge::Cast(const Object* object) { return dynamic_cast<const BrepEdge*>(object); }

BrepTrim::BrepTrim() = default;
BrepTrim::~BrepTrim() = default;
BrepTrim* BrepTrim::Duplicate() const {
  // The indices and flags come along, but without a brep Edge, Loop and Face answer null and
  // PointOnSurface false; evaluation in the parameter plane uses the detached curve.
  auto* copy = new BrepTrim(*this);
  const Curve* curve = ProxiedCurve();
  copy->detached_curve_.reset(curve != nullptr ? curve->Duplicate() : nullptr);
  copy->m_brep = nullptr;
  return copy;
}

const Curve* BrepTrim::ProxiedCurve() const {
  return m_brep != nullptr ? m_brep->m_C2[m_c2i] : detached_curve_.get();
}

BrepEdge* BrepTrim::Edge() const { return m_brep != nullptr ? m_brep->Edge(m_ei) : nullptr; }
BrepLoop* BrepTrim::Loop() const { return m_brep != nullptr ? m_brep->Loop(m_li) : nullptr; }

BrepFace* BrepTrim::Face() const {
  // A trim stores no face index, so the way to its face and surface leads through its loop.
  const BrepLoop* loop = Loop();
  return loop != nullptr ? loop->Face() : nullptr;
}

const Surface* BrepTrim::SurfaceOf() const {
  const BrepFace* face = Face();
  return face != nullptr ? face->SurfaceOf() : nullptr;
}

bool BrepTrim::PointOnSurface(double t, Point3d& point) const {
  const Surface* surface = SurfaceOf();
  Point3d uv;
  // The trim's point serves as surface parameters: where the trim is at (2, 3), the surface is
  // evaluated at u = 2, v = 3. The surface comes last, so point is not touched when an earlier
  // step fails.
  return surface != nullptr && EvPoint(t, uv) && surface->EvPoint(uv.x, uv.y, point);
}

BrepTrim* BrepTrim::Cast(Object* object) { return dynamic_cast<BrepTrim*>(object); }
const BrepTrim* BrepTrim::Cast(const Object* object) { return dynamic_cast<const BrepTrim*>(object); }

BrepLoop::BrepLoop() = default;
// The copy keeps m_brep and goes on navigating the source's brep, so it must not outlive that brep
// unless re-pointed, as Brep does for its own arrays.
BrepLoop::BrepLoop(const BrepLoop&) = default;
BrepLoop& BrepLoop::operator=(const BrepLoop&) = default;
BrepLoop::~BrepLoop() = default;

BrepTrim* BrepLoop::Trim(int j) const {
  const int* ti = m_ti.At(j);
  return m_brep != nullptr && ti != nullptr ? m_brep->Trim(*ti) : nullptr;
}

int BrepLoop::IndexOfTrim(const BrepTrim& trim) const {
  // With m_ti holding 4, 7, 9, trim 7 stands at 1. The address is compared as well, since a
  // duplicate or another brep's trim can carry the same index.
  for (int j = 0; j < m_ti.Count(); ++j)
    if (m_ti[j] == trim.m_trim_index && Trim(j) == &trim) return j;
  return -1;
}

BrepFace* BrepLoop::Face() const { return m_brep != nullptr ? m_brep->Face(m_fi) : nullptr; }

const Surface* BrepLoop::SurfaceOf() const {
  const BrepFace* face = Face();
  return face != nullptr ? face->SurfaceOf() : nullptr;
}

BrepFace::BrepFace() = default;
// As with loops, a copied face still points at the brep it was copied from.
BrepFace::BrepFace(const BrepFace&) = default;
BrepFace& BrepFace::operator=(const BrepFace&) = default;
BrepFace::~BrepFace() = default;

BrepLoop* BrepFace::Loop(int j) const {
  const int* li = m_li.At(j);
  return m_brep != nullptr && li != nullptr ? m_brep->Loop(*li) : nullptr;
}

BrepLoop* BrepFace::OuterLoop() const {
  for (int j = 0; j < m_li.Count(); ++j) {
    BrepLoop* loop = Loop(j);
    // Indices that lead to no loop are skipped. With several outer loops the earliest in m_li
    // wins.
    if (loop != nullptr && loop->m_type == LoopType::kOuter) return loop;
  }
  return nullptr;
}

// A face not yet given a surface has m_si at -1, which the array answers with null.
const Surface* BrepFace::SurfaceOf() const { return m_brep != nullptr ? m_brep->m_S[m_si] : nullptr; }

}  // namespace geo

// Turning a picked object into its kernel constraint: the records of
// curves and edges, whose contexts carry the host objects' addresses to the
// evaluation callbacks, and the points of the session's multi-point
// constraint.
#include "pick_constraints.h"

#include "address_packing.h"
#include "evaluation_callbacks.h"

namespace {

// Every term pulls with the same weight; the tolerance classes, not the
// weights, rank the constraints on a self-parameterising surface.
constexpr double kTermWeight = 0.1;
constexpr double kPointWeight = 0.3;
constexpr double kPointNormalWeight = 0.3;

// Room for the points of a run before the multi-point constraint grows.
constexpr int kPointCapacity = 200;

// A boundary constraint is met exactly and lies on the surface's rim; an
// internal one is met within the loosest class, inside the surface.
constexpr int32_t kBoundaryToleranceClass = 0;
constexpr int32_t kInternalToleranceClass = 2;

int32_t ToleranceClassOf(const PickRecord& pick) {
  return pick.boundary != 0 ? kBoundaryToleranceClass : kInternalToleranceClass;
}

int32_t InteriorOf(const PickRecord& pick) { return pick.boundary != 0 ? 0 : 1; }

// The record's part common to curves and edges; the terms after the
// position term are added by their kind.
void FillCurveRecord(const geo::Interval& domain, int32_t flags, VK_CLOSEST_PARAM_FN closest_param,
                     const PickRecord& pick, CurveConstraintRecord& record) {
  record.data.uv_curve = nullptr;
  record.data.t0 = domain[0];
  record.data.t1 = domain[1];
  record.data.flags = flags;
  record.data.tol_class = ToleranceClassOf(pick);
  record.data.interior = InteriorOf(pick);
  record.data.closest_param = closest_param;
  record.data.global_mask = 0;
  record.data.global_eval = nullptr;
}

// One callback term over the first n integers and bytes of the record's
// context, at the slot of its flag bit.
void SetCallbackTerm(CurveConstraintRecord& record, CurveConstraintRecord::Term term, int32_t bit, int32_t n,
                     VK_EXTERNAL_EVAL_FN fn) {
  VK_EXTERNAL_EVAL_s& eval = record.evals[term];
  eval.n = n;
  eval.ctx_ints = record.ctx_ints;
  eval.ctx_bytes = record.ctx_bytes;
  eval.fn = fn;
  VK_CURVE_CST_TERM_s& cst_term = record.terms[term];
  cst_term.weight = kTermWeight;
  cst_term.source = VK_TERM_SOURCE_CALLBACK;
  cst_term.curve = nullptr;
  cst_term.eval = &eval;
  // terms[k] belongs to the flag bit 1 << k.
  record.data.terms[__builtin_ctz(static_cast<unsigned>(bit))] = &cst_term;
}

// Flags of a one-trim edge by continuity: position, tangent and the
// neighbours' tangents always, then the face normal, then the curvature.
int32_t EdgeFlags(int32_t continuity) {
  int32_t flags = VK_CST_POSITION | VK_CST_TANGENT | VK_CST_NEIGHBOR_TANGENT;
  if (continuity >= 1) flags |= VK_CST_NORMAL;
  if (continuity >= 2) flags |= VK_CST_CURVATURE;
  return flags;
}

}  // namespace

bool FillFreeCurveConstraint(const geo::Curve* curve, const geo::Interval& domain, const PickRecord& pick,
                             CurveConstraintRecord& record) {
  if (curve == nullptr) return false;
  // Lines and arcs have closed-form parameters the kernel's projection
  // finds as well as the host's search would.
  const bool closed_form = geo::LineCurve::Cast(curve) != nullptr || geo::ArcCurve::Cast(curve) != nullptr;
  FillCurveRecord(domain, VK_CST_POSITION | VK_CST_TANGENT, closed_form ? nullptr : HostClosestParamCallback,
                  pick, record);
  PackAddress(curve, record.ctx_ints);
  record.ctx_bytes[0] = 1;
  record.ctx_bytes[1] = 1;
  SetCallbackTerm(record, CurveConstraintRecord::kPositionTerm, VK_CST_POSITION, kFreeCurveContext,
                  HostPositionCallback);
  return true;
}

bool FillEdgeCurveConstraint(const geo::BrepEdge* edge, const PickRecord& pick, CurveConstraintRecord& record) {
  if (edge == nullptr) return false;
  // An edge between faces, or of none, has no one surface to read normals
  // from: it is held as the space curve it is.
  if (edge->TrimCount() != 1) {
    geo::Interval domain = edge->Domain();
    domain.MakeIncreasing();
    return FillFreeCurveConstraint(edge, domain, pick, record);
  }
  const geo::BrepTrim* trim = edge->Trim(0);
  const geo::Curve* trim_curve = trim != nullptr ? trim->TrimCurveOf() : nullptr;
  // Without its surface every evaluation would fail inside the solve.
  if (trim_curve == nullptr || trim->SurfaceOf() == nullptr) return false;

  geo::Interval domain = trim_curve->Domain();
  const bool runs_backwards = domain[0] > domain[1];
  if (runs_backwards) domain.MakeIncreasing();
  const geo::BrepFace* face = trim->Face();
  const bool face_reversed = face != nullptr && face->m_bRev;

  PackAddress(trim_curve, record.ctx_ints);
  PackAddress(trim->SurfaceOf(), record.ctx_ints + 2);
  PackAddress(edge, record.ctx_ints + 4);
  // With the direction byte set the callbacks follow the kernel's
  // parameter, else they run it backwards: set when exactly one of the
  // trim's curve and its face is reversed.
  record.ctx_bytes[0] = runs_backwards != face_reversed ? 1 : 0;
  record.ctx_bytes[1] = face_reversed ? 0 : 1;
  for (int k = 2; k < kEdgeContext; ++k) record.ctx_bytes[k] = 1;

  FillCurveRecord(domain, EdgeFlags(pick.continuity), HostClosestParamCallback, pick, record);
  SetCallbackTerm(record, CurveConstraintRecord::kPositionTerm, VK_CST_POSITION, kEdgeContext,
                  HostPositionCallback);
  if (pick.continuity >= 1)
    SetCallbackTerm(record, CurveConstraintRecord::kNormalTerm, VK_CST_NORMAL, kTrimContext,
                    HostNormalCallback);
  if (pick.continuity >= 2)
    SetCallbackTerm(record, CurveConstraintRecord::kCurvatureTerm, VK_CST_CURVATURE, kTrimContext,
                    HostCurvatureCallback);
  return true;
}

bool SendCurveConstraint(KernelSession& session, const CurveConstraintRecord& record, PickRecord& pick) {
  if (pick.kernel_id != 0) return VK_modify_curve_cst(pick.kernel_id, &record.data) == VK_STATUS_OK;
  int new_id = 0;
  if (VK_add_curve_cst(session.surface_id, &record.data, &new_id) != VK_STATUS_OK) return false;
  pick.kernel_id = new_id;
  return true;
}

bool AddFreeCurveConstraint(KernelSession& session, const geo::Curve* curve, const geo::Interval& domain,
                            PickRecord& pick) {
  CurveConstraintRecord record;
  return FillFreeCurveConstraint(curve, domain, pick, record) && SendCurveConstraint(session, record, pick);
}

bool AddEdgeCurveConstraint(KernelSession& session, const geo::BrepEdge* edge, PickRecord& pick) {
  CurveConstraintRecord record;
  return FillEdgeCurveConstraint(edge, pick, record) && SendCurveConstraint(session, record, pick);
}

int32_t PickKindOf(const geo::Object* geometry) {
  if (geo::BrepEdge::Cast(geometry) != nullptr) return PICK_KIND_EDGE;
  if (geo::Curve::Cast(geometry) != nullptr) return PICK_KIND_CURVE;
  if (geo::Point::Cast(geometry) != nullptr) return PICK_KIND_POINT;
  return PICK_KIND_NONE;
}

bool AddKernelConstraint(KernelSession& session, const geo::Object* geometry, PickRecord& pick) {
  if (geometry == nullptr) return false;
  switch (pick.kind) {
    case PICK_KIND_EDGE: {
      const geo::BrepEdge* edge = geo::BrepEdge::Cast(geometry);
      return edge != nullptr && AddEdgeCurveConstraint(session, edge, pick);
    }
    case PICK_KIND_CURVE: {
      const geo::Curve* curve = geo::Curve::Cast(geometry);
      if (curve == nullptr) return false;
      geo::Interval domain = curve->Domain();
      domain.MakeIncreasing();
      return AddFreeCurveConstraint(session, curve, domain, pick);
    }
    case PICK_KIND_POINT: {
      const geo::BrepVertex* vertex = geo::BrepVertex::Cast(geometry);
      if (vertex != nullptr) return AddVertexConstraint(session, vertex, pick);
      return AddPointConstraint(session, geo::Point::Cast(geometry), nullptr, pick);
    }
    default:
      return false;
  }
}

bool AddPointConstraint(KernelSession& session, const geo::Point* point, const double* unit_normal,
                        PickRecord& pick) {
  if (point == nullptr) return false;
  if (session.multi_point_id == 0 &&
      VK_create_multi_pt_cst(session.surface_id, kPointCapacity, kPointCapacity, &session.multi_point_id) !=
          VK_STATUS_OK)
    return false;

  // u and v stay 0: the self-parameterising surface places the point
  // itself.
  VK_PT_POSITION_NORMAL_DATA_s record{};
  record.position.weight = kPointWeight;
  record.position.x = point->point.x;
  record.position.y = point->point.y;
  record.position.z = point->point.z;
  record.position.tolerance_class = ToleranceClassOf(pick);
  record.position.interior = InteriorOf(pick);
  int status = VK_STATUS_OK;
  if (unit_normal == nullptr) {
    status = VK_add_pt_position_set_cst(session.multi_point_id, 1, &record.position);
  } else {
    record.normal_weight = kPointNormalWeight;
    for (int i = 0; i < 3; ++i) record.normal[i] = unit_normal[i];
    status = VK_add_pt_position_normal_set_cst(session.multi_point_id, 1, &record);
  }
  if (status != VK_STATUS_OK) return false;
  pick.kernel_id = session.multi_point_id;
  return true;
}

bool AddVertexConstraint(KernelSession& session, const geo::BrepVertex* vertex, PickRecord& pick) {
  if (vertex == nullptr) return false;
  const geo::BrepFace* face = nullptr;
  // Only a corner between two naked edges of one face has one tangent
  // plane to hold the surface to.
  if (pick.continuity > 0 && vertex->EdgeCount() == 2 && SingleFaceOfVertex(vertex, pick.brep, &face) &&
      face != nullptr) {
    const geo::Surface* surface = face->SurfaceOf();
    if (surface == nullptr) return false;
    double s = 0.0;
    double t = 0.0;
    if (!surface->GetClosestPoint(vertex->Point(), &s, &t)) return false;
    geo::Vector3d normal;
    if (!surface->EvNormal(s, t, normal)) return false;
    if (face->m_bRev) normal.Reverse();
    const double unit_normal[3] = {normal.x, normal.y, normal.z};
    return AddPointConstraint(session, vertex, unit_normal, pick);
  }
  return AddPointConstraint(session, vertex, nullptr, pick);
}

bool SingleFaceOfVertex(const geo::BrepVertex* vertex, const geo::Brep* brep, const geo::BrepFace** face) {
  if (vertex == nullptr || brep == nullptr || face == nullptr) return false;
  const geo::BrepFace* candidate = nullptr;
  for (int j = 0; j < vertex->EdgeCount(); ++j) {
    const geo::BrepEdge* edge = brep->Edge(vertex->m_ei[j]);
    if (edge == nullptr || edge->TrimCount() != 1) return false;
    const geo::BrepTrim* trim = edge->Trim(0);
    const geo::BrepFace* edge_face = trim != nullptr ? trim->Face() : nullptr;
    if (j == 0)
      candidate = edge_face;
    else if (edge_face != candidate)
      return false;
  }
  *face = candidate;
  return true;
}

bool PickLabelPoint(const geo::Object* geometry, double point[3]) {
  if (geometry == nullptr) return false;
  geo::Point3d location;
  // An edge is a curve too: both are labelled at their middle.
  if (const geo::Curve* curve = geo::Curve::Cast(geometry)) {
    location = curve->PointAt(curve->Domain().Mid());
    if (!location.IsValid()) return false;
  } else if (const geo::Point* point_object = geo::Point::Cast(geometry)) {
    location = point_object->point;
  } else {
    return false;
  }
  point[0] = location.x;
  point[1] = location.y;
  point[2] = location.z;
  return true;
}

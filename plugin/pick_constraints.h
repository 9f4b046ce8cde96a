// Picked objects as constraints on the session's kernel surface: curves and
// brep edges become curve constraints whose targets the evaluation
// callbacks read off the host geometry, points and vertices become points
// of the session's one multi-point constraint.
#ifndef PELKOR_PLUGIN_PICK_CONSTRAINTS_H
#define PELKOR_PLUGIN_PICK_CONSTRAINTS_H

#include <cstdint>

#include "host_adapter.h"
#include "kernel_session.h"
#include "pelkor/pelkor_kernel.h"

// What a picked object is.
constexpr int32_t PICK_KIND_EDGE = 0;   // a brep edge
constexpr int32_t PICK_KIND_CURVE = 1;  // any other curve
constexpr int32_t PICK_KIND_POINT = 2;  // a point object or a brep vertex
constexpr int32_t PICK_KIND_NONE = 3;   // none of these

// PICK_KIND_EDGE for a brep edge, else PICK_KIND_CURVE for a curve, else
// PICK_KIND_POINT for a point (a brep vertex is one), else PICK_KIND_NONE.
int32_t PickKindOf(const geo::Object* geometry);

// Where a record stands in the panel's rebuild of its list.
constexpr int32_t PICK_STATE_SEEN = 0;   // active, its object still picked
constexpr int32_t PICK_STATE_NEW = 1;    // created or re-activated by the rebuild
constexpr int32_t PICK_STATE_STALE = 2;  // its object no longer picked

// One picked object, as the panel keeps it, keyed by the address of the
// picked geometry.
struct PickRecord {
  int32_t continuity = 0;  // 0 position, 1 tangent, 2 curvature
  int32_t boundary = 0;    // nonzero: a boundary constraint
  const geo::Brep* brep = nullptr;  // owner of a picked edge or vertex; not owned
  int32_t kind = PICK_KIND_NONE;
  geo::WString list_text;
  int32_t pick_state = PICK_STATE_SEEN;
  int32_t active = 0;
  // The curve constraint of an edge or curve, the session's multi-point
  // constraint for a point; 0 while the object has nothing in the kernel.
  int32_t kernel_id = 0;
};

// A curve constraint's record with the terms, callback records and context
// it points into, zeroed before it is filled.  It must stay where it is
// until the kernel call that reads it returns; the kernel copies the
// context and keeps only the function pointers.
struct CurveConstraintRecord {
  // The terms the plug-in sends, in the order of their flag bits.
  enum Term { kPositionTerm, kNormalTerm, kCurvatureTerm, kTermCount };

  VK_CURVE_CST_DATA_s data{};
  VK_CURVE_CST_TERM_s terms[kTermCount]{};
  VK_EXTERNAL_EVAL_s evals[kTermCount]{};
  int32_t ctx_ints[6]{};
  char ctx_bytes[6]{};

  CurveConstraintRecord() = default;
  CurveConstraintRecord(const CurveConstraintRecord&) = delete;
  CurveConstraintRecord& operator=(const CurveConstraintRecord&) = delete;
};

// Fills the record of a free curve over domain (increasing): position and
// tangent from the curve's position callback, the closest-parameter
// callback unless the curve is a line or an arc, whose parameter the kernel
// finds on its own.  False for a null curve.
bool FillFreeCurveConstraint(const geo::Curve* curve, const geo::Interval& domain, const PickRecord& pick,
                             CurveConstraintRecord& record);

// Fills the record of a brep edge: an edge of one trim over its trim
// curve's domain, with the normal term from continuity 1 and the curvature
// term from continuity 2; any other edge as the free curve it is.  False
// for a null edge or a trim without its 2-D curve.
bool FillEdgeCurveConstraint(const geo::BrepEdge* edge, const PickRecord& pick, CurveConstraintRecord& record);

// Sends a filled record: modifies the pick's constraint when it has a
// kernel id, else adds one to the session's surface and keeps its id.
// False on a nonzero status, kernel_id as it was.
bool SendCurveConstraint(KernelSession& session, const CurveConstraintRecord& record, PickRecord& pick);

// Adds the constraint of one record, or rebuilds it when kernel_id is not
// 0, by the record's kind.  False for null geometry, PICK_KIND_NONE,
// geometry not of the kind, or the first failure below.
bool AddKernelConstraint(KernelSession& session, const geo::Object* geometry, PickRecord& pick);

// The fills above, sent.
bool AddEdgeCurveConstraint(KernelSession& session, const geo::BrepEdge* edge, PickRecord& pick);
bool AddFreeCurveConstraint(KernelSession& session, const geo::Curve* curve, const geo::Interval& domain,
                            PickRecord& pick);

// A vertex as a point of the multi-point constraint, with its face's unit
// normal when the pick asks for tangency and the vertex is a corner of one
// face between two naked edges.  False when the normal cannot be found for
// such a vertex, or as AddPointConstraint.
bool AddVertexConstraint(KernelSession& session, const geo::BrepVertex* vertex, PickRecord& pick);

// Appends a point (with unit_normal when it is not null) to the session's
// multi-point constraint, creating that first when the session has none;
// the constraint stays in the session even when the point is refused.
// False for a null point or a nonzero status, kernel_id as it was.
bool AddPointConstraint(KernelSession& session, const geo::Point* point, const double* unit_normal,
                        PickRecord& pick);

// The one face that every edge of vertex in brep bounds alone (each edge
// with exactly one trim); null for a vertex without edges.  False when an
// edge has another number of trims or the edges bound different faces.
bool SingleFaceOfVertex(const geo::BrepVertex* vertex, const geo::Brep* brep, const geo::BrepFace** face);

// Where the panel puts the label of a pick: an edge's or curve's point at
// the middle of its domain, a point's or vertex's location.  False, nothing
// written, for other geometry.
bool PickLabelPoint(const geo::Object* geometry, double point[3]);

#endif

// From the kernel's solved surface to a host brep.  The kernel's records
// point into arrays it owns and may drop at its next call, so each is read
// at once: knots expanded into the grow-only buffers, host curves and
// surfaces described over them and copied, the boundary pieces copied.
#include "result_brep.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

#include "knot_buffer.h"

namespace {

// The kernel's value of orientation asking for the outer loop
// counter-clockwise, as the face's outer loop runs.
constexpr int kCounterClockwise = 1;

// Ends of consecutive boundary pieces closer than this many join
// tolerances are joined at one vertex.
constexpr double kJoinFactor = 1.3;

// Millimetres behind the tolerances of the result.
constexpr double kJoinCapMillimetres = 0.01;
constexpr double kCurveMillimetres = 0.001;
// The curve tolerance is a tenth of the nominal thousandth of a millimetre.
constexpr double kCurveFraction = 0.1;

// Writes the full knot vector of one knot block into buffer, its count
// the number written.  The block is checked before anything is written:
// a multiplicity sum other than degree + count + 1 would overrun a buffer
// sized by degree and count.  A value repeated more often than the host
// allows is left to the host's validity test, which refuses it.
bool ExpandKnots(KnotBuffer& buffer, std::size_t least, int32_t degree, int32_t count, int32_t distinct_count,
                 const double* knots, const int32_t* multiplicities) {
  buffer.count = 0;
  if (knots == nullptr || multiplicities == nullptr || degree < 1 || count < 1 || distinct_count < 2)
    return false;
  const int64_t total = static_cast<int64_t>(degree) + count + 1;
  if (total > INT_MAX || distinct_count > total) return false;
  int64_t sum = 0;
  for (int32_t i = 0; i < distinct_count; ++i) {
    if (multiplicities[i] < 1) return false;
    sum += multiplicities[i];
  }
  if (sum != total) return false;
  if (!buffer.Reserve(std::max(static_cast<std::size_t>(total), least))) return false;
  for (int32_t i = 0; i < distinct_count; ++i)
    for (int32_t m = 0; m < multiplicities[i]; ++m) buffer.values[buffer.count++] = knots[i];
  return true;
}

// The parameter-plane point where curve_2d starts (at_start) or ends.
bool CurveEndUv(const geo::Curve& curve_2d, bool at_start, double uv[2]) {
  const geo::Interval domain = curve_2d.Domain();
  geo::Point3d point;
  if (!curve_2d.EvPoint(at_start ? domain[0] : domain[1], point)) return false;
  uv[0] = point.x;
  uv[1] = point.y;
  return true;
}

// That end's uv and its point on the surface.
bool SurfacePointAtCurveEnd(const geo::Curve& curve_2d, bool at_start, const geo::Surface& surface, double uv[2],
                            geo::Point3d& point) {
  return CurveEndUv(curve_2d, at_start, uv) && surface.EvPoint(uv[0], uv[1], point);
}

// The point of a 3-D curve at the start or end of its domain.
bool CurveEndPoint(const geo::Curve& curve, bool at_start, geo::Point3d& point) {
  const geo::Interval domain = curve.Domain();
  return curve.EvPoint(at_start ? domain[0] : domain[1], point);
}

// Where two joined pieces meet: the vertex halfway between its place and
// the other edge end, its tolerance left for the brep to compute.
void MoveVertexToMidpoint(geo::BrepVertex& vertex, const geo::Point3d& edge_end) {
  const geo::Point3d p = vertex.Point();
  vertex.SetPoint(geo::Point3d(0.5 * (p.x + edge_end.x), 0.5 * (p.y + edge_end.y), 0.5 * (p.z + edge_end.z)));
  vertex.m_tolerance = geo::kUnsetValue;
}

// A new vertex, answered by index: a pointer lasts only to the next one.
bool AddVertex(geo::Brep& brep, const geo::Point3d& point, double tolerance, int& index) {
  const geo::BrepVertex* vertex = brep.NewVertex(point, tolerance);
  if (vertex == nullptr) return false;
  index = vertex->m_vertex_index;
  return true;
}

// The edge of a piece along 3-D curve c3_index with the curve tolerance,
// and its boundary trim along 2-D curve c2_index at the end of loop.
bool AddEdgeAndTrim(geo::Brep& brep, geo::BrepLoop& loop, int start_vertex, int end_vertex, int c3_index,
                    int c2_index, geo::Iso iso, double curve_tolerance) {
  geo::BrepEdge* edge =
      brep.NewEdge(brep.m_V[start_vertex], brep.m_V[end_vertex], c3_index, nullptr, geo::kUnsetValue);
  if (edge == nullptr) return false;
  edge->m_tolerance = curve_tolerance;
  geo::BrepTrim* trim = brep.NewTrim(*edge, false, loop, c2_index);
  if (trim == nullptr) return false;
  trim->m_type = pelkor_host::kBoundaryTrim;
  trim->m_iso = iso;
  trim->m_tolerance[0] = geo::kUnsetValue;
  trim->m_tolerance[1] = geo::kUnsetValue;
  return true;
}

// The face on surface 0 with its outer loop, and a trim per piece of the
// kernel's boundary loop.  A failed query leaves the loop empty.
bool AddTrimmedFace(geo::Brep& brep, int32_t surface_id, double join_tolerance, double curve_tolerance) {
  geo::BrepFace* face = brep.NewFace(0);
  if (face == nullptr) return false;
  const geo::BrepLoop* outer = brep.NewLoop(pelkor_host::kOuterLoop, *face);
  if (outer == nullptr) return false;
  const int loop_index = outer->m_loop_index;

  int count = 0;
  VK_BOUNDARY_PIECE_s* kernel_pieces = nullptr;
  VK_get_outer_boundary_loop(surface_id, kCounterClockwise, &count, &kernel_pieces);
  // The array lasts only until the next kernel call, and each curve piece
  // makes one.
  std::vector<VK_BOUNDARY_PIECE_s> pieces;
  if (kernel_pieces != nullptr && count > 0) pieces.assign(kernel_pieces, kernel_pieces + count);

  const geo::Surface* surface = brep.m_S[0];
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const VK_BOUNDARY_PIECE_s& piece = pieces[i];
    const bool last = i + 1 == pieces.size();
    geo::BrepLoop& loop = *brep.Loop(loop_index);
    bool added;
    if (piece.cst_id != 0) {
      added = AddCurvePieceTrim(piece, last, surface, brep, loop, join_tolerance, curve_tolerance);
    } else {
      const double uv_start[2] = {piece.u_start, piece.v_start};
      const double uv_end[2] = {piece.u_end, piece.v_end};
      added = AddGapPieceTrim(uv_start, uv_end, last, surface, brep, curve_tolerance, loop);
    }
    if (!added) return false;
  }
  return true;
}

bool AllValidityTestsPass(const geo::Brep& brep) {
  return brep.IsValidTopology() && brep.IsValidGeometry() && brep.IsValidTolerancesAndFlags();
}

}  // namespace

double ResultJoinTolerance(double millimetre_scale, double g0_tolerance) {
  const double cap = kJoinCapMillimetres * millimetre_scale;
  return cap > g0_tolerance ? g0_tolerance : cap;
}

double ResultCurveTolerance(double millimetre_scale) {
  return (kCurveMillimetres * millimetre_scale) * kCurveFraction;
}

geo::Brep* BuildResultBrep(KernelSession& session, bool trim, bool quad, double g0_tolerance) {
  VK_BSURF_DATA_s record{};
  record.dimension = 3;
  if (VK_get_bsurf(session.surface_id, &record) != VK_STATUS_OK) return nullptr;
  const double s = MillimetreScale(session);
  return BrepFromKernelSurface(record, trim, quad, session.surface_id, ResultJoinTolerance(s, g0_tolerance),
                               ResultCurveTolerance(s));
}

geo::Brep* BrepFromKernelSurface(const VK_BSURF_DATA_s& surface, bool trim, bool quad, int32_t surface_id,
                                 double join_tolerance, double curve_tolerance) {
  std::unique_ptr<geo::NurbsSurface> converted(NurbsSurfaceFromKernel(surface));
  if (converted == nullptr) return nullptr;
  std::unique_ptr<geo::Brep> brep(geo::Brep::New());
  if (brep == nullptr) return nullptr;
  // The surface stays reachable for the untrimmed fallback: the brep owns
  // it from here on.
  const geo::NurbsSurface* kept = converted.get();

  const bool trimmed = trim && !quad;
  if (!trimmed) {
    geo::Brep* untrimmed = brep.release();
    if (!UntrimmedBrepFromSurface(untrimmed, converted.release())) return nullptr;
    brep.reset(untrimmed);
  } else {
    brep->m_S.Append(converted.release());
    if (!AddTrimmedFace(*brep, surface_id, join_tolerance, curve_tolerance)) return nullptr;
    brep->SetTolerancesBoxesAndFlags(true, true, true, true, true, true, true, true);
  }

  if (brep->IsValid()) return brep.release();
  brep->SetTolerancesBoxesAndFlags(false, true, true, true, true, true, true, true);
  if (AllValidityTestsPass(*brep)) return brep.release();
  if (!trimmed) return nullptr;

  geo::NurbsSurface* copy = geo::NurbsSurface::New(*kept);
  brep->Destroy();
  geo::Brep* fallback = brep.release();
  if (!UntrimmedBrepFromSurface(fallback, copy)) return nullptr;
  brep.reset(fallback);
  return brep->IsValid() ? brep.release() : nullptr;
}

geo::NurbsSurface* NurbsSurfaceFromKernel(const VK_BSURF_DATA_s& surface) {
  if (!ExpandKnots(g_u_knot_buffer, kUKnotBufferLeast, surface.u_degree, surface.u_count,
                   surface.u_distinct_count, surface.u_knots, surface.u_multiplicities) ||
      !ExpandKnots(g_v_knot_buffer, kVKnotBufferLeast, surface.v_degree, surface.v_count,
                   surface.v_distinct_count, surface.v_knots, surface.v_multiplicities) ||
      surface.control_points == nullptr)
    return nullptr;
  const int64_t u_stride = static_cast<int64_t>(surface.v_count) * 3;
  if (u_stride > INT_MAX) return nullptr;
  // The host keeps the full vector without its first knot.  The borrowed
  // arrays are only read: the answer is a copy owning its own.
  const geo::NurbsSurface borrowed(3, false, surface.u_degree + 1, surface.v_degree + 1, surface.u_count,
                                   surface.v_count, static_cast<int>(u_stride), 3, g_u_knot_buffer.values + 1,
                                   g_v_knot_buffer.values + 1, const_cast<double*>(surface.control_points));
  if (!borrowed.IsValid()) return nullptr;
  return geo::NurbsSurface::New(borrowed);
}

geo::NurbsCurve* NurbsCurveFromKernel(const VK_BCURVE_DATA_s& curve) {
  if (!ExpandKnots(g_u_knot_buffer, kUKnotBufferLeast, curve.degree, curve.count, curve.distinct_count,
                   curve.knots, curve.multiplicities) ||
      curve.control_points == nullptr)
    return nullptr;
  const geo::NurbsCurve borrowed(2, false, curve.degree + 1, curve.count, 2, g_u_knot_buffer.values + 1,
                                 const_cast<double*>(curve.control_points));
  if (!borrowed.IsValid()) return nullptr;
  return geo::NurbsCurve::New(borrowed);
}

bool UntrimmedBrepFromSurface(geo::Brep* brep, geo::NurbsSurface* surface) {
  std::unique_ptr<geo::Brep> held(brep);
  geo::Surface* taken = surface;
  if (held != nullptr && held->Create(taken)) {
    held.release();
    return true;
  }
  // Create leaves the surface with the caller when it fails.
  delete taken;
  return false;
}

bool AddCurvePieceTrim(const VK_BOUNDARY_PIECE_s& piece, bool last, const geo::Surface* surface, geo::Brep& brep,
                       geo::BrepLoop& loop, double join_tolerance, double curve_tolerance) {
  if (surface == nullptr) return false;
  VK_BCURVE_DATA_s record{};
  record.dimension = 3;
  if (VK_get_uv_bcurve_from_curve_cst(piece.cst_id, &record) != VK_STATUS_OK) return false;
  std::unique_ptr<geo::NurbsCurve> c2(NurbsCurveFromKernel(record));
  if (c2 == nullptr) return false;
  if (piece.along == 0 && !c2->Reverse()) return false;
  std::unique_ptr<geo::Curve> c3(surface->Pushup(*c2, curve_tolerance));
  if (c3 == nullptr) return false;

  double uv_start[2];
  geo::Point3d p0;
  geo::Point3d e0;
  if (!SurfacePointAtCurveEnd(*c2, true, *surface, uv_start, p0) || !CurveEndPoint(*c3, true, e0)) return false;
  int start_vertex = 0;
  if (brep.m_V.Count() == 0) {
    if (!AddVertex(brep, e0, geo::kUnsetValue, start_vertex)) return false;
  } else {
    const int previous_vertex = brep.m_V.Count() - 1;
    geo::Curve* c2_previous = brep.m_C2[brep.m_C2.Count() - 1];
    if (TrimEndsApart(c2_previous, false, surface, p0, join_tolerance)) {
      if (!BridgeFromPreviousTrim(uv_start, surface, brep, curve_tolerance, loop)) return false;
      start_vertex = brep.m_V.Count() - 1;
    } else {
      JoinTrimEnds(c2_previous, c2.get());
      MoveVertexToMidpoint(brep.m_V[previous_vertex], e0);
      start_vertex = previous_vertex;
    }
  }

  double uv_end[2];
  geo::Point3d p1;
  geo::Point3d e1;
  if (!SurfacePointAtCurveEnd(*c2, false, *surface, uv_end, p1) || !CurveEndPoint(*c3, false, e1)) return false;
  int end_vertex = 0;
  bool bridge_to_first = false;
  if (!last) {
    if (!AddVertex(brep, e1, geo::kUnsetValue, end_vertex)) return false;
  } else {
    geo::Curve* c2_first = brep.m_C2.Count() > 0 ? brep.m_C2[0] : c2.get();
    if (TrimEndsApart(c2_first, true, surface, p1, join_tolerance)) {
      if (!AddVertex(brep, p1, geo::kUnsetValue, end_vertex)) return false;
      bridge_to_first = true;
    } else {
      JoinTrimEnds(c2.get(), c2_first);
      MoveVertexToMidpoint(brep.m_V[0], e1);
      end_vertex = 0;
    }
  }

  const int c2_index = brep.m_C2.Append(c2.release());
  const int c3_index = brep.m_C3.Append(c3.release());
  if (!AddEdgeAndTrim(brep, loop, start_vertex, end_vertex, c3_index, c2_index, geo::Iso::kNotIso,
                      curve_tolerance))
    return false;
  if (bridge_to_first) return BridgeToFirstTrim(uv_end, true, surface, brep, curve_tolerance, loop);
  return true;
}

bool AddGapPieceTrim(const double uv_start[2], const double uv_end[2], bool last, const geo::Surface* surface,
                     geo::Brep& brep, double curve_tolerance, geo::BrepLoop& loop) {
  if (surface == nullptr) return false;
  // The straight segment as the kernel would describe it: degree 1 on [0, 1].
  const double knots[2] = {0.0, 1.0};
  const int32_t multiplicities[2] = {2, 2};
  const double control_points[4] = {uv_start[0], uv_start[1], uv_end[0], uv_end[1]};
  VK_BCURVE_DATA_s segment{};
  segment.degree = 1;
  segment.count = 2;
  segment.distinct_count = 2;
  segment.knots = knots;
  segment.multiplicities = multiplicities;
  segment.dimension = 2;
  segment.control_points = control_points;
  std::unique_ptr<geo::NurbsCurve> converted(NurbsCurveFromKernel(segment));
  if (converted == nullptr) return false;
  converted->SetDomain(0.0, 1.0);
  const geo::NurbsCurve& c2 = *converted;
  const int c2_index = brep.m_C2.Append(converted.release());

  int start_vertex = brep.m_V.Count() - 1;
  if (start_vertex < 0) {
    geo::Point3d start;
    if (!surface->EvPoint(uv_start[0], uv_start[1], start) || !AddVertex(brep, start, 0.0, start_vertex))
      return false;
  }
  int end_vertex = 0;
  if (!last) {
    geo::Point3d end;
    if (!surface->EvPoint(uv_end[0], uv_end[1], end) || !AddVertex(brep, end, 0.0, end_vertex)) return false;
  }

  std::unique_ptr<geo::Curve> c3(surface->Pushup(c2, curve_tolerance));
  if (c3 == nullptr) return false;
  c3->SetDomain(0.0, 1.0);
  const int c3_index = brep.m_C3.Append(c3.release());
  return AddEdgeAndTrim(brep, loop, start_vertex, end_vertex, c3_index, c2_index, surface->IsIsoparametric(c2),
                        curve_tolerance);
}

bool TrimEndsApart(const geo::Curve* curve_2d, bool at_start, const geo::Surface* surface,
                   const geo::Point3d& point, double join_tolerance) {
  double uv[2];
  geo::Point3d on_surface;
  if (curve_2d == nullptr || surface == nullptr ||
      !SurfacePointAtCurveEnd(*curve_2d, at_start, *surface, uv, on_surface))
    return false;
  const geo::Vector3d d = on_surface - point;
  return geo::DotProduct(d, d) > kJoinFactor * kJoinFactor * (join_tolerance * join_tolerance);
}

void JoinTrimEnds(geo::Curve* first, geo::Curve* second) {
  geo::NurbsCurve* a = geo::NurbsCurve::Cast(first);
  geo::NurbsCurve* b = geo::NurbsCurve::Cast(second);
  if (a == nullptr || b == nullptr) return;
  double* end = a->CV(a->m_cv_count - 1);
  double* start = b->CV(0);
  if (end == nullptr || start == nullptr) return;
  for (int k = 0; k < 2; ++k) {
    const double mid = 0.5 * (end[k] + start[k]);
    end[k] = mid;
    start[k] = mid;
  }
}

bool BridgeFromPreviousTrim(const double uv[2], const geo::Surface* surface, geo::Brep& brep,
                            double curve_tolerance, geo::BrepLoop& loop) {
  double from[2];
  const geo::Curve* previous = brep.m_C2[brep.m_C2.Count() - 1];
  if (previous == nullptr || !CurveEndUv(*previous, false, from)) return false;
  return AddGapPieceTrim(from, uv, false, surface, brep, curve_tolerance, loop);
}

bool BridgeToFirstTrim(const double uv[2], bool last, const geo::Surface* surface, geo::Brep& brep,
                       double curve_tolerance, geo::BrepLoop& loop) {
  double to[2];
  const geo::Curve* first = brep.m_C2[0];
  if (first == nullptr || !CurveEndUv(*first, true, to)) return false;
  return AddGapPieceTrim(uv, to, last, surface, brep, curve_tolerance, loop);
}

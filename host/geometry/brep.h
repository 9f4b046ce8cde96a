// geo::Brep, the host's boundary representation: surfaces, parameter-plane
// curves and space curves owned in arrays, and the components (vertices,
// edges, trims, loops, faces) kept by value in arrays of their own.
// Components refer to each other by index, so a copy is consistent as it
// is; each holds a pointer back to its brep only to navigate and evaluate,
// re-set whenever the brep is copied or moved.  The component arrays move
// their elements when they grow: a pointer or reference to a component
// lasts until the next New... of its kind; hold its index instead.
#ifndef PELKOR_HOST_GEOMETRY_BREP_H
#define PELKOR_HOST_GEOMETRY_BREP_H

#include <memory>

#include "geometry/array.h"
#include "geometry/curve_proxy.h"
#include "geometry/surface.h"

namespace geo {

class Brep;
class BrepEdge;
class BrepTrim;
class BrepLoop;
class BrepFace;

// What a trim bounds: nothing known yet, a face's boundary alone, a side
// shared with another face, a seam of one face (its edge used twice in one
// loop), a side collapsed to a point, a curve or a point drawn on the
// surface, a slit into the face.
enum class TrimType : int {
  kUnknown = 0,
  kBoundary = 1,
  kMated = 2,
  kSeam = 3,
  kSingular = 4,
  kCurveOnSurface = 5,
  kPointOnSurface = 6,
  kSlit = 7,
};

// What a loop is to its face: nothing known yet, the outer boundary, a
// hole, a slit, a curve or a point drawn on the surface.
enum class LoopType : int {
  kUnknown = 0,
  kOuter = 1,
  kInner = 2,
  kSlit = 3,
  kCurveOnSurface = 4,
  kPointOnSurface = 5,
};

// A corner of the brep: a point, with the edges that end at it.
class BrepVertex : public geo::Point {
 public:
  BrepVertex();
  ~BrepVertex() override;
  // A copy in no brep: its point and tolerance, no edges to navigate to.
  BrepVertex* Duplicate() const override;

  // Moves the vertex; its tolerance becomes unset, since its edges' ends
  // stay where they were.  False, unchanged, for a point not valid.
  bool SetPoint(const Point3d& p);
  Point3d Point() const { return point; }
  // The edges ending here; an edge with both ends here counts twice.
  int EdgeCount() const { return m_ei.Count(); }
  // The j-th of them, or null.
  BrepEdge* Edge(int j) const;
  geo::Brep* Brep() const { return m_brep; }

  static BrepVertex* Cast(Object* object);
  static const BrepVertex* Cast(const Object* object);

  int m_vertex_index = -1;
  // Indices of the edges ending here (twice for an edge closed here).
  Array<int> m_ei;
  // How far the edges' and trims' ends may lie from the point; kUnsetValue
  // until set or computed.
  double m_tolerance = kUnsetValue;

 private:
  friend class geo::Brep;
  geo::Brep* m_brep = nullptr;
};

// A side of one or more faces: a curve running along part of one of the
// brep's 3-D curves, from vertex m_vi[0] to m_vi[1].
class BrepEdge : public CurveProxy {
 public:
  BrepEdge();
  ~BrepEdge() override;
  // A copy in no brep, holding its own copy of the 3-D curve, so that it
  // outlives the brep; it navigates nowhere.
  BrepEdge* Duplicate() const override;
  // The brep's 3-D curve m_c3i (a copy's own), or null.
  const Curve* ProxiedCurve() const override;

  int TrimCount() const { return m_ti.Count(); }
  // The j-th trim using the edge, or null.
  BrepTrim* Trim(int j) const;
  // The vertex at the start (k = 0) or the end (k = 1), or null.
  BrepVertex* Vertex(int k) const;
  const Curve* EdgeCurveOf() const { return ProxiedCurve(); }
  geo::Brep* Brep() const { return m_brep; }

  static BrepEdge* Cast(Object* object);
  static const BrepEdge* Cast(const Object* object);

  int m_edge_index = -1;
  int m_c3i = -1;
  int m_vi[2] = {-1, -1};
  // Indices of the trims using the edge.
  Array<int> m_ti;
  // How far the edge may lie from its trims' images on their surfaces.
  double m_tolerance = kUnsetValue;

 private:
  friend class geo::Brep;
  geo::Brep* m_brep = nullptr;
  // A copy's own curve; null in a brep.
  std::shared_ptr<const Curve> detached_curve_;
};

// A face's use of an edge: a curve running along one of the brep's 2-D
// curves in the face's parameter plane.  m_bRev3d tells that it runs
// against its edge; m_vi are its own start and end vertices.
class BrepTrim : public CurveProxy {
 public:
  BrepTrim();
  ~BrepTrim() override;
  // A copy in no brep, holding its own copy of the 2-D curve, so that it
  // outlives the brep; it navigates nowhere.
  BrepTrim* Duplicate() const override;
  // The brep's 2-D curve m_c2i (a copy's own), or null.
  const Curve* ProxiedCurve() const override;

  BrepEdge* Edge() const;
  BrepLoop* Loop() const;
  BrepFace* Face() const;
  const Curve* TrimCurveOf() const { return ProxiedCurve(); }
  // The surface of the trim's face, or null.
  const Surface* SurfaceOf() const;
  // The point of the face's surface where the trim is at t; false,
  // writing nothing, when either cannot be evaluated.
  bool PointOnSurface(double t, Point3d& point) const;
  geo::Brep* Brep() const { return m_brep; }

  static BrepTrim* Cast(Object* object);
  static const BrepTrim* Cast(const Object* object);

  int m_trim_index = -1;
  int m_c2i = -1;
  int m_ei = -1;
  int m_vi[2] = {-1, -1};
  bool m_bRev3d = false;
  TrimType m_type = TrimType::kUnknown;
  Iso m_iso = Iso::kNotIso;
  int m_li = -1;
  // How far in u ([0]) and in v ([1]) the trim's ends may lie from its
  // neighbours' in the loop.
  double m_tolerance[2] = {kUnsetValue, kUnsetValue};
  // The box of the 2-D curve in the parameter plane (z = 0).
  BoundingBox m_pbox;

 private:
  friend class geo::Brep;
  geo::Brep* m_brep = nullptr;
  // A copy's own curve; null in a brep.
  std::shared_ptr<const Curve> detached_curve_;
};

// A closed chain of trims in a face's parameter plane, each ending where
// the next starts.
class BrepLoop {
 public:
  BrepLoop();
  BrepLoop(const BrepLoop&);
  BrepLoop& operator=(const BrepLoop&);
  virtual ~BrepLoop();

  int TrimCount() const { return m_ti.Count(); }
  // The j-th trim of the loop, or null.
  BrepTrim* Trim(int j) const;
  // Where trim stands in the loop, or -1 when it is not one of its trims.
  int IndexOfTrim(const BrepTrim& trim) const;
  BrepFace* Face() const;
  const Surface* SurfaceOf() const;
  geo::Brep* Brep() const { return m_brep; }

  int m_loop_index = -1;
  Array<int> m_ti;
  LoopType m_type = LoopType::kUnknown;
  int m_fi = -1;
  // The union of the trims' parameter-plane boxes.
  BoundingBox m_pbox;

 private:
  friend class geo::Brep;
  geo::Brep* m_brep = nullptr;
};

// A bounded piece of one of the brep's surfaces; m_bRev turns its normal
// against the surface's.
class BrepFace {
 public:
  BrepFace();
  BrepFace(const BrepFace&);
  BrepFace& operator=(const BrepFace&);
  virtual ~BrepFace();

  int LoopCount() const { return m_li.Count(); }
  // The j-th loop of the face, or null.
  BrepLoop* Loop(int j) const;
  // The first of its loops of type outer, or null.
  BrepLoop* OuterLoop() const;
  // The brep's surface m_si, or null.
  const Surface* SurfaceOf() const;
  geo::Brep* Brep() const { return m_brep; }

  int m_face_index = -1;
  Array<int> m_li;
  int m_si = -1;
  bool m_bRev = false;
  // The box of the face's surface in space.
  BoundingBox m_bbox;

 private:
  friend class geo::Brep;
  geo::Brep* m_brep = nullptr;
};

class Brep : public Geometry {
 public:
  Brep();
  Brep(const Brep& other);
  Brep& operator=(const Brep& other);
  Brep(Brep&& other) noexcept;
  Brep& operator=(Brep&& other) noexcept;
  ~Brep() override;

  // An empty brep, or a deep copy; the caller owns it.
  static Brep* New();
  static Brep* New(const Brep& source);
  Brep* Duplicate() const override;

  // IsValidTopology, IsValidGeometry and IsValidTolerancesAndFlags, in
  // that order; the first rule broken is reported.
  bool IsValid(TextLog* text_log = nullptr) const override;
  int Dimension() const override;
  // Maps the surfaces, the 3-D curves and the vertices, and the faces'
  // boxes that were set; all or nothing.
  bool Transform(const Xform& xform) override;
  // The box of the surfaces, 3-D curves and vertices; empty for an empty
  // brep.
  BoundingBox GetBoundingBox() const override;

  static Brep* Cast(Object* object);
  static const Brep* Cast(const Object* object);

  // Makes the brep the one face of surface: its four sides are edges on
  // the surface's boundary isocurves (south and north along u, east and
  // west along v), trimmed by one outer loop south, east, north, west.
  // On success the brep owns the surface, surface is null and the old
  // content is gone; on failure (a null surface, a domain not increasing,
  // an isocurve the surface cannot give) the surface stays the caller's
  // and the brep is as it was.
  bool Create(Surface*& surface);
  // Deletes every component, curve and surface.
  void Destroy();

  // New components.  Each answers a pointer into its array, good until
  // the next New... of its kind, or null for a bad argument, adding
  // nothing.  Components passed in must be this brep's own.
  //
  // A vertex at the unset point, to be placed with SetPoint.
  BrepVertex* NewVertex();
  // A vertex at a valid point, with tolerance unset or at least 0.
  BrepVertex* NewVertex(const Point3d& point, double tolerance = kUnsetValue);
  // An edge from v0 to v1 along the 3-D curve c3_index, over sub_domain
  // (increasing, inside the curve's domain) or the whole domain; listed in
  // both vertices' edges.
  BrepEdge* NewEdge(BrepVertex& v0, BrepVertex& v1, int c3_index, const Interval* sub_domain = nullptr,
                    double tolerance = kUnsetValue);
  // A trim of edge at the end of loop, along the 2-D curve c2_index over
  // its whole domain, running against the edge when rev3d; its vertices
  // the edge's (swapped when rev3d), type unknown, not isoparametric,
  // tolerances unset.
  BrepTrim* NewTrim(BrepEdge& edge, bool rev3d, BrepLoop& loop, int c2_index);
  // A face on surface surface_index, not reversed, without loops.
  BrepFace* NewFace(int surface_index);
  // An empty loop of the given type at the end of face's loops.
  BrepLoop* NewLoop(LoopType type, BrepFace& face);

  // Component i, or null.
  BrepVertex* Vertex(int i) { return m_V.At(i); }
  const BrepVertex* Vertex(int i) const { return m_V.At(i); }
  BrepEdge* Edge(int i) { return m_E.At(i); }
  const BrepEdge* Edge(int i) const { return m_E.At(i); }
  BrepTrim* Trim(int i) { return m_T.At(i); }
  const BrepTrim* Trim(int i) const { return m_T.At(i); }
  BrepLoop* Loop(int i) { return m_L.At(i); }
  const BrepLoop* Loop(int i) const { return m_L.At(i); }
  BrepFace* Face(int i) { return m_F.At(i); }
  const BrepFace* Face(int i) const { return m_F.At(i); }

  // True for one face whose only loop has four trims, flagged the south,
  // east, north and west sides: a whole surface, untrimmed.
  bool IsSurface() const;

  // Computes tolerances, flags and boxes, each group under its switch.
  // Lazy computes only unset tolerances, unknown types and empty boxes,
  // and never an iso flag; otherwise every switched-on item is
  // recomputed.  A vertex's tolerance is the farthest of its edges' ends
  // and its trims' surface images of their ends; an edge's the largest
  // distance from it to its trims' surface images at 33 matched
  // parameters; a trim's the gaps in u and in v between its ends and its
  // neighbours'.  A trim's type comes from its edge's trims (boundary,
  // mated or seam), a loop's from its signed area (outer when positive,
  // inner when negative, slit when none).  False when something could not
  // be computed (it is left as it was).
  bool SetTolerancesBoxesAndFlags(bool lazy = false, bool vertex_tolerances = true, bool edge_tolerances = true,
                                  bool trim_tolerances = true, bool trim_iso_flags = true,
                                  bool trim_types = true, bool loop_types = true, bool boxes = true);

  // Indices in range and mirrored between components, every face with an
  // outer loop, every loop with a trim.
  bool IsValidTopology(TextLog* text_log = nullptr) const;
  // Every curve and surface valid and of its dimension; every trim's 2-D
  // control points inside its surface's domain grown by 1e-8 of its size
  // in each direction; consecutive trims of a loop (the last and the first
  // too) meeting within 1e-8 of the domain's diagonal; every vertex set
  // and every edge end and trim surface-image end within its vertex's or
  // edge's tolerance (the larger) + 1e-9 (1 + the brep's box diagonal) of
  // its vertex.  Assumes a valid topology, which it checks first.
  bool IsValidGeometry(TextLog* text_log = nullptr) const;
  // No tolerance unset, negative or not finite; no type unknown; types and
  // iso flags in range.
  bool IsValidTolerancesAndFlags(TextLog* text_log = nullptr) const;

  Array<BrepVertex> m_V;
  Array<BrepEdge> m_E;
  Array<BrepTrim> m_T;
  Array<BrepLoop> m_L;
  Array<BrepFace> m_F;
  OwningArray<Curve> m_C2;
  OwningArray<Curve> m_C3;
  OwningArray<Surface> m_S;

 private:
  // Points every component back at this brep.
  void SetBackPointers();
  // Whether component is an element of this brep's array.
  bool OwnsVertex(const BrepVertex& vertex) const;
  bool OwnsEdge(const BrepEdge& edge) const;
  bool OwnsLoop(const BrepLoop& loop) const;
  bool OwnsFace(const BrepFace& face) const;
};

}  // namespace geo

#endif

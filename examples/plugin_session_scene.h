// The scene and the user's moves of one plug-in session on the stand-in
// host, shared by the session's test, its example and its benchmark: a
// face F over z = 0 on [0, 10] x [-10, 0], two lines up its sides, the
// arch C over the far side and a point above the middle, all in a
// millimetre document.  The surface filled between F's edge on y = 0,
// the lines and C must leave F tangentially and pass through the point.
#ifndef PELKOR_EXAMPLES_PLUGIN_SESSION_SCENE_H
#define PELKOR_EXAMPLES_PLUGIN_SESSION_SCENE_H

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/event_log.h"
#include "callback_fixtures.h"
#include "document/brep_object.h"
#include "geometry/brep.h"
#include "geometry/line_curve.h"
#include "geometry/nurbs_curve.h"
#include "plugin/resources/pelkor_resource_ids.h"
#include "session/host_session.h"
#include "windows/windows.h"

namespace plugin_session_scene {

// The objects of the scene by the names the scripts pick them by, in
// the order they are picked.
inline const std::vector<std::string>& PickOrder() {
  static const std::vector<std::string> names = {"F", "L1", "L2", "C", "P"};
  return names;
}

inline const geo::Point3d kPoint(5, 5, 0.5);

// The arch C from (0, 10, 0) to (10, 10, 0), a quadratic with its middle
// control point at height 4 (its middle at height 2).
inline geo::NurbsCurve Arch() {
  geo::NurbsCurve curve(3, false, 3, 3);
  const double knots[4] = {0, 0, 1, 1};
  for (int k = 0; k < 4; ++k) curve.SetKnot(k, knots[k]);
  const geo::Point3d cvs[3] = {{0, 10, 0}, {5, 10, 4}, {10, 10, 0}};
  for (int i = 0; i < 3; ++i) curve.SetCV(i, cvs[i]);
  return curve;
}

// F as the host's one face of a bilinear surface (u along x, v along y).
inline std::unique_ptr<geo::Brep> NewFaceF() {
  return callback_fixtures::NewOneFaceBrep(callback_fixtures::NewBilinear(
      geo::Point3d(0, -10, 0), geo::Point3d(10, -10, 0), geo::Point3d(0, 0, 0), geo::Point3d(10, 0, 0)));
}

// The index of brep's edge whose middle lies on y = 0; -1 when none.
inline int EdgeOnXAxis(const geo::Brep& brep) {
  for (int i = 0; i < brep.m_E.Count(); ++i) {
    const geo::Curve* curve = brep.Edge(i)->EdgeCurveOf();
    if (curve != nullptr && std::fabs(curve->PointAt(curve->Domain().Mid()).y) < 1e-9) return i;
  }
  return -1;
}

// Adds F, L1 (0,0,0)-(0,10,0), L2 (10,0,0)-(10,10,0), C and P to the
// session's document; false when the host refuses one.
inline bool AddScene(host::HostSession& session) {
  const std::unique_ptr<geo::Brep> face = NewFaceF();
  return face != nullptr && session.AddBrep("F", *face) != nullptr &&
         session.AddCurve("L1", geo::LineCurve(geo::Point3d(0, 0, 0), geo::Point3d(0, 10, 0))) != nullptr &&
         session.AddCurve("L2", geo::LineCurve(geo::Point3d(10, 0, 0), geo::Point3d(10, 10, 0))) != nullptr &&
         session.AddCurve("C", Arch()) != nullptr && session.AddPoint("P", kPoint) != nullptr;
}

// The texts of a list box, top to bottom.
inline std::vector<std::wstring> ListBoxTexts(HWND list) {
  std::vector<std::wstring> texts;
  const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    wchar_t text[256] = {};
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    texts.emplace_back(text);
  }
  return texts;
}

// The texts of the panel's constraint list.
inline std::vector<std::wstring> ListTexts(HWND panel) { return ListBoxTexts(GetDlgItem(panel, IDC_CONSTRAINT_LIST)); }

// What the list reads after PicksAndEdits.
inline const std::vector<std::wstring>& EditedListTexts() {
  static const std::vector<std::wstring> texts = {L"Curve0   G1   Boundary", L"Curve1   G0   Boundary",
                                                  L"Curve2   G0   Boundary", L"Curve3   G0   Boundary",
                                                  L"Point0   G0   Internal"};
  return texts;
}

// The picks of F's edge on y = 0, the lines, C and the point; then the
// edge held tangent and the point made internal.
inline std::vector<host::UserAction> PicksAndEdits(const host::HostSession& session) {
  const host::Object* face = session.Named("F");
  const auto* brep_object = dynamic_cast<const host::BrepObject*>(face);
  const int edge = brep_object != nullptr && brep_object->Brep() != nullptr ? EdgeOnXAxis(*brep_object->Brep()) : -1;
  return {session.PickEdge("F", edge),
          session.Pick("L1"),
          session.Pick("L2"),
          session.Pick("C"),
          session.Pick("P"),
          session.ListSelect(IDC_CONSTRAINT_LIST, 0),
          session.Click(IDC_TANGENT),
          session.ListSelect(IDC_CONSTRAINT_LIST, 4),
          session.Click(IDC_BOUNDARY)};
}

// C scaled by factor in z about z = 0: its ends stay, its middle rises.
inline geo::Xform ScaleInZ(double factor) {
  geo::Xform xform = geo::Xform::Identity();
  xform.m_xform[2][2] = factor;
  return xform;
}

// The middle of C after one scale by 1.5.
inline const geo::Point3d kRaisedMiddle(5, 10, 3);

// The install path under which the help command finds the module.
constexpr const wchar_t* kHelpInstallPath = L"C:\\Tools\\Pelkor\\PelkorAddon3.so";

// The one brep of object; null for anything else.
inline const geo::Brep* BrepOf(const host::Object* object) {
  const auto* brep_object = dynamic_cast<const host::BrepObject*>(object);
  return brep_object != nullptr ? brep_object->Brep() : nullptr;
}

// The distance from point to the surface of brep's first face; a huge
// number when there is none or the search fails.  The normal there into
// normal when it is not null.
inline double DistanceToFace(const geo::Brep& brep, const geo::Point3d& point, geo::Vector3d* normal = nullptr) {
  const geo::BrepFace* face = brep.Face(0);
  const geo::Surface* surface = face != nullptr ? face->SurfaceOf() : nullptr;
  double s = 0, t = 0;
  if (surface == nullptr || !surface->GetClosestPoint(point, &s, &t)) return HUGE_VAL;
  geo::Point3d on;
  geo::Vector3d at;
  if (!surface->EvNormal(s, t, on, at)) return HUGE_VAL;
  if (normal != nullptr) *normal = at;
  return on.DistanceTo(point);
}

// Every control point of the surfaces of brep's faces, in order.
inline std::vector<geo::Point3d> SurfacePoints(const geo::Brep* brep) {
  std::vector<geo::Point3d> points;
  for (int f = 0; brep != nullptr && f < brep->m_F.Count(); ++f) {
    const auto* surface = dynamic_cast<const geo::NurbsSurface*>(brep->Face(f)->SurfaceOf());
    if (surface == nullptr) continue;
    for (int i = 0; i < surface->m_cv_count[0]; ++i)
      for (int j = 0; j < surface->m_cv_count[1]; ++j) {
        geo::Point3d p;
        surface->GetCV(i, j, p);
        points.push_back(p);
      }
  }
  return points;
}

// The control points of object's NURBS curve; none for anything else.
inline std::vector<geo::Point3d> CurvePoints(const host::Object* object) {
  std::vector<geo::Point3d> points;
  const auto* curve = dynamic_cast<const geo::NurbsCurve*>(object != nullptr ? object->Geometry() : nullptr);
  for (int i = 0; curve != nullptr && i < curve->m_cv_count; ++i) {
    geo::Point3d p;
    curve->GetCV(i, p);
    points.push_back(p);
  }
  return points;
}

// How many replays the session's log tells of that replaced their output.
inline int ReplacingReplays(const host::HostSession& session) {
  const std::string log = session.LogText();
  int count = 0;
  for (std::size_t at = log.find(": replaced"); at != std::string::npos; at = log.find(": replaced", at + 1))
    ++count;
  return count;
}

// The surfaces still alive, by the calls' order, when the kernel was
// stopped; -1 alone when it never was.
inline std::vector<int> SurfacesAliveAtStop() {
  std::set<int> alive;
  for (const host::KernelCall& call : host::kernel_seam::Calls()) {
    if (call.function == host::KernelFunction::VK_create_vsurf_without_init_para && call.status == VK_STATUS_OK)
      alive.insert(static_cast<int>(call.outputs["out_id"].integer()));
    if (call.function == host::KernelFunction::VK_free_v_object)
      alive.erase(static_cast<int>(call.arguments["id"].integer()));
    if (call.function == host::KernelFunction::VK_terminate_kernel) return {alive.begin(), alive.end()};
  }
  return {-1};
}

// A redraw after mark ran the conduit's object channel in view and drew a
// brep shaded there.
inline bool DrewShadedInObjectChannel(std::size_t mark, const std::wstring& view) {
  const std::vector<host::Event>& events = host::EventLog();
  bool in_channel = false;
  for (std::size_t i = mark; i < events.size(); ++i) {
    const host::Event& event = events[i];
    if (event.operation == "ExecConduit") in_channel = event.arguments == "channel 0x80" && event.view == view;
    if (in_channel && event.operation == "DrawShadedBrep" && !event.objects.empty() && event.objects[0] != nullptr)
      return true;
  }
  return false;
}

}  // namespace plugin_session_scene

#endif

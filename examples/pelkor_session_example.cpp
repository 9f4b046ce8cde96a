// One user session of the Pelkor plug-in on the stand-in host, headless and
// scripted, the real kernel behind the spy: the module loaded, "Pelkor" run
// twice on a face's edge, two lines, an arch and a point, a surface created
// trimmed (Enter) and untrimmed (the Create button), the arch raised so that
// both surfaces replay from their history, the raise undone, "PelkorHelp",
// and the module unloaded.  It prints what the user would see at each step.
// With --log it prints the session's whole log after it.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/event_log.h"
#include "driver.h"
#include "plugin_session_scene.h"
#include "runtime/modules.h"
#include "session/host_session.h"
#include "text/utf8.h"

namespace {

namespace scene = plugin_session_scene;
using host::HostSession;
using host::UserAction;

std::string Utf8(const std::wstring& text) { return geo::Utf8FromWide(text.c_str(), text.size()); }

// The command line since the last look, one indented line per line.
void PrintCommandLine() {
  // The text is copied out before the buffer is cleared, so each call shows only what was written
  // since the previous call and nothing is printed twice.
  std::string text = Utf8(host::driver::CommandLineText());
  host::driver::ClearCommandLine();
  if (text.empty()) {
    std::printf("  command line: (nothing)\n");
    return;
  }
  std::printf("  command line:\n");
  std::size_t start = 0;
  // Empty lines are dropped, and a last line without a newline ends at the text's size. For
  // "a\n\nb" the passes cover 0 to 1 (prints a), 2 to 2 (skipped) and 3 to 4 (prints b); start
  // then becomes 5 and the loop ends.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) std::printf("    %s\n", text.substr(start, end - start).c_str());
    start = end + 1;
  }
}

// A step of the script that only looks.
UserAction Look(const HostSession& session, const std::string& label, std::function<void()> look) {
  // The step returns true whatever look does, so it cannot fail the script. The callables passed
  // in main capture locals by reference and run only while the script plays, so those locals must
  // outlive the command.
  return session.Check(label, [look](std::string&) {
    look();
    return true;
  });
}

// Names a history input by matching its object id against the scene's named objects. An edge or
// vertex pick adds its component index, as in "F edge 2"; a whole-object pick such as L1 gives the
// bare name, and an id that matches none of them gives "?".
std::string RefText(const HostSession& session, const host::ObjRef& ref) {
  for (const std::string& name : scene::PickOrder()) {
    const host::Object* object = session.Named(name);
    if (object == nullptr || object->Id() != ref.ObjectId()) continue;
    const geo::ComponentIndex& component = ref.GeometryComponentIndex();
    if (component.m_type == geo::ComponentIndex::brep_edge) return name + " edge " + std::to_string(component.m_index);
    if (component.m_type == geo::ComponentIndex::brep_vertex)
      return name + " vertex " + std::to_string(component.m_index);
    return name;
  }
  return "?";
}

// The added or replayed object: its faces, validity and history.
void PrintResult(const HostSession& session, const char* what, const host::Object* object) {
  // BrepOf answers null for a null object too, so a result missing from the document ends here,
  // and object can be dereferenced further down.
  const geo::Brep* brep = scene::BrepOf(object);
  if (brep == nullptr) {
    std::printf("  %s: no brep\n", what);
    return;
  }
  std::printf("  %s: brep with %d face%s, %s, %s\n", what, brep->m_F.Count(), brep->m_F.Count() == 1 ? "" : "s",
              brep->IsValid() ? "valid" : "NOT valid", brep->IsSurface() ? "an untrimmed surface" : "trimmed");
  for (int f = 0; f < brep->m_F.Count(); ++f) {
    // Faces whose surface is not NURBS are left out of the listing. The degree printed is the
    // order minus one, so order 4 reads as degree 3.
    const auto* surface = dynamic_cast<const geo::NurbsSurface*>(brep->Face(f)->SurfaceOf());
    const geo::BrepLoop* loop = brep->Face(f)->OuterLoop();
    if (surface == nullptr) continue;
    std::printf("    face %d: degree %d x %d, %d x %d control points, outer loop of %d trims\n", f,
                surface->m_order[0] - 1, surface->m_order[1] - 1, surface->m_cv_count[0], surface->m_cv_count[1],
                loop != nullptr ? loop->TrimCount() : 0);
  }
  const host::HistoryRecord* record = object->HistoryRecord();
  if (record == nullptr) {
    std::printf("    history: none\n");
    return;
  }
  // Value 0 of the record is read as the list of input references, values 1 and 2 as strings that
  // are printed as they stand.
  host::ObjRefArray refs;
  record->GetObjRefList(0, refs);
  std::string inputs;
  for (int i = 0; i < refs.Count(); ++i) inputs += (i == 0 ? "" : ", ") + RefText(session, refs[i]);
  geo::WString value1, value2;
  record->GetStringValue(1, value1);
  record->GetStringValue(2, value2);
  std::printf("    history: version %d; inputs %s\n", record->HistoryVersion(), inputs.c_str());
  std::printf("             value 1 \"%s\", value 2 \"%s\"\n", value1.ToUtf8().c_str(), value2.ToUtf8().c_str());
}

// How close the surface comes to F's edge (and how level it leaves it), to
// the point, or to C's middle.
void PrintFit(const host::Object* object, const geo::Brep& face, const geo::Point3d* through, const char* name) {
  // A null through selects the check along F's edge, and name is then unused; otherwise the single
  // point is measured and face is unused.
  const geo::Brep* brep = scene::BrepOf(object);
  if (brep == nullptr) return;
  if (through == nullptr) {
    // EdgeOnXAxis gives -1 when no edge has its middle on y = 0, so face must be F or another brep
    // that has such an edge.
    const geo::Curve* edge = face.Edge(scene::EdgeOnXAxis(face))->EdgeCurveOf();
    double farthest = 0.0, steepest = 0.0;
    // Dividing by 19 makes the 20 samples include both ends: i = 0 gives parameter 0 and i = 19
    // gives 1.
    for (int i = 0; i < 20; ++i) {
      geo::Vector3d normal;
      const geo::Point3d on_edge = edge->PointAt(edge->Domain().ParameterAt(i / 19.0));
      // A failed closest-point search returns HUGE_VAL, which fmax carries into the printed
      // distance instead of hiding it.
      farthest = std::fmax(farthest, scene::DistanceToFace(*brep, on_edge, &normal));
      // F lies in z = 0, so the angle between the normal and the z axis measures how far the
      // surface is from tangency. The absolute value makes an upward and a downward normal equal:
      // z = -0.5 gives 60 degrees, z = -1 gives 0. The cap at 1 keeps a normal rounded slightly
      // past unit length from turning acos into NaN.
      steepest = std::fmax(steepest, std::acos(std::fmin(1.0, std::fabs(normal.z))) * 180.0 / M_PI);
    }
    std::printf("    along F's edge (20 points): farthest %.3f mm, normal at most %.2f deg off the z axis\n",
                farthest, steepest);
    return;
  }
  const double distance = scene::DistanceToFace(*brep, *through, nullptr);
  std::printf("    %s (%g, %g, %g): %.3f mm from the surface\n", name, through->x, through->y, through->z, distance);
}

// The object at index in the document's table; null past its end.
const host::Object* ObjectAt(HostSession& session, std::size_t index) {
  const std::vector<const host::Object*> objects = session.Document().Objects();
  return index < objects.size() ? objects[index] : nullptr;
}

void PrintList(const std::vector<std::wstring>& texts) {
  std::printf("  constraint list:\n");
  for (const std::wstring& text : texts) std::printf("    %s\n", Utf8(text).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const bool print_log = argc > 1 && std::strcmp(argv[1], "--log") == 0;
  HostSession session(geo::unit_system::millimeters);
  session.TopView().SetDisplayMode(host::DisplayMode::kShaded);
  if (!scene::AddScene(session)) {
    std::printf("the document refused the scene\n");
    return 1;
  }
  std::printf("scene (millimetres, history recorded): F a face over z = 0 on [0, 10] x [-10, 0];\n"
              "  L1 (0,0,0)-(0,10,0), L2 (10,0,0)-(10,10,0); C an arch (0,10,0)-(10,10,0) with its\n"
              "  middle control point at (5,10,4); P the point (5, 5, 0.5); view Top shaded\n");
  std::printf("load PelkorAddon.so: %s\n", session.Load(PELKOR_ADDON_MODULE) ? "loaded" : "REFUSED");
  PrintCommandLine();
  const geo::Brep& face = *scene::BrepOf(session.Named("F"));
  // The five scene objects take table indices 0 to 4, so the first generated surface is looked up
  // at index 5 and the second at 6.
  const std::size_t inputs = scene::PickOrder().size();

  // The first run: picks, edits, the preview, Enter.
  std::vector<std::wstring> list;
  std::size_t mark = 0;
  bool shaded = false;
  std::vector<UserAction> script = scene::PicksAndEdits(session);
  // The list has to be read after the edits but before Enter, while the command's panel is still
  // there to be asked.
  script.push_back(Look(session, "read the list", [&] { list = scene::ListTexts(session.PanelWindow()); }));
  // The log position is taken just before the preview click, so that drawing from earlier steps
  // cannot count as the preview.
  script.push_back(Look(session, "note the display's log", [&] { mark = host::EventLog().size(); }));
  script.push_back(session.Click(IDC_SHOW_PREVIEW));
  script.push_back(Look(session, "look at the view", [&] { shaded = scene::DrewShadedInObjectChannel(mark, L"Top"); }));
  script.push_back(session.Enter());
  std::printf("\n\"Pelkor\": pick F's edge on y = 0, L1, L2, C, P; select the edge, tick Tangent;\n"
              "  select the point, untick Boundary Constraint; tick Show Preview; Enter\n");
  // The steps are handed over first and played while RunCommand runs; list, mark and shaded hold
  // their results only after it returns.
  session.Script(script);
  const int first = session.RunCommand(L"Pelkor");
  PrintList(list);
  std::printf("  preview: %s\n",
              shaded ? "drawn shaded in view Top with the objects (channel 0x80)" : "NOT drawn shaded");
  std::printf("  command answered %d\n", first);
  PrintCommandLine();
  const host::Object* trimmed = ObjectAt(session, inputs);
  PrintResult(session, "added", trimmed);
  PrintFit(trimmed, face, nullptr, nullptr);
  PrintFit(trimmed, face, &scene::kPoint, "P");

  // The second run: untrimmed, the Create button.
  script = scene::PicksAndEdits(session);
  // The click toggles the box, so it unticks it only because the panel opens with trimming on.
  script.push_back(session.Click(IDC_TRIM));
  script.push_back(session.Click(IDC_CREATE));
  std::printf("\n\"Pelkor\" again: the same picks and edits, untick Trim the Generated Surface; Create\n");
  session.Script(script);
  std::printf("  command answered %d\n", session.RunCommand(L"Pelkor"));
  PrintCommandLine();
  PrintResult(session, "added", ObjectAt(session, inputs + 1));
  std::printf("  kernel ids alive between commands: %zu\n", host::kernel_seam::LiveIds().size());

  // C raised, the raise undone, C raised again.
  const auto raise = [&](const char* title) {
    // ReplacingReplays counts over the whole session log, so the replays of this one step are the
    // difference between two counts.
    const int replays = scene::ReplacingReplays(session);
    std::printf("\n%s\n", title);
    // Scaling by 1.5 lifts C's middle control point from 4 to 6 and the curve's middle from 2 to
    // 3, which is kRaisedMiddle. The second raise reaches the same point only because the undo
    // comes between; otherwise the middle would rise to 4.5.
    session.Perform({session.Transform("C", scene::ScaleInZ(1.5))});
    std::printf("  replays that replaced their surface: %d\n", scene::ReplacingReplays(session) - replays);
    for (std::size_t k = 0; k < 2; ++k) {
      // The outputs are looked up again by index after each step, since a replay replaces the
      // object and an earlier pointer need not refer to the current one.
      const host::Object* output = ObjectAt(session, inputs + k);
      PrintResult(session, k == 0 ? "first surface" : "second surface", output);
      PrintFit(output, face, &scene::kRaisedMiddle, "C's new middle");
    }
    std::printf("  kernel ids alive after the replays: %zu\n", host::kernel_seam::LiveIds().size());
    PrintCommandLine();
  };
  // These are copies of the control points taken before the first raise, for the comparison after
  // the undo.
  const std::vector<geo::Point3d> arch = scene::CurvePoints(session.Named("C"));
  std::vector<geo::Point3d> surfaces[2];
  for (std::size_t k = 0; k < 2; ++k)
    surfaces[k] = scene::SurfacePoints(scene::BrepOf(ObjectAt(session, inputs + k)));
  raise("scale C by 1.5 in z about z = 0 (its middle to (5, 10, 3)): the host replays both surfaces");

  // Both counts are taken before the undo so that the differences printed below show whether it
  // replayed anything or called the kernel.
  const std::size_t calls = host::kernel_seam::Calls().size();
  const int replays = scene::ReplacingReplays(session);
  std::printf("\nundo\n");
  session.Perform({session.Undo()});
  // The comparison is exact, without a tolerance: a coordinate that is off by rounding already
  // prints NO.
  bool same = scene::CurvePoints(session.Named("C")) == arch;
  std::printf("  C's control points as before: %s\n", same ? "yes" : "NO");
  for (std::size_t k = 0; k < 2; ++k) {
    const host::Object* output = ObjectAt(session, inputs + k);
    same = scene::SurfacePoints(scene::BrepOf(output)) == surfaces[k];
    std::printf("  %s surface's control points as before: %s; history record: %s\n", k == 0 ? "first" : "second",
                same ? "yes" : "NO", output != nullptr && output->HistoryRecord() != nullptr ? "kept" : "none");
  }
  std::printf("  replays: %d, kernel calls: %zu\n", scene::ReplacingReplays(session) - replays,
              host::kernel_seam::Calls().size() - calls);
  raise("scale C again: both surfaces replay from their restored records");

  // Help under both registrations.
  const HMODULE module = GetModuleHandleW(L"PelkorAddon.so");
  // The extra entry refers to the module already loaded, so this part has to run before the
  // unload. It is removed at the end of the first pass, which leaves the second pass with the
  // original registration alone.
  const HMODULE entry = host::driver::AddModuleEntry(scene::kHelpInstallPath, module);
  for (const bool registered : {true, false}) {
    // Clearing the log here makes each pass list only what its own command opened.
    host::driver::ClearShellExecuteLog();
    std::printf("\n\"PelkorHelp\" with the module %s\n",
                registered ? "also registered as C:\\Tools\\Pelkor\\PelkorAddon3.so" : "only as PelkorAddon.so");
    std::printf("  command answered %d\n", session.RunCommand(L"PelkorHelp"));
    const std::vector<std::wstring> opened = host::driver::ShellExecuteLog();
    if (opened.empty()) std::printf("  opened: nothing\n");
    for (const std::wstring& line : opened) std::printf("  %s\n", Utf8(line).c_str());
    if (registered) host::UnregisterModule(entry);
  }

  // Unload.
  std::printf("\nunload\n");
  // The unload comes before the counts because SurfacesAliveAtStop needs the kernel's stop among
  // the recorded calls. Without it the answer is a lone -1, which counts as one surface alive and
  // makes the exit code 1.
  session.Unload();
  // Counts every creation call whatever its status, whereas SurfacesAliveAtStop considers only
  // those that succeeded.
  int created = 0;
  for (const host::KernelCall& call : host::kernel_seam::Calls())
    if (call.function == host::KernelFunction::VK_create_vsurf_without_init_para) ++created;
  const std::vector<int> alive = scene::SurfacesAliveAtStop();
  std::printf("  kernel calls in the session: %zu; surfaces created: %d; alive when the kernel stopped: %zu\n",
              host::kernel_seam::Calls().size(), created, alive.size());
  const std::string report = session.Report().Text();
  std::printf("  session report:");
  for (std::size_t start = 0, end = 0; start < report.size(); start = end + 1) {
    end = report.find('\n', start);
    std::printf(" %s\n", report.substr(start, end - start).c_str());
  }
  if (print_log) std::printf("\n%s", session.LogText().c_str());
  // The exit code rests on the session report and the surfaces left at the stop; a NO printed in
  // an earlier step does not change it by itself.
  return report == "clean\n" && alive.empty() ? 0 : 1;
}

// The plug-in's whole user session on the stand-in host, the real kernel
// behind the spy: load, "Pelkor" with picks and option edits, a shaded
// preview, Create by Enter and by the Create button, an input edited so
// that both surfaces replay, undo, "PelkorHelp" and unload; and a square
// of lines whose surface replays when a line moves.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "document/brep_object.h"
#include "driver.h"
#include "plugin_session_scene.h"
#include "runtime/modules.h"
#include "session/host_session.h"
#include "text/utf8.h"

namespace {

using host::HostSession;
using host::KernelFunction;
using host::UserAction;
namespace scene = plugin_session_scene;
namespace seam = host::kernel_seam;

const std::string kAddon = PELKOR_ADDON_MODULE;
constexpr double kNear = 0.02;

// The kernel ids the calls from index from on created.
std::set<int> IdsCreatedSince(std::size_t from) {
  std::set<int> ids;
  const auto& calls = seam::Calls();
  for (std::size_t i = from; i < calls.size(); ++i)
    if (calls[i].outputs.Has("out_id") && calls[i].status == VK_STATUS_OK)
      ids.insert(static_cast<int>(calls[i].outputs["out_id"].integer()));
  return ids;
}

bool AnyAlive(const std::set<int>& ids) {
  for (const host::LiveKernelId& live : seam::LiveIds())
    if (ids.count(live.id) != 0) return true;
  return false;
}

// The surface of brep lies within kNear of F's edge at 20 parameters, its
// normal there within 1 degree of (0, 0, +-1).
void ExpectTangentAlongFacesEdge(const geo::Brep& brep, const geo::Brep& face) {
  const geo::Curve* edge = face.Edge(scene::EdgeOnXAxis(face))->EdgeCurveOf();
  const geo::Interval domain = edge->Domain();
  for (int i = 0; i < 20; ++i) {
    const geo::Point3d on_edge = edge->PointAt(domain.ParameterAt(i / 19.0));
    geo::Vector3d normal;
    EXPECT_LT(scene::DistanceToFace(brep, on_edge, &normal), kNear) << i;
    EXPECT_GT(std::fabs(normal.z), std::cos(M_PI / 180.0)) << i;
  }
}

// The brep of an output: valid, one face, with a record of the five
// inputs in pick order.
void ExpectResult(HostSession& session, const host::Object* output) {
  const geo::Brep* brep = scene::BrepOf(output);
  ASSERT_NE(nullptr, brep);
  EXPECT_TRUE(brep->IsValid());
  EXPECT_EQ(1, brep->m_F.Count());
  ASSERT_NE(nullptr, output->HistoryRecord());
  host::ObjRefArray refs;
  ASSERT_TRUE(output->HistoryRecord()->GetObjRefList(0, refs));
  ASSERT_EQ(5, refs.Count());
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(session.Named(scene::PickOrder()[static_cast<std::size_t>(i)])->Id(), refs[i].ObjectId()) << i;
  EXPECT_EQ(geo::ComponentIndex::brep_edge, refs[0].GeometryComponentIndex().m_type);
}

class WholeSession : public testing::Test {
 protected:
  void SetUp() override {
    session_.TopView().SetDisplayMode(host::DisplayMode::kShaded);
    ASSERT_TRUE(scene::AddScene(session_));
    ASSERT_TRUE(session_.Load(kAddon));
  }

  // The list as the edits leave it.
  UserAction ListCheck() {
    return session_.Check("the list after the edits", [this](std::string& diagnostic) {
      const std::vector<std::wstring> texts = scene::ListTexts(session_.PanelWindow());
      if (texts == scene::EditedListTexts()) return true;
      diagnostic = "the list reads";
      for (const std::wstring& text : texts) diagnostic += " [" + geo::Utf8FromWide(text.c_str(), text.size()) + "]";
      return false;
    });
  }

  const host::Object* Output(std::size_t index) {
    const std::vector<const host::Object*> objects = session_.Document().Objects();
    return index < objects.size() ? objects[index] : nullptr;
  }

  HostSession session_{geo::unit_system::millimeters};
};

TEST_F(WholeSession, PicksPreviewCreateReplayUndoHelpAndUnload) {
  const std::size_t inputs = scene::PickOrder().size();
  const geo::Brep& face = *scene::BrepOf(session_.Named("F"));

  // The first run: picks and edits, the preview shaded, Enter.
  std::vector<UserAction> script = scene::PicksAndEdits(session_);
  std::size_t mark = 0;
  script.push_back(ListCheck());
  script.push_back(session_.Check("note the display's log", [&mark](std::string&) {
    mark = host::EventLog().size();
    return true;
  }));
  script.push_back(session_.Click(IDC_SHOW_PREVIEW));
  script.push_back(session_.Check("the preview drawn shaded with the objects", [&mark](std::string&) {
    return scene::DrewShadedInObjectChannel(mark, L"Top");
  }));
  script.push_back(session_.Enter());
  session_.Script(script);
  EXPECT_EQ(host::Command::success, session_.RunCommand(L"Pelkor"));
  ASSERT_EQ("clean\n", session_.Report().Text());
  ASSERT_EQ(inputs + 1, static_cast<std::size_t>(session_.Document().ObjectCount()));
  const host::Object* trimmed = Output(inputs);
  ExpectResult(session_, trimmed);
  ExpectTangentAlongFacesEdge(*scene::BrepOf(trimmed), face);
  EXPECT_LT(scene::DistanceToFace(*scene::BrepOf(trimmed), scene::kPoint), kNear);

  // The second run: the same picks and edits, untrimmed, the Create
  // button.
  script = scene::PicksAndEdits(session_);
  script.push_back(ListCheck());
  script.push_back(session_.Click(IDC_TRIM));
  script.push_back(session_.Click(IDC_CREATE));
  session_.Script(script);
  EXPECT_EQ(host::Command::success, session_.RunCommand(L"Pelkor"));
  ASSERT_EQ("clean\n", session_.Report().Text());
  ASSERT_EQ(inputs + 2, static_cast<std::size_t>(session_.Document().ObjectCount()));
  const host::Object* untrimmed = Output(inputs + 1);
  ExpectResult(session_, untrimmed);
  EXPECT_TRUE(scene::BrepOf(untrimmed)->IsSurface());
  EXPECT_TRUE(seam::LiveIds().empty());

  // C raised: both surfaces replay and follow it; the replays leave no id.
  const std::vector<geo::Point3d> arch = scene::CurvePoints(session_.Named("C"));
  const std::vector<geo::Point3d> surfaces[2] = {scene::SurfacePoints(scene::BrepOf(Output(inputs))),
                                                 scene::SurfacePoints(scene::BrepOf(Output(inputs + 1)))};
  const auto scale_replays_both = [&](const char* when) {
    SCOPED_TRACE(when);
    const std::size_t from = seam::Calls().size();
    const int replays = scene::ReplacingReplays(session_);
    ASSERT_TRUE(session_.Perform({session_.Transform("C", scene::ScaleInZ(1.5))})) << session_.Report().Text();
    EXPECT_EQ(replays + 2, scene::ReplacingReplays(session_));
    for (std::size_t k = 0; k < 2; ++k) {
      const host::Object* output = Output(inputs + k);
      ExpectResult(session_, output);
      EXPECT_TRUE(surfaces[k] != scene::SurfacePoints(scene::BrepOf(output))) << k;
      EXPECT_LT(scene::DistanceToFace(*scene::BrepOf(output), scene::kRaisedMiddle), kNear) << k;
    }
    EXPECT_FALSE(IdsCreatedSince(from).empty());
    EXPECT_FALSE(AnyAlive(IdsCreatedSince(from)));
  };
  scale_replays_both("first scale");

  // Undo: C and both surfaces as before, with their records, no replay and
  // no kernel call.
  const std::size_t calls = seam::Calls().size();
  const int replays = scene::ReplacingReplays(session_);
  ASSERT_TRUE(session_.Perform({session_.Undo()}));
  EXPECT_TRUE(arch == scene::CurvePoints(session_.Named("C")));
  for (std::size_t k = 0; k < 2; ++k) {
    const host::Object* output = Output(inputs + k);
    EXPECT_TRUE(surfaces[k] == scene::SurfacePoints(scene::BrepOf(output))) << k;
    ExpectResult(session_, output);
  }
  EXPECT_EQ(replays, scene::ReplacingReplays(session_));
  EXPECT_EQ(calls, seam::Calls().size());

  // The restored records replay again.
  scale_replays_both("second scale");

  // Unload: every surface freed before the kernel stops.
  ASSERT_TRUE(session_.Unload());
  EXPECT_EQ(std::vector<int>{}, scene::SurfacesAliveAtStop());
  EXPECT_EQ("clean\n", session_.Report().Text());
}

// The help command finds the module only under the name it was shipped
// under elsewhere; the built file's own name opens nothing.
TEST_F(WholeSession, HelpOpensTheFileBesideTheModuleRegisteredUnderItsShippedName) {
  struct Case {
    const wchar_t* also_installed_at;  // null: the built name alone
    std::vector<std::wstring> opened;
  };
  const Case cases[] = {
      {scene::kHelpInstallPath, {L"ShellExecuteW(\"open\", \"C:\\Tools\\Pelkor\\PelkorHelp.chm\", null, null, 1)"}},
      {nullptr, {}},
  };
  const HMODULE module = GetModuleHandleW(L"PelkorAddon.so");
  ASSERT_NE(nullptr, module);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.also_installed_at != nullptr);
    const HMODULE entry = c.also_installed_at != nullptr ? host::driver::AddModuleEntry(c.also_installed_at, module)
                                                         : nullptr;
    host::driver::ClearShellExecuteLog();
    const std::size_t calls = seam::Calls().size();
    EXPECT_EQ(host::Command::success, session_.RunCommand(L"PelkorHelp"));
    EXPECT_EQ(c.opened, host::driver::ShellExecuteLog());
    EXPECT_EQ(calls, seam::Calls().size());
    if (entry != nullptr) host::UnregisterModule(entry);
  }
}

// Four lines forming a 10 mm square, all picked, Enter: one face with the
// history of four boundary curves at G0 and the default options; moving a
// line replays it.
TEST(SquareSession, FourLinesMakeOneFaceWhoseHistoryReplaysWhenALineMoves) {
  HostSession session(geo::unit_system::millimeters);
  const geo::Point3d corners[4] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
  const int ends[4][2] = {{0, 1}, {1, 2}, {3, 2}, {0, 3}};
  std::vector<UserAction> script;
  for (int i = 0; i < 4; ++i) {
    const std::string name = "L" + std::to_string(i + 1);
    ASSERT_NE(nullptr, session.AddCurve(name, geo::LineCurve(corners[ends[i][0]], corners[ends[i][1]])));
    script.push_back(session.Pick(name));
  }
  script.push_back(session.Enter());
  ASSERT_TRUE(session.Load(kAddon));
  host::driver::ClearCommandLine();
  session.Script(script);
  EXPECT_EQ(host::Command::success, session.RunCommand(L"Pelkor"));
  ASSERT_EQ("clean\n", session.Report().Text());
  EXPECT_EQ(std::wstring::npos, host::driver::CommandLineText().find(L"Cannot create a surface"));
  ASSERT_EQ(5, session.Document().ObjectCount());

  const host::Object* square = session.Document().Objects()[4];
  const geo::Brep* brep = scene::BrepOf(square);
  ASSERT_NE(nullptr, brep);
  EXPECT_TRUE(brep->IsValid());
  EXPECT_EQ(1, brep->m_F.Count());
  for (int v = 0; v < brep->m_V.Count(); ++v) {
    double nearest = HUGE_VAL;
    for (const geo::Point3d& corner : corners) nearest = std::fmin(nearest, corner.DistanceTo(brep->Vertex(v)->Point()));
    EXPECT_LT(nearest, kNear) << v;
  }
  const host::HistoryRecord* record = square->HistoryRecord();
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(300, record->HistoryVersion());
  host::ObjRefArray refs;
  ASSERT_TRUE(record->GetObjRefList(0, refs));
  EXPECT_EQ(4, refs.Count());
  geo::WString values[2];
  ASSERT_TRUE(record->GetStringValue(1, values[0]));
  ASSERT_TRUE(record->GetStringValue(2, values[1]));
  EXPECT_EQ(L"0 1 0 1 0 1 0 1", values[0].Std());
  EXPECT_EQ(L"1 0 1 1 1 0 0 2", values[1].Std());

  const std::size_t from = seam::Calls().size();
  ASSERT_TRUE(session.Perform({session.Transform("L1", geo::Xform::Translation(geo::Vector3d(0, 0, 1)))}));
  EXPECT_EQ(1, scene::ReplacingReplays(session));
  const host::Object* replayed = session.Document().Objects()[4];
  EXPECT_NE(square, replayed);
  ASSERT_NE(nullptr, scene::BrepOf(replayed));
  EXPECT_TRUE(scene::BrepOf(replayed)->IsValid());
  EXPECT_FALSE(IdsCreatedSince(from).empty());
  EXPECT_FALSE(AnyAlive(IdsCreatedSince(from)));
}

}  // namespace

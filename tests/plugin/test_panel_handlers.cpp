// The panel's keys and buttons during and outside a picking run, Create
// over the real kernel (the result added, the document refusing it, the
// preview taken as it is, edited points sent again), the warnings and
// failures of a preview over the fake kernel, the sliders and the UV flow,
// and Help finding the help file beside the module.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "app/event_log.h"
#include "panel_strings.h"
#include "pelkor/pelkor_kernel.h"
#include "picking_run_fixture.h"
#include "result_fixtures.h"

namespace {

using picking_run::CallsOf;
using picking_run::ListTexts;
using user_actions::Pick;
using host::KernelFunction;
namespace seam = host::kernel_seam;

// A message as a window procedure took it from the queue.
using Posted = std::tuple<HWND, UINT, WPARAM, LPARAM>;

// Notes the posted messages delivered while it lives.
class PostedMessages : public host::WindowSystemObserver {
 public:
  PostedMessages() : previous_(host::SetWindowSystemObserver(this)) {}
  ~PostedMessages() override { host::SetWindowSystemObserver(previous_); }
  void OnMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, bool posted) override {
    if (posted) seen.emplace_back(window, message, wparam, lparam);
  }
  void OnHostLogLine(const std::string&) override {}

  std::vector<Posted> seen;

 private:
  host::WindowSystemObserver* previous_;
};

// The messages queued now, as they are delivered.
std::vector<Posted> DeliverQueued() {
  PostedMessages posted;
  host::driver::PumpMessages();
  return posted.seen;
}

const std::wstring kSolveFailed = panel_strings::Text(IDS_SOLVE_FAILED);

// What the warnings of bits print: the positional one, then the tangential.
std::wstring WarningsText(int32_t bits) {
  std::wstring text;
  if ((bits & VK_WARNING_POSITION) != 0) text += panel_strings::Text(IDS_POSITION_WARNING);
  if ((bits & VK_WARNING_TANGENT) != 0) text += panel_strings::Text(IDS_TANGENT_WARNING);
  return text;
}

const geo::Point3d kSquareCorners[4] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};

class PanelHandlers : public picking_run::Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    for (int k = 0; k < 4; ++k)
      sides_[k] = doc_.AddCurveObject(geo::LineCurve(kSquareCorners[k], kSquareCorners[(k + 1) % 4]));
    host::ClearEventLog();
    host::driver::ClearHostLog();
    host::driver::ClearShellExecuteLog();
  }

  std::vector<host::UserAction> PickSquare() const {
    std::vector<host::UserAction> picks;
    for (int k = 0; k < 4; ++k) picks.push_back(Pick("side " + std::to_string(k), sides_[k]));
    return picks;
  }
  // The picks of the square, then the actions.
  std::vector<host::UserAction> AfterSquare(const std::vector<host::UserAction>& actions) const {
    std::vector<host::UserAction> all = PickSquare();
    all.insert(all.end(), actions.begin(), actions.end());
    return all;
  }

  // A key-up over control (the panel itself for 0) as the pump hands it to
  // the panel's pre-translation; what that answered.
  BOOL PreTranslateKeyUp(int control, WPARAM key) {
    MSG message{control != 0 ? GetDlgItem(window_, control) : window_, WM_KEYUP, key, 0};
    return panel_->PreTranslateMessage(&message);
  }

  // The Escape key-up the panel posts to end the command's pick.
  Posted EscapeToActiveView() const { return Posted{view_->GetSafeHwnd(), WM_KEYUP, VK_ESCAPE, 0}; }

  static std::size_t BaseKeyHandlings() {
    return host::EventsNamed("TabbedDockBarDialog::PreTranslateMessage").size();
  }

  std::wstring CommandLine() const { return host::driver::CommandLineText(); }

  const host::Object* sides_[4] = {};
};

TEST_F(PanelHandlers, OutsideARunEnterGoesToTheBaseAndCreatesNothing) {
  const int objects = doc_.ObjectCount();
  EXPECT_EQ(FALSE, PreTranslateKeyUp(0, VK_RETURN));
  const std::vector<host::Event> seen = host::EventsNamed("TabbedDockBarDialog::PreTranslateMessage");
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ("message 257, wparam 13: FALSE", seen[0].arguments);
  EXPECT_TRUE(CallsOf(KernelFunction::VK_generate_solution).empty());
  EXPECT_EQ(0, host::driver::QueuedMessageCount());
  EXPECT_TRUE(host::driver::HostLog().empty());
  EXPECT_EQ(objects, doc_.ObjectCount());
}

TEST_F(PanelHandlers, DuringARunEnterAndSpaceCreateAndEscapeCancels) {
  struct Case {
    WPARAM key;
    int control;
    bool creates;
  };
  // Space is Create also on a focused check box.
  const Case cases[] = {{VK_RETURN, IDC_CONSTRAINT_LIST, true},
                        {VK_SPACE, IDC_BOUNDARY, true},
                        {VK_ESCAPE, IDC_CONSTRAINT_LIST, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Start();
    // One point makes no surface: Create shows itself by its failure.
    ASSERT_EQ(host::Get::object, RunPick({Pick("point", point_)}));
    host::driver::ClearCommandLine();
    host::ClearEventLog();
    const std::size_t before = seam::Calls().size();

    EXPECT_EQ(TRUE, PreTranslateKeyUp(c.control, c.key));
    EXPECT_EQ(0u, BaseKeyHandlings());
    EXPECT_EQ(c.creates ? 1u : 0u, CallsOf(KernelFunction::VK_generate_solution, before).size());
    EXPECT_EQ(c.creates ? kSolveFailed : L"", CommandLine());
    const std::vector<Posted> posted = DeliverQueued();
    EXPECT_EQ(c.creates ? std::vector<Posted>{} : std::vector<Posted>{EscapeToActiveView()}, posted);
    EXPECT_TRUE(panel_->IsRunning());
    panel_->StopPickingRun();
  }
}

TEST_F(PanelHandlers, CancelPostsTheEscapeToTheActiveViewOrAsAThreadMessage) {
  Start();
  ASSERT_TRUE(host::driver::Click(GetDlgItem(window_, IDC_CANCEL)));
  EXPECT_EQ(std::vector<Posted>{EscapeToActiveView()}, DeliverQueued());

  host::TheApp().SetActiveView(nullptr);
  ASSERT_TRUE(host::driver::Click(GetDlgItem(window_, IDC_CANCEL)));
  EXPECT_EQ(0, host::driver::QueuedMessageCount());
  EXPECT_EQ(std::vector<std::string>{"thread message 0x101 (wparam 27, lparam 0)"}, host::driver::HostLog());
  EXPECT_TRUE(panel_->IsRunning());
}

TEST_F(PanelHandlers, CancelEndsTheCommandsPickButNotTheRun) {
  Start();
  EXPECT_EQ(host::Get::cancel, RunPick({Pick("point", point_), Click(IDC_CANCEL), Pick("curve", curve_)}));
  EXPECT_EQ((std::vector<std::string>{"pick(curve)", "enter"}), host::TheUser().UnusedActions());
  // The command stops the run once its pick has returned.
  EXPECT_TRUE(panel_->IsRunning());
  EXPECT_EQ(1u, List().size());
}

TEST_F(PanelHandlers, CreateWithNothingPickedEndsThePickAndAddsNothing) {
  Start();
  const int objects = doc_.ObjectCount();
  EXPECT_EQ(host::Get::cancel, RunPick({Click(IDC_CREATE), Pick("curve", curve_)}));
  EXPECT_EQ((std::vector<std::string>{"pick(curve)", "enter"}), host::TheUser().UnusedActions());
  EXPECT_EQ(objects, doc_.ObjectCount());
  EXPECT_TRUE(CallsOf(KernelFunction::VK_generate_solution).empty());
  EXPECT_EQ(L"", CommandLine());
}

TEST_F(PanelHandlers, CreateOnASquareOfLinesAddsOneValidFaceAndEndsThePick) {
  Start();
  const int objects = doc_.ObjectCount();
  EXPECT_EQ(host::Get::cancel, RunPick(AfterSquare({Click(IDC_CREATE), Pick("curve", curve_)})));
  EXPECT_EQ((std::vector<std::string>{"pick(curve)", "enter"}), host::TheUser().UnusedActions());
  // The command stops the run once its pick has returned.
  EXPECT_TRUE(panel_->IsRunning());

  ASSERT_EQ(objects + 1, doc_.ObjectCount());
  const host::BrepObject* added = host::BrepObject::Cast(doc_.Objects().back());
  ASSERT_NE(nullptr, added);
  const geo::Brep* brep = added->Brep();
  ASSERT_NE(nullptr, brep);
  EXPECT_TRUE(brep->IsValid());
  EXPECT_EQ(1, brep->m_F.Count());
  ASSERT_GT(brep->m_V.Count(), 0);
  for (int i = 0; i < brep->m_V.Count(); ++i) {
    const geo::Point3d at = brep->Vertex(i)->Point();
    double nearest = HUGE_VAL;
    for (const geo::Point3d& corner : kSquareCorners) nearest = std::min(nearest, at.DistanceTo(corner));
    EXPECT_LE(nearest, 0.02) << "vertex " << i;
  }
  EXPECT_EQ(std::wstring::npos, CommandLine().find(kSolveFailed));
}

}  // namespace

// The session harness: the toy patch driven through a whole user session
// behind the kernel spy (picks listed on the panel, Create making the
// patch with history, an edit replaying it, the kernel left clean), the
// same session printing the same log twice, and the actions the host
// cannot perform ending the session with a diagnostic and a report.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "controls/controls.h"
#include "document/brep_object.h"
#include "geometry/line_curve.h"
#include "session/host_session.h"
#include "toy_patch.h"
#include "toy_resource_ids.h"
#include "ui/tabbed_dock_bar.h"

namespace {

using host::HostSession;
using host::UserAction;
namespace seam = host::kernel_seam;

const std::string kToyPatch = std::string(PELKOR_TOY_DIR) + "/ToyPatch.so";
// The corners in order round the square; the expected corners of the patch follow the same order.
const geo::Point3d kA(0, 0, 0), kB(10, 0, 0), kC(10, 10, 0), kD(0, 10, 0);

// The sides of the 10 mm square, L1 and L3 running the same way, loaded
// with the toy patch.
void SetUpSquare(HostSession& session) {
  // L3 is given from kD to kC, against the way round, so that it runs along x like L1. L4 likewise
  // runs from kA to kD, along y like L2.
  const geo::Point3d ends[4][2] = {{kA, kB}, {kB, kC}, {kD, kC}, {kA, kD}};
  // The names run from L1 to L4, one above the index. ASSERT returns from the function it stands
  // in, which is why this helper returns void.
  for (int i = 0; i < 4; ++i)
    ASSERT_NE(nullptr, session.AddCurve("L" + std::to_string(i + 1), geo::LineCurve(ends[i][0], ends[i][1])));
  ASSERT_TRUE(session.Load(kToyPatch));
}

// Reads the texts back through window messages, so the tests compare what the list control holds
// and not what the module believes it added. The panel's window must exist.
std::vector<std::wstring> list_items(const HostSession& session) {
  const HWND list = GetDlgItem(session.PanelWindow(), IDC_TOY_PATCH_LIST);
  std::vector<std::wstring> items;
  const int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    // LB_GETTEXT is told no buffer size, so an item has to fit in 127 characters and its
    // terminator. The texts here are short: "0,0,0 10,0,0" takes 12.
    wchar_t text[128] = {};
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    items.emplace_back(text);
  }
  return items;
}

// The vertex points in index order. A null object, one of another kind or one without a brep gives
// an empty list, which then fails the comparison instead of crashing.
std::vector<geo::Point3d> corners(const host::Object* object) {
  std::vector<geo::Point3d> points;
  const auto* brep_object = dynamic_cast<const host::BrepObject*>(object);
  if (brep_object == nullptr || brep_object->Brep() == nullptr) return points;
  const geo::Brep& brep = *brep_object->Brep();
  for (int i = 0; i < brep.m_V.Count(); ++i) points.push_back(brep.Vertex(i)->Point());
  return points;
}

// The four picks, a look at the panel's list, then Create or Cancel.
std::vector<UserAction> patch_script(HostSession& session, int button) {
  // The check holds the session by reference and runs later, inside the pick, so the script must
  // be used while that session lives. The button comes last because it ends the pick.
  return {session.Pick("L1"), session.Pick("L2"), session.Pick("L3"), session.Pick("L4"),
          session.Check("four list items in pick order",
                        [&session](std::string& diagnostic) {
                          // Start and end of each curve as SetUpSquare gave them, so the third
                          // reads from 0,10,0 to 10,10,0.
                          const std::vector<std::wstring> expected = {
                              L"0,0,0 10,0,0", L"10,0,0 10,10,0", L"0,10,0 10,10,0", L"0,0,0 0,10,0"};
                          if (list_items(session) == expected) return true;
                          diagnostic = "the list holds " + std::to_string(list_items(session).size()) + " items";
                          return false;
                        }),
          session.Click(button)};
}

// The whole session with one button; its log.
std::string run_patch_session(int button) {
  HostSession session(geo::unit_system::millimeters);
  SetUpSquare(session);
  // The script is handed over before the command starts, because the command's picks take their
  // actions from it.
  session.Script(patch_script(session, button));
  session.RunCommand(TOY_PATCH_COMMAND);
  // After Create this edit replays the patch; after Cancel there is no patch, and just the curve
  // moves.
  session.Perform({session.Transform("L3", geo::Xform::Translation(geo::Vector3d(0, 0, 1)))});
  // Unloading comes before the log is read, so that the kernel's termination is in the text.
  session.Unload();
  return session.LogText();
}

// Reduces the seam's log to the functions, in call order, for comparing a whole session at once.
std::vector<host::KernelFunction> functions_called() {
  std::vector<host::KernelFunction> functions;
  for (const host::KernelCall& call : seam::Calls()) functions.push_back(call.function);
  return functions;
}

// Where text first appears in log, after from; npos when it does not.
std::size_t after(const std::string& log, const std::string& text, std::size_t from) {
  // Passes npos on, so that in a chain of calls one miss makes every later result npos and a
  // single check at the end is enough. The search starts at the given position itself, which is
  // where the earlier match begins.
  return from == std::string::npos ? std::string::npos : log.find(text, from);
}

TEST(HostSession, CreateMakesThePatchWithHistoryAndAnEditReplaysIt) {
  HostSession session(geo::unit_system::millimeters);
  SetUpSquare(session);
  host::Doc& doc = session.Document();
  EXPECT_EQ(geo::unit_system::millimeters, doc.Properties().UnitsAndTolerances().m_unit_system);
  session.Script(patch_script(session, IDC_TOY_PATCH_CREATE));
  // The command answers cancel although the patch is made: Create ends the waiting pick with an
  // Escape key, which the log test below sees as WM_KEYUP 27.
  EXPECT_EQ(host::Command::cancel, session.RunCommand(TOY_PATCH_COMMAND));
  EXPECT_FALSE(session.Ended()) << session.Report().Text();

  // Four curves and the patch.
  ASSERT_EQ(5, doc.ObjectCount());
  const host::Object* patch = doc.Objects().back();
  EXPECT_EQ((std::vector<geo::Point3d>{kA, kB, kC, kD}), corners(patch));
  host::ObjRefArray refs;
  ASSERT_NE(nullptr, doc.ModifiableHistoryRecord(patch));
  ASSERT_TRUE(doc.ModifiableHistoryRecord(patch)->GetObjRefList(0, refs));
  // The patch's record refers to the four picked curves under id 0.
  EXPECT_EQ(4, refs.Count());

  ASSERT_TRUE(session.Perform({session.Transform("L3", geo::Xform::Translation(geo::Vector3d(0, 0, 1)))}));
  EXPECT_EQ(5, doc.ObjectCount());
  // L3 runs from kD to kC, so lifting it by 1 raises the third and fourth corners and leaves kA
  // and kB where they were.
  EXPECT_EQ((std::vector<geo::Point3d>{kA, kB, geo::Point3d(10, 10, 1), geo::Point3d(0, 10, 1)}),
            corners(doc.Objects().back()));

  EXPECT_TRUE(seam::LiveIds().empty());
  // With nothing to tell, the report's text is this one line.
  EXPECT_EQ("clean\n", session.Report().Text());
  // The list of calls below ends with the termination, so the module must be unloaded first.
  ASSERT_TRUE(session.Unload());
  using host::KernelFunction;
  // One surface is created and freed in the whole session, although the patch was rebuilt after
  // the edit: the replay makes no kernel call.
  EXPECT_EQ((std::vector<KernelFunction>{KernelFunction::VK_initialize_kernel,
                                         KernelFunction::VK_create_vsurf_without_init_para,
                                         KernelFunction::VK_free_v_object, KernelFunction::VK_terminate_kernel}),
            functions_called());
  // Fetches the kernel's own function from behind the seam, so this call is not logged as one of
  // the module's.
  const auto generate = reinterpret_cast<decltype(&VK_generate_solution)>(
      seam::NextDefinition(KernelFunction::VK_generate_solution));
  ASSERT_NE(nullptr, generate);
  // The kernel has been terminated, so the call must answer 6 instead of solving.
  EXPECT_EQ(6, generate(1));
}

TEST(HostSession, CancelEndsThePickWithoutAnObject) {
  HostSession session(geo::unit_system::millimeters);
  SetUpSquare(session);
  session.Script(patch_script(session, IDC_TOY_PATCH_CANCEL));
  EXPECT_EQ(host::Command::cancel, session.RunCommand(TOY_PATCH_COMMAND));
  // The four curves alone: the picks were made but nothing was added.
  EXPECT_EQ(4, session.Document().ObjectCount());
  // Cancelling is an ordinary way to finish; the session can go on.
  EXPECT_FALSE(session.Ended());
  EXPECT_TRUE(seam::LiveIds().empty());
}

TEST(HostSession, TheLogTellsTheSessionInOrderWithStableLabels) {
  const std::string log = run_patch_session(IDC_TOY_PATCH_CREATE);
  // Every search starts at the match before it, so the chain proves the order as well as the
  // presence of these lines. Other lines may stand between them.
  std::size_t at = after(log, "session load ToyPatch.so", 0);
  at = after(log, "kernel VK_initialize_kernel() = 0", at);
  at = after(log, "session run ToyPatch interactive", at);
  at = after(log, "host pick: pick(L1)", at);
  at = after(log, "event ExecConduit", at);
  // Messages appear by name and windows by label, with no handle values, which would differ
  // between runs.
  at = after(log, "post panel WM_USER+1 1 0", at);
  at = after(log, "send panel#341 LB_ADDSTRING 0 \"0,0,0 10,0,0\"", at);
  at = after(log, "host pick: pick(L4)", at);
  // 342 is the Create button and 341, above, the list. The kernel calls that follow are made in
  // answer to this click.
  at = after(log, "send panel WM_COMMAND 342 panel#342", at);
  at = after(log, "kernel VK_create_vsurf_without_init_para(settings={weights=", at);
  at = after(log, "kernel VK_free_v_object(id=1)", at);
  // Key 27 is Escape, posted to the view to end the pick; the command's answer 1 in the next
  // search is the cancel that the Create test expects.
  at = after(log, "post view:Top WM_KEYUP 27 0", at);
  at = after(log, "session command ToyPatch answered 1", at);
  // Steps are counted anew here: the six scripted actions came before, yet the transform is step
  // 1.
  at = after(log, "session step 1 transform(L3)", at);
  // obj1 is a label the log gives the object in place of its address.
  at = after(log, "replay obj1: replaced", at);
  at = after(log, "kernel VK_terminate_kernel() = 0", at);
  EXPECT_NE(std::string::npos, at) << log;
  // No address in hex: the log must read the same in another run.
  EXPECT_FALSE(std::regex_search(log, std::regex("0x[0-9a-f]{5,}"))) << log;
}

TEST(HostSession, EachSessionRunTwicePrintsTheSameLog) {
  // Both endings are tried, as they lead through different kernel calls and messages.
  for (const int button : {IDC_TOY_PATCH_CREATE, IDC_TOY_PATCH_CANCEL}) {
    SCOPED_TRACE(button);
    const std::string first = run_patch_session(button);
    // Two empty logs would be equal too, so the first must hold something before the comparison
    // counts.
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, run_patch_session(button));
  }
}

TEST(HostSession, EditsAndUndoTakeEffectInsideAPick) {
  HostSession session(geo::unit_system::millimeters);
  SetUpSquare(session);
  // Builds a check for a given height. z is captured by value, because the parameter is gone by
  // the time the script runs the check.
  const auto start_z = [&session](double z) {
    return [&session, z](std::string&) {
      // Looks the curve up by name at the time of the check, as an edit puts a new object in place
      // of the old one.
      const geo::Curve* curve = geo::Curve::Cast(session.Named("L1")->Geometry());
      return curve != nullptr && curve->PointAt(curve->Domain().Min()).z == z;
    };
  };
  // The pick is still waiting while the curve is moved and put back, and each check runs before
  // the next action changes it again.
  session.Script({session.Pick("L1"), session.Transform("L1", geo::Xform::Translation(geo::Vector3d(0, 0, 1))),
                  session.Check("L1 moved", start_z(1.0)), session.Undo(), session.Check("L1 back", start_z(0.0)),
                  session.Enter()});
  // Enter finishes the pick with success, unlike the Escape that follows Create.
  EXPECT_EQ(host::Command::success, session.RunCommand(TOY_PATCH_COMMAND));
  EXPECT_EQ("clean\n", session.Report().Text());
}

TEST(HostSession, AnUnknownObjectEndsTheSessionNamingItsStepWithStateKept) {
  HostSession session(geo::unit_system::millimeters);
  SetUpSquare(session);
  // The second action cannot be performed, so the Enter after it is left over and shows up in the
  // report.
  session.Script({session.Pick("L1"), session.Pick("Q"), session.Enter()});
  EXPECT_EQ(host::Command::cancel, session.RunCommand(TOY_PATCH_COMMAND));
  EXPECT_TRUE(session.Ended());
  const host::SessionReport report = session.Report();
  // Steps count from 1, so the bad pick is step 2.
  EXPECT_EQ("step 2 pick(Q): no object named Q", report.failure);
  EXPECT_EQ((std::vector<std::string>{"enter"}), report.unused_actions);
  // The panel still lists the pick made before.
  EXPECT_EQ((std::vector<std::wstring>{L"0,0,0 10,0,0"}), list_items(session));
  // Once ended, a session starts nothing more: a new command answers failure, not the cancel that
  // the interrupted one gave, and Perform answers false.
  EXPECT_EQ(host::Command::failure, session.RunCommand(TOY_PATCH_COMMAND));
  EXPECT_FALSE(session.Perform({session.Undo()}));
  EXPECT_NE(std::string::npos, session.LogText().find("session ended at step 2 pick(Q)"));
}

// Actions outside a pick, each alone in a fresh session with the panel
// open: what the host cannot perform ends the session naming it.
TEST(HostSession, ActionsTheHostCannotPerformEndTheSessionNamingThem) {
  struct Case {
    // A function and not a finished action, because the session it belongs to is made later,
    // freshly for each case.
    std::function<UserAction(HostSession&)> action;
    std::string failure;  // empty: performed
  };
  const geo::Xform up = geo::Xform::Translation(geo::Vector3d(0, 0, 1));
  // The plain undo fails right after the set-up, so adding the four curves leaves no step to take
  // back. Deleting L2 is the case that works, and it gives the undo that follows it something to
  // restore.
  const std::vector<Case> cases = {
      {[](HostSession& s) { return s.Click(999); }, "step 1 click(999): the panel has no control 999"},
      {[](HostSession& s) { return s.ListSelect(IDC_TOY_PATCH_LIST, 9); },
       "step 1 list_select(341, 9): the control refused list_select(341, 9)"},
      {[up](HostSession& s) { return s.Transform("Q", up); }, "step 1 transform(Q): no object named Q"},
      {[](HostSession& s) { return s.Delete("Q"); }, "step 1 delete(Q): no object named Q"},
      {[](HostSession& s) { return s.Undo(); }, "step 1 undo: nothing to undo"},
      {[](HostSession& s) { return s.Enter(); }, "step 1 enter: no pick is waiting for it"},
      {[](HostSession& s) { return s.Pick("L1"); }, "step 1 pick(L1): no pick is waiting for it"},
      {[](HostSession& s) { return s.Activate("Side"); }, "step 1 activate(Side): no window Side"},
      {[](HostSession& s) { return s.Check("nothing", [](std::string&) { return false; }); },
       "step 1 check(nothing): the check failed"},
      {[](HostSession& s) { return s.Delete("L2"); }, ""},
      {[](HostSession& s) { return s.Slider(IDC_TOY_PATCH_LIST, 3); },
       "step 1 slider(341, 3): the control refused slider(341, 3)"},
  };
  for (const Case& test : cases) {
    HostSession session(geo::unit_system::millimeters);
    SetUpSquare(session);
    // No command runs in this test, so the panel is opened here; the click and list cases need its
    // controls.
    ASSERT_TRUE(host::TabbedDockBarDialog::OpenDockbarTab(geo::UuidFromString(TOY_PATCH_TAB_ID)));
    const UserAction action = test.action(session);
    SCOPED_TRACE(action.label);
    // An undo follows the action under test. When the action fails, the undo is never reached and
    // counts as the one unused action; when it succeeds, the undo must succeed too.
    EXPECT_EQ(test.failure.empty(), session.Perform({action, session.Undo()}));
    EXPECT_EQ(test.failure, session.Report().failure);
    EXPECT_EQ(test.failure.empty() ? 0u : 1u, session.Report().unused_actions.size());
  }
}

TEST(HostSession, TheReportListsRefusedPicksARunOutScriptAndLiveKernelIds) {
  HostSession session(geo::unit_system::millimeters);
  SetUpSquare(session);
  // The second pick of the same curve is refused without ending the session, and no Enter follows.
  // The script therefore runs out while the pick still waits, and the command is cancelled.
  session.Script({session.Pick("L1"), session.Pick("L1")});
  EXPECT_EQ(host::Command::cancel, session.RunCommand(TOY_PATCH_COMMAND));
  // A surface the test program makes through the seam and leaves alive.
  VK_ENERGY_WEIGHTS_s weights = {0.1, 0.6, 0.3, 0};
  VK_VSURF_SETTINGS_s settings = {&weights, 400, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0.01, 0.0};
  int surface = 0;
  // The test program's own calls pass through the seam as well, so the surface enters the list of
  // live ids. It has no parent, hence the owner 0 in the report.
  ASSERT_EQ(VK_STATUS_OK, VK_create_vsurf_without_init_para(&settings, &surface));
  const host::SessionReport report = session.Report();
  // Neither a refused pick nor a script that ran out counts as a failure.
  EXPECT_TRUE(report.failure.empty());
  EXPECT_EQ((std::vector<std::string>{"pick(L1)"}), report.refused_picks);
  EXPECT_TRUE(report.script_ran_out);
  EXPECT_FALSE(report.round_limit);
  ASSERT_EQ(1u, report.live_kernel_ids.size());
  EXPECT_EQ(surface, report.live_kernel_ids[0].id);
  EXPECT_EQ("refused pick: pick(L1)\na script ran out\nkernel id alive: " + std::to_string(surface) +
                " (owner 0, made by VK_create_vsurf_without_init_para)\n",
            report.Text());
  // Ends the surface so that no live id is left behind for a later test.
  VK_free_v_object(surface);
  EXPECT_TRUE(seam::LiveIds().empty());
}

TEST(HostSession, PanelWindowAndViewActionsReachTheHost) {
  HostSession session(geo::unit_system::millimeters);
  SetUpSquare(session);
  const geo::Uuid tab = geo::UuidFromString(TOY_PATCH_TAB_ID);
  ASSERT_TRUE(host::TabbedDockBarDialog::OpenDockbarTab(tab));
  // The closure is stored in the script and called later, so it keeps the tab and the expected
  // state by value.
  const auto visible = [tab](bool expected) {
    return [tab, expected](std::string&) { return host::TabbedDockBarDialog::IsTabVisible(tab) == expected; };
  };
  // Both visibility checks stand directly in the sequence, since the tab is shown again before
  // Perform returns and a check afterwards would see just the last state.
  ASSERT_TRUE(session.Perform({session.KeyUp('A'), session.HideTab(), session.Check("hidden", visible(false)),
                               session.Activate("panel"), session.ShowTab(), session.Check("shown", visible(true)),
                               session.Activate("Front"), session.ViewKeyUp('B')}))
      << session.Report().Text();
  // Front was activated last, so it must be both the host's active view and the active window.
  EXPECT_EQ(&session.FrontView(), host::TheApp().ActiveView());
  EXPECT_EQ(session.FrontView().GetSafeHwnd(), GetActiveWindow());
  const std::string log = session.LogText();
  // 65 and 66 are the key codes of 'A' and 'B'. The first goes to the panel; the second goes to
  // the Front view, activated just before.
  std::size_t at = after(log, "post panel WM_KEYUP 65 0", 0);
  at = after(log, "event TabbedDockBarDialog::PreTranslateMessage", at);
  at = after(log, "post view:Front WM_KEYUP 66 0", at);
  at = after(log, "event ViewKeyUp(key 66) [view:Front] in Front", at);
  EXPECT_NE(std::string::npos, at) << log;
}

}  // namespace

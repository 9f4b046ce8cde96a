// Picking runs of the panel without the main command: the host opens the
// tab, the test starts the run with its document, a stand-in pick and a
// history record, the scripted user picks, deselects and clicks, and the
// test stops the run.  The real kernel answers behind the spy.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "pelkor/pelkor_kernel.h"
#include "picking_run_fixture.h"
#include "result_document.h"

namespace {

using picking_run::CallsOf;
using picking_run::kTab;
using picking_run::ListTexts;
using picking_run::NewSquareFace;
using picking_run::Posted;
using picking_run::PostedMessages;
using user_actions::Deselect;
using user_actions::Pick;
using host::KernelFunction;
namespace seam = host::kernel_seam;

class PickingRun : public picking_run::Fixture {};

// Holds back the panel's pick notices while it lives, as if they still
// waited in the queue behind the user's input, and posts them again when
// it goes.
class HeldNotices {
 public:
  // The hook is a plain function pointer, so Hold has no object to work on and its state sits in
  // the two function-local statics. That makes one instance at a time the rule: a second would
  // record Hold as its own predecessor, and Hold would then call itself without end.
  HeldNotices() { previous() = host::SetPreTranslateHook(&Hold); }
  ~HeldNotices() {
    // The earlier hook goes back before the notices are posted, so that the next pump meets that
    // hook and not Hold, which would take them in again. The list is static and outlives the
    // object, hence the clear: without it the next instance would post these notices a second
    // time.
    host::SetPreTranslateHook(previous());
    for (const MSG& notice : held()) PostMessageW(notice.hwnd, notice.message, notice.wParam, notice.lParam);
    held().clear();
  }
  // A copy would put the hook back and post the notices once more when it died.
  HeldNotices(const HeldNotices&) = delete;
  HeldNotices& operator=(const HeldNotices&) = delete;

 private:
  static std::vector<MSG>& held() {
    static std::vector<MSG> notices;
    return notices;
  }
  static host::PreTranslateHook& previous() {
    static host::PreTranslateHook hook = nullptr;
    return hook;
  }
  static bool Hold(MSG* message) {
    // Only the pick notice is kept, as a full copy so that window and parameters survive until it
    // is posted again. Answering true keeps it from the panel; other messages go to the earlier
    // hook, or pass with false if there was none.
    if (message->message == WM_PICKS_UPDATED) {
      held().push_back(*message);
      return true;
    }
    return previous() != nullptr && previous()(message);
  }
};

TEST_F(PickingRun, StartEnablesTheControlsAndCreatesTheSurfaceStopUndoesIt) {
  AddSquareOfLines();
  // Both passes use the same panel, so the second also shows that a run starts properly after a
  // stopped one.
  for (const bool precision : {true, false}) {
    SCOPED_TRACE(precision ? "precision ticked" : "precision unticked");
    // The boundary and preview boxes are set to the opposite of what Start must leave, so the
    // checks after it cannot pass on a state that was already there.
    SetCheck(IDC_SATISFY_PRECISION, precision);
    SetCheck(IDC_BOUNDARY, false);
    SetCheck(IDC_SHOW_PREVIEW, true);
    // Empties the call log; otherwise the second pass would count the first pass's surface
    // creation as well as its own.
    seam::Reset();

    Start();
    EXPECT_TRUE(panel_->IsRunning());
    EXPECT_EQ(1u, CallsOf(KernelFunction::VK_create_vsurf_without_init_para).size());
    // Copied now because stopping sets the session's id to 0, and the last check still needs the
    // old id to ask the kernel about it.
    const int32_t surface = panel_->Session().surface_id;
    EXPECT_NE(0, surface);
    for (const auto& [id, enabled] : ControlStates()) {
      const bool precision_slider = id == IDC_G0_SLIDER || id == IDC_G1_SLIDER;
      // The zebra box stays disabled in both passes, the two sliders follow the precision box, and
      // the other controls are enabled. With precision unticked, IDC_G0_SLIDER gives true &&
      // (false || false), so disabled; with it ticked, true && (true || false), so enabled.
      EXPECT_EQ(id != IDC_ZEBRA_PREVIEW && (precision || !precision_slider), enabled) << id;
    }
    EXPECT_TRUE(Checked(IDC_BOUNDARY));
    EXPECT_FALSE(Checked(IDC_SHOW_PREVIEW));
    EXPECT_TRUE(panel_->Conduit().IsEnabled());
    EXPECT_EQ(precision ? 1 : 0, panel_->Conduit().precision);

    // The run ends holding a preview.
    ASSERT_EQ(host::Get::object, RunPick(AfterSquare({Click(IDC_SHOW_PREVIEW)})));
    EXPECT_EQ(4u, List().size());
    ASSERT_NE(nullptr, panel_->Conduit().preview_brep);

    panel_->StopPickingRun();
    EXPECT_FALSE(panel_->IsRunning());
    EXPECT_TRUE(List().empty());
    for (const auto& [id, enabled] : ControlStates()) EXPECT_FALSE(enabled) << id;
    EXPECT_FALSE(panel_->Conduit().IsEnabled());
    EXPECT_EQ(nullptr, panel_->Conduit().preview_brep);
    EXPECT_EQ(nullptr, panel_->Conduit().document);
    EXPECT_EQ(0, panel_->Session().surface_id);
    VK_BSURF_DATA_s data{};
    // The kernel no longer knowing the id shows that the surface itself was freed, not just
    // forgotten by the session.
    EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_get_bsurf(surface, &data));
  }
}

TEST_F(PickingRun, AStartOverALeftoverSessionFreesItsSurfaceFirst) {
  Start();
  const int32_t leftover = panel_->Session().surface_id;
  ASSERT_NE(0, leftover);
  Start();
  EXPECT_NE(0, panel_->Session().surface_id);
  const auto frees = CallsOf(KernelFunction::VK_free_v_object);
  // One free against two creations: the leftover goes, and the second run's surface must still be
  // there. Comparing the id guards against freeing the new one by mistake.
  ASSERT_EQ(1u, frees.size());
  EXPECT_EQ(leftover, frees[0]->arguments["id"].integer());
  EXPECT_EQ(2u, CallsOf(KernelFunction::VK_create_vsurf_without_init_para).size());
}

TEST_F(PickingRun, AStartOverALiveRunBeginsFromNothing) {
  Start();
  ASSERT_EQ(host::Get::object, RunPick({Pick("curve", curve_), Pick("point", point_)}));
  ASSERT_EQ(2u, List().size());
  // No stop comes between, so this Start itself has to drop the two listed picks.
  Start();
  EXPECT_TRUE(List().empty());
  ASSERT_EQ(host::Get::object, RunPick({Pick("square edge 0", square_, Edge(0))}));
  // The name shows that numbering restarts too: had the first run's curve still counted, this edge
  // would be Curve1. The empty removal log then shows that the two dropped picks were not
  // withdrawn from the kernel one by one.
  EXPECT_EQ((ListTexts{L"Curve0   G0   Boundary"}), List());
  EXPECT_TRUE(CallsOf(KernelFunction::VK_remove_constraint).empty());
}

TEST_F(PickingRun, PicksAreNamedAndListedAndARepickComesBackLast) {
  Start();
  // The list is noted from inside the script, since its states between the picks are gone by the
  // time RunPick returns.
  std::vector<ListTexts> seen;
  ASSERT_EQ(host::Get::object,
            RunPick({Pick("curve", curve_), Pick("point", point_), Pick("square edge 0", square_, Edge(0)),
                     NoteList(seen), Deselect("point", point_), NoteList(seen), Pick("point", point_),
                     NoteList(seen)}));
  ASSERT_EQ(3u, seen.size());
  // Curves and points are numbered separately and an edge counts as a curve: curve, point, edge
  // become Curve0, Point0, Curve1. A deselected pick gives up its place but not its name, so the
  // point returns as Point0 behind Curve1, at index 2, and is the selected item.
  EXPECT_EQ((ListTexts{L"Curve0   G0   Boundary", L"Point0   G0   Boundary", L"Curve1   G0   Boundary"}), seen[0]);
  EXPECT_EQ((ListTexts{L"Curve0   G0   Boundary", L"Curve1   G0   Boundary"}), seen[1]);
  EXPECT_EQ((ListTexts{L"Curve0   G0   Boundary", L"Curve1   G0   Boundary", L"Point0   G0   Boundary"}), seen[2]);
  EXPECT_EQ(2, Selected());
}

TEST_F(PickingRun, CurvatureTickedBeforeTheFirstPickIsCappedByWhatThePickAllows) {
  struct Case {
    const char* name;
    const host::Object* object;
    geo::ComponentIndex component;
    const wchar_t* expected;
  };
  // Curvature asks for G2 and each pick gets the lower of that and its own limit: the naked edge
  // reaches G2, the corner of one face stops at G1, and the shared vertex and the free curve stay
  // at G0.
  const Case cases[] = {
      {"naked edge", square_, Edge(0), L"Curve0   G2   Boundary"},
      {"corner vertex of one face", square_, Vertex(0), L"Point0   G1   Boundary"},
      {"vertex of two faces and three edges", two_faces_, Vertex(0), L"Point0   G0   Boundary"},
      {"free curve", curve_, geo::ComponentIndex(), L"Curve0   G0   Boundary"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own run, so the names start again at 0 and a single item is expected.
    Start();
    std::vector<ListTexts> seen;
    ASSERT_EQ(host::Get::object,
              RunPick({Click(IDC_CURVATURE), Pick(c.name, c.object, c.component), NoteList(seen)}));
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(ListTexts{c.expected}, seen[0]);
    panel_->StopPickingRun();
  }
}

TEST_F(PickingRun, DeselectingWithdrawsTheKernelConstraintAndSelectsTheLastItem) {
  Start();
  // These mark positions in the kernel's call log. CallsOf with a mark counts only calls from
  // there on, which ties each removal to the deselection that caused it.
  std::size_t before_curve = 0, before_point = 0;
  std::vector<LRESULT> selected;
  ASSERT_EQ(host::Get::object,
            RunPick({Pick("curve", curve_), Pick("point", point_), Pick("square edge 0", square_, Edge(0)),
                     // A preview sends the constraints.
                     Click(IDC_SHOW_PREVIEW),
                     Perform("mark", [&] { before_curve = seam::Calls().size(); }), Deselect("curve", curve_),
                     Perform("mark", [&] {
                       selected.push_back(Selected());
                       before_point = seam::Calls().size();
                     }),
                     Deselect("point", point_), Perform("note", [&] { selected.push_back(Selected()); })}));

  const auto added = CallsOf(KernelFunction::VK_add_curve_cst);
  // The free curve and the edge each get a constraint of their own, in pick order, so added[0]
  // belongs to the free curve. The point goes into a multi-point constraint instead.
  ASSERT_EQ(2u, added.size());
  const auto removed = CallsOf(KernelFunction::VK_remove_constraint, before_curve);
  ASSERT_EQ(1u, removed.size());
  EXPECT_EQ(added[0]->outputs["out_id"].integer(), removed[0]->arguments["cst_id"].integer());
  // The count since the first mark equals the count since the second, so no point was removed
  // between them: deselecting the curve left the point constraint alone.
  EXPECT_TRUE(CallsOf(KernelFunction::VK_remove_pt_from_multi_pt_cst, before_curve).size() ==
              CallsOf(KernelFunction::VK_remove_pt_from_multi_pt_cst, before_point).size());

  const auto created = CallsOf(KernelFunction::VK_create_multi_pt_cst);
  ASSERT_EQ(1u, created.size());
  const auto points_removed = CallsOf(KernelFunction::VK_remove_pt_from_multi_pt_cst, before_point);
  ASSERT_EQ(1u, points_removed.size());
  EXPECT_EQ(created[0]->outputs["out_id"].integer(), points_removed[0]->arguments["multi_id"].integer());
  const host::LoggedValue& xyz = points_removed[0]->arguments["xyz"];
  // A point is withdrawn by the constraint's id together with its coordinates, so both have to
  // match what was picked. The constraint as a whole stays, which is why no VK_remove_constraint
  // may follow the second mark.
  EXPECT_EQ((std::vector<double>{5, 5, 3}), (std::vector<double>{xyz[0].real(), xyz[1].real(), xyz[2].real()}));
  EXPECT_TRUE(CallsOf(KernelFunction::VK_remove_constraint, before_point).empty());

  // After the curve goes, Point0 and Curve1 remain and the last index is 1; after the point goes,
  // only Curve1 is left, at index 0.
  EXPECT_EQ((std::vector<LRESULT>{1, 0}), selected);
  EXPECT_EQ((ListTexts{L"Curve1   G0   Boundary"}), List());
}

TEST_F(PickingRun, CurvatureAppliedToAllRaisesOnlyTheNakedEdge) {
  Start();
  std::vector<ListTexts> seen;
  ASSERT_EQ(host::Get::object,
            RunPick({Pick("curve", curve_), Pick("point", point_), Pick("square edge 0", square_, Edge(0)),
                     Click(IDC_APPLY_TO_ALL), SelectItem(2), Click(IDC_CURVATURE), NoteList(seen)}));
  ASSERT_EQ(1u, seen.size());
  // Applying to all does not lift the limits of the single picks: the free curve and the point
  // remain at G0 while the edge, item 2, takes G2. The selection does not move, and the box stays
  // ticked because the selected item did reach G2.
  EXPECT_EQ((ListTexts{L"Curve0   G0   Boundary", L"Point0   G0   Boundary", L"Curve1   G2   Boundary"}), seen[0]);
  EXPECT_EQ(2, Selected());
  EXPECT_TRUE(Checked(IDC_CURVATURE));
}

TEST_F(PickingRun, ApplyToAllBeforeARepicksNoticeLeavesItsListingToTheNotice) {
  Start();
  // Declared outside the script so that one step can create it and a later one destroy it. If the
  // script ends early, leaving the test still puts the hook back.
  std::unique_ptr<HeldNotices> held;
  std::vector<ListTexts> seen;
  // Curvature goes first to the selected edge 1, then to all.
  ASSERT_EQ(host::Get::object,
            RunPick({Pick("square edge 1", square_, Edge(1)), Pick("square edge 0", square_, Edge(0)),
                     Deselect("square edge 0", square_, Edge(0)),
                     Perform("hold the notices", [&held] { held = std::make_unique<HeldNotices>(); }),
                     Pick("square edge 0", square_, Edge(0)), Click(IDC_CURVATURE), Click(IDC_APPLY_TO_ALL),
                     NoteList(seen), Perform("deliver the notices", [&held] { held.reset(); }),
                     NoteList(seen)}));
  ASSERT_EQ(2u, seen.size());
  // Names follow pick order, not edge numbers: Curve0 is edge 1 and Curve1 is edge 0. While its
  // notice is held, edge 0 is missing from the list even though apply to all has run; once
  // delivered, the notice lists it, already at G2. An entry made by the click as well would show
  // here as a second line, or twice in the next check.
  EXPECT_EQ((ListTexts{L"Curve0   G2   Boundary"}), seen[0]);
  EXPECT_EQ((ListTexts{L"Curve0   G2   Boundary", L"Curve1   G2   Boundary"}), seen[1]);
}

TEST_F(PickingRun, TwoRedrawsWithAnUnchangedCountPostOneNotice) {
  // Picked before the run, so that only the redraws below can notice.
  ASSERT_EQ(host::Get::object, RunPick({Pick("curve", curve_), Pick("point", point_)}));
  Start();
  host::driver::PumpMessages();
  // The queue must be empty here, or the count below would include messages left by Start.
  ASSERT_EQ(0, host::driver::QueuedMessageCount());
  view_->Redraw();
  view_->Redraw();
  // The first redraw finds two picks and posts; the second finds the same number, already
  // remembered as the last pick count, and stays silent.
  EXPECT_EQ(1, host::driver::QueuedMessageCount());
  EXPECT_EQ(2, panel_->LastPickCount());
  host::driver::PumpMessages();
  EXPECT_EQ((ListTexts{L"Curve0   G0   Boundary", L"Point0   G0   Boundary"}), List());
  // Delivering the notice does not reset the remembered count: it is still 2, so another redraw
  // posts nothing.
  view_->Redraw();
  EXPECT_EQ(0, host::driver::QueuedMessageCount());
}

TEST_F(PickingRun, TheNoticeActsOnlyDuringARunWithItsOwnParameters) {
  ASSERT_EQ(host::Get::object, RunPick({Pick("curve", curve_)}));
  Start();
  struct Case {
    WPARAM wparam;
    LPARAM lparam;
    std::size_t items;
  };
  // The pair that is accepted comes last, because it fills the list and the items would spoil the
  // empty checks of the other two.
  for (const Case& c : {Case{2001, 1, 0}, Case{2000, 0, 0}, Case{2000, 1, 1}}) {
    // The answer is 1 whether the notice is acted on or ignored, so only the list tells the cases
    // apart.
    EXPECT_EQ(1, SendMessageW(window_, WM_PICKS_UPDATED, c.wparam, c.lparam));
    EXPECT_EQ(c.items, List().size()) << c.wparam << " " << c.lparam;
  }
  panel_->StopPickingRun();
  EXPECT_EQ(1, SendMessageW(window_, WM_PICKS_UPDATED, 2000, 1));
  EXPECT_TRUE(List().empty());
}

TEST_F(PickingRun, HidingTheDockBarEndsTheRunAndThePickOnlyWithTheMainWindowActive) {
  struct Case {
    const char* name;
    bool main_window_active;  // and so the run and the pick end
    host::Get::result result;
    std::vector<std::string> unused_actions;
    std::size_t items;
  };
  const Case cases[] = {{"main window active", true, host::Get::cancel, {"pick(point)", "enter"}, 0},
                        {"another window active", false, host::Get::object, {}, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pass before has hidden the tab, so each pass shows it again before starting.
    ASSERT_TRUE(host::driver::ShowDockBarTab(kTab));
    Start();
    // The two cases differ only in which window is active at the moment of hiding. The main window
    // is made active again straight after, so the rest of the script runs alike in both.
    const HWND active = c.main_window_active ? host::driver::MainWindow() : window_;
    const host::UserAction hide = Perform("hide the dock bar", [active] {
      SetActiveWindow(active);
      host::driver::HideDockBarTab(kTab);
      SetActiveWindow(host::driver::MainWindow());
    });
    PostedMessages posted;
    EXPECT_EQ(c.result, RunPick({Pick("curve", curve_), hide, Pick("point", point_)}));
    // The pick is ended by one Escape posted to the active view. The script then stops short,
    // leaving the point pick and the closing enter unused; in the other case no Escape is posted
    // and both picks are listed.
    const std::vector<Posted> escapes =
        c.main_window_active ? std::vector<Posted>{EscapeToActiveView()} : std::vector<Posted>();
    EXPECT_EQ(escapes, posted.Escapes());
    EXPECT_EQ(c.unused_actions, host::TheUser().UnusedActions());
    EXPECT_EQ(!c.main_window_active, panel_->IsRunning());
    EXPECT_EQ(!c.main_window_active, panel_->Session().surface_id != 0);
    EXPECT_EQ(c.items, List().size());
    if (panel_->IsRunning()) panel_->StopPickingRun();
  }
}

TEST_F(PickingRun, TheResultJoinsTheDocumentOrIsDeletedWhenRefused) {
  Start();
  const int objects = doc_.ObjectCount();
  doc_.SetRefuseAdds(true);
  // release() gives the face away with the call, so the test must not touch or delete it
  // afterwards, whatever the answer.
  EXPECT_FALSE(AddResultToDocument(*panel_, NewSquareFace().release()));
  EXPECT_EQ(objects, doc_.ObjectCount());
  doc_.SetRefuseAdds(false);
  EXPECT_TRUE(AddResultToDocument(*panel_, NewSquareFace().release()));
  ASSERT_EQ(objects + 1, doc_.ObjectCount());
  EXPECT_EQ(geo::brep_object, doc_.Objects().back()->ObjectType());
  // A missing result is refused like a rejected one, and none of the three calls ends the run.
  EXPECT_FALSE(AddResultToDocument(*panel_, nullptr));
  EXPECT_TRUE(panel_->IsRunning());
}

TEST_F(PickingRun, TheLabelOfTheSelectedPickShowsItsContinuityAndRole) {
  Start();
  ASSERT_EQ(host::Get::object, RunPick({Pick("square edge 0", square_, Edge(0)), Click(IDC_CURVATURE)}));
  // The label leaves out the item's name: the list would show this pick as Curve0 with G2 and
  // Boundary.
  EXPECT_EQ(L"G2 Boundary", panel_->Conduit().label_text.Std());
  const geo::Point3d& anchor = panel_->Conduit().label_point;
  EXPECT_EQ((std::vector<double>{5, 0, 0}), (std::vector<double>{anchor.x, anchor.y, anchor.z}));
}

}  // namespace

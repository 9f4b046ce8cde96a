// The panel's keys and buttons during and outside a picking run, Create
// over the real kernel (the result added, the document refusing it, the
// preview taken as it is, edited points sent again), the warnings and
// failures of a preview over the fake kernel, the sliders and the UV flow,
// and Help finding the help file beside the module.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "app/event_log.h"
#include "panel_strings.h"
#include "pelkor/pelkor_kernel.h"
#include "picking_run_fixture.h"
#include "result_fixtures.h"

namespace {

using picking_run::CallsOf;
using picking_run::kSquareCorners;
using picking_run::ListTexts;
using picking_run::Posted;
using picking_run::PostedMessages;
using user_actions::Pick;
using host::KernelFunction;
namespace seam = host::kernel_seam;

// The messages queued now, as they are delivered.
std::vector<Posted> DeliverQueued() {
  // The recorder must exist before the pump runs, because it only collects what is delivered while
  // it lives. What is returned is therefore just the messages that were waiting at the call.
  PostedMessages posted;
  host::driver::PumpMessages();
  return posted.seen;
}

const std::wstring kSolveFailed = panel_strings::Text(IDS_SOLVE_FAILED);

// What the warnings of bits print: the positional one, then the tangential.
std::wstring WarningsText(int32_t bits) {
  // The order is part of what is tested, since callers compare the whole command line. Bits 3 give
  // the positional text directly followed by the tangential one, and bits 0 give an empty text.
  std::wstring text;
  if ((bits & VK_WARNING_POSITION) != 0) text += panel_strings::Text(IDS_POSITION_WARNING);
  if ((bits & VK_WARNING_TANGENT) != 0) text += panel_strings::Text(IDS_TANGENT_WARNING);
  return text;
}

// Runs the panel against a document holding the square's four lines, with the logs emptied for
// each test. PanelPreview builds on it and swaps in the fake kernel.
class PanelHandlers : public picking_run::Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    AddSquareOfLines();
    // The logs are cleared last, after the fixture and the square are in place, so that nothing
    // logged by the setup counts in tests that expect an empty log or exactly one entry.
    host::ClearEventLog();
    host::driver::ClearHostLog();
    host::driver::ClearShellExecuteLog();
  }

  // A key-up over control (the panel itself for 0) as the pump hands it to
  // the panel's pre-translation; what that answered.
  BOOL PreTranslateKeyUp(int control, WPARAM key) {
    // The message is built by hand and never queued, so the result is the panel's own answer: TRUE
    // when it consumed the key, FALSE when the key should go on to normal dispatch.
    MSG message{control != 0 ? GetDlgItem(window_, control) : window_, WM_KEYUP, key, 0};
    return panel_->PreTranslateMessage(&message);
  }

  static std::size_t BaseKeyHandlings() {
    // Counts from the last ClearEventLog, so a test that wants the effect of a single key must
    // clear the log just before sending it.
    return host::EventsNamed("TabbedDockBarDialog::PreTranslateMessage").size();
  }

  std::wstring CommandLine() const { return host::driver::CommandLineText(); }
};

TEST_F(PanelHandlers, OutsideARunEnterGoesToTheBaseAndCreatesNothing) {
  const int objects = doc_.ObjectCount();
  EXPECT_EQ(FALSE, PreTranslateKeyUp(0, VK_RETURN));
  const std::vector<host::Event> seen = host::EventsNamed("TabbedDockBarDialog::PreTranslateMessage");
  ASSERT_EQ(1u, seen.size());
  // 257 is WM_KEYUP and 13 is VK_RETURN: the base class got the key unchanged, and its FALSE is
  // what the panel returned.
  EXPECT_EQ("message 257, wparam 13: FALSE", seen[0].arguments);
  EXPECT_TRUE(CallsOf(KernelFunction::VK_generate_solution).empty());
  // An empty queue also shows that no Escape was posted, which is how the panel would end a pick.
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
    // The command line, the event log and the call mark are all taken after the pick, so the
    // checks below see only what the key caused.
    host::driver::ClearCommandLine();
    host::ClearEventLog();
    const std::size_t before = seam::Calls().size();

    EXPECT_EQ(TRUE, PreTranslateKeyUp(c.control, c.key));
    // During a run the panel consumes these keys itself. If the base class saw them too, one
    // key-up could be handled twice.
    EXPECT_EQ(0u, BaseKeyHandlings());
    EXPECT_EQ(c.creates ? 1u : 0u, CallsOf(KernelFunction::VK_generate_solution, before).size());
    EXPECT_EQ(c.creates ? kSolveFailed : L"", CommandLine());
    const std::vector<Posted> posted = DeliverQueued();
    // A failed Create posts nothing, so the user can go on picking. Escape only posts the key to
    // the view and leaves the command to react to it.
    EXPECT_EQ(c.creates ? std::vector<Posted>{} : std::vector<Posted>{EscapeToActiveView()}, posted);
    EXPECT_TRUE(panel_->IsRunning());
    panel_->StopPickingRun();
  }
}

TEST_F(PanelHandlers, CancelPostsTheEscapeToTheActiveViewOrAsAThreadMessage) {
  Start();
  ASSERT_TRUE(host::driver::Click(GetDlgItem(window_, IDC_CANCEL)));
  EXPECT_EQ(std::vector<Posted>{EscapeToActiveView()}, DeliverQueued());

  // With no active view there is no window to post to, so the second click has to take the other
  // route.
  host::TheApp().SetActiveView(nullptr);
  ASSERT_TRUE(host::driver::Click(GetDlgItem(window_, IDC_CANCEL)));
  EXPECT_EQ(0, host::driver::QueuedMessageCount());
  // 0x101 is WM_KEYUP and 27 is VK_ESCAPE. A thread message belongs to no window, so it appears in
  // the host's log and not among the queued messages counted above.
  EXPECT_EQ(std::vector<std::string>{"thread message 0x101 (wparam 27, lparam 0)"}, host::driver::HostLog());
  EXPECT_TRUE(panel_->IsRunning());
}

TEST_F(PanelHandlers, CancelEndsTheCommandsPickButNotTheRun) {
  Start();
  // Cancel comes between two picks to show where the pick stops: the point is taken, while the
  // curve and the closing enter that RunPick appends are left over.
  EXPECT_EQ(host::Get::cancel, RunPick({Pick("point", point_), Click(IDC_CANCEL), Pick("curve", curve_)}));
  EXPECT_EQ((std::vector<std::string>{"pick(curve)", "enter"}), host::TheUser().UnusedActions());
  // The command stops the run once its pick has returned.
  EXPECT_TRUE(panel_->IsRunning());
  // The point picked before Cancel stays listed, because the list belongs to the run and the run
  // is still open.
  EXPECT_EQ(1u, List().size());
}

TEST_F(PanelHandlers, CreateWithNothingPickedEndsThePickAndAddsNothing) {
  Start();
  const int objects = doc_.ObjectCount();
  // Declared before RunPick so that it is listening while the pick pumps its messages. Created
  // afterwards it would have missed the Escape.
  PostedMessages posted;
  // With no input, Create behaves like Cancel: it posts the Escape without calling the solver and
  // without printing a failure.
  EXPECT_EQ(host::Get::cancel, RunPick({Click(IDC_CREATE), Pick("curve", curve_)}));
  EXPECT_EQ(std::vector<Posted>{EscapeToActiveView()}, posted.Escapes());
  EXPECT_EQ((std::vector<std::string>{"pick(curve)", "enter"}), host::TheUser().UnusedActions());
  EXPECT_EQ(objects, doc_.ObjectCount());
  EXPECT_TRUE(CallsOf(KernelFunction::VK_generate_solution).empty());
  EXPECT_EQ(L"", CommandLine());
}

TEST_F(PanelHandlers, CreateOnASquareOfLinesAddsOneValidFaceAndEndsThePick) {
  // The user's Create: the button, or a key-up through the pump.
  const auto key_up = [this](int control, WPARAM key) {
    const HWND target = GetDlgItem(window_, control);
    // The target and key are captured by value because the action runs later, inside RunPick, when
    // this lambda's own parameters and locals are gone.
    return Perform("key-up " + std::to_string(key), [target, key] { host::driver::KeyUp(target, key); });
  };
  const std::pair<const char*, host::UserAction> creates[] = {
      {"Create button", Click(IDC_CREATE)},
      {"Enter in the list", key_up(IDC_CONSTRAINT_LIST, VK_RETURN)},
      {"Space on a check box", key_up(IDC_TRIM, VK_SPACE)},
  };
  for (const auto& [name, create] : creates) {
    SCOPED_TRACE(name);
    Start();
    // Counted anew for each case, since the face added by the previous case stays in the document.
    const int objects = doc_.ObjectCount();
    host::driver::ClearCommandLine();
    PostedMessages posted;
    // The pick returns cancel even though Create succeeded: after adding the face the panel ends
    // the pick with the same Escape that Cancel uses. The object count below tells the two apart.
    EXPECT_EQ(host::Get::cancel, RunPick(AfterSquare({create, Pick("curve", curve_)})));
    EXPECT_EQ(std::vector<Posted>{EscapeToActiveView()}, posted.Escapes());
    EXPECT_EQ((std::vector<std::string>{"pick(curve)", "enter"}), host::TheUser().UnusedActions());
    // The command stops the run once its pick has returned.
    EXPECT_TRUE(panel_->IsRunning());

    ASSERT_EQ(objects + 1, doc_.ObjectCount());
    picking_run::ExpectFaceOverSquare(doc_.Objects().back());
    // Only the failure text is ruled out, not every text, because the real kernel may have set
    // warning bits whose messages are printed on success as well.
    EXPECT_EQ(std::wstring::npos, CommandLine().find(kSolveFailed));
    // Each case opens its own run, so this one has to be stopped before the loop reaches Start
    // again.
    panel_->StopPickingRun();
  }
}

TEST_F(PanelHandlers, CreateRefusedByTheDocumentReportsOnceAndKeepsTheRunAndPicks) {
  Start();
  const int objects = doc_.ObjectCount();
  // Refusing adds leaves the solve itself intact, so the failure arises only when the finished
  // surface is handed to the document.
  doc_.SetRefuseAdds(true);
  std::vector<ListTexts> seen;
  // The result is object, not cancel: a refused add posts no Escape, so the pick runs on to its
  // closing enter. The list is noted straight after Create to be compared with the list at the
  // end.
  EXPECT_EQ(host::Get::object, RunPick(AfterSquare({Click(IDC_CREATE), NoteList(seen)})));
  EXPECT_EQ(1u, CallsOf(KernelFunction::VK_generate_solution).size());
  int32_t bits = 0;
  // The real kernel decides which warnings apply, so the expected text is built from the bits it
  // reports. The surface can still be asked because the run, and the session with it, is open.
  ASSERT_EQ(VK_STATUS_OK, VK_get_warning_message(panel_->Session().surface_id, &bits));
  EXPECT_EQ(WarningsText(bits) + kSolveFailed, CommandLine());
  EXPECT_EQ(objects, doc_.ObjectCount());
  EXPECT_TRUE(panel_->IsRunning());
  EXPECT_EQ(4, pick_.ObjectCount());
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(4u, seen[0].size());
  EXPECT_EQ(seen[0], List());
}

TEST_F(PanelHandlers, CreateAfterAPreviewAddsThatPreviewWithoutSolvingAgain) {
  // With history the document would add a copy: without it the very
  // preview shows.
  host::TheHistoryManager()->SetRecordNextCommand(false);
  Start();
  const geo::Brep* preview = nullptr;
  std::size_t solves = 0;
  // The preview's address and the solve count are noted between the two clicks, since Create takes
  // the preview out of the conduit and the pointer could not be read there afterwards.
  EXPECT_EQ(host::Get::cancel, RunPick(AfterSquare({Click(IDC_SHOW_PREVIEW), Perform("note the preview", [&] {
                                                      preview = panel_->Conduit().preview_brep;
                                                      solves = CallsOf(KernelFunction::VK_generate_solution).size();
                                                    }),
                                                    Click(IDC_CREATE)})));
  ASSERT_NE(nullptr, preview);
  EXPECT_EQ(1u, solves);
  EXPECT_EQ(solves, CallsOf(KernelFunction::VK_generate_solution).size());
  const host::BrepObject* added = host::BrepObject::Cast(doc_.Objects().back());
  ASSERT_NE(nullptr, added);
  // The same address shows that the brep itself was handed over. The conduit must then let go of
  // it, as checked next, or two owners would hold one brep.
  EXPECT_EQ(preview, added->Brep());
  EXPECT_EQ(nullptr, panel_->Conduit().preview_brep);
  EXPECT_EQ(L"", CommandLine());
}

TEST_F(PanelHandlers, CreateAfterAPointWasEditedSendsEveryPointAgain) {
  Start();
  std::size_t before = 0;
  // The point is the fifth item; unticking its boundary sends it again.
  EXPECT_EQ(host::Get::cancel,
            RunPick(AfterSquare({Pick("point", point_), Click(IDC_SHOW_PREVIEW), SelectItem(4),
                                 Click(IDC_BOUNDARY),
                                 Perform("mark", [&] { before = seam::Calls().size(); }), Click(IDC_CREATE)})));
  // Index 4 follows the four sides at 0 to 3. The label changes to Internal because its boundary
  // box was unticked.
  EXPECT_EQ(L"Point0   G0   Internal", List().at(4));
  // Searched over the whole log, not from the mark: the multi-point constraint is created once,
  // for the preview, and Create reuses it.
  const auto multi = CallsOf(KernelFunction::VK_create_multi_pt_cst);
  ASSERT_EQ(1u, multi.size());
  const auto emptied = CallsOf(KernelFunction::VK_remove_all_from_multi_pt_cst, before);
  ASSERT_EQ(1u, emptied.size());
  // The id handed out at creation must be the one emptied. Emptying before sending matters because
  // the points would otherwise be added to those already held.
  EXPECT_EQ(multi[0]->outputs["out_id"].integer(), emptied[0]->arguments["multi_id"].integer());
  EXPECT_EQ(1u, CallsOf(KernelFunction::VK_add_pt_position_set_cst, before).size());
  EXPECT_EQ(1u, CallsOf(KernelFunction::VK_generate_solution, before).size());
  EXPECT_NE(nullptr, host::BrepObject::Cast(doc_.Objects().back()));
}

// The fake kernel answers: a bicubic surface, left untrimmed.
class PanelPreview : public PanelHandlers {
 protected:
  void SetUp() override {
    PanelHandlers::SetUp();
    // The fake is chosen before Start, so the run's kernel calls are answered from scripts.
    // Trimming is switched off as well, which means a case has to script only the surface and its
    // warnings.
    seam::SetMode(seam::Mode::fake);
    SetCheck(IDC_TRIM, false);
    Start();
  }
  void TearDown() override {
    // The base teardown goes first, so any kernel call it makes still meets the fake. The seam is
    // reset only after that.
    PanelHandlers::TearDown();
    seam::Reset();
  }

  // A fresh run for each case: no picks, no preview, "Show Preview"
  // unticked.
  void Restart(bool precision = true) {
    panel_->StopPickingRun();
    // Set while no run is open, so that the new run starts with this precision.
    SetCheck(IDC_SATISFY_PRECISION, precision);
    Start();
  }

  // Scripts the answers for one solve. A test calls it once for the first preview and once more
  // for each recomputation it expects.
  static void ScriptSolvedSurface(int32_t warning_bits) {
    result_fixtures::ScriptSurface(result_fixtures::TrimmedSceneSurface());
    ScriptWarnings(warning_bits);
  }
  static void ScriptWarnings(int32_t bits) {
    host::FakeAnswer answer;
    answer.warning_bits = bits;
    result_fixtures::Script(KernelFunction::VK_get_warning_message, answer, VK_STATUS_OK);
  }
};

TEST_F(PanelPreview, ASuccessfulPreviewPrintsTheWarningsItsBitsName) {
  struct Case {
    int32_t bits;
    std::wstring printed;
  };
  const std::wstring position = panel_strings::Text(IDS_POSITION_WARNING);
  const std::wstring tangent = panel_strings::Text(IDS_TANGENT_WARNING);
  // Bit 1 is the positional warning and bit 2 the tangential one, so 3 prints both in that order
  // and 0 prints nothing.
  const Case cases[] = {{3, position + tangent}, {1, position}, {2, tangent}, {0, L""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    Restart();
    ScriptSolvedSurface(c.bits);
    host::driver::ClearCommandLine();
    EXPECT_EQ(host::Get::object, RunPick({Pick("curve", curve_), Click(IDC_SHOW_PREVIEW)}));
    EXPECT_EQ(c.printed, CommandLine());
    EXPECT_NE(nullptr, panel_->Conduit().preview_brep);
    // Nothing left over means that the preview asked for the surface and its warnings exactly as
    // scripted.
    EXPECT_EQ(0, seam::UnusedScriptedAnswers());
  }
}

TEST_F(PanelPreview, AFailingSolveReportsOnceAndKeepsThePicksWithoutAPreview) {
  // Only the solve's status and the warnings are scripted, no surface: after a failed solve the
  // panel still reads the warnings, prints them first, and then reports the failure once.
  result_fixtures::Script(KernelFunction::VK_generate_solution, host::FakeAnswer(), 9);
  ScriptWarnings(3);
  host::driver::ClearCommandLine();
  EXPECT_EQ(host::Get::object, RunPick({Pick("curve", curve_), Click(IDC_SHOW_PREVIEW)}));
  EXPECT_EQ(WarningsText(3) + kSolveFailed, CommandLine());
  EXPECT_EQ(nullptr, panel_->Conduit().preview_brep);
  // The request for a preview outlives the failure, so the flag stays 1 while no brep is held.
  EXPECT_EQ(1, panel_->Conduit().show_preview);
  EXPECT_EQ(ListTexts{L"Curve0   G0   Boundary"}, List());
  EXPECT_EQ(1, pick_.ObjectCount());
  EXPECT_TRUE(panel_->IsRunning());
}

TEST_F(PanelPreview, SlidersRecomputeThePreviewOffTheirSnapshotsAndByPrecision) {
  struct Case {
    const char* name;
    int slider;
    // A pointer to member lets each row name the snapshot field its slider feeds, so one check at
    // the end of the loop serves all four sliders.
    int PanelOptionsSnapshot::*snapshot;
    bool precision;
    int position;  // -1: where it is
    bool from_slider;
    std::size_t solves;
  };
  // Without precision the G0 and G1 sliders are disabled, so their
  // messages come straight to the panel.
  const Case cases[] = {
      {"quality", IDC_QUALITY_SLIDER, &PanelOptionsSnapshot::quality, false, 2, true, 1},
      {"flatness", IDC_FLATNESS_SLIDER, &PanelOptionsSnapshot::flatness, false, 4, true, 1},
      {"quality where it is", IDC_QUALITY_SLIDER, &PanelOptionsSnapshot::quality, false, -1, true, 0},
      {"g0 without precision", IDC_G0_SLIDER, &PanelOptionsSnapshot::g0, false, 3, true, 0},
      {"g1 without precision", IDC_G1_SLIDER, &PanelOptionsSnapshot::g1, false, 2, true, 0},
      {"g0 with precision", IDC_G0_SLIDER, &PanelOptionsSnapshot::g0, true, 0, true, 1},
      {"g1 with precision", IDC_G1_SLIDER, &PanelOptionsSnapshot::g1, true, 1, true, 1},
      {"the panel's own bar", IDC_FLATNESS_SLIDER, &PanelOptionsSnapshot::flatness, false, 1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart(c.precision);
    ScriptSolvedSurface(0);
    // The second set is scripted only where a recomputation is expected. Otherwise it would be
    // left waiting when the next case starts.
    if (c.solves != 0) ScriptSolvedSurface(0);
    const HWND slider = GetDlgItem(window_, c.slider);
    // For -1 the slider's present position is read and sent back unchanged, which matches the
    // snapshot and so must not solve.
    const int position = c.position >= 0 ? c.position : static_cast<int>(SendMessageW(slider, TBM_GETPOS, 0, 0));
    const HWND window = window_;
    std::size_t before = 0;
    EXPECT_EQ(host::Get::object,
              RunPick({Pick("curve", curve_), Click(IDC_SHOW_PREVIEW),
                       Perform("mark", [&] { before = CallsOf(KernelFunction::VK_generate_solution).size(); }),
                       Perform("slide", [window, slider, position, &c] {
                         // TBM_SETPOS moves the thumb without telling the parent, so the scroll
                         // message has to be sent separately. Its lParam names the slider; 0
                         // stands for the window's own scroll bar.
                         SendMessageW(slider, TBM_SETPOS, TRUE, position);
                         SendMessageW(window, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, position),
                                      c.from_slider ? reinterpret_cast<LPARAM>(slider) : 0);
                       })}));
    EXPECT_EQ(c.solves, CallsOf(KernelFunction::VK_generate_solution).size() - before);
    EXPECT_NE(nullptr, panel_->Conduit().preview_brep);
    // The snapshot follows the slider even where nothing is solved: G0 moved to 3 without
    // precision gives 0 solves but a snapshot of 3. Only the message without a slider leaves the
    // snapshot alone, so there it must differ from the position sent.
    EXPECT_EQ(c.from_slider, position == panel_->OptionsSnapshot().*(c.snapshot));
  }
}

TEST_F(PanelPreview, CheckBoxesRecomputeOrRedrawTheHeldPreview) {
  struct Case {
    const char* name;
    int box;
    bool quad_ticked;
    std::size_t solves;
    int regens;
    int precision_after;  // also whether the G0 and G1 sliders are enabled
    int show_preview_after;
  };
  const Case cases[] = {
      {"trim", IDC_TRIM, false, 1, 1, 1, 1},
      // A surface optimised for four sides is never trimmed.
      {"trim with quad", IDC_TRIM, true, 0, 0, 1, 1},
      {"quad", IDC_QUAD_SIDED, false, 1, 1, 1, 1},
      {"precision", IDC_SATISFY_PRECISION, false, 1, 1, 0, 1},
      // The kept preview is hidden by a redraw, not dropped.
      {"show preview", IDC_SHOW_PREVIEW, false, 0, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    SetCheck(IDC_QUAD_SIDED, c.quad_ticked);
    ScriptSolvedSurface(0);
    if (c.solves != 0) ScriptSolvedSurface(0);
    std::size_t before = 0;
    int regens = 0;
    EXPECT_EQ(host::Get::object,
              RunPick({Pick("curve", curve_), Click(IDC_SHOW_PREVIEW), Perform("mark", [&] {
                         // Both counters are read after the first preview, so that its own solve
                         // and redraw are not charged to the box clicked next.
                         before = CallsOf(KernelFunction::VK_generate_solution).size();
                         regens = doc_.RegenCount();
                       }),
                       Click(c.box)}));
    EXPECT_EQ(c.solves, CallsOf(KernelFunction::VK_generate_solution).size() - before);
    // A recomputation redraws once. Hiding the preview also redraws once but without a solve,
    // while trim on a four-sided surface does neither.
    EXPECT_EQ(c.regens, doc_.RegenCount() - regens);
    EXPECT_NE(nullptr, panel_->Conduit().preview_brep);
    EXPECT_EQ(c.precision_after, panel_->Conduit().precision);
    for (int slider : {IDC_G0_SLIDER, IDC_G1_SLIDER})
      EXPECT_EQ(c.precision_after, IsWindowEnabled(GetDlgItem(window_, slider))) << slider;
    EXPECT_EQ(c.show_preview_after, panel_->Conduit().show_preview);
  }
}

// "Zebra Preview" stays disabled during runs, so a click changes nothing;
// its handler, reached all the same, copies the box into the conduit and
// redraws the shown preview without solving again.
TEST_F(PanelPreview, ZebraIsDisabledDuringRunsAndItsHandlerOnlyRedraws) {
  ScriptSolvedSurface(0);
  const HWND zebra = GetDlgItem(window_, IDC_ZEBRA_PREVIEW);
  std::size_t solves = 0;
  int regens = 0;
  // Starts at -1, a value the conduit's flag is not expected to hold, so a step that never ran
  // cannot pass for the expected 0.
  int zebra_after_click = -1;
  EXPECT_EQ(host::Get::object,
            RunPick({Pick("curve", curve_), Click(IDC_SHOW_PREVIEW), Perform("mark", [&] {
                       solves = CallsOf(KernelFunction::VK_generate_solution).size();
                       regens = doc_.RegenCount();
                     }),
                     Click(IDC_ZEBRA_PREVIEW), Perform("zebra after the click", [&] {
                       // Read between the click and the direct message, because the handler sets
                       // the flag to 1 and the effect of the click alone could not be seen later.
                       zebra_after_click = panel_->Conduit().zebra;
                       EXPECT_EQ(regens, doc_.RegenCount());
                       // BM_SETCHECK changes the box without notifying the parent. The WM_COMMAND
                       // sent next reaches the handler directly, although the disabled box would
                       // not send it.
                       SendMessageW(zebra, BM_SETCHECK, BST_CHECKED, 0);
                       SendMessageW(window_, WM_COMMAND, MAKEWPARAM(IDC_ZEBRA_PREVIEW, BN_CLICKED),
                                    reinterpret_cast<LPARAM>(zebra));
                     })}));
  EXPECT_FALSE(IsWindowEnabled(zebra));
  EXPECT_EQ(0, zebra_after_click);
  EXPECT_EQ(1, panel_->Conduit().zebra);
  EXPECT_EQ(regens + 1, doc_.RegenCount());
  EXPECT_EQ(solves, CallsOf(KernelFunction::VK_generate_solution).size());
  EXPECT_NE(nullptr, panel_->Conduit().preview_brep);
}

TEST_F(PanelPreview, AnotherUvFlowRecomputesOnlyWhereTheOpenBoundaryDiffers) {
  struct Case {
    int status;
    char difference;
    std::size_t solves;
  };
  // The third row reports a difference but with a failing status: the answer counts only when the
  // call succeeded, so nothing is recomputed.
  const Case cases[] = {{VK_STATUS_OK, 1, 1}, {VK_STATUS_OK, 0, 0}, {VK_STATUS_UNKNOWN_ID, 1, 0}};
  for (const Case& c : cases) {
    // The char is promoted to int in the sum, so the trace prints a number and not a control
    // character.
    SCOPED_TRACE(c.status * 10 + c.difference);
    Restart();
    ScriptSolvedSurface(0);
    if (c.solves != 0) ScriptSolvedSurface(0);
    host::FakeAnswer difference;
    difference.open_boundary_difference = c.difference;
    result_fixtures::Script(KernelFunction::VK_check_open_boundary_difference, difference, c.status);
    const HWND combo = GetDlgItem(window_, IDC_UV_FLOW);
    std::size_t before = 0;
    EXPECT_EQ(host::Get::object,
              RunPick({Pick("curve", curve_), Click(IDC_SHOW_PREVIEW),
                       Perform("mark", [&] { before = CallsOf(KernelFunction::VK_generate_solution).size(); }),
                       Perform("choose Natural", [combo] { host::driver::SelectItem(combo, 0); }),
                       Perform("choose Natural again", [combo] { host::driver::SelectItem(combo, 0); })}));
    EXPECT_EQ(c.solves, CallsOf(KernelFunction::VK_generate_solution).size() - before);
    // Natural is chosen twice but the kernel is asked once: the second choice equals the snapshot
    // and ends there. The snapshot takes the new flow even when the kernel's check fails.
    EXPECT_EQ(1u, CallsOf(KernelFunction::VK_check_open_boundary_difference).size());
    EXPECT_EQ(0, panel_->OptionsSnapshot().uv_flow);
  }
}

TEST_F(PanelHandlers, HelpOpensTheHelpFileBesideTheModuleRegisteredUnderItsBuiltName) {
  struct Case {
    const wchar_t* installed_as;
    std::vector<std::wstring> opened;
  };
  // The help file is looked up beside the module as long as the module has its built name.
  // Installed under another file name it is not found, and the click then opens nothing and prints
  // nothing.
  const Case cases[] = {
      {L"C:\\Tools\\Pelkor\\PelkorAddon.so",
       {L"ShellExecuteW(\"open\", \"C:\\Tools\\Pelkor\\PelkorHelp.chm\", null, null, 1)"}},
      {L"C:\\Tools\\Pelkor\\PelkorAddon3.so", {}},
  };
  Start();
  for (const Case& c : cases) {
    // Each wide character is narrowed on its own, which is enough for these plain ASCII paths.
    SCOPED_TRACE(std::string(c.installed_as, c.installed_as + std::wcslen(c.installed_as)));
    ASSERT_TRUE(host::driver::InstallModuleAs(module_, c.installed_as));
    // The log is emptied after the module is renamed, so each case compares only what its own
    // click opened.
    host::driver::ClearShellExecuteLog();
    ASSERT_TRUE(host::driver::Click(GetDlgItem(window_, IDC_HELP_BUTTON)));
    EXPECT_EQ(c.opened, host::driver::ShellExecuteLog());
    EXPECT_EQ(L"", CommandLine());
  }
}

}  // namespace

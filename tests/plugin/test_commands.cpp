// The plug-in's commands as the host runs them in a scripted session: the
// main command's set-up of its pick, a scripted run, a failed solve that
// picks again and the Escape that ends it, the square made into a surface,
// a run whose tab was hidden from another window, the replay of a created
// surface's history with and without a panel, and the help command.  The
// real kernel answers behind the spy.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "callback_fixtures.h"
#include "callback_tolerance.h"
#include "commands.h"
#include "driver.h"
#include "module_host.h"
#include "panel_strings.h"
#include "pelkor/pelkor_kernel.h"
#include "pelkor_dialog.h"
#include "picking_run_fixture.h"
#include "resources/pelkor_resource_ids.h"
#include "session/host_session.h"
#include "session/kernel_seam.h"
#include "solve_settings.h"

namespace {

using host::HostSession;
using host::UserAction;
namespace seam = host::kernel_seam;

const std::string kAddon = PELKOR_ADDON_MODULE;
const geo::Uuid kTab = geo::UuidFromString(kPelkorTabIdText);
// Text looks the id up in the constexpr table and gives an empty string for an id it lacks. The
// tests search printed text for this string, so the id must be in the table.
const std::wstring kSolveFailed = panel_strings::Text(IDS_SOLVE_FAILED);
using picking_run::kSquareCorners;
using picking_run::ListTexts;

// How often part occurs in text.
std::size_t Occurrences(const std::wstring& text, const std::wstring& part) {
  // Counts occurrences that do not overlap: "aa" in "aaa" is found at 0, the search resumes at 2,
  // and the answer is 1. part must not be empty, because the search moves on by part.size() and
  // would find an empty string at the same place without end.
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// Matches a whole log line exactly; a line that merely contains the text does not count.
bool HostLogHas(const std::string& line) {
  const std::vector<std::string>& log = host::driver::HostLog();
  return std::find(log.begin(), log.end(), line) != log.end();
}

// A session in a millimetre document with the module loaded: the square's
// sides L0..L3, a point P, a cubic C and the square face F.
class Commands : public testing::Test {
 protected:
  // A fatal failure in Begin returns from Begin alone, but because it happens during SetUp,
  // GoogleTest then skips the test body and still runs TearDown.
  void SetUp() override { Begin(); }

  void TearDown() override { End(); }

  // A new session; a table's case begins with one.
  void Begin() {
    // SetUp has already begun a session by the time a table's case calls this, so the old one is
    // taken down before the host is cleaned. On the first call session_ is null and the reset does
    // nothing.
    End();
    module_host::CleanHost();
    session_ = std::make_unique<HostSession>(geo::unit_system::millimeters);
    // The modulo closes the loop: L3 runs from corner 3, (0, 10, 0), back to corner 0, so
    // neighbouring sides share their end points exactly.
    for (int k = 0; k < 4; ++k)
      ASSERT_NE(nullptr, session_->AddCurve("L" + std::to_string(k),
                                            geo::LineCurve(kSquareCorners[k], kSquareCorners[(k + 1) % 4])));
    ASSERT_NE(nullptr, session_->AddPoint("P", geo::Point3d(5, 5, 3)));
    ASSERT_NE(nullptr, session_->AddCurve("C", geo::LineCurve(geo::Point3d(0, 20, 0), geo::Point3d(10, 20, 4))));
    ASSERT_NE(nullptr, session_->AddBrep("F", *callback_fixtures::NewSquareFace()));
  }

  // The session is destroyed first, while the kernel still runs and the spy is still in place;
  // then the kernel stops and the log is emptied. ReleaseModule keeps the same order. Calling this
  // twice in a row is harmless to session_, which is already null the second time.
  void End() {
    session_.reset();
    host::driver::ClearShellExecuteLog();
    VK_terminate_kernel();
    seam::Reset();
  }

  // Kept apart from Begin so that a case calls it once the session exists. A failed load shows the
  // command line's text in the test's message.
  void Load() { ASSERT_TRUE(session_->Load(kAddon)) << CommandLine(); }

  // The reference lasts until the next Begin or End, which destroys the session; a table's case
  // must not carry it, or objects of its document, into the next one.
  HostSession& S() { return *session_; }
  host::Doc& Doc() { return session_->Document(); }

  // The host's panel, made by the module from its class; null before the
  // module registers it.
  static CPelkorDialog* Panel() { return static_cast<CPelkorDialog*>(host::TabbedDockBarDialog::PanelOf(kTab)); }

  static std::wstring CommandLine() { return host::driver::CommandLineText(); }

  ListTexts List() const {
    return picking_run::ListBoxTexts(GetDlgItem(session_->PanelWindow(), IDC_CONSTRAINT_LIST));
  }

  // The ids of the panel's controls that are enabled.
  std::vector<int> EnabledControls() const {
    std::vector<int> enabled;
    const HWND panel = session_->PanelWindow();
    // Walks the panel's direct children only, sibling by sibling. The cast to short turns a 16-bit
    // id of 65535 into -1, the value of IDC_STATIC, so such ids compare as the resource header
    // writes them.
    for (HWND child = GetWindow(panel, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
      if (IsWindowEnabled(child)) enabled.push_back(static_cast<short>(GetDlgCtrlID(child)));
    return enabled;
  }

  // A look in the middle of the script that cannot fail.
  UserAction Note(const std::string& label, std::function<void()> note) const {
    // Adapts a plain function to the form Check takes, which reports success by its result.
    // Answering true lets the script go on, so a note stores what it saw and the test judges it
    // later. Locals captured by reference must live until RunCommand returns.
    return session_->Check(label, [note](std::string&) {
      note();
      return true;
    });
  }

  // The picks of the square's four sides.
  std::vector<UserAction> PickSquare() const {
    // Picks in the order L0 to L3, round the loop. The sides are found by the names Begin gave
    // them.
    std::vector<UserAction> picks;
    for (int k = 0; k < 4; ++k) picks.push_back(session_->Pick("L" + std::to_string(k)));
    return picks;
  }

  // Adds the square face again as the output of the main command, with a
  // record of version referencing the object named input.
  const host::Object* AddRecordedOutput(const std::string& input, int version) {
    // The record must belong to the command the module registered, so this finds nothing, and
    // answers null, until Load has succeeded.
    host::Command* command = host::FindCommand(L"Pelkor");
    if (command == nullptr) return nullptr;
    host::History history(*command);
    const host::ObjRef ref(S().Named(input));
    // Only value 0, the input, and the version are written. The strings under 1 and 2 that
    // AddSquaresRecordedOutput adds are left out, so the record ties the output to its input but
    // does not carry what a rebuild needs.
    if (!history.SetObjRefValues(0, 1, &ref) || !history.SetHistoryVersion(version)) return nullptr;
    const host::Object* output = Doc().AddBrepObject(*callback_fixtures::NewSquareFace(), nullptr, &history);
    // Null also when the name is refused, although the face is in the document by then; callers
    // check the result before going on.
    return S().Name("output", output) ? output : nullptr;
  }

  // Adds the square face as the output of the main command with the record
  // a run on the square's four sides writes with the default options: a
  // record the replay rebuilds.
  const host::Object* AddSquaresRecordedOutput() {
    host::Command* command = host::FindCommand(L"Pelkor");
    if (command == nullptr) return nullptr;
    host::History history(*command);
    // The references go in as one array under value 0, in the order of the sides, L0 to L3.
    std::vector<host::ObjRef> refs;
    for (int k = 0; k < 4; ++k) refs.emplace_back(S().Named("L" + std::to_string(k)));
    // The writes stop at the first refusal, and the document is left untouched in that case.
    // Version 300 is the highest that the replay tests below see accepted; 301 is turned away.
    if (!history.SetObjRefValues(0, 4, refs.data()) || !history.SetStringValue(1, L"0 1 0 1 0 1 0 1") ||
        !history.SetStringValue(2, L"1 0 1 1 1 0 0 2") || !history.SetHistoryVersion(300))
      return nullptr;
    const host::Object* output = Doc().AddBrepObject(*callback_fixtures::NewSquareFace(), nullptr, &history);
    return S().Name("output", output) ? output : nullptr;
  }

  std::unique_ptr<HostSession> session_;
};

// The object a direct call of the command's replay answers, which the
// caller owns.
std::unique_ptr<const host::Object> Replayed(host::Command& command, const host::HistoryRecord& record) {
  // Calls the command directly instead of changing an input, so the document keeps its recorded
  // output and the same record can be replayed again. Null means that nothing was rebuilt.
  return std::unique_ptr<const host::Object>(command.ReplayHistory(record));
}

TEST_F(Commands, AnInteractiveRunOpensTheTabStartsTheRunAndSetsUpThePick) {
  Load();
  // Empties the log after loading, so the lines checked below come from this run.
  host::driver::ClearHostLog();
  bool running = false, visible = false;
  host::GetObject* pick = nullptr;
  int picked = 0;
  // The script is only queued here; its actions are performed while RunCommand waits in the pick.
  // The panel's state has to be noted from inside, since the run is over when the command returns.
  S().Script({Note("the run",
                   [&] {
                     running = Panel()->IsRunning();
                     visible = host::TabbedDockBarDialog::IsTabVisible(kTab);
                     pick = Panel()->Pick();
                   }),
              // Points and curves, edges and vertices of breps, but not
              // a whole brep; no number of picks ends the pick.
              S().Pick("P"), S().Pick("L0"), S().PickEdge("F", 0), S().PickVertex("F", 2), S().Pick("F"),
              S().Pick("L1"), Note("count", [&] { picked = Panel()->Pick()->ObjectCount(); }),
              S().ViewKeyUp(VK_ESCAPE)});
  // Escape ends the run as a success, not as a cancelled command.
  EXPECT_EQ(host::Command::success, S().RunCommand(L"Pelkor"));
  EXPECT_TRUE(running);
  EXPECT_TRUE(visible);
  EXPECT_NE(nullptr, pick);
  // The five are P, L0, edge 0 and vertex 2 of F, and L1. The whole brep F is refused and adds
  // nothing to the count.
  EXPECT_EQ(5, picked);
  const host::SessionReport report = S().Report();
  EXPECT_EQ(std::vector<std::string>{"pick(F)"}, report.refused_picks);
  EXPECT_TRUE(report.unused_actions.empty());
  for (const char* line : {"pick: prompt \"Select curves and points\"", "pick: sub-objects on",
                           "pick: geometry filter 5", "pick: press-Enter prompt off",
                           "pick: pre-select off, unacceptable ones ignored",
                           "pick: get objects, at least 1, at most 0"})
    EXPECT_TRUE(HostLogHas(line)) << line;
  // These two settings belong to a pick repeated after a failed attempt, where they keep the
  // earlier picks; a first pick must not have them.
  EXPECT_FALSE(HostLogHas("pick: deselect all before post-select off"));
  EXPECT_FALSE(HostLogHas("pick: clear on entry off"));
  EXPECT_FALSE(Panel()->IsRunning());
}

TEST_F(Commands, TheSecondRunShowsTheSamePrompt) {
  Load();
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    // Cleared in each round, so the prompt logged by the first run cannot satisfy the check on the
    // second.
    host::driver::ClearHostLog();
    S().Script({S().ViewKeyUp(VK_ESCAPE)});
    EXPECT_EQ(host::Command::success, S().RunCommand(L"Pelkor"));
    EXPECT_TRUE(HostLogHas("pick: prompt \"Select curves and points\""));
  }
}

TEST_F(Commands, AScriptedRunOpensNoTabCallsNoKernelAndSucceeds) {
  Load();
  // Loading the module starts the kernel, so the count is taken after Load and compared, not
  // expected to be zero.
  const std::size_t calls = seam::Calls().size();
  const int objects = Doc().ObjectCount();
  // The false makes this a scripted run, not an interactive one.
  EXPECT_EQ(host::Command::success, S().RunCommand(L"Pelkor", false));
  EXPECT_EQ(calls, seam::Calls().size());
  EXPECT_FALSE(host::TabbedDockBarDialog::IsTabVisible(kTab));
  EXPECT_EQ(nullptr, S().PanelWindow());
  EXPECT_EQ(objects, Doc().ObjectCount());
}

TEST_F(Commands, AFailurePicksAgainWithThePicksKeptAndEscapeEndsTheRun) {
  struct Case {
    const char* name;
    std::vector<std::string> picks;
    bool refuse_adds;
    bool refuse_history;
  };
  // One point makes no surface; the square does, but the document refuses
  // it, or its history record refuses the values.
  const Case cases[] = {{"a failed solve", {"P"}, false, false},
                        {"a refused add", {"L0", "L1", "L2", "L3"}, true, false},
                        {"a refused history write", {"L0", "L1", "L2", "L3"}, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the session, kernel and log of the case before, so refusals and picks do not carry
    // over.
    Begin();
    Load();
    Doc().SetRefuseAdds(c.refuse_adds);
    const int objects = Doc().ObjectCount();
    int32_t surface = 0;
    ListTexts picked_list;
    // What each attempt printed, and the pick and list seen after it.
    std::vector<std::wstring> printed;
    std::vector<int> picked;
    std::vector<ListTexts> listed;
    // Runs just after each Enter, while the failed attempt's surface still exists and the command
    // is picking again.
    const auto after_attempt = [&] {
      int32_t bits = 0;
      std::wstring warnings;
      // The warnings expected come from the kernel's own answer for the surface, because the real
      // kernel decides which bits are set. The position text goes before the tangent text, and
      // both before the failure text; when the kernel has no answer, only the failure text is
      // expected.
      if (VK_get_warning_message(Panel()->Session().surface_id, &bits) == VK_STATUS_OK) {
        if ((bits & VK_WARNING_POSITION) != 0) warnings += panel_strings::Text(IDS_POSITION_WARNING);
        if ((bits & VK_WARNING_TANGENT) != 0) warnings += panel_strings::Text(IDS_TANGENT_WARNING);
      }
      printed.push_back(CommandLine());
      EXPECT_EQ(warnings + kSolveFailed, CommandLine());
      // Emptied so that the next attempt's text stands alone; otherwise the second entry in
      // printed would hold the failure text twice.
      host::driver::ClearCommandLine();
      picked.push_back(Panel()->Pick()->ObjectCount());
      listed.push_back(List());
    };
    // The history refusal is set from inside the script because the run's history record can be
    // reached through the panel only once the run has started. The surface id is kept to ask the
    // kernel about it after the run.
    std::vector<UserAction> script = {Note("surface", [&] {
      surface = Panel()->Session().surface_id;
      Panel()->History()->SetRefuseValues(c.refuse_history);
    })};
    for (const std::string& name : c.picks) script.push_back(S().Pick(name));
    for (const UserAction& action :
         {Note("picked", [&] { picked_list = List(); }), S().Enter(), Note("first attempt", after_attempt),
          S().Enter(), Note("second attempt", after_attempt), S().ViewKeyUp(VK_ESCAPE)})
      script.push_back(action);
    S().Script(script);
    host::driver::ClearCommandLine();
    host::driver::ClearHostLog();
    EXPECT_EQ(host::Command::success, S().RunCommand(L"Pelkor"));
    EXPECT_TRUE(S().Report().unused_actions.empty());

    // One entry for each Enter; the Escape makes no attempt and prints nothing.
    ASSERT_EQ(2u, printed.size());
    for (const std::wstring& text : printed) EXPECT_EQ(1u, Occurrences(text, kSolveFailed));
    const int count = static_cast<int>(c.picks.size());
    // For the square this is {4, 4}: the same four picks are still there after both failures,
    // without the user picking again.
    EXPECT_EQ((std::vector<int>{count, count}), picked);
    EXPECT_EQ(c.picks.size(), picked_list.size());
    EXPECT_EQ((std::vector<ListTexts>(2, picked_list)), listed);
    EXPECT_TRUE(HostLogHas("pick: deselect all before post-select off"));
    EXPECT_TRUE(HostLogHas("pick: clear on entry off"));
    // The first pick and one after each failed attempt.
    const std::vector<std::string>& log = host::driver::HostLog();
    EXPECT_EQ(3, std::count(log.begin(), log.end(), "pick: get objects, at least 1, at most 0"));

    EXPECT_FALSE(Panel()->IsRunning());
    EXPECT_TRUE(List().empty());
    EXPECT_TRUE(EnabledControls().empty());
    EXPECT_FALSE(Panel()->Conduit().IsEnabled());
    // surface starts at 0, so this shows that the note ran and the run had a surface. Without it,
    // the unknown-id answer below could come from an id that was never given out.
    ASSERT_NE(0, surface);
    VK_BSURF_DATA_s data{};
    EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_get_bsurf(surface, &data));
    // Neither a refused add nor a refused history write leaves an object behind.
    EXPECT_EQ(objects, Doc().ObjectCount());
    // The last attempt's text was cleared by its note, so anything here would have been printed by
    // ending the run.
    EXPECT_EQ(L"", CommandLine());
  }
}

TEST_F(Commands, EnterOnTheSquareAddsOneValidFaceAndEndsTheRun) {
  struct Case {
    const char* name;
    bool preview;
  };
  // A preview of unchanged picks is the result, without a new solve.
  const Case cases[] = {{"solved at Enter", false}, {"the preview", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Begin();
    Load();
    const int objects = Doc().ObjectCount();
    const geo::Brep* preview = nullptr;
    // With the preview, the solve happens at the click and Enter finds unchanged picks; without
    // it, Enter itself solves. Both ways must end in the same document.
    std::vector<UserAction> script = PickSquare();
    if (c.preview) {
      script.push_back(S().Click(IDC_SHOW_PREVIEW));
      script.push_back(Note("preview", [&] { preview = Panel()->Conduit().preview_brep; }));
    }
    script.push_back(S().Enter());
    S().Script(script);
    host::driver::ClearCommandLine();
    EXPECT_EQ(host::Command::success, S().RunCommand(L"Pelkor"));

    // Fatal, because the next line takes the newest object as the result and would otherwise
    // examine the face F.
    ASSERT_EQ(objects + 1, Doc().ObjectCount());
    picking_run::ExpectFaceOverSquare(Doc().Objects().back());
    // The log was emptied when the case began, so 1 counts the whole run: a second solve at Enter
    // would make it 2 in the preview case.
    EXPECT_EQ(1u, picking_run::CallsOf(host::KernelFunction::VK_generate_solution).size());
    // The document adds a copy of the preview: the one solve is the
    // preview's.
    if (c.preview) {
      // The pointer is only compared with null and must not be followed: the run it belonged to
      // has ended.
      EXPECT_NE(nullptr, preview);
    }
    EXPECT_EQ(std::wstring::npos, CommandLine().find(kSolveFailed));
    EXPECT_FALSE(Panel()->IsRunning());
    // Ending the run must release each kernel id it took, the surface as well as the constraints.
    EXPECT_TRUE(seam::LiveIds().empty());
  }
}

TEST_F(Commands, APanelMadeOnlyDuringThePickHasNoRunAndNothingIsSolved) {
  Load();
  // The panel's window now appears only when messages are pumped, which is after the command has
  // tried to start its run on it.
  host::driver::SetDockBarCreationDeferred(true);
  const int objects = Doc().ObjectCount();
  // Starts as true and is also set to true when there is no window, so false at the end shows that
  // the note ran, the panel existed and it had no run.
  bool panel_running = true;
  std::vector<UserAction> script = PickSquare();
  script.push_back(Note("panel", [&] { panel_running = S().PanelWindow() == nullptr || Panel()->IsRunning(); }));
  script.push_back(S().Enter());
  S().Script(script);
  host::driver::ClearCommandLine();
  EXPECT_EQ(host::Command::success, S().RunCommand(L"Pelkor"));
  EXPECT_TRUE(S().Report().unused_actions.empty());
  EXPECT_FALSE(panel_running);
  EXPECT_EQ(objects, Doc().ObjectCount());
  EXPECT_TRUE(picking_run::CallsOf(host::KernelFunction::VK_generate_solution).empty());
  EXPECT_EQ(L"", CommandLine());
}

TEST_F(Commands, ARunWhoseTabWasHiddenFromAnotherWindowIsStoppedBeforeItsPickGoes) {
  Load();
  int32_t surface = 0;
  bool hidden_yet_running = false;
  std::vector<UserAction> script = PickSquare();
  // The order matters: the preview must exist before the tab is hidden, and another window must be
  // active at that moment, or the hiding would not be the case under test.
  for (const UserAction& action :
       {S().Click(IDC_SHOW_PREVIEW), S().Activate("Front"), S().HideTab(),
        Note("hidden", [&] {
          surface = Panel()->Session().surface_id;
          // Hidden from another window, the panel leaves its run alone.
          hidden_yet_running = !host::TabbedDockBarDialog::IsTabVisible(kTab) && Panel()->IsRunning() &&
                               Panel()->Conduit().preview_brep != nullptr;
        }),
        S().ViewKeyUp(VK_ESCAPE)})
    script.push_back(action);
  S().Script(script);
  EXPECT_EQ(host::Command::success, S().RunCommand(L"Pelkor"));
  EXPECT_TRUE(S().Report().unused_actions.empty());
  // Confirms the premise. The checks that follow prove something about the command's end only if
  // the run and its preview were still alive after the tab was hidden.
  ASSERT_TRUE(hidden_yet_running);

  CPelkorDialog* panel = Panel();
  // pick and history belong to the command that has returned, so the panel must have let go of
  // both.
  EXPECT_EQ(nullptr, panel->Pick());
  EXPECT_EQ(nullptr, panel->History());
  EXPECT_FALSE(panel->IsRunning());
  EXPECT_FALSE(panel->Conduit().IsEnabled());
  EXPECT_EQ(nullptr, panel->Conduit().preview_brep);
  ASSERT_NE(0, surface);
  VK_BSURF_DATA_s data{};
  EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_get_bsurf(surface, &data));
  EXPECT_TRUE(seam::LiveIds().empty());

  // The next redraw draws nothing of the run and lists nothing.
  Doc().Redraw();
  // Lets the pending work of the redraw finish, so the count and list below show its effect and
  // not the state before it.
  EXPECT_TRUE(host::BringToRest());
  EXPECT_EQ(0, panel->LastPickCount());
  EXPECT_TRUE(List().empty());
}

TEST_F(Commands, AReplayOfANewerRecordPrintsWhyAndKeepsTheOutput) {
  struct Case {
    int version;
    std::wstring printed;
  };
  // A record this version cannot rebuild prints nothing.
  const Case cases[] = {{301, kNewerHistoryText}, {300, L""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    Begin();
    Load();
    // The record names C as its input, so moving C below is what makes the document replay it.
    const host::Object* output = AddRecordedOutput("C", c.version);
    ASSERT_NE(nullptr, output);
    host::driver::ClearCommandLine();
    ASSERT_TRUE(S().Perform({S().Transform("C", geo::Xform::Translation(geo::Vector3d(0, 0, 1)))}));
    EXPECT_EQ(c.printed, CommandLine());
    // The same pointer as before: the output was neither replaced nor removed, and the next check
    // shows that it keeps its record.
    EXPECT_EQ(output, S().Named("output"));
    EXPECT_NE(nullptr, Doc().ModifiableHistoryRecord(output));
    EXPECT_TRUE(seam::LiveIds().empty());
  }
}

TEST_F(Commands, AReplayNeedsAPanelWhichOpeningTheTabMayCreateAtOnceOrLater) {
  struct Case {
    const char* name;
    bool deferred;
    bool first_replay_rebuilds;
  };
  const Case cases[] = {{"created at once", false, true}, {"creation deferred", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Begin();
    Load();
    // Set after Begin, which resets the dock bar. The recorded output is then made without opening
    // the tab, as the check for a null window confirms.
    host::driver::SetDockBarCreationDeferred(c.deferred);
    ASSERT_NE(nullptr, AddSquaresRecordedOutput());
    ASSERT_EQ(nullptr, S().PanelWindow());
    host::Command* command = host::FindCommand(L"Pelkor");
    ASSERT_NE(nullptr, command);
    const host::HistoryRecord& record = *Doc().ModifiableHistoryRecord(S().Named("output"));

    host::driver::ClearCommandLine();
    // The first replay opens the tab. If the window comes at once, it rebuilds; if it is deferred,
    // there is no panel to work with yet and the answer is null. The object made here is deleted
    // at the end of the statement.
    EXPECT_EQ(c.first_replay_rebuilds, Replayed(*command, record) != nullptr);
    // A deferred window is made by the pump that follows.
    EXPECT_TRUE(host::BringToRest());
    EXPECT_NE(nullptr, S().PanelWindow());

    // With the window now present, the same record is rebuilt in both cases; the earlier null left
    // it usable.
    const std::unique_ptr<const host::Object> rebuilt = Replayed(*command, record);
    ASSERT_NE(nullptr, rebuilt);
    picking_run::ExpectFaceOverSquare(rebuilt.get());
    EXPECT_EQ(L"", CommandLine());
    EXPECT_TRUE(seam::LiveIds().empty());
  }
}

TEST_F(Commands, AReplayDuringARunGivesThePanelItsRunsDocumentBack) {
  Load();
  ASSERT_NE(nullptr, AddSquaresRecordedOutput());
  const host::Object* output = S().Named("output");
  host::Doc* during_run = nullptr;
  // The second starts at -1 and not 0, so two notes that never ran cannot look like an unchanged
  // surface.
  int32_t run_surface = 0, surface_after_replay = -1;
  std::vector<host::LiveKernelId> live_before, live_after;
  int regens = 0;
  // The run picks C and P and leaves the square's sides alone, because L1 is moved during the run
  // to set off the replay of the output recorded on those sides.
  std::vector<UserAction> script = {S().Pick("C"), S().Pick("P")};
  for (const UserAction& action :
       {S().Click(IDC_SHOW_PREVIEW), Note("the run", [&] {
          run_surface = Panel()->Session().surface_id;
          live_before = seam::LiveIds();
        }),
        S().Transform("L1", geo::Xform::Translation(geo::Vector3d(0, 0, 1))), Note("after the replay", [&] {
          during_run = Panel()->Document();
          surface_after_replay = Panel()->Session().surface_id;
          live_after = seam::LiveIds();
          // First holds the document's count, then, after the click, the difference: a count of 7
          // noted here and 8 after the click leaves 1.
          regens = Doc().RegenCount();
        }),
        // Unticked, the preview is hidden by a regeneration of the run's
        // document.
        S().Click(IDC_SHOW_PREVIEW), Note("unticked", [&] { regens = Doc().RegenCount() - regens; }),
        S().ViewKeyUp(VK_ESCAPE)})
    script.push_back(action);
  S().Script(script);
  EXPECT_EQ(host::Command::success, S().RunCommand(L"Pelkor"));
  EXPECT_TRUE(S().Report().unused_actions.empty());
  // The replay rebuilt the output in a session of its own and left the
  // run's surface and constraints as they were.
  EXPECT_NE(output, S().Named("output"));
  // The pointer differs from the one kept before the run, so the output was replaced; here it must
  // also exist and still have a record for later replays.
  ASSERT_NE(nullptr, S().Named("output"));
  EXPECT_NE(nullptr, Doc().ModifiableHistoryRecord(S().Named("output")));
  EXPECT_NE(0, run_surface);
  EXPECT_EQ(run_surface, surface_after_replay);
  // The replay's session takes kernel ids of its own; equal counts before and after show that it
  // gave them back while the run kept its own.
  EXPECT_EQ(live_before.size(), live_after.size());
  EXPECT_EQ(&Doc(), during_run);
  // The single regeneration comes from unticking the preview, and reaches this document only if
  // the panel has it back after the replay.
  EXPECT_EQ(1, regens);
  EXPECT_TRUE(seam::LiveIds().empty());
}

TEST_F(Commands, HelpOpensTheHelpFileOnlyBesideAModuleInstalledUnderItsOwnName) {
  struct Case {
    const char* name;
    const wchar_t* entry;  // another entry for the module; null: none
    std::vector<std::wstring> opened;
  };
  // Both cases install the module at the same path; only the extra entry differs, so that entry
  // alone decides whether the help file is opened.
  const Case cases[] = {
      {"also registered as PelkorAddon3.so", L"C:\\Tools\\Pelkor\\PelkorAddon3.so",
       {L"ShellExecuteW(\"open\", \"C:\\Tools\\Pelkor\\PelkorHelp.chm\", null, null, 1)"}},
      {"only as PelkorAddon.so", nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Begin();
    Load();
    const HMODULE module = GetModuleHandleW(L"PelkorAddon.so");
    ASSERT_NE(nullptr, module);
    ASSERT_TRUE(host::driver::InstallModuleAs(module, L"C:\\Tools\\Pelkor\\PelkorAddon.so"));
    // A second name for the same module handle, not a second load. It stays null in the case that
    // has no other entry.
    const HMODULE entry = c.entry != nullptr ? host::driver::AddModuleEntry(c.entry, module) : nullptr;
    host::driver::ClearShellExecuteLog();
    host::driver::ClearCommandLine();
    // The command succeeds in both cases, even when it opens nothing, and prints nothing.
    EXPECT_EQ(host::Command::success, S().RunCommand(L"PelkorHelp"));
    EXPECT_EQ(c.opened, host::driver::ShellExecuteLog());
    EXPECT_EQ(L"", CommandLine());
    // Taken out before the next case begins. The checks since it was added do not return early, so
    // this line is reached.
    if (entry != nullptr) host::UnregisterModule(entry);
  }
}

// The replay itself, in this program's copy of the plug-in with its own
// panel, and a rebuild that notes what it was given.
class Replay : public testing::Test {
 protected:
  // Loads the module for its resources but builds the panel from this program's own copy of the
  // class, so that ReplayPelkorHistory can be called directly and the panel's state read.
  void SetUp() override {
    module_host::CleanHost();
    module_ = host::LoadPlugInModule(kAddon);
    ASSERT_NE(nullptr, module_);
    panel_ = std::make_unique<CPelkorDialog>();
    {
      // Makes the module's MFC state current, so Create looks for the dialog template in the
      // module's resources and not in the test program's. The braces restore the previous state as
      // soon as the window exists.
      AFX_MANAGE_STATE(host::ModuleStateOf(module_));
      ASSERT_TRUE(panel_->Create(IDD_PELKOR_PANEL, CWnd::FromHandle(host::driver::MainWindow())));
    }
    // The replay finds its panel through this pointer, so each test relies on it being this one.
    ASSERT_EQ(panel_.get(), LivePanelPointer());

    host::History history(command_);
    const host::ObjRef input(record_doc_.AddPointObject(geo::Point3d(1, 2, 3)));
    ASSERT_TRUE(history.SetObjRefValues(0, 1, &input));
    ASSERT_NE(nullptr, record_doc_.AddBrepObject(*callback_fixtures::NewSquareFace(), nullptr, &history));
    // The face was added last, after the input point, so back() is the object that carries the
    // record.
    record_ = record_doc_.ModifiableHistoryRecord(record_doc_.Objects().back());
    ASSERT_NE(nullptr, record_);
    ASSERT_EQ(&record_doc_, record_->Document());
  }

  // The run stops first, then the window and the panel object go, and only then is the module
  // unloaded, since the window was made from its resources. panel_ is null if SetUp failed early.
  void TearDown() override {
    if (panel_ != nullptr) {
      if (panel_->IsRunning()) panel_->StopPickingRun();
      panel_->DestroyWindow();
      panel_.reset();
    }
    module_host::ReleaseModule(module_);
  }

  // What the rebuild saw, and the surface it made.
  struct Seen {
    // Set only when the rebuild receives the very record the test passed in, not a copy. The other
    // defaults stand for a rebuild that never ran.
    bool called = false;
    host::Doc* panel_document = nullptr;
    host::Doc* callback_document = nullptr;
    bool session_empty = false;
    int32_t surface = 0;
  };

  // A rebuild that makes the session's surface and answers answer.
  HistoryRebuild NotingRebuild(Seen& seen, host::Object* answer) {
    // seen is held by reference and must outlive the replay. answer is handed back as it is, null
    // included, so the test can tell whether the replay passes the rebuild's result through.
    return [this, &seen, answer](KernelSession& session, const host::HistoryRecord& record) {
      seen.called = &record == record_;
      seen.panel_document = panel_->Document();
      seen.callback_document = CurrentPanelDocument();
      // Noted before the lines below fill the session; this shows that the replay supplies a fresh
      // one and not the session of a run in progress.
      seen.session_empty = session.surface_id == 0 && session.multi_point_id == 0 && session.document == nullptr;
      session.document = record.Document();
      CreateSessionSurface(session);
      seen.surface = session.surface_id;
      return answer;
    };
  }

  struct Command : host::Command {
    Command() : host::Command(false, false, nullptr, true) {}
    geo::Uuid CommandUUID() override { return geo::UuidFromString("3b0c6a52-71d4-4f0e-9d2b-5e8f1a6c7d90"); }
    const wchar_t* EnglishCommandName() override { return L"TestReplay"; }
    result RunCommand(const host::CommandContext&) override { return success; }
  };

  HMODULE module_ = nullptr;
  // This program's panel, made once the module is loaded.
  std::unique_ptr<CPelkorDialog> panel_;
  Command command_;
  host::Doc record_doc_{geo::unit_system::meters};
  host::HistoryRecord* record_ = nullptr;
};

TEST_F(Replay, TheRecordsDocumentServesTheRebuildAndTheRunsComesBack) {
  struct Case {
    int version;
    bool rebuilt;
  };
  // Stands on both sides of the limit: 300 is still rebuilt and 301 is not, while 0 shows that an
  // old version is no obstacle.
  const Case cases[] = {{0, true}, {300, true}, {301, false}};
  host::Doc run_doc(geo::unit_system::millimeters);
  host::GetObject pick;
  host::History history(command_);
  // One run spans all the cases, so each replay has to leave the panel in order for the next. Its
  // document is in millimetres and separate from the record's, which is in metres, so a mix-up
  // shows.
  panel_->StartPickingRun(&run_doc, &pick, &history);
  const int32_t run_surface = panel_->Session().surface_id;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    ASSERT_TRUE(record_->SetHistoryVersion(c.version));
    Seen seen;
    // Made by the test and deleted by it below. When rebuilt, replayed is this same object and
    // must not be deleted as well; when refused, nothing has taken it.
    auto* answer = new host::BrepObject();
    host::driver::ClearCommandLine();
    const host::Object* replayed = ReplayPelkorHistory(*record_, NotingRebuild(seen, answer));
    EXPECT_EQ(c.rebuilt, seen.called);
    EXPECT_EQ(c.rebuilt ? answer : nullptr, replayed);
    EXPECT_EQ(c.rebuilt ? L"" : kNewerHistoryText, host::driver::CommandLineText());
    if (c.rebuilt) {
      EXPECT_EQ(&record_doc_, seen.panel_document);
      EXPECT_EQ(&record_doc_, seen.callback_document);
      EXPECT_TRUE(seen.session_empty);
      ASSERT_NE(0, seen.surface);
      VK_BSURF_DATA_s data{};
      // The surface made during the rebuild is already gone when the replay returns; only the
      // answer outlives it.
      EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_get_bsurf(seen.surface, &data));
    }
    delete answer;
    // The run goes on untouched.
    EXPECT_EQ(&run_doc, panel_->Document());
    // Checked after refused records too: the run keeps its surface id, and its conduit still
    // points to the run's document.
    EXPECT_TRUE(panel_->IsRunning());
    EXPECT_EQ(run_surface, panel_->Session().surface_id);
    EXPECT_EQ(&run_doc, panel_->Conduit().document);
  }
  // Stopped here because run_doc, pick and history are locals: TearDown runs after they are
  // destroyed, when the panel must no longer point to them.
  panel_->StopPickingRun();
}

TEST_F(Replay, OutsideARunThePanelHoldsNoDocumentAfterwards) {
  ASSERT_TRUE(record_->SetHistoryVersion(300));
  Seen seen;
  // The rebuild runs but answers null, and the replay passes that on; the checks below show that
  // it cleans up all the same.
  EXPECT_EQ(nullptr, ReplayPelkorHistory(*record_, NotingRebuild(seen, nullptr)));
  EXPECT_EQ(&record_doc_, seen.panel_document);
  // Back to null, as it was before the replay, and not left pointing to the record's document.
  EXPECT_EQ(nullptr, panel_->Document());
  VK_BSURF_DATA_s data{};
  EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_get_bsurf(seen.surface, &data));
}

TEST_F(Replay, WithoutALivePanelNothingIsRebuilt) {
  // Destroying the window clears the live pointer although the C++ object still exists, so the
  // replay has no panel to use.
  panel_->DestroyWindow();
  ASSERT_EQ(nullptr, LivePanelPointer());
  ASSERT_TRUE(record_->SetHistoryVersion(300));
  Seen seen;
  host::driver::ClearCommandLine();
  EXPECT_EQ(nullptr, ReplayPelkorHistory(*record_, NotingRebuild(seen, nullptr)));
  // Version 300 is one that would be rebuilt with a panel, so its absence alone stops the replay,
  // and unlike a newer version it prints no reason.
  EXPECT_FALSE(seen.called);
  EXPECT_EQ(L"", host::driver::CommandLineText());
}

}  // namespace

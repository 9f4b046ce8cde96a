// The session's set-up, its objects by name and its runs of commands and
// scripts.  The actions are in session_actions.cpp, the ordered log in
// session_log.cpp.
#include "session/host_session.h"

#include <cwchar>
#include <utility>

#include "app/command_line.h"
#include "app/event_log.h"
#include "document/brep_object.h"
#include "driver.h"
#include "session/session_log.h"
#include "text/utf8.h"
#include "ui/tabbed_dock_bar.h"

namespace host {

namespace {

// The file name alone: the log reads the same wherever the build is.
std::string file_name(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Each finding adds its own line in a fixed order, and "clean" is answered only when none did, so
// a test can compare the whole text.
std::string SessionReport::Text() const {
  std::string text;
  if (!failure.empty()) text += "ended at " + failure + "\n";
  for (const std::string& label : refused_picks) text += "refused pick: " + label + "\n";
  for (const std::string& label : unused_actions) text += "unused action: " + label + "\n";
  if (script_ran_out) text += "a script ran out\n";
  if (round_limit) text += "the host did not come to rest\n";
  for (const LiveKernelId& live : live_kernel_ids)
    text += "kernel id alive: " + std::to_string(live.id) + " (owner " + std::to_string(live.owner) +
            ", made by " + KernelFunctionName(live.created_by) + ")\n";
  return text.empty() ? "clean\n" : text;
}

// The windows, the log, the user and the kernel seam are shared by the process, so what an earlier
// session left is cleared before anything new is made. The session's log comes last, when the
// document and both views it can reach through the session exist.
HostSession::HostSession(geo::unit_system units) {
  driver::ResetDockBar();
  driver::ResetWindows();
  driver::ClearHostLog();
  ClearEventLog();
  TheApp().ClearCommandLine();
  TheApp().SetActiveView(nullptr);
  TheUser().Clear();
  TheHistoryManager()->SetRecordNextCommand(true);
  kernel_seam::Reset();
  driver::MainWindow();
  document_ = std::make_unique<Doc>(units);
  top_ = std::make_unique<View>(L"Top", geo::view_projection::top);
  front_ = std::make_unique<View>(L"Front", geo::view_projection::front);
  TheApp().SetActiveView(top_.get());
  log_ = std::make_unique<SessionLog>(*this);
}

HostSession::~HostSession() {
  // Modules go first, the newest before the older ones, while the document and views are still
  // there. Unload writes to log_, so the log must outlive this loop.
  while (Unload()) {
  }
  log_.reset();
  TheUser().Clear();
  // The application holds a plain pointer to the top view, so it is cleared before the views are
  // destroyed.
  TheApp().SetActiveView(nullptr);
  front_.reset();
  top_.reset();
  document_.reset();
  driver::ResetDockBar();
  driver::ResetWindows();
}

bool HostSession::Load(const std::string& path) {
  // Noted before the attempt, so a load that fails still shows in the log.
  log_->Note("load " + file_name(path));
  const HMODULE module = LoadPlugInModule(path);
  if (module == nullptr) return false;
  modules_.push_back(module);
  return true;
}

bool HostSession::Unload() {
  if (modules_.empty()) return false;
  log_->Note("unload");
  const HMODULE module = modules_.back();
  // Taken off the list before unloading, so the handle is not tried a second time whatever the
  // answer is.
  modules_.pop_back();
  return UnloadPlugInModule(module);
}

const Object* HostSession::AddPoint(const std::string& name, const geo::Point3d& point) {
  const Object* object = document_->AddPointObject(point);
  Name(name, object);
  return object;
}

const Object* HostSession::AddCurve(const std::string& name, const geo::Curve& curve) {
  const Object* object = document_->AddCurveObject(curve);
  Name(name, object);
  return object;
}

const Object* HostSession::AddBrep(const std::string& name, const geo::Brep& brep) {
  const Object* object = document_->AddBrepObject(brep);
  Name(name, object);
  return object;
}

// Refuses an object that the reference cannot resolve, null included. A name already in use moves
// to the new object. A reference is stored and not the pointer, so Named resolves the object anew
// at each call.
bool HostSession::Name(const std::string& name, const Object* object) {
  const ObjRef ref(object);
  if (ref.Object() == nullptr) return false;
  names_[name] = ref;
  return true;
}

const Object* HostSession::Named(const std::string& name) const {
  const auto found = names_.find(name);
  return found == names_.end() ? nullptr : found->second.Object();
}

const std::string* HostSession::NameOf(const geo::Uuid& id) const {
  for (const auto& entry : names_)
    if (entry.second.ObjectId() == id) return &entry.first;
  return nullptr;
}

// While panel_tab_ is nil the first tab of the dock bar is answered; otherwise the tab with that
// id, or null when it is not there.
const geo::Uuid* HostSession::PanelTab() const {
  for (const DockBarTab& tab : DockBarTabs())
    if (panel_tab_ == geo::kNilUuid || tab.tab_id == panel_tab_) return &tab.tab_id;
  return nullptr;
}

HWND HostSession::PanelWindow() const {
  const geo::Uuid* tab = PanelTab();
  TabbedDockBarDialog* panel = tab != nullptr ? TabbedDockBarDialog::PanelOf(*tab) : nullptr;
  return panel != nullptr ? panel->GetSafeHwnd() : nullptr;
}

void HostSession::Script(std::vector<UserAction> actions) {
  // The outcome of the script before must be collected before the user is loaded with new actions.
  // Clearing script_collected_ afterwards lets the new script be collected in its turn.
  CollectScript();
  TheUser().Load(std::move(actions));
  script_collected_ = false;
}

Command::result HostSession::RunCommand(const wchar_t* english_name, bool interactive) {
  const std::string name = english_name != nullptr ? geo::Utf8FromWide(english_name, std::wcslen(english_name))
                                                   : std::string();
  // After the session has ended the command is not run; the refusal is logged and answered as a
  // failure.
  if (Ended()) {
    log_->Note("refused to run " + name + ": the session has ended");
    return Command::failure;
  }
  log_->Note("run " + name + (interactive ? " interactive" : " scripted"));
  const Command::result result = RunCommandByName(english_name, interactive, document_.get());
  log_->Note("command " + name + " answered " + std::to_string(result));
  // The host is brought to rest before the script is collected, so actions used up by the
  // redrawing and pumping do not count as unused.
  if (!BringToRest()) round_limit_ = true;
  CollectScript();
  return result;
}

bool HostSession::Perform(std::vector<UserAction> actions) {
  Script(std::move(actions));
  ScriptedUser& user = TheUser();
  while (!Ended() && user.HasNext()) {
    const UserAction& action = user.Next();
    log_->Note("step " + std::to_string(user.Step()) + " " + action.label);
    std::string diagnostic;
    // Here no command is asking for input, so an action meant to answer a pick has nothing to
    // answer and fails the script.
    if (action.kind != UserAction::kPerform) {
      user.Fail("no pick is waiting for it");
    } else if (!action.perform || !action.perform(diagnostic)) {
      user.Fail(diagnostic);
    } else if (!BringToRest()) {
      // Flagged on the user and not on the session; CollectScript below carries it into
      // round_limit_.
      user.FlagRoundLimit();
    }
  }
  CollectScript();
  return !Ended();
}

// As a pick rests before each action: dirty views redrawn, the queue
// pumped, until neither has work or the rounds run out.
bool HostSession::BringToRest() {
  // The qualifier picks the free function; without it this method would call itself.
  if (host::BringToRest()) return true;
  log_->Note("the host did not come to rest");
  return false;
}

void HostSession::CollectScript() {
  // Script, RunCommand and Perform all collect, and without this check the same unused actions
  // would be added to the report twice.
  if (script_collected_) return;
  script_collected_ = true;
  const ScriptedUser& user = TheUser();
  // The first failure of the session is kept; a later script's failure does not replace it.
  if (user.Failed() && failure_.empty()) {
    failure_ = user.Failure();
    log_->Note("ended at " + failure_);
  }
  for (const std::string& label : user.UnusedActions()) unused_actions_.push_back(label);
  // Both flags stay set once any script has set them, and the unused actions likewise add up over
  // the scripts.
  ran_out_ = ran_out_ || user.RanOut();
  round_limit_ = round_limit_ || user.HitRoundLimit();
}

SessionReport HostSession::Report() const {
  SessionReport report;
  report.failure = failure_;
  report.refused_picks = log_->RefusedPicks();
  report.unused_actions = unused_actions_;
  report.script_ran_out = ran_out_;
  report.round_limit = round_limit_;
  // Read from the kernel seam at the moment of the call, so ids still held by loaded modules or
  // the document are listed as well.
  report.live_kernel_ids = kernel_seam::LiveIds();
  return report;
}

std::string HostSession::LogText() const { return log_->Text(); }

}  // namespace host

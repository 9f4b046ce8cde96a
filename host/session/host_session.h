// host::HostSession: a whole user session on the stand-in host, headless
// and scripted, for tests and examples.  It sets up the host (main window,
// views, an empty document, every log cleared, the kernel seam spying),
// loads plug-in modules, runs their commands with a scripted user, and
// tells one ordered story of what happened, printed so that the same
// session run twice reads the same.
#ifndef PELKOR_HOST_SESSION_HOST_SESSION_H
#define PELKOR_HOST_SESSION_HOST_SESSION_H

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "display/view.h"
#include "document/doc.h"
#include "picking/get_object.h"
#include "picking/scripted_user.h"
#include "plugins/plugins.h"
#include "session/kernel_seam.h"

namespace host {

class SessionLog;

// What a session leaves to be looked into besides its log.
struct SessionReport {
  // The diagnostic of the action that ended the session ("step 2
  // pick(Q): no object named Q"); empty when none did.
  std::string failure;
  // Picks the filter or the list refused, by label, in order.
  std::vector<std::string> refused_picks;
  // Actions of each script never taken, by label, in order.
  std::vector<std::string> unused_actions;
  // A pick asked for more than a script held.
  bool script_ran_out = false;
  // The host did not come to rest within its rounds.
  bool round_limit = false;
  // The kernel ids the seam's ledger holds alive.
  std::vector<LiveKernelId> live_kernel_ids;

  // One line per finding; "clean" alone when there is none.
  std::string Text() const;
};

class HostSession {
 public:
  // Puts the host in its starting state: windows, dock bar, logs, the
  // scripted user and the kernel seam (spy) reset; the main window, the
  // views "Top" (active) and "Front"; an empty document in units.  One
  // session at a time: the host's state is the process's.
  explicit HostSession(geo::unit_system units = geo::unit_system::millimeters);
  virtual ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  Doc& Document() { return *document_; }
  View& TopView() { return *top_; }
  View& FrontView() { return *front_; }

  // Loads the plug-in module at path (see LoadPlugInModule); false when
  // refused.  Unload takes away the module loaded last; false when none
  // is loaded.  The session's end unloads what is still loaded.
  bool Load(const std::string& path);
  bool Unload();

  // Objects by name, as scripts call them.  The Add calls add a copy to
  // the document and name it; null when the document refuses.  Name
  // gives a name to an object of the document (false for null, or an
  // object of no document).  Named answers the object's current version:
  // null for an unknown name or a deleted object.
  const Object* AddPoint(const std::string& name, const geo::Point3d& point);
  const Object* AddCurve(const std::string& name, const geo::Curve& curve);
  const Object* AddBrep(const std::string& name, const geo::Brep& brep);
  bool Name(const std::string& name, const Object* object);
  const Object* Named(const std::string& name) const;

  // The dock-bar tab whose panel the panel actions act on; by default the
  // first registered one.
  void SetPanelTab(const geo::Uuid& tab_id) { panel_tab_ = tab_id; }
  // The panel's window; null when it has none.
  HWND PanelWindow() const;

  // The actions of a script.  Picks, deselects and Enter only mean
  // something to a pick waiting for the user; the rest the session
  // performs itself outside a pick.
  UserAction Pick(const std::string& name) const;
  UserAction PickEdge(const std::string& name, int edge) const;
  UserAction PickVertex(const std::string& name, int vertex) const;
  UserAction Deselect(const std::string& name) const;
  UserAction Enter() const;
  // On the panel's controls, by id: a button click, a trackbar drag, a
  // combo-box or list-box item chosen.
  UserAction Click(int control_id) const;
  UserAction Slider(int control_id, int position) const;
  UserAction Combo(int control_id, int index) const;
  UserAction ListSelect(int control_id, int index) const;
  // A key released over the panel: posted to its window, so its
  // PreTranslateMessage sees it first.
  UserAction KeyUp(WPARAM key) const;
  // A key released over the active view's window.
  UserAction ViewKeyUp(WPARAM key) const;
  // The user hides or shows the panel's dock bar.
  UserAction HideTab() const;
  UserAction ShowTab() const;
  // Makes a window active: "main", "panel", or a view's title (which
  // makes that view the active one too).
  UserAction Activate(const std::string& window) const;
  // Document edits, with the replays they set off.  make answers the
  // replacement object (the document takes it).
  UserAction Transform(const std::string& name, const geo::Xform& xform) const;
  UserAction Replace(const std::string& name, std::function<Object*()> make) const;
  UserAction Delete(const std::string& name) const;
  UserAction Undo() const;
  // A test's look at the host in the middle of the script: false, with a
  // diagnostic, ends the session there.
  UserAction Check(const std::string& label, std::function<bool(std::string& diagnostic)> check) const;

  // Gives the scripted user the actions for the command run next.
  void Script(std::vector<UserAction> actions);
  // Runs a loaded command by English name on the document, its picks
  // taking the script's actions; the command's result (failure once the
  // session has ended, nothing for an unknown command).
  Command::result RunCommand(const wchar_t* english_name, bool interactive = true);
  // Performs actions outside any pick, one at a time, the host brought to
  // rest after each; false when one could not be performed (the session
  // then ends).
  bool Perform(std::vector<UserAction> actions);

  // The session ended at an action the host could not perform; all state
  // is kept.
  bool Ended() const { return !failure_.empty(); }
  SessionReport Report() const;

  // The ordered log: messages delivered, kernel calls, the display's and
  // dock bar's events, command-line text, the host's lines (picks among
  // them), replays and the session's own steps; windows, addresses and
  // objects named by stable labels.
  std::string LogText() const;

  // Rounds of redrawing and pumping allowed after each action outside a
  // pick: the pick's own.
  static constexpr int kRestRounds = GetObject::kRestRounds;

 private:
  friend class SessionLog;

  // A perform-kind action named label.
  UserAction Action(const std::string& label, std::function<bool(std::string& diagnostic)> perform) const;
  UserAction Select(UserAction::Kind kind, const std::string& label, const std::string& name,
                    geo::ComponentIndex component) const;
  UserAction OnControl(const std::string& label, int control_id,
                       std::function<bool(HWND control)> act) const;
  UserAction ShowOrHideTab(bool show) const;
  // The registered tab the panel actions act on; null when none.
  const geo::Uuid* PanelTab() const;
  // The name given to the object with id; null when none.
  const std::string* NameOf(const geo::Uuid& id) const;
  bool BringToRest();
  // Takes what the scripted user ended with into the report, once per
  // script.
  void CollectScript();

  std::unique_ptr<Doc> document_;
  std::unique_ptr<View> top_;
  std::unique_ptr<View> front_;
  std::vector<HMODULE> modules_;
  std::map<std::string, ObjRef> names_;
  geo::Uuid panel_tab_ = geo::kNilUuid;
  std::unique_ptr<SessionLog> log_;

  std::string failure_;
  bool script_collected_ = true;
  std::vector<std::string> unused_actions_;
  bool ran_out_ = false;
  bool round_limit_ = false;
};

}  // namespace host

#endif

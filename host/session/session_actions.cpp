// The session's actions: each names itself as a script line would
// ("pick(L1)", "click(310)") and, when the host cannot perform it, says
// why, so that the diagnostic that ends the session names the action and
// its step.
#include <utility>

#include "app/command_line.h"
#include "controls/controls.h"
#include "driver.h"
#include "session/host_session.h"
#include "text/utf8.h"
#include "ui/tabbed_dock_bar.h"

namespace host {

namespace {

// Builds the label of an action with one argument; call("pick", "L1") gives pick(L1).
std::string call(const std::string& action, const std::string& argument) { return action + "(" + argument + ")"; }

// The two-argument form: call("slider", "310", 5) gives slider(310, 5).
std::string call(const std::string& action, const std::string& first, int second) {
  return action + "(" + first + ", " + std::to_string(second) + ")";
}

}  // namespace

// Wraps a step that runs later: nothing happens when the action is built. The function returns
// true on success, or false with the diagnostic filled in for the session to report.
UserAction HostSession::Action(const std::string& label,
                               std::function<bool(std::string& diagnostic)> perform) const {
  UserAction action;
  action.kind = UserAction::kPerform;
  action.label = label;
  action.perform = std::move(perform);
  return action;
}

// Shared by the pick and deselect actions. These fill in resolve rather than perform: the action
// yields an object reference, and kind tells what is done with it.
UserAction HostSession::Select(UserAction::Kind kind, const std::string& label, const std::string& name,
                               geo::ComponentIndex component) const {
  UserAction action;
  action.kind = kind;
  action.label = label;
  // The name is looked up when the action runs, so it can refer to an object that an earlier
  // action made or replaced. The closure keeps this session's pointer, so the session must outlive
  // the action.
  action.resolve = [this, name, component](ObjRef& ref, std::string& diagnostic) {
    const Object* object = Named(name);
    if (object == nullptr) {
      diagnostic = "no object named " + name;
      return false;
    }
    ref = ObjRef(object, component);
    // A component index the object does not have shows up as missing geometry. PickEdge("S1", 9)
    // on an object without that edge reports "S1 has no edge 9".
    if (ref.Geometry() != nullptr) return true;
    const bool edge = component.m_type == geo::ComponentIndex::brep_edge;
    diagnostic = name + " has no " + (edge ? "edge " : "vertex ") + std::to_string(component.m_index);
    return false;
  };
  return action;
}

// A default component index selects the object as a whole, not an edge or vertex of it.
UserAction HostSession::Pick(const std::string& name) const {
  return Select(UserAction::kPick, call("pick", name), name, geo::ComponentIndex());
}

UserAction HostSession::PickEdge(const std::string& name, int edge) const {
  return Select(UserAction::kPick, call("pick_edge", name, edge), name,
                geo::ComponentIndex(geo::ComponentIndex::brep_edge, edge));
}

UserAction HostSession::PickVertex(const std::string& name, int vertex) const {
  return Select(UserAction::kPick, call("pick_vertex", name, vertex), name,
                geo::ComponentIndex(geo::ComponentIndex::brep_vertex, vertex));
}

UserAction HostSession::Deselect(const std::string& name) const {
  return Select(UserAction::kDeselect, call("deselect", name), name, geo::ComponentIndex());
}

// Carries neither a perform nor a resolve function; the kind alone says what to do.
UserAction HostSession::Enter() const {
  UserAction action;
  action.kind = UserAction::kEnter;
  action.label = "enter";
  return action;
}

// Common path for actions on a panel control. The panel and the control are found afresh when the
// action runs, because either may not exist yet, or may have been rebuilt, since the action was
// made. act receives a handle that is not null and returns whether the control accepted.
UserAction HostSession::OnControl(const std::string& label, int control_id,
                                  std::function<bool(HWND control)> act) const {
  return Action(label, [this, label, control_id, act](std::string& diagnostic) {
    const HWND panel = PanelWindow();
    if (panel == nullptr) {
      diagnostic = "no panel window";
      return false;
    }
    const HWND control = GetDlgItem(panel, control_id);
    if (control == nullptr) {
      diagnostic = "the panel has no control " + std::to_string(control_id);
      return false;
    }
    if (act(control)) return true;
    // The label already holds the arguments, so a refused click reads "the control refused
    // click(310)".
    diagnostic = "the control refused " + label;
    return false;
  });
}

UserAction HostSession::Click(int control_id) const {
  return OnControl(call("click", std::to_string(control_id)), control_id, &driver::Click);
}

UserAction HostSession::Slider(int control_id, int position) const {
  // The position is captured by value, since this lambda runs long after Slider has returned.
  return OnControl(call("slider", std::to_string(control_id), position), control_id,
                   [position](HWND control) { return driver::DragSlider(control, position); });
}

UserAction HostSession::Combo(int control_id, int index) const {
  return OnControl(call("combo", std::to_string(control_id), index), control_id,
                   [index](HWND control) { return driver::SelectItem(control, index); });
}

// Drives the control just as Combo does; only the label differs, so a diagnostic shows which of
// the two the script asked for.
UserAction HostSession::ListSelect(int control_id, int index) const {
  return OnControl(call("list_select", std::to_string(control_id), index), control_id,
                   [index](HWND control) { return driver::SelectItem(control, index); });
}

UserAction HostSession::KeyUp(WPARAM key) const {
  return Action(call("key_up", std::to_string(key)), [this, key](std::string& diagnostic) {
    const HWND panel = PanelWindow();
    if (panel == nullptr) {
      diagnostic = "no panel window";
      return false;
    }
    // Posted, not sent: the call returns once the message is queued, and the panel handles the key
    // later from its message loop. Success therefore means queued, not handled.
    return PostMessageW(panel, WM_KEYUP, key, 0) != FALSE;
  });
}

// Goes to whichever view is active when the action runs, not to the panel, and needs nothing from
// the session, so the closure does not capture it.
UserAction HostSession::ViewKeyUp(WPARAM key) const {
  return Action(call("view_key_up", std::to_string(key)), [key](std::string& diagnostic) {
    const View* view = TheApp().ActiveView();
    if (view == nullptr) {
      diagnostic = "no active view";
      return false;
    }
    return PostMessageW(view->GetSafeHwnd(), WM_KEYUP, key, 0) != FALSE;
  });
}

UserAction HostSession::ShowOrHideTab(bool show) const {
  return Action(show ? "show_tab" : "hide_tab", [this, show](std::string& diagnostic) {
    const geo::Uuid* tab = PanelTab();
    // The null test comes first, because both driver calls take the tab's id by dereferencing the
    // pointer.
    if (tab != nullptr && (show ? driver::ShowDockBarTab(*tab) : driver::HideDockBarTab(*tab))) return true;
    diagnostic = "no dock-bar tab";
    return false;
  });
}

UserAction HostSession::HideTab() const { return ShowOrHideTab(false); }

UserAction HostSession::ShowTab() const { return ShowOrHideTab(true); }

// "main" and "panel" are fixed names; other names are matched against view titles. The view loop
// runs for the fixed names too, so a view titled "main" would take the place of the main window.
UserAction HostSession::Activate(const std::string& window) const {
  return Action(call("activate", window), [this, window](std::string& diagnostic) {
    HWND target = nullptr;
    if (window == "main") target = driver::MainWindow();
    if (window == "panel") target = PanelWindow();
    for (View* view : Views()) {
      // Titles are wide strings and the script's name is UTF-8, so the title is converted before
      // comparing. The loop does not stop at a match: with two views of the same title, both are
      // made active in turn and the last stays the target.
      if (geo::Utf8FromWide(view->Title().c_str(), view->Title().size()) != window) continue;
      target = view->GetSafeHwnd();
      TheApp().SetActiveView(view);
    }
    if (target == nullptr) {
      diagnostic = "no window " + window;
      return false;
    }
    SetActiveWindow(target);
    return true;
  });
}

// The transform is copied into the action, so later changes to the caller's matrix have no effect.
// A null result from TransformObject counts as a refusal.
UserAction HostSession::Transform(const std::string& name, const geo::Xform& xform) const {
  return Action(call("transform", name), [this, name, xform](std::string& diagnostic) {
    const Object* object = Named(name);
    if (object != nullptr && document_->TransformObject(object, xform) != nullptr) return true;
    diagnostic = object == nullptr ? "no object named " + name : "the document refused to transform " + name;
    return false;
  });
}

// make runs when the action is performed, and only after the named object has been found, so no
// replacement is built for a missing one. An empty make, or one returning null, ends as a refusal.
UserAction HostSession::Replace(const std::string& name, std::function<Object*()> make) const {
  return Action(call("replace", name), [this, name, make](std::string& diagnostic) {
    const Object* object = Named(name);
    if (object == nullptr) {
      diagnostic = "no object named " + name;
      return false;
    }
    Object* replacement = make ? make() : nullptr;
    // On success the document has taken over the replacement and it must not be deleted here.
    if (replacement != nullptr && document_->ReplaceObject(object, replacement)) return true;
    // After a refusal the replacement still belongs to this action and is released here; deleting
    // null does nothing.
    delete replacement;
    diagnostic = "the document refused to replace " + name;
    return false;
  });
}

UserAction HostSession::Delete(const std::string& name) const {
  return Action(call("delete", name), [this, name](std::string& diagnostic) {
    const Object* object = Named(name);
    // The look-up result is tested first, so DeleteObject is not called with null.
    if (object != nullptr && document_->DeleteObject(object)) return true;
    diagnostic = "no object named " + name;
    return false;
  });
}

UserAction HostSession::Undo() const {
  return Action("undo", [this](std::string& diagnostic) {
    // A false result from the document is reported as an empty undo history.
    if (document_->Undo()) return true;
    diagnostic = "nothing to undo";
    return false;
  });
}

// Lets a test put its own condition between other actions; it is evaluated at that step, not when
// the action is built.
UserAction HostSession::Check(const std::string& label,
                              std::function<bool(std::string& diagnostic)> check) const {
  return Action(call("check", label), [check](std::string& diagnostic) {
    if (check && check(diagnostic)) return true;
    // A reason given by the check itself is kept. The general text fills in for a check that
    // failed silently or for an empty function, which also counts as a failure.
    if (diagnostic.empty()) diagnostic = "the check failed";
    return false;
  });
}

}  // namespace host

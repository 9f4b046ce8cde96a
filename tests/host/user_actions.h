// The scripted user's actions as tests write them: picks and deselects of
// a document object or one of its components, anything else performed,
// and Enter.
#ifndef PELKOR_TESTS_HOST_USER_ACTIONS_H
#define PELKOR_TESTS_HOST_USER_ACTIONS_H

#include <functional>
#include <string>
#include <utility>

#include "picking/scripted_user.h"

namespace user_actions {

// Picks or deselects object (its component when given); a null object
// fails the script, naming label.
inline host::UserAction Select(host::UserAction::Kind kind, const std::string& label, const host::Object* object,
                               geo::ComponentIndex component = geo::ComponentIndex()) {
  host::UserAction action;
  action.kind = kind;
  action.label = label;
  action.resolve = [object, component, label](host::ObjRef& ref, std::string& diagnostic) {
    if (object == nullptr) {
      diagnostic = "no object for " + label;
      return false;
    }
    ref = host::ObjRef(object, component);
    return true;
  };
  return action;
}

inline host::UserAction Pick(const std::string& label, const host::Object* object,
                             geo::ComponentIndex component = geo::ComponentIndex()) {
  return Select(host::UserAction::kPick, "pick(" + label + ")", object, component);
}

inline host::UserAction Deselect(const std::string& label, const host::Object* object,
                                 geo::ComponentIndex component = geo::ComponentIndex()) {
  return Select(host::UserAction::kDeselect, "deselect(" + label + ")", object, component);
}

inline host::UserAction Perform(const std::string& label, std::function<bool(std::string&)> perform) {
  host::UserAction action;
  action.label = label;
  action.perform = std::move(perform);
  return action;
}

inline host::UserAction Enter() {
  host::UserAction action;
  action.kind = host::UserAction::kEnter;
  action.label = "enter";
  return action;
}

}  // namespace user_actions

#endif

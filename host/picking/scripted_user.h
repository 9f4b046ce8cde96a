// The scripted user: the actions a test or a session performs on the host,
// one at a time, each only once the host is at rest.  A pick waits on it;
// outside a pick the session performs the same actions itself.  An action
// the host cannot perform ends the script with a diagnostic naming it and
// its step, the host state kept for inspection.
#ifndef PELKOR_HOST_PICKING_SCRIPTED_USER_H
#define PELKOR_HOST_PICKING_SCRIPTED_USER_H

#include <functional>
#include <string>
#include <vector>

#include "document/obj_ref.h"

namespace host {

struct UserAction {
  enum Kind {
    kPick,      // adds an object (or an edge or vertex of a brep) to the pick
    kDeselect,  // takes it out again
    kEnter,     // finishes the pick
    kPerform,   // anything else: a control, a key, a document edit, a check
  };

  Kind kind = kPerform;
  // How logs and diagnostics name it, e.g. "pick(L1)".
  std::string label;
  // kPick and kDeselect: finds the reference; false, with a diagnostic,
  // when there is no such object or component.
  std::function<bool(ObjRef& ref, std::string& diagnostic)> resolve;
  // kPerform: does it; false, with a diagnostic, when the host cannot.
  std::function<bool(std::string& diagnostic)> perform;
};

class ScriptedUser {
 public:
  // Replaces the script and clears every flag.
  void Load(std::vector<UserAction> actions);
  void Clear() { Load({}); }

  bool HasNext() const { return failure_.empty() && next_ < actions_.size(); }
  // The next action, counted as used; its step number is Step().
  const UserAction& Next();
  // The 1-based step of the action taken last.
  int Step() const { return static_cast<int>(next_); }

  // The script stops at the action of the current step.
  void Fail(const std::string& diagnostic);
  const std::string& Failure() const { return failure_; }
  bool Failed() const { return !failure_.empty(); }

  // A pick asked for an action after the last one.
  void FlagRanOut() { ran_out_ = true; }
  bool RanOut() const { return ran_out_; }
  // A pick could not bring the host to rest within its rounds.
  void FlagRoundLimit() { round_limit_ = true; }
  bool HitRoundLimit() const { return round_limit_; }

  // The labels of the actions never taken.
  std::vector<std::string> UnusedActions() const;

 private:
  std::vector<UserAction> actions_;
  std::size_t next_ = 0;
  std::string failure_;
  bool ran_out_ = false;
  bool round_limit_ = false;
};

// The host's one user.
ScriptedUser& TheUser();

}  // namespace host

#endif

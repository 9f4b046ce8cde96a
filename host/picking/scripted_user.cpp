// The scripted user's bookkeeping: where the script stands and how it
// ended.
#include "picking/scripted_user.h"

#include <utility>

namespace host {

// Steps through a loaded list of actions with one index, which also gives the step number and the
// unused rest; Next() does no bounds check, so HasNext() must be true first.
void ScriptedUser::Load(std::vector<UserAction> actions) {
  actions_ = std::move(actions);
  next_ = 0;
  failure_.clear();
  ran_out_ = false;
  round_limit_ = false;
}

const UserAction& ScriptedUser::Next() { return actions_[next_++]; }

void ScriptedUser::Fail(const std::string& diagnostic) {
  const std::string step = "step " + std::to_string(Step());
  // Next() has already advanced the index, hence the - 1: "step 1 pick(L1): failed".
  const std::string label = next_ > 0 ? " " + actions_[next_ - 1].label : std::string();
  failure_ = step + label + ": " + (diagnostic.empty() ? std::string("failed") : diagnostic);
}

std::vector<std::string> ScriptedUser::UnusedActions() const {
  std::vector<std::string> unused;
  for (std::size_t i = next_; i < actions_.size(); ++i) unused.push_back(actions_[i].label);
  return unused;
}

ScriptedUser& TheUser() {
  static ScriptedUser user;
  return user;
}

}  // namespace host

// The pick loop: rest, act, repeat, with the scripted user acting.
#include "picking/get_object.h"

#include <algorithm>

#include "display/view.h"
#include "driver.h"
#include "picking/scripted_user.h"
#include "text/utf8.h"

namespace host {

namespace {

// Runs an interactive get as a loop on the calling thread: let redraws and messages settle, check
// for cancellation, then take one action from the scripted user. Picks and deselections pass
// through the filter and the duplicate search, change the ordered list of picks and mark the views
// dirty, so the next settling redraws them. Filters and switches have to be set before GetObjects
// starts, and each way out of it goes through End, which stores the results that callers read
// afterwards.
void LogPick(const std::string& line) { driver::LogLine("pick: " + line); }

}  // namespace

bool BringToRest() {
  for (int round = 0; round < GetObject::kRestRounds; ++round) {
    // Both kinds of work can cause more of the other, so each restarts the round; rest means one
    // round that finds no view redrawn and no message queued.
    if (RedrawDirtyViews() > 0) continue;
    if (driver::QueuedMessageCount() > 0) {
      driver::PumpMessages();
      continue;
    }
    return true;
  }
  return false;
}

Get::Get() = default;
Get::~Get() = default;

void Get::SetCommandPrompt(const wchar_t* prompt) {
  // A null prompt becomes empty, since a wstring cannot be assigned from a null pointer.
  prompt_ = prompt != nullptr ? prompt : L"";
  LogPick("prompt \"" + geo::Utf8FromWide(prompt_.c_str(), prompt_.size()) + "\"");
}

GetObject::GetObject() = default;
GetObject::~GetObject() = default;

void GetObject::EnableSubObjectSelect(bool enable) {
  sub_objects_ = enable;
  LogPick(std::string("sub-objects ") + (enable ? "on" : "off"));
}

void GetObject::SetGeometryFilter(unsigned int filter) {
  filter_ = filter;
  LogPick("geometry filter " + std::to_string(filter));
}

void GetObject::EnableClearObjectsOnEntry(bool enable) {
  clear_on_entry_ = enable;
  LogPick(std::string("clear on entry ") + (enable ? "on" : "off"));
}

void GetObject::EnableDeselectAllBeforePostSelect(bool enable) {
  LogPick(std::string("deselect all before post-select ") + (enable ? "on" : "off"));
}

void GetObject::EnablePreSelect(bool enable, bool ignore_unacceptable_preselected_objects) {
  LogPick(std::string("pre-select ") + (enable ? "on" : "off") + ", unacceptable ones " +
          (ignore_unacceptable_preselected_objects ? "ignored" : "kept"));
}

void GetObject::EnablePressEnterWhenDonePrompt(bool enable) {
  LogPick(std::string("press-Enter prompt ") + (enable ? "on" : "off"));
}

const ObjRef& GetObject::Object(int index) const {
  // Static, so that the reference returned for a bad index outlives the call. A reference to a
  // real pick lasts only until picks_ changes.
  static const ObjRef empty;
  return index >= 0 && index < ObjectCount() ? picks_[index] : empty;
}

// Components pass as what they are (an edge a curve, a vertex a point)
// only with sub-object selection; a whole brep is neither.
bool GetObject::Accepts(const ObjRef& ref) const {
  // filter_ starts at 0, so nothing is accepted until SetGeometryFilter is called; 5 lets both
  // points and curves through.
  const geo::Geometry* geometry = ref.Geometry();
  if (geometry == nullptr) return false;
  if (!ref.GeometryComponentIndex().IsNone() && !sub_objects_) return false;
  if (geo::Point::Cast(geometry) != nullptr) return (filter_ & point_object) != 0;
  if (geo::Curve::Cast(geometry) != nullptr) return (filter_ & curve_object) != 0;
  return false;
}

std::vector<ObjRef>::const_iterator GetObject::Find(const ObjRef& ref) const {
  // The component is part of the identity: two edges of one brep are separate picks, but the same
  // edge is not taken twice.
  return std::find_if(picks_.begin(), picks_.end(), [&ref](const ObjRef& pick) {
    return pick.Document() == ref.Document() && pick.ObjectId() == ref.ObjectId() &&
           pick.GeometryComponentIndex().m_type == ref.GeometryComponentIndex().m_type &&
           pick.GeometryComponentIndex().m_index == ref.GeometryComponentIndex().m_index;
  });
}

void GetObject::Pick(const ObjRef& ref, const std::string& label) {
  // A refusal is logged but is not a failure, so the get goes on to the next action.
  if (!Accepts(ref) || Find(ref) != picks_.end()) {
    LogPick("refused " + label);
    return;
  }
  picks_.push_back(ref);
  MarkAllViewsDirty();
  LogPick(label);
}

void GetObject::Deselect(const ObjRef& ref, const std::string& label) {
  const auto found = Find(ref);
  if (found == picks_.end()) {
    LogPick("nothing to deselect for " + label);
    return;
  }
  picks_.erase(found);
  MarkAllViewsDirty();
  LogPick(label);
}

Get::result GetObject::End(Command::result command_result, result get_result) {
  command_result_ = command_result;
  result_ = get_result;
  return get_result;
}

Get::result GetObject::GetObjects(int minimum_number, int maximum_number) {
  // The minimum is the host's to enforce on Enter; the stand-in only tells it.
  LogPick("get objects, at least " + std::to_string(minimum_number) + ", at most " +
          std::to_string(maximum_number));
  // With clearing off, earlier picks stay and count towards the maximum: two kept and a maximum of
  // 3 leave room for one more.
  if (clear_on_entry_) picks_.clear();
  MarkAllViewsDirty();
  // This get's own: an Escape ends the innermost get only, and the outer
  // one listens again once this returns.
  bool escaped = false;
  // The destructor puts the previous handler back on every return. That must happen before escaped
  // goes out of scope, because the handler holds a reference to it; escaped is declared first and
  // so outlives watch.
  struct KeyUpWatch {
    ViewKeyUpHandler previous;
    explicit KeyUpWatch(bool& escaped)
        : previous(SetViewKeyUpHandler([&escaped](View&, WPARAM key) {
            if (key == VK_ESCAPE) escaped = true;
          })) {}
    ~KeyUpWatch() { SetViewKeyUpHandler(previous); }
  } watch(escaped);
  ScriptedUser& user = TheUser();
  for (;;) {
    if (!BringToRest()) {
      user.FlagRoundLimit();
      LogPick("the host did not come to rest");
      return End(Command::cancel, cancel);
    }
    // Tested after settling, so an Escape handled while messages were pumped ends the get before
    // another action is used up.
    if (escaped) return End(Command::cancel, cancel);
    // This has to precede HasNext(), which is also false after a failure; otherwise a failed
    // script would be flagged as having run out.
    if (user.Failed()) return End(Command::cancel, cancel);
    if (!user.HasNext()) {
      user.FlagRanOut();
      LogPick("the script ran out");
      return End(Command::cancel, cancel);
    }
    // A copy: the action may load another script while it runs.
    const UserAction action = user.Next();
    std::string diagnostic;
    switch (action.kind) {
      case UserAction::kEnter:
        return End(Command::success, picks_.empty() ? nothing : object);
      case UserAction::kPick:
      case UserAction::kDeselect: {
        ObjRef ref;
        // An action without a resolver fails like one whose resolver answers false; with an empty
        // diagnostic, Fail records just "failed".
        if (!action.resolve || !action.resolve(ref, diagnostic)) {
          user.Fail(diagnostic);
          return End(Command::cancel, cancel);
        }
        if (action.kind == UserAction::kDeselect) {
          Deselect(ref, action.label);
          break;
        }
        Pick(ref, action.label);
        // A get of at most n objects is done at the n-th.
        if (maximum_number > 0 && ObjectCount() >= maximum_number) return End(Command::success, object);
        break;
      }
      case UserAction::kPerform:
        if (!action.perform || !action.perform(diagnostic)) {
          user.Fail(diagnostic);
          return End(Command::cancel, cancel);
        }
        break;
    }
  }
}

}  // namespace host

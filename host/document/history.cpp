// History records and the manager that says whether the next command
// records one.
#include "document/history.h"

#include <algorithm>

#include "plugins/plugins.h"

namespace geo {

// Stores what a command writes while it runs and answers what a replay asks later. Strings sit in
// the geo base and references in the host class, in separate maps, so one value id can hold both.
// History passes values on to its own record, and Doc::Replay uses ReferencesObject and CommandId
// to choose which outputs to rebuild and by which command.
HistoryRecord::HistoryRecord() = default;
HistoryRecord::~HistoryRecord() = default;

bool HistoryRecord::SetStringValue(int value_id, const wchar_t* text) {
  if (text == nullptr) return false;
  strings_[value_id] = text;
  return true;
}

bool HistoryRecord::GetStringValue(int value_id, WString& text) const {
  const auto found = strings_.find(value_id);
  if (found == strings_.end()) return false;
  text = found->second;
  return true;
}

}  // namespace geo

namespace host {

HistoryRecord::HistoryRecord() = default;
HistoryRecord::~HistoryRecord() = default;

bool HistoryRecord::GetObjRefList(int value_id, ObjRefArray& refs) const {
  refs.Empty();
  const auto found = refs_.find(value_id);
  if (found == refs_.end()) return false;
  for (const ObjRef& ref : found->second) refs.Append(ref);
  return true;
}

// A count of 0 stores an empty list: GetObjRefList then returns true with Count() 0, while an id
// never set returns false.
bool HistoryRecord::SetObjRefValues(int value_id, int count, const ObjRef* refs) {
  if (count < 0 || (refs == nullptr && count > 0)) return false;
  refs_[value_id] = refs != nullptr ? std::vector<ObjRef>(refs, refs + count) : std::vector<ObjRef>();
  return true;
}

bool HistoryRecord::SetHistoryVersion(int version) {
  if (version < 0) return false;
  version_ = version;
  return true;
}

// Compares ids instead of resolving the reference, because after a deletion Doc::Replay passes an
// object that is no longer live and ObjRef::Object() would not find it.
bool HistoryRecord::ReferencesObject(const Object& object) const {
  const auto names = [&object](const ObjRef& ref) {
    return ref.ObjectId() == object.Id() && ref.Document() == object.Document();
  };
  for (const auto& value : refs_)
    if (std::any_of(value.second.begin(), value.second.end(), names))
      return true;
  return false;
}

// Doc::Replay looks the command up by this id, and skips the record if none is found.
History::History(Command& command) { record_.command_id_ = command.CommandUUID(); }

History::~History() = default;

bool History::SetObjRefValues(int value_id, int count, const ObjRef* refs) {
  return !refuse_values_ && record_.SetObjRefValues(value_id, count, refs);
}

bool History::SetStringValue(int value_id, const wchar_t* text) {
  return !refuse_values_ && record_.SetStringValue(value_id, text);
}

bool History::SetHistoryVersion(int version) { return !refuse_values_ && record_.SetHistoryVersion(version); }

HistoryManager::HistoryManager() = default;
HistoryManager::~HistoryManager() = default;

HistoryManager* TheHistoryManager() {
  static HistoryManager manager;
  return &manager;
}

}  // namespace host

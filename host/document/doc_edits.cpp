// Edits of the document and the history replays they set off.  An edit
// never frees: the versions it takes out stay stored, so undo puts the
// same objects back and addresses a kernel context kept stay readable.
#include "document/doc.h"

#include "plugins/plugins.h"

namespace {

host::Doc::ReplayHook& replay_hook() {
  static host::Doc::ReplayHook hook;
  return hook;
}

}  // namespace

namespace host {

Doc::ReplayHook Doc::SetReplayHook(ReplayHook hook) {
  ReplayHook previous = std::move(replay_hook());
  replay_hook() = std::move(hook);
  return previous;
}

void Doc::ExchangeObjects(Edit& edit, Object* before, Object* after, bool move_record) {
  Exchange exchange;
  exchange.id = before->id_;
  exchange.before = before;
  exchange.after = after;
  if (after != nullptr) {
    after->id_ = before->id_;
    live_[before->id_] = after;
  } else {
    live_.erase(before->id_);
  }
  if (move_record && after != nullptr) {
    exchange.record = before->record_;
    after->record_ = before->record_;
    before->record_ = nullptr;
  }
  edit.push_back(exchange);
}

void Doc::CommitEdit(Object* before, Object* after) {
  Edit edit;
  // The edited object's own record does not follow it: an output edited
  // by hand no longer is what its command made.
  ExchangeObjects(edit, before, after, false);
  Replay(after != nullptr ? *after : *before, edit);
  edits_.push_back(std::move(edit));
}

void Doc::Replay(const Object& edited, Edit& edit) {
  replaying_ = true;
  // Records a replay adds are not replayed by this edit.
  const std::size_t count = records_.size();
  for (std::size_t i = 0; i < count; ++i) {
    HistoryRecord* record = records_[i].get();
    Object* output = nullptr;
    for (const auto& entry : live_)
      if (entry.second->record_ == record) output = entry.second;
    if (output == nullptr || !record->ReferencesObject(edited)) continue;
    Command* command = FindCommand(record->CommandId());
    if (command == nullptr) continue;
    auto* answer = const_cast<Object*>(command->ReplayHistory(*record));
    if (replay_hook()) replay_hook()(*output, answer);
    if (answer == nullptr) continue;
    if (!CanTake(answer)) {
      if (answer->document_ == nullptr) delete answer;  // ours to free, as an accepted one is
      continue;
    }
    Store(answer, output->reference_, output->in_instance_definition_);
    ExchangeObjects(edit, output, answer, true);
  }
  replaying_ = false;
}

const Object* Doc::TransformObject(const Object* object, const geo::Xform& xform) {
  if (replaying_ || !IsLive(object)) return nullptr;
  std::unique_ptr<Object> copy(object->Duplicate());
  auto* geometry = const_cast<geo::Geometry*>(copy->Geometry());
  if (geometry == nullptr || !geometry->Transform(xform)) return nullptr;
  Object* after = copy.release();
  Store(after, object->reference_, object->in_instance_definition_);
  CommitEdit(const_cast<Object*>(object), after);
  return after;
}

bool Doc::ReplaceObject(const Object* object, Object* replacement) {
  if (replaying_ || !IsLive(object) || !CanTake(replacement)) return false;
  Store(replacement, object->reference_, object->in_instance_definition_);
  CommitEdit(const_cast<Object*>(object), replacement);
  return true;
}

bool Doc::DeleteObject(const Object* object) {
  if (replaying_ || !IsLive(object)) return false;
  CommitEdit(const_cast<Object*>(object), nullptr);
  return true;
}

bool Doc::Undo() {
  if (replaying_ || edits_.empty()) return false;
  const Edit edit = std::move(edits_.back());
  edits_.pop_back();
  for (auto exchange = edit.rbegin(); exchange != edit.rend(); ++exchange) {
    live_[exchange->id] = exchange->before;
    if (exchange->record != nullptr) {
      exchange->before->record_ = exchange->record;
      exchange->after->record_ = nullptr;
    }
  }
  return true;
}

}  // namespace host

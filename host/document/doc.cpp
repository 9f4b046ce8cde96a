// The document's table: adds, lookups and redraw requests.  Ids count up
// per document, so two runs of the same session give the same ids.
#include "document/doc.h"

namespace {

// Holds the table in three parts: stored_ owns the objects, order_ keeps their ids in sequence,
// and live_ maps an id to its current version. Adds pass through AddObject, which checks, stores,
// then lists; AddMade wraps it with attributes, a history record and cleanup. Regen and Redraw
// count the request and call one hook shared by the documents.
std::map<unsigned int, host::Doc*>& live_documents() {
  static std::map<unsigned int, host::Doc*> documents;
  return documents;
}

std::function<void()>& redraw_hook() {
  static std::function<void()> hook;
  return hook;
}

// The n-th object id of a document, in UUID form (version 4, variant 1
// bits set, so it reads as a well-formed UUID).
geo::Uuid object_id(unsigned int n) { return {n, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0}}; }

}  // namespace

namespace host {

Doc::Doc(geo::unit_system units) {
  static unsigned int next_serial = 1;
  serial_ = next_serial++;
  properties_.UnitsAndTolerances().m_unit_system = units;
  live_documents()[serial_] = this;
}

Doc::~Doc() { live_documents().erase(serial_); }

Doc* Doc::FromRuntimeSerialNumber(unsigned int serial) {
  const auto found = live_documents().find(serial);
  return found != live_documents().end() ? found->second : nullptr;
}

bool Doc::CanTake(const Object* object) const {
  // The document_ test keeps an object from having two owners, each of which would delete it.
  return !refuse_adds_ && object != nullptr && object->document_ == nullptr &&
         object->Geometry() != nullptr;
}

void Doc::Store(Object* object, bool reference, bool in_instance_definition) {
  object->document_ = this;
  object->serial_ = next_object_serial_++;
  object->reference_ = reference;
  object->in_instance_definition_ = in_instance_definition;
  // From here the document owns the object and frees it with stored_.
  stored_.emplace_back(object);
}

bool Doc::AddObject(Object* object, bool reference, bool in_instance_definition) {
  if (!CanTake(object)) return false;
  Store(object, reference, in_instance_definition);
  // Needs the serial that Store has just assigned: the first object gets serial 1, and so an id
  // whose first field is 1.
  object->id_ = object_id(object->serial_);
  order_.push_back(object->id_);
  live_[object->id_] = object;
  return true;
}

Object* Doc::AddMade(Object* object, const geo::ObjectAttributes* attributes, History* history,
                     bool reference) {
  if (attributes != nullptr) object->SetAttributes(*attributes);
  if (!AddObject(object, reference)) {
    // AddObject leaves a refused object to its caller, which is this method; callers pass a fresh
    // object and must not touch it after a null answer.
    delete object;
    return nullptr;
  }
  if (history != nullptr) {
    // Copies the caller's record. Each copy has its own allocation, so the raw pointer kept in
    // record_ stays valid when the vector grows.
    records_.emplace_back(new HistoryRecord(history->Record()));
    records_.back()->document_ = this;
    object->record_ = records_.back().get();
  }
  return object;
}

PointObject* Doc::AddPointObject(const geo::Point3d& point, const geo::ObjectAttributes* attributes,
                                 History* history, bool reference) {
  return static_cast<PointObject*>(AddMade(new PointObject(point), attributes, history, reference));
}

CurveObject* Doc::AddCurveObject(const geo::Curve& curve, const geo::ObjectAttributes* attributes,
                                 History* history, bool reference) {
  auto* object = new CurveObject();
  object->SetCurve(curve.Duplicate());
  return static_cast<CurveObject*>(AddMade(object, attributes, history, reference));
}

const Object* Doc::LookupObject(const geo::Uuid& id) const {
  const auto found = live_.find(id);
  return found != live_.end() ? found->second : nullptr;
}

std::vector<const Object*> Doc::Objects() const {
  std::vector<const Object*> objects;
  // An id with no entry in live_ is skipped, so the result can be shorter than order_.
  for (const geo::Uuid& id : order_)
    if (const Object* object = LookupObject(id)) objects.push_back(object);
  return objects;
}

int Doc::ObjectCount() const { return static_cast<int>(Objects().size()); }

bool Doc::IsLive(const Object* object) const {
  // Matching the id is not enough: the table must hold this very object, so an earlier version
  // replaced under the same id is not live.
  return object != nullptr && object->document_ == this && LookupObject(object->id_) == object;
}

HistoryRecord* Doc::ModifiableHistoryRecord(const Object* object) {
  return IsLive(object) ? object->record_ : nullptr;
}

void Doc::Regen() {
  ++regen_count_;
  // With no hook installed the request is still counted; calling an empty std::function would
  // throw.
  if (redraw_hook()) redraw_hook()();
}

void Doc::Redraw() {
  ++redraw_count_;
  if (redraw_hook()) redraw_hook()();
}

std::function<void()> Doc::SetRedrawHook(std::function<void()> hook) {
  std::function<void()> previous = std::move(redraw_hook());
  redraw_hook() = std::move(hook);
  return previous;
}

}  // namespace host

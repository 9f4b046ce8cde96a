// Writing and replaying the history of a created surface.
#include "history_record.h"

#include <algorithm>
#include <cstddef>
#include <cwchar>
#include <limits>
#include <memory>
#include <new>

#include "pelkor/pelkor_kernel.h"
#include "pelkor_dialog.h"
#include "pick_constraints.h"
#include "result_brep.h"
#include "solve_settings.h"

namespace {

constexpr int kInputsValue = 0;
constexpr int kRolesValue = 1;
constexpr int kOptionsValue = 2;

// "c b " per input in the roles; the eight options take 16 characters
// with their spaces, the last space giving way to the terminator.
constexpr std::size_t kCharactersPerInput = 4;
constexpr int kOptionCount = 8;
constexpr std::size_t kLeastBuffer = 2 * kOptionCount;
// The decimal text a stored value is taken from: two digits, or a sign
// and a digit, and the terminator.
constexpr std::size_t kDigitText = 3;

// Ends the text written from start up to position at its last space; an
// empty text when nothing was written.
void EndAtLastSpace(wchar_t* start, wchar_t* position) {
  if (position == start)
    *start = L'\0';
  else
    position[-1] = L'\0';
}

// The integers of a stored value one after another, each read from one
// character after the end of the previous one.  A value written by hand
// or by another version may be short: the reading stops at the
// terminator and every integer asked for after that is missing.
class StoredIntegers {
 public:
  explicit StoredIntegers(const geo::WString& text) : position_(text.Array()) {}

  // False, value untouched, when no integer is left.
  bool Next(int32_t& value) {
    wchar_t* end = nullptr;
    const long read = std::wcstol(position_, &end, 10);
    if (end == position_) return false;
    const long low = std::numeric_limits<int32_t>::min();
    const long high = std::numeric_limits<int32_t>::max();
    value = static_cast<int32_t>(std::clamp(read, low, high));
    position_ = *end != L'\0' ? end + 1 : end;
    return true;
  }

 private:
  const wchar_t* position_;
};

// The solve options stored as value 2; false when the record holds no
// value 2 or fewer than eight integers in it.
bool ReadStoredOptions(const host::HistoryRecord& record, PanelOptions& options) {
  geo::WString text;
  if (!record.GetStringValue(kOptionsValue, text)) return false;
  StoredIntegers integers(text);
  int32_t* const stored_order[kOptionCount] = {&options.precision, &options.quad, &options.trim,
                                               &options.uv_flow,   &options.g0,   &options.g1,
                                               &options.quality,   &options.flatness};
  for (int32_t* field : stored_order)
    if (!integers.Next(*field)) return false;
  return true;
}

}  // namespace

wchar_t* AppendDigit(int32_t value, wchar_t* position) {
  wchar_t text[kDigitText] = {};
  // Every stored value is one digit; one whose text does not fit is
  // stored as 0 rather than end the string early.
  position[0] = _itow_s(value, text, 10) == 0 ? text[0] : L'0';
  position[1] = L' ';
  return position + 2;
}

bool WriteHistoryRecord(CPelkorDialog& panel) {
  host::History* history = panel.History();
  if (history == nullptr) return false;
  const host::GetObject* pick = panel.Pick();
  const int count = pick != nullptr ? pick->ObjectCount() : 0;
  // Also without inputs the buffer is there: the roles are then empty,
  // and the options need their 16 characters anyway.
  const std::size_t size = std::max(kLeastBuffer, kCharactersPerInput * static_cast<std::size_t>(count));
  std::unique_ptr<wchar_t[]> buffer(new (std::nothrow) wchar_t[size]);
  std::unique_ptr<host::ObjRef[]> refs(new (std::nothrow) host::ObjRef[static_cast<std::size_t>(count)]);
  if (buffer == nullptr || refs == nullptr) return false;

  wchar_t* position = buffer.get();
  int copied = 0;
  for (int i = 0; i < count; ++i) {
    const host::ObjRef& ref = pick->Object(i);
    const PickRecord* record = panel.PickOf(ref.Geometry());
    if (record == nullptr || record->active == 0) continue;
    refs[static_cast<std::size_t>(copied++)] = ref;
    position = AppendDigit(record->continuity, position);
    position = AppendDigit(record->boundary, position);
  }
  if (!history->SetObjRefValues(kInputsValue, copied, refs.get())) return false;
  EndAtLastSpace(buffer.get(), position);
  if (!history->SetStringValue(kRolesValue, buffer.get())) return false;

  const PanelOptions options = panel.ReadOptions();
  position = buffer.get();
  for (const int32_t value : {options.precision, options.quad, options.trim, options.uv_flow, options.g0,
                              options.g1, options.quality, options.flatness})
    position = AppendDigit(value, position);
  EndAtLastSpace(buffer.get(), position);
  if (!history->SetStringValue(kOptionsValue, buffer.get())) return false;
  return history->SetHistoryVersion(kPelkorHistoryVersion);
}

host::Object* RebuildFromHistory(KernelSession& session, const host::HistoryRecord& record) {
  session.document = record.Document();
  // A refused surface is not reported here: the constraints are refused
  // in its place.
  CreateSessionSurface(session);
  if (!AddConstraintsFromHistory(session, record)) return nullptr;

  PanelOptions stored;
  if (!ReadStoredOptions(record, stored)) return nullptr;
  const bool precision = stored.precision != 0;
  if (!CreateOrResetKernelSurface(session, stored.precision, precision ? stored.g0 : 0, precision ? stored.g1 : 0,
                                  stored.quality, stored.quad, stored.flatness, stored.uv_flow))
    return nullptr;
  if (VK_generate_solution(session.surface_id) != VK_STATUS_OK) return nullptr;
  // The join tolerance follows the stored G0 index even without
  // precision, as it did when the surface was created.
  std::unique_ptr<geo::Brep> brep(BuildResultBrep(session, stored.trim != 0, stored.quad != 0,
                                                  G0ToleranceFromIndex(session, stored.g0)));
  if (brep == nullptr) return nullptr;
  auto* object = new (std::nothrow) host::BrepObject();
  if (object == nullptr) return nullptr;
  object->SetBrep(brep.release());
  return object;
}

bool AddConstraintsFromHistory(KernelSession& session, const host::HistoryRecord& record) {
  host::ObjRefArray refs;
  if (!record.GetObjRefList(kInputsValue, refs) || refs.Count() == 0) return false;
  geo::WString roles;
  if (!record.GetStringValue(kRolesValue, roles)) return false;
  StoredIntegers integers(roles);
  for (int i = 0; i < refs.Count(); ++i) {
    const geo::Geometry* geometry = refs[i].Geometry();
    if (geometry == nullptr) return false;
    // A record of the replay only: its kernel id goes with the session.
    PickRecord pick;
    pick.continuity = 0;
    pick.boundary = 1;
    pick.brep = refs[i].Brep();
    pick.kind = PickKindOf(geometry);
    pick.pick_state = PICK_STATE_NEW;
    pick.active = 1;
    pick.kernel_id = 0;
    int32_t continuity = 0;
    if (!integers.Next(continuity) || !integers.Next(pick.boundary)) return false;
    pick.continuity = continuity == 1 || continuity == 2 ? continuity : 0;
    if (!AddKernelConstraint(session, geometry, pick)) return false;
  }
  return true;
}

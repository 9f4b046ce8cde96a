// The kernel seam's state: the mode, the log, the scripted answers and
// what fake getters handed out, the ledger of live ids, and the kernel's
// own definitions found once each.
#include "session/kernel_seam.h"

#include <dlfcn.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>

#include "session/kernel_records.h"
#include "session/seam_call.h"

namespace host {

namespace {

// Indexed by the value of KernelFunction, so the order must match the enumeration entry for entry.
// NextDefinition passes these names to dlsym, where a shifted or misspelt one would find another
// function or none.
const char* const kFunctionNames[kKernelFunctionCount] = {
    "VK_initialize_kernel",
    "VK_terminate_kernel",
    "VK_get_auto_enforce_tol_flavor",
    "VK_create_vsurf_without_init_para",
    "VK_reset_vsurf_advanced",
    "VK_free_v_object",
    "VK_generate_solution",
    "VK_get_bsurf",
    "VK_get_warning_message",
    "VK_check_open_boundary_difference",
    "VK_get_outer_boundary_loop",
    "VK_get_uv_bcurve_from_curve_cst",
    "VK_add_curve_cst",
    "VK_modify_curve_cst",
    "VK_remove_constraint",
    "VK_create_multi_pt_cst",
    "VK_add_pt_position_set_cst",
    "VK_add_pt_position_normal_set_cst",
    "VK_remove_pt_from_multi_pt_cst",
    "VK_remove_all_from_multi_pt_cst",
    "VK_Calc_perpendicular_curvature",
};

// An enum variable can hold a cast value outside its enumerators. KernelFunctionName, Script and
// NextDefinition test for that here before they index an array.
bool known(KernelFunction function) {
  const int index = static_cast<int>(function);
  return index >= 0 && index < kKernelFunctionCount;
}

// A scripted answer with its own copies of the records it hands out.
struct ScriptedAnswer {
  // Its bsurf and uv_curve are null or point at the owned records below. Those records sit on the
  // heap, so moving the answer from the queue to the given list leaves the pointers valid.
  FakeAnswer answer;
  std::unique_ptr<kernel_records::OwnedBsurf> bsurf;
  std::unique_ptr<kernel_records::OwnedBcurve> uv_curve;
};

struct SeamState {
  kernel_seam::Mode mode = kernel_seam::Mode::spy;
  std::vector<KernelCall> calls;
  // One first-in, first-out queue per function: Script adds at the back, Scripted takes from the
  // front.
  std::deque<std::unique_ptr<ScriptedAnswer>> scripts[kKernelFunctionCount];
  // Answers given out: their records stay valid until the reset.
  std::vector<std::unique_ptr<ScriptedAnswer>> given;
  // Keyed by id, which gives LiveIds its ascending order.
  std::map<int, LiveKernelId> live;
  std::vector<LiveKernelId> ended_by_stop;
  // The largest id seen, so that a fresh fake id names nothing yet.
  int highest_id = 0;
};

// Built on first use, so a call that arrives during static initialisation still finds constructed
// state.
SeamState& state() {
  static SeamState seam;
  return seam;
}

// Held outside SeamState, whose fields Reset clears, because the observer has to survive a reset.
kernel_seam::CallObserver& call_observer() {
  static kernel_seam::CallObserver observer = nullptr;
  return observer;
}

// The mark never goes down here: after ids 7 and 3 it stays at 7, and id 0 changes nothing.
void note_id(int id) { state().highest_id = std::max(state().highest_id, id); }

}  // namespace

const char* KernelFunctionName(KernelFunction function) {
  return known(function) ? kFunctionNames[static_cast<int>(function)] : "unknown kernel function";
}

std::string KernelCall::Text(const LoggedValue::AddressNamer& name_address) const {
  std::string text = KernelFunctionName(function);
  text += "(";
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) text += ", ";
    text += arguments.FieldName(i) + "=" + arguments[i].Text(name_address);
  }
  text += ")";
  // With no arguments or outputs, status 5 and nothing scripted, the line reads
  // "VK_terminate_kernel() = 5 [unscripted]". When answers is false the " = 5" part is left out.
  if (answers) text += " = " + std::to_string(status);
  if (outputs.size() > 0) text += " -> " + outputs.Text(name_address);
  if (unscripted) text += " [unscripted]";
  if (without_kernel) text += " [no kernel]";
  return text;
}

namespace kernel_seam {

Mode CurrentMode() { return state().mode; }
void SetMode(Mode mode) { state().mode = mode; }

// Must not run while a SeamCall is under way, since that object finds its entry by an index into
// the log emptied here.
void Reset() {
  SeamState& seam = state();
  seam.mode = Mode::spy;
  seam.calls.clear();
  for (auto& queue : seam.scripts) queue.clear();
  seam.given.clear();
  seam.live.clear();
  seam.ended_by_stop.clear();
  seam.highest_id = 0;
}

bool Script(KernelFunction function, const FakeAnswer& answer) {
  if (!known(function) || function == KernelFunction::VK_free_v_object) return false;
  auto scripted = std::make_unique<ScriptedAnswer>();
  scripted->answer = answer;
  if (answer.bsurf != nullptr) {
    scripted->bsurf = std::make_unique<kernel_records::OwnedBsurf>(*answer.bsurf);
    // Redirects the copied pointer from the caller's record to the owned one, so the caller may
    // change or release its own once Script returns.
    scripted->answer.bsurf = &scripted->bsurf->record();
  }
  if (answer.uv_curve != nullptr) {
    scripted->uv_curve = std::make_unique<kernel_records::OwnedBcurve>(*answer.uv_curve);
    scripted->answer.uv_curve = &scripted->uv_curve->record();
  }
  state().scripts[static_cast<int>(function)].push_back(std::move(scripted));
  return true;
}

int UnusedScriptedAnswers() {
  int unused = 0;
  for (const auto& queue : state().scripts) unused += static_cast<int>(queue.size());
  return unused;
}

const std::vector<KernelCall>& Calls() { return state().calls; }

// The pointers lead into the log's vector, so they hold only until the next call is logged or the
// seam is reset.
std::vector<const KernelCall*> UnscriptedCalls() {
  std::vector<const KernelCall*> unscripted;
  for (const KernelCall& call : state().calls)
    if (call.unscripted) unscripted.push_back(&call);
  return unscripted;
}

std::string LogText() {
  std::string text;
  for (const KernelCall& call : state().calls) text += call.Text() + "\n";
  return text;
}

CallObserver SetCallObserver(CallObserver observer) {
  const CallObserver previous = call_observer();
  call_observer() = observer;
  return previous;
}

std::vector<LiveKernelId> LiveIds() {
  std::vector<LiveKernelId> ids;
  for (const auto& entry : state().live) ids.push_back(entry.second);
  return ids;
}

std::vector<LiveKernelId> IdsEndedByStop() { return state().ended_by_stop; }

void* NextDefinition(KernelFunction function) {
  if (!known(function)) return nullptr;
  // Looked up once each: the kernel stays mapped while the program runs.
  static void* definitions[kKernelFunctionCount] = {};
  // Kept apart from the result so that a failed look-up, which yields null, is remembered too and
  // not repeated.
  static bool looked_up[kKernelFunctionCount] = {};
  const int index = static_cast<int>(function);
  if (!looked_up[index]) {
    // RTLD_NEXT searches the modules after the one holding this code, so the seam does not find
    // its own definition and forward to itself.
    definitions[index] = dlsym(RTLD_NEXT, kFunctionNames[index]);
    looked_up[index] = true;
  }
  return definitions[index];
}

// index_ is read before the entry is added, so it names the new entry. The mode is sampled once,
// and a SetMode during the call affects later calls only. The observer runs before any argument is
// recorded.
SeamCall::SeamCall(KernelFunction function)
    : function_(function), spying_(state().mode == Mode::spy), index_(state().calls.size()) {
  state().calls.emplace_back();
  entry().function = function;
  if (call_observer() != nullptr) call_observer()(index_);
}

SeamCall::~SeamCall() = default;

// Looked up by index each time: a nested call can grow the vector and move its entries, which
// would leave a stored reference dangling.
KernelCall& SeamCall::entry() { return state().calls[index_]; }

void SeamCall::Argument(const char* name, LoggedValue value) { entry().arguments.Add(name, std::move(value)); }

void SeamCall::Output(const char* name, const void* pointer, bool written, LoggedValue value) {
  if (pointer == nullptr) entry().outputs.Add(name, LoggedValue());
  else if (written) entry().outputs.Add(name, std::move(value));
}

void SeamCall::NoteTime(double seconds, double callback_seconds, long callbacks) {
  KernelCall& call = entry();
  call.seconds = seconds;
  call.callback_seconds = callback_seconds;
  call.callbacks = callbacks;
}

void SeamCall::MarkWithoutKernel() { entry().without_kernel = true; }

bool SeamCall::WithoutKernel() { return entry().without_kernel; }

const FakeAnswer* SeamCall::Scripted() {
  auto& queue = state().scripts[static_cast<int>(function_)];
  if (queue.empty()) {
    entry().unscripted = true;
    return nullptr;
  }
  // The answer moves to the given list before its address is returned, so the pointer and the
  // records behind it outlive the queue slot.
  state().given.push_back(std::move(queue.front()));
  queue.pop_front();
  const FakeAnswer& answer = state().given.back()->answer;
  // After a scripted id of 40, FreshId gives 41 rather than a number already handed out.
  note_id(answer.id);
  return &answer;
}

int SeamCall::FreshId() { return ++state().highest_id; }

int SeamCall::Finish(int status) {
  entry().status = status;
  return status;
}

void SeamCall::FinishWithoutAnswer() { entry().answers = false; }

// Id 0 is not recorded. An id already in the ledger is overwritten with its new owner and creator.
void LedgerCreated(int id, int owner, KernelFunction created_by) {
  if (id == 0) return;
  note_id(id);
  state().live[id] = LiveKernelId{id, owner, created_by};
}

void LedgerRemoved(int id) { state().live.erase(id); }

// Acts only on a surface. With 1 (owner 0), 2 (owner 1) and 3 (owner 0) live, freeing 1 drops 1
// and 2 and keeps 3, while freeing 2 changes nothing.
void LedgerFreed(int id) {
  auto& live = state().live;
  const auto surface = live.find(id);
  if (surface == live.end() || surface->second.owner != 0) return;
  live.erase(surface);
  for (auto entry = live.begin(); entry != live.end();)
    entry = entry->second.owner == id ? live.erase(entry) : std::next(entry);
}

void LedgerStopped() {
  // Copied out before the ledger is cleared, and appended, so ids from several stops add up until
  // Reset.
  for (const auto& entry : state().live) state().ended_by_stop.push_back(entry.second);
  state().live.clear();
}

}  // namespace kernel_seam
}  // namespace host

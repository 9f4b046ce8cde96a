// The kernel seam: the test program's own definitions of the 21 kernel
// functions the plug-in imports.  Exported from the program, they win over
// the kernel's for every module it loads.  A spy forwards each call to the
// kernel's definition, the next one in load order; a fake answers from a
// script and never reaches the kernel.  Either way each call is logged with
// deep copies of what its pointers reach, and the ids it makes and ends are
// kept in a ledger.
#ifndef PELKOR_HOST_SESSION_KERNEL_SEAM_H
#define PELKOR_HOST_SESSION_KERNEL_SEAM_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <pelkor/pelkor_kernel.h>

#include "session/logged_value.h"

namespace host {

// The functions the seam defines, named as the kernel's header names them.
enum class KernelFunction {
  VK_initialize_kernel,
  VK_terminate_kernel,
  VK_get_auto_enforce_tol_flavor,
  VK_create_vsurf_without_init_para,
  VK_reset_vsurf_advanced,
  VK_free_v_object,
  VK_generate_solution,
  VK_get_bsurf,
  VK_get_warning_message,
  VK_check_open_boundary_difference,
  VK_get_outer_boundary_loop,
  VK_get_uv_bcurve_from_curve_cst,
  VK_add_curve_cst,
  VK_modify_curve_cst,
  VK_remove_constraint,
  VK_create_multi_pt_cst,
  VK_add_pt_position_set_cst,
  VK_add_pt_position_normal_set_cst,
  VK_remove_pt_from_multi_pt_cst,
  VK_remove_all_from_multi_pt_cst,
  VK_Calc_perpendicular_curvature,
};
constexpr int kKernelFunctionCount = 21;

const char* KernelFunctionName(KernelFunction function);

// One call through the seam.
struct KernelCall {
  KernelFunction function = KernelFunction::VK_initialize_kernel;
  // The input parameters by name, pointers replaced by copies of what they
  // reach (none for null).
  LoggedValue arguments = LoggedValue::Record();
  // False for VK_free_v_object, which answers nothing.
  bool answers = true;
  int status = VK_STATUS_OK;
  // Each out parameter by name: what the call wrote through it, none when
  // the caller passed null; absent when nothing was written.
  LoggedValue outputs = LoggedValue::Record();
  // Fake: nothing was scripted, the seam answered its default.
  bool unscripted = false;
  // Spy: the kernel's definition could not be found; answered
  // VK_STATUS_NOT_INITIALIZED.
  bool without_kernel = false;
  // Spy: the time the kernel's definition took, the callbacks it made
  // included, and of it the time and number of the caller's callbacks
  // while the callback clock ran (SetCallbackClock); 0 otherwise.  Never
  // in Text: a log must read the same in another run.
  double seconds = 0.0;
  double callback_seconds = 0.0;
  long callbacks = 0;

  // "VK_name(arguments) = status {outputs}" with the flags after it;
  // addresses named by name_address when it is given.
  std::string Text(const LoggedValue::AddressNamer& name_address = LoggedValue::AddressNamer()) const;
};

// What a fake call answers; each function reads the fields it writes.
struct FakeAnswer {
  int status = VK_STATUS_OK;
  // Creators: the new id; 0 draws a fresh one.
  int id = 0;
  // VK_get_auto_enforce_tol_flavor's quality, or the curvature of
  // VK_Calc_perpendicular_curvature.
  double number = 0.0;
  std::int32_t warning_bits = 0;
  char open_boundary_difference = 0;
  // Deep-copied when scripted; what the getter hands out stays valid until
  // the seam is reset.
  const VK_BSURF_DATA_s* bsurf = nullptr;
  const VK_BCURVE_DATA_s* uv_curve = nullptr;
  std::vector<VK_BOUNDARY_PIECE_s> boundary_loop;
  double normal[3] = {0.0, 0.0, 0.0};
  double across[3] = {0.0, 0.0, 0.0};
};

// An id alive in the kernel as far as the calls through the seam tell:
// a surface (owner 0) or a constraint or point set of its owner surface.
struct LiveKernelId {
  int id = 0;
  int owner = 0;
  KernelFunction created_by = KernelFunction::VK_create_vsurf_without_init_para;
};

namespace kernel_seam {

enum class Mode { spy, fake };

// Spy, the state the program starts in.
Mode CurrentMode();
void SetMode(Mode mode);

// Empties the log, the scripts, the ledger and what fake getters handed
// out, and puts the seam back to spy.
void Reset();

// Queues an answer for the next unanswered fake call of the function.
// False, nothing queued, for VK_free_v_object (which answers nothing) or a
// value outside the enumeration.
bool Script(KernelFunction function, const FakeAnswer& answer);
// Scripted answers not used yet, over all functions.
int UnusedScriptedAnswers();

const std::vector<KernelCall>& Calls();
// Calls the fake answered without a script.
std::vector<const KernelCall*> UnscriptedCalls();
// One line per call.
std::string LogText();

// Told of each call as it takes its place in the log, with its index in
// Calls() (the entry is complete once the call returns): for a log that
// interleaves the calls with what else the host did.  Answers the
// observer it replaces; null: nobody.  Kept through Reset.
typedef void (*CallObserver)(std::size_t index);
CallObserver SetCallObserver(CallObserver observer);

// While on, the spy hands the kernel the caller's curve-constraint
// callbacks wrapped in a stopwatch, so each call's callback time is known
// apart from the kernel's own (KernelCall::callback_seconds); off at the
// start, kept through Reset.  For benchmarks: the wrapped callbacks cost a
// clock reading each.
void SetCallbackClock(bool on);

// The ledger: live ids in ascending order; those a successful
// VK_terminate_kernel ended with the kernel.
std::vector<LiveKernelId> LiveIds();
std::vector<LiveKernelId> IdsEndedByStop();

// The kernel's own definition of a function (the next one after the
// program's), for reaching the kernel around the seam; null when there is
// none.  Cast it to the function's type.
void* NextDefinition(KernelFunction function);

}  // namespace kernel_seam
}  // namespace host

#endif

// The program's definitions of the kernel functions the plug-in imports,
// with the signatures of the kernel's header.  Each logs its call, then
// forwards it (spy) or answers it from the script (fake) with the header's
// conventions: out-ids 0 first and on failure, records only on success;
// unscripted, 0 and fresh ids, or the getters' status for no result.
#include <pelkor/pelkor_kernel.h>

#include "session/callback_clock.h"
#include "session/kernel_records.h"
#include "session/seam_call.h"

namespace {

using host::FakeAnswer;
using host::KernelFunction;
using host::LoggedValue;
using host::kernel_seam::SeamCall;
namespace records = host::kernel_records;

// Widens to 64 bits, so one function serves ids, counts, status bits and the char of
// VK_check_open_boundary_difference alike. It is also handed to value_getter as a describe
// function.
LoggedValue integer(std::int64_t value) { return LoggedValue::Integer(value); }

// The status a fake call answers: the script's, else the given one.
int fake_status(const FakeAnswer* answer, int unscripted_status = VK_STATUS_OK) {
  // A null answer means the script holds nothing for this call. A scripted status always wins over
  // the caller's default, so a script can make any faked call fail.
  return answer != nullptr ? answer->status : unscripted_status;
}

// A fake creation: the out-id is 0 before anything, the new id on success.
int fake_create(SeamCall& call, int* out_id) {
  // Zeroed before the script is asked, so a scripted failure leaves 0 in the caller's variable and
  // not whatever was there before.
  if (out_id != nullptr) *out_id = 0;
  const FakeAnswer* answer = call.Scripted();
  const int status = fake_status(answer);
  // A scripted id of 7 goes out as 7; a scripted id of 0, or no answer at all, takes a fresh one.
  // With a failing status or a null out_id no fresh id is asked for.
  if (status == VK_STATUS_OK && out_id != nullptr)
    *out_id = answer != nullptr && answer->id != 0 ? answer->id : call.FreshId();
  return status;
}

// What a getter writes first (0 or null) was written: a kernel that was
// reached and did not refuse a call from inside a callback, where it writes
// nothing; the fake always writes it.
bool first_writes_done(SeamCall& call, int status) {
  // In the fake this is true whatever the status. When spying, a status such as
  // VK_STATUS_NO_SOLUTION still counts as written, while VK_STATUS_NOT_AVAILABLE or a missing
  // kernel does not, and the caller's variable must then not be read for the log.
  return !call.Spying() || (!call.WithoutKernel() && status != VK_STATUS_NOT_AVAILABLE);
}

// Every creator writes its out-id, so it is logged whatever the answer;
// without a kernel the seam writes the 0 the kernel would have.
int finish_creation(SeamCall& call, int status, int* out_id, int owner, KernelFunction function) {
  // Has to come before the Output below, which reads *out_id without looking at the status;
  // otherwise the log could pick up an uninitialised variable of the caller.
  if (call.WithoutKernel() && out_id != nullptr) *out_id = 0;
  // Logged as written even when the creation failed, the value then being the 0 set first. A null
  // out_id is logged with an empty value.
  call.Output("out_id", out_id, true, out_id != nullptr ? integer(*out_id) : LoggedValue());
  // Only a successful creation enters the ledger, so the 0 of a failed one never counts as a live
  // id. A caller that passed no out_id leaves nothing to record.
  if (status == VK_STATUS_OK && out_id != nullptr)
    host::kernel_seam::LedgerCreated(*out_id, owner, function);
  return call.Finish(status);
}

// A call answering only a status.
template <class... Parameters, class... Arguments>
int status_only(SeamCall& call, int (*definition)(Parameters...), Arguments... arguments) {
  // The script is asked only when not spying. In both branches Finish receives the status, and
  // what it returns is the exported function's own answer.
  if (call.Spying()) return call.Finish(call.Forward(definition, arguments...));
  return call.Finish(fake_status(call.Scripted()));
}

// A getter of one value, written on success only; unscripted, 0.
template <class Value, class Logged>
int value_getter(SeamCall& call, int (*definition)(int, Value*), int id, Value* out,
                 Value FakeAnswer::*scripted, LoggedValue (*describe)(Logged)) {
  int status;
  if (call.Spying()) {
    status = call.Forward(definition, id, out);
  } else {
    const FakeAnswer* answer = call.Scripted();
    status = fake_status(answer);
    // A failing status leaves *out as the caller had it, unlike the creators, which zero theirs
    // first. A scripted member is picked by pointer to member, so one template serves both the
    // double and the char getter.
    if (status == VK_STATUS_OK && out != nullptr) *out = answer != nullptr ? answer->*scripted : Value{};
  }
  // Guards the read of *out in the next line: after a failure the variable may never have been
  // set, so the log gets an empty value in its place.
  const bool written = status == VK_STATUS_OK && out != nullptr;
  call.Output("out", out, written, written ? describe(*out) : LoggedValue());
  return call.Finish(status);
}

// A getter of one record: the script's on success, written nowhere
// otherwise; unscripted, the getter's status for no result.
template <class Record>
int record_getter(SeamCall& call, int (*definition)(int, Record*), int id, Record* out,
                  const Record* FakeAnswer::*scripted, int no_result,
                  LoggedValue (*describe)(const Record*)) {
  int status;
  if (call.Spying()) {
    status = call.Forward(definition, id, out);
  } else {
    const FakeAnswer* answer = call.Scripted();
    // Unlike value_getter, an unscripted call does not succeed here: it answers no_result, and
    // *out stays untouched.
    status = fake_status(answer, no_result);
    // The record is copied by plain assignment, so the pointers inside it still lead to the
    // script's own arrays. A scripted success that names no record gives a value-initialised one,
    // with zero counts and null pointers.
    if (status == VK_STATUS_OK && out != nullptr)
      *out = answer != nullptr && answer->*scripted != nullptr ? *(answer->*scripted) : Record{};
  }
  // describe follows the pointers inside the record, so it may run only on a record that this call
  // has filled.
  const bool written = status == VK_STATUS_OK && out != nullptr;
  call.Output("out", out, written, written ? describe(out) : LoggedValue());
  return call.Finish(status);
}

}  // namespace

extern "C" {

int VK_initialize_kernel(void) {
  // Each export follows the same order: open the SeamCall, log the arguments, forward or fake, log
  // the outputs, finish. The pointer given to Forward is that of the very function being run, so a
  // plain call through it would come straight back here.
  SeamCall call(KernelFunction::VK_initialize_kernel);
  return status_only(call, &VK_initialize_kernel);
}

int VK_terminate_kernel(void) {
  SeamCall call(KernelFunction::VK_terminate_kernel);
  const int status = status_only(call, &VK_terminate_kernel);
  // The ledger is told only once the kernel has agreed to stop; after a failed termination its ids
  // stay listed as alive.
  if (status == VK_STATUS_OK) host::kernel_seam::LedgerStopped();
  return status;
}

int VK_get_auto_enforce_tol_flavor(int surf_id, double* out) {
  SeamCall call(KernelFunction::VK_get_auto_enforce_tol_flavor);
  call.Argument("surf_id", integer(surf_id));
  // Scripted through FakeAnswer::number, the same member that VK_Calc_perpendicular_curvature uses
  // for its curvature.
  return value_getter(call, &VK_get_auto_enforce_tol_flavor, surf_id, out, &FakeAnswer::number,
                      &LoggedValue::Real);
}

int VK_create_vsurf_without_init_para(const VK_VSURF_SETTINGS_s* settings, int* out_id) {
  SeamCall call(KernelFunction::VK_create_vsurf_without_init_para);
  // The argument is copied into the log before the call is forwarded, so the log shows the
  // settings as the caller passed them.
  call.Argument("settings", records::Settings(settings));
  const int status = call.Spying() ? call.Forward(&VK_create_vsurf_without_init_para, settings, out_id)
                                   : fake_create(call, out_id);
  // Owner 0 because a surface belongs to no other object; the constraint creators below pass their
  // surface's id here.
  return finish_creation(call, status, out_id, 0, KernelFunction::VK_create_vsurf_without_init_para);
}

int VK_reset_vsurf_advanced(int surf_id, const VK_VSURF_SETTINGS_s* settings) {
  SeamCall call(KernelFunction::VK_reset_vsurf_advanced);
  call.Argument("surf_id", integer(surf_id));
  call.Argument("settings", records::Settings(settings));
  // The surface keeps its id through a reset, so the ledger is not touched.
  return status_only(call, &VK_reset_vsurf_advanced, surf_id, settings);
}

void VK_free_v_object(int id) {
  SeamCall call(KernelFunction::VK_free_v_object);
  call.Argument("id", integer(id));
  // There is no status to answer, so the fake has nothing to do here and the script is not asked.
  if (call.Spying()) call.Forward(&VK_free_v_object, id);
  call.FinishWithoutAnswer();
  // Runs whether spying or faking, and with no condition, since a void function cannot report that
  // the free failed.
  host::kernel_seam::LedgerFreed(id);
}

int VK_generate_solution(int id) {
  SeamCall call(KernelFunction::VK_generate_solution);
  call.Argument("id", integer(id));
  return status_only(call, &VK_generate_solution, id);
}

int VK_get_bsurf(int surf_id, VK_BSURF_DATA_s* out) {
  SeamCall call(KernelFunction::VK_get_bsurf);
  call.Argument("surf_id", integer(surf_id));
  return record_getter(call, &VK_get_bsurf, surf_id, out, &FakeAnswer::bsurf, VK_STATUS_NO_SOLUTION,
                       &records::Bsurf);
}

int VK_get_warning_message(int surf_id, int32_t* out_bits) {
  SeamCall call(KernelFunction::VK_get_warning_message);
  call.Argument("surf_id", integer(surf_id));
  int status;
  if (call.Spying()) {
    status = call.Forward(&VK_get_warning_message, surf_id, out_bits);
  } else {
    if (out_bits != nullptr) *out_bits = 0;
    const FakeAnswer* answer = call.Scripted();
    status = fake_status(answer);
    // With no scripted answer the status is VK_STATUS_OK and the bits stay at the 0 written above.
    // A scripted failure leaves them at 0 too.
    if (status == VK_STATUS_OK && out_bits != nullptr && answer != nullptr)
      *out_bits = answer->warning_bits;
  }
  // A non-null out_bits is set to 0 first, whatever the answer.
  const bool written = first_writes_done(call, status);
  call.Output("out_bits", out_bits, written,
              written && out_bits != nullptr ? integer(*out_bits) : LoggedValue());
  return call.Finish(status);
}

int VK_check_open_boundary_difference(int surf_id, char* out) {
  SeamCall call(KernelFunction::VK_check_open_boundary_difference);
  call.Argument("surf_id", integer(surf_id));
  // The out value is a char, while integer takes 64 bits; value_getter deduces the two types apart
  // for this reason.
  return value_getter(call, &VK_check_open_boundary_difference, surf_id, out,
                      &FakeAnswer::open_boundary_difference, &integer);
}

int VK_get_outer_boundary_loop(int surf_id, int orientation, int* out_count,
                               VK_BOUNDARY_PIECE_s** out_pieces) {
  SeamCall call(KernelFunction::VK_get_outer_boundary_loop);
  call.Argument("surf_id", integer(surf_id));
  call.Argument("orientation", integer(orientation));
  int status;
  if (call.Spying()) {
    status = call.Forward(&VK_get_outer_boundary_loop, surf_id, orientation, out_count, out_pieces);
  } else {
    // Each pointer is cleared on its own, so a caller that passes only one of them still gets its
    // 0 or null.
    if (out_count != nullptr) *out_count = 0;
    if (out_pieces != nullptr) *out_pieces = nullptr;
    const FakeAnswer* answer = call.Scripted();
    // Unscripted, the status is not VK_STATUS_OK, so the branch below is reached only with an
    // answer and may use it without a null check. If either out pointer is null, neither receives
    // the script's data.
    status = fake_status(answer, VK_STATUS_NO_SOLUTION);
    if (status == VK_STATUS_OK && out_count != nullptr && out_pieces != nullptr) {
      // The script's own array, kept with its answer until the reset.
      auto& pieces = const_cast<std::vector<VK_BOUNDARY_PIECE_s>&>(answer->boundary_loop);
      *out_count = static_cast<int>(pieces.size());
      *out_pieces = pieces.empty() ? nullptr : pieces.data();
    }
  }
  // Both are written first, 0 and null, through the pointers given; the
  // pieces are read only when the kernel answered them.
  const bool written = first_writes_done(call, status);
  call.Output("out_count", out_count, written,
              written && out_count != nullptr ? integer(*out_count) : LoggedValue());
  // written allows the two variables themselves to be read; whole allows the array behind
  // out_pieces to be followed. With VK_STATUS_NO_SOLUTION from a reached kernel, written is true
  // and whole false, so the pieces are logged as a bare address.
  const bool whole = status == VK_STATUS_OK && out_count != nullptr && out_pieces != nullptr;
  call.Output("out_pieces", out_pieces, written,
              whole ? records::BoundaryPieces(*out_count, *out_pieces)
                    : (written && out_pieces != nullptr ? LoggedValue::Address(*out_pieces) : LoggedValue()));
  return call.Finish(status);
}

int VK_get_uv_bcurve_from_curve_cst(int cst_id, VK_BCURVE_DATA_s* out) {
  SeamCall call(KernelFunction::VK_get_uv_bcurve_from_curve_cst);
  call.Argument("cst_id", integer(cst_id));
  // Unscripted, this getter answers VK_STATUS_NOT_AVAILABLE, where VK_get_bsurf answers
  // VK_STATUS_NO_SOLUTION.
  return record_getter(call, &VK_get_uv_bcurve_from_curve_cst, cst_id, out, &FakeAnswer::uv_curve,
                       VK_STATUS_NOT_AVAILABLE, &records::Bcurve);
}

int VK_add_curve_cst(int surf_id, const VK_CURVE_CST_DATA_s* data, int* out_id) {
  SeamCall call(KernelFunction::VK_add_curve_cst);
  call.Argument("surf_id", integer(surf_id));
  call.Argument("data", records::CurveCst(data));
  // The log above describes the caller's own record; the kernel is given the one from clocked.
  // clocked is a named local so that what Data() answers outlives the forwarded call.
  const host::kernel_seam::ClockedCurveCst clocked(data);
  const int status = call.Spying() ? call.Forward(&VK_add_curve_cst, surf_id, clocked.Data(), out_id)
                                   : fake_create(call, out_id);
  // The constraint is entered under surf_id as its owner, which ties it to its surface in the
  // ledger.
  return finish_creation(call, status, out_id, surf_id, KernelFunction::VK_add_curve_cst);
}

int VK_modify_curve_cst(int cst_id, const VK_CURVE_CST_DATA_s* data) {
  SeamCall call(KernelFunction::VK_modify_curve_cst);
  call.Argument("cst_id", integer(cst_id));
  call.Argument("data", records::CurveCst(data));
  // Built here as in VK_add_curve_cst, so a modified constraint's data reaches the kernel the same
  // way as a new one's.
  const host::kernel_seam::ClockedCurveCst clocked(data);
  return status_only(call, &VK_modify_curve_cst, cst_id, clocked.Data());
}

int VK_remove_constraint(int cst_id) {
  SeamCall call(KernelFunction::VK_remove_constraint);
  call.Argument("cst_id", integer(cst_id));
  const int status = status_only(call, &VK_remove_constraint, cst_id);
  // A refused removal leaves the constraint alive, so it stays in the ledger.
  if (status == VK_STATUS_OK) host::kernel_seam::LedgerRemoved(cst_id);
  return status;
}

int VK_create_multi_pt_cst(int surf_id, int position_capacity, int position_normal_capacity,
                           int* out_id) {
  SeamCall call(KernelFunction::VK_create_multi_pt_cst);
  call.Argument("surf_id", integer(surf_id));
  call.Argument("position_capacity", integer(position_capacity));
  call.Argument("position_normal_capacity", integer(position_normal_capacity));
  const int status = call.Spying() ? call.Forward(&VK_create_multi_pt_cst, surf_id, position_capacity,
                                                  position_normal_capacity, out_id)
                                   : fake_create(call, out_id);
  // The multi-point constraint has one ledger entry of its own; the points added to it or removed
  // from it below have no ids and leave the ledger alone.
  return finish_creation(call, status, out_id, surf_id, KernelFunction::VK_create_multi_pt_cst);
}

int VK_add_pt_position_set_cst(int multi_id, int count, const VK_PT_POSITION_s* points) {
  SeamCall call(KernelFunction::VK_add_pt_position_set_cst);
  call.Argument("multi_id", integer(multi_id));
  call.Argument("count", integer(count));
  // A null array or a count below 1 is logged as an empty value, but count and points are still
  // forwarded unchanged.
  call.Argument("points", records::Positions(count, points));
  return status_only(call, &VK_add_pt_position_set_cst, multi_id, count, points);
}

int VK_add_pt_position_normal_set_cst(int multi_id, int count,
                                      const VK_PT_POSITION_NORMAL_DATA_s* points) {
  SeamCall call(KernelFunction::VK_add_pt_position_normal_set_cst);
  call.Argument("multi_id", integer(multi_id));
  call.Argument("count", integer(count));
  call.Argument("points", records::PositionNormals(count, points));
  return status_only(call, &VK_add_pt_position_normal_set_cst, multi_id, count, points);
}

int VK_remove_pt_from_multi_pt_cst(int multi_id, const double xyz[3]) {
  SeamCall call(KernelFunction::VK_remove_pt_from_multi_pt_cst);
  call.Argument("multi_id", integer(multi_id));
  call.Argument("xyz", records::Reals(xyz, 3));
  return status_only(call, &VK_remove_pt_from_multi_pt_cst, multi_id, xyz);
}

int VK_remove_all_from_multi_pt_cst(int multi_id) {
  SeamCall call(KernelFunction::VK_remove_all_from_multi_pt_cst);
  call.Argument("multi_id", integer(multi_id));
  return status_only(call, &VK_remove_all_from_multi_pt_cst, multi_id);
}

int VK_Calc_perpendicular_curvature(const double d[2], const double S_u[3], const double S_v[3],
                                    const double S_uu[3], const double S_uv[3],
                                    const double S_vv[3], double normal_out[3],
                                    double* curvature_out, double across_out[3]) {
  SeamCall call(KernelFunction::VK_Calc_perpendicular_curvature);
  call.Argument("d", records::Reals(d, 2));
  call.Argument("S_u", records::Reals(S_u, 3));
  call.Argument("S_v", records::Reals(S_v, 3));
  call.Argument("S_uu", records::Reals(S_uu, 3));
  call.Argument("S_uv", records::Reals(S_uv, 3));
  call.Argument("S_vv", records::Reals(S_vv, 3));
  int status;
  if (call.Spying()) {
    status = call.Forward(&VK_Calc_perpendicular_curvature, d, S_u, S_v, S_uu, S_uv, S_vv,
                          normal_out, curvature_out, across_out);
  } else {
    const FakeAnswer* answer = call.Scripted();
    // Stands in when nothing is scripted, so that status, vectors and number all come from one
    // place with FakeAnswer's default values.
    const FakeAnswer unscripted;
    const FakeAnswer& given = answer != nullptr ? *answer : unscripted;
    status = given.status;
    if (status == VK_STATUS_OK) {
      for (int i = 0; i < 3; ++i) {
        // Each output is tested separately, so a caller may leave out any of the three. On a
        // failing status none of them is written.
        if (normal_out != nullptr) normal_out[i] = given.normal[i];
        if (across_out != nullptr) across_out[i] = given.across[i];
      }
      if (curvature_out != nullptr) *curvature_out = given.number;
    }
  }
  const bool written = status == VK_STATUS_OK;
  // Reals itself answers an empty value for a null pointer, so the two vectors need no null test
  // here; the curvature is dereferenced directly and does.
  call.Output("normal_out", normal_out, written, written ? records::Reals(normal_out, 3) : LoggedValue());
  call.Output("curvature_out", curvature_out, written,
              written && curvature_out != nullptr ? LoggedValue::Real(*curvature_out) : LoggedValue());
  call.Output("across_out", across_out, written, written ? records::Reals(across_out, 3) : LoggedValue());
  return call.Finish(status);
}

}  // extern "C"

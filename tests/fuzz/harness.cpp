// One fuzz harness for the whole exported interface.  Each input starts the
// kernel, runs a short set-up of up to 64 calls over every export (and the
// test seams), then calls the export this target is built for
// (fuzz_target.h) with fuzzed arguments, and stops the kernel.  After
// every call it checks what the public header promises: the answer is one
// of the export's codes, out-arguments are written when and only when the
// header says, and a solved surface or curve reads finite.  A broken
// promise aborts with a message.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "base/allocation_seam.h"
#include "base/kernel_object.h"
#include "fuzz_records.h"
#include "fuzz_target.h"
#include "fuzz_values.h"
#include "kit/linear_algebra_kit.h"
#include "pelkor/pelkor_kernel.h"

// Each input is read byte by byte into a run of kernel calls whose answers and written outputs are
// compared with fixed expectations. run_input starts the kernel and sends the set-up steps and
// then the target through Harness::call, which builds records in an arena, calls through invoke
// and checks the result. State carries the live ids, freed ids and armed failures from step to
// step, while the callbacks reach it through g_state and take their misbehaviour from a global
// tape. The macro below lists the exports once for both the enum and the name table, and its order
// matters because the calculators must stay last.
#define PELKOR_FUZZ_EXPORTS(X)                                                              \
  X(VK_initialize_kernel) X(VK_terminate_kernel) X(VK_get_version) X(VK_create_vsurf)       \
  X(VK_reset_bsurf) X(VK_free_vsurf) X(VK_free_v_object) X(VK_generate_solution)            \
  X(VK_get_bsurf) X(VK_create_vsurf_advanced) X(VK_create_vsurf_advanced2)                  \
  X(VK_reset_vsurf_advanced) X(VK_reset_vsurf_advanced2) X(VK_get_outcome_status)           \
  X(VK_get_auto_enforce_tol_flavor) X(VK_create_vsurf_without_init_para)                    \
  X(VK_create_vsurf_without_init_para2) X(VK_get_warning_message)                           \
  X(VK_check_quad_sided_possibility) X(VK_check_open_boundary_difference)                   \
  X(VK_get_outer_boundary_loop) X(VK_reset_pt_xyz) X(VK_create_vcurve) X(VK_get_bcurve)     \
  X(VK_create_multi_pt_cst) X(VK_add_pt_position_set_cst)                                   \
  X(VK_add_pt_position_normal_set_cst) X(VK_remove_pt_from_multi_pt_cst)                    \
  X(VK_remove_all_from_multi_pt_cst) X(VK_get_num_of_pts_from_multi_pt_cst)                 \
  X(VK_get_uvs_from_multi_pt_cst) X(VK_add_pt_cst) X(VK_add_curve_cst)                      \
  X(VK_modify_curve_cst) X(VK_remove_constraint) X(VK_get_uv_bcurve_from_curve_cst)         \
  X(VK_get_interval_from_curve_cst) X(VK_get_uv_from_point_cst) X(VK_add_area_pressure)     \
  X(VK_remove_physical_force) X(VK_Calc_C1_dd) X(VK_Calc_C2_dd) X(VK_Calc_C3_dd)            \
  X(VK_Calc_perpendicular_curvature) X(VK_Calc_perpendicular_curvature2)

namespace pelkor_fuzz {
namespace {

#define PELKOR_FUZZ_ENUM_ENTRY(name) E_##name,
// The entries count from 0, so kExportCount equals the number of exports. It also serves as the
// loop bound of the name search and as the first number free for the seam steps.
enum Export { PELKOR_FUZZ_EXPORTS(PELKOR_FUZZ_ENUM_ENTRY) kExportCount };
#define PELKOR_FUZZ_NAME_ENTRY(name) #name,
const char* const kExportNames[] = {PELKOR_FUZZ_EXPORTS(PELKOR_FUZZ_NAME_ENTRY)};
// An export added to or dropped from the list stops the build here. Whoever changes it must then
// also give Harness::call a case for the new entry, since a step without one falls into its
// default and checks nothing.
static_assert(kExportCount == 45, "the interface has 45 exports");

// The export of this target, named by its own small source file.
Export target_export() {
  // The search runs once, on the first call, and its result is kept for the inputs that follow. A
  // name that matches no entry aborts, so a misspelt build setting can't pass as a target that
  // quietly tests something else.
  static const Export target = [] {
    for (int e = 0; e < kExportCount; ++e)
      if (std::strcmp(kExportNames[e], pelkor_fuzz_target_name) == 0) return static_cast<Export>(e);
    std::fprintf(stderr, "pelkor fuzz: no export named %s\n", pelkor_fuzz_target_name);
    std::abort();
  }();
  return target;
}

// Set-up steps that are no export: arming the test seams.
enum SeamStep { STEP_FAIL_ALLOCATION = kExportCount, STEP_FAIL_KIT, STEP_SET_ID_COUNTER,
                // The seam steps follow the exports as 45, 46 and 47, which makes kStepCount 48.
                // run_input takes a byte modulo 48, so a byte of 93 gives step 45 and arms an
                // allocation failure.
                kStepCount };

constexpr int kMaxSetupCalls = 64;
// This counts successful additions over the whole input. Neither removing a constraint nor
// restarting the kernel lowers the count, so remove-and-add loops can't get past it.
constexpr int kMaxCurveConstraints = 8;
// Small solves only: a plain surface or curve of at most 12 x 12 control
// points, an advanced one with a budget of at most 400, at most 256
// point-set points in all.
constexpr int kMaxSolvableCount = 12;
constexpr int kMaxSolvableBudget = 400;
constexpr int kMaxSetPoints = 256;
// The product is 268,435,456. The entry point sets this ceiling before the input runs and puts it
// back to 0 afterwards, so a record with a huge count ends in a refused allocation instead of
// exhausting the machine.
constexpr std::uint64_t kAllocationCeiling = 256ull << 20;

// The value is positive and not 0, so the checks can tell an out-argument that was left alone from
// one that was set to 0. Both outcomes are expected, depending on the export.
constexpr int kIdSentinel = 0x7EADBEEF;
// Outputs are filled with this byte before a call. Read as a flag it is 90, so a success that
// forgot to write a 0-or-1 flag fails the range check as well.
constexpr std::uint8_t kByteSentinel = 0x5A;

// Aborting is what makes the fuzzer keep the input, so a broken promise must end here and not in a
// return value. The detail is an answer, id or index, whichever the caller found most telling.
[[noreturn]] void broken(Export e, const char* what, long long detail) {
  std::fprintf(stderr, "pelkor fuzz: %s: %s (%lld)\n", kExportNames[e], what, detail);
  std::abort();
}

void expect(bool holds, Export e, const char* what, long long detail = 0) {
  if (!holds) broken(e, what, detail);
}

// Memory may run out inside any call that can allocate, which then answers
// VK_STATUS_NO_MEMORY.
bool may_run_out_of_memory(Export e) {
  // The last test relies on the order of the export list: the five calculators stand at its end,
  // so they and the three exports named above it may not answer VK_STATUS_NO_MEMORY. An export
  // inserted behind VK_Calc_C1_dd would be held to the same rule.
  return e != E_VK_get_version && e != E_VK_reset_pt_xyz && e != E_VK_terminate_kernel &&
         e < E_VK_Calc_C1_dd;
}

void expect_code(Export e, int status, std::initializer_list<int> codes) {
  // The out-of-memory answer is accepted before the list is read, so the lists at the call sites
  // needn't repeat it. The checks that follow at the call site, such as untouched outputs, still
  // apply to that answer.
  if (status == VK_STATUS_NO_MEMORY && may_run_out_of_memory(e)) return;
  for (int code : codes)
    if (status == code) return;
  broken(e, "answer outside its documented codes", status);
}

// Comparing bytes and not values catches a partial write and also works for doubles whose bits
// happen to form a NaN. For a record it covers the padding too, because the callers fill the whole
// block with memset.
bool untouched(const void* p, std::size_t bytes, std::uint8_t sentinel) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  for (std::size_t k = 0; k < bytes; ++k)
    if (b[k] != sentinel) return false;
  return true;
}

// A count of 0 or below gives true without reading, so an empty point set passes. The count is 64
// bits wide because callers multiply several int counts to get it.
bool finite_all(const double* v, std::int64_t n) {
  for (std::int64_t k = 0; k < n; ++k)
    if (!std::isfinite(v[k])) return false;
  return true;
}

// ---------------------------------------------------------------------------
// What the input has made so far.
// ---------------------------------------------------------------------------
struct Object {
  int id;
  int kind;
  int owner;       // surface or curve of a constraint or force, else 0
  bool solvable;   // small enough for the harness to solve
};

// One State lives for one input and survives every restart of the kernel within it. It is the
// harness's own account of what should exist, against which the kernel's answers are judged.
struct State {
  std::vector<Object> objects;  // alive, as far as the harness knows
  // Cleared on a new start, because ids may then be handed out again. The stale list below keeps
  // its entries, since it only supplies ids to try and judges nothing.
  std::vector<int> freed;       // freed during this start: no export may find them
  std::vector<int> stale;       // ids of earlier starts and freed ones, as hostile ids
  bool started = false;
  int cloud = CLOUD_SCENE;
  int curve_constraints = 0;
  int set_points = 0;
  // Held unsigned so that ids above 0x7FFFFFFF, which are negative as an int, still count as
  // higher. It guards the counter seam and gives pick_id its guess at the next id.
  std::uint32_t highest_id = 0;  // the id counter only moves forward
  // Zero means nothing is armed. The arming step only stores the number here, and invoke passes it
  // on with the next call and then clears it.
  int fail_countdown = 0;  // armed for the next export call
  unsigned fail_sorts = 0;
  unsigned kit_phases = 0;
};

// The pointer points into the vector, so it is good only until remember or forget changes the
// list. Null means the harness doesn't know the id, which is normal for the hostile ids.
Object* find(State& s, int id) {
  for (Object& o : s.objects)
    if (o.id == id) return &o;
  return nullptr;
}

bool was_freed(const State& s, int id) {
  // Id 0 counts as freed because it never names an object. A success on id 0 therefore fails in
  // the same check as a success on a freed id.
  if (id == 0) return true;
  for (int f : s.freed)
    if (f == id) return true;
  return false;
}

void forget(State& s, int id) {
  // The list grows while it is walked, so it holds the object and then whatever it owns. Freeing
  // surface 5 with constraints 6 and 9 turns {5} into {5, 6, 9}. The walk uses indexes because
  // push_back may move the elements.
  std::vector<int> gone{id};
  for (std::size_t k = 0; k < gone.size(); ++k)
    for (const Object& o : s.objects)
      if (o.owner == gone[k]) gone.push_back(o.id);
  for (int g : gone) {
    for (std::size_t k = 0; k < s.objects.size(); ++k)
      if (s.objects[k].id == g) {
        // Leaving the loop right after the erase is enough, because remember lets an id into the
        // list only once.
        s.objects.erase(s.objects.begin() + static_cast<std::ptrdiff_t>(k));
        break;
      }
    s.freed.push_back(g);
    s.stale.push_back(g);
  }
}

void remember(Export e, State& s, int id, int kind, int owner, bool solvable) {
  expect(id != 0, e, "a success without an id");
  // An id must be new among the living and among those freed since the last start. Ids from before
  // a restart are not compared, since the count starts over with the kernel.
  expect(find(s, id) == nullptr && !was_freed(s, id), e, "an id given twice", id);
  s.objects.push_back({id, kind, owner, solvable});
  const auto bits = static_cast<std::uint32_t>(id);
  if (bits > s.highest_id) s.highest_id = bits;
}

bool is_surface(int kind) { return kind == VK_KIND_VSURF || kind == VK_KIND_VSURF_PLUS ||
                                   kind == VK_KIND_VSURF_INIT_PARA; }

// An id: mostly one the input made of a kind the export takes, else any it
// made, else one of the ids that name nothing.
int pick_id(Input& in, State& s, std::initializer_list<int> kinds) {
  // Bytes below 0xC0 ask for an object of a fitting kind, and those below 0xE0 fall back to any
  // object if there is none. The remaining 32 values go straight to the ids that name nothing, as
  // does every byte while no object exists. An exhausted input reads 0 and so gets the first
  // fitting object.
  const std::uint8_t choice = in.byte();
  std::vector<int> candidates;
  if (choice < 0xC0)
    for (const Object& o : s.objects)
      for (int kind : kinds)
        if (o.kind == kind) candidates.push_back(o.id);
  if (candidates.empty() && choice < 0xE0)
    for (const Object& o : s.objects) candidates.push_back(o.id);
  if (!candidates.empty()) return candidates[choice % candidates.size()];
  const int specials[] = {0, -1, INT32_MIN, INT32_MAX, 1, 2};
  // Nine outcomes: six fixed ids, a stale one, raw bits and the next id. A byte of 225 gives 0 and
  // thus id 0, while 224 gives 8 and thus the next id. Outcome 6 with an empty stale list also
  // ends at the next id.
  const int k = choice % 9;
  if (k < 6) return specials[k];
  if (k == 6 && !s.stale.empty()) return s.stale[in.byte() % s.stale.size()];
  if (k == 7) return in.i32();
  // The id the next creation would get.
  return wrap(static_cast<std::int32_t>(s.highest_id), 1);
}

// ---------------------------------------------------------------------------
// Callbacks: they answer the cloud's geometry along the constraint's edge,
// unless the tape of the input says to fail or to put a hostile value in.
// ---------------------------------------------------------------------------
struct TapeEntry {
  std::uint8_t action;  // 0 keep, 1 answer 0, 2 overwrite one output value, 3 call back in
  std::uint8_t slot;
  double value;
};
constexpr int kTapeLength = 16;
// The tape is global because a callback receives only its ints, its bytes and the call's
// parameters, with no place for a pointer to the harness.
TapeEntry g_tape[kTapeLength];
int g_tape_size = 0;
int g_tape_at = 0;

// The entries are used in a ring, however often the kernel calls back. With three entries the
// fourth callback uses the first again, and with none every callback keeps its faithful answer.
const TapeEntry* next_tape_entry() {
  if (g_tape_size == 0) return nullptr;
  const TapeEntry* entry = &g_tape[g_tape_at];
  g_tape_at = (g_tape_at + 1) % g_tape_size;
  return entry;
}

void read_tape(Input& in) {
  // The length runs from 0 to 16. Setting the position back to 0 below is needed for replay: a
  // position left over from the previous input would make the same bytes behave differently.
  g_tape_size = in.byte() % (kTapeLength + 1);
  g_tape_at = 0;
  const double values[] = {0.0, -0.0, NAN, HUGE_VAL, -HUGE_VAL, DBL_MAX, 1e300, 1e-310, 1.0,
                           -7.5};
  for (int k = 0; k < g_tape_size; ++k) {
    g_tape[k].action = in.byte() % 4;
    g_tape[k].slot = in.byte();
    const std::uint8_t v = in.byte();
    // Bytes below 200 choose from the ten values above, so 13 gives the entry at index 3. The
    // other 56 byte values take eight more bytes of input as the bits of a double.
    g_tape[k].value = v < 200 ? values[v % 10] : in.raw_double();
  }
}

// A call the callback makes into the interface; defined with the checks.
void reenter(std::uint8_t slot);

int32_t context_check(int32_t n, const int32_t* ints, const char* bytes) {
  // make_eval sometimes offers null arrays and counts outside 1 to 10, which the kernel has to
  // refuse when the record is handed over. If such a context arrives in a callback, that refusal
  // was missed, so this aborts on the spot.
  if (n < 1 || n > 10 || ints == nullptr || bytes == nullptr) {
    std::fprintf(stderr, "pelkor fuzz: a callback got a context of %d values\n", n);
    std::abort();
  }
  return ints[0];
}

int32_t curve_eval(int32_t n, const int32_t* ints, const char* bytes, const double params[6],
                   int32_t request, double* out) {
  // The first context int carries the edge in its low three bits and the cloud above them. Edge 4
  // on cloud 2 is packed as 4 | 16 = 20, and unpacks as 20 & 7 = 4 and 20 >> 3 = 2.
  const int32_t packed = context_check(n, ints, bytes);
  const int edge = packed & 7;
  const int cloud = (packed >> 3) % CLOUD_COUNT;
  // The interval ends of a constraint may be hostile, so the parameter can arrive infinite or as a
  // NaN. Reading such a value as 0 keeps the geometry defined, and hostile answers come from the
  // tape alone.
  const double t = std::isfinite(params[0]) ? params[0] : 0.0;
  double uv[2], uv_next[2];
  edge_uv(edge, t, uv);
  edge_uv(edge, t + 1e-6, uv_next);
  double p[3], q[3], normal[3];
  cloud_point(cloud, uv[0], uv[1], p);
  cloud_point(cloud, uv_next[0], uv_next[1], q);
  cloud_normal(cloud, uv[0], uv[1], normal);
  int written = 0;
  // The requested terms are packed one after the other in ascending bit order with no gaps. A
  // request for two three-value terms fills out[0] to out[5], and the curvature term takes eight
  // places. Changing the order or the sizes would shift every later term.
  for (int bit = 0; bit < 11; ++bit) {
    const int32_t flag = 1 << bit;
    if ((request & flag) == 0) continue;
    const int values = flag == VK_CST_CURVATURE ? 8 : 3;
    for (int k = 0; k < values; ++k) {
      // A requested term that matches none of the lines below is answered with zeros. The tangent
      // and the first derivative are a forward difference over a step of 1e-6, hence the factor
      // 1e6.
      double value = 0.0;
      if (flag == VK_CST_POSITION) value = p[k];
      if (flag == VK_CST_TANGENT || flag == VK_CST_D1) value = (q[k] - p[k]) * 1e6;
      if (flag == VK_CST_NORMAL) value = normal[k];
      if (flag == VK_CST_NEIGHBOR_TANGENT || flag == VK_CST_D1_DIRECTION ||
          flag == VK_CST_D2_DIRECTION || flag == VK_CST_D3_DIRECTION)
        value = k == 2 ? 1.0 : 0.0;
      out[written++] = value;
    }
  }
  // The tape acts after the true values are in place. A refused call therefore leaves a fully
  // written buffer behind, and an overwritten value is one bad number among good ones. The slot is
  // taken modulo the number written, so it can't land outside the answer.
  if (const TapeEntry* entry = next_tape_entry()) {
    if (entry->action == 1) return 0;
    if (entry->action == 2 && written > 0) out[entry->slot % written] = entry->value;
    if (entry->action == 3) reenter(entry->slot);
  }
  return 1;
}

int32_t closest_param(int32_t n, const int32_t* ints, const char* bytes, const double params[6],
                      const double point[3], double* out) {
  context_check(n, ints, bytes);
  (void)point;
  // The faithful answer hands the incoming parameter back without searching for a closer one. It
  // needs no geometry, and the point argument is ignored.
  out[0] = params[0];
  if (const TapeEntry* entry = next_tape_entry()) {
    if (entry->action == 1) return 0;
    if (entry->action == 2) out[0] = entry->value;
    if (entry->action == 3) reenter(entry->slot);
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Records.
// ---------------------------------------------------------------------------
const double kGrid[] = {0.5, 0.25, 0.75, 0.1, 0.9, 0.0, 1.0, 0.3, 0.6, 0.45, 0.8, 0.15, 0.35,
                        0.65, 0.05, 0.95};
// The sixteen values divide 256 evenly, so each is equally likely, and an exhausted input gives
// the centre, 0.5. Points, targets and removals share this grid, which lets separate steps hit the
// same place.
double grid(Input& in) { return kGrid[in.byte() % (sizeof kGrid / sizeof kGrid[0])]; }

const VK_ENERGY_WEIGHTS_s* make_weights(Input& in, Arena& arena) {
  // Three of four bytes, 0 among them, give no record at all. Byte values such as 1 or 5 build one
  // with the valid weights 0, 0.7 and 0.3.
  if (in.byte() % 4 != 1) return nullptr;  // null means the default weights
  auto* w = arena.make<VK_ENERGY_WEIGHTS_s>(1);
  w->first = pick_double(in, 0.0);
  w->second = pick_double(in, 0.7);
  w->third = pick_double(in, 0.3);
  w->reserved = pick_byte(in, 0);
  return w;
}

// One direction of a B-spline record: degree, count, knot block and
// reserved bytes.
void fill_direction(Input& in, Arena& arena, int valid_degree, int valid_count,
                    std::int32_t* degree, std::int32_t* count, std::int32_t* distinct,
                    const double** knots, const std::int32_t** multiplicities,
                    std::uint8_t reserved[2]) {
  *degree = pick_int(in, valid_degree);
  *count = pick_int(in, valid_count);
  // The knots are shaped by the valid degree and count, but the picked ones decide whether a large
  // distinct count has to be backed by an array. Both picks must therefore come before this call.
  const KnotBlock block = make_knots(in, arena, valid_degree, valid_count, *degree, *count);
  *distinct = block.distinct_count;
  *knots = block.knots;
  *multiplicities = block.multiplicities;
  reserved[0] = pick_byte(in, 0);
  reserved[1] = pick_byte(in, 0);
}

struct SurfaceDefinition {
  const VK_BSURF_DATA_s* data;
  bool solvable;
};

// The returned data pointer is now and then null even though the record was filled. The input is
// read the same way in both cases, so the choice doesn't shift the meaning of the bytes before it.
SurfaceDefinition make_bsurf(Input& in, Arena& arena) {
  auto* d = arena.make<VK_BSURF_DATA_s>(1);
  const int degree_u = 2 + in.byte() % 2, degree_v = 2 + in.byte() % 2;
  // A quadratic direction gets 3 to 12 control points and a cubic one 4 to 12, so the valid sizes
  // can be solved quickly. With degree 3 and a byte of 11 the count is 4 + 11 % 9 = 6.
  const int count_u = degree_u + 1 + in.byte() % (kMaxSolvableCount - degree_u);
  const int count_v = degree_v + 1 + in.byte() % (kMaxSolvableCount - degree_v);
  fill_direction(in, arena, degree_u, count_u, &d->u_degree, &d->u_count, &d->u_distinct_count,
                 &d->u_knots, &d->u_multiplicities, d->u_reserved);
  fill_direction(in, arena, degree_v, count_v, &d->v_degree, &d->v_count, &d->v_distinct_count,
                 &d->v_knots, &d->v_multiplicities, d->v_reserved);
  d->rational = pick_byte(in, 0);
  d->dimension = pick_int(in, 3);
  // The record usually carries no control points. The rare block holds three zeros whatever the
  // counts say, so a read sized by the counts would run past its end and be caught by the
  // sanitizer.
  if (in.rarely()) d->control_points = arena.make<double>(3);
  // This looks at the counts after the hostile picks, because those are what a solution would have
  // to work through. Negative counts are ruled out as well as large ones.
  const bool solvable = d->u_count >= 0 && d->u_count <= kMaxSolvableCount &&
                        d->v_count >= 0 && d->v_count <= kMaxSolvableCount;
  return {in.rarely() ? nullptr : d, solvable};
}

// A curve record of the given valid degree and dimension through valid
// points (count of them), or null.
const VK_BCURVE_DATA_s* make_bcurve(Input& in, Arena& arena, int degree, int dimension,
                                    int count, const double* points) {
  if (in.rarely()) return nullptr;
  auto* c = arena.make<VK_BCURVE_DATA_s>(1);
  // The degree, count and dimension given by the caller are only the valid values. Each may still
  // be replaced by a hostile one, so the code below sizes the points by c->dimension and c->count.
  fill_direction(in, arena, degree, count, &c->degree, &c->count, &c->distinct_count, &c->knots,
                 &c->multiplicities, c->reserved);
  c->rational = pick_byte(in, 0);
  c->dimension = pick_int(in, dimension);
  // There are two separate cases. A curve given through points usually gets them and in about one
  // choice of sixteen has none, while a curve being defined for a solution has none and rarely
  // gets a block of 192 zeros.
  if (points != nullptr && !in.rarely())
    c->control_points =
        make_control_points(in, arena, c->dimension, c->count, dimension, count, points);
  else if (points == nullptr && in.rarely())
    c->control_points = arena.make<double>(3 * 64);
  return c;
}

template <class SETTINGS>
void fill_common_settings(Input& in, Arena& arena, SETTINGS* st) {
  st->weights = make_weights(in, arena);
  const std::int32_t budgets[] = {64, 100, 144, 400};
  // The inner byte is read before pick_int runs, so the first byte chooses the valid budget and
  // the second decides whether it is kept. The four valid budgets all stay within
  // kMaxSolvableBudget.
  st->max_control_points = pick_int(in, budgets[in.byte() % 4]);
  st->quad_sided = pick_int(in, in.byte() % 3 == 2 ? 1 : 0);
  st->mode = pick_int(in, 1 + in.byte() % 5);
  st->level = pick_int(in, in.byte() % 4);
  st->angle_enabled = pick_int(in, 0);
  st->keep_refined = pick_int(in, 0);
  st->strict = pick_int(in, 0);
  st->boundary_loop = pick_int(in, in.byte() % 2);
  st->projection_fallback = pick_int(in, in.byte() % 2);
  st->uv_flow = pick_int(in, in.byte() % 3);
}

template <class SETTINGS>
bool settings_solvable(const SETTINGS* st) {
  // Only an upper bound is needed here, since the aim is to limit the time a solution takes. A
  // budget of 400 passes and one of 1000 does not, while a negative one passes and is left for the
  // kernel to judge.
  return st != nullptr && st->max_control_points <= kMaxSolvableBudget;
}

const VK_VSURF_SETTINGS_s* make_settings(Input& in, Arena& arena) {
  // The record is filled before the choice to return null, so a null argument uses up the same
  // kind of input as a real one. The arena keeps the record until the step is over.
  auto* st = arena.make<VK_VSURF_SETTINGS_s>(1);
  fill_common_settings(in, arena, st);
  st->tolerance = pick_double(in, 1e-3);
  st->angle = pick_double(in, 0.0);
  return in.rarely() ? nullptr : st;
}

const VK_VSURF_SETTINGS2_s* make_settings2(Input& in, Arena& arena) {
  auto* st = arena.make<VK_VSURF_SETTINGS2_s>(1);
  fill_common_settings(in, arena, st);
  // The valid tolerances are in order, with the lower one a tenth of the upper. Each is picked by
  // itself, so hostile input can also put the lower above the upper.
  st->tolerance_min = pick_double(in, 1e-3);
  st->tolerance_max = pick_double(in, 1e-2);
  st->angle = pick_double(in, 0.0);
  st->tolerance_third = pick_double(in, 1e-2);
  return in.rarely() ? nullptr : st;
}

// A point-constraint term: valid target as given, unit uv direction (1, 0).
const VK_CST_TERM_s* make_term(Input& in, Arena& arena, const double target[3]) {
  if (in.rarely()) return nullptr;
  // The record is allocated only when the term is present, and null stands for a missing term. A
  // flag can therefore be set in the owning record while its term is absent.
  auto* t = arena.make<VK_CST_TERM_s>(1);
  t->weight = pick_double(in, 1.0);
  t->uv_direction[0] = pick_double(in, 1.0);
  t->uv_direction[1] = pick_double(in, 0.0);
  t->enabled = pick_byte(in, 1);
  for (int k = 0; k < 3; ++k) t->target[k] = pick_double(in, target[k]);
  return t;
}

const VK_PT_CST_DATA_s* make_pt_cst(Input& in, Arena& arena, const State& s) {
  auto* d = arena.make<VK_PT_CST_DATA_s>(1);
  // The targets are computed from these grid values, not from the fields, which may be replaced by
  // hostile ones. A NaN in d->u therefore comes with finite targets, and the two kinds of fault
  // are tried apart.
  const double u = grid(in), v = grid(in);
  d->u = pick_double(in, u);
  d->v = pick_double(in, v);
  const std::int32_t flag_sets[] = {
      VK_CST_POSITION, VK_CST_POSITION | VK_CST_D1, VK_CST_POSITION | VK_CST_NORMAL,
      VK_CST_POSITION | VK_CST_D1_DIRECTION, VK_CST_POSITION | VK_CST_D2,
      VK_CST_POSITION | VK_CST_D2_DIRECTION, VK_CST_POSITION | VK_CST_D3,
      VK_CST_POSITION | VK_CST_D3_DIRECTION, VK_CST_POSITION | VK_CST_CURVATURE, VK_CST_D1,
      VK_CST_POSITION | VK_CST_D1 | VK_CST_D2 | VK_CST_D3, 0};
  d->flags = pick_int(in, flag_sets[in.byte() % (sizeof flag_sets / sizeof flag_sets[0])]);
  d->tolerance_class = pick_int(in, 0);
  d->interior = pick_int(in, 1);
  double position[3], normal[3], derivative[3];
  cloud_point(s.cloud, u, v, position);
  cloud_normal(s.cloud, u, v, normal);
  double next[3];
  cloud_point(s.cloud, u + 1e-6, v, next);
  // This is a forward difference along u. On the huge cloud the step moves x by about 2e302, and
  // the factor 1e6 would make it 2e308, which is above DBL_MAX, so the target there is infinite.
  for (int k = 0; k < 3; ++k) derivative[k] = (next[k] - position[k]) * 1e6;
  const double direction[3] = {1.0, 0.0, 0.0};
  // The three arrays of eight run in parallel: slot, flag bit and target at one index belong
  // together. An entry moved in one of them must move in the other two.
  const VK_CST_TERM_s** slots[8] = {&d->position, &d->d1, &d->d1_direction, &d->normal,
                                    &d->d2, &d->d2_direction, &d->d3, &d->d3_direction};
  const std::int32_t bits[8] = {VK_CST_POSITION, VK_CST_D1, VK_CST_D1_DIRECTION, VK_CST_NORMAL,
                                VK_CST_D2, VK_CST_D2_DIRECTION, VK_CST_D3, VK_CST_D3_DIRECTION};
  const double* targets[8] = {position, derivative, direction, normal,
                              derivative, direction, derivative, direction};
  // The loop goes by the flags after the pick, so a hostile flag word also changes which terms are
  // supplied. Terms whose flag is clear stay null from the zeroed allocation.
  for (int k = 0; k < 8; ++k)
    if ((d->flags & bits[k]) != 0) *slots[k] = make_term(in, arena, targets[k]);
  return in.rarely() ? nullptr : d;
}

// A point count backed by that many records: a few points, or a hostile
// count; counts the kernel must refuse unread (negative, or a total above
// INT32_MAX) keep a one-record array.
std::int32_t pick_point_count(Input& in, State& s, int multi_id, bool with_normals,
                              std::int64_t* backed) {
  std::int32_t count = pick_int(in, 1 + in.byte() % 4);
  // A negative count must be refused before the array is read, so one record is enough. Clamping
  // it instead would keep the case from being tried.
  if (count < 0) {
    *backed = 1;
    return count;
  }
  int positions = 0, normals = 0;
  // The kernel is asked for the present total only when the count is large. With one point in the
  // set and a count of INT32_MAX the sum is 2147483648, so the kernel must refuse it and one
  // record does. If the set is empty the sum still fits, and the count goes on to the next step.
  if (count > 64 && VK_get_num_of_pts_from_multi_pt_cst(multi_id, &positions, &normals) == 0 &&
      static_cast<std::int64_t>(with_normals ? normals : positions) + count > INT32_MAX) {
    *backed = 1;
    return count;
  }
  // Large counts that would have to be read are reduced here to 0 to 4, so the array can be backed
  // in full. INT32_MAX on an empty set becomes 2, and 40000 becomes 0. The returned count is the
  // reduced one, so the array always matches the claim.
  if (count > 64 || s.set_points + count > kMaxSetPoints) count = count % 5;
  *backed = count;
  return count;
}

void fill_position(Input& in, const State& s, VK_PT_POSITION_s* p) {
  // As with the single point constraint, the target belongs to the grid position even if the
  // stored u or v is replaced below.
  const double u = grid(in), v = grid(in);
  double target[3];
  cloud_point(s.cloud, u, v, target);
  p->weight = pick_double(in, 1.0);
  p->u = pick_double(in, u);
  p->v = pick_double(in, v);
  p->x = pick_double(in, target[0]);
  p->y = pick_double(in, target[1]);
  p->z = pick_double(in, target[2]);
  p->tolerance_class = pick_int(in, 0);
  p->interior = pick_int(in, 1);
}

struct CurveRecord {
  const VK_CURVE_CST_DATA_s* data;
};

const VK_EXTERNAL_EVAL_s* make_eval(Input& in, Arena& arena, const State& s, int edge) {
  if (in.rarely()) return nullptr;
  auto* e = arena.make<VK_EXTERNAL_EVAL_s>(1);
  e->n = pick_int(in, 1 + in.byte() % 10);
  // Counts from 1 to 10 get arrays of exactly that length, so reading one element too many is
  // caught. For other counts, which the kernel must refuse unread, one element is enough.
  const std::int64_t backed = e->n >= 1 && e->n <= 10 ? e->n : 1;
  auto* ints = arena.make<std::int32_t>(backed);
  auto* bytes = arena.make<char>(backed);
  // The first int is what curve_eval and context_check read back, so its layout must match the
  // unpacking there. The other ints only hold their own index, and the bytes stay zero.
  ints[0] = edge | (s.cloud << 3);
  for (std::int64_t k = 1; k < backed; ++k) ints[k] = static_cast<std::int32_t>(k);
  e->ctx_ints = in.rarely() ? nullptr : ints;
  e->ctx_bytes = in.rarely() ? nullptr : bytes;
  e->fn = in.rarely() ? nullptr : curve_eval;
  return e;
}

const VK_CURVE_CST_DATA_s* make_curve_cst(Input& in, Arena& arena, const State& s) {
  auto* d = arena.make<VK_CURVE_CST_DATA_s>(1);
  // Edges 0 to 3 run along the border of the unit square and 4 is the diagonal, which is why the
  // interior flag further down has the valid value 1 for edge 4 alone.
  const int edge = in.byte() % 5;
  double uv_points[4];
  edge_uv(edge, 0.0, uv_points);
  edge_uv(edge, 1.0, uv_points + 2);
  // The uv curve is a straight line of degree 1 with two control points in two dimensions. For
  // edge 2 it runs from (1, 1) to (0, 1). Its default interval 0 to 1 fits the clamped knots 0 and
  // 1.
  d->uv_curve = make_bcurve(in, arena, 1, 2, 2, uv_points);
  d->t0 = pick_double(in, 0.0);
  d->t1 = pick_double(in, 1.0);
  const std::int32_t flag_sets[] = {
      VK_CST_POSITION | VK_CST_TANGENT, VK_CST_POSITION | VK_CST_TANGENT | VK_CST_NORMAL,
      VK_CST_POSITION | VK_CST_TANGENT | VK_CST_D1,
      VK_CST_POSITION | VK_CST_TANGENT | VK_CST_NORMAL | VK_CST_CURVATURE,
      VK_CST_POSITION | VK_CST_TANGENT | VK_CST_D1_DIRECTION | VK_CST_D2,
      VK_CST_POSITION | VK_CST_TANGENT | VK_CST_D3 | VK_CST_D3_DIRECTION | VK_CST_D2_DIRECTION,
      VK_CST_POSITION, VK_CST_TANGENT};
  d->flags = pick_int(in, flag_sets[in.byte() % 8]);
  d->tol_class = pick_int(in, 0);
  d->interior = pick_int(in, edge == 4 ? 1 : 0);
  d->reserved1 = in.i32();
  d->closest_param = in.byte() % 4 == 3 ? closest_param : nullptr;
  // Position from a 3-D cubic through the cloud along the edge, or from a
  // callback; the other terms from callbacks.
  const std::uint8_t sources = in.byte();
  // The remainder picks one of three layouts: 0 takes the position from a curve record and the
  // rest from callbacks, 1 answers all flagged terms with one shared callback, and 2 gives each
  // term a callback of its own.
  const bool position_from_curve = sources % 3 == 0;
  const bool shared = sources % 3 == 1;
  std::int32_t mask = 0;
  if (shared) mask = d->flags & 0x1FF & ~(position_from_curve ? VK_CST_POSITION : 0);
  // In the shared layout the valid mask repeats the nine term bits of the flags. The pick may add
  // bits the flags lack or drop some, and the sources chosen below follow the mask after the pick.
  d->global_mask = pick_int(in, mask);
  d->reserved2 = in.i32();
  if (d->global_mask != 0 || in.rarely()) d->global_eval = make_eval(in, arena, s, edge);
  double cubic[12];
  // The cloud is sampled at t = 0, 1/3, 2/3 and 1, and the samples become the control points of a
  // cubic. With degree 3 and four points the knots are 0 and 1 with multiplicity 4 each, and the
  // sum of 8 equals 3 + 4 + 1.
  for (int k = 0; k < 4; ++k) {
    double uv[2];
    edge_uv(edge, k / 3.0, uv);
    cloud_point(s.cloud, uv[0], uv[1], cubic + 3 * k);
  }
  for (int bit = 0; bit < 9; ++bit) {
    const std::int32_t flag = 1 << bit;
    // The rare choice is read only for a term whose flag is clear, in which case a term nobody
    // asked for is supplied. The line after it does the reverse and leaves out a term that is due.
    if ((d->flags & flag) == 0 && !in.rarely()) continue;
    if (in.rarely()) continue;  // a null term
    auto* term = arena.make<VK_CURVE_CST_TERM_s>(1);
    term->weight = pick_double(in, 1.0);
    const bool from_curve = flag == VK_CST_POSITION && position_from_curve;
    // The global mask wins over the other sources. Position falls back to the curve record only if
    // that layout was chosen, and any other term is answered by its own callback.
    const std::int32_t source = (d->global_mask & flag) != 0
                                    ? VK_TERM_SOURCE_GLOBAL
                                    : (from_curve ? VK_TERM_SOURCE_CURVE : VK_TERM_SOURCE_CALLBACK);
    term->source = pick_int(in, source);
    // The curve and the callback follow the source after its pick, so a changed source normally
    // still finds what it needs. The rare choices add the part that the source doesn't use.
    if (term->source == VK_TERM_SOURCE_CURVE || in.rarely())
      term->curve = make_bcurve(in, arena, 3, 3, 4, cubic);
    if (term->source == VK_TERM_SOURCE_CALLBACK || in.rarely())
      term->eval = make_eval(in, arena, s, edge);
    d->terms[bit] = term;
  }
  return in.rarely() ? nullptr : d;
}

const VK_AREA_PRESSURE_DATA_s* make_pressure(Input& in, Arena& arena) {
  // The valid window is the square from 0.2 to 0.8 in both parameters with a unit direction along
  // z. Since each end is picked by itself, hostile input can turn the window inside out.
  auto* d = arena.make<VK_AREA_PRESSURE_DATA_s>(1);
  d->magnitude = pick_double(in, 0.5);
  d->direction[0] = pick_double(in, 0.0);
  d->direction[1] = pick_double(in, 0.0);
  d->direction[2] = pick_double(in, 1.0);
  d->mode = pick_int(in, in.byte() % 2);
  d->u_min = pick_double(in, 0.2);
  d->v_min = pick_double(in, 0.2);
  d->u_max = pick_double(in, 0.8);
  d->v_max = pick_double(in, 0.8);
  d->fraction = pick_double(in, 0.5);
  return in.rarely() ? nullptr : d;
}

// A 3-vector argument of a calculator, or null.
const double* make_vector(Input& in, Arena& arena, int n, const double* valid) {
  // The block has exactly n values, so a calculator that reads a third value of a two-value
  // direction runs past its end.
  auto* v = arena.make<double>(n);
  for (int k = 0; k < n; ++k) v[k] = pick_double(in, valid[k]);
  return in.rarely() ? nullptr : v;
}

// ---------------------------------------------------------------------------
// Checks of what a successful getter hands out.
// ---------------------------------------------------------------------------
void check_knot_block(Export e, int degree, int count, int distinct, const double* knots,
                      const std::int32_t* multiplicities) {
  // The sizes are checked before the arrays are read, because they bound the loop below and the
  // sums. A failed check aborts, so the later lines can rely on them.
  expect(degree >= 1 && degree <= 7 && count >= degree + 1 && distinct >= 2, e,
         "a solved B-spline with a faulty size", degree);
  expect(knots != nullptr && multiplicities != nullptr, e, "a solved B-spline without knots");
  std::int64_t sum = 0;
  for (int k = 0; k < distinct; ++k) {
    expect(std::isfinite(knots[k]), e, "a knot not finite", k);
    // Equal neighbours fail too, since a repeated knot has to be expressed by its multiplicity and
    // not by a second entry.
    expect(k == 0 || knots[k] > knots[k - 1], e, "knots not ascending", k);
    expect(multiplicities[k] >= 1 && multiplicities[k] <= degree + 1, e,
           "a faulty multiplicity", multiplicities[k]);
    sum += multiplicities[k];
  }
  // The multiplicities must add up to the length of the full knot vector. A cubic with six control
  // points needs 3 + 6 + 1 = 10, for example 4 + 1 + 1 + 4.
  expect(sum == static_cast<std::int64_t>(degree) + count + 1, e,
         "multiplicities that do not fit the count", sum);
}

void check_bsurf(Export e, const VK_BSURF_DATA_s& d) {
  // Both directions pass the size check before the control points are read, because their counts
  // give the length of that array.
  check_knot_block(e, d.u_degree, d.u_count, d.u_distinct_count, d.u_knots, d.u_multiplicities);
  check_knot_block(e, d.v_degree, d.v_count, d.v_distinct_count, d.v_knots, d.v_multiplicities);
  expect(d.dimension == 3 && d.rational == 0 && d.control_points != nullptr, e,
         "a solved surface record out of shape", d.dimension);
  // The literal 3ll makes the product 64 bits wide, so two large counts can't overflow an int
  // before the loop sees them.
  expect(finite_all(d.control_points, 3ll * d.u_count * d.v_count), e,
         "a solved surface with a control point not finite");
}

void check_bcurve(Export e, const VK_BCURVE_DATA_s& d, int dimension) {
  check_knot_block(e, d.degree, d.count, d.distinct_count, d.knots, d.multiplicities);
  // A dimension of 0 means the caller doesn't know which to expect and accepts 2 or 3. The uv
  // curves are checked with 2, and the variational curves, which may lie in the plane or in space,
  // with 0.
  expect(d.dimension == dimension || (dimension == 0 && (d.dimension == 2 || d.dimension == 3)),
         e, "a curve record of the wrong dimension", d.dimension);
  expect(d.control_points != nullptr, e, "a curve record without control points");
  // A uv curve's rational byte is the caller's, handed back unread; a
  // variational curve's was refused unless 0.
  if (e != E_VK_get_uv_bcurve_from_curve_cst && e != E_VK_generate_solution)
    expect(d.rational == 0, e, "a curve record called rational", d.rational);
  expect(finite_all(d.control_points, static_cast<std::int64_t>(d.dimension) * d.count), e,
         "a curve with a control point not finite");
}

// ---------------------------------------------------------------------------
// Calls from inside a callback: whatever would change the kernel answers
// VK_STATUS_NOT_AVAILABLE and changes nothing; reads answer as usual.
// ---------------------------------------------------------------------------
const State* g_state = nullptr;  // the running input's objects, for the callbacks

void expect_refused_inside(Export e, int status) {
  expect(status == VK_STATUS_NOT_AVAILABLE, e, "a change from inside a callback went through",
         status);
}

// The low part of the slot picks the object and the high nibble the call. Slot 0x34 has nibble 3
// and so tries a constraint removal on object 52 modulo the number of objects. The object's kind
// is not matched to the call, so the refusal is expected for any id.
void reenter(std::uint8_t slot) {
  if (g_state == nullptr || g_state->objects.empty()) return;
  const int id = g_state->objects[slot % g_state->objects.size()].id;
  switch ((slot >> 4) % 8) {
    case 0:
      expect_refused_inside(E_VK_terminate_kernel, VK_terminate_kernel());
      return;
    case 1:
      // This export answers nothing that could be compared. The id stays in the harness's list,
      // because a call from inside a callback must not change the kernel.
      VK_free_vsurf(id);
      return;
    case 2:
      expect_refused_inside(E_VK_generate_solution, VK_generate_solution(id));
      return;
    case 3:
      expect_refused_inside(E_VK_remove_constraint, VK_remove_constraint(id));
      return;
    case 4: {
      VK_CST_TERM_s term{};
      term.weight = 1.0;
      term.enabled = 1;
      VK_PT_CST_DATA_s data{};
      data.u = data.v = 0.5;
      data.flags = VK_CST_POSITION;
      data.position = &term;
      // The sentinel shows that the refused call still set out_id to 0. The id may be of any kind
      // and the answer must be the same, so the refusal has to come before the object is looked
      // up.
      int out_id = kIdSentinel;
      expect_refused_inside(E_VK_add_pt_cst, VK_add_pt_cst(id, &data, &out_id));
      expect(out_id == 0, E_VK_add_pt_cst, "out_id not written first inside a callback", out_id);
      return;
    }
    case 5:
      // The null record is deliberate: the expected answer is the refusal inside a callback and
      // not a complaint about the data.
      expect_refused_inside(E_VK_modify_curve_cst, VK_modify_curve_cst(id, nullptr));
      return;
    case 6: {
      int version = 0;
      expect(VK_get_version(&version) == VK_STATUS_OK && version == 2019393, E_VK_get_version,
             "a read refused inside a callback", version);
      return;
    }
    default: {
      VK_BSURF_DATA_s surface;
      // A read may meet a surface whose solution is still running, so several answers are allowed.
      // If it succeeds, the record must be as complete and finite as after a solution.
      const int status = VK_get_bsurf(id, &surface);
      expect_code(E_VK_get_bsurf, status, {0, 6, 12, 16, 17, 20});
      if (status == VK_STATUS_OK) check_bsurf(E_VK_get_bsurf, surface);
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// The calls.
// ---------------------------------------------------------------------------
class Harness {
 public:
  // run_input makes a new Harness for each step, so the arena and its records end with the step.
  // The input and the state are held by reference and carry over to the next one.
  Harness(Input& in, State& s) : in_(in), s_(s) {}

  void call(int step, bool target);

 private:
  // Arms what the set-up asked for around exactly one export call.
  template <class F>
  int invoke(F f) {
    // The failures are armed as the last thing before the export, so building the arguments can't
    // use them up. A step that returns without an export call leaves them waiting for the next.
    if (s_.kit_phases != 0) vk_kit_test_fail_next(s_.kit_phases);
    if (s_.fail_countdown != 0) vk_test_fail_allocation(s_.fail_countdown, s_.fail_sorts);
    const int status = f();
    // The allocation failure is disarmed at once, so the getters used by the checks don't run into
    // it. Clearing kit_phases below doesn't reach the kit itself, and a failure not met there
    // stays armed until it is met or spent after the input.
    vk_test_fail_allocation(0);
    if (trace_) std::fprintf(stderr, "  %s -> %d\n", kExportNames[export_], status);
    s_.fail_countdown = 0;
    s_.kit_phases = 0;
    return status;
  }

  // A success needs a running kernel and an id that is neither 0 nor freed since the start. An id
  // the harness merely doesn't know is not judged, as raw bits may happen to name something.
  void expect_no_success_without_object(Export e, int status, int id) {
    if (status != VK_STATUS_OK) return;
    expect(s_.started, e, "a success without a kernel", id);
    expect(!was_freed(s_, id), e, "a success on an id that names nothing", id);
  }

  // written_first tells which of two rules the export follows on failure: out_id set to 0 before
  // anything else, or left alone. Adding an area pressure is the one caller that passes false.
  void check_out_id(Export e, int status, const int* out_id, bool written_first) {
    if (out_id == nullptr) return;
    if (status == VK_STATUS_OK) {
      expect(*out_id != 0 && *out_id != kIdSentinel, e, "a success without its out_id");
    } else if (written_first) {
      expect(*out_id == 0, e, "a failure that left out_id other than 0", *out_id);
    } else {
      expect(*out_id == kIdSentinel, e, "a failure that wrote out_id", *out_id);
    }
  }

  void create_surface(Export e);
  void reset_surface(Export e);
  void solve(Export e, bool target);
  void check_solved(int id);
  void calculator(Export e);

  int id_for(std::initializer_list<int> kinds) { return pick_id(in_, s_, kinds); }

  Input& in_;
  State& s_;
  Arena arena_;
  Export export_ = E_VK_initialize_kernel;
  // PELKOR_FUZZ_TRACE in the environment lists every call and its answer.
  const bool trace_ = std::getenv("PELKOR_FUZZ_TRACE") != nullptr;
};

constexpr std::initializer_list<int> kSurfaces = {VK_KIND_VSURF, VK_KIND_VSURF_PLUS,
                                                  VK_KIND_VSURF_INIT_PARA};
constexpr std::initializer_list<int> kAdvanced = {VK_KIND_VSURF_PLUS, VK_KIND_VSURF_INIT_PARA};

void Harness::create_surface(Export e) {
  int out_id = kIdSentinel;
  int* out = in_.rarely() ? nullptr : &out_id;
  int status = 0, kind = VK_KIND_VSURF_PLUS;
  bool solvable = false;
  // The five surface creations and the curve creation share this path because their results are
  // handled alike. The final branch is the curve, so a new creating export needs a branch of its
  // own before it.
  if (e == E_VK_create_vsurf) {
    const SurfaceDefinition def = make_bsurf(in_, arena_);
    const VK_ENERGY_WEIGHTS_s* weights = make_weights(in_, arena_);
    status = invoke([&] { return VK_create_vsurf(def.data, weights, out); });
    kind = VK_KIND_VSURF;
    solvable = def.solvable;
  } else if (e == E_VK_create_vsurf_advanced || e == E_VK_create_vsurf_without_init_para) {
    const VK_VSURF_SETTINGS_s* st = make_settings(in_, arena_);
    const bool plus = e == E_VK_create_vsurf_advanced;
    status = invoke([&] {
      return plus ? VK_create_vsurf_advanced(st, out) : VK_create_vsurf_without_init_para(st, out);
    });
    kind = plus ? VK_KIND_VSURF_PLUS : VK_KIND_VSURF_INIT_PARA;
    solvable = settings_solvable(st);
  } else if (e == E_VK_create_vsurf_advanced2 || e == E_VK_create_vsurf_without_init_para2) {
    const VK_VSURF_SETTINGS2_s* st = make_settings2(in_, arena_);
    const bool plus = e == E_VK_create_vsurf_advanced2;
    status = invoke([&] {
      return plus ? VK_create_vsurf_advanced2(st, out)
                  : VK_create_vsurf_without_init_para2(st, out);
    });
    kind = plus ? VK_KIND_VSURF_PLUS : VK_KIND_VSURF_INIT_PARA;
    solvable = settings_solvable(st);
  } else {
    const int degree = 2 + in_.byte() % 2, dimension = 2 + in_.byte() % 2;
    // The curve has degree 2 or 3 and at most 12 control points when valid, in two or three
    // dimensions. It is passed without points, since the solution is to find them.
    const int count = degree + 1 + in_.byte() % (kMaxSolvableCount - degree);
    const VK_BCURVE_DATA_s* def = make_bcurve(in_, arena_, degree, dimension, count, nullptr);
    const VK_ENERGY_WEIGHTS_s* weights = make_weights(in_, arena_);
    status = invoke([&] { return VK_create_vcurve(def, weights, out); });
    kind = VK_KIND_VCURVE;
    // A curve may have up to 144 control points, as many as the largest plain surface the harness
    // solves. A hostile count such as 400 still creates the object if the kernel takes it, but it
    // is never solved.
    solvable = def != nullptr && def->count <= kMaxSolvableCount * kMaxSolvableCount;
  }
  if (e == E_VK_create_vsurf || e == E_VK_create_vcurve)
    expect_code(e, status, {0, 1, 6, 12, 13, 15, 18});
  else
    expect_code(e, status, {0, 1, 6, 13, 15, 18, 22});
  check_out_id(e, status, out, true);
  // The object enters the list only on success, along with whether it is small enough to solve.
  // Later steps can then pick it as a fitting id.
  if (status == VK_STATUS_OK) remember(e, s_, out_id, kind, 0, solvable);
}

void Harness::reset_surface(Export e) {
  if (e == E_VK_reset_bsurf) {
    const int id = id_for({VK_KIND_VSURF});
    const SurfaceDefinition def = make_bsurf(in_, arena_);
    const int status = invoke([&] { return VK_reset_bsurf(id, def.data); });
    expect_code(e, status, {0, 1, 6, 12, 16, 17});
    expect_no_success_without_object(e, status, id);
    // Only a successful reset changes the mark, because a refused one leaves the old definition in
    // place. Without this update a small surface reset to a large one would still be solved and
    // stall the run.
    if (status == VK_STATUS_OK)
      if (Object* o = find(s_, id)) o->solvable = def.solvable;
    return;
  }
  const int id = id_for(kAdvanced);
  int status = 0;
  bool solvable = false;
  if (e == E_VK_reset_vsurf_advanced) {
    const VK_VSURF_SETTINGS_s* st = make_settings(in_, arena_);
    status = invoke([&] { return VK_reset_vsurf_advanced(id, st); });
    solvable = settings_solvable(st);
  } else {
    const VK_VSURF_SETTINGS2_s* st = make_settings2(in_, arena_);
    status = invoke([&] { return VK_reset_vsurf_advanced2(id, st); });
    solvable = settings_solvable(st);
  }
  expect_code(e, status, {0, 1, 6, 13, 15, 16, 18, 22});
  expect_no_success_without_object(e, status, id);
  // The same rule as for a plain surface: the new settings decide from now on whether the object
  // may be solved.
  if (status == VK_STATUS_OK)
    if (Object* o = find(s_, id)) o->solvable = solvable;
}

void Harness::solve(Export e, bool target) {
  int id = id_for({VK_KIND_VSURF, VK_KIND_VSURF_PLUS, VK_KIND_VSURF_INIT_PARA, VK_KIND_VCURVE});
  // An object marked too large is replaced by an id that names nothing, 0 for the target and -1 in
  // the set-up. The call is still made and checked, but costs no long solution. Ids unknown to the
  // harness go through unchanged.
  if (const Object* o = find(s_, id))
    if (!o->solvable) id = target ? 0 : -1;
  const int status = invoke([&] { return VK_generate_solution(id); });
  expect_code(e, status, {0, 1, 3, 6, 7, 9, 12, 14, 15, 16, 17, 21, 22, 24, 25, 26, 27, 28, 29,
                          30, 31});
  expect_no_success_without_object(e, status, id);
  if (status == VK_STATUS_OK) check_solved(id);
}

// After a successful solution every result of the object reads finite.
void Harness::check_solved(int id) {
  // The checks report under the solve export, since a result that is not finite is the solution's
  // fault and not the getter's.
  const Export e = E_VK_generate_solution;
  VK_BSURF_DATA_s surface;
  // Each getter is simply tried on the object, and one that doesn't fit its kind answers with a
  // failure and is skipped. The loop is thus free of a case per kind.
  if (VK_get_bsurf(id, &surface) == VK_STATUS_OK) check_bsurf(e, surface);
  VK_BCURVE_DATA_s curve;
  if (VK_get_bcurve(id, &curve) == VK_STATUS_OK) check_bcurve(e, curve, 0);
  std::uint8_t exceeded = 0;
  double value = 0;
  if (VK_get_outcome_status(id, &exceeded, &value) == VK_STATUS_OK)
    expect(std::isfinite(value) && exceeded <= 1, e, "an outcome not finite");
  if (VK_get_auto_enforce_tol_flavor(id, &value) == VK_STATUS_OK)
    expect(value >= 1 && value <= 4, e, "a flavour outside 1 ... 4");
  for (const Object& o : s_.objects) {
    if (o.owner != id) continue;
    double uv[2];
    if (VK_get_uv_from_point_cst(o.id, uv) == VK_STATUS_OK)
      expect(finite_all(uv, 2), e, "a point constraint's uv not finite", o.id);
    if (VK_get_uv_bcurve_from_curve_cst(o.id, &curve) == VK_STATUS_OK)
      check_bcurve(e, curve, 2);
    int positions = 0, normals = 0;
    if (VK_get_num_of_pts_from_multi_pt_cst(o.id, &positions, &normals) == VK_STATUS_OK) {
      // The extra element gives the vector storage even if the set is empty, so the getter
      // receives a valid pointer instead of null.
      std::vector<VK_PT_UV_POSITION_s> uvs(static_cast<std::size_t>(positions + normals) + 1);
      // The records are read as one run of doubles, five for each, beginning at u. This holds only
      // as long as VK_PT_UV_POSITION_s consists of five doubles with u in front.
      if (VK_get_uvs_from_multi_pt_cst(o.id, uvs.data()) == VK_STATUS_OK)
        expect(finite_all(&uvs[0].u, 5ll * (positions + normals)), e,
               "a point set's uv not finite", o.id);
    }
  }
  for (int orientation : {0, 1, 2}) {
    int count = 0;
    VK_BOUNDARY_PIECE_s* pieces = nullptr;
    if (VK_get_outer_boundary_loop(id, orientation, &count, &pieces) != VK_STATUS_OK) continue;
    // Only pieces with a cst_id of 0, the gaps between constraints, are checked here. The four
    // doubles from u_start on are read as one run, so those fields must stay together in the
    // record.
    for (int k = 0; k < count; ++k)
      if (pieces[k].cst_id == 0)
        expect(finite_all(&pieces[k].u_start, 4), e, "a gap end not finite", k);
  }
}

void Harness::calculator(Export e) {
  // The direction has length 1, since 0.36 + 0.64 = 1, and so has the three-value tangent below.
  // The valid arguments are therefore free of faults before any hostile pick.
  const double d_valid[2] = {0.6, 0.8};
  const double t_valid[3] = {0.6, 0.8, 0.0};
  const double su[3] = {1, 0, 0.1}, sv[3] = {0, 1, 0.2}, suu[3] = {0, 0, 1}, suv[3] = {0, 0, 0.5},
               svv[3] = {0, 0, 2}, s3[3] = {0.1, 0.2, 0.3};
  double out[3], normal[3], across[3], curvature;
  // All outputs are filled, including the ones this export doesn't have. The checks then compare
  // the local buffers and not the pointers, so they hold even where a null was passed.
  std::memset(out, kByteSentinel, sizeof out);
  std::memset(normal, kByteSentinel, sizeof normal);
  std::memset(across, kByteSentinel, sizeof across);
  std::memset(&curvature, kByteSentinel, sizeof curvature);
  double* out_p = in_.rarely() ? nullptr : out;
  double* normal_p = in_.rarely() ? nullptr : normal;
  double* across_p = in_.rarely() ? nullptr : across;
  double* curvature_p = in_.rarely() ? nullptr : &curvature;
  int status = 0;
  if (e == E_VK_Calc_C1_dd) {
    const double* d = make_vector(in_, arena_, 2, d_valid);
    const double* a = make_vector(in_, arena_, 3, su);
    const double* b = make_vector(in_, arena_, 3, sv);
    status = invoke([&] { return VK_Calc_C1_dd(d, a, b, out_p); });
  } else if (e == E_VK_Calc_C2_dd) {
    const double* d = make_vector(in_, arena_, 2, d_valid);
    const double* a = make_vector(in_, arena_, 3, suu);
    const double* b = make_vector(in_, arena_, 3, suv);
    const double* c = make_vector(in_, arena_, 3, svv);
    status = invoke([&] { return VK_Calc_C2_dd(d, a, b, c, out_p); });
  } else if (e == E_VK_Calc_C3_dd) {
    const double* d = make_vector(in_, arena_, 2, d_valid);
    const double* a = make_vector(in_, arena_, 3, s3);
    const double* b = make_vector(in_, arena_, 3, s3);
    const double* c = make_vector(in_, arena_, 3, s3);
    const double* f = make_vector(in_, arena_, 3, s3);
    status = invoke([&] { return VK_Calc_C3_dd(d, a, b, c, f, out_p); });
  } else {
    // The two perpendicular-curvature exports differ only in the first argument, two values for
    // the one and three for the other. The array is made to the matching length.
    const bool from_d = e == E_VK_Calc_perpendicular_curvature;
    const double* d = make_vector(in_, arena_, from_d ? 2 : 3, from_d ? d_valid : t_valid);
    const double* a = make_vector(in_, arena_, 3, su);
    const double* b = make_vector(in_, arena_, 3, sv);
    const double* c = make_vector(in_, arena_, 3, suu);
    const double* f = make_vector(in_, arena_, 3, suv);
    const double* g = make_vector(in_, arena_, 3, svv);
    status = invoke([&] {
      return from_d ? VK_Calc_perpendicular_curvature(d, a, b, c, f, g, normal_p, curvature_p,
                                                      across_p)
                    : VK_Calc_perpendicular_curvature2(d, a, b, c, f, g, normal_p, curvature_p,
                                                       across_p);
    });
    expect_code(e, status, {0, 13, 14});
    // A failure must leave all three outputs alone, including those whose pointer was good while
    // another one was null.
    if (status != VK_STATUS_OK) {
      expect(untouched(normal, sizeof normal, kByteSentinel) &&
                 untouched(across, sizeof across, kByteSentinel) &&
                 untouched(&curvature, sizeof curvature, kByteSentinel),
             e, "a failure that wrote an output", status);
    }
    return;
  }
  expect_code(e, status, {0, 13, 19});
  if (status != VK_STATUS_OK)
    expect(untouched(out, sizeof out, kByteSentinel), e, "a failure that wrote out", status);
}

void Harness::call(int step, bool target) {
  const Export e = static_cast<Export>(step < kExportCount ? step : 0);
  export_ = e;
  switch (step) {
    case STEP_FAIL_ALLOCATION: {
      // The countdown runs from 1 to 4096 and is never 0, since 0 would mean that nothing is
      // armed. Small numbers hit the checks at the start of a call and large ones the inside of a
      // solution.
      s_.fail_countdown = 1 + static_cast<int>(in_.u32() % 4096);
      s_.fail_sorts = 1 + in_.byte() % VK_ALLOCATIONS_ALL;
      return;
    }
    case STEP_FAIL_KIT:
      // The result is 1 to 31, which covers each non-empty mix of five bits.
      s_.kit_phases = 1 + in_.byte() % 31;
      return;
    case STEP_SET_ID_COUNTER: {
      const std::uint32_t counters[] = {0x7FFFFFFEu, 0x7FFFFFFFu, 0xFFFFFFFDu, 0xFFFFFFFEu,
                                        0xFFFFFFFFu, 0x80000000u};
      const std::uint32_t counter = counters[in_.byte() % 6];
      // Set back, the counter would hand out an id twice, which no caller
      // can bring about.
      if (s_.started && vk_kernel != nullptr && counter > s_.highest_id) {
        // The recorded highest id has to follow the counter: it guards the next use of this step
        // and is the base of pick_id's guess. With highest 5 a counter of 0x7FFFFFFE is taken, and
        // the same one a second time is not.
        vk_kernel->test_set_counter(counter);
        s_.highest_id = counter;
      }
      return;
    }
    case E_VK_initialize_kernel: {
      const int status = invoke([] { return VK_initialize_kernel(); });
      expect_code(e, status, {0, 1, 4, 5});
      // The answer must be this code exactly when the kernel is running. That also forbids an
      // out-of-memory answer from a running kernel, so it has to notice its state before it
      // allocates.
      expect((status == VK_STATUS_ALREADY_INITIALIZED) == s_.started, e,
             "a start that does not know it is started", status);
      // A new start begins its ids afresh, so those freed earlier may be given again and must be
      // dropped from the list that forbids them.
      if (status == VK_STATUS_OK) {
        s_.started = true;
        s_.freed.clear();
        s_.highest_id = 0;
      }
      return;
    }
    case E_VK_terminate_kernel: {
      // Stopping must answer 0 even if the kernel isn't running, which the set-up can bring about
      // by two stops in a row.
      const int status = invoke([] { return VK_terminate_kernel(); });
      expect_code(e, status, {0});
      // The living ids become stale rather than freed, because the kernel that knew them is gone.
      // Until the next start any success is caught by the started flag.
      for (const Object& o : s_.objects) s_.stale.push_back(o.id);
      s_.objects.clear();
      s_.started = false;
      return;
    }
    case E_VK_get_version: {
      int version = kIdSentinel;
      int* out = in_.rarely() ? nullptr : &version;
      const int status = invoke([&] { return VK_get_version(out); });
      expect_code(e, status, {0, 13});
      // The answer depends on the pointer alone, so the version must be readable before a start
      // and after a stop as well.
      expect(status == (out == nullptr ? 13 : 0), e, "a version answer off its null check");
      if (out != nullptr) expect(version == 2019393, e, "a wrong version", version);
      return;
    }
    case E_VK_create_vsurf:
    case E_VK_create_vsurf_advanced:
    case E_VK_create_vsurf_advanced2:
    case E_VK_create_vsurf_without_init_para:
    case E_VK_create_vsurf_without_init_para2:
    case E_VK_create_vcurve:
      create_surface(e);
      return;
    case E_VK_reset_bsurf:
    case E_VK_reset_vsurf_advanced:
    case E_VK_reset_vsurf_advanced2:
      reset_surface(e);
      return;
    case E_VK_free_vsurf:
    case E_VK_free_v_object: {
      const int id = id_for({VK_KIND_VSURF, VK_KIND_VSURF_PLUS, VK_KIND_VSURF_INIT_PARA,
                             VK_KIND_VCURVE});
      // The two free exports return nothing, so the wrapper supplies a 0 to go through invoke.
      // Whether the free worked shows later, when the freed id is tried again.
      invoke([&] {
        if (e == E_VK_free_vsurf) VK_free_vsurf(id); else VK_free_v_object(id);
        return 0;
      });
      const Object* o = find(s_, id);
      // Only surfaces and curves are dropped, together with what they own. These exports may also
      // be handed the id of a constraint or force, and the harness then expects it to live on.
      if (o != nullptr && (is_surface(o->kind) || o->kind == VK_KIND_VCURVE)) forget(s_, id);
      return;
    }
    case E_VK_generate_solution:
      solve(e, target);
      return;
    case E_VK_get_bsurf:
    case E_VK_get_bcurve: {
      const bool surface = e == E_VK_get_bsurf;
      const int id = id_for({surface ? VK_KIND_VSURF : VK_KIND_VCURVE});
      // One buffer serves both getters. The whole union is compared after a failure, so a write of
      // any single field is noticed.
      union {
        VK_BSURF_DATA_s surface;
        VK_BCURVE_DATA_s curve;
      } out;
      std::memset(&out, kByteSentinel, sizeof out);
      const bool null_out = in_.rarely();
      const int status = invoke([&] {
        return surface ? VK_get_bsurf(id, null_out ? nullptr : &out.surface)
                       : VK_get_bcurve(id, null_out ? nullptr : &out.curve);
      });
      expect_code(e, status, {0, 6, 12, 16, 17, 20});
      expect_no_success_without_object(e, status, id);
      if (status != VK_STATUS_OK)
        expect(untouched(&out, sizeof out, kByteSentinel), e, "a failure that wrote out", status);
      else if (surface)
        check_bsurf(e, out.surface);
      else
        check_bcurve(e, out.curve, 0);
      return;
    }
    case E_VK_get_outcome_status: {
      const int id = id_for(kAdvanced);
      std::uint8_t exceeded = kByteSentinel;
      double value;
      std::memset(&value, kByteSentinel, sizeof value);
      std::uint8_t* exceeded_p = in_.rarely() ? nullptr : &exceeded;
      double* value_p = in_.rarely() ? nullptr : &value;
      const int status = invoke([&] { return VK_get_outcome_status(id, exceeded_p, value_p); });
      expect_code(e, status, {0, 13, 16, 20});
      expect_no_success_without_object(e, status, id);
      if (status == VK_STATUS_OK) {
        expect(exceeded <= 1 && std::isfinite(value), e, "an outcome out of range");
      } else {
        // Neither output may be touched on failure, even if only one of the two pointers was null
        // and the other was good.
        expect(exceeded == kByteSentinel && untouched(&value, sizeof value, kByteSentinel), e,
               "a failure that wrote an outcome", status);
      }
      return;
    }
    case E_VK_get_auto_enforce_tol_flavor: {
      const int id = id_for(kAdvanced);
      double value;
      std::memset(&value, kByteSentinel, sizeof value);
      double* out = in_.rarely() ? nullptr : &value;
      const int status = invoke([&] { return VK_get_auto_enforce_tol_flavor(id, out); });
      expect_code(e, status, {0, 1, 3, 7, 9, 12, 13, 16, 22, 30});
      expect_no_success_without_object(e, status, id);
      if (status == VK_STATUS_OK)
        expect(value >= 1 && value <= 4, e, "a flavour outside 1 ... 4");
      else
        expect(untouched(&value, sizeof value, kByteSentinel), e, "a failure that wrote out",
               status);
      return;
    }
    case E_VK_get_warning_message: {
      const int id = id_for({VK_KIND_VSURF_INIT_PARA});
      std::int32_t bits = kIdSentinel;
      std::int32_t* out = in_.rarely() ? nullptr : &bits;
      const int status = invoke([&] { return VK_get_warning_message(id, out); });
      expect_code(e, status, {0, 13, 16});
      expect_no_success_without_object(e, status, id);
      // On success only the two lowest bits may be set. On any failure the value must be 0, an
      // unknown id included, so the export has to write it before it looks the object up.
      if (out != nullptr)
        expect(status == VK_STATUS_OK ? (bits & ~3) == 0 : bits == 0, e,
               "warning bits not written first", bits);
      return;
    }
    case E_VK_check_quad_sided_possibility: {
      const int id = id_for({VK_KIND_VSURF_INIT_PARA});
      const int status = invoke([&] { return VK_check_quad_sided_possibility(id); });
      expect_code(e, status, {0, 3, 16, 22, 31});
      expect_no_success_without_object(e, status, id);
      return;
    }
    case E_VK_check_open_boundary_difference: {
      const int id = id_for({VK_KIND_VSURF_INIT_PARA});
      char byte = static_cast<char>(kByteSentinel);
      char* out = in_.rarely() ? nullptr : &byte;
      const int status = invoke([&] { return VK_check_open_boundary_difference(id, out); });
      expect_code(e, status, {0, 1, 3, 7, 9, 12, 13, 16, 20, 22});
      expect_no_success_without_object(e, status, id);
      // Three rules apply here. An unknown id leaves the byte alone, a success gives 0 or 1, and
      // any other failure gives 0, so the byte is cleared right after the lookup.
      if (status == VK_STATUS_UNKNOWN_ID)
        expect(byte == static_cast<char>(kByteSentinel), e, "out written before the lookup");
      else if (status == VK_STATUS_OK)
        expect(byte == 0 || byte == 1, e, "a difference other than 0 or 1", byte);
      else if (out != nullptr)
        expect(byte == 0, e, "out not set to 0 after the lookup", byte);
      return;
    }
    case E_VK_get_outer_boundary_loop: {
      const int id = id_for({VK_KIND_VSURF_INIT_PARA});
      // The values 256 and 257 agree with 0 and 1 in their low byte, so they tell an export that
      // reads the whole int from one that reads a byte.
      const std::int32_t orientations[] = {1, 0, 2, 256, 257, -1};
      const int orientation = pick_int(in_, orientations[in_.byte() % 6]);
      int count = kIdSentinel;
      VK_BOUNDARY_PIECE_s sentinel_piece;
      // The pointer starts at a real local record, so a failure that leaves it as it was is seen
      // below, where null is expected.
      VK_BOUNDARY_PIECE_s* pieces = &sentinel_piece;
      int* count_p = in_.rarely() ? nullptr : &count;
      VK_BOUNDARY_PIECE_s** pieces_p = in_.rarely() ? nullptr : &pieces;
      const int status = invoke([&] {
        return VK_get_outer_boundary_loop(id, orientation, count_p, pieces_p);
      });
      expect_code(e, status, {0, 1, 3, 7, 9, 12, 13, 16, 20, 22, 25, 29, 30});
      expect_no_success_without_object(e, status, id);
      if (status == VK_STATUS_OK) {
        expect(count >= 1 && pieces != nullptr, e, "a loop without pieces", count);
        for (int k = 0; k < count; ++k) {
          expect(pieces[k].along == 0 || pieces[k].along == 1, e, "a piece's along", k);
          if (pieces[k].cst_id == 0)
            expect(finite_all(&pieces[k].u_start, 4), e, "a gap end not finite", k);
        }
      } else {
        // Each output is judged by itself: if one pointer is null, the other must still be set on
        // failure.
        if (count_p != nullptr) expect(count == 0, e, "out_count not written first", count);
        if (pieces_p != nullptr) expect(pieces == nullptr, e, "out_pieces not written first");
      }
      return;
    }
    case E_VK_reset_pt_xyz: {
      // The call takes no arguments and has one permitted answer, whether or not the kernel is
      // running.
      const int status = invoke([] { return VK_reset_pt_xyz(); });
      expect_code(e, status, {13});
      return;
    }
    case E_VK_create_multi_pt_cst: {
      const int id = id_for(kSurfaces);
      const std::int32_t positions = pick_int(in_, in_.byte() % 8);
      const std::int32_t normals = pick_int(in_, in_.byte() % 8);
      int out_id = kIdSentinel;
      int* out = in_.rarely() ? nullptr : &out_id;
      const int status = invoke([&] { return VK_create_multi_pt_cst(id, positions, normals, out); });
      expect_code(e, status, {0, 1, 6, 10, 15, 16, 17});
      expect_no_success_without_object(e, status, id);
      check_out_id(e, status, out, true);
      if (status == VK_STATUS_OK) remember(e, s_, out_id, VK_KIND_MULTI_PT_CST, id, false);
      return;
    }
    case E_VK_add_pt_position_set_cst:
    case E_VK_add_pt_position_normal_set_cst: {
      const bool with_normals = e == E_VK_add_pt_position_normal_set_cst;
      const int id = id_for({VK_KIND_MULTI_PT_CST});
      std::int64_t backed = 0;
      // The count and the length of the array are separate results, because a count that must be
      // refused unread is backed by one record.
      const std::int32_t count = pick_point_count(in_, s_, id, with_normals, &backed);
      int status = 0;
      if (with_normals) {
        auto* points = arena_.make<VK_PT_POSITION_NORMAL_DATA_s>(backed);
        // Both bounds are needed. A negative count has one backed record that must not be filled
        // as a point, and a count of 0 still gets a block from the arena.
        for (std::int64_t k = 0; k < backed && k < count; ++k) {
          fill_position(in_, s_, &points[k].position);
          double normal[3];
          // The normal is taken at the stored u and v, after their picks. At u = 1e12 the step of
          // 1e-6 is lost in rounding, both differences vanish along u, and the normal becomes 0 /
          // 0, a NaN.
          cloud_normal(s_.cloud, points[k].position.u, points[k].position.v, normal);
          points[k].normal_weight = pick_double(in_, 1.0);
          for (int c = 0; c < 3; ++c) points[k].normal[c] = pick_double(in_, normal[c]);
        }
        const VK_PT_POSITION_NORMAL_DATA_s* p = in_.rarely() ? nullptr : points;
        status = invoke([&] { return VK_add_pt_position_normal_set_cst(id, count, p); });
        expect_code(e, status, {0, 1, 6, 10, 16, 17, 19});
      } else {
        auto* points = arena_.make<VK_PT_POSITION_s>(backed);
        for (std::int64_t k = 0; k < backed && k < count; ++k) fill_position(in_, s_, &points[k]);
        const VK_PT_POSITION_s* p = in_.rarely() ? nullptr : points;
        status = invoke([&] { return VK_add_pt_position_set_cst(id, count, p); });
        expect_code(e, status, {0, 1, 6, 10, 16, 17});
      }
      expect_no_success_without_object(e, status, id);
      if (count < 0) expect(status != VK_STATUS_OK, e, "a negative count taken", count);
      if (status == VK_STATUS_OK) s_.set_points += count;
      return;
    }
    case E_VK_remove_pt_from_multi_pt_cst: {
      const int id = id_for({VK_KIND_MULTI_PT_CST});
      double xyz[3];
      // The point comes from the same grid and cloud as the ones added, so it has a real chance of
      // matching one and reaching the removal itself and not just the search.
      cloud_point(s_.cloud, grid(in_), grid(in_), xyz);
      const double* p = make_vector(in_, arena_, 3, xyz);
      const int status = invoke([&] { return VK_remove_pt_from_multi_pt_cst(id, p); });
      expect_code(e, status, {0, 6, 10, 16, 17});
      expect_no_success_without_object(e, status, id);
      return;
    }
    case E_VK_remove_all_from_multi_pt_cst: {
      const int id = id_for({VK_KIND_MULTI_PT_CST});
      const int status = invoke([&] { return VK_remove_all_from_multi_pt_cst(id); });
      expect_code(e, status, {0, 6, 16, 17});
      expect_no_success_without_object(e, status, id);
      return;
    }
    case E_VK_get_num_of_pts_from_multi_pt_cst: {
      const int id = id_for({VK_KIND_MULTI_PT_CST});
      int positions = kIdSentinel, normals = kIdSentinel;
      int* positions_p = in_.rarely() ? nullptr : &positions;
      int* normals_p = in_.rarely() ? nullptr : &normals;
      const int status = invoke([&] {
        return VK_get_num_of_pts_from_multi_pt_cst(id, positions_p, normals_p);
      });
      expect_code(e, status, {0, 6, 10, 16, 17});
      expect_no_success_without_object(e, status, id);
      if (status == VK_STATUS_OK)
        expect(positions >= 0 && normals >= 0, e, "a negative number of points");
      else
        expect(positions == kIdSentinel && normals == kIdSentinel, e,
               "a failure that wrote a count", status);
      return;
    }
    case E_VK_get_uvs_from_multi_pt_cst: {
      const int id = id_for({VK_KIND_MULTI_PT_CST});
      int positions = 0, normals = 0;
      std::int64_t total = 1;
      // The size is asked for outside invoke, so an armed allocation failure stays for the export
      // under test. If the question fails, one record is provided for a call that should fail too.
      if (VK_get_num_of_pts_from_multi_pt_cst(id, &positions, &normals) == VK_STATUS_OK)
        total = static_cast<std::int64_t>(positions) + normals;
      auto* out = arena_.make<VK_PT_UV_POSITION_s>(total);
      std::memset(out, kByteSentinel, static_cast<std::size_t>(total > 0 ? total : 1) * sizeof *out);
      VK_PT_UV_POSITION_s* out_p = in_.rarely() ? nullptr : out;
      const int status = invoke([&] { return VK_get_uvs_from_multi_pt_cst(id, out_p); });
      expect_code(e, status, {0, 6, 10, 16, 17, 26});
      expect_no_success_without_object(e, status, id);
      if (status != VK_STATUS_OK)
        expect(untouched(out, static_cast<std::size_t>(total > 0 ? total : 1) * sizeof *out,
                         kByteSentinel),
               e, "a failure that wrote out", status);
      return;
    }
    case E_VK_add_pt_cst: {
      const int owner = id_for({VK_KIND_VSURF, VK_KIND_VSURF_PLUS, VK_KIND_VSURF_INIT_PARA,
                                VK_KIND_VCURVE});
      const VK_PT_CST_DATA_s* data = make_pt_cst(in_, arena_, s_);
      int out_id = kIdSentinel;
      int* out = in_.rarely() ? nullptr : &out_id;
      const int status = invoke([&] { return VK_add_pt_cst(owner, data, out); });
      expect_code(e, status, {0, 1, 6, 7, 10, 11, 15, 16, 17, 19});
      expect_no_success_without_object(e, status, owner);
      check_out_id(e, status, out, true);
      if (status == VK_STATUS_OK) {
        // The owner decides the kind of the new constraint: on a curve it becomes
        // VK_KIND_VC_PT_CST, otherwise VK_KIND_PT_CST. The kind is read before remember appends to
        // the list, which may move the owner's entry.
        const Object* o = find(s_, owner);
        remember(e, s_, out_id,
                 o != nullptr && o->kind == VK_KIND_VCURVE ? VK_KIND_VC_PT_CST : VK_KIND_PT_CST,
                 owner, false);
      }
      return;
    }
    case E_VK_add_curve_cst:
    case E_VK_modify_curve_cst: {
      const bool add = e == E_VK_add_curve_cst;
      const int id = add ? id_for(kSurfaces) : id_for({VK_KIND_CURVE_CST});
      // Past the limit the step ends without a call, and a failure armed earlier waits for the
      // next export. Changing an existing constraint is still allowed, as it adds none.
      if (add && s_.curve_constraints >= kMaxCurveConstraints) return;
      const VK_CURVE_CST_DATA_s* data = make_curve_cst(in_, arena_, s_);
      int out_id = kIdSentinel;
      int* out = in_.rarely() ? nullptr : &out_id;
      const int status = invoke([&] {
        return add ? VK_add_curve_cst(id, data, out) : VK_modify_curve_cst(id, data);
      });
      if (add)
        expect_code(e, status, {0, 1, 6, 7, 12, 15, 16, 17});
      else
        expect_code(e, status, {0, 1, 7, 12, 16});
      expect_no_success_without_object(e, status, id);
      if (add) {
        check_out_id(e, status, out, true);
        if (status == VK_STATUS_OK) {
          remember(e, s_, out_id, VK_KIND_CURVE_CST, id, false);
          ++s_.curve_constraints;
        }
      }
      return;
    }
    case E_VK_remove_constraint: {
      const int id = id_for({VK_KIND_PT_CST, VK_KIND_MULTI_PT_CST, VK_KIND_CURVE_CST,
                             VK_KIND_VC_PT_CST});
      const int status = invoke([&] { return VK_remove_constraint(id); });
      expect_code(e, status, {0, 16});
      expect_no_success_without_object(e, status, id);
      if (status == VK_STATUS_OK) {
        // If the harness knows the object, it must have been a constraint. A surface, curve or
        // force removed through this export would show up here.
        if (const Object* o = find(s_, id))
          expect(!is_surface(o->kind) && o->kind != VK_KIND_VCURVE && o->kind != VK_KIND_FORCE,
                 e, "a constraint removal took another kind", o->kind);
        // The id is marked as freed even if the harness didn't know it, so a later success on it
        // is still an error.
        forget(s_, id);
      }
      return;
    }
    case E_VK_get_uv_bcurve_from_curve_cst: {
      const int id = id_for({VK_KIND_CURVE_CST});
      VK_BCURVE_DATA_s curve;
      std::memset(&curve, kByteSentinel, sizeof curve);
      VK_BCURVE_DATA_s* out = in_.rarely() ? nullptr : &curve;
      const int status = invoke([&] { return VK_get_uv_bcurve_from_curve_cst(id, out); });
      expect_code(e, status, {0, 7, 16, 26});
      expect_no_success_without_object(e, status, id);
      if (status == VK_STATUS_OK)
        check_bcurve(e, curve, 2);
      else
        expect(untouched(&curve, sizeof curve, kByteSentinel), e, "a failure that wrote out",
               status);
      return;
    }
    case E_VK_get_interval_from_curve_cst:
    case E_VK_get_uv_from_point_cst: {
      const bool interval = e == E_VK_get_interval_from_curve_cst;
      const int id = id_for({interval ? VK_KIND_CURVE_CST : VK_KIND_PT_CST});
      double pair[2];
      std::memset(pair, kByteSentinel, sizeof pair);
      double* out = in_.rarely() ? nullptr : pair;
      const int status = invoke([&] {
        return interval ? VK_get_interval_from_curve_cst(id, out) : VK_get_uv_from_point_cst(id, out);
      });
      if (interval)
        expect_code(e, status, {0, 7, 16});
      else
        expect_code(e, status, {0, 10, 16, 26});
      expect_no_success_without_object(e, status, id);
      if (status == VK_STATUS_OK)
        expect(finite_all(pair, 2), e, "a pair not finite");
      else
        expect(untouched(pair, sizeof pair, kByteSentinel), e, "a failure that wrote out", status);
      return;
    }
    case E_VK_add_area_pressure: {
      const int id = id_for(kSurfaces);
      const VK_AREA_PRESSURE_DATA_s* data = make_pressure(in_, arena_);
      int out_id = kIdSentinel;
      int* out = in_.rarely() ? nullptr : &out_id;
      const int status = invoke([&] { return VK_add_area_pressure(id, data, out); });
      expect_code(e, status, {0, 1, 6, 15, 16, 17, 19, 28});
      expect_no_success_without_object(e, status, id);
      // Passing false here means that a failed call must leave out_id as it was, unlike the other
      // creating exports, which set it to 0.
      check_out_id(e, status, out, false);
      if (status == VK_STATUS_OK) remember(e, s_, out_id, VK_KIND_FORCE, id, false);
      return;
    }
    case E_VK_remove_physical_force: {
      const int id = id_for({VK_KIND_FORCE});
      const int status = invoke([&] { return VK_remove_physical_force(id); });
      expect_code(e, status, {0, 16});
      expect_no_success_without_object(e, status, id);
      if (status == VK_STATUS_OK) {
        // The counterpart of the check on constraint removal: this export may take forces only.
        if (const Object* o = find(s_, id))
          expect(o->kind == VK_KIND_FORCE, e, "a force removal took another kind", o->kind);
        forget(s_, id);
      }
      return;
    }
    case E_VK_Calc_C1_dd:
    case E_VK_Calc_C2_dd:
    case E_VK_Calc_C3_dd:
    case E_VK_Calc_perpendicular_curvature:
    case E_VK_Calc_perpendicular_curvature2:
      calculator(e);
      return;
    default:
      return;
  }
}

// Leaves the kit's one-shot failures spent, so that no input inherits one
// the last input armed and never reached.
void spend_kit_failures() {
  // The matrix is the 1 by 1 identity in row form with indexes counted from 1: row 1 starts at
  // entry 1 and ends before entry 2. It is the smallest system that runs through factorisation and
  // solution.
  const int rows[2] = {1, 2};
  const int columns[1] = {1};
  const double values[1] = {1.0};
  VK_KIT_CSR_s matrix;
  matrix.n = 1;
  matrix.row_starts = rows;
  matrix.columns = columns;
  matrix.values = values;
  // The solve is repeated so that a failure is reached even if an earlier one cut the previous
  // round short. The answers are ignored because failing is the purpose here, and the handle is
  // released in each round either way.
  for (int k = 0; k < 3; ++k) {
    VK_KIT_SPARSE_s handle;
    double rhs = 1.0, solution = 0.0;
    vk_kit_sparse_factor_solve(&handle, VK_KIT_SYMMETRIC_POSITIVE_DEFINITE, matrix, 1, &rhs,
                               &solution);
    vk_kit_sparse_release(&handle);
  }
  double band = 1.0, dense = 1.0;
  int pivot = 0;
  // The band and dense factorisations get a matrix of one element each, so their armed failures
  // are used up too. The values 1 make both succeed if nothing was armed.
  vk_kit_dpbtrf('L', 1, 0, &band, 1);
  vk_kit_dgetrf(1, 1, &dense, 1, &pivot);
  vk_kit_free_buffers();
}

void run_input(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  State s;
  // The callbacks need the state during any call that may solve, so it is published before the
  // kernel starts and taken back before the local object goes out of scope.
  g_state = &s;
  // The input is laid out as the cloud, the tape, the number of set-up calls, the steps with their
  // arguments, and the arguments of the target. An empty input gives the scene cloud, no set-up
  // and the target with valid values on a fresh kernel.
  s.cloud = in.byte() % CLOUD_COUNT;
  read_tape(in);
  if (VK_initialize_kernel() != VK_STATUS_OK) broken(target_export(), "the kernel did not start", 0);
  s.started = true;
  const int setup_calls = in.byte() % (kMaxSetupCalls + 1);
  for (int k = 0; k < setup_calls; ++k) {
    Harness harness(in, s);
    harness.call(in.byte() % kStepCount, false);
  }
  {
    Harness harness(in, s);
    // The target runs in whatever state the set-up left, which may be a stopped kernel, and the
    // checks go by s.started.
    harness.call(target_export(), true);
  }
  // The answer is not checked, as the set-up or the target may have stopped the kernel already.
  // Whatever is still alive has to be released by this call for the block count to match.
  VK_terminate_kernel();
  g_state = nullptr;
}

}  // namespace
}  // namespace pelkor_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelkor_fuzz;
  vk_test_set_allocation_ceiling(kAllocationCeiling);
  // The count is compared with its own starting value and not with 0, so blocks that outlive an
  // input from before don't count against this one.
  const std::int64_t blocks_before = vk_test_live_blocks();
  run_input(data, size);
  // The failures are cleared before the count is taken: first the allocation one, so it can't
  // strike the small solves, and then those of the kit. Both would otherwise carry over into the
  // next input and make its result depend on this one.
  vk_test_fail_allocation(0);
  spend_kit_failures();
  const std::int64_t blocks_after = vk_test_live_blocks();
  // The ceiling is lifted before the comparison, which may abort, and the next input sets it
  // again.
  vk_test_set_allocation_ceiling(0);
  if (blocks_after != blocks_before)
    broken(target_export(), "kernel blocks alive after the stop", blocks_after - blocks_before);
  return 0;
}

// The region-growing engine every extractor shares: candidates wait in a
// pending set ordered by (priority, score, sequence); a triangle joins the
// list when its edges have room and its choices across its open edges still
// hold, and each join queues the best neighbours across its edges.  The
// front lives in the point states: +1 per edge with one triangle at the
// point, +1000 for a boundary edge's first triangle, -1 again for a second
// triangle, a fan closed to 0 marked -1.
#include "initialisation/triangle_extraction.h"

#include <algorithm>
#include <vector>

#include "base/scratch_registry.h"
#include "initialisation/init_para_surface.h"

namespace {

// Limits on the turn between two neighbours' oriented normals, tested as a strict d > limit. The
// inner extractor accepts turns below 135 degrees, the other kinds turns below 120.
constexpr double kCos135 = -0.70710678;
constexpr double kCos120 = -0.5;
// The bar an alternative must beat when the candidate's own triangle is
// out: worse than any triangle with three unmatched edges.
constexpr std::int32_t kNoBarPriority = 40;
constexpr double kNoBarScore = 1e100;

// Point states of a closed fan: an inner point, and a loop point with both
// boundary edges covered.
constexpr std::int32_t kSurroundedInner = -1;
// Each of a loop point's two boundary edges adds 1000, and the inner edges between them add 1 and
// later take it back. With two triangles at the point, the first brings 1000 + 1 and the second
// 1000 - 1, which gives exactly 2000.
constexpr std::int32_t kSurroundedBoundary = 2000;
constexpr std::int32_t kBoundaryFront = 1000;

// Needle penalty of a seed.
constexpr double kNeedleCos = 0.99;
constexpr double kNeedlePenalty = 10.0;

// The standard heap keeps its largest element first: ordering by "after"
// puts the least candidate there.
bool vs_heap_order(const VS_EXTRACT_CANDIDATE_s& x, const VS_EXTRACT_CANDIDATE_s& y) {
  return vs_candidate_before(y, x);
}

// Each vertex's two edge slots: a (0, 1), b (0, 2), c (1, 2).
constexpr int kVertexSlots[3][2] = {{0, 1}, {0, 2}, {1, 2}};

VS_SURF_POINT_s* vs_vertex(const VS_TRI_s& t, int i) {
  return i == 0 ? t.a() : i == 1 ? t.b() : t.c();
}

// The other entry a scratch pair holds, or null.
VS_SURF_TRI_s* vs_other_entry(const VS_EDGE_Data_s& e, const VS_SURF_TRI_s* entry) {
  // An edge with a single recorded entry has nothing on its other side. With two, entry must be
  // one of them, since a stranger would simply get region[0].
  if (e.region[0] == nullptr || e.region[1] == nullptr) return nullptr;
  return e.region[0] == entry ? e.region[1] : e.region[0];
}

}  // namespace

// Records the entries of the list in the scratch slots of their edges off
// the boundary.
void vs_record_scratch(SurfaceTriangleList* list) {
  // Both slots of these edges must be null beforehand, because only free slots are filled and a
  // third entry on an edge would be dropped silently. Call vs_clear_scratch with the same list
  // before the slots are used again.
  for (VS_SURF_TRI_s& entry : *list) {
    for (VS_EDGE_Data_s* e : entry.triangle->edges) {
      // On boundary edges the same array has another use: add_triangle keeps there, by region, the
      // entry that covers the edge, so scratch use must leave it alone.
      if (e->state == VS_EDGE_BOUNDARY) continue;
      if (e->region[0] == nullptr)
        e->region[0] = &entry;
      else if (e->region[1] == nullptr)
        e->region[1] = &entry;
    }
  }
}

void vs_clear_scratch(SurfaceTriangleList* list) {
  for (VS_SURF_TRI_s& entry : *list)
    for (VS_EDGE_Data_s* e : entry.triangle->edges)
      if (e->state != VS_EDGE_BOUNDARY) e->region[0] = e->region[1] = nullptr;
}

namespace {

// Depth-first from the first entry across edges off the boundary that hold
// two entries, as a recursion would visit them but on a stack of its own,
// so that long strips cannot exhaust the thread's stack.  visit (from,
// slot, to) decides whether to enter an unreached entry (and may veto the
// walk by returning false); reached entries carry in_list = 1.
struct VS_WALK_FRAME_s {
  VS_SURF_TRI_s* entry;
  // The next edge slot to try; 3 means that the entry's edges are done and the frame can be
  // popped.
  int slot;
};

// The walks' stack, kept between walks: one walk runs at a time, and the
// growth tests a list's connectivity after every join.  Freed at kernel
// stop.
std::vector<VS_WALK_FRAME_s> vs_walk_stack;
// Swapping with an empty temporary gives the memory back, whereas clear() would keep the capacity.
void vs_free_walk_stack() { std::vector<VS_WALK_FRAME_s>().swap(vs_walk_stack); }
const VK_SCRATCH_RELEASE_REGISTRAR vs_walk_registrar(VK_SCRATCH_INITIALISATION,
                                                     vs_free_walk_stack);

// The caller must have recorded the scratch slots and set in_list to 0 on the list's triangles.
// The return value says only that no visit vetoed; whether every entry was reached has to be read
// from in_list afterwards. An empty list returns true.
template <typename Visit>
bool vs_walk_entries(SurfaceTriangleList* list, Visit visit) {
  if (list->count == 0) return true;
  using FRAME_s = VS_WALK_FRAME_s;
  std::vector<FRAME_s>& stack = vs_walk_stack;
  stack.clear();
  stack.reserve(64);
  VS_SURF_TRI_s* first = &(*list)[0];
  first->triangle->in_list = 1;
  stack.push_back(FRAME_s{first, 0});
  while (!stack.empty()) {
    FRAME_s& top = stack.back();
    if (top.slot == 3) {
      stack.pop_back();
      continue;
    }
    // The slot advances before the neighbour is pushed, so the walk resumes at the next edge when
    // it comes back to this frame. The push may move the stack's storage, so top must not be used
    // after it; from and slot are copies.
    const int slot = top.slot++;
    VS_SURF_TRI_s* from = top.entry;
    const VS_EDGE_Data_s& e = *from->triangle->edges[slot];
    if (e.state == VS_EDGE_BOUNDARY) continue;
    VS_SURF_TRI_s* to = vs_other_entry(e, from);
    if (to == nullptr) continue;
    // The visit comes before the in_list test so that it also sees neighbours already reached;
    // orient needs this to notice a cycle that closes with the wrong orientation.
    if (!visit(*from, slot, to)) return false;
    if (to->triangle->in_list != 0) continue;
    to->triangle->in_list = 1;
    stack.push_back(FRAME_s{to, 0});
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Triangle and edge tests
// ---------------------------------------------------------------------------

VK_VEC3_s vs_oriented_normal(const VS_TRI_s& t, std::int32_t orientation) {
  return orientation != 0 ? t.normal : VK_VEC3_s{-t.normal.x, -t.normal.y, -t.normal.z};
}

// An inner edge takes two list triangles and a boundary edge one. When this holds, adding t cannot
// push an edge past its limit.
bool vs_all_edges_have_room(const VS_TRI_s& t) {
  return vs_has_room(*t.edges[0]) && vs_has_room(*t.edges[1]) && vs_has_room(*t.edges[2]);
}

// State 2 means that the fan at the point has two open edges. If both belong to t, adding t takes
// the state from 2 to 0, which add_triangle turns into -1, a closed fan. A point on a boundary
// edge that already has its triangle stands at 1000 or more and so does not match.
bool vs_spares_lone_points(const VS_TRI_s& t) {
  for (int i = 0; i < 3; ++i) {
    if (t.edges[kVertexSlots[i][0]]->selected != 1 || t.edges[kVertexSlots[i][1]]->selected != 1)
      continue;
    const VS_SURF_POINT_s* v = vs_vertex(t, i);
    if (v->state == 2 && vs_is_lone_type(v->type)) return false;
  }
  return true;
}

bool vs_candidate_before(const VS_EXTRACT_CANDIDATE_s& x, const VS_EXTRACT_CANDIDATE_s& y) {
  if (x.priority != y.priority) return x.priority < y.priority;
  if (x.score != y.score) return x.score < y.score;
  return x.sequence < y.sequence;
}

// ---------------------------------------------------------------------------
// Pending and seed sets
// ---------------------------------------------------------------------------

int VS_PENDING_SET_s::insert(const VS_EXTRACT_CANDIDATE_s& candidate) {
  if (heap_.append(candidate) < 0) return VK_STATUS_NO_MEMORY;
  std::push_heap(heap_.begin(), heap_.end(), vs_heap_order);
  return VK_STATUS_OK;
}

VS_EXTRACT_CANDIDATE_s VS_PENDING_SET_s::take_first() {
  std::pop_heap(heap_.begin(), heap_.end(), vs_heap_order);
  // pop_heap has moved the least candidate to the last slot. Lowering count gives the slot up
  // while it still holds the value that is copied out.
  return heap_[--heap_.count];
}

// The heap keeps only its least element in a known place, so the largest needs a scan of the whole
// array. The last element then fills the gap, and the heap is rebuilt because that element may be
// out of order with its new parent or children.
void VS_PENDING_SET_s::remove_largest() {
  if (heap_.count == 0) return;
  std::int64_t largest = 0;
  for (std::int64_t i = 1; i < heap_.count; ++i)
    if (vs_candidate_before(heap_[largest], heap_[i])) largest = i;
  heap_[largest] = heap_[heap_.count - 1];
  --heap_.count;
  std::make_heap(heap_.begin(), heap_.end(), vs_heap_order);
}

// An insertion sort into a fixed array; capacity must not exceed kMaxCapacity. With capacity 3,
// equal priorities and scores 1, 2, 4, an offer of 3 drops the 4 and lands last, while an offer of
// 5 changes nothing.
void VS_SEED_SET_s::offer(const VS_SEED_ENTRY_s& entry) {
  const auto before = [](const VS_SEED_ENTRY_s& x, const VS_SEED_ENTRY_s& y) {
    if (x.priority != y.priority) return x.priority < y.priority;
    if (x.score != y.score) return x.score < y.score;
    return x.sequence < y.sequence;
  };
  if (count == capacity) {
    // The count test also covers a capacity of 0, where there is no last entry to compare with.
    if (count == 0 || !before(entry, entries[count - 1])) return;
    --count;
  }
  int i = count++;
  for (; i > 0 && before(entry, entries[i - 1]); --i) entries[i] = entries[i - 1];
  entries[i] = entry;
}

// ---------------------------------------------------------------------------
// Weights and tests of the base
// ---------------------------------------------------------------------------

VS_EXTRACT_TRIANGLE_BASE_c::VS_EXTRACT_TRIANGLE_BASE_c(VS_TRIANGLE_SURF_c* surface,
                                                       std::int32_t extractor_kind)
    : owner(surface),
      kind(extractor_kind),
      min_neighbour_cos(extractor_kind == VS_EXTRACT_INNER ? kCos135 : kCos120) {}

// Dividing by the surface's means makes the scores independent of the model's scale, so both means
// must be non-zero. The factor 2 turns area over edge length into the triangle's height on that
// edge: with a = 0.25, a mean edge of 2, an area of 3 and an edge of 3, the height is 2 and the
// term is 0.25 * 2 / 2 = 0.25.
void VS_EXTRACT_TRIANGLE_BASE_c::set_weights(double a, double b, double c) {
  w_area = 2.0 * a / owner->mean_edge_length;
  w_radius = b / owner->mean_circumradius;
  w_normal = c;
}

// Without this call or set_weights, the field defaults leave the circumradius as the only term of
// the score.
void VS_EXTRACT_TRIANGLE_BASE_c::set_default_weights() {
  set_weights(VS_EXTRACT_AREA_WEIGHT, VS_EXTRACT_RADIUS_WEIGHT, VS_EXTRACT_NORMAL_WEIGHT);
}

// A seed is not reached across an edge, so the area-over-length and normal-turn terms of
// best_neighbour have no meaning here. The penalty starts from zero at the limit: a smallest_cos
// of 0.995 adds 10 * 0.005 = 0.05, and a cosine of 1 adds 0.1.
double VS_EXTRACT_TRIANGLE_BASE_c::seed_score(const VS_TRI_s& t) const {
  double s = 0.0;
  if (w_area != 0.0 && t.smallest_cos > kNeedleCos) s += kNeedlePenalty * (t.smallest_cos - kNeedleCos);
  if (w_radius != 0.0) s += w_radius * t.circumradius;
  return s;
}

bool VS_EXTRACT_TRIANGLE_BASE_c::accepts_vertex(const VS_TRI_s& t, const VS_EDGE_Data_s* e) const {
  const int slot = t.slot_of(e);
  const VS_SURF_POINT_s* v = t.opposite_vertex(slot);
  // No list edge touches the vertex yet, so the two edges that meet there are unused as well and
  // need no test.
  if (v->state == 0) return true;
  if (v->state == kSurroundedInner || v->state == kSurroundedBoundary) return false;
  // Across a lone edge only an untouched vertex is accepted.
  if (e->state == VS_EDGE_LONE) return false;
  const VS_EDGE_Data_s& f = *t.edges[(slot + 1) % 3];
  const VS_EDGE_Data_s& g = *t.edges[(slot + 2) % 3];
  // The vertex is already on the front but neither of t's other edges is, so t would meet the list
  // there at a bare point. That is allowed only while the list is in separate pieces.
  if (f.selected == 0 && g.selected == 0 && connected != 0) return false;
  return vs_has_room(f) && vs_has_room(g);
}

// Returns a choice with a null triangle when nothing fits; key, edge and side are set either way.
// On equal scores the first candidate in the edge's order stays.
VS_NEIGHBOUR_CHOICE_s VS_EXTRACT_TRIANGLE_BASE_c::best_neighbour(const VS_TRI_s* t,
                                                                 std::int32_t orientation,
                                                                 const VS_EDGE_KEY_s* key,
                                                                 VS_EDGE_Data_s* e,
                                                                 std::int32_t side) const {
  VS_NEIGHBOUR_CHOICE_s choice;
  choice.key = key;
  choice.edge = e;
  choice.side = side;
  const VK_VEC3_s n = vs_oriented_normal(*t, orientation);
  for (const std::int32_t index : *e) {
    VS_TRI_s* r = &owner->triangles[index];
    if (r == t || !accepts_vertex(*r, e)) continue;
    // Both triangles must run the shared edge in opposite directions. With side 1, a neighbour
    // that has the edge in slot 0 gets orientation 0, but one that has it in slot 1 gets 1,
    // because orientation 1 runs slot 1 against key order.
    const std::int32_t o = vs_neighbour_orientation(side, r->slot_of(e));
    const double d = vk_dot3(n, vs_oriented_normal(*r, o));
    // Written as a negated comparison so that a NaN from a bad normal is refused too.
    if (!(d > min_neighbour_cos)) continue;
    // The last term is 0 for a flat continuation and w_normal for a right-angled turn. Keep this
    // formula the same as the one in better_alternative, since their scores are compared.
    const double score =
        r->area * w_area / e->length + r->circumradius * w_radius + (1.0 - d) * w_normal;
    if (score < choice.score && vs_spares_lone_points(*r)) {
      choice.score = score;
      choice.triangle = r;
      choice.orientation = o;
    }
  }
  return choice;
}

// An edge that already has one list triangle is skipped, because t itself would close it. A lone
// edge without a neighbour may stay open and is not counted. Found choices are packed at the
// front, so readers stop at the first null triangle.
int VS_EXTRACT_TRIANGLE_BASE_c::unmatched_edges(const VS_TRI_s* t, std::int32_t orientation,
                                                VS_NEIGHBOUR_CHOICE_s choices[3]) const {
  for (int i = 0; i < 3; ++i) choices[i] = VS_NEIGHBOUR_CHOICE_s{};
  int filled = 0;
  int unmatched = 0;
  // This order decides the order in which add_triangle queues the choices, and so their sequence
  // numbers, which settle ties.
  for (const int slot : {0, 2, 1}) {
    VS_EDGE_Data_s* e = t->edges[slot];
    if (!vs_is_unclaimed(*e)) continue;
    const VS_NEIGHBOUR_CHOICE_s choice =
        best_neighbour(t, orientation, t->keys[slot], e, vs_side_on_slot(orientation, slot));
    if (choice.triangle != nullptr)
      choices[filled++] = choice;
    else if (e->state != VS_EDGE_LONE)
      ++unmatched;
  }
  return unmatched;
}

// A choice also stands if its edge has gained one triangle since, because t will then close that
// edge itself. Replacements are written in place, so after a false return the array may be partly
// updated.
bool VS_EXTRACT_TRIANGLE_BASE_c::refresh_choices(const VS_TRI_s* t, std::int32_t orientation,
                                                 VS_NEIGHBOUR_CHOICE_s choices[3]) const {
  for (int i = 0; i < 3 && choices[i].triangle != nullptr; ++i) {
    VS_NEIGHBOUR_CHOICE_s& c = choices[i];
    if (!vs_is_unclaimed(*c.edge) || accepts_vertex(*c.triangle, c.edge)) continue;
    const VS_NEIGHBOUR_CHOICE_s again = best_neighbour(t, orientation, c.key, c.edge, c.side);
    if (again.triangle == nullptr) return false;
    c = again;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Queuing
// ---------------------------------------------------------------------------

int VS_EXTRACT_TRIANGLE_BASE_c::queue_triangle(double score, VS_TRI_s* t,
                                               std::int32_t orientation,
                                               VS_PENDING_SET_s* pending) {
  // The edge stays null, which is how grow tells this candidate from one that crosses an edge. Two
  // unmatched edges give priority 20.
  VS_EXTRACT_CANDIDATE_s c;
  c.priority = 10 * unmatched_edges(t, orientation, c.choices);
  c.score = score;
  c.sequence = sequence++;
  c.choices_valid = 1;
  c.triangle = t;
  c.orientation = orientation;
  return pending->insert(c);
}

int VS_EXTRACT_TRIANGLE_BASE_c::queue_edge(VS_SURF_TRI_s* source,
                                           const VS_NEIGHBOUR_CHOICE_s& choice,
                                           VS_PENDING_SET_s* pending) {
  if (choice.triangle == nullptr) return VK_STATUS_OK;
  VS_EXTRACT_CANDIDATE_s c;
  // Growth across a lone edge waits until the candidates of priority 0 are used up.
  c.priority = choice.edge->state == VS_EDGE_LONE ? 10 : 0;
  c.score = choice.score;
  c.sequence = sequence++;
  // The choices are worked out only when the candidate is first taken, by take_edge_candidate,
  // since the front may have changed by then.
  c.choices_valid = 0;
  c.triangle = choice.triangle;
  c.orientation = choice.orientation;
  c.key = choice.key;
  c.edge = choice.edge;
  c.side = choice.side;
  c.source = source;
  return pending->insert(c);
}

int VS_EXTRACT_TRIANGLE_BASE_c::requeue_edge(VS_SURF_TRI_s* source, const VS_EDGE_KEY_s* key,
                                             VS_EDGE_Data_s* edge, std::int32_t side,
                                             VS_PENDING_SET_s* pending) {
  // A full edge needs no further triangle. If the search finds none, queue_edge ignores the null
  // choice, and the edge stays open with status 0.
  if (!vs_is_growable(*edge)) return VK_STATUS_OK;
  return queue_edge(source,
                    best_neighbour(source->triangle, source->orientation, key, edge, side),
                    pending);
}

// The priorities stored in the set only fix the order of the scan; unmatched edges are counted
// again against the present front. The first seed with none ends the search, even if a later one
// scores lower. If no seed qualifies, nothing is queued and the status is still 0, so the caller
// has to look at pending.
int VS_EXTRACT_TRIANGLE_BASE_c::pick_seed(const VS_SEED_SET_s& seeds,
                                          VS_PENDING_SET_s* pending) {
  std::int32_t best_priority = kNoBarPriority;
  double best_score = kNoBarScore;
  const VS_SEED_ENTRY_s* kept = nullptr;
  VS_NEIGHBOUR_CHOICE_s kept_choices[3];
  for (int i = 0; i < seeds.count; ++i) {
    const VS_SEED_ENTRY_s& entry = seeds.entries[i];
    VS_NEIGHBOUR_CHOICE_s choices[3];
    const std::int32_t priority = 10 * unmatched_edges(entry.triangle, entry.orientation, choices);
    if (priority < best_priority || (priority == best_priority && entry.score < best_score)) {
      best_priority = priority;
      best_score = entry.score;
      kept = &entry;
      std::copy(choices, choices + 3, kept_choices);
    }
    if (priority == 0) break;
  }
  if (kept == nullptr || best_priority != 0) return VK_STATUS_OK;
  VS_EXTRACT_CANDIDATE_s c;
  c.priority = 0;
  c.score = kept->score;
  c.sequence = sequence++;
  c.choices_valid = 1;
  c.triangle = kept->triangle;
  c.orientation = kept->orientation;
  std::copy(kept_choices, kept_choices + 3, c.choices);
  return pending->insert(c);
}

// ---------------------------------------------------------------------------
// Growth
// ---------------------------------------------------------------------------

int VS_EXTRACT_TRIANGLE_BASE_c::add_triangle(VS_TRI_s* t, std::int32_t orientation,
                                             const VS_NEIGHBOUR_CHOICE_s choices[3],
                                             SurfaceTriangleList* list,
                                             VS_PENDING_SET_s* pending) {
  const std::int64_t index = list->append(t, orientation);
  if (index < 0) return VK_STATUS_NO_MEMORY;
  VS_SURF_TRI_s* entry = &(*list)[index];
  t->in_list = 1;
  for (int slot = 0; slot < 3; ++slot) {
    VS_EDGE_Data_s* e = t->edges[slot];
    VS_SURF_POINT_s* ends[2] = {t->keys[slot]->a, t->keys[slot]->b};
    // The edge's first triangle opens it and raises both end points; the second closes it and
    // lowers them. A lone first triangle with three inner edges leaves each corner at 2, one for
    // each open edge there.
    const std::int32_t count = ++e->selected;
    if (count == 1) {
      const std::int32_t gain = e->state == VS_EDGE_BOUNDARY ? kBoundaryFront : 1;
      for (VS_SURF_POINT_s* p : ends) p->state += gain;
      if (e->state == VS_EDGE_BOUNDARY) e->region[region] = entry;
    } else {
      for (VS_SURF_POINT_s* p : ends)
        if (--p->state == 0) p->state = kSurroundedInner;
    }
  }
  // A triangle that crosses an edge cannot split a connected list, so the walk is needed only
  // while the list is in pieces and this triangle may have joined them.
  if (connected == 0) connected = owner->list_is_connected(*list) ? 1 : 0;
  for (int i = 0; i < 3 && choices[i].triangle != nullptr; ++i) {
    // The edge may have held one triangle already when t joined, and is then full.
    if (!vs_is_growable(*choices[i].edge)) continue;
    const int status = queue_edge(entry, choices[i], pending);
    if (status != VK_STATUS_OK) return status;
  }
  return VK_STATUS_OK;
}

int VS_EXTRACT_TRIANGLE_BASE_c::grow(SurfaceTriangleList* list, VS_PENDING_SET_s* pending) {
  // Room for every triangle of the surface is taken before growth, since candidates and edge slots
  // keep pointers to list entries that a later move of the storage would leave dangling.
  if (!list->reserve(owner->triangles.count)) return VK_STATUS_NO_MEMORY;
  connected = 1;
  while (!pending->empty()) {
    VS_EXTRACT_CANDIDATE_s c = pending->take_first();
    int status = VK_STATUS_OK;
    if (c.edge != nullptr) {
      // Candidates are not withdrawn when the front changes; each is checked when taken. One whose
      // edge has been closed since is dropped here.
      if (!vs_is_growable(*c.edge)) continue;
      if (accepts_vertex(*c.triangle, c.edge) && vs_spares_lone_points(*c.triangle))
        status = take_edge_candidate(&c, list, pending);
      else
        status = requeue_edge(c.source, c.key, c.edge, c.side, pending);
    } else if (vs_all_edges_have_room(*c.triangle) && vs_spares_lone_points(*c.triangle)) {
      if (refresh_choices(c.triangle, c.orientation, c.choices)) {
        status = add_triangle(c.triangle, c.orientation, c.choices, list, pending);
        // A triangle queued without an edge may lie apart from the rest, so connectivity is tested
        // even if it held before. A single entry needs no test.
        if (status == VK_STATUS_OK && list->count > 1)
          connected = owner->list_is_connected(*list) ? 1 : 0;
      } else {
        // A stored choice has no replacement left, so the triangle goes back with its choices and
        // priority computed afresh.
        status = queue_triangle(c.score, c.triangle, c.orientation, pending);
      }
    }
    if (status != VK_STATUS_OK) return status;
  }
  return VK_STATUS_OK;
}

// An edge candidate is taken up to two times. The first time it joins at once if no edge is left
// unmatched; otherwise it competes with the other triangles on its edge, and the winner waits at
// its real priority. With one unmatched edge it returns at 10, behind every candidate of priority
// 0. When a candidate with valid choices is taken, it joins even with unmatched edges, provided
// its choices can be refreshed.
int VS_EXTRACT_TRIANGLE_BASE_c::take_edge_candidate(VS_EXTRACT_CANDIDATE_s* c,
                                                    SurfaceTriangleList* list,
                                                    VS_PENDING_SET_s* pending) {
  if (c->choices_valid != 0) {
    if (refresh_choices(c->triangle, c->orientation, c->choices))
      return add_triangle(c->triangle, c->orientation, c->choices, list, pending);
    return better_alternative(*c, true, kNoBarPriority, kNoBarScore, pending);
  }
  const int unmatched = unmatched_edges(c->triangle, c->orientation, c->choices);
  if (unmatched == 0) return add_triangle(c->triangle, c->orientation, c->choices, list, pending);
  return better_alternative(*c, false, 10 * unmatched, c->score, pending);
}

// A triangle across the candidate's edge that leaves fewer edges
// unmatched, or as many at a lower score, takes the candidate's place.
int VS_EXTRACT_TRIANGLE_BASE_c::better_alternative(const VS_EXTRACT_CANDIDATE_s& c,
                                                   bool forgotten, std::int32_t bar_priority,
                                                   double bar_score,
                                                   VS_PENDING_SET_s* pending) {
  const VS_SURF_TRI_s* source = c.source;
  const VK_VEC3_s n = vs_oriented_normal(*source->triangle, source->orientation);
  VS_EXTRACT_CANDIDATE_s winner;
  bool found = false;
  for (const std::int32_t index : *c.edge) {
    VS_TRI_s* r = &owner->triangles[index];
    if (r == source->triangle || r == c.triangle || !accepts_vertex(*r, c.edge)) continue;
    const std::int32_t o = vs_neighbour_orientation(c.side, r->slot_of(c.edge));
    const double d = vk_dot3(n, vs_oriented_normal(*r, o));
    if (!(d > min_neighbour_cos) || !vs_spares_lone_points(*r)) continue;
    VS_NEIGHBOUR_CHOICE_s choices[3];
    std::int32_t q = 10 * unmatched_edges(r, o, choices);
    // Keeps the priority that queue_edge gives to growth across a lone edge, even for a triangle
    // that matches everywhere.
    if (c.edge->state == VS_EDGE_LONE) q = std::max(q, 10);
    const double f =
        r->area * w_area / c.edge->length + r->circumradius * w_radius + (1.0 - d) * w_normal;
    if (q < bar_priority || (q == bar_priority && f < bar_score)) {
      // The bar parameters double as the best found so far, so later triangles must beat this one.
      bar_priority = q;
      bar_score = f;
      // Copying the candidate carries over source, key, edge and side, which are the same for each
      // triangle across this edge.
      winner = c;
      winner.triangle = r;
      winner.orientation = o;
      std::copy(choices, choices + 3, winner.choices);
      found = true;
    }
  }
  if (!found) {
    // The candidate's own choices no longer hold, so with no substitute the edge is given up.
    // Otherwise the candidate itself goes back, with the choices its caller has just filled in.
    if (forgotten) return VK_STATUS_OK;
    winner = c;
  }
  winner.priority = bar_priority;
  winner.score = bar_score;
  winner.sequence = sequence++;
  winner.choices_valid = 1;
  return pending->insert(winner);
}

// ---------------------------------------------------------------------------
// Connectivity and orientation
// ---------------------------------------------------------------------------

bool VS_TRIANGLE_SURF_c::list_is_connected(SurfaceTriangleList& entries) {
  // Connected here means through shared edges off the boundary; pieces that touch only at a point
  // count as separate. The marks are cleared first because the walk does not enter a triangle
  // whose in_list is set.
  for (VS_SURF_TRI_s& entry : entries) entry.triangle->in_list = 0;
  vs_record_scratch(&entries);
  vs_walk_entries(&entries, [](const VS_SURF_TRI_s&, int, VS_SURF_TRI_s*) { return true; });
  bool all = true;
  for (VS_SURF_TRI_s& entry : entries) {
    all = all && entry.triangle->in_list != 0;
    // The walk borrowed in_list, so each entry gets its membership mark back, whether it was
    // reached or not.
    entry.triangle->in_list = 1;
  }
  vs_clear_scratch(&entries);
  return all;
}

// Spreads the first entry's orientation through the list. It neither records the scratch slots nor
// resets in_list, so the caller must do both first. A false return can leave some orientations
// already changed.
bool SurfaceTriangleList::orient() {
  const bool agrees =
      vs_walk_entries(this, [](const VS_SURF_TRI_s& from, int slot, VS_SURF_TRI_s* to) {
        const VS_EDGE_Data_s* e = from.triangle->edges[slot];
        const std::int32_t side = vs_side_on_slot(from.orientation, slot);
        const std::int32_t o = vs_neighbour_orientation(side, to->triangle->slot_of(e));
        // A triangle reached again by another path must agree with the orientation it was given; a
        // list shaped like a Moebius strip fails here.
        if (to->triangle->in_list != 0) return to->orientation == o;
        to->orientation = o;
        return true;
      });
  if (!agrees) return false;
  // An entry the walk did not reach has no orientation relative to the first, so a list in pieces
  // is refused.
  for (const VS_SURF_TRI_s& entry : *this)
    if (entry.triangle->in_list == 0) return false;
  return true;
}

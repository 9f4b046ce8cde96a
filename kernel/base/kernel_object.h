// Registered objects, the kernel object with its id counter and id map, and
// the lookups that turn an id from the interface into an object of an
// accepted kind.  The kernel object exists exactly while the kernel is
// started: its presence is the started state.
#ifndef PELKOR_KERNEL_OBJECT_H
#define PELKOR_KERNEL_OBJECT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <utility>

#include "pelkor/pelkor_kernel.h"

// Root of every object the interface can name.  A registered object draws
// its id at construction and leaves the map at destruction; objects built
// for internal work keep id 0 and never touch the kernel object.  Every
// creation path calls vk_check_id_available before it constructs and
// reserves the object's map entry right before (vk_reserve_id_entry), so
// the registration itself cannot fail.
class VK_ID_BASE_c {
 public:
  VK_ID_BASE_c(int kind, int register_flag);
  virtual ~VK_ID_BASE_c();

  VK_ID_BASE_c(const VK_ID_BASE_c&) = delete;
  VK_ID_BASE_c& operator=(const VK_ID_BASE_c&) = delete;

  std::uint32_t id() const { return id_; }
  int kind() const { return kind_; }

 private:
  std::uint32_t id_;
  int kind_;
};

// Allocator of the id map's entries: std::allocator, except that the test
// seam can make an allocation throw std::bad_alloc.
template <typename T>
struct VK_ID_MAP_ALLOCATOR_s {
  using value_type = T;
  VK_ID_MAP_ALLOCATOR_s() = default;
  template <typename U>
  VK_ID_MAP_ALLOCATOR_s(const VK_ID_MAP_ALLOCATOR_s<U>&) noexcept {}
  T* allocate(std::size_t n);
  void deallocate(T* p, std::size_t n) noexcept { std::allocator<T>().deallocate(p, n); }
};
template <typename T, typename U>
bool operator==(const VK_ID_MAP_ALLOCATOR_s<T>&, const VK_ID_MAP_ALLOCATOR_s<U>&) {
  return true;
}
template <typename T, typename U>
bool operator!=(const VK_ID_MAP_ALLOCATOR_s<T>&, const VK_ID_MAP_ALLOCATOR_s<U>&) {
  return false;
}

// True when the test seam fails this id-map allocation.
bool vk_id_map_allocation_should_fail();

template <typename T>
T* VK_ID_MAP_ALLOCATOR_s<T>::allocate(std::size_t n) {
  if (vk_id_map_allocation_should_fail()) throw std::bad_alloc();
  return std::allocator<T>().allocate(n);
}

class VK_KERNEL_c {
 public:
  using ID_MAP = std::map<std::uint32_t, VK_ID_BASE_c*, std::less<std::uint32_t>,
                          VK_ID_MAP_ALLOCATOR_s<std::pair<const std::uint32_t, VK_ID_BASE_c*>>>;

  // Holds the last id handed out; ids are never reused while it lives.
  std::uint32_t next_id();
  bool has_free_id() const;
  // Allocates the map entry of the next registration unless one is held
  // already.  False when the allocation fails; nothing else changes then.
  bool reserve_entry() noexcept;
  // Draws the next id and enters the object under it in the reserved entry
  // (reserving one first if none is held).  0, with no id drawn, when no
  // entry can be had.
  std::uint32_t register_object(VK_ID_BASE_c* object) noexcept;
  void unregister_object(std::uint32_t id);
  VK_ID_BASE_c* find(std::uint32_t id) const;
  // Deletes every surface and variational curve; their constraints and
  // forces go with them.
  void delete_all_models();

  std::size_t object_count() const { return objects_.size(); }

  // Takes the counter back to an earlier value when no object holds an id
  // above it, so that a creation undone by an exception draws no id.
  void rewind_counter(std::uint32_t counter);
  std::uint32_t counter() const { return counter_; }

  // Test seam: sets the id counter, so exhaustion is reachable.
  void test_set_counter(std::uint32_t counter) { counter_ = counter; }

 private:
  std::uint32_t counter_ = 0;
  ID_MAP objects_;                 // not owning
  ID_MAP::node_type spare_entry_;  // empty, or the entry of the next registration
};

extern VK_KERNEL_c* vk_kernel;

// Caller callbacks running now.  While one runs, the kernel is in the
// middle of an operation whose objects and scratch must not change under
// it, so the exports that would create, edit, free, solve or stop refuse.
int vk_callback_depth();
// Held around every call of a caller's callback.
class VK_CALLBACK_SCOPE_c {
 public:
  VK_CALLBACK_SCOPE_c();
  ~VK_CALLBACK_SCOPE_c();
  VK_CALLBACK_SCOPE_c(const VK_CALLBACK_SCOPE_c&) = delete;
  VK_CALLBACK_SCOPE_c& operator=(const VK_CALLBACK_SCOPE_c&) = delete;
};

// Selectors of vk_find_object_by_selector.
enum VK_FIND_SELECTOR {
  VK_FIND_VSURF_PLUS = 1,      // kinds 1 and 3
  VK_FIND_VSURF_INIT_PARA = 3, // kind 3
  VK_FIND_PT_CST = 4,
  VK_FIND_MULTI_PT_CST = 5,
  VK_FIND_CURVE_CST = 6,
  VK_FIND_FORCE = 7,
  VK_FIND_VC_PT_CST = 9
};

bool vk_is_surface_kind(int kind);
bool vk_is_model_kind(int kind);  // surfaces and variational curves

// 6 without kernel, 15 when the ids are used up, else 0.
int vk_check_id_available();

// Reserves the map entry of the next registration, so the registration in
// a constructor cannot fail and a failed allocation draws no id.  Called
// right before a registered object is constructed, once the kernel object
// is known to exist (vk_check_id_available); false when the allocation
// fails, and the caller answers VK_STATUS_NO_MEMORY.
inline bool vk_reserve_id_entry() { return vk_kernel->reserve_entry(); }

// Constructs a registered object after reserving its entry; null when
// either allocation fails.
template <typename T, typename... ARGS>
T* vk_new_registered(ARGS&&... args) {
  if (!vk_reserve_id_entry()) return nullptr;
  return new (std::nothrow) T(std::forward<ARGS>(args)...);
}

// Test seam: the countdown-th id-map allocation from now throws
// std::bad_alloc (1 = the next one); 0 switches the failure off.
void vk_kernel_test_fail_id_map_allocation(int countdown);

// 6, 16 unknown, 17 another kind, else 0 with the object written out; out
// is untouched on failure.
int vk_find_object_of_kind(std::uint32_t id, int kind, VK_ID_BASE_c** out);
// A surface (kinds 0, 1, 3) or a variational curve (kind 9): both outs are
// nulled first, then the one that matches is written.  6, 16, 17 or 0.
int vk_find_model_object(std::uint32_t id, VK_ID_BASE_c** curve, VK_ID_BASE_c** surface);
// A constraint of a surface (kinds 4, 5, 7).  6, 16, 17 or 0.  A kind-5
// object that is no point set answers 17.
int vk_find_surface_cst_object(std::uint32_t id, VK_ID_BASE_c** out);
// Null when there is no kernel, the id is unknown or its kind is not
// accepted by the selector (selector 5 also refuses a kind-5 object that is
// no point set); callers report 16.
VK_ID_BASE_c* vk_find_object_by_selector(std::uint32_t id, int selector);

// Kind 5 names the point sets, but objects that only borrow the kind to
// draw an id (the end conditions of curve constraints) carry it too, and
// handing one to point-set code would corrupt memory.  The class test the
// lookups of kind 5 apply; defined with the point-set class.
bool vk_is_point_set(const VK_ID_BASE_c* object);

// Surfaces that solve adaptively: the advanced and the self-parameterising.
inline bool vk_is_advanced_kind(int kind) {
  return kind == VK_KIND_VSURF_PLUS || kind == VK_KIND_VSURF_INIT_PARA;
}

// Ids cross the interface as int: the same 32 bits.
inline std::uint32_t vk_id_from_int(int id) { return static_cast<std::uint32_t>(id); }
inline int vk_id_to_int(std::uint32_t id) { return static_cast<int>(id); }

#endif

// Kernel object and id lookups.  Ids only grow, so a new entry always goes
// after the largest key of the map.
#include "base/kernel_object.h"

// Keeps the map from ids to live objects and answers lookups in it with a status or a null
// pointer. An object's constructor enters it through register_object, which fills a map node
// reserved beforehand, and its destructor erases the entry again. The lookups share one path: test
// for the kernel, find the id, then compare the kind. The kernel pointer, the failure countdown
// and the callback depth are plain globals without locking.
VK_KERNEL_c* vk_kernel = nullptr;

namespace {

int vk_id_map_fail_countdown = 0;
int vk_callbacks_running = 0;

}  // namespace

bool vk_id_map_allocation_should_fail() {
  if (vk_id_map_fail_countdown <= 0) return false;
  // With a countdown of 2 the first call leaves 1 and passes, the second reaches 0 and fails;
  // later calls then stop at the test above.
  return --vk_id_map_fail_countdown == 0;
}

void vk_kernel_test_fail_id_map_allocation(int countdown) {
  vk_id_map_fail_countdown = countdown;
}

VK_ID_BASE_c::VK_ID_BASE_c(int kind, int register_flag) : id_(0), kind_(kind) {
  // The kernel object must exist here, as nothing tests for it. A failed registration leaves id_
  // at 0, so the destructor erases nothing.
  if (register_flag != 0) id_ = vk_kernel->register_object(this);
}

VK_ID_BASE_c::~VK_ID_BASE_c() {
  // The null test lets a registered object outlive the kernel object.
  if (id_ != 0 && vk_kernel != nullptr) vk_kernel->unregister_object(id_);
}

std::uint32_t VK_KERNEL_c::next_id() { return ++counter_; }

// 0xFFFFFFFF is the last id that can be drawn; one more increment would wrap to 0, the mark of an
// unregistered object.
bool VK_KERNEL_c::has_free_id() const { return counter_ < 0xFFFFFFFFu; }

// A std::map cannot reserve, so the entry is made under key 0 (no object
// has it) and extracted; inserting the node later allocates nothing.
bool VK_KERNEL_c::reserve_entry() noexcept {
  if (!spare_entry_.empty()) return true;
  try {
    spare_entry_ = objects_.extract(objects_.emplace_hint(objects_.begin(), 0, nullptr));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

std::uint32_t VK_KERNEL_c::register_object(VK_ID_BASE_c* object) noexcept {
  if (!reserve_entry()) return 0;
  const std::uint32_t id = next_id();
  // A node's key can be changed only while it is outside the map.
  spare_entry_.key() = id;
  spare_entry_.mapped() = object;
  // The new id is the largest key, so the end hint spares the search. The move leaves spare_entry_
  // empty, and the next reservation allocates again.
  objects_.insert(objects_.end(), std::move(spare_entry_));
  return id;
}

void VK_KERNEL_c::unregister_object(std::uint32_t id) { objects_.erase(id); }

void VK_KERNEL_c::rewind_counter(std::uint32_t counter) {
  if (counter >= counter_) return;
  // The last key is the largest. With counter_ at 9 and object 8 alive, going back to 7 is
  // refused, since the next id would be 8 again.
  if (!objects_.empty() && objects_.rbegin()->first > counter) return;
  counter_ = counter;
}

int vk_callback_depth() { return vk_callbacks_running; }

VK_CALLBACK_SCOPE_c::VK_CALLBACK_SCOPE_c() { ++vk_callbacks_running; }

VK_CALLBACK_SCOPE_c::~VK_CALLBACK_SCOPE_c() { --vk_callbacks_running; }

VK_ID_BASE_c* VK_KERNEL_c::find(std::uint32_t id) const {
  const auto it = objects_.find(id);
  return it == objects_.end() ? nullptr : it->second;
}

void VK_KERNEL_c::delete_all_models() {
  // A deletion also removes the entries of the model's constraints and
  // forces, so every walk starts again from the smallest id.
  bool deleted = true;
  while (deleted && !objects_.empty()) {
    deleted = false;
    for (const auto& entry : objects_) {
      if (vk_is_model_kind(entry.second->kind())) {
        delete entry.second;
        deleted = true;
        // The delete erased this entry through the destructor, so the loop's iterator is invalid
        // and must not be advanced.
        break;
      }
    }
  }
}

bool vk_is_surface_kind(int kind) {
  return kind == VK_KIND_VSURF || kind == VK_KIND_VSURF_PLUS || kind == VK_KIND_VSURF_INIT_PARA;
}

bool vk_is_model_kind(int kind) { return vk_is_surface_kind(kind) || kind == VK_KIND_VCURVE; }

int vk_check_id_available() {
  if (vk_kernel == nullptr) return VK_STATUS_NOT_INITIALIZED;
  // Reached only with a kernel object, which the call dereferences.
  if (!vk_kernel->has_free_id()) return VK_STATUS_ID_EXHAUSTED;
  return VK_STATUS_OK;
}

namespace {

// The first two steps every status-reporting lookup shares.
int vk_find_any(std::uint32_t id, VK_ID_BASE_c** out) {
  if (vk_kernel == nullptr) return VK_STATUS_NOT_INITIALIZED;
  *out = vk_kernel->find(id);
  return *out == nullptr ? VK_STATUS_UNKNOWN_ID : VK_STATUS_OK;
}

bool vk_selector_accepts(int selector, const VK_ID_BASE_c* object) {
  const int kind = object->kind();
  switch (selector) {
    case VK_FIND_VSURF_PLUS: return kind == VK_KIND_VSURF_PLUS || kind == VK_KIND_VSURF_INIT_PARA;
    case VK_FIND_VSURF_INIT_PARA: return kind == VK_KIND_VSURF_INIT_PARA;
    case VK_FIND_PT_CST: return kind == VK_KIND_PT_CST;
    case VK_FIND_MULTI_PT_CST: return kind == VK_KIND_MULTI_PT_CST && vk_is_point_set(object);
    case VK_FIND_CURVE_CST: return kind == VK_KIND_CURVE_CST;
    case VK_FIND_FORCE: return kind == VK_KIND_FORCE;
    case VK_FIND_VC_PT_CST: return kind == VK_KIND_VC_PT_CST;
    default: return false;
  }
}

}  // namespace

int vk_find_object_of_kind(std::uint32_t id, int kind, VK_ID_BASE_c** out) {
  VK_ID_BASE_c* object = nullptr;
  const int status = vk_find_any(id, &object);
  if (status != VK_STATUS_OK) return status;
  // Tested before the write, so that a wrong kind leaves the caller's pointer as it was.
  if (object->kind() != kind) return VK_STATUS_WRONG_KIND;
  *out = object;
  return VK_STATUS_OK;
}

int vk_find_model_object(std::uint32_t id, VK_ID_BASE_c** curve, VK_ID_BASE_c** surface) {
  *curve = nullptr;
  *surface = nullptr;
  VK_ID_BASE_c* object = nullptr;
  const int status = vk_find_any(id, &object);
  if (status != VK_STATUS_OK) return status;
  if (vk_is_surface_kind(object->kind())) {
    *surface = object;
  } else if (object->kind() == VK_KIND_VCURVE) {
    *curve = object;
  } else {
    return VK_STATUS_WRONG_KIND;
  }
  return VK_STATUS_OK;
}

int vk_find_surface_cst_object(std::uint32_t id, VK_ID_BASE_c** out) {
  *out = nullptr;
  VK_ID_BASE_c* object = nullptr;
  const int status = vk_find_any(id, &object);
  if (status != VK_STATUS_OK) return status;
  const int kind = object->kind();
  if (kind != VK_KIND_PT_CST && kind != VK_KIND_MULTI_PT_CST && kind != VK_KIND_CURVE_CST)
    return VK_STATUS_WRONG_KIND;
  if (kind == VK_KIND_MULTI_PT_CST && !vk_is_point_set(object)) return VK_STATUS_WRONG_KIND;
  *out = object;
  return VK_STATUS_OK;
}

VK_ID_BASE_c* vk_find_object_by_selector(std::uint32_t id, int selector) {
  if (vk_kernel == nullptr) return nullptr;
  VK_ID_BASE_c* object = vk_kernel->find(id);
  if (object == nullptr || !vk_selector_accepts(selector, object)) return nullptr;
  return object;
}

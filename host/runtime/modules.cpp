// The module registry: one list in registration order, so that lookups by
// name are deterministic when two entries share a file name.
#include "runtime/modules.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cwchar>
#include <vector>

#include "runtime/crt_shims.h"
#include "driver.h"
#include "text/utf8.h"

namespace host {
namespace {

// Added entries and the main module get handles from this range, below the
// lowest address Linux maps, so they never equal a real module's base.
constexpr std::uintptr_t kFirstMadeHandle = 0x1000;
// The range holds (0x10000 - 0x1000) / 0x10 = 3840 handles, from 0x1000 up to 0xFFF0.
constexpr std::uintptr_t kMadeHandleStep = 0x10;
constexpr std::uintptr_t kMadeHandleEnd = 0x10000;

struct ModuleEntry {
  HMODULE handle;
  std::wstring install_path;
  std::string real_path;
  const void* resources;
  // The entry whose resources this one reads: itself unless added to
  // share another module's.
  HMODULE resources_of;
};

struct ModuleRegistry {
  std::vector<ModuleEntry> entries;
  std::uintptr_t next_made_handle = kFirstMadeHandle;
  HMODULE main_module = nullptr;
  ModuleStringLookup string_lookup = nullptr;

  // The counter moves up and is never set back, so a removed entry's handle is not given to a
  // later one. The first call answers 0x1000, the next 0x1010; once the range is spent the answer
  // is null.
  HMODULE make_handle() {
    if (next_made_handle >= kMadeHandleEnd) return nullptr;
    const std::uintptr_t value = next_made_handle;
    next_made_handle += kMadeHandleStep;
    return reinterpret_cast<HMODULE>(value);
  }

  // The answer points into the vector, so it holds until the next push_back or until
  // UnregisterModule replaces the list. No entry has a null handle, so a null argument finds
  // nothing and callers need no check of their own.
  ModuleEntry* find(HMODULE handle) {
    for (ModuleEntry& entry : entries)
      if (entry.handle == handle) return &entry;
    return nullptr;
  }
};

std::string own_executable_path() {
  std::vector<char> buffer(4096);
  // readlink writes no terminator, so the string is built from the count it answers. A failure
  // answers -1 and gives an empty path.
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  return n > 0 ? std::string(buffer.data(), static_cast<std::size_t>(n))
               : std::string();
}

// Built on the first call, so a module's static initialiser can register before main runs, and
// never deleted, so code running at exit still finds it. The main module is entered here, before
// any other entry can be, and so takes the first made handle and the first place in the list.
ModuleRegistry& registry() {
  static ModuleRegistry* state = [] {
    auto* made = new ModuleRegistry;
    made->main_module = made->make_handle();
    made->entries.push_back({made->main_module, kMainModulePath,
                             own_executable_path(), nullptr,
                             made->main_module});
    return made;
  }();
  return *state;
}

// The file name of a path: what follows its last separator of either form.
const wchar_t* file_name_of(const wchar_t* path) {
  // A path without a separator is its own file name; one that ends in a separator gives an empty
  // name. The answer points into path and lives no longer than it.
  const wchar_t* name = path;
  for (const wchar_t* c = path; *c != 0; ++c)
    if (*c == L'\\' || *c == L'/') name = c + 1;
  return name;
}

bool has_separator(const wchar_t* path) {
  return std::wcschr(path, L'\\') != nullptr || std::wcschr(path, L'/') != nullptr;
}

std::wstring default_install_path(const std::string& real_path) {
  // Kept in a variable because file_name_of answers a pointer into it. A real path
  // "/build/ToyA.so" gives kPlugInFolder followed by "ToyA.so".
  const std::wstring wide = geo::WideFromUtf8(real_path.data(), real_path.size());
  return kPlugInFolder + std::wstring(file_name_of(wide.c_str()));
}

}  // namespace

HMODULE MainModule() { return registry().main_module; }

bool RegisterModule(HMODULE handle, const std::string& real_path) {
  ModuleRegistry& state = registry();
  if (handle == nullptr || real_path.empty()) return false;
  if (ModuleEntry* known = state.find(handle)) {
    // Registering the same file again changes nothing, so an install path or resources set since
    // then are kept.
    if (known->real_path == real_path) return true;
    // A module unmapped without leaving the registry frees its address for
    // the next one: the entry is stale once another file is mapped there.
    Dl_info info{};
    // The old entry gives way only if the dynamic linker confirms that real_path is the file now
    // mapped with its base at handle. The new entry then takes the old one's place in the order
    // and starts without resources, since the old pointer belonged to the unmapped file.
    const bool remapped = dladdr(handle, &info) != 0 && info.dli_fbase == handle && info.dli_fname != nullptr &&
                          real_path == info.dli_fname && known->real_path != info.dli_fname;
    if (!remapped) return false;
    *known = {handle, default_install_path(real_path), real_path, nullptr, handle};
    return true;
  }
  // An entry that names itself in resources_of is the owner of its resources, which is what lets
  // SetModuleResources accept it later.
  state.entries.push_back(
      {handle, default_install_path(real_path), real_path, nullptr, handle});
  return true;
}

// Asks the dynamic linker and not the registry, so the handle answered need not be registered.
HMODULE ModuleHolding(const void* address) {
  Dl_info info{};
  if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fbase == nullptr)
    return nullptr;
  return static_cast<HMODULE>(info.dli_fbase);
}

HMODULE RegisterModuleAt(const void* address) {
  Dl_info info{};
  if (address == nullptr || dladdr(address, &info) == 0 ||
      info.dli_fname == nullptr || info.dli_fbase == nullptr)
    return nullptr;
  auto* handle = static_cast<HMODULE>(info.dli_fbase);
  // The path passed on is dladdr's own, the same text RegisterModule compares with, so a stale
  // entry at this base is replaced here. A module registered before under this path also gets its
  // handle back.
  return RegisterModule(handle, info.dli_fname) ? handle : nullptr;
}

bool UnregisterModule(HMODULE handle) {
  ModuleRegistry& state = registry();
  if (handle == nullptr || handle == state.main_module || !state.find(handle))
    return false;
  // One pass is enough because AddModuleEntry stores the owner of the resources, not the entry it
  // was asked to share with. If B shares A's and C was added to share B's, both name A: removing A
  // drops all three, removing B drops B alone. The order of the rest is kept.
  std::vector<ModuleEntry> kept;
  for (ModuleEntry& entry : state.entries)
    if (entry.handle != handle && entry.resources_of != handle)
      kept.push_back(std::move(entry));
  state.entries = std::move(kept);
  return true;
}

bool IsRegisteredModule(HMODULE handle) {
  return handle != nullptr && registry().find(handle) != nullptr;
}

bool SetModuleResources(HMODULE handle, const void* resources) {
  ModuleEntry* entry = registry().find(handle);
  // An entry added with nothing to share has a null resources_of and is refused here as well.
  if (entry == nullptr || entry->resources_of != handle) return false;
  entry->resources = resources;
  return true;
}

const void* ResourcesOfHandle(HMODULE handle) {
  ModuleRegistry& state = registry();
  const ModuleEntry* entry = state.find(handle);
  if (entry == nullptr || entry->resources_of == nullptr) return nullptr;
  // The owner is looked up at each call, so resources set on it after an entry began to share them
  // are seen through that entry too.
  const ModuleEntry* owner = state.find(entry->resources_of);
  return owner != nullptr ? owner->resources : nullptr;
}

std::wstring ModuleInstallPath(HMODULE handle) {
  const ModuleEntry* entry = registry().find(handle);
  return entry != nullptr ? entry->install_path : std::wstring();
}

std::string ModuleRealPath(HMODULE handle) {
  const ModuleEntry* entry = registry().find(handle);
  return entry != nullptr ? entry->real_path : std::string();
}

ModuleStringLookup SetModuleStringLookup(ModuleStringLookup lookup) {
  const ModuleStringLookup previous = registry().string_lookup;
  registry().string_lookup = lookup;
  return previous;
}

bool LoadModuleString(HINSTANCE instance, int id, std::wstring* text) {
  if (text == nullptr) return false;
  text->clear();
  const ModuleStringLookup lookup = registry().string_lookup;
  // A null instance finds no entry and so fails; it does not stand for the main module as it does
  // in GetModuleFileNameW.
  const void* resources = ResourcesOfHandle(instance);
  if (lookup == nullptr || resources == nullptr) return false;
  if (lookup(resources, id, text)) return true;
  // The lookup may have written part of a text before it failed.
  text->clear();
  return false;
}

namespace driver {

bool InstallModuleAs(HMODULE handle, const wchar_t* path) {
  ModuleEntry* entry = registry().find(handle);
  if (entry == nullptr || path == nullptr || *path == 0) return false;
  // The handle, the real path and the place in the order stay; GetModuleHandleW matches the new
  // path from now on.
  entry->install_path = path;
  return true;
}

HMODULE AddModuleEntry(const wchar_t* path, HMODULE share_resources_of) {
  ModuleRegistry& state = registry();
  if (path == nullptr || *path == 0) return nullptr;
  if (share_resources_of != nullptr) {
    const ModuleEntry* shared = state.find(share_resources_of);
    if (shared == nullptr) return nullptr;
    // Takes the owner's handle, so that no entry refers to another sharer. It is null when the
    // entry shared with has no resources of its own or borrowed.
    share_resources_of = shared->resources_of;
  }
  // Made after the checks, so a refused call uses up no handle.
  const HMODULE handle = state.make_handle();
  if (handle == nullptr) return nullptr;
  state.entries.push_back({handle, path, std::string(), nullptr,
                           share_resources_of});
  return handle;
}

}  // namespace driver
}  // namespace host

extern "C" HMODULE GetModuleHandleW(const wchar_t* name) {
  host::ModuleRegistry& state = host::registry();
  if (name == nullptr) return state.main_module;
  if (*name == 0) return nullptr;
  // Folding touches letters alone, so "C:/Tools/ToyA.so" is compared as a whole path but does not
  // match one written with backslashes.
  const bool whole_path = host::has_separator(name);
  for (const host::ModuleEntry& entry : state.entries) {
    const wchar_t* path = entry.install_path.c_str();
    if (_wcsicmp(whole_path ? path : host::file_name_of(path), name) == 0)
      return entry.handle;
  }
  return nullptr;
}

extern "C" DWORD GetModuleFileNameW(HMODULE module, wchar_t* buffer,
                                    DWORD size) {
  host::ModuleRegistry& state = host::registry();
  const host::ModuleEntry* entry =
      state.find(module != nullptr ? module : state.main_module);
  // Size 0 must leave here, as size - 1 below would wrap around.
  if (entry == nullptr || buffer == nullptr || size == 0) return 0;
  const std::wstring& path = entry->install_path;
  // Strictly less, to leave room for the terminator. A path of 5 characters with size 6 is copied
  // whole and answers 5; with size 5 it is cut to 4 characters and answers 5, so an answer equal
  // to size means the path was cut.
  const bool fits = path.size() < size;
  const std::size_t copied = fits ? path.size() : size - 1;
  std::wmemcpy(buffer, path.data(), copied);
  buffer[copied] = 0;
  return fits ? static_cast<DWORD>(copied) : size;
}

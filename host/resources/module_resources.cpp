// The registry of modules' resources.  One process-wide list, created on
// first use and never destroyed, so that modules registering from their
// static initialisers and unregistering from their static destructors
// never meet it half-built or gone.
#include "resources/module_resources.h"

#include "runtime/modules.h"
#include "windows/windows.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace host {
namespace {

using Registry = std::vector<std::unique_ptr<ModuleResources>>;

Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

// The path resolved through links and relative parts, or as given when
// it cannot be resolved.
std::string CanonicalPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

bool ModulePathOf(const void* address, std::string* path) {
  Dl_info info;
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return false;
  *path = CanonicalPath(info.dli_fname);
  return true;
}

template <typename Predicate>
void EraseWhere(Predicate matches) {
  Registry& registry = TheRegistry();
  registry.erase(std::remove_if(registry.begin(), registry.end(),
                                [&](const std::unique_ptr<ModuleResources>& e) { return matches(*e); }),
                 registry.end());
}

const ResourceSet* ReadableResources(const ModuleResources* entry) {
  return entry && entry->Readable() ? &entry->resources : nullptr;
}

}  // namespace

bool RegisterModuleResources(const void* address_in_module, const unsigned char* bytes,
                             std::size_t size) {
  auto entry = std::make_unique<ModuleResources>();
  if (bytes == nullptr || !ModulePathOf(address_in_module, &entry->module_path)) return false;
  entry->bytes = bytes;
  entry->size = size;
  if (!entry->resources.Parse(bytes, size, &entry->error) && entry->error.empty())
    entry->error = "unreadable resources";
  EraseWhere([&](const ModuleResources& e) { return e.module_path == entry->module_path; });
  // The module registry answers string and icon lookups of the module's
  // handle from here on.
  const HMODULE module = RegisterModuleAt(address_in_module);
  entry->module = module;
  if (module != nullptr) SetModuleResources(module, entry->Readable() ? &entry->resources : nullptr);
  TheRegistry().push_back(std::move(entry));
  return true;
}

void UnregisterModuleResources(const unsigned char* bytes) {
  for (const auto& entry : TheRegistry())
    if (entry->bytes == bytes && entry->module != nullptr)
      SetModuleResources(static_cast<HMODULE>(entry->module), nullptr);
  EraseWhere([&](const ModuleResources& e) { return e.bytes == bytes; });
}

namespace {

bool LookUpString(const void* resources, int id, std::wstring* text) {
  return static_cast<const ResourceSet*>(resources)->String(id, text);
}

struct StringLookupSetup {
  StringLookupSetup() { SetModuleStringLookup(LookUpString); }
} install_string_lookup;

}  // namespace

const ModuleResources* FindModuleResources(const std::string& path) {
  const std::string canonical = CanonicalPath(path);
  for (const auto& entry : TheRegistry()) {
    if (entry->module_path == canonical) return entry.get();
  }
  return nullptr;
}

const ModuleResources* FindModuleResourcesAt(const void* address) {
  std::string path;
  return ModulePathOf(address, &path) ? FindModuleResources(path) : nullptr;
}

const ResourceSet* ResourcesOfModule(const std::string& path) {
  return ReadableResources(FindModuleResources(path));
}

const ResourceSet* ResourcesOfModuleAt(const void* address) {
  return ReadableResources(FindModuleResourcesAt(address));
}

}  // namespace host

HICON LoadIconW(HINSTANCE instance, const wchar_t* name) {
  if (name == nullptr || !IS_INTRESOURCE(name)) return nullptr;
  const auto* resources = static_cast<const host::ResourceSet*>(host::ResourcesOfHandle(instance));
  if (resources == nullptr) return nullptr;
  const auto* icon = resources->Icon(static_cast<int>(reinterpret_cast<std::uintptr_t>(name)));
  // The group itself stands for the icon: it lives while the module is mapped.
  return icon != nullptr ? reinterpret_cast<HICON>(const_cast<void*>(static_cast<const void*>(icon)))
                         : nullptr;
}

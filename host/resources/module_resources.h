// The resources each module brings, registered from a static initialiser
// of the module itself (the source pelkor_compile_resources generates), so
// they reach the host the moment the module is mapped and leave it when
// the module is unmapped.
#ifndef PELKOR_HOST_MODULE_RESOURCES_H
#define PELKOR_HOST_MODULE_RESOURCES_H

#include <cstddef>
#include <string>

#include "resources/resources.h"

namespace host {

// A module's registration: where it lives, its .res bytes (the module's
// own, valid while it is mapped) and what reading them gave.
struct ModuleResources {
  std::string module_path;  // canonical path of the module file
  const unsigned char* bytes = nullptr;
  std::size_t size = 0;
  ResourceSet resources;  // empty when unreadable
  std::string error;      // why the .res was refused; empty when read
  void* module = nullptr;  // the module's handle in the module registry

  bool Readable() const { return error.empty(); }
};

// Records the .res image `bytes` of the module that contains
// `address_in_module` (found with dladdr) and reads it once.  A module
// registering again replaces its entry.  Answers false, recording
// nothing, when no module contains the address or bytes is null; a
// refused .res is still recorded, with its error, so the loader can name
// the reason.
bool RegisterModuleResources(const void* address_in_module, const unsigned char* bytes,
                             std::size_t size);
// Forgets the registration of these bytes (from the module's static
// destructor); nothing if they are not registered.
void UnregisterModuleResources(const unsigned char* bytes);

// The registration of the module at `path` (compared as canonical paths)
// or containing `address`; null if none.
const ModuleResources* FindModuleResources(const std::string& path);
const ModuleResources* FindModuleResourcesAt(const void* address);

// The readable resources of a module; null when it has none registered
// or they were refused.
const ResourceSet* ResourcesOfModule(const std::string& path);
const ResourceSet* ResourcesOfModuleAt(const void* address);

}  // namespace host

#endif

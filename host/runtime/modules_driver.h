// Test controls of the module registry: install a module under another
// path, add entries that share a module's resources.
#ifndef PELKOR_HOST_MODULES_DRIVER_H
#define PELKOR_HOST_MODULES_DRIVER_H

#include "runtime/handles.h"

namespace host {
namespace driver {

// Gives a registered module a new install path in Windows form, e.g.
// L"C:\\Tools\\Toy\\ToyA.so".  False for an unknown handle or an empty path.
bool InstallModuleAs(HMODULE handle, const wchar_t* path);

// Adds an entry installed at path that shares the resources of
// share_resources_of (null: none of its own).  Its new handle, or null for
// an empty path or an unknown module to share with.  Remove it with
// host::UnregisterModule.
HMODULE AddModuleEntry(const wchar_t* path, HMODULE share_resources_of);

}  // namespace driver
}  // namespace host

#endif

// The module registry: every module the host has mapped, with the path it
// is installed under in Windows form, the file it was really loaded from
// and its resources.  GetModuleHandleW and GetModuleFileNameW answer from
// it, and resource lookups find a module's resources through it.
#ifndef PELKOR_HOST_MODULES_H
#define PELKOR_HOST_MODULES_H

#include <string>

#include "runtime/handles.h"

namespace host {

// The folder a module is installed in unless a test installs it elsewhere;
// its install path is this folder and its file name.
constexpr const wchar_t* kPlugInFolder = L"C:\\Program Files\\Pelkor Host\\Plug-ins\\";
// The install path of the host's own main module.
constexpr const wchar_t* kMainModulePath = L"C:\\Program Files\\Pelkor Host\\PelkorHost.exe";

// The host's own main module, always registered; GetModuleHandleW(nullptr)
// answers it.
HMODULE MainModule();

// Registers the module mapped at handle (the loader uses its base address)
// as loaded from real_path, installed under kPlugInFolder and the file name
// of real_path.  True when registered now or already under that handle;
// false for a null handle or an empty path.
bool RegisterModule(HMODULE handle, const std::string& real_path);

// The base address of the mapped file holding address, as a module handle;
// null when address lies in no mapped file.
HMODULE ModuleHolding(const void* address);

// Registers the module that holds address (a module's static initialiser
// passes one of its own), its handle being the module's base address as
// dladdr reports it.  The module's handle, or null when address lies in no
// mapped file.
HMODULE RegisterModuleAt(const void* address);

// Forgets a module and every entry sharing its resources, so no entry is
// left pointing at resources that are unmapped with it.  The handle is
// never answered again.  False for an unknown handle or the main module.
bool UnregisterModule(HMODULE handle);

// True while handle names a registered entry.
bool IsRegisteredModule(HMODULE handle);

// Sets the resources of a registered module (the registry borrows them:
// they live as long as the module is mapped).  False for an unknown handle
// or for an entry that shares another module's resources.
bool SetModuleResources(HMODULE handle, const void* resources);

// A module's resources, those of the module it shares them with for an
// added entry; null when unknown or when it has none.
const void* ResourcesOfHandle(HMODULE handle);

// A module's install path in Windows form; empty when unknown.
std::wstring ModuleInstallPath(HMODULE handle);

// The file a module was really loaded from; empty when unknown or for an
// added entry.
std::string ModuleRealPath(HMODULE handle);

// How the resources code answers a string-table lookup: the text of id in
// one module's resources, true when found.  Set once by the resources code.
typedef bool (*ModuleStringLookup)(const void* resources, int id,
                                   std::wstring* text);

// Installs the string lookup (null removes it); answers the one it replaces.
ModuleStringLookup SetModuleStringLookup(ModuleStringLookup lookup);

// The text of string id in instance's resources.  False with text emptied
// for an unknown module, one without resources, an unknown id or while no
// lookup is installed.
bool LoadModuleString(HINSTANCE instance, int id, std::wstring* text);

}  // namespace host

extern "C" {

// The registered module whose install path has this file name, compared
// with ASCII letters folded ("toya.SO" finds "C:\Tools\Toy\ToyA.so"); a
// name with a folder separator is compared with the whole install path.
// Null name: the main module.  Unknown or empty: null.  The first module
// registered wins when two share a name.
HMODULE GetModuleHandleW(const wchar_t* name);

// Copies module's install path (null: the main module's) into buffer of
// size characters.  Answers the characters written without the terminator;
// when the path does not fit, size - 1 characters and the terminator, and
// the answer is size.  0 for an unknown module, a null buffer or size 0.
DWORD GetModuleFileNameW(HMODULE module, wchar_t* buffer, DWORD size);

}  // extern "C"

#endif

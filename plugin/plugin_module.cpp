// What the module holds while it is mapped: the information the loader
// reads before loading it, and the plug-in's static objects, made in this
// order when the module is mapped and destroyed in reverse when it is
// unmapped.  The module's own state comes first, from the toolkit header;
// the knot buffers are constant-initialised in their own file.
#include "commands.h"
#include "plugin_shell.h"

namespace {

CPelkorPlugIn the_plug_in;
CCommandPelkor the_command;
CCommandPelkorHelp the_help_command;
CPelkorApp the_app;

}  // namespace

PELKOR_PLUGIN_EXPORT int PlugInSdkVersion() { return kPelkorSdkVersion; }
PELKOR_PLUGIN_EXPORT int PlugInSdkServiceRelease() { return kPelkorSdkServiceRelease; }
PELKOR_PLUGIN_EXPORT const wchar_t* PlugInId() { return kPelkorPlugInIdText; }
PELKOR_PLUGIN_EXPORT const char* PlugInVersion() { return kPelkorPlugInVersion; }
PELKOR_PLUGIN_EXPORT const wchar_t* PlugInName() { return kPelkorPlugInName; }
PELKOR_PLUGIN_EXPORT const wchar_t* PlugInDeveloperOrganization() { return kPelkorDeveloperOrganization; }
PELKOR_PLUGIN_EXPORT const wchar_t* PlugInDeveloperAddress() { return kPelkorDeveloperAddress; }
PELKOR_PLUGIN_EXPORT const wchar_t* PlugInDeveloperCountry() { return kPelkorDeveloperCountry; }
PELKOR_PLUGIN_EXPORT const wchar_t* PlugInDeveloperPhone() { return kPelkorDeveloperPhone; }
PELKOR_PLUGIN_EXPORT const wchar_t* PlugInDeveloperFax() { return kPelkorDeveloperFax; }
PELKOR_PLUGIN_EXPORT const wchar_t* PlugInDeveloperEmail() { return kPelkorDeveloperEmail; }
PELKOR_PLUGIN_EXPORT const wchar_t* PlugInDeveloperWebsite() { return kPelkorDeveloperWebsite; }
PELKOR_PLUGIN_EXPORT const wchar_t* PlugInUpdateURL() { return kPelkorDeveloperWebsite; }

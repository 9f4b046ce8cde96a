// The help file that lies beside the plug-in's installed file, opened by
// the panel's Help button and by the help command.
#ifndef PELKOR_PLUGIN_HELP_FILE_H
#define PELKOR_PLUGIN_HELP_FILE_H

// The name under which the panel's Help finds the plug-in: the built file.
constexpr const wchar_t* kPanelHelpModuleName = L"PelkorAddon.so";
// The name under which the help command looks: a file installed under
// that name only, not the one built, so in the built layout it opens
// nothing and the panel's Help is the way to the help file.
constexpr const wchar_t* kHelpCommandModuleName = L"PelkorAddon3.so";

// Opens "PelkorHelp.chm" in the folder of the module registered under
// module_name.  Silent when the module is not found, its path holds no
// capital P to cut at, or the help file's path does not fit.
void OpenHelpFileBeside(const wchar_t* module_name);

#endif

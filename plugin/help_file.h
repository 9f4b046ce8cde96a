// The help file that lies beside the plug-in's installed file, opened by
// the panel's Help button and by the help command.
#ifndef PELKOR_PLUGIN_HELP_FILE_H
#define PELKOR_PLUGIN_HELP_FILE_H

// The name under which the panel's Help finds the plug-in: the built file.
constexpr const wchar_t* kPanelHelpModuleName = L"PelkorAddon.so";

// Opens "PelkorHelp.chm" in the folder of the module registered under
// module_name.  Silent when the module is not found, its path holds no
// capital P to cut at, or the help file's path does not fit.
void OpenHelpFileBeside(const wchar_t* module_name);

#endif

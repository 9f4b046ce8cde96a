// The panel's identity on the dock bar.
#include "pelkor_dialog.h"

#include "plugin_shell.h"

// The run-time class macros paste the base's name: it must be unqualified.
using host::TabbedDockBarDialog;

IMPLEMENT_DYNCREATE(CPelkorDialog, TabbedDockBarDialog)

CPelkorDialog::CPelkorDialog() = default;

CPelkorDialog::~CPelkorDialog() = default;

const wchar_t* CPelkorDialog::Caption() const { return L"Pelkor"; }

geo::Uuid CPelkorDialog::TabId() const { return geo::UuidFromString(kPelkorTabIdText); }

geo::Uuid CPelkorDialog::PlugInId() const { return PelkorPlugInId(); }

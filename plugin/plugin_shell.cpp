// Load and unload of the plug-in: the kernel is started exactly while the
// plug-in is loaded, and the panel's class registered once per load.
#include "plugin_shell.h"

#include "knot_buffer.h"
#include "pelkor/pelkor_kernel.h"
#include "pelkor_dialog.h"
#include "resources/pelkor_resource_ids.h"

geo::Uuid PelkorPlugInId() { return geo::UuidFromString(kPelkorPlugInIdText); }

geo::WString PlugInString(int id) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  geo::WString text;
  text.LoadResourceString(AfxGetResourceHandle(), id);
  return text;
}

CPelkorPlugIn::CPelkorPlugIn() : version_(kPelkorPlugInVersion) {}

CPelkorPlugIn::~CPelkorPlugIn() = default;

geo::Uuid CPelkorPlugIn::PlugInID() const { return PelkorPlugInId(); }

const wchar_t* CPelkorPlugIn::PlugInName() const { return kPelkorPlugInName; }

const wchar_t* CPelkorPlugIn::PlugInVersion() const { return version_; }

BOOL CPelkorPlugIn::OnLoadPlugIn() {
  // A kernel that does not start, or one some other code already runs,
  // refuses the load; a running kernel is left running.
  if (VK_initialize_kernel() != VK_STATUS_OK) return FALSE;
  host::TabbedDockBarDialog::Register(RUNTIME_CLASS(CPelkorDialog), IDD_PELKOR_PANEL,
                                      AfxGetStaticModuleState());
  return host::UtilityPlugIn::OnLoadPlugIn();
}

void CPelkorPlugIn::OnUnloadPlugIn() {
  // Stopping the kernel frees every surface a running pick still holds.
  VK_terminate_kernel();
  g_u_knot_buffer.Free();
  g_v_knot_buffer.Free();
  host::UtilityPlugIn::OnUnloadPlugIn();
}

BEGIN_MESSAGE_MAP(CPelkorApp, CWinApp)
END_MESSAGE_MAP()

CPelkorApp::CPelkorApp() : CWinApp(nullptr) {}

CPelkorApp::~CPelkorApp() = default;

BOOL CPelkorApp::InitInstance() {
  CWinApp::InitInstance();
  return TRUE;
}

int CPelkorApp::ExitInstance() { return CWinApp::ExitInstance(); }

// The plug-in's panel on a tab of the host's dock bar, registered at load
// from its run-time class under the name "CPelkorDialog".
#ifndef PELKOR_PLUGIN_PELKOR_DIALOG_H
#define PELKOR_PLUGIN_PELKOR_DIALOG_H

#include "host_adapter.h"

// The panel's tab, as the commands open and test it.
constexpr const wchar_t* kPelkorTabIdText = L"5A9D4A2D-D43A-4FF0-8AF9-2855972E081E";

class CPelkorDialog : public host::TabbedDockBarDialog {
  DECLARE_DYNCREATE(CPelkorDialog)

 public:
  CPelkorDialog();
  ~CPelkorDialog() override;

  const wchar_t* Caption() const override;
  geo::Uuid TabId() const override;
  geo::Uuid PlugInId() const override;
};

#endif

// The plug-in's one door to its host: every host, toolkit and Windows name
// the plug-in uses comes through here, and here the host's values that the
// plug-in only knows as numbers get their names.
#ifndef PELKOR_PLUGIN_HOST_ADAPTER_H
#define PELKOR_PLUGIN_HOST_ADAPTER_H

#include "app/command_line.h"
#include "controls/controls.h"
#include "document/doc.h"
#include "geometry/brep.h"
#include "geometry/curve.h"
#include "geometry/surface.h"
#include "geometry/units.h"
#include "geometry/values.h"
#include "plugins/plugins.h"
#include "resources/module_resources.h"
#include "runtime/crt_shims.h"
#include "runtime/modules.h"
#include "runtime/shell_execute.h"
#include "text/uuid.h"
#include "text/wide_string.h"
#include "toolkit/toolkit.h"
#include "windows/windows.h"

namespace pelkor_host {

// What a command's run answers.
constexpr host::Command::result kCommandSuccess = host::Command::success;  // 0
constexpr host::Command::result kCommandCancel = host::Command::cancel;    // 1

// The unit system whose scale says how long a millimetre is in the
// document's units.
constexpr geo::unit_system kUnitSystemMillimetres = geo::unit_system::millimeters;  // 2

}  // namespace pelkor_host

#endif

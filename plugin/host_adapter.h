// The plug-in's one door to its host: every host, toolkit and Windows name
// the plug-in uses comes through here, and here the host's values that the
// plug-in only knows as numbers get their names.
#ifndef PELKOR_PLUGIN_HOST_ADAPTER_H
#define PELKOR_PLUGIN_HOST_ADAPTER_H

#include "app/command_line.h"
#include "controls/controls.h"
#include "display/display_conduit.h"
#include "display/display_pipeline.h"
#include "display/projection.h"
#include "display/viewport.h"
#include "display/view.h"
#include "document/brep_object.h"
#include "document/doc.h"
#include "document/history.h"
#include "geometry/arc_curve.h"
#include "geometry/brep.h"
#include "geometry/curve.h"
#include "geometry/line_curve.h"
#include "geometry/nurbs_curve.h"
#include "geometry/nurbs_surface.h"
#include "geometry/surface.h"
#include "geometry/units.h"
#include "geometry/values.h"
#include "picking/get_object.h"
#include "plugins/plugins.h"
#include "resources/module_resources.h"
#include "runtime/crt_shims.h"
#include "runtime/modules.h"
#include "runtime/shell_execute.h"
#include "text/uuid.h"
#include "text/wide_string.h"
#include "toolkit/toolkit.h"
#include "ui/event_watcher.h"
#include "ui/tabbed_dock_bar.h"
#include "ui/ui_dialog.h"
#include "windows/windows.h"

namespace pelkor_host {

// What a command's run answers.
constexpr host::Command::result kCommandSuccess = host::Command::success;  // 0
constexpr host::Command::result kCommandCancel = host::Command::cancel;    // 1

// A pick that ended with nothing picked: the run leaves its loop on it.
constexpr host::Get::result kPickNothing = host::Get::nothing;  // 2

// The pick takes point objects and curve objects (brep vertices and edges
// with sub-object selection).
constexpr unsigned int kPickPointsAndCurves =
    host::GetObject::point_object | host::GetObject::curve_object;  // 5

// Every tolerance is a number of millimetres in document units.
constexpr geo::unit_system kMillimetres = geo::unit_system::millimeters;  // 2

// The result brep's one loop and its trims.
constexpr geo::LoopType kOuterLoop = geo::LoopType::kOuter;        // 1
constexpr geo::TrimType kBoundaryTrim = geo::TrimType::kBoundary;  // 1

// The preview conduit draws with the objects and over everything.
constexpr unsigned int kChannelDrawObject = host::DisplayConduit::kChannelDrawObject;          // 0x80
constexpr unsigned int kChannelDrawForeground = host::DisplayConduit::kChannelDrawForeground;  // 0x800

// The resizer rule the panel gives its list, separators, combo and sliders
// so that they follow the panel's width.
constexpr int kResizeWithPanel = 3;


}  // namespace pelkor_host

#endif

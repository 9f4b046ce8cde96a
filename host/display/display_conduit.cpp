// Conduits list themselves when made.  A conduit may enable, disable or
// delete conduits while it draws, so a redraw walks a copy of the list and
// calls only those still listed.  At a module's unload the conduits whose
// class the module defines are disabled.
#include "display/display_conduit.h"

#include <algorithm>
#include <cstdio>
#include <typeinfo>

#include "app/event_log.h"
#include "display/display_pipeline.h"
#include "display/view.h"
#include "plugins/plugins.h"
#include "runtime/modules.h"

namespace host {

namespace {

std::vector<DisplayConduit*>& conduits() {
  static std::vector<DisplayConduit*> list;
  return list;
}

bool listed(const DisplayConduit* conduit) {
  const auto& list = conduits();
  return std::find(list.begin(), list.end(), conduit) != list.end();
}

constexpr unsigned int kChannelsInOrder[] = {DisplayConduit::kChannelDrawObject,
                                             DisplayConduit::kChannelDrawForeground};

std::string hex(unsigned int value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

void log_switch(const char* operation, const DisplayConduit* conduit) {
  Event event;
  event.operation = operation;
  event.objects = {conduit};
  LogEvent(event);
}

struct UnloadSetup {
  UnloadSetup() {
    AddUnloadHook([](HMODULE module) {
      // Disabled and delisted: a conduit the module leaks keeps a table of
      // virtual functions that goes with the module.
      auto& list = conduits();
      for (DisplayConduit* conduit : std::vector<DisplayConduit*>(list)) {
        if (ModuleHolding(&typeid(*conduit)) != module) continue;
        conduit->Disable();
        list.erase(std::remove(list.begin(), list.end(), conduit), list.end());
      }
    });
  }
} unload_setup;

}  // namespace

DisplayConduit::DisplayConduit(unsigned int channel_mask, bool enabled_at_once)
    : channel_mask_(channel_mask), enabled_at_once_(enabled_at_once), enabled_(enabled_at_once) {
  conduits().push_back(this);
}

DisplayConduit::~DisplayConduit() {
  auto& list = conduits();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void DisplayConduit::NotifyConduit(Notice, DisplayPipeline&) {}

bool DisplayConduit::Enable() {
  log_switch("EnableConduit", this);
  enabled_ = true;
  return true;
}

bool DisplayConduit::Disable() {
  log_switch("DisableConduit", this);
  enabled_ = false;
  return true;
}

const std::vector<DisplayConduit*>& DisplayConduits() { return conduits(); }

void RunConduits(DisplayPipeline& pipeline) {
  const std::vector<DisplayConduit*> snapshot = conduits();
  for (DisplayConduit* conduit : snapshot)
    if (listed(conduit) && conduit->IsEnabled())
      conduit->NotifyConduit(DisplayConduit::kFrameStarts, pipeline);
  for (unsigned int channel : kChannelsInOrder) {
    for (DisplayConduit* conduit : snapshot) {
      if (!listed(conduit) || !conduit->IsEnabled() || (conduit->ChannelMask() & channel) == 0)
        continue;
      Event event;
      event.operation = "ExecConduit";
      event.arguments = "channel " + hex(channel);
      event.objects = {conduit};
      event.view = pipeline.GetView().Title();
      LogEvent(event);
      bool terminate = false;
      conduit->ExecConduit(pipeline, channel, terminate);
      if (terminate) break;
    }
  }
}

}  // namespace host

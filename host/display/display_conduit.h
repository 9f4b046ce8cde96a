// host::DisplayConduit: a plug-in's hook into the host's redraw.  Each
// redraw of a view calls every enabled conduit whose channel mask holds
// the channel, channel by channel in drawing order.
#ifndef PELKOR_HOST_DISPLAY_CONDUIT_H
#define PELKOR_HOST_DISPLAY_CONDUIT_H

#include <vector>

namespace host {

class DisplayPipeline;

class DisplayConduit {
 public:
  // The channels a redraw runs, in this order.
  static constexpr unsigned int kChannelDrawObject = 0x80;       // with the objects
  static constexpr unsigned int kChannelDrawForeground = 0x800;  // over everything

  // What NotifyConduit hears.
  enum Notice : int { kFrameStarts = 0 };

  // enabled_at_once: the conduit is enabled from construction; else it
  // waits for Enable.
  DisplayConduit(unsigned int channel_mask, bool enabled_at_once);
  virtual ~DisplayConduit();
  DisplayConduit(const DisplayConduit&) = delete;
  DisplayConduit& operator=(const DisplayConduit&) = delete;

  // Draws into the pipeline for one channel of the mask; setting
  // terminate stops the conduits after it on this channel.
  virtual bool ExecConduit(DisplayPipeline& pipeline, unsigned int channel, bool& terminate) = 0;
  // Before the channels of each redraw of a view; the base does nothing.
  virtual void NotifyConduit(Notice notice, DisplayPipeline& pipeline);

  bool Enable();
  bool Disable();
  bool IsEnabled() const { return enabled_; }
  unsigned int ChannelMask() const { return channel_mask_; }
  bool EnabledAtOnce() const { return enabled_at_once_; }

 private:
  unsigned int channel_mask_;
  bool enabled_at_once_;
  bool enabled_;
};

// The live conduits, oldest first.
const std::vector<DisplayConduit*>& DisplayConduits();

// One redraw's conduit calls into pipeline: notices, then each channel.
void RunConduits(DisplayPipeline& pipeline);

}  // namespace host

#endif

// Scrolling the panel's content inside its dock area.
#include "panel_scroller.h"

#include <algorithm>
#include <cstdlib>

namespace {

// One line of the panel's scrolling: about two rows of its options.
constexpr int kLinePixels = 60;

}  // namespace

void PanelScroller::Layout() {
  if (owner == nullptr || owner->GetSafeHwnd() == nullptr) return;
  RECT client{}, window{};
  owner->GetClientRect(&client);
  owner->GetWindowRect(&window);
  POINT far_corner{window.right, window.bottom};
  ScreenToClient(owner->GetSafeHwnd(), &far_corner);
  // A bar already shown takes its thickness off the client area; count it
  // back, or showing a bar would change what needs one.
  int usable_width = client.right;
  const int bar_width = GetSystemMetrics(SM_CXVSCROLL);
  if (far_corner.x - client.right >= bar_width) usable_width += bar_width;
  int usable_height = client.bottom;
  const int bar_height = GetSystemMetrics(SM_CYHSCROLL);
  if (far_corner.y - client.bottom >= bar_height) usable_height += bar_height;

  const int dx = UpdateBar(SB_HORZ, usable_width, content_width, &page_width, &horizontal_position);
  const int dy =
      UpdateBar(SB_VERT, usable_height, content_height, &page_height, &vertical_position);
  if (dx != 0 || dy != 0) owner->ScrollWindow(dx, dy);
}

int PanelScroller::UpdateBar(int bar, int usable, int content, int* page, int* position) {
  int maximum = 0;
  int offset = 0;
  if (usable >= content) {
    *page = 0;
    *position = 0;
    offset = owner->GetScrollPos(bar);
  } else {
    maximum = content - 1;
    // Keep the view at the same share of the content when the page changes.
    if (*page > 0 && *position > 0) *position = *position * usable / *page;
    *page = usable;
    *position = std::min(*position, content - usable - 1);
    offset = owner->GetScrollPos(bar) - *position;
  }
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_ALL;
  info.nMin = 0;
  info.nMax = maximum;
  info.nPage = static_cast<UINT>(*page);
  info.nPos = *position;
  owner->SetScrollInfo(bar, &info, TRUE);
  return offset;
}

void PanelScroller::VerticalScroll(UINT code, CScrollBar* scroll_bar) {
  if (owner == nullptr || owner->GetSafeHwnd() == nullptr) return;
  int step = 0;
  switch (code) {
    case SB_LINEUP: step = -kLinePixels; break;
    case SB_LINEDOWN: step = kLinePixels; break;
    case SB_PAGEUP: step = -page_height; break;
    case SB_PAGEDOWN: step = page_height; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: {
      SCROLLINFO info{};
      info.cbSize = sizeof info;
      info.fMask = SIF_TRACKPOS;
      if (scroll_bar != nullptr)
        scroll_bar->GetScrollInfo(SB_CTL, &info, SIF_TRACKPOS);
      else
        owner->GetScrollInfo(SB_VERT, &info, SIF_TRACKPOS);
      step = info.nTrackPos - vertical_position;
      break;
    }
    default: return;
  }
  // Content that fits has no page and nothing to scroll to.
  const int last = page_height > 0 ? content_height - page_height : 0;
  step = std::clamp(vertical_position + step, 0, std::max(last, 0)) - vertical_position;
  if (step == 0) return;
  vertical_position += step;
  owner->SetScrollPos(SB_VERT, vertical_position, TRUE);
  owner->ScrollWindow(0, -step);
}

BOOL PanelScroller::MouseWheel(short delta) {
  if (owner == nullptr || owner->GetSafeHwnd() == nullptr) return FALSE;
  SCROLLINFO range{};
  range.cbSize = sizeof range;
  range.fMask = SIF_RANGE;
  if (!owner->GetScrollInfo(SB_VERT, &range, SIF_RANGE) || range.nMax <= range.nMin) return FALSE;
  UINT lines = 3;
  SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
  const bool up = delta > 0;
  if (lines == WHEEL_PAGESCROLL) {
    VerticalScroll(up ? SB_PAGEUP : SB_PAGEDOWN, nullptr);
    return TRUE;
  }
  const long long notches = std::abs(static_cast<int>(delta)) / WHEEL_DELTA;
  const long long count = std::max(notches * lines / 3, 1LL);
  // A huge line setting stops at the end of the content, not after
  // billions of steps that move nothing.
  for (long long line = 0; line < count; ++line) {
    const int before = vertical_position;
    VerticalScroll(up ? SB_LINEUP : SB_LINEDOWN, nullptr);
    if (vertical_position == before) break;
  }
  return TRUE;
}

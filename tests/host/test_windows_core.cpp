// The headless Windows core: windows and handles, the message queue and
// re-entrant sends, a window's own scroll bars, metrics.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "driver.h"
#include "windows/windows.h"

namespace {

// A window class whose procedure records every message and may run a
// scripted reaction first.
struct Recorded {
  HWND window;
  UINT message;
  WPARAM wparam;
  // Kept as a number only: where it carried a pointer, as in WM_CREATE, the target need not
  // outlive the message.
  LPARAM lparam;
};
// One list for all windows, in order of arrival, nested sends included; received() picks out one
// window's share.
std::vector<Recorded> recorded;
// Keyed by handle, so a reaction can be set only once its window exists; the messages of creation
// itself run without one.
std::map<HWND, std::function<LRESULT(UINT, WPARAM, LPARAM)>> reactions;

// The message is recorded before anything reacts, so nested sends appear after the message that
// caused them. A nonzero answer from the reaction ends the handling; zero means "not handled" and
// falls through to the default procedure.
LRESULT recording_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  recorded.push_back({window, message, wparam, lparam});
  const auto reaction = reactions.find(window);
  // The second test skips an empty function, which would throw when called.
  if (reaction != reactions.end() && reaction->second) {
    const auto react = reaction->second;  // may be replaced while it runs
    const LRESULT answer = react(message, wparam, lparam);
    if (answer != 0) return answer;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

const wchar_t kClass[] = L"TestRecorder";

class WindowsCore : public testing::Test {
 protected:
  void SetUp() override {
    host::driver::ResetWindows();
    recorded.clear();
    reactions.clear();
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = recording_procedure;
    window_class.lpszClassName = kClass;
    // A name can be registered only once, so this succeeds in every test only because the reset
    // also forgets the classes of the test before.
    ASSERT_NE(0, RegisterClassW(&window_class));
  }
  void TearDown() override { host::driver::ResetWindows(); }

  // The corner at (100, 50) is what the screen coordinates in the tests are reckoned from.
  static HWND top(int width = 250, int height = 300) {
    return CreateWindowExW(0, kClass, L"top", WS_OVERLAPPED, 100, 50, width, height, nullptr,
                           nullptr, nullptr, nullptr);
  }
  // For a child window the menu argument carries the control id. Widening through intptr_t keeps
  // the sign, so an id of -1 reads back as -1.
  static HWND child(HWND parent, int id, int x, int y) {
    return CreateWindowExW(0, kClass, L"child", WS_CHILD | WS_VISIBLE, x, y, 40, 20, parent,
                           reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)), nullptr,
                           nullptr);
  }
  // The messages of one kind that reached a window, in order.
  static std::vector<Recorded> received(HWND window, UINT message) {
    std::vector<Recorded> result;
    for (const Recorded& r : recorded)
      if (r.window == window && r.message == message) result.push_back(r);
    return result;
  }
};

// ---------------------------------------------------------------------------
// Windows and handles
// ---------------------------------------------------------------------------

TEST_F(WindowsCore, WindowsKnowTheirParentChildrenIdsAndTexts) {
  const HWND parent = top();
  ASSERT_NE(nullptr, parent);
  const HWND first = child(parent, 2015, 10, 20);
  const HWND second = child(parent, -1, 30, 40);
  EXPECT_EQ(parent, GetParent(first));
  EXPECT_EQ(first, GetWindow(parent, GW_CHILD));
  // Siblings are linked in the order of their creation.
  EXPECT_EQ(second, GetWindow(first, GW_HWNDNEXT));
  EXPECT_EQ(nullptr, GetWindow(second, GW_HWNDNEXT));
  EXPECT_EQ(first, GetDlgItem(parent, 2015));
  EXPECT_EQ(-1, GetDlgCtrlID(second));
  EXPECT_EQ(nullptr, GetDlgItem(parent, 7));

  wchar_t text[16];
  EXPECT_EQ(5, GetWindowTextW(first, text, 16));
  EXPECT_STREQ(L"child", text);
  // The size counts the terminator, so room for 3 holds two letters and the closing zero.
  EXPECT_EQ(2, GetWindowTextW(first, text, 3));  // truncated, terminated
  EXPECT_STREQ(L"ch", text);
  ASSERT_TRUE(SetWindowTextW(first, L"Create"));
  EXPECT_EQ(6, GetWindowTextLengthW(first));
  // The result is the length of "TestRecorder" without its terminator.
  EXPECT_EQ(12, GetClassNameW(first, text, 16));
  EXPECT_STREQ(kClass, text);

  // A child's rectangle is placed from its parent's client corner.
  RECT rect;
  ASSERT_TRUE(GetWindowRect(first, &rect));
  // The parent's corner (100, 50) plus the child's offset (10, 20) gives (110, 70).
  EXPECT_EQ(110, rect.left);
  EXPECT_EQ(70, rect.top);
  POINT point{115, 75};
  ASSERT_TRUE(ScreenToClient(first, &point));
  // The point (115, 75) less the child's corner (110, 70) leaves (5, 5).
  EXPECT_EQ(5, point.x);
  EXPECT_EQ(5, point.y);
}

TEST_F(WindowsCore, CreationSendsCreateFirstAndMinusOneRefusesTheWindow) {
  const HWND parent = top();
  ASSERT_EQ(1u, received(parent, WM_CREATE).size());
  // SetUp cleared the list, so the first entry is the very first message the window was sent.
  EXPECT_EQ(WM_CREATE, recorded.front().message);
  // Nothing of an unknown class, no child without a parent.
  EXPECT_EQ(nullptr, CreateWindowExW(0, L"NoSuchClass", L"", 0, 0, 0, 1, 1, nullptr, nullptr,
                                     nullptr, nullptr));
  EXPECT_EQ(nullptr, CreateWindowExW(0, kClass, L"", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr,
                                     nullptr, nullptr));
  // Class names are found whatever their case.
  EXPECT_NE(nullptr, CreateWindowExW(0, L"testrecorder", L"", 0, 0, 0, 1, 1, nullptr, nullptr,
                                     nullptr, nullptr));
  WNDCLASSW refusing{};
  refusing.lpszClassName = L"Refusing";
  refusing.lpfnWndProc = [](HWND window, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
    // Answering -1 to WM_CREATE makes CreateWindowExW give up and return null; everything else
    // gets the default handling.
    return message == WM_CREATE ? -1 : DefWindowProcW(window, message, wparam, lparam);
  };
  ASSERT_NE(0, RegisterClassW(&refusing));
  EXPECT_EQ(0, RegisterClassW(&refusing));  // taken
  EXPECT_EQ(nullptr, CreateWindowExW(0, L"Refusing", L"", WS_CHILD, 0, 0, 1, 1, parent, nullptr,
                                     nullptr, nullptr));
  // The refused child must not stay linked to its parent, or walking the children would meet a
  // dead handle.
  EXPECT_EQ(nullptr, GetWindow(parent, GW_CHILD));
}

TEST_F(WindowsCore, DestroyedHandlesAreDeadForGoodAndNeverReused) {
  const HWND parent = top();
  const HWND inner = child(parent, 1, 0, 0);
  ASSERT_TRUE(DestroyWindow(parent));
  EXPECT_FALSE(IsWindow(parent));
  EXPECT_FALSE(IsWindow(inner));  // children go with their parent
  EXPECT_EQ(1u, received(inner, WM_DESTROY).size());
  EXPECT_FALSE(DestroyWindow(parent));
  // Every call on a dead handle answers the failure value.
  RECT rect;
  wchar_t text[4] = L"x";
  EXPECT_FALSE(GetWindowRect(parent, &rect));
  EXPECT_EQ(0, GetWindowTextW(parent, text, 4));
  // Zero is also a valid answer from a live window, so a caller that must tell the two apart has
  // to ask IsWindow.
  EXPECT_EQ(0, SendMessageW(parent, WM_USER, 0, 0));
  EXPECT_FALSE(SetWindowTextW(parent, L"y"));
  const HWND next = top();
  // A stale handle kept by a caller therefore cannot come to mean a newer window.
  EXPECT_NE(parent, next);
  EXPECT_NE(inner, next);
}

// A window that destroys itself, or its parent, while being destroyed is
// destroyed once: the second call fails instead of starting over.
TEST_F(WindowsCore, DestroyingAWindowFromItsOwnDestructionHappensOnce) {
  const HWND parent = top();
  const HWND inner = child(parent, 1, 0, 0);
  std::vector<BOOL> answers;
  // Tries both calls at each of the two destruction messages. The parent is already being
  // destroyed at that point too, since its destruction is what brought the child's.
  reactions[inner] = [&answers, inner, parent](UINT message, WPARAM, LPARAM) -> LRESULT {
    if (message == WM_DESTROY || message == WM_NCDESTROY) {
      answers.push_back(DestroyWindow(inner));
      answers.push_back(DestroyWindow(parent));
    }
    // Zero lets the default procedure run as well, so destruction takes its normal course.
    return 0;
  };
  ASSERT_TRUE(DestroyWindow(parent));
  EXPECT_EQ(1u, received(parent, WM_DESTROY).size());
  EXPECT_EQ(1u, received(inner, WM_DESTROY).size());
  EXPECT_EQ(1u, received(inner, WM_NCDESTROY).size());
  // Two messages with two attempts each give four refusals, while the outer call still answers
  // TRUE.
  EXPECT_EQ((std::vector<BOOL>{FALSE, FALSE, FALSE, FALSE}), answers);
  EXPECT_FALSE(IsWindow(parent));
  EXPECT_FALSE(IsWindow(inner));
}

TEST_F(WindowsCore, EnablingAndShowingAnswerThePreviousState) {
  const HWND window = child(top(), 1, 0, 0);
  EXPECT_TRUE(IsWindowEnabled(window));
  // The answer is whether the window was disabled before, not whether the call succeeded, so FALSE
  // is right for an enabled window.
  EXPECT_FALSE(EnableWindow(window, FALSE));  // was enabled
  EXPECT_FALSE(IsWindowEnabled(window));
  EXPECT_TRUE(EnableWindow(window, TRUE));  // was disabled
  // One message for each of the two changes of state.
  EXPECT_EQ(2u, received(window, WM_ENABLE).size());
  // TRUE because child() creates its windows with WS_VISIBLE.
  EXPECT_TRUE(ShowWindow(window, SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(window));
  // Hiding clears the WS_VISIBLE bit in the stored style and leaves WS_CHILD alone.
  EXPECT_EQ(WS_CHILD, GetWindowLongPtrW(window, GWL_STYLE) & (WS_CHILD | WS_VISIBLE));
}

TEST_F(WindowsCore, TheMainWindowIsActiveUntilAnotherOrNoneIsSet) {
  const HWND main = host::driver::MainWindow();
  ASSERT_TRUE(IsWindow(main));
  EXPECT_EQ(main, host::TheApp().MainWnd());
  EXPECT_EQ(main, GetActiveWindow());
  const HWND other = top();
  // SetActiveWindow answers the window that was active before.
  EXPECT_EQ(main, SetActiveWindow(other));
  EXPECT_EQ(other, GetActiveWindow());
  SetActiveWindow(nullptr);
  EXPECT_EQ(nullptr, GetActiveWindow());
}

// ---------------------------------------------------------------------------
// Queue and sends
// ---------------------------------------------------------------------------

TEST_F(WindowsCore, PostsArriveInOrderAndSendsInsideTheirSender) {
  const HWND window = top();
  std::vector<int> order;
  reactions[window] = [&order, window](UINT message, WPARAM wparam, LPARAM) -> LRESULT {
    if (message != WM_USER) return 0;
    order.push_back(static_cast<int>(wparam));
    if (wparam == 'A') {
      // A send calls the procedure at once, so C is logged before A's handler returns. The post on
      // the next line only joins the end of the queue, behind B, which gives A, C, B, D.
      SendMessageW(window, WM_USER, 'C', 0);
      PostMessageW(window, WM_USER, 'D', 0);
    }
    return 1;
  };
  ASSERT_TRUE(PostMessageW(window, WM_USER, 'A', 0));
  ASSERT_TRUE(PostMessageW(window, WM_USER, 'B', 0));
  EXPECT_TRUE(order.empty());  // nothing before the pump
  // True means the queue ran empty within the limit.
  EXPECT_TRUE(host::driver::PumpMessages());
  EXPECT_EQ((std::vector<int>{'A', 'C', 'B', 'D'}), order);
  EXPECT_EQ(0, host::driver::QueuedMessageCount());
}

TEST_F(WindowsCore, ASelfRepostingHandlerStopsAtThePumpLimitAndIsReported) {
  const HWND window = top();
  int seen = 0;
  reactions[window] = [&seen, window](UINT message, WPARAM, LPARAM) -> LRESULT {
    if (message == WM_USER) {
      ++seen;
      // Each delivery queues the next one, so the queue never runs empty and only the pump's limit
      // ends the loop.
      PostMessageW(window, WM_USER, 0, 0);
    }
    return 0;
  };
  PostMessageW(window, WM_USER, 0, 0);
  // Exactly 50 messages are delivered. False says that work was still waiting, and the one left
  // over is what the next call finds.
  EXPECT_FALSE(host::driver::PumpMessages(50));
  EXPECT_EQ(50, seen);
  // A limit of none reports at once, delivering nothing.
  EXPECT_FALSE(host::driver::PumpMessages(-1));
  EXPECT_EQ(50, seen);
  ASSERT_FALSE(host::driver::HostLog().empty());
  // Matches only a part of the entry, so the rest of its wording may change.
  EXPECT_NE(std::string::npos, host::driver::HostLog().back().find("keeps feeding the queue"));
}

TEST_F(WindowsCore, PostsToNoWindowAreLoggedAndToADeadOneRefused) {
  const HWND window = top();
  ASSERT_TRUE(PostMessageW(window, WM_USER, 1, 0));
  // A post without a window is accepted, but no procedure can receive it, so the log is its only
  // trace.
  ASSERT_TRUE(PostMessageW(nullptr, WM_USER + 10, 2, 3));
  ASSERT_EQ(1u, host::driver::HostLog().size());
  // WM_USER is 0x400, and 10 more makes 0x40a.
  EXPECT_EQ("thread message 0x40a (wparam 2, lparam 3)", host::driver::HostLog()[0]);
  DestroyWindow(window);
  EXPECT_EQ(0, host::driver::QueuedMessageCount());  // what was queued for it is dropped
  EXPECT_FALSE(PostMessageW(window, WM_USER, 1, 0));
  // Forgets creation and destruction, so anything recorded from here on would have come from the
  // pump.
  recorded.clear();
  EXPECT_TRUE(host::driver::PumpMessages());
  EXPECT_TRUE(recorded.empty());
}

TEST_F(WindowsCore, ThePreTranslateHookSeesQueuedMessagesFirstAndMayConsumeThem) {
  const HWND window = top();
  // The call returns the hook that was in place. It is kept and put back after pumping, because
  // the hook is shared by the whole process and would otherwise go on swallowing messages in later
  // tests.
  const host::PreTranslateHook toolkit_hook =
      host::SetPreTranslateHook([](MSG* message) { return message->wParam == 13; });
  PostMessageW(window, WM_KEYUP, 13, 0);
  PostMessageW(window, WM_KEYUP, 65, 0);
  host::driver::PumpMessages();
  host::SetPreTranslateHook(toolkit_hook);
  const std::vector<Recorded> keys = received(window, WM_KEYUP);
  ASSERT_EQ(1u, keys.size());
  EXPECT_EQ(65u, keys[0].wparam);
}

TEST_F(WindowsCore, AChildHandsTheWheelToItsParent) {
  const HWND parent = top();
  const HWND inner = child(parent, 1, 0, 0);
  // The child has no reaction, so the message falls to the default procedure, which passes the
  // wheel on to the parent.
  SendMessageW(inner, WM_MOUSEWHEEL, MAKEWPARAM(0, -120), 0);
  const std::vector<Recorded> wheel = received(parent, WM_MOUSEWHEEL);
  ASSERT_EQ(1u, wheel.size());
  EXPECT_EQ(-120, GET_WHEEL_DELTA_WPARAM(wheel[0].wparam));
}

// ---------------------------------------------------------------------------
// Scroll bars
// ---------------------------------------------------------------------------

TEST_F(WindowsCore, AScrollBarShowsWhileTheRangeExceedsThePage) {
  const HWND window = top(250, 300);
  RECT client;
  GetClientRect(window, &client);
  // The client area is as wide as the window itself: no frame is taken off and no bar shows yet.
  EXPECT_EQ(250, client.right);

  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  info.nMin = 0;
  info.nMax = 597;
  info.nPage = 300;
  info.nPos = 0;
  // Drops the messages of creation, so that the single WM_SIZE counted below is the one the bar
  // causes.
  recorded.clear();
  SetScrollInfo(window, SB_VERT, &info, TRUE);
  GetClientRect(window, &client);
  // The bar takes its thickness of 17 from the width: 250 - 17 = 233. The height stays as it was.
  EXPECT_EQ(233, client.right);
  EXPECT_EQ(300, client.bottom);
  const std::vector<Recorded> sizes = received(window, WM_SIZE);
  ASSERT_EQ(1u, sizes.size());  // the window hears of its smaller client area
  EXPECT_EQ(MAKELPARAM(233, 300), sizes[0].lparam);

  // A thumb drag reads back through SIF_TRACKPOS while it lasts.
  std::vector<int> tracked;
  reactions[window] = [&tracked, window](UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
    if (message != WM_VSCROLL) return 0;
    EXPECT_EQ(0, lparam);  // the window's own bar: no control
    SCROLLINFO track{};
    track.cbSize = sizeof track;
    track.fMask = SIF_TRACKPOS;
    GetScrollInfo(window, SB_VERT, &track);
    // The end of the scroll is logged as -1, because no thumb position belongs to it.
    tracked.push_back(LOWORD(wparam) == SB_ENDSCROLL ? -1 : track.nTrackPos);
    // Dragging only reports where the thumb is; the window has to store the new position itself,
    // or GetScrollPos would keep answering the old one.
    if (LOWORD(wparam) == SB_THUMBPOSITION) SetScrollPos(window, SB_VERT, HIWORD(wparam), TRUE);
    return 1;
  };
  ASSERT_TRUE(host::driver::DragScrollThumb(window, SB_VERT, 120));
  // One entry each for tracking, release and end of scroll.
  EXPECT_EQ((std::vector<int>{120, 120, -1}), tracked);
  EXPECT_EQ(120, GetScrollPos(window, SB_VERT));
  // A drag past the last page stops there.
  ASSERT_TRUE(host::driver::DragScrollThumb(window, SB_VERT, 1000));
  // The last position is the maximum less the page plus one: 597 - 300 + 1 = 298.
  EXPECT_EQ(298, GetScrollPos(window, SB_VERT));

  // Only the range is changed, so the page of 300 still stands. A range of 0 to 0 fits inside it,
  // so the bar goes, the width returns to 250 and the position drops from 298 to 0.
  info.fMask = SIF_RANGE;
  info.nMax = 0;
  SetScrollInfo(window, SB_VERT, &info, TRUE);
  GetClientRect(window, &client);
  EXPECT_EQ(250, client.right);
  EXPECT_EQ(0, GetScrollPos(window, SB_VERT));
  EXPECT_FALSE(host::driver::DragScrollThumb(window, SB_VERT, 10));  // no bar to drag
}

TEST_F(WindowsCore, ScrollWindowMovesEveryChild) {
  const HWND parent = top();
  const HWND a = child(parent, 1, 10, 100);
  const HWND b = child(parent, 2, 20, 200);
  // The null rectangles mean the whole client area. A negative amount moves the children up: 100 -
  // 60 = 40 and 200 - 60 = 140, with their left edges unchanged.
  ASSERT_TRUE(ScrollWindow(parent, 0, -60, nullptr, nullptr));
  RECT parent_rect, rect;
  GetWindowRect(parent, &parent_rect);
  GetWindowRect(a, &rect);
  EXPECT_EQ(40, rect.top - parent_rect.top);
  GetWindowRect(b, &rect);
  EXPECT_EQ(140, rect.top - parent_rect.top);
  EXPECT_EQ(20, rect.left - parent_rect.left);
}

// ---------------------------------------------------------------------------
// Metrics and arithmetic
// ---------------------------------------------------------------------------

TEST_F(WindowsCore, MetricsAndWheelLinesAreSettable) {
  // The same 17 that the scroll bar test takes from the client width.
  EXPECT_EQ(17, GetSystemMetrics(SM_CXVSCROLL));
  UINT lines = 0;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0));
  EXPECT_EQ(3u, lines);
  host::driver::SetWheelScrollLines(WHEEL_PAGESCROLL);
  host::driver::SetScrollBarThickness(20);
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0));
  // WHEEL_PAGESCROLL is the largest UINT and means a page per notch, so code must check for it
  // before multiplying by the line count.
  EXPECT_EQ(0xFFFFFFFFu, lines);
  // The single thickness setting also governs the height of horizontal bars.
  EXPECT_EQ(20, GetSystemMetrics(SM_CYHSCROLL));
  // An unknown action fails instead of leaving the caller to trust an unset value.
  EXPECT_FALSE(SystemParametersInfoW(0x1234, 0, &lines, 0));
}

TEST(WindowsArithmetic, MulDivRoundsHalvesAwayFromZero) {
  struct Case {
    int number, numerator, denominator, expected;
  };
  // The cases with 6/4 and 13/8 are the conversions from dialog units to pixels, such as 17 * 6 /
  // 4 = 25.5, giving 26. Negative halves move away from zero too: -0.5 gives -1, and 3 / -2 = -1.5
  // gives -2. A zero denominator answers -1, which looks the same as a true result of -1.
  const Case cases[] = {{17, 6, 4, 26},   {351, 13, 8, 570}, {32, 6, 4, 48},  {14, 13, 8, 23},
                        {142, 6, 4, 213}, {368, 13, 8, 598}, {1, 1, 2, 1},    {-1, 1, 2, -1},
                        {3, 1, -2, -2},   {5, 1, 0, -1},     {7, 0, 3, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, MulDiv(c.number, c.numerator, c.denominator))
        << c.number << " * " << c.numerator << " / " << c.denominator;
}

}  // namespace

// The Windows controls a dialog template may name, as the window classes
// "Button", "ListBox", "ComboBox", "msctls_trackbar32" and "Static", with
// the messages and notifications the plug-in relies on.  Programmatic
// changes never notify; a user's action (the driver's input functions)
// notifies the parent as the platform does.
#ifndef PELKOR_HOST_CONTROLS_H
#define PELKOR_HOST_CONTROLS_H

#include "windows/windows.h"

// Buttons
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_CLICK 0x00F5
#define BST_UNCHECKED 0
#define BST_CHECKED 1
#define BST_INDETERMINATE 2
#define BN_CLICKED 0

// List boxes
#define LB_ADDSTRING 0x0180
#define LB_INSERTSTRING 0x0181
#define LB_DELETESTRING 0x0182
#define LB_RESETCONTENT 0x0184
#define LB_SETCURSEL 0x0186
#define LB_GETCURSEL 0x0188
#define LB_GETTEXT 0x0189
#define LB_GETTEXTLEN 0x018A
#define LB_GETCOUNT 0x018B
#define LB_FINDSTRING 0x018F
#define LB_GETITEMDATA 0x0199
#define LB_SETITEMDATA 0x019A
#define LB_FINDSTRINGEXACT 0x01A2
#define LB_ERR (-1)
#define LBN_SELCHANGE 1

// Combo boxes
#define CB_ADDSTRING 0x0143
#define CB_DELETESTRING 0x0144
#define CB_GETCOUNT 0x0146
#define CB_GETCURSEL 0x0147
#define CB_GETLBTEXT 0x0148
#define CB_GETLBTEXTLEN 0x0149
#define CB_INSERTSTRING 0x014A
#define CB_RESETCONTENT 0x014B
#define CB_SETCURSEL 0x014E
#define CB_GETITEMDATA 0x0150
#define CB_SETITEMDATA 0x0151
#define CB_ERR (-1)
#define CBN_SELCHANGE 1

// Trackbars
#define TBM_GETPOS (WM_USER)
#define TBM_GETRANGEMIN (WM_USER + 1)
#define TBM_GETRANGEMAX (WM_USER + 2)
#define TBM_SETPOS (WM_USER + 5)
#define TBM_SETRANGE (WM_USER + 6)
#define TBM_SETRANGEMIN (WM_USER + 7)
#define TBM_SETRANGEMAX (WM_USER + 8)
#define TBM_SETTICFREQ (WM_USER + 20)
#define TB_THUMBPOSITION 4
#define TB_THUMBTRACK 5
#define TB_ENDTRACK 8

namespace host {

// Registers the control classes (done once when the library loads; the
// driver's reset keeps them).
void RegisterControlClasses();

namespace driver {

// A user's actions on controls.  A disabled control ignores them (true:
// delivered, nothing happens); false, with a host-log line naming the
// action, when there is no such control or the action does not apply.

// A click: a button toggles or takes its group's check as its style says,
// then its parent gets BN_CLICKED.
bool Click(HWND control);
// A list or combo item chosen: the selection moves, then LBN_SELCHANGE
// (with the notify style only) or CBN_SELCHANGE.
bool SelectItem(HWND control, int index);
// A trackbar's thumb dragged: TBM_SETPOS, then WM_HSCROLL with the
// thumb-position code and the position, then with end-of-tracking, both
// carrying the trackbar.
bool DragSlider(HWND control, int position);
// A key released over a control: WM_KEYUP posted to it and the queue
// pumped, so the dialog's pre-translation sees it first.
bool KeyUp(HWND control, WPARAM key);

}  // namespace driver
}  // namespace host

#endif

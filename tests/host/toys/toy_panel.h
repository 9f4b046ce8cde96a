// The toy panel a toy module registers on its dock-bar tab, and the ids
// the tests find it by.
#ifndef PELKOR_TOY_PANEL_H
#define PELKOR_TOY_PANEL_H

#define TOY_PANEL_TAB_ID "3c9e5a71-2f4d-4b86-a0c3-7d1e6b8f9a24"
#define TOY_PANEL_CAPTION L"Toy Panel"

// Registers CToyPanel with the module's dialog and state; what the
// registration answers.
bool RegisterToyPanel();

#endif

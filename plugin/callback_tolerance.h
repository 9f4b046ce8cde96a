// The length scale of the evaluation callbacks' searches: a hundred-
// thousandth of a millimetre in the units of the document the live panel
// works on, since the kernel calls back without saying which document.
#ifndef PELKOR_PLUGIN_CALLBACK_TOLERANCE_H
#define PELKOR_PLUGIN_CALLBACK_TOLERANCE_H

#include "host_adapter.h"

// The live panel's document, null without a live panel or while it holds
// none (no picking run and no history replay under way).
host::Doc* CurrentPanelDocument();

// How many of doc's units make a millimetre: 1 without a document or for
// units that give no usable scale (as if the document were in millimetres).
double DocumentMillimetreScale(const host::Doc* doc);

// b: 1e-5 millimetre in the current document's units, 1e-5 without a
// current document.
double CallbackBaseLength();

#endif

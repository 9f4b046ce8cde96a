// The base length of the callbacks, from the live panel's document.
#include "callback_tolerance.h"

#include <cmath>

#include "pelkor_dialog.h"

namespace {

// A hundred-thousandth of a millimetre: far below any modelling tolerance,
// far above the rounding of coordinates of a few metres.
constexpr double kBaseLengthMillimetres = 0.00001;

}  // namespace

host::Doc* CurrentPanelDocument() {
  const CPelkorDialog* panel = LivePanelPointer();
  return panel != nullptr ? panel->Document() : nullptr;
}

double DocumentMillimetreScale(const host::Doc* doc) {
  if (doc == nullptr) return 1.0;
  const double scale = doc->Properties().UnitsAndTolerances().Scale(pelkor_host::kMillimetres);
  // A document whose units give no usable scale is measured as if in
  // millimetres rather than left without a length to search by.
  return std::isfinite(scale) && scale > 0.0 ? scale : 1.0;
}

double CallbackBaseLength() { return kBaseLengthMillimetres * DocumentMillimetreScale(CurrentPanelDocument()); }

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

double DocumentMillimetreScale(const host::Doc& doc) {
  return doc.Properties().UnitsAndTolerances().Scale(pelkor_host::kMillimetres);
}

double CallbackBaseLength() {
  const host::Doc* doc = CurrentPanelDocument();
  if (doc == nullptr) return kBaseLengthMillimetres;
  const double scale = DocumentMillimetreScale(*doc);
  // A document whose units give no usable scale is measured as if in
  // millimetres rather than left without a length to search by.
  if (!(std::isfinite(scale) && scale > 0.0)) return kBaseLengthMillimetres;
  return kBaseLengthMillimetres * scale;
}

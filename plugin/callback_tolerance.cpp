// The process-wide current document and the base length derived from it.
#include "callback_tolerance.h"

#include <cmath>

namespace {

// A hundred-thousandth of a millimetre: far below any modelling tolerance,
// far above the rounding of coordinates of a few metres.
constexpr double kBaseLengthMillimetres = 0.00001;

host::Doc* current_panel_document = nullptr;

}  // namespace

host::Doc* CurrentPanelDocument() { return current_panel_document; }

void SetCurrentPanelDocument(host::Doc* doc) { current_panel_document = doc; }

double DocumentMillimetreScale(const host::Doc& doc) {
  return doc.Properties().UnitsAndTolerances().Scale(pelkor_host::kMillimetres);
}

double CallbackBaseLength() {
  if (current_panel_document == nullptr) return kBaseLengthMillimetres;
  const double scale = DocumentMillimetreScale(*current_panel_document);
  // A document whose units give no usable scale is measured as if in
  // millimetres rather than left without a length to search by.
  if (!(std::isfinite(scale) && scale > 0.0)) return kBaseLengthMillimetres;
  return kBaseLengthMillimetres * scale;
}

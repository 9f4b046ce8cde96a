// Dialog units to pixels: a horizontal unit is a quarter of the base
// width, a vertical unit an eighth of the base height, rounded as MulDiv
// rounds.
#include <climits>
#include <cstdint>

#include "resources/resources.h"

namespace host {
namespace {
constexpr int kHorizontalUnitsPerBase = 4;
constexpr int kVerticalUnitsPerBase = 8;
}  // namespace

int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  const std::int64_t product = static_cast<std::int64_t>(number) * numerator;
  const bool negative = (product < 0) != (denominator < 0);
  const std::uint64_t magnitude = product < 0 ? 0 - static_cast<std::uint64_t>(product)
                                              : static_cast<std::uint64_t>(product);
  const std::uint64_t divisor = denominator < 0 ? 0 - static_cast<std::uint64_t>(denominator)
                                                : static_cast<std::uint64_t>(denominator);
  const std::uint64_t rounded = (magnitude + divisor / 2) / divisor;
  if (rounded > static_cast<std::uint64_t>(INT_MAX) + (negative ? 1 : 0)) return -1;
  return negative ? static_cast<int>(0 - static_cast<std::int64_t>(rounded)) : static_cast<int>(rounded);
}

int DialogUnitsToPixelsX(int du, const DialogBaseUnits& base) {
  return MulDiv(du, base.x, kHorizontalUnitsPerBase);
}

int DialogUnitsToPixelsY(int du, const DialogBaseUnits& base) {
  return MulDiv(du, base.y, kVerticalUnitsPerBase);
}

}  // namespace host

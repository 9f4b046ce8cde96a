// The toy icon's art: a ring on a clear background, so each size is a
// distinct, valid image.
#include <cstddef>

#include "icon_art.h"

std::vector<unsigned char> DrawIcon(int size) {
  std::vector<unsigned char> rgba(static_cast<size_t>(size) * size * 4, 0);
  const double centre = (size - 1) / 2.0, outer = size / 2.0, inner = size / 4.0;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const double dx = x - centre, dy = y - centre, r2 = dx * dx + dy * dy;
      if (r2 > outer * outer || r2 < inner * inner) continue;
      unsigned char* p = &rgba[(static_cast<size_t>(y) * size + x) * 4];
      p[0] = 0x20;
      p[1] = static_cast<unsigned char>(0x40 + 0xA0 * y / size);
      p[2] = 0xC0;
      p[3] = 0xFF;
    }
  }
  return rgba;
}

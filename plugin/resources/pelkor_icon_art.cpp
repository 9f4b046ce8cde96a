// The panel's tab icon: a patch spanned between four bowed boundary
// curves, its iso-lines drawn over an orange-to-teal fill, the boundary
// dark; the shape of what the plug-in makes from picked curves.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "icon_art.h"

namespace {

// The patch at (u, v) in [0, 1]^2, in [0, 1]^2 image coordinates: a
// Coons-like square whose sides bow outwards and inwards.
void PatchPoint(double u, double v, double* x, double* y) {
  const double bow = 0.09;
  *x = 0.12 + 0.76 * u + bow * std::sin(3.14159265358979 * v) * (1.0 - 2.0 * u);
  *y = 0.12 + 0.76 * v - bow * std::sin(3.14159265358979 * u) * (1.0 - 2.0 * v);
}

void Blend(unsigned char* pixel, int r, int g, int b, double coverage) {
  coverage = std::clamp(coverage, 0.0, 1.0);
  const double alpha = pixel[3] / 255.0;
  const double out = coverage + alpha * (1.0 - coverage);
  if (out <= 0.0) return;
  const int colour[3] = {r, g, b};
  for (int c = 0; c < 3; ++c)
    pixel[c] = static_cast<unsigned char>(
        std::lround((colour[c] * coverage + pixel[c] * alpha * (1.0 - coverage)) / out));
  pixel[3] = static_cast<unsigned char>(std::lround(out * 255.0));
}

}  // namespace

std::vector<unsigned char> DrawIcon(int size) {
  std::vector<unsigned char> rgba(static_cast<size_t>(size) * size * 4, 0);
  auto pixel = [&](int x, int y) { return &rgba[(static_cast<size_t>(y) * size + x) * 4]; };
  // The fill: sample the patch densely and colour each pixel hit by its u.
  const int samples = size * 4;
  for (int i = 0; i <= samples; ++i) {
    for (int j = 0; j <= samples; ++j) {
      const double u = static_cast<double>(i) / samples, v = static_cast<double>(j) / samples;
      double x = 0, y = 0;
      PatchPoint(u, v, &x, &y);
      const int px = std::clamp(static_cast<int>(x * size), 0, size - 1);
      const int py = std::clamp(static_cast<int>(y * size), 0, size - 1);
      unsigned char* p = pixel(px, py);
      p[0] = static_cast<unsigned char>(0xF0 - 0xC0 * u);
      p[1] = static_cast<unsigned char>(0x90 + 0x30 * v);
      p[2] = static_cast<unsigned char>(0x30 + 0x90 * u);
      p[3] = 0xFF;
    }
  }
  // Lines: iso-curves every quarter, the boundary heavier, as soft dots.
  const double width = std::max(0.6, size / 64.0);
  const int steps = size * 8;
  for (int line = 0; line <= 4; ++line) {
    const double fixed = line / 4.0;
    const double radius = (line == 0 || line == 4) ? width * 1.6 : width * 0.7;
    const int shade = (line == 0 || line == 4) ? 0x20 : 0x50;
    for (int k = 0; k <= steps; ++k) {
      const double t = static_cast<double>(k) / steps;
      for (int direction = 0; direction < 2; ++direction) {
        double x = 0, y = 0;
        PatchPoint(direction ? fixed : t, direction ? t : fixed, &x, &y);
        x *= size;
        y *= size;
        const int x0 = std::max(0, static_cast<int>(x - radius - 1));
        const int x1 = std::min(size - 1, static_cast<int>(x + radius + 1));
        const int y0 = std::max(0, static_cast<int>(y - radius - 1));
        const int y1 = std::min(size - 1, static_cast<int>(y + radius + 1));
        for (int py = y0; py <= y1; ++py)
          for (int px = x0; px <= x1; ++px) {
            const double d = std::hypot(px + 0.5 - x, py + 0.5 - y);
            if (d < radius + 0.5) Blend(pixel(px, py), shade, shade, shade + 0x10, radius + 0.5 - d);
          }
      }
    }
  }
  return rgba;
}

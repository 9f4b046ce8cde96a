// Writes the toy icon's images as 32-bit PNGs, toy_icon_<size>.png for
// sizes 256, 48, 32 and 16, into the folder given: the build packs them
// into the toy's .ico, so no binary icon is kept in the sources.
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// A ring on a clear background, so each size is a distinct, valid image.
std::vector<unsigned char> RingPixels(int size) {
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

bool WritePng(const std::string& path, int size) {
  const std::vector<unsigned char> rgba = RingPixels(size);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < size; ++y) png_write_row(png, &rgba[static_cast<size_t>(y) * size * 4]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  for (int size : {256, 48, 32, 16}) {
    const std::string path = std::string(argv[1]) + "/toy_icon_" + std::to_string(size) + ".png";
    if (!WritePng(path, size)) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
      return 1;
    }
  }
  return 0;
}

// Writes an icon's images as 32-bit PNGs, <name>_<size>.png for sizes 256,
// 48, 32 and 16, into the folder given; the art is the program's DrawIcon.
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "icon_art.h"

namespace {

// Renders each size in memory, encodes it through libpng and moves on to the next, stopping at the
// first failure. A wrong command line exits with 2, a failed image with 1.
bool WritePng(const std::string& path, int size) {
  const std::vector<unsigned char> rgba = DrawIcon(size);
  // Checked before the file is opened, because the row loop below indexes the buffer by size
  // alone.
  if (rgba.size() != static_cast<size_t>(size) * size * 4) return false;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports errors by jumping back to this line, so every later failure takes this cleanup
  // path.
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
  // Buffered data may reach the disk only on closing, so a full disk can first show up here.
  return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <output folder> <icon name>\n", argv[0]);
    return 2;
  }
  for (int size : {256, 48, 32, 16}) {
    const std::string path =
        std::string(argv[1]) + "/" + argv[2] + "_" + std::to_string(size) + ".png";
    if (!WritePng(path, size)) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
      return 1;
    }
  }
  return 0;
}

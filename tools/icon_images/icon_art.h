// What an icon's art program draws: one square image of the icon at a
// given size.  write_icon_images.cpp writes each size as a 32-bit PNG for
// icotool to pack, so no icon file is kept in the sources.
#ifndef PELKOR_TOOLS_ICON_ART_H
#define PELKOR_TOOLS_ICON_ART_H

#include <vector>

// size x size pixels, rows top first, 4 bytes each (red, green, blue,
// alpha); transparent where the art leaves a pixel.
std::vector<unsigned char> DrawIcon(int size);

#endif

// The unread mark drawn on the program's icon, the same for every backend's tray.
#pragma once

#include <cstdint>

namespace obrin {

// Draws a red dot with a light ring in the top-right corner, a fifth of the icon's size, its edge
// smoothed, over pixels of 0xAARRGGBB with straight (not premultiplied) alpha, row after row.
void draw_unread_dot(std::uint32_t* pixels, int width, int height);

}  // namespace obrin

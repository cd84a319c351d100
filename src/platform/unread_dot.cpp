/*
 * Paints a dot with a ring around it into the top right corner of a 32-bit image. Each pixel is
 * sampled on a grid to find how much of it the dot and the ring cover, then mixed with what was
 * there. Pixels hold alpha in the top byte and colours not multiplied by it, in rows without
 * padding.
 */
#include "platform/unread_dot.h"

#include <algorithm>
#include <cmath>

namespace obrin {
namespace {

constexpr double DOT[3] = {0xe5, 0x39, 0x35};
constexpr double RING[3] = {0xff, 0xff, 0xff};
constexpr int SAMPLES = 4;  // per axis and pixel, for the smoothed edge

std::uint32_t channel(std::uint32_t pixel, int shift) { return (pixel >> shift) & 0xff; }

}  // namespace

void draw_unread_dot(std::uint32_t* pixels, int width, int height) {
  const double size = std::min(width, height);
  // For a 32 by 32 image the radius is 6.4, the ring 1 and the centre (24.6, 7.4), so the ring
  // just touches the top and right edges.
  const double radius = size * 0.2, ring = size / 32.0;
  const double cx = width - radius - ring, cy = radius + ring;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int in_dot = 0, in_ring = 0;
      for (int sy = 0; sy < SAMPLES; ++sy) {
        for (int sx = 0; sx < SAMPLES; ++sx) {
          const double dx = x + (sx + 0.5) / SAMPLES - cx, dy = y + (sy + 0.5) / SAMPLES - cy;
          const double distance = std::sqrt(dx * dx + dy * dy);
          if (distance <= radius)
            ++in_dot;
          else if (distance <= radius + ring)
            ++in_ring;
        }
      }
      if (!in_dot && !in_ring) continue;
      std::uint32_t& pixel = pixels[static_cast<long>(y) * width + x];
      const double dot = double(in_dot) / (SAMPLES * SAMPLES), light = double(in_ring) / (SAMPLES * SAMPLES);
      const double keep = 1.0 - dot - light;
      const double under = channel(pixel, 24) / 255.0 * keep;
      const double alpha = under + dot + light;
      std::uint32_t out = static_cast<std::uint32_t>(std::lround(std::clamp(alpha, 0.0, 1.0) * 255.0)) << 24;
      for (int i = 0; i < 3; ++i) {
        const int shift = 16 - 8 * i;
        // Alpha is above zero here, as uncovered pixels were skipped. With 8 of 16 samples in the
        // dot over a transparent pixel, alpha is 0.5 and the division restores the full dot
        // colour.
        const double value = (channel(pixel, shift) * under + DOT[i] * dot + RING[i] * light) / alpha;
        out |= static_cast<std::uint32_t>(std::lround(std::clamp(value, 0.0, 255.0))) << shift;
      }
      pixel = out;
    }
  }
}

}  // namespace obrin

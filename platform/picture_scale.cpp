#include "platform/picture_scale.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace kv {
namespace {

// The source pixels that one destination pixel covers along an axis, with the share of each.
struct Taps {
  std::vector<int> first;  // per destination pixel: index of its first entry, plus one past the end
  std::vector<int> source;
  std::vector<double> weight;
};

Taps MakeTaps(int source_size, int dest_size) {
  Taps taps;
  taps.first.reserve(static_cast<std::size_t>(dest_size) + 1);
  const double step = static_cast<double>(source_size) / dest_size;
  for (int i = 0; i < dest_size; ++i) {
    taps.first.push_back(static_cast<int>(taps.source.size()));
    const double f0 = i * step, f1 = (i + 1) * step;
    const int j0 = std::min(static_cast<int>(f0), source_size - 1);
    const int j1 = std::clamp(static_cast<int>(std::ceil(f1)), j0 + 1, source_size);
    for (int j = j0; j < j1; ++j) {
      double w = std::min(f1, j + 1.0) - std::max(f0, static_cast<double>(j));
      if (w <= 1e-9 && j > j0) continue;
      taps.source.push_back(j);
      taps.weight.push_back(std::max(w, 1e-9));
    }
  }
  taps.first.push_back(static_cast<int>(taps.source.size()));
  return taps;
}

// The picture's colours, sorted, when there are at most 256 of them.
std::optional<std::vector<std::uint32_t>> FewColours(const Picture& picture) {
  std::vector<std::uint32_t> colours;
  std::uint32_t last = 0;
  bool have_last = false;
  for (std::uint32_t c : picture.pixels) {
    if (have_last && c == last) continue;
    last = c, have_last = true;
    auto at = std::lower_bound(colours.begin(), colours.end(), c);
    if (at != colours.end() && *at == c) continue;
    if (colours.size() == 256) return std::nullopt;
    colours.insert(at, c);
  }
  return colours;
}

// Each pixel's place among the sorted colours.
std::vector<std::uint8_t> ColourIndices(const Picture& picture, const std::vector<std::uint32_t>& colours) {
  std::vector<std::uint8_t> indices(picture.pixels.size());
  std::uint32_t last = colours.front();
  std::uint8_t last_index = 0;
  for (std::size_t i = 0; i < indices.size(); ++i) {
    const std::uint32_t c = picture.pixels[i];
    if (c != last) {
      last = c;
      last_index =
          static_cast<std::uint8_t>(std::lower_bound(colours.begin(), colours.end(), c) - colours.begin());
    }
    indices[i] = last_index;
  }
  return indices;
}

// Scales by area, each destination pixel taking the colour of largest cover.
void ScaleByCover(const Picture& picture, const std::vector<std::uint32_t>& colours, const Taps& xs,
                  const Taps& ys, int out_width, int out_height, std::uint32_t* out, int out_stride) {
  const std::vector<std::uint8_t> indices = ColourIndices(picture, colours);
  std::array<double, 256> cover{};
  std::vector<std::uint8_t> touched;
  for (int y = 0; y < out_height; ++y) {
    for (int x = 0; x < out_width; ++x) {
      touched.clear();
      for (int ty = ys.first[y]; ty < ys.first[y + 1]; ++ty) {
        const std::uint8_t* row =
            &indices[static_cast<std::size_t>(ys.source[ty]) * static_cast<std::size_t>(picture.width)];
        for (int tx = xs.first[x]; tx < xs.first[x + 1]; ++tx) {
          const std::uint8_t i = row[xs.source[tx]];
          if (cover[i] == 0) touched.push_back(i);
          cover[i] += ys.weight[ty] * xs.weight[tx];
        }
      }
      std::uint8_t best = touched.front();
      for (std::uint8_t i : touched) {
        if (cover[i] > cover[best]) best = i;
      }
      for (std::uint8_t i : touched) cover[i] = 0;
      out[static_cast<std::ptrdiff_t>(y) * out_stride + x] = colours[best];
    }
  }
}

void ScaleByAverage(const Picture& picture, const Taps& xs, const Taps& ys, int out_width, int out_height,
                    std::uint32_t* out, int out_stride) {
  for (int y = 0; y < out_height; ++y) {
    for (int x = 0; x < out_width; ++x) {
      double r = 0, g = 0, b = 0, total = 0;
      for (int ty = ys.first[y]; ty < ys.first[y + 1]; ++ty) {
        const std::uint32_t* row =
            &picture
                 .pixels[static_cast<std::size_t>(ys.source[ty]) * static_cast<std::size_t>(picture.width)];
        for (int tx = xs.first[x]; tx < xs.first[x + 1]; ++tx) {
          const std::uint32_t c = row[xs.source[tx]];
          const double w = ys.weight[ty] * xs.weight[tx];
          r += w * (c >> 16), g += w * ((c >> 8) & 0xFF), b += w * (c & 0xFF);
          total += w;
        }
      }
      auto channel = [total](double v) {
        return static_cast<std::uint32_t>(std::clamp(std::lround(v / total), 0L, 255L));
      };
      out[static_cast<std::ptrdiff_t>(y) * out_stride + x] =
          (channel(r) << 16) | (channel(g) << 8) | channel(b);
    }
  }
}

}  // namespace

Picture FitPicture(const Picture& picture, int width, int height, double pixel_aspect,
                   std::uint32_t background) {
  Picture canvas;
  if (width <= 0 || height <= 0) return canvas;
  canvas.width = width;
  canvas.height = height;
  canvas.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), background);
  if (picture.width <= 0 || picture.height <= 0 || !(pixel_aspect > 0) ||
      picture.pixels.size() !=
          static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height)) {
    return canvas;
  }
  // The scale in canvas pixel widths per picture pixel.
  const double scale = std::min(static_cast<double>(width) / picture.width,
                                static_cast<double>(height) * pixel_aspect / picture.height);
  const int fit_width = std::clamp(static_cast<int>(std::lround(picture.width * scale)), 1, width);
  const int fit_height =
      std::clamp(static_cast<int>(std::lround(picture.height * scale / pixel_aspect)), 1, height);
  const Taps xs = MakeTaps(picture.width, fit_width), ys = MakeTaps(picture.height, fit_height);
  std::uint32_t* origin = canvas.pixels.data() +
                          static_cast<std::ptrdiff_t>((height - fit_height) / 2) * width +
                          (width - fit_width) / 2;
  if (auto colours = FewColours(picture)) {
    ScaleByCover(picture, *colours, xs, ys, fit_width, fit_height, origin, width);
  } else {
    ScaleByAverage(picture, xs, ys, fit_width, fit_height, origin, width);
  }
  return canvas;
}

}  // namespace kv

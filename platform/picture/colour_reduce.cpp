/*
 * Reduces a picture to a palette of at most 256 colours plus one palette index for each pixel. The
 * pixels are sorted and counted into one entry per distinct colour; if these fit, they become the
 * palette unchanged, else a median cut groups them into boxes and each box gives its mean colour.
 * Either way each entry ends up holding its palette index, and the pixels are then looked up among
 * the entries in their original order.
 */
#include "platform/picture/colour_reduce.h"

#include <algorithm>
#include <cmath>

namespace kv {
namespace {

struct Entry {
  std::uint32_t colour;
  std::uint64_t count;
  std::uint8_t index = 0;
};

// c is 0 for red, 1 for green and 2 for blue: shifts of 16, 8 and 0.
int Channel(std::uint32_t colour, int c) { return static_cast<int>((colour >> (16 - 8 * c)) & 0xFF); }

struct Box {
  std::size_t begin, end;  // entries [begin, end)
  int channel = 0;         // the widest one
  int extent = 0;          // its spread
  std::uint64_t count = 0;
};

Box MakeBox(const std::vector<Entry>& entries, std::size_t begin, std::size_t end) {
  Box box{begin, end};
  int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
  for (std::size_t i = begin; i < end; ++i) {
    for (int c = 0; c < 3; ++c) {
      lo[c] = std::min(lo[c], Channel(entries[i].colour, c));
      hi[c] = std::max(hi[c], Channel(entries[i].colour, c));
    }
    box.count += entries[i].count;
  }
  for (int c = 0; c < 3; ++c) {
    // The strict comparison lets the earlier channel win a tie, red before green before blue.
    if (hi[c] - lo[c] > box.extent) box.extent = hi[c] - lo[c], box.channel = c;
  }
  return box;
}

std::uint32_t MeanColour(const std::vector<Entry>& entries, const Box& box) {
  double sum[3] = {0, 0, 0};
  for (std::size_t i = box.begin; i < box.end; ++i) {
    for (int c = 0; c < 3; ++c)
      sum[c] += static_cast<double>(entries[i].count) * Channel(entries[i].colour, c);
  }
  std::uint32_t colour = 0;
  for (int c = 0; c < 3; ++c) {
    // Weighted by pixels: three at 10 and one at 20 give 50 / 4 = 12.5, rounded to 13.
    colour = (colour << 8) | static_cast<std::uint32_t>(std::lround(sum[c] / static_cast<double>(box.count)));
  }
  return colour;
}

void MedianCut(std::vector<Entry>& entries, std::size_t max_colours, std::vector<std::uint32_t>& palette) {
  std::vector<Box> boxes{MakeBox(entries, 0, entries.size())};
  while (boxes.size() < max_colours) {
    // Split the box whose widest spread weighs most.
    auto widest = std::max_element(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) {
      return static_cast<double>(a.extent) * static_cast<double>(a.count) <
             static_cast<double>(b.extent) * static_cast<double>(b.count);
    });
    // The top score is zero here, so no box has any spread left to cut; the palette then stays
    // below max_colours.
    if (widest->extent == 0) break;
    Box box = *widest;
    auto first = entries.begin() + static_cast<std::ptrdiff_t>(box.begin);
    auto last = entries.begin() + static_cast<std::ptrdiff_t>(box.end);
    std::sort(first, last, [c = box.channel](const Entry& a, const Entry& b) {
      return Channel(a.colour, c) < Channel(b.colour, c);
    });
    // A spread above zero means at least two entries, so both halves get one. Counts 1, 1, 6 split
    // after the second entry, 5, 1, 1 after the first.
    std::size_t split = box.begin + 1;
    std::uint64_t below = entries[box.begin].count;
    while (split + 1 < box.end && 2 * below < box.count) below += entries[split++].count;
    *widest = MakeBox(entries, box.begin, split);
    // Must follow the write through widest, since growing the vector may invalidate that iterator.
    boxes.push_back(MakeBox(entries, split, box.end));
  }
  for (std::size_t b = 0; b < boxes.size(); ++b) {
    for (std::size_t i = boxes[b].begin; i < boxes[b].end; ++i)
      entries[i].index = static_cast<std::uint8_t>(b);
    palette.push_back(MeanColour(entries, boxes[b]));
  }
}

}  // namespace

IndexedPixels ReduceColours(std::span<const std::uint32_t> pixels, std::size_t max_colours) {
  IndexedPixels out;
  // At least one box is needed, and an index must fit in a byte.
  max_colours = std::clamp<std::size_t>(max_colours, 1, 256);
  std::vector<std::uint32_t> sorted(pixels.begin(), pixels.end());
  std::sort(sorted.begin(), sorted.end());
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < sorted.size();) {
    std::size_t j = i;
    while (j < sorted.size() && sorted[j] == sorted[i]) ++j;
    entries.push_back({sorted[i], j - i});
    i = j;
  }
  if (entries.size() <= max_colours) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      entries[i].index = static_cast<std::uint8_t>(i);
      out.palette.push_back(entries[i].colour);
    }
  } else {
    MedianCut(entries, max_colours, out.palette);
    // The cut left the entries ordered by channel within boxes; the binary search below needs them
    // by colour.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.colour < b.colour; });
  }
  out.indices.reserve(pixels.size());
  for (std::uint32_t p : pixels) {
    auto at = std::lower_bound(entries.begin(), entries.end(), p,
                               [](const Entry& e, std::uint32_t c) { return e.colour < c; });
    out.indices.push_back(at->index);
  }
  return out;
}

}  // namespace kv

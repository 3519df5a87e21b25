#include "platform/picture/picture_scale.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/picture/pcx_lines.h"

namespace kv {
namespace {

// The source pixels that one destination pixel covers along an axis, with the share of each,
// counted exactly: in 1/dest_size of a source pixel, so that a destination pixel covers
// source_size of them.
struct Taps {
  std::vector<int> first;  // per destination pixel: index of its first entry, plus one past the end
  std::vector<int> source;
  std::vector<std::uint32_t> weight;
};

Taps MakeTaps(int source_size, int dest_size) {
  Taps taps;
  taps.first.reserve(static_cast<std::size_t>(dest_size) + 1);
  // Each destination pixel has the source pixels it covers: at most one more than a share of them.
  const std::size_t most = static_cast<std::size_t>(source_size) + static_cast<std::size_t>(dest_size);
  taps.source.reserve(most);
  taps.weight.reserve(most);
  const std::int64_t s = source_size, d = dest_size;
  for (std::int64_t i = 0; i < d; ++i) {
    taps.first.push_back(static_cast<int>(taps.source.size()));
    const std::int64_t f0 = i * s, f1 = (i + 1) * s;
    for (std::int64_t j = f0 / d; j * d < f1; ++j) {
      taps.source.push_back(static_cast<int>(j));
      taps.weight.push_back(static_cast<std::uint32_t>(std::min(f1, (j + 1) * d) - std::max(f0, j * d)));
    }
  }
  taps.first.push_back(static_cast<int>(taps.source.size()));
  return taps;
}

// The colours met so far, each with its number in the order they were met.
class Palette {
 public:
  // The colour's number; nullopt once a 257th colour turns up.
  std::optional<std::uint8_t> IndexOf(std::uint32_t c) {
    if (have_last_ && c == last_) return last_index_;
    return Look(c);
  }
  std::uint32_t Colour(std::uint8_t index) const { return colours_[index]; }

 private:
  std::optional<std::uint8_t> Look(std::uint32_t c) {
    auto at = std::lower_bound(sorted_.begin(), sorted_.end(), c,
                               [](const Entry& e, std::uint32_t colour) { return e.colour < colour; });
    if (at == sorted_.end() || at->colour != c) {
      if (colours_.size() == 256) return std::nullopt;
      at = sorted_.insert(at, Entry{c, static_cast<std::uint8_t>(colours_.size())});
      colours_.push_back(c);
    }
    last_ = c, last_index_ = at->index, have_last_ = true;
    return last_index_;
  }

  struct Entry {
    std::uint32_t colour;
    std::uint8_t index;
  };
  std::vector<Entry> sorted_;
  std::vector<std::uint32_t> colours_;
  std::uint32_t last_ = 0;
  std::uint8_t last_index_ = 0;
  bool have_last_ = false;
};

// Scales by area, each destination pixel taking the colour of largest cover (the first one met
// of those that tie), so that a picture keeps its colours. Runs of one colour along a row are
// counted at once. False, with the output part-written, when the picture has more than 256 colours.
bool ScaleByCover(const Picture& picture, const Taps& xs, const Taps& ys, int out_width, int out_height,
                  std::uint32_t* out, int out_stride) {
  Palette palette;
  std::array<std::uint64_t, 256> cover{};
  std::vector<std::uint8_t> touched;
  auto add = [&](std::uint32_t colour, std::uint64_t amount) {
    const std::optional<std::uint8_t> i = palette.IndexOf(colour);
    if (!i) return false;
    if (cover[*i] == 0) touched.push_back(*i);
    cover[*i] += amount;
    return true;
  };
  const std::uint32_t* const pixels = picture.pixels.data();
  const std::size_t stride = static_cast<std::size_t>(picture.width);
  for (int y = 0; y < out_height; ++y) {
    for (int x = 0; x < out_width; ++x) {
      touched.clear();
      // The taps of one destination pixel are consecutive source pixels.
      const int tx0 = xs.first[x], taps = xs.first[x + 1] - tx0;
      const std::uint32_t* const xw = xs.weight.data() + tx0;
      const std::size_t column = static_cast<std::size_t>(xs.source[static_cast<std::size_t>(tx0)]);
      for (int ty = ys.first[y]; ty < ys.first[y + 1]; ++ty) {
        const std::uint32_t* const row =
            pixels + static_cast<std::size_t>(ys.source[static_cast<std::size_t>(ty)]) * stride + column;
        const std::uint64_t wy = ys.weight[static_cast<std::size_t>(ty)];
        std::uint32_t run_colour = row[0];
        std::uint64_t run = 0;
        for (int k = 0; k < taps; ++k) {
          if (row[k] != run_colour) {
            if (!add(run_colour, wy * run)) return false;
            run_colour = row[k], run = 0;
          }
          run += xw[k];
        }
        if (!add(run_colour, wy * run)) return false;
      }
      std::uint8_t best = touched.front();
      for (std::uint8_t i : touched) {
        if (cover[i] > cover[best]) best = i;
      }
      for (std::uint8_t i : touched) cover[i] = 0;
      out[static_cast<std::ptrdiff_t>(y) * out_stride + x] = palette.Colour(best);
    }
  }
  return true;
}

// Whether the `count` bytes at `p` are all one value: eight at a time where
// there are eight.
bool OneIndex(const std::uint8_t* p, int count) {
  if (count < 8) {
    for (int k = 1; k < count; ++k)
      if (p[k] != p[0]) return false;
    return true;
  }
  const std::uint64_t all = 0x0101010101010101u * p[0];
  std::uint64_t word;
  for (int k = 0; k + 8 <= count; k += 8) {
    std::memcpy(&word, p + k, 8);
    if (word != all) return false;
  }
  std::memcpy(&word, p + count - 8, 8);  // the last eight, over some already seen
  return word == all;
}

// A run of one index along a row of taps, and its share (the taps' weights summed).
struct Run {
  std::uint8_t index;
  std::uint64_t weight;
};

// The taps of one destination pixel along a row: `count` source pixels from
// `first` on, their weights, and the weights summed (prefix[k] is the sum of
// weight[0..k-1], so prefix[count] is the picture's width).
struct TapSpan {
  std::size_t first;
  int count;
  const std::uint32_t* weight;
  const std::uint64_t* prefix;
};

// Rows of taps counted as one: a row's pixels and the sum of the weights of
// it and of the rows after it that are the same.
struct RowGroup {
  const std::uint8_t* row;
  std::uint64_t weight;
};

// Rows of one byte of index a pixel.
struct IndexBytes {
  // The runs of a row over the taps; how many.
  std::size_t Runs(const std::uint8_t* row, const TapSpan& taps, Run* runs) const {
    const std::uint8_t* const p = row + taps.first;
    if (OneIndex(p, taps.count)) {
      runs[0] = {p[0], taps.prefix[taps.count]};
      return 1;
    }
    std::size_t n = 0;
    std::uint8_t run_index = p[0];
    std::uint64_t run = 0;
    for (int k = 0; k < taps.count; ++k) {
      if (p[k] != run_index) {
        runs[n++] = {run_index, run};
        run_index = p[k], run = 0;
      }
      run += taps.weight[k];
    }
    runs[n++] = {run_index, run};
    return n;
  }
  // A destination row's rows (nothing to work out for bytes).
  void Window(std::span<const RowGroup>) {}
  // The one index of the taps of all the rows; -1 where they hold more than one.
  int OneIndexBlock(std::span<const RowGroup> groups, const TapSpan& taps) const {
    const std::uint8_t index = groups.front().row[taps.first];
    for (const RowGroup& g : groups) {
      const std::uint8_t* const p = g.row + taps.first;
      if (p[0] != index || !OneIndex(p, taps.count)) return -1;
    }
    return index;
  }
};

// The most taps a row of planes is read for at once (the bits of one word, less a byte's offset).
constexpr int kMostPlaneTaps = 57;

// The `count` bits (at most 64) from bit `first` on of a bitmap of 64-bit
// words, bit 63 of a word first, at the top of the word.
inline std::uint64_t BitsAt(const std::uint64_t* words, std::size_t first) {
  const std::size_t shift = first % 64;
  const std::uint64_t* const w = words + first / 64;
  return (w[0] << shift) | ((w[1] >> 1) >> (63 - shift));
}

// Rows of `Planes` planes of one bit a pixel (a scan line of a file), each
// plane `bytes_per_line` long and eight bytes to spare after the last: a
// pixel's index is its bits of the planes. The taps (at most kMostPlaneTaps)
// are read eight bytes at a time from each plane.
template <int Planes>
class PlaneBits {
  static_assert(Planes >= 1 && Planes <= 4);

 public:
  explicit PlaneBits(std::size_t bytes_per_line)
      : bytes_per_line_(bytes_per_line),
        words_(bytes_per_line * 8 / 64 + 2),
        all_(Planes * bytes_per_line + 8),
        any_(Planes * bytes_per_line + 8),
        across_(words_, 0),
        along_(words_, 0) {}

  std::size_t Runs(const std::uint8_t* row, const TapSpan& taps, Run* runs) const {
    const std::array<std::uint64_t, 4> bits = Bits(row, taps);
    // Bit 63 - k: tap k and tap k + 1 differ.
    std::uint64_t changes = (bits[0] ^ (bits[0] << 1)) | (bits[1] ^ (bits[1] << 1)) |
                            (bits[2] ^ (bits[2] << 1)) | (bits[3] ^ (bits[3] << 1));
    changes &= Used(taps) << 1;
    std::size_t n = 0;
    int start = 0;
    while (changes != 0) {
      const int last = std::countl_zero(changes);  // the run from `start` ends at tap `last`
      runs[n++] = {IndexAt(bits, start), taps.prefix[last + 1] - taps.prefix[start]};
      changes &= ~(std::uint64_t{1} << (63 - last));
      start = last + 1;
    }
    runs[n++] = {IndexAt(bits, start), taps.prefix[taps.count] - taps.prefix[start]};
    return n;
  }

  // A destination row's rows: per plane, the bits set in all of them and in
  // any; from those, bitmaps of the pixels where the rows differ and of the
  // pixels that differ from the next one in any row.
  void Window(std::span<const RowGroup> groups) {
    const std::size_t size = Planes * bytes_per_line_;
    std::memcpy(all_.data(), groups.front().row, size);
    std::memcpy(any_.data(), groups.front().row, size);
    for (const RowGroup& g : groups.subspan(1)) {
      // Eight bytes at a time, into the bytes to spare after the rows.
      for (std::size_t i = 0; i < size; i += 8) {
        std::uint64_t row, all, any;
        std::memcpy(&row, g.row + i, 8);
        std::memcpy(&all, all_.data() + i, 8);
        std::memcpy(&any, any_.data() + i, 8);
        all &= row, any |= row;
        std::memcpy(all_.data() + i, &all, 8);
        std::memcpy(any_.data() + i, &any, 8);
      }
    }
    std::fill(across_.begin(), across_.end(), 0);
    std::fill(along_.begin(), along_.end(), 0);
    const std::size_t whole = bytes_per_line_ / 8, rest = bytes_per_line_ % 8;
    for (std::size_t p = 0; p < Planes; ++p) {
      const std::uint8_t* const all = all_.data() + p * bytes_per_line_;
      const std::uint8_t* const any = any_.data() + p * bytes_per_line_;
      auto word = [&](const std::uint8_t* bytes, std::size_t i) {
        // Word i of the plane, its first pixel at the top; past the line, 0.
        std::uint64_t w = 0;
        if (i < whole) {
          std::memcpy(&w, bytes + 8 * i, 8);
          if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
        } else if (i == whole) {
          for (std::size_t k = 0; k < rest; ++k) w |= std::uint64_t{bytes[8 * i + k]} << (56 - 8 * k);
        }
        return w;
      };
      std::uint64_t next = word(any, 0);
      for (std::size_t i = 0; i + 1 < words_; ++i) {
        const std::uint64_t a = word(all, i), o = next;
        next = word(any, i + 1);
        across_[i] |= a ^ o;
        along_[i] |= o ^ ((o << 1) | (next >> 63));
      }
    }
  }

  // The one index of the taps of all the rows (those given to Window); -1
  // where they hold more than one.
  int OneIndexBlock(std::span<const RowGroup>, const TapSpan& taps) const {
    const std::uint64_t used = Used(taps);
    if (((BitsAt(across_.data(), taps.first) & used) | (BitsAt(along_.data(), taps.first) & (used << 1))) !=
        0)
      return -1;
    // One index throughout: the first pixel's bits in any row.
    const std::uint8_t* const from = any_.data() + taps.first / 8;
    const unsigned bit = 7 - static_cast<unsigned>(taps.first % 8);
    int index = 0;
#pragma GCC unroll 4
    for (std::size_t p = 0; p < Planes; ++p) index |= ((from[p * bytes_per_line_] >> bit) & 1) << p;
    return index;
  }

 private:
  // The bits of the taps: the top taps.count.
  static std::uint64_t Used(const TapSpan& taps) { return ~std::uint64_t{0} << (64 - taps.count); }
  // Bit 63 - k of word p: plane p's bit of tap k (0 for planes there are not).
  std::array<std::uint64_t, 4> Bits(const std::uint8_t* row, const TapSpan& taps) const {
    const std::uint64_t used = Used(taps);
    const std::uint8_t* const from = row + taps.first / 8;
    const unsigned offset = static_cast<unsigned>(taps.first % 8);
    std::array<std::uint64_t, 4> bits{};
#pragma GCC unroll 4
    for (std::size_t p = 0; p < Planes; ++p) {
      std::uint64_t word;
      std::memcpy(&word, from + p * bytes_per_line_, 8);
      if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
      bits[p] = (word << offset) & used;
    }
    return bits;
  }
  static std::uint8_t IndexAt(const std::array<std::uint64_t, 4>& bits, int k) {
    return static_cast<std::uint8_t>(((bits[0] << k) >> 63) | (((bits[1] << k) >> 62) & 2u) |
                                     (((bits[2] << k) >> 61) & 4u) | (((bits[3] << k) >> 60) & 8u));
  }

  std::size_t bytes_per_line_;
  std::size_t words_;  // of a plane's bitmap, with one to spare
  std::vector<std::uint8_t> all_, any_;
  std::vector<std::uint64_t> across_, along_;
};

// The rows of a picture held as indices.
class IndexRows {
 public:
  explicit IndexRows(const Picture& picture)
      : pixels_(picture.indices.data()),
        stride_(static_cast<std::size_t>(picture.width)),
        same_as_above_(static_cast<std::size_t>(picture.height), 0) {
    // Whether each row is the same as the one above it (as in a picture drawn
    // at half the height and doubled).
    for (std::size_t j = 1; j < same_as_above_.size(); ++j)
      same_as_above_[j] =
          std::memcmp(pixels_ + j * stride_, pixels_ + (j - 1) * stride_, stride_) == 0 ? 1 : 0;
  }
  void Reach(std::size_t) {}
  bool SameAsAbove(std::size_t j) const { return same_as_above_[j] != 0; }
  const std::uint8_t* Row(std::size_t j) const { return pixels_ + j * stride_; }

 private:
  const std::uint8_t* pixels_;
  std::size_t stride_;
  std::vector<std::uint8_t> same_as_above_;
};

// The rows of a picture that keeps its coded scan lines, decoded in order as
// they are reached: the last `window` of them (or a few more) are kept, as
// the file's scan lines (for PlaneBits, `as_planes`) or as indices.
class CodedRows {
 public:
  CodedRows(const Picture& picture, std::size_t window, bool as_planes)
      : layout_(picture.coded.layout),
        decoder_(picture.coded),
        as_planes_(as_planes),
        width_(static_cast<std::size_t>(picture.width)),
        row_size_(as_planes ? layout_.LineBytes() + 8 : width_),
        mask_(std::bit_ceil(std::max<std::size_t>(window, 1)) - 1),
        rows_((mask_ + 1) * row_size_, 0),
        same_(mask_ + 1, 0) {}

  // Rows up to `last` decoded.
  void Reach(std::size_t last) {
    for (; next_ <= last; ++next_) {
      bool same = false;
      const std::span<const std::uint8_t> line = decoder_.Next(same);
      same = next_ > 0 && (same || std::equal(line.begin(), line.end(), previous_.begin()));
      std::uint8_t* const to = Slot(next_);
      if (same) {
        if (mask_ != 0) std::memcpy(to, Slot(next_ - 1), row_size_);
      } else {
        if (as_planes_) {
          std::memcpy(to, line.data(), line.size());
        } else {
          ConvertIndexed(line, layout_, std::span(to, width_));
        }
        previous_.assign(line.begin(), line.end());
      }
      same_[next_ & mask_] = same ? 1 : 0;
    }
  }
  bool SameAsAbove(std::size_t j) const { return same_[j & mask_] != 0; }
  const std::uint8_t* Row(std::size_t j) { return Slot(j); }

 private:
  std::uint8_t* Slot(std::size_t j) { return rows_.data() + (j & mask_) * row_size_; }

  PcxLayout layout_;
  PcxLineDecoder decoder_;
  bool as_planes_;
  std::size_t width_, row_size_, mask_;
  std::vector<std::uint8_t> rows_;
  std::vector<std::uint8_t> same_;
  std::vector<std::uint8_t> previous_;  // the last line decoded
  std::size_t next_ = 0;
};

// As ScaleByCover, for a picture of indices: the indices of one colour count as
// one, standing for the first index of that colour, so that the result is the
// one the picture's colours give. `rows` gives the rows, `kind` reads them.
template <class Rows, class Kind>
void ScaleIndicesByCover(Rows& rows, Kind& kind, const std::vector<std::uint32_t>& palette,
                         std::size_t colours, const Taps& xs, const Taps& ys, int out_width, int out_height,
                         std::uint32_t* out, int out_stride) {
  // same[i]: the first index of index i's colour. Where only the first
  // `colours` indices can be met, among those alone (the first of a colour
  // is never later than the index itself).
  std::array<std::uint8_t, 256> same{};
  if (colours <= 16) {
    for (std::size_t i = 0; i < colours; ++i) {
      std::size_t first = 0;
      while (palette[first] != palette[i]) ++first;
      same[i] = static_cast<std::uint8_t>(first);
    }
  } else {
    std::array<std::pair<std::uint32_t, int>, 256> sorted{};
    for (int i = 0; i < 256; ++i)
      sorted[static_cast<std::size_t>(i)] = {palette[static_cast<std::size_t>(i)], i};
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0, first = 0; i < sorted.size(); ++i) {
      if (sorted[i].first != sorted[first].first) first = i;
      same[static_cast<std::size_t>(sorted[i].second)] = static_cast<std::uint8_t>(sorted[first].second);
    }
  }
  std::array<std::uint64_t, 256> cover{};
  std::array<std::uint8_t, 256> touched{};
  std::size_t touched_count = 0;
  auto add = [&](std::uint8_t index, std::uint64_t amount) {
    const std::uint8_t i = same[index];
    if (cover[i] == 0 && touched_count < touched.size()) touched[touched_count++] = i;
    cover[i] += amount;
  };
  // Each destination pixel's taps along a row, their weights summed as they go.
  std::vector<std::uint64_t> prefix(xs.weight.size() + static_cast<std::size_t>(out_width));
  std::vector<TapSpan> spans(static_cast<std::size_t>(out_width));
  int most_taps = 0;
  for (std::size_t x = 0, at = 0; x < spans.size(); ++x) {
    const int tx0 = xs.first[x], count = xs.first[x + 1] - tx0;
    spans[x] = {static_cast<std::size_t>(xs.source[static_cast<std::size_t>(tx0)]), count,
                xs.weight.data() + tx0, prefix.data() + at};
    prefix[at] = 0;
    for (int k = 0; k < count; ++k)
      prefix[at + static_cast<std::size_t>(k) + 1] =
          prefix[at + static_cast<std::size_t>(k)] + xs.weight[static_cast<std::size_t>(tx0 + k)];
    at += static_cast<std::size_t>(count) + 1;
    most_taps = std::max(most_taps, count);
  }
  // The runs of the last row of taps read.
  std::vector<Run> runs(static_cast<std::size_t>(most_taps));
  // A destination row's rows of taps, those the same as the one above each
  // counted with it.
  std::vector<RowGroup> groups;
  for (int y = 0; y < out_height; ++y) {
    const auto last_row = static_cast<std::size_t>(ys.source[static_cast<std::size_t>(ys.first[y + 1] - 1)]);
    rows.Reach(last_row);
    groups.clear();
    for (int ty = ys.first[y]; ty < ys.first[y + 1]; ++ty) {
      const std::size_t source_row = static_cast<std::size_t>(ys.source[static_cast<std::size_t>(ty)]);
      const std::uint64_t wy = ys.weight[static_cast<std::size_t>(ty)];
      if (ty != ys.first[y] && rows.SameAsAbove(source_row)) {
        groups.back().weight += wy;
      } else {
        groups.push_back({rows.Row(source_row), wy});
      }
    }
    kind.Window(groups);
    for (std::size_t x = 0; x < spans.size(); ++x) {
      const TapSpan& span = spans[x];
      // A block of one index is that index's colour, whatever the weights.
      if (const int one = kind.OneIndexBlock(groups, span); one >= 0) {
        out[static_cast<std::ptrdiff_t>(y) * out_stride + static_cast<std::ptrdiff_t>(x)] =
            palette[static_cast<std::size_t>(one)];
        continue;
      }
      touched_count = 0;
      for (const RowGroup& g : groups) {
        const std::size_t run_count = kind.Runs(g.row, span, runs.data());
        for (std::size_t r = 0; r < run_count; ++r) add(runs[r].index, g.weight * runs[r].weight);
      }
      std::uint8_t best = touched[0];
      for (std::size_t t = 0; t < touched_count; ++t) {
        if (cover[touched[t]] > cover[best]) best = touched[t];
      }
      for (std::size_t t = 0; t < touched_count; ++t) cover[touched[t]] = 0;
      out[static_cast<std::ptrdiff_t>(y) * out_stride + static_cast<std::ptrdiff_t>(x)] = palette[best];
    }
  }
}

void ScaleByAverage(const Picture& picture, const Taps& xs, const Taps& ys, int out_width, int out_height,
                    std::uint32_t* out, int out_stride) {
  for (int y = 0; y < out_height; ++y) {
    for (int x = 0; x < out_width; ++x) {
      std::uint64_t r = 0, g = 0, b = 0, total = 0;
      for (int ty = ys.first[y]; ty < ys.first[y + 1]; ++ty) {
        const std::uint32_t* row =
            &picture
                 .pixels[static_cast<std::size_t>(ys.source[ty]) * static_cast<std::size_t>(picture.width)];
        for (int tx = xs.first[x]; tx < xs.first[x + 1]; ++tx) {
          const std::uint32_t c = row[xs.source[tx]];
          const std::uint64_t w = std::uint64_t{ys.weight[ty]} * xs.weight[tx];
          r += w * (c >> 16), g += w * ((c >> 8) & 0xFF), b += w * (c & 0xFF);
          total += w;
        }
      }
      auto channel = [total](std::uint64_t v) { return static_cast<std::uint32_t>((v + total / 2) / total); };
      out[static_cast<std::ptrdiff_t>(y) * out_stride + x] =
          (channel(r) << 16) | (channel(g) << 8) | channel(b);
    }
  }
}

// ScaleIndicesByCover for a picture that keeps its coded lines: read as planes
// of bits where it has one bit a pixel and few enough taps a pixel.
void FitCoded(const Picture& picture, const Taps& xs, const Taps& ys, int out_width, int out_height,
              std::uint32_t* out, int out_stride) {
  int most_taps = 0, most_rows = 0;
  for (std::size_t x = 0; x + 1 < xs.first.size(); ++x)
    most_taps = std::max(most_taps, xs.first[x + 1] - xs.first[x]);
  for (std::size_t y = 0; y + 1 < ys.first.size(); ++y)
    most_rows = std::max(most_rows, ys.first[y + 1] - ys.first[y]);
  const PcxLayout& layout = picture.coded.layout;
  const bool as_planes = layout.bits == 1 && most_taps <= kMostPlaneTaps;
  CodedRows rows(picture, static_cast<std::size_t>(most_rows), as_planes);
  // The indices its lines can hold.
  const std::size_t colours = std::size_t{1} << std::min(8, layout.bits * layout.planes);
  auto scale = [&](auto kind) {
    ScaleIndicesByCover(rows, kind, picture.palette, colours, xs, ys, out_width, out_height, out, out_stride);
  };
  switch (as_planes ? layout.planes : 0) {
    case 1: scale(PlaneBits<1>(layout.bytes_per_line)); break;
    case 2: scale(PlaneBits<2>(layout.bytes_per_line)); break;
    case 3: scale(PlaneBits<3>(layout.bytes_per_line)); break;
    case 4: scale(PlaneBits<4>(layout.bytes_per_line)); break;
    default: scale(IndexBytes{}); break;
  }
}

// Whether a picture's coded lines are ones the scaling can read: a layout of
// a palette whose scan line holds the picture's width.
bool CodedFits(const Picture& picture) {
  const PcxLayout& layout = picture.coded.layout;
  const bool known = (layout.bits == 1 && layout.planes >= 1 && layout.planes <= 4) ||
                     ((layout.bits == 2 || layout.bits == 4 || layout.bits == 8) && layout.planes == 1);
  return known && layout.bytes_per_line * 8 >=
                      static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(layout.bits);
}

}  // namespace

Picture FitPicture(const Picture& picture, int width, int height, double pixel_aspect,
                   std::uint32_t background) {
  Picture canvas;
  if (width <= 0 || height <= 0) return canvas;
  canvas.width = width;
  canvas.height = height;
  canvas.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), background);
  const std::size_t area = static_cast<std::size_t>(std::max(picture.width, 0)) *
                           static_cast<std::size_t>(std::max(picture.height, 0));
  const bool indexed = picture.Indexed(), coded = picture.Coded();
  const bool consistent = indexed ? picture.indices.size() == area && picture.palette.size() == 256
                          : coded ? picture.palette.size() == 256 && CodedFits(picture)
                                  : picture.pixels.size() == area;
  if (picture.width <= 0 || picture.height <= 0 || !(pixel_aspect > 0) || !consistent) return canvas;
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
  if (indexed) {
    IndexRows rows(picture);
    IndexBytes kind;
    ScaleIndicesByCover(rows, kind, picture.palette, 256, xs, ys, fit_width, fit_height, origin, width);
  } else if (coded) {
    FitCoded(picture, xs, ys, fit_width, fit_height, origin, width);
  } else if (!ScaleByCover(picture, xs, ys, fit_width, fit_height, origin, width)) {
    ScaleByAverage(picture, xs, ys, fit_width, fit_height, origin, width);
  }
  return canvas;
}

}  // namespace kv

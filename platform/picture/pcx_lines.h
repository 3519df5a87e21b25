// A PCX file's scan lines: the run-length code they are stored in, and their
// pixels as palette indices. Used by the decoder and, for a picture that keeps
// its coded lines, wherever the picture is scaled.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/picture/pcx.h"

namespace kv {

// The run-length coded stream: a byte with both top bits set repeats the next
// byte (its low six bits) times; any other byte stands for itself. Runs may go
// on across scan lines and chunks. `Source` gives the coded bytes a piece at a
// time: `std::span<const std::uint8_t> NextChunk()`, empty at their end.
template <class Source>
class RleReader {
 public:
  // `first`: the first chunk, where it is at hand (the others come from `source`).
  explicit RleReader(Source& source, std::span<const std::uint8_t> first = {})
      : source_(source), chunk_(first) {}

  // Fills `out` as far as the data goes; returns how many bytes were filled.
  std::size_t Read(std::span<std::uint8_t> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
      if (run_ > 0) {
        const std::size_t n = std::min<std::size_t>(run_, out.size() - filled);
        std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(filled), n, value_);
        filled += n;
        run_ -= n;
        continue;
      }
      if (at_ == chunk_.size() && !Refill()) break;
      const std::uint8_t b = chunk_[at_++];
      if ((b & 0xC0) != 0xC0) {
        out[filled++] = b;
        continue;
      }
      if (at_ == chunk_.size() && !Refill()) break;  // a run count with nothing to repeat: the data ends
      value_ = chunk_[at_++];
      run_ = b & 0x3Fu;
    }
    return filled;
  }

  // The coded bytes of the current chunk not read yet.
  std::span<const std::uint8_t> Rest() const { return chunk_.subspan(at_); }
  // Whether no run is under way: what follows depends only on Rest() and later chunks.
  bool BetweenRuns() const { return run_ == 0; }
  // Passes over `n` bytes of Rest() (between runs, ending between runs).
  void Skip(std::size_t n) { at_ += n; }

 private:
  bool Refill() {
    chunk_ = source_.NextChunk();
    at_ = 0;
    return !chunk_.empty();
  }

  Source& source_;
  std::span<const std::uint8_t> chunk_;
  std::size_t at_ = 0;
  std::size_t run_ = 0;
  std::uint8_t value_ = 0;
};

// One scan line of a picture of a palette (PcxLayout::Indexed) as colour
// indices, out.size() pixels.
void ConvertIndexed(std::span<const std::uint8_t> line, const PcxLayout& layout, std::span<std::uint8_t> out);

// The scan lines of coded data held in memory (PcxLines), decoded one after
// another, as the decoder reads them: data that ends inside a line leaves the
// rest of it and every later line 0.
class PcxLineDecoder {
 public:
  explicit PcxLineDecoder(const PcxLines& lines);

  // The next scan line (PcxLayout::LineBytes bytes), valid until the next
  // call; `same`: it is the same as the line before it (as far as that could
  // be seen cheaply: a line coded in the same bytes as the one before).
  std::span<const std::uint8_t> Next(bool& same);

 private:
  struct NoMore {  // the data is all in the reader's first chunk
    std::span<const std::uint8_t> NextChunk() { return {}; }
  };
  std::size_t Offset() const { return data_.size() - reader_.Rest().size(); }

  std::span<const std::uint8_t> data_;
  NoMore no_more_;
  RleReader<NoMore> reader_;
  std::vector<std::uint8_t> line_;
  std::span<const std::uint8_t> last_code_;  // the bytes the last line was coded in, when they can be reused
};

}  // namespace kv

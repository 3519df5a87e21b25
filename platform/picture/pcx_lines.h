// A PCX file's scan lines: the run-length code they are stored in, and their
// pixels as palette indices. Used by the decoder and, for a picture that keeps
// its coded lines, wherever the picture is scaled.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

  // Bytes a caller may leave after `out` for Read to write over (see Read).
  static constexpr std::size_t kSpare = 64;

  // Fills `out` as far as the data goes; returns how many bytes were filled
  // (those after them may have been written too, and where `spare`, the
  // kSpare bytes after `out`).
  std::size_t Read(std::span<std::uint8_t> out, bool spare = false) {
    std::size_t filled = 0;
    if (run_ == 0) filled = ReadFast(out, spare);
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

 private:
  static constexpr std::size_t kLongestRun = 63;

  // The fast part of Read, between runs: whole codes of the current chunk
  // while there is room to write any run eight bytes at a time (over bytes
  // that later codes or the caller write again). A run that goes on past
  // `out` is left under way. Returns the bytes filled; the rest is left to Read.
  std::size_t ReadFast(std::span<std::uint8_t> out, bool spare) {
    const std::size_t room = out.size() + (spare ? kSpare : 0);
    if (room < kLongestRun + 8 || chunk_.size() - at_ < 2) return 0;
    std::uint8_t* o = out.data();
    std::uint8_t* const o_end = out.data() + out.size();
    std::uint8_t* const writable_end = out.data() + room - kLongestRun - 8;  // a run starts before it
    const std::uint8_t* in = chunk_.data() + at_;
    const std::uint8_t* const in_last = chunk_.data() + chunk_.size() - 1;  // a run's count must not be last
    std::uint8_t* const o_limit = std::min(o_end, writable_end);
    while (o < o_limit && in < in_last) {
      // A byte for itself is taken as a run of one, so that nothing depends on which it is.
      const std::uint8_t b = *in;
      const bool run = (b & 0xC0) == 0xC0;
      const std::uint8_t value = run ? in[1] : b;
      const std::size_t n = run ? b & 0x3Fu : 1;
      in += run ? 2 : 1;
      const std::uint64_t word = std::uint64_t{0x0101010101010101u} * value;
      for (std::size_t k = 0; k < kLongestRun + 1; k += 8) std::memcpy(o + k, &word, 8);
      if (n > static_cast<std::size_t>(o_end - o)) {  // the run goes on into the next line
        run_ = n - static_cast<std::size_t>(o_end - o);
        value_ = value;
        o = o_end;
        break;
      }
      o += n;
    }
    at_ = static_cast<std::size_t>(in - chunk_.data());
    return static_cast<std::size_t>(o - out.data());
  }

 public:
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
  std::vector<std::uint8_t> buffer_;  // the line and the bytes the reader may write after it
  std::span<std::uint8_t> line_;
  std::span<const std::uint8_t> last_code_;  // the bytes the last line was coded in, when they can be reused
};

}  // namespace kv

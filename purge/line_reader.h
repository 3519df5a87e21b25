// Lines read from a descriptor with bounded memory: a line ends at LF, its
// data at the first CR or LF, and only its first columns are kept.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kv {

class LineReader {
 public:
  explicit LineReader(int fd, std::size_t buffer_size = 64 * 1024) : fd_(fd), buffer_(buffer_size) {}

  enum class Result { kLine, kEnd, kError };

  // Reads the next line and gives its first `width` characters of data,
  // padded with blanks to `width`. The rest of the line is passed over
  // however long it is. The last line counts even without its LF. kEnd
  // when no byte is left (and from then on); kError when a read fails.
  Result Next(std::size_t width, std::string& head);

  // The errno of the failing read after kError.
  int error() const { return error_; }

 private:
  bool Fill();

  int fd_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;
  int error_ = 0;
};

}  // namespace kv

/*
 * Cuts a byte stream into lines, with pos_ and end_ marking the unread part of the buffer between
 * calls. A line may span several fills, so its state is carried from chunk to chunk until an LF or
 * the end of input. Both end of input and an error are final.
 */
#include "purge/line_reader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kv {

bool LineReader::Fill() {
  if (at_end_ || error_ != 0) return false;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
    if (n > 0) {
      pos_ = 0;
      end_ = static_cast<std::size_t>(n);
      return true;
    }
    if (n == 0) {
      at_end_ = true;
      return false;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A descriptor left non-blocking by whoever started us: wait for input.
      pollfd p{fd_, POLLIN, 0};
      // Goes back to read once poll returns or a signal interrupts it; otherwise poll's own errno
      // is the one recorded.
      if (::poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
    }
    error_ = errno;
    return false;
  }
}

LineReader::Result LineReader::Next(std::size_t width, std::string& head) {
  head.clear();
  bool any = false;
  bool data_ended = false;
  for (;;) {
    if (pos_ == end_ && !Fill()) {
      // An error in mid-line gives kError, not the part already gathered.
      if (error_ != 0) return Result::kError;
      if (!any) return Result::kEnd;
      break;
    }
    any = true;
    const char* start = buffer_.data() + pos_;
    const std::size_t avail = end_ - pos_;
    const char* lf = static_cast<const char*>(std::memchr(start, '\n', avail));
    const std::size_t run = lf != nullptr ? static_cast<std::size_t>(lf - start) : avail;
    if (!data_ended && head.size() < width) {
      const char* cr = static_cast<const char*>(std::memchr(start, '\r', run));
      const std::size_t data = cr != nullptr ? static_cast<std::size_t>(cr - start) : run;
      head.append(start, std::min(data, width - head.size()));
      // Remembered across fills: once a CR is seen, bytes in later chunks are skipped up to the
      // LF.
      data_ended = cr != nullptr;
    }
    if (lf != nullptr) {
      pos_ += run + 1;
      break;
    }
    pos_ = end_;
  }
  // Only ever pads, since no more than `width` characters were appended.
  head.resize(width, ' ');
  return Result::kLine;
}

}  // namespace kv

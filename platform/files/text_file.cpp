#include "platform/files/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/base/ascii.h"
#include "platform/base/cp437.h"
#include "platform/base/fixed_text.h"
#include "platform/base/utf8.h"

namespace kv {
namespace {

constexpr std::size_t kSmallBuffer = 4 * 1024;
constexpr std::size_t kQuickScanBuffer = 256 * 1024;
constexpr unsigned char kCtrlZ = 0x1A;
constexpr char32_t kByteOrderMark = 0xFEFF;
constexpr std::uint64_t kLongLineStep = 1 << 20;

// Byte-wise UTF-8 check carried across buffer boundaries.
class Utf8Check {
 public:
  // Feeds bytes; answers false once the text cannot be UTF-8.
  bool Feed(const unsigned char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      if (need_ == 0) {
        // Plain ASCII eight bytes at a time.
        while (i + 8 <= n) {
          std::uint64_t word = 0;
          std::memcpy(&word, p + i, 8);
          if ((word & 0x8080808080808080ull) != 0) break;
          i += 8;
        }
        if (i == n) break;
      }
      unsigned char b = p[i];
      if (need_ == 0) {
        if (b < 0x80) continue;
        non_ascii_ = true;
        Utf8Lead lead = Utf8LeadOf(b);
        if (lead.length == 0) return false;
        need_ = lead.length - 1;
        low_ = lead.low;
        high_ = lead.high;
      } else {
        if (b < low_ || b > high_) return false;
        --need_;
        low_ = 0x80;
        high_ = 0xBF;
      }
    }
    return true;
  }
  bool Complete() const { return need_ == 0; }
  bool NonAscii() const { return non_ascii_; }

 private:
  int need_ = 0;
  unsigned char low_ = 0x80;
  unsigned char high_ = 0xBF;
  bool non_ascii_ = false;
};

// UTF-8 when everything before the first Ctrl-Z is valid UTF-8 and holds at
// least one non-ASCII character.
TextEncoding DetectEncoding(int fd, off_t offset, std::vector<char>& scratch) {
  Utf8Check check;
  for (;;) {
    ssize_t n = ::pread(fd, scratch.data(), scratch.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    auto* bytes = reinterpret_cast<const unsigned char*>(scratch.data());
    auto length = static_cast<std::size_t>(n);
    const void* stop = std::memchr(bytes, kCtrlZ, length);
    if (stop != nullptr) length = static_cast<std::size_t>(static_cast<const unsigned char*>(stop) - bytes);
    if (!check.Feed(bytes, length)) return TextEncoding::kCp437;
    if (stop != nullptr) break;
    offset += n;
  }
  return check.Complete() && check.NonAscii() ? TextEncoding::kUtf8 : TextEncoding::kCp437;
}

std::uint32_t Clamp32(std::uint64_t value) {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

// Bytes that end a run of plain characters: line ends, tab, Ctrl-Z, and in
// UTF-8 text the bytes of multi-byte sequences.
struct SpecialBytes {
  std::array<bool, 256> cp437{};
  std::array<bool, 256> utf8{};
  constexpr SpecialBytes() {
    for (std::size_t b : {std::size_t{'\n'}, std::size_t{'\r'}, std::size_t{'\t'}, std::size_t{kCtrlZ}}) {
      cp437[b] = utf8[b] = true;
    }
    for (std::size_t b = 0x80; b < 256; ++b) utf8[b] = true;
  }
};
constexpr SpecialBytes kSpecial;

// Whether the 32 bytes at `at` are all printable ASCII (0x20-0x7F), in
// vectors of 16 where the machine has them.
using Bytes16 = unsigned char __attribute__((vector_size(16)));
bool Plain32(const unsigned char* at) {
  Bytes16 a, b;
  std::memcpy(&a, at, 16);
  std::memcpy(&b, at + 16, 16);
  const auto odd = ((a - 0x20) > 0x5F) | ((b - 0x20) > 0x5F);
  std::uint64_t halves[2];
  std::memcpy(halves, &odd, sizeof halves);
  return (halves[0] | halves[1]) == 0;
}

// The end of the run of plain bytes from p: eight at a time while none of
// them is a control byte or past 0x7F (the only bytes that may be special).
const unsigned char* PlainRunEnd(const unsigned char* p, const unsigned char* end,
                                 const std::array<bool, 256>& special) {
  constexpr std::uint64_t kSpaces = 0x2020202020202020ull, kHighBits = 0x8080808080808080ull;
  while (end - p >= 32 && Plain32(p)) p += 32;
  while (p < end) {
    if (end - p >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, p, 8);
      if ((((word - kSpaces) | word) & kHighBits) == 0) {
        p += 8;
        continue;
      }
    }
    const unsigned char* stop = end - p >= 8 ? p + 8 : end;
    while (p < stop && !special[*p]) ++p;
    if (p < stop) break;
  }
  return p;
}

char GlyphOf(char32_t cp) {
  int byte = UnicodeToCp437(cp);
  return byte < 0 ? '?' : static_cast<char>(byte);
}

}  // namespace

TextFile::TextFile() : record_(kRecordLength, ' '), wanted_capacity_(kSmallBuffer) {}

const std::string& TextFile::FileLine() const {
  if (!record_made_) {
    std::memcpy(record_.data(), line_data_, line_used_);
    std::memset(record_.data() + line_used_, ' ', kRecordLength - line_used_);
    record_made_ = true;
  }
  return record_;
}

bool TextFile::OpenTextFile(const std::filesystem::path& dir, std::string_view name, int access_code,
                            PendingError& error) {
  CloseTextFile();
  name_ = std::string(name);
  const int access = access_code & 0x07;
  const int sharing = (access_code >> 4) & 0x07;
  if (access > 2 || sharing > 4 || (access_code & 0x08) != 0 || access_code < 0 || access_code > 0xFF) {
    error.Set(DosError::kInvalidAccessCode, name_);
    return false;
  }
  OpenedFile opened = OpenExistingFile(dir, name, access == 0 ? OpenMode::kRead : OpenMode::kReadWrite);
  if (opened.error != DosError::kNone) {
    error.Set(opened.error, name_);
    return false;
  }
  struct stat st {};
  if (::fstat(opened.handle.get(), &st) != 0) {
    error.SetFromErrno(errno, name_);
    return false;
  }
  handle_ = std::move(opened.handle);
  size_ = static_cast<std::uint64_t>(st.st_size);
  KeepLine();
  buffer_.assign(wanted_capacity_, '\0');
  // The encoding is decided at the first byte that is not ASCII: a plain
  // ASCII file is never read twice.
  encoding_ = TextEncoding::kCp437;
  encoding_decided_ = false;
  ResetReading();
  error.Clear();
  return true;
}

void TextFile::ResetReading() {
  begin_ = end_ = 0;
  consumed_ = 0;
  byte_count_ = Clamp32(size_);
  line_position_ = 0;
  at_end_of_data_ = read_error_ = ctrl_z_seen_ = false;
}

std::string TextFile::SendFileOption(std::string_view option) {
  const std::string text = AsciiUpper(Trim(option));
  if (text == "QUICKSCAN=ON" || text == "QUICKSCAN=OFF") {
    quick_scan_ = text == "QUICKSCAN=ON";
    wanted_capacity_ = quick_scan_ ? kQuickScanBuffer : kSmallBuffer;
    if (IsOpen()) {
      if (quick_scan_) ::posix_fadvise(handle_.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
      // Keep the bytes not yet read; the size changes at once or, when
      // shrinking below them, at the next refill.
      if (buffer_.size() < wanted_capacity_) {
        KeepLine();
        buffer_.resize(wanted_capacity_);
      }
    }
    return quick_scan_ ? "QUICKSCAN=ON" : "QUICKSCAN=OFF";
  }
  return {};
}

bool TextFile::RewindTextFile(PendingError& error) {
  if (!IsOpen()) {
    error.Set(DosError::kInvalidHandle, name_);
    return false;
  }
  if (::lseek(handle_.get(), 0, SEEK_SET) != 0) {
    error.Set(DosError::kSeekError, name_);
    return false;
  }
  struct stat st {};
  if (::fstat(handle_.get(), &st) == 0) size_ = static_cast<std::uint64_t>(st.st_size);
  ResetReading();
  error.Clear();
  return true;
}

void TextFile::KeepLine() {
  if (line_data_ == lines_[shown_].data()) return;
  std::memcpy(lines_[shown_].data(), line_data_, line_used_);
  line_data_ = lines_[shown_].data();
}

bool TextFile::Fill() {
  if (at_end_of_data_) return false;
  KeepLine();
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, Available());
    end_ -= begin_;
    begin_ = 0;
  }
  if (buffer_.size() != wanted_capacity_ && end_ <= wanted_capacity_) buffer_.resize(wanted_capacity_);
  for (;;) {
    ssize_t n = ::read(handle_.get(), buffer_.data() + end_, buffer_.size() - end_);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      at_end_of_data_ = true;
      read_error_ = n < 0;
      return false;
    }
    end_ += static_cast<std::size_t>(n);
    return true;
  }
}

void TextFile::ShowLine(const char* data, std::size_t used, std::uint64_t start) {
  line_data_ = data;
  line_used_ = used;
  record_made_ = false;
  byte_count_ = Clamp32(consumed_ - start);
  line_position_ = static_cast<std::int32_t>(std::min<std::uint64_t>(
      start + 1, static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())));
}

bool TextFile::ReadNextLine(PendingError& error) {
  if (!IsOpen()) {
    error.Set(DosError::kInvalidHandle, name_);
    return false;
  }
  bool utf8 = encoding_ == TextEncoding::kUtf8;
  // Undecided, the bytes past ASCII stop the plain runs, as in UTF-8.
  const std::array<bool, 256>* special = (utf8 || !encoding_decided_) ? &kSpecial.utf8 : &kSpecial.cp437;
  const std::uint64_t start = consumed_;
  std::size_t column = 0;  // columns of the line so far, those past 255 included
  bool any = false;
  std::array<char, kRecordLength>& line = lines_[1 - shown_];
  auto put = [&](char c) {
    if (column < kRecordLength) line[column] = c;
    ++column;
  };
  std::uint64_t next_check = start + kLongLineStep;
  while (!ctrl_z_seen_) {
    if (consumed_ >= next_check) {
      next_check = consumed_ + kLongLineStep;
      if (keep_reading_ && !keep_reading_()) break;
    }
    if (Available() == 0 && !Fill()) break;
    auto* bytes = reinterpret_cast<const unsigned char*>(buffer_.data());
    // A run of plain characters first.
    const unsigned char* run = bytes + begin_;
    // A run ends at the next check.
    const unsigned char* run_end =
        bytes + begin_ + std::min<std::uint64_t>(Available(), next_check - consumed_);
    const unsigned char* p = PlainRunEnd(run, run_end, *special);
    // A whole line of plain characters is taken where it stands.
    if (column == 0 && p < run_end && static_cast<std::size_t>(p - run) <= kRecordLength) {
      const std::size_t end = *p == '\n' ? 1 : (*p == '\r' && p + 1 < run_end && p[1] == '\n') ? 2 : 0;
      if (end != 0) {
        const auto n = static_cast<std::size_t>(p - run);
        Consume(n + end);
        ShowLine(reinterpret_cast<const char*>(run), n, start);
        error.Clear();
        return true;
      }
    }
    if (p != run) {
      const auto n = static_cast<std::size_t>(p - run);
      if (column < kRecordLength) std::memcpy(line.data() + column, run, std::min(n, kRecordLength - column));
      column += n;
      any = true;
      Consume(n);
      continue;
    }
    const unsigned char b = *p;
    if (b >= 0x80 && !encoding_decided_) {
      Decide();
      utf8 = encoding_ == TextEncoding::kUtf8;
      special = utf8 ? &kSpecial.utf8 : &kSpecial.cp437;
      continue;
    }
    if (b == kCtrlZ) {
      ctrl_z_seen_ = true;
      break;
    }
    any = true;
    if (b == '\n') {
      Consume(1);
      break;
    }
    if (b == '\r') {
      if (Available() < 2) {
        Fill();
        bytes = reinterpret_cast<const unsigned char*>(buffer_.data());
      }
      if (Available() >= 2 && bytes[begin_ + 1] == '\n') {
        Consume(2);
        break;
      }
      put('\r');
      Consume(1);
    } else if (b == '\t') {
      const std::size_t next = (column / 8 + 1) * 8;
      while (column < next) put(' ');
      Consume(1);
    } else if (b < 0x80 || !utf8) {
      put(static_cast<char>(b));
      Consume(1);
    } else {
      if (Available() < 4) {
        Fill();
        bytes = reinterpret_cast<const unsigned char*>(buffer_.data());
      }
      char32_t cp = 0;
      int length = DecodeUtf8(bytes + begin_, Available(), cp);
      if (length == 0) {
        put('?');
        length = 1;
      } else if (!(cp == kByteOrderMark && consumed_ == 0)) {
        put(GlyphOf(cp));
      }
      Consume(static_cast<std::size_t>(length));
    }
  }
  if (!any) {
    error.Set(read_error_ ? DosError::kReadFault : DosError::kHandleEof, name_);
    return false;
  }
  shown_ = 1 - shown_;
  ShowLine(lines_[shown_].data(), std::min(column, kRecordLength), start);
  error.Clear();
  return true;
}

void TextFile::Decide() {
  if (encoding_decided_ || !IsOpen()) return;
  // Everything before the next unread byte was ASCII: the rest decides.
  std::vector<char> scratch(kQuickScanBuffer);
  encoding_ = ctrl_z_seen_ ? TextEncoding::kCp437
                           : DetectEncoding(handle_.get(), static_cast<off_t>(consumed_), scratch);
  encoding_decided_ = true;
}

TextEncoding TextFile::Encoding() {
  Decide();
  return encoding_;
}

void TextFile::CloseTextFile() {
  KeepLine();
  handle_.reset();
  buffer_.clear();
  buffer_.shrink_to_fit();
  size_ = 0;
  ResetReading();
  encoding_ = TextEncoding::kCp437;
  encoding_decided_ = false;
}

}  // namespace kv

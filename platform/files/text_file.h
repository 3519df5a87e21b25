// Text files read line by line into a 255-character record, the way a DOS
// program's text reader works: LF or CR LF ends a line, tabs expand to the
// next multiple of 8 columns, Ctrl-Z ends the file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/dos_error.h"
#include "platform/base/text_encoding.h"
#include "platform/files/dos_file.h"

namespace kv {

class TextFile {
 public:
  static constexpr std::size_t kRecordLength = 255;

  TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Opens the file `name` (a DOS name, resolved in `dir`) with a DOS access
  // code: the low three bits 0 read, 1 write, 2 read and write (a read-only
  // file then fails with error 5), bits 4-6 the sharing mode (accepted,
  // there is no sharing on the host). Any other code fails with error 12.
  // Decides the encoding: UTF-8 when the text before any Ctrl-Z is valid
  // UTF-8 holding non-ASCII characters, else code page 437.
  bool OpenTextFile(const std::filesystem::path& dir, std::string_view name, int access_code,
                    PendingError& error);

  // Before the first read after opening or rewinding: the file's size. After
  // a successful read: the bytes the line took, with whichever line end
  // stood there (a last line without one counts its characters only). A
  // failing read leaves it as it was.
  std::uint32_t FileByteCount() const { return byte_count_; }

  // "QUICKSCAN=ON" switches to large sequential reads, "QUICKSCAN=OFF" back
  // to small ones; the answer is the setting in force ("QUICKSCAN=ON" or
  // "QUICKSCAN=OFF"). Any other option is ignored and answered blank.
  std::string SendFileOption(std::string_view option);

  // The next read starts at the first byte of the file.
  bool RewindTextFile(PendingError& error);

  // Reads the next line into FileLine: the characters up to the line end (LF
  // or CR LF; a CR not followed by LF is an ordinary character), tabs
  // expanded, kept up to 255 columns and padded with blanks; the rest of a
  // longer line is skipped up to its line end. When no line is left (end of
  // file, Ctrl-Z, a read error) the error is set (38, or 30 for a read
  // error) and FileLine is not changed.
  bool ReadNextLine(PendingError& error);

  // Asked while a line longer than 1 MiB is being read, after each MiB of it:
  // answering false ends the line there (FileByteCount then counts the
  // bytes taken so far, and the next read starts after them). Empty: never asked.
  void SetLongLineCheck(std::function<bool()> keep_reading) { keep_reading_ = std::move(keep_reading); }

  // Position of the first byte of the line just read, the file's first byte
  // being 1; 0 before the first read.
  std::int32_t LinePosition() const { return line_position_; }

  void CloseTextFile();

  bool IsOpen() const { return handle_.valid(); }
  // The line padded to 255 characters (made when asked for: a caller keeping
  // the reference asks again after the next read).
  const std::string& FileLine() const;
  // FileLine without the blanks that pad it (those the line itself ends in may remain).
  std::string_view FileLineText() const { return {line_data_, line_used_}; }
  // The file's encoding (decided from the rest of the file if not yet).
  TextEncoding Encoding();

 private:
  void ResetReading();
  // The line last read is kept in lines_[shown_], not in buffer_.
  void KeepLine();
  bool Fill();
  std::size_t Available() const { return end_ - begin_; }
  // Takes the next `n` bytes of the buffer as read.
  void Consume(std::size_t n) {
    begin_ += n;
    consumed_ += n;
  }
  // Makes `used` characters at `data` the current line, the one that began at file byte `start`.
  void ShowLine(const char* data, std::size_t used, std::uint64_t start);

  FileHandle handle_;
  std::string name_;
  // The line last read, and the one being read (kept only when the read succeeds).
  std::array<std::array<char, kRecordLength>, 2> lines_{};
  std::size_t shown_ = 0;  // which of lines_ holds the line last read
  // The line last read: in lines_[shown_], or where it stands in buffer_
  // when it needed no change (copied to lines_[shown_] before buffer_ changes).
  const char* line_data_ = lines_[0].data();
  std::size_t line_used_ = 0;  // its characters
  mutable std::string record_;
  mutable bool record_made_ = true;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;  // next unread byte in buffer_
  std::size_t end_ = 0;    // end of the bytes read into buffer_
  std::size_t wanted_capacity_;
  std::uint64_t consumed_ = 0;  // bytes of the file taken by lines so far
  std::uint64_t size_ = 0;
  std::uint32_t byte_count_ = 0;
  std::int32_t line_position_ = 0;
  bool at_end_of_data_ = false;  // the descriptor has nothing more
  bool read_error_ = false;
  bool ctrl_z_seen_ = false;
  bool quick_scan_ = false;
  TextEncoding encoding_ = TextEncoding::kCp437;
  bool encoding_decided_ = false;
  std::function<bool()> keep_reading_;

  // Decides the encoding from the next unread byte on.
  void Decide();
};

}  // namespace kv

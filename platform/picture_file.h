// Picture files for a rectangle of text cells (the logo): opened the way a
// DOS program opens a file, decoded as PCX and made no larger than the
// rectangle can show, so that neither a hostile file nor a huge declared
// size costs more than the rectangle's worth of memory.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/pcx.h"

namespace kv {

// Pixels a cell may show at most: enough for the largest cells terminals report.
inline constexpr int kPictureCellWidth = 32;
inline constexpr int kPictureCellHeight = 64;

class PictureFile {
 public:
  // The picture of the PCX file named `dos_name` in `dir`, for `columns` x
  // `rows` cells: reduced while it is decoded to at most kPictureCellWidth x
  // kPictureCellHeight pixels a cell. Only an existing plain file is read
  // (never a directory, FIFO, device or link), and only as far as its header
  // needs. Null, with `why` set where given, when there is no picture.
  // The picture last loaded comes back without reading the file again while
  // it is still in use and the file is the same, unchanged.
  std::shared_ptr<const Picture> Load(const std::filesystem::path& dir, std::string_view dos_name,
                                      int columns, int rows, std::string* why = nullptr);

 private:
  struct Stamp {
    std::string host_name;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    long long modified_ns = -1;
    int columns = 0, rows = 0;
    bool operator==(const Stamp&) const = default;
  };
  Stamp last_;
  std::weak_ptr<const Picture> picture_;
};

}  // namespace kv

// Picture files for a rectangle of text cells (the logo): opened the way a
// DOS program opens a file, decoded as PCX and made no larger than the
// rectangle can show, so that neither a hostile file nor a huge declared
// size costs more than the rectangle's worth of memory.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/dos_error.h"
#include "platform/picture/pcx.h"

namespace kv {

// Pixels a cell may show at most: enough for the largest cells terminals report.
inline constexpr int kPictureCellWidth = 32;
inline constexpr int kPictureCellHeight = 64;

// What loading a picture file gave: the picture, or why there is none.
struct PictureLoad {
  std::shared_ptr<const Picture> picture;
  DosError open_error = DosError::kNone;  // the file could not be opened
  std::string why;                        // when there is no picture
};

// The picture of the PCX file named `dos_name` in `dir`, for `columns` x
// `rows` cells: reduced while it is decoded to at most kPictureCellWidth x
// kPictureCellHeight pixels a cell, and kept where it has a palette as its
// coded data where that needs no reduction and is smaller than its indices,
// else as indices (a byte a pixel). Only an existing plain file is read
// (never a directory, FIFO, device or link), and only as far as its header
// needs.
PictureLoad LoadPictureFile(const std::filesystem::path& dir, std::string_view dos_name, int columns,
                            int rows);

}  // namespace kv

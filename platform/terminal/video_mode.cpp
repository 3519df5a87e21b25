#include "platform/terminal/video_mode.h"

#include <algorithm>

namespace kv {

void VideoMode::SetStartSize(int rows, int columns) {
  start_rows_ = asked_rows_ = rows;
  start_columns_ = asked_columns_ = columns;
}

bool VideoMode::NextSizeRequest(int screen_rows, int& rows, int& columns) {
  rows = std::max(screen_rows, start_rows_);
  columns = std::max(80, start_columns_);
  if (rows == asked_rows_ && columns == asked_columns_) return false;
  asked_rows_ = rows, asked_columns_ = columns;
  return true;
}

}  // namespace kv

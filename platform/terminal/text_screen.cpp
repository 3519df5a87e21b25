#include "platform/terminal/text_screen.h"

#include <algorithm>

namespace kv {

TextScreen::TextScreen(int rows, int columns)
    : rows_(rows), columns_(columns), cells_(static_cast<std::size_t>(rows * columns)) {}

void TextScreen::Resize(int rows, int columns) {
  if (rows == rows_ && columns == columns_) return;
  std::vector<Cell> next(static_cast<std::size_t>(rows * columns));
  for (int r = 1; r <= std::min(rows, rows_); ++r) {
    for (int c = 1; c <= std::min(columns, columns_); ++c) {
      next[static_cast<std::size_t>((r - 1) * columns + (c - 1))] = cells_[Index(r, c)];
    }
  }
  rows_ = rows;
  columns_ = columns;
  cells_ = std::move(next);
  ++version_;
}

Cell TextScreen::At(int row, int column) const {
  return Inside(row, column) ? cells_[Index(row, column)] : Cell{};
}

void TextScreen::Put(int row, int column, Cell cell) {
  if (!Inside(row, column)) return;
  cells_[Index(row, column)] = cell;
  ++version_;
}

void TextScreen::Write(int row, int column, const char* text, int length, std::uint8_t attr) {
  for (int i = 0; i < length; ++i) Put(row, column + i, static_cast<std::uint8_t>(text[i]), attr);
}

void TextScreen::Fill(const Rect& rect, Cell cell) {
  for (int r = rect.row; r <= rect.Bottom(); ++r) {
    for (int c = rect.column; c <= rect.Right(); ++c) Put(r, c, cell);
  }
}

void TextScreen::FillAttribute(const Rect& rect, std::uint8_t attr) {
  for (int r = rect.row; r <= rect.Bottom(); ++r) {
    for (int c = rect.column; c <= rect.Right(); ++c) {
      if (Inside(r, c)) Put(r, c, Cell{cells_[Index(r, c)].ch, attr});
    }
  }
}

std::vector<Cell> TextScreen::Save(const Rect& rect) const {
  std::vector<Cell> out;
  if (rect.rows <= 0 || rect.columns <= 0) return out;
  // Blanks where the rectangle is off the screen; each row's part on it copied at once.
  out.assign(static_cast<std::size_t>(rect.rows) * static_cast<std::size_t>(rect.columns), Cell{});
  const int first = std::max(rect.column, 1), last = std::min(rect.Right(), columns_);
  if (first > last) return out;
  for (int r = std::max(rect.row, 1); r <= std::min(rect.Bottom(), rows_); ++r) {
    const auto from = cells_.begin() + static_cast<std::ptrdiff_t>(Index(r, first));
    std::copy(from, from + (last - first + 1),
              out.begin() + static_cast<std::ptrdiff_t>(r - rect.row) * rect.columns + (first - rect.column));
  }
  return out;
}

void TextScreen::Restore(const Rect& rect, const std::vector<Cell>& cells) {
  std::size_t i = 0;
  for (int r = rect.row; r <= rect.Bottom(); ++r) {
    for (int c = rect.column; c <= rect.Right() && i < cells.size(); ++c) Put(r, c, cells[i++]);
  }
}

}  // namespace kv

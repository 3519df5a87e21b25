// The virtual PC text screen: cells of (code page 437 character, attribute),
// 80 columns by 25 or 50 rows. Rows and columns are 1-based, as on the PC.
#pragma once

#include <cstdint>
#include <vector>

namespace kv {

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

// A rectangle of cells: top-left corner and size.
struct Rect {
  int row = 1;
  int column = 1;
  int rows = 0;
  int columns = 0;
  int Bottom() const { return row + rows - 1; }
  int Right() const { return column + columns - 1; }
  bool Contains(int r, int c) const { return r >= row && r <= Bottom() && c >= column && c <= Right(); }
  bool operator==(const Rect&) const = default;
};

class TextScreen {
 public:
  static constexpr int kColumns = 80;

  explicit TextScreen(int rows = 25, int columns = kColumns);

  int Rows() const { return rows_; }
  int Columns() const { return columns_; }
  // Changes the number of rows; rows kept keep their cells, new rows are blank (attribute 7).
  void Resize(int rows, int columns = kColumns);

  // Cell access; positions outside the screen read as a blank and are not written.
  Cell At(int row, int column) const;
  void Put(int row, int column, Cell cell);
  void Put(int row, int column, std::uint8_t ch, std::uint8_t attr) { Put(row, column, Cell{ch, attr}); }
  // Writes the characters of `text` from (row, column) in one attribute, clipped at the right edge.
  void Write(int row, int column, const char* text, int length, std::uint8_t attr);
  void Fill(const Rect& rect, Cell cell);
  // Changes only the attributes in `rect`.
  void FillAttribute(const Rect& rect, std::uint8_t attr);

  // Copies of a rectangle (clipped to the screen), and their restoring.
  std::vector<Cell> Save(const Rect& rect) const;
  void Restore(const Rect& rect, const std::vector<Cell>& cells);

  // Bumped by every change: a renderer compares it to skip unchanged frames.
  std::uint64_t Version() const { return version_; }
  const std::vector<Cell>& Cells() const { return cells_; }

 private:
  bool Inside(int row, int column) const {
    return row >= 1 && row <= rows_ && column >= 1 && column <= columns_;
  }
  std::size_t Index(int row, int column) const {
    return static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns_) +
           static_cast<std::size_t>(column - 1);
  }

  int rows_;
  int columns_;
  std::vector<Cell> cells_;
  std::uint64_t version_ = 0;
};

}  // namespace kv

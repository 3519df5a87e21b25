// A small model of an xterm-compatible terminal: enough of its control
// sequences to replay what our programs write and read back the cells.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/colour.h"

namespace kv::test {

struct VtCell {
  char32_t ch = U' ';
  Pen pen;
  bool operator==(const VtCell&) const = default;
};

class VtModel {
 public:
  VtModel(int rows, int columns)
      : rows_(rows), columns_(columns), cells_(static_cast<std::size_t>(rows * columns)), bottom_(rows) {}

  const VtCell& At(int row, int column) const { return cells_[Index(row, column)]; }
  int CursorRow() const { return row_; }
  int CursorColumn() const { return column_; }
  bool AlternateScreen() const { return alternate_; }
  bool CursorVisible() const { return cursor_visible_; }
  // A terminal without back-colour erase (GNU screen) erases in the default colours.
  void SetBackColourErase(bool on) { bce_ = on; }
  // A cell cleared by the terminal of its own accord (konsole beside a sixel):
  // a blank in its default colours, the pen and cursor untouched.
  void Clear(int row, int column) { cells_[Index(row, column)] = VtCell{}; }
  // How often the cursor was saved (ESC 7) and restored (ESC 8).
  int Saves() const { return saves_; }
  int Restores() const { return restores_; }
  // Sequences the model does not know, for tests that want none.
  const std::vector<std::string>& Unknown() const { return unknown_; }

  void Feed(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
      auto b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1b) {
        i = Escape(bytes, i);
      } else if (b == '\r') {
        column_ = 1, ++i;
      } else if (b == '\n') {
        LineFeed(), ++i;
      } else if (b == '\b') {
        if (column_ > 1) --column_;
        ++i;
      } else if (b == 0x0e || b == 0x0f) {
        shifted_ = b == 0x0e, ++i;  // SO: G1, SI: G0
      } else if (b < 0x20) {
        ++i;
      } else {
        char32_t ch = 0;
        int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        ch = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k < len && i + static_cast<std::size_t>(k) < bytes.size(); ++k) {
          ch = (ch << 6) | (static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]) & 0x3F);
        }
        i += static_cast<std::size_t>(len);
        Print((shifted_ ? g1_dec_ : g0_dec_) ? DecGraphic(ch) : ch);
      }
    }
  }

 private:
  std::size_t Index(int r, int c) const { return static_cast<std::size_t>((r - 1) * columns_ + (c - 1)); }
  VtCell Blank() const { return VtCell{U' ', Pen{Pen::kDefault, bce_ ? pen_.bg : Pen::kDefault, 0}}; }

  void Print(char32_t ch) {
    if (column_ > columns_) column_ = columns_;  // no autowrap
    cells_[Index(row_, column_)] = VtCell{ch, pen_};
    last_ = ch;
    if (column_ < columns_)
      ++column_;
    else
      column_ = columns_ + 1;  // stays past the edge; the next print overwrites the last column
  }

  void LineFeed() {
    if (row_ == bottom_) {
      ScrollUp(top_, bottom_);
    } else if (row_ < rows_) {
      ++row_;
    }
  }
  void ScrollUp(int top, int bottom) {
    for (int r = top; r < bottom; ++r)
      for (int c = 1; c <= columns_; ++c) cells_[Index(r, c)] = cells_[Index(r + 1, c)];
    for (int c = 1; c <= columns_; ++c) cells_[Index(bottom, c)] = Blank();
  }
  void ScrollDown(int top, int bottom) {
    for (int r = bottom; r > top; --r)
      for (int c = 1; c <= columns_; ++c) cells_[Index(r, c)] = cells_[Index(r - 1, c)];
    for (int c = 1; c <= columns_; ++c) cells_[Index(top, c)] = Blank();
  }

  std::size_t Escape(std::string_view b, std::size_t i) {
    if (i + 1 >= b.size()) return b.size();
    char next = b[i + 1];
    if (next == 'M') {
      if (row_ == top_)
        ScrollDown(top_, bottom_);
      else if (row_ > 1)
        --row_;
      return i + 2;
    }
    if (next == '7') {  // DECSC: the cursor with its pen and character sets
      saved_ = Saved{row_, column_, pen_, g0_dec_, g1_dec_, shifted_};
      ++saves_;
      return i + 2;
    }
    if (next == '8') {  // DECRC; with nothing saved, the top left in the plain pen
      row_ = saved_.row, column_ = saved_.column, pen_ = saved_.pen;
      g0_dec_ = saved_.g0_dec, g1_dec_ = saved_.g1_dec, shifted_ = saved_.shifted;
      ++restores_;
      return i + 2;
    }
    if (next == 'P' || next == ']' || next == '_') {  // strings: skip to ST or BEL
      std::size_t j = i + 2;
      while (j < b.size() && b[j] != '\a' && !(b[j] == 0x1b && j + 1 < b.size() && b[j + 1] == '\\')) ++j;
      return j < b.size() ? (b[j] == '\a' ? j + 1 : j + 2) : j;
    }
    if ((next == '(' || next == ')') && i + 2 < b.size()) {  // designate G0 or G1
      (next == '(' ? g0_dec_ : g1_dec_) = b[i + 2] == '0';
      if (b[i + 2] != '0' && b[i + 2] != 'B') unknown_.emplace_back(b.substr(i, 3));
      return i + 3;
    }
    if (next != '[') {
      unknown_.emplace_back(b.substr(i, 2));
      return i + 2;
    }
    std::size_t j = i + 2;
    bool priv = j < b.size() && (b[j] == '?' || b[j] == '<' || b[j] == '>' || b[j] == '=');
    if (priv) ++j;
    std::vector<int> params;
    int cur = -1;
    std::vector<bool> present;
    while (j < b.size() && ((b[j] >= '0' && b[j] <= '9') || b[j] == ';' || b[j] == ':')) {
      if (b[j] == ';' || b[j] == ':') {
        params.push_back(cur);
        cur = -1;
      } else {
        cur = (cur < 0 ? 0 : cur * 10) + (b[j] - '0');
      }
      ++j;
    }
    params.push_back(cur);
    while (j < b.size() && b[j] >= 0x20 && b[j] <= 0x2F) ++j;  // intermediates
    if (j >= b.size()) return j;
    char f = b[j];
    auto p = [&](std::size_t k, int def) { return k < params.size() && params[k] >= 0 ? params[k] : def; };
    std::string seq(b.substr(i, j + 1 - i));
    if (priv) {
      bool set = f == 'h';
      if (f == 'h' || f == 'l') {
        for (int m : params) {
          if (m == 1049) alternate_ = set;
          if (m == 25) cursor_visible_ = set;
        }
      }
      return j + 1;
    }
    switch (f) {
      case 'H':
      case 'f': row_ = Clamp(p(0, 1), rows_), column_ = Clamp(p(1, 1), columns_); break;
      case 'A': row_ = std::max(1, row_ - p(0, 1)); break;
      case 'B': row_ = std::min(rows_, row_ + p(0, 1)); break;
      case 'C': column_ = std::min(columns_, column_ + p(0, 1)); break;
      case 'D': column_ = std::max(1, std::min(column_, columns_) - p(0, 1)); break;
      case 'G': column_ = Clamp(p(0, 1), columns_); break;
      case 'd': row_ = Clamp(p(0, 1), rows_); break;
      case 'K': {
        int mode = p(0, 0);
        int from = mode == 0 ? std::min(column_, columns_) : 1, to = mode == 1 ? column_ : columns_;
        for (int c = from; c <= to; ++c) cells_[Index(row_, c)] = Blank();
        break;
      }
      case 'J':
        if (p(0, 0) == 2)
          for (auto& cell : cells_) cell = Blank();
        else
          unknown_.push_back(seq);
        break;
      case 'X':
        for (int c = column_; c < column_ + p(0, 1) && c <= columns_; ++c) cells_[Index(row_, c)] = Blank();
        break;
      case 'b':
        for (int k = 0; k < p(0, 1); ++k) Print(last_);
        break;
      case 'r':
        top_ = p(0, 1), bottom_ = p(1, rows_);
        row_ = 1, column_ = 1;
        break;
      case 'S':
        for (int k = 0; k < p(0, 1); ++k) ScrollUp(top_, bottom_);
        break;
      case 'T':
        for (int k = 0; k < p(0, 1); ++k) ScrollDown(top_, bottom_);
        break;
      case 'm': Sgr(params); break;
      case 't': break;
      default: unknown_.push_back(seq);
    }
    return j + 1;
  }

  // The DEC special graphics set, as terminals show it.
  static char32_t DecGraphic(char32_t ch) {
    static constexpr char32_t kSet[] = U"◆▒␉␌␍␊°±␤␋┘┐┌└┼⎺⎻─⎼⎽├┤┴┬│≤≥π≠£·";
    return ch >= 0x60 && ch <= 0x7E ? kSet[ch - 0x60] : ch;
  }

  static int Clamp(int v, int hi) { return v < 1 ? 1 : v > hi ? hi : v; }

  void Sgr(const std::vector<int>& params) {
    for (std::size_t k = 0; k < params.size(); ++k) {
      int v = params[k] < 0 ? 0 : params[k];
      if (v == 0)
        pen_ = Pen{};
      else if (v == 1)
        pen_.styles |= style::kBold;
      else if (v == 4)
        pen_.styles |= style::kUnderline;
      else if (v == 7)
        pen_.styles |= style::kReverse;
      else if (v == 22)
        pen_.styles &= static_cast<std::uint8_t>(~style::kBold);
      else if (v == 24)
        pen_.styles &= static_cast<std::uint8_t>(~style::kUnderline);
      else if (v == 27)
        pen_.styles &= static_cast<std::uint8_t>(~style::kReverse);
      else if (v >= 30 && v <= 37)
        pen_.fg = static_cast<std::uint32_t>(v - 30);
      else if (v >= 90 && v <= 97)
        pen_.fg = static_cast<std::uint32_t>(v - 90 + 8);
      else if (v >= 40 && v <= 47)
        pen_.bg = static_cast<std::uint32_t>(v - 40);
      else if (v >= 100 && v <= 107)
        pen_.bg = static_cast<std::uint32_t>(v - 100 + 8);
      else if (v == 39)
        pen_.fg = Pen::kDefault;
      else if (v == 49)
        pen_.bg = Pen::kDefault;
      else if (v == 38 || v == 48) {
        std::uint32_t value = 0;
        if (k + 1 < params.size() && params[k + 1] == 5 && k + 2 < params.size()) {
          value = static_cast<std::uint32_t>(params[k + 2]);
          k += 2;
        } else if (k + 1 < params.size() && params[k + 1] == 2 && k + 4 < params.size()) {
          value = (static_cast<std::uint32_t>(params[k + 2]) << 16) |
                  (static_cast<std::uint32_t>(params[k + 3]) << 8) |
                  static_cast<std::uint32_t>(params[k + 4]);
          k += 4;
        }
        (v == 38 ? pen_.fg : pen_.bg) = value;
      }
    }
  }

  struct Saved {
    int row = 1, column = 1;
    Pen pen;
    bool g0_dec = false, g1_dec = false, shifted = false;
  };

  int rows_, columns_;
  std::vector<VtCell> cells_;
  int bottom_;
  int row_ = 1, column_ = 1, top_ = 1;
  Pen pen_;
  char32_t last_ = U' ';
  bool alternate_ = false, cursor_visible_ = true, bce_ = true;
  bool g0_dec_ = false, g1_dec_ = false, shifted_ = false;
  Saved saved_;
  int saves_ = 0, restores_ = 0;
  std::vector<std::string> unknown_;
};

}  // namespace kv::test

// Shows a known screen on the real terminal for the end-to-end tests: the 256
// glyphs of the PC character set in rows 1-16 (16 to a row, columns 1-16) and
// every attribute in rows 1-16, columns 21-36 (attribute = row * 16 + column,
// counted from 0), each cell an "X"; then waits for a key and ends.
#include <string>

#include "platform/terminal/console.h"

int main() {
  std::string error;
  auto console = kv::Console::OpenTerminal(kv::ProcessEnvironment(), error);
  if (!console) return 2;
  console->SetBrightBackgrounds();
  kv::TextScreen& screen = console->Screen();
  for (int b = 0; b < 256; ++b) {
    int row = b / 16 + 1, column = b % 16 + 1;
    screen.Put(row, column, static_cast<std::uint8_t>(b), 0x07);
    screen.Put(row, 20 + column, 'X', static_cast<std::uint8_t>(b));
  }
  screen.Write(18, 1, "probe ready", 11, 0x07);
  console->NextEvent();
  return 0;
}

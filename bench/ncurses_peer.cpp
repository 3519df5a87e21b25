// Draws the viewer scenes with ncurses for the terminal named by TERM and
// prints, for every step, the bytes that ncurses wrote for it and how many of
// them are the attribute reset ncurses closes every update with:
// "name bytes closing". Output goes to a temporary file: no terminal needed.
#include <curses.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "bench/viewer_scenes.h"
#include "platform/terminal/colour.h"
#include "platform/terminal/terminal_caps.h"

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct ScreenCloser {
  void operator()(SCREEN* s) const {
    endwin();
    delscreen(s);
  }
};
using Curses = std::unique_ptr<SCREEN, ScreenCloser>;

long Written(std::FILE* f) {
  std::fflush(f);
  struct stat st {};
  return fstat(fileno(f), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

std::string WrittenSince(std::FILE* f, long from) {
  long to = Written(f);
  std::string bytes(static_cast<std::size_t>(to > from ? to - from : 0), '\0');
  if (pread(fileno(f), bytes.data(), bytes.size(), from) != static_cast<ssize_t>(bytes.size())) bytes.clear();
  return bytes;
}

std::string Capability(const char* name) {
  const char* value = tigetstr(name);
  return value == nullptr || value == reinterpret_cast<const char*>(-1) ? std::string() : std::string(value);
}

// The bytes of the closing attribute reset (original colours, normal attributes) at the end of `update`.
std::size_t ClosingReset(std::string_view update) {
  const std::string op = Capability("op"), sgr0 = Capability("sgr0");
  for (const std::string& tail : {op + sgr0, sgr0 + op, sgr0, op}) {
    if (!tail.empty() && update.ends_with(tail)) return tail.size();
  }
  return 0;
}

// Colour pairs of the PC attributes, in the colour numbers our renderer uses for this terminal.
class Pairs {
 public:
  explicit Pairs(kv::ColourMode mode) : mode_(mode) {}
  chtype For(std::uint8_t attr) {
    auto [it, fresh] = pairs_.try_emplace(attr, static_cast<short>(pairs_.size() + 1));
    if (fresh) {
      kv::Pen pen = kv::PenForAttribute(attr, mode_);
      init_pair(it->second, static_cast<short>(pen.fg), static_cast<short>(pen.bg));
    }
    return static_cast<chtype>(COLOR_PAIR(it->second));
  }

 private:
  kv::ColourMode mode_;
  std::map<std::uint8_t, short> pairs_;
};

}  // namespace

int main() {
  const char* term = std::getenv("TERM");
  kv::ColourMode mode = kv::CapsFromEnvironment(kv::ProcessEnvironment()).renderer.mode;
  if (term == nullptr || (mode != kv::ColourMode::k256 && mode != kv::ColourMode::k16)) {
    std::fprintf(stderr, "ncurses_peer: set TERM to a terminal of 16 or 256 colours\n");
    return 2;
  }
  setenv("LINES", "25", 1);
  setenv("COLUMNS", "80", 1);
  File out(std::tmpfile());
  File in(std::fopen("/dev/null", "r"));
  if (!out || !in) {
    std::perror("ncurses_peer");
    return 1;
  }
  Curses screen(newterm(term, out.get(), in.get()));
  if (!screen) {
    std::fprintf(stderr, "ncurses_peer: no terminal description for %s\n", term);
    return 1;
  }
  start_color();
  use_default_colors();  // the terminal's own colours are the normal ones, as for our renderer
  if (COLORS < (mode == kv::ColourMode::k256 ? 256 : 8)) {
    std::fprintf(stderr, "ncurses_peer: %s has only %d colours\n", term, COLORS);
    return 1;
  }
  curs_set(0);
  leaveok(stdscr, TRUE);
  idlok(stdscr, TRUE);  // let ncurses scroll lines that moved
  Pairs pairs(mode);

  const std::vector<kv::bench::Step> steps = kv::bench::ViewerSteps();
  // The window's colour as the background: ncurses clears in it and skips its blanks.
  bkgd(pairs.For(kv::bench::kWindowAttr) | ' ');
  refresh();              // setup and the first clear, not counted
  clearok(curscr, TRUE);  // the first step is a full paint after a clear
  for (const kv::bench::Step& step : steps) {
    for (int r = 1; r <= kv::bench::Screen::kRows; ++r) {
      for (int c = 1; c <= kv::bench::Screen::kColumns; ++c) {
        const kv::bench::SceneCell& cell = step.screen.At(r, c);
        mvaddch(r - 1, c - 1,
                static_cast<chtype>(static_cast<unsigned char>(cell.ch)) | pairs.For(cell.attr));
      }
    }
    long before = Written(out.get());
    refresh();
    std::string update = WrittenSince(out.get(), before);
    std::printf("%s %zu %zu\n", step.name.c_str(), update.size(), ClosingReset(update));
  }
  return 0;
}

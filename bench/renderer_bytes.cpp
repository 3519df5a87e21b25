// Renders the viewer scenes through our renderer with the capabilities of the
// terminal named by TERM and prints the bytes of every step. Given the output
// of ncurses_peer (lines "name bytes") as a file, it prints both side by side.
// With --show it also writes each step's bytes, escaped, to standard error.
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "bench/viewer_scenes.h"
#include "platform/renderer.h"
#include "platform/terminal_caps.h"

namespace {

kv::Frame ToFrame(const kv::bench::Screen& screen, kv::ColourMode mode) {
  kv::Frame frame{kv::bench::Screen::kRows, kv::bench::Screen::kColumns, {}};
  frame.cells.reserve(screen.cells.size());
  for (const kv::bench::SceneCell& cell : screen.cells) {
    frame.cells.push_back(kv::Canonical(
        kv::OutCell{static_cast<char32_t>(static_cast<unsigned char>(cell.ch)), kv::PenForAttribute(cell.attr, mode)}));
  }
  return frame;
}

void Show(const std::string& name, const std::string& bytes) {
  std::fprintf(stderr, "%s:\n", name.c_str());
  for (char ch : bytes) {
    if (ch == '\x1b') {
      std::fputs("\\e", stderr);
    } else if (ch == '\n') {
      std::fputs("\\n", stderr);
    } else if (ch == '\r') {
      std::fputs("\\r", stderr);
    } else {
      std::fputc(ch, stderr);
    }
  }
  std::fputs("\n\n", stderr);
}

}  // namespace

int main(int argc, char** argv) {
  bool show = false;
  const char* peer_file = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--show") {
      show = true;
    } else {
      peer_file = argv[i];
    }
  }
  std::map<std::string, long> peer;
  if (peer_file != nullptr) {
    std::ifstream in(peer_file);
    if (!in) {
      std::fprintf(stderr, "renderer_bytes: cannot read %s\n", peer_file);
      return 1;
    }
    std::string name;
    long bytes = 0;
    while (in >> name >> bytes) peer[name] = bytes;
  }
  const kv::TerminalCaps caps = kv::CapsFromEnvironment(kv::ProcessEnvironment());
  kv::Renderer renderer(caps.renderer);
  std::printf("%-12s %8s %8s %6s\n", "scene", "ours", "ncurses", "ratio");
  int worse = 0;
  for (const kv::bench::Step& step : kv::bench::ViewerSteps()) {
    std::string out;
    renderer.Render(ToFrame(step.screen, caps.renderer.mode), kv::bench::Screen::kColumns, out);
    if (show) Show(step.name, out);
    auto it = peer.find(step.name);
    if (it == peer.end() || it->second <= 0) {
      std::printf("%-12s %8zu %8s %6s\n", step.name.c_str(), out.size(), "-", "-");
      continue;
    }
    double ratio = static_cast<double>(out.size()) / static_cast<double>(it->second);
    if (ratio > 1.0) ++worse;
    std::printf("%-12s %8zu %8ld %6.2f\n", step.name.c_str(), out.size(), it->second, ratio);
  }
  return worse == 0 ? 0 : 3;
}

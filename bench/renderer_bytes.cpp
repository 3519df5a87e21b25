// Renders the viewer scenes through our renderer with the capabilities of the
// terminal named by TERM and prints the bytes of every step. Given the output
// of ncurses_peer (lines "name bytes closing") as a file, it prints both side
// by side, ncurses also without the attribute reset it closes every update with.
// With --show it also writes each step's bytes, escaped, to standard error.
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "bench/scene_frame.h"
#include "bench/viewer_scenes.h"
#include "platform/terminal/renderer.h"
#include "platform/terminal/terminal_caps.h"

namespace {

using kv::bench::ToFrame;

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
  struct PeerFigures {
    long bytes = 0, closing = 0;
  };
  std::map<std::string, PeerFigures> peer;
  if (peer_file != nullptr) {
    std::ifstream in(peer_file);
    if (!in) {
      std::fprintf(stderr, "renderer_bytes: cannot read %s\n", peer_file);
      return 1;
    }
    std::string name;
    PeerFigures figures;
    while (in >> name >> figures.bytes >> figures.closing) peer[name] = figures;
  }
  const kv::TerminalCaps caps = kv::CapsFromEnvironment(kv::ProcessEnvironment());
  kv::Renderer renderer(caps.renderer);
  std::printf("%-12s %6s %8s %6s %15s %6s\n", "scene", "ours", "ncurses", "ratio", "ncurses-closing",
              "ratio");
  int worse = 0;
  for (const kv::bench::Step& step : kv::bench::ViewerSteps()) {
    std::string out;
    renderer.Render(ToFrame(step.screen, caps.renderer.mode), kv::bench::Screen::kColumns, out);
    if (show) Show(step.name, out);
    auto it = peer.find(step.name);
    if (it == peer.end() || it->second.bytes - it->second.closing <= 0) {
      std::printf("%-12s %6zu\n", step.name.c_str(), out.size());
      continue;
    }
    const auto ours = static_cast<double>(out.size());
    const long strict = it->second.bytes - it->second.closing;
    if (ours > static_cast<double>(strict)) ++worse;
    std::printf("%-12s %6zu %8ld %6.2f %15ld %6.2f\n", step.name.c_str(), out.size(), it->second.bytes,
                ours / static_cast<double>(it->second.bytes), strict, ours / static_cast<double>(strict));
  }
  return worse == 0 ? 0 : 3;  // ours wrote more for some scene
}

// Renders the viewer scenes through our renderer with the capabilities of the
// terminal named by TERM and prints the bytes of every step. Given the output
// of ncurses_peer (lines "name bytes closing") as a file, it prints both side
// by side, ncurses also without the attribute reset it closes every update with.
// The terminal is taken to have answered the repeat probe as one that repeats
// (as xterm does); the column "noREP" gives the bytes where REP is refused
// (mosh, or no answer), and the growth over ours.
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
  const kv::Environment env = kv::ProcessEnvironment();
  kv::TerminalAnswers answers;
  answers.attributes_answered = true;
  answers.probe_row = kv::kRepeatProbeRow, answers.probe_column = kv::kRepeatProbeColumn;
  const kv::TerminalCaps caps =
      kv::DecideCaps(kv::ReadTerminfo(kv::EnvironmentValue(env, "TERM")), env, answers);
  kv::Renderer renderer(caps.renderer);
  kv::RendererCaps refused = caps.renderer;
  refused.repeat = false;
  kv::Renderer without_repeat(refused);
  std::printf("%-12s %6s %6s %6s %8s %6s %15s %6s\n", "scene", "ours", "noREP", "growth", "ncurses", "ratio",
              "ncurses-closing", "ratio");
  int worse = 0;
  std::size_t total = 0, total_refused = 0;
  for (const kv::bench::Step& step : kv::bench::ViewerSteps()) {
    std::string out, out_refused;
    const kv::Frame frame = ToFrame(step.screen, caps.renderer.mode);
    renderer.Render(frame, kv::bench::Screen::kColumns, out);
    without_repeat.Render(frame, kv::bench::Screen::kColumns, out_refused);
    total += out.size(), total_refused += out_refused.size();
    if (show) Show(step.name, out);
    const double growth =
        out.empty() ? 0.0
                    : 100.0 * (static_cast<double>(out_refused.size()) / static_cast<double>(out.size()) - 1);
    std::printf("%-12s %6zu %6zu %5.1f%%", step.name.c_str(), out.size(), out_refused.size(), growth);
    auto it = peer.find(step.name);
    if (it == peer.end() || it->second.bytes - it->second.closing <= 0) {
      std::printf("\n");
      continue;
    }
    const auto ours = static_cast<double>(out.size());
    const long strict = it->second.bytes - it->second.closing;
    if (ours > static_cast<double>(strict)) ++worse;
    std::printf(" %8ld %6.2f %15ld %6.2f\n", it->second.bytes, ours / static_cast<double>(it->second.bytes),
                strict, ours / static_cast<double>(strict));
  }
  std::printf(
      "%-12s %6zu %6zu %5.1f%%\n", "all", total, total_refused,
      total == 0 ? 0.0 : 100.0 * (static_cast<double>(total_refused) / static_cast<double>(total) - 1));
  return worse == 0 ? 0 : 3;  // ours wrote more for some scene
}

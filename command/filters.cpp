// The filters batch files pipe into: SORT, FIND and MORE, reading standard
// input (FIND also named files) and writing standard output.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "command/break_key.h"
#include "command/builtins.h"
#include "command/parser.h"
#include "platform/base/ascii.h"
#include "platform/files/dos_file.h"

namespace kv {
namespace {

// Everything on a descriptor up to its end (or a Ctrl+C).
std::string ReadAll(int fd) {
  std::string out;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      if (TakeBreak()) {
        NoteBreak();
        break;
      }
      continue;
    }
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

// Text lines: up to a Ctrl+Z, split at LF with a CR before it dropped.
std::vector<std::string> Lines(std::string text) {
  const std::size_t end = text.find('\x1A');
  if (end != std::string::npos) text.resize(end);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    std::size_t stop = lf == std::string::npos ? text.size() : lf;
    std::size_t cut = stop;
    if (cut > start && text[cut - 1] == '\r') --cut;
    lines.push_back(text.substr(start, cut - start));
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  return lines;
}

}  // namespace

void SortCommand(Interpreter& in, const Invocation& c) {
  bool reverse = false;
  std::size_t column = 0;
  for (const std::string& s : SplitSwitches(c.tail).switches) {
    if (s == "R") {
      reverse = true;
    } else if (s.size() > 1 && s[0] == '+' && s.find_first_not_of("0123456789", 1) == std::string::npos) {
      column = static_cast<std::size_t>(std::atoi(s.c_str() + 1));
      if (column > 0) --column;
    } else {
      in.Err("Invalid switch\r\n");
      in.SetErrorLevel(1);
      return;
    }
  }
  std::vector<std::string> lines = Lines(ReadAll(STDIN_FILENO));
  std::stable_sort(lines.begin(), lines.end(), [column, reverse](const std::string& a, const std::string& b) {
    const std::string ka = AsciiUpper(a.size() > column ? a.substr(column) : std::string());
    const std::string kb = AsciiUpper(b.size() > column ? b.substr(column) : std::string());
    return reverse ? kb < ka : ka < kb;
  });
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  in.Out(out);
  in.SetErrorLevel(0);
}

void FindCommand(Interpreter& in, const Invocation& c) {
  bool invert = false, count = false, numbers = false, ignore_case = false;
  std::string needle;
  bool have_needle = false;
  std::vector<std::string> files;
  std::string_view rest = TrimBlanks(c.tail);
  while (!rest.empty()) {
    if (rest.front() == '"') {
      const std::size_t close = rest.find('"', 1);
      if (have_needle || close == std::string_view::npos) {
        in.Err("FIND: Parameter format not correct\r\n");
        in.SetErrorLevel(2);
        return;
      }
      needle = std::string(rest.substr(1, close - 1));
      have_needle = true;
      rest = TrimBlanks(rest.substr(close + 1));
      continue;
    }
    std::size_t end = 0;
    while (end < rest.size() && !IsBatchBlank(rest[end])) ++end;
    std::string word(rest.substr(0, end));
    rest = TrimBlanks(rest.substr(end));
    if (word.front() == '/') {
      const std::string s = AsciiUpper(word.substr(1));
      if (s == "V")
        invert = true;
      else if (s == "C")
        count = true;
      else if (s == "N")
        numbers = true;
      else if (s == "I")
        ignore_case = true;
      else {
        in.Err("FIND: Invalid switch\r\n");
        in.SetErrorLevel(2);
        return;
      }
    } else if (!have_needle) {
      in.Err("FIND: Parameter format not correct\r\n");
      in.SetErrorLevel(2);
      return;
    } else {
      files.push_back(word);
    }
  }
  if (!have_needle) {
    in.Err("FIND: Parameter format not correct\r\n");
    in.SetErrorLevel(2);
    return;
  }
  const std::string wanted = ignore_case ? AsciiUpper(needle) : needle;
  bool found_any = false;
  auto search = [&](const std::vector<std::string>& lines, std::string& out) {
    std::size_t matches = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string hay = ignore_case ? AsciiUpper(lines[i]) : lines[i];
      const bool hit = hay.find(wanted) != std::string::npos;
      if (hit == invert) continue;
      ++matches;
      if (count) continue;
      if (numbers) out += "[" + std::to_string(i + 1) + "]";
      out += lines[i] + "\r\n";
    }
    if (matches > 0) found_any = true;
    return matches;
  };
  std::string out;
  bool trouble = false;
  if (files.empty()) {
    const std::size_t n = search(Lines(ReadAll(STDIN_FILENO)), out);
    if (count) out += std::to_string(n) + "\r\n";
  } else {
    for (const std::string& f : files) {
      DosPlace place = in.Drive().Locate(f);
      const std::string host = place.error == DosError::kNone ? FindHostName(place.folder, place.last) : "";
      FileHandle file;
      if (!host.empty())
        file = FileHandle(::open((place.folder / host).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
      if (!file.valid()) {
        in.Err("File not found - " + AsciiUpper(f) + "\r\n");
        trouble = true;
        continue;
      }
      // Plain files only, as TYPE reads them: a folder, a FIFO or a device
      // such as /dev/zero (which never ends) is refused.
      struct stat st {};
      if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        in.Err("Access denied - " + AsciiUpper(f) + "\r\n");
        trouble = true;
        continue;
      }
      std::string part;
      const std::size_t n = search(Lines(ReadAll(file.get())), part);
      out += "\r\n---------- " + AsciiUpper(f) + (count ? ": " + std::to_string(n) + "\r\n" : "\r\n") + part;
    }
  }
  in.Out(out);
  in.SetErrorLevel(trouble ? 2 : (found_any ? 0 : 1));
}

void MoreCommand(Interpreter& in, const Invocation&) {
  const std::vector<std::string> lines = Lines(ReadAll(STDIN_FILENO));
  const bool pause = ::isatty(STDOUT_FILENO);
  winsize ws{};
  const int rows = pause && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 2 ? ws.ws_row : 25;
  std::string out;
  int shown = 0;
  for (const std::string& l : lines) {
    out += l + "\r\n";
    if (pause && ++shown >= rows - 1) {
      in.Out(out);
      out.clear();
      const int key = AskKey("-- More --", false);
      in.Out("\r\n");
      if (key < 0) return;
      shown = 0;
    }
  }
  in.Out(out);
}

}  // namespace kv

/*
 * Starts another program from a DOS style command line and waits for it to end. SplitCommandLine
 * parts the program's name from its tail, ResolveCommand turns both into a host path and argument
 * list, and RunChild forks, executes and collects the outcome. The DOS command interpreter is
 * replaced by /bin/sh. Failures are returned in the error fields: lookup errors from
 * ResolveCommand, errno values from RunChild.
 */
#include "platform/run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/dos_error.h"
#include "platform/dos_file.h"

namespace kv {
namespace {

bool IsBlank(char c) { return c == ' ' || (c >= 9 && c <= 13); }
bool IsSeparator(char c) { return std::string_view("/\"[]<>|;,=+").find(c) != std::string_view::npos; }

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !IsBlank(text[i])) ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

// The folder or drive before the name is cut off first, so C:\DOS\COMMAND.COM is recognised as
// well.
bool IsCommandInterpreter(std::string_view program) {
  std::size_t slash = program.find_last_of("\\/:");
  std::string_view base = slash == std::string_view::npos ? program : program.substr(slash + 1);
  return Lower(base) == "command.com";
}

bool HasExtension(std::string_view name) { return name.find('.') != std::string_view::npos; }

std::filesystem::path In(const std::filesystem::path& dir, const std::string& name) {
  return dir.empty() ? std::filesystem::path(name) : dir / name;
}

}  // namespace

// The name ends at a blank or a separator, and the separator stays in the tail: "command.com/c
// go.bat" gives "command.com" and "/c go.bat". The tail is cut at kMaxCommandTail characters.
CommandLine SplitCommandLine(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  std::size_t start = i;
  while (i < line.size() && !IsBlank(line[i]) && !IsSeparator(line[i])) ++i;
  CommandLine out;
  out.program = std::string(line.substr(start, i - start));
  while (i < line.size() && IsBlank(line[i])) ++i;
  out.tail = std::string(line.substr(i, kMaxCommandTail));
  return out;
}

ChildCommand ResolveCommand(const std::filesystem::path& dir, const CommandLine& line, bool try_extensions) {
  ChildCommand out;
  if (IsCommandInterpreter(line.program)) {
    out.path = "/bin/sh";
    out.argv = {"sh"};
    std::vector<std::string> words = Words(line.tail);
    if (words.size() >= 2 && Lower(words[0]) == "/c") {
      // The second word is looked up as the script and the rest become its arguments. Its bare
      // host name suffices when RunChild is given the same folder, since the child enters that
      // folder first.
      ResolvedName batch = ResolveDosName(dir, words[1]);
      if (batch.error != 0) {
        out.error = batch.error;
        return out;
      }
      out.argv.push_back(batch.host_name);
      out.argv.insert(out.argv.end(), words.begin() + 2, words.end());
    } else if (!words.empty()) {
      out.argv.insert(out.argv.end(), words.begin(), words.end());
    }
    return out;
  }
  // A name without a dot is tried as .COM, then as .EXE; if neither is found, the error of the
  // last try remains.
  std::vector<std::string> candidates = {line.program};
  if (try_extensions && !HasExtension(line.program))
    candidates = {line.program + ".COM", line.program + ".EXE"};
  for (const std::string& name : candidates) {
    ResolvedName r = ResolveDosName(dir, name);
    if (r.error == 0) {
      out.error = 0;
      out.path = In(dir, r.host_name).string();
      out.argv = {r.host_name};
      std::vector<std::string> words = Words(line.tail);
      out.argv.insert(out.argv.end(), words.begin(), words.end());
      return out;
    }
    out.error = r.error;
  }
  return out;
}

ChildResult RunChild(const std::filesystem::path& dir, const ChildCommand& command) {
  ChildResult result;
  // The child tells of a failing exec through this pipe; it closes on success.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    result.error = errno;
    return result;
  }
  // The pointers lead into the command's own strings. The list is built before the fork, so the
  // child allocates no memory between fork and exec.
  std::vector<char*> argv;
  for (const std::string& a : command.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::string dir_name = dir.empty() ? std::string(".") : dir.string();

  // The parent ignores the keyboard's interrupt and quit signals before forking, so that pressing
  // Ctrl-C does not end it along with the child; the former handling is restored at the end.
  struct sigaction ignore {
  }, old_int{}, old_quit{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGINT, &ignore, &old_int);
  ::sigaction(SIGQUIT, &ignore, &old_quit);

  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    // Ignored signals and the signal mask survive an exec, so without this the new program would
    // start deaf to Ctrl-C.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGHUP, SIGTSTP, SIGWINCH, SIGCHLD})
      ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    int err = 0;
    if (::chdir(dir_name.c_str()) == 0) {
      ::execv(command.path.c_str(), argv.data());
    }
    err = errno;
    [[maybe_unused]] ssize_t n = ::write(report[1], &err, sizeof err);
    ::_exit(127);
  }
  ::close(report[1]);
  if (pid < 0) {
    result.error = errno;
  } else {
    // With the parent's copy of the write end closed, the read ends at once when a successful exec
    // closes the child's copy; a whole int means that chdir or exec failed.
    int err = 0;
    ssize_t n;
    do {
      n = ::read(report[0], &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    int status = 0;
    // The child is waited for even after a failed exec, or it would stay behind as a zombie.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (n == static_cast<ssize_t>(sizeof err)) {
      result.error = err;
    } else {
      result.started = true;
      // A child ended by a signal reports 128 plus its number, as shells do: SIGKILL, 9, gives
      // 137.
      result.exit_code = WIFEXITED(status)     ? WEXITSTATUS(status)
                         : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                               : 0;
    }
  }
  ::close(report[0]);
  ::sigaction(SIGINT, &old_int, nullptr);
  ::sigaction(SIGQUIT, &old_quit, nullptr);
  return result;
}

}  // namespace kv

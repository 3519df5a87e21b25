#include "command/break_key.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/base/write_all.h"
#include "platform/files/dos_file.h"

namespace kv {
namespace {

// Set by the SIGINT handler, taken by the batch loop with one exchange (a
// read, then a clear, would lose a Ctrl+C that comes between them).
std::atomic<int> g_break{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free flag");

void OnInterrupt(int) { g_break.store(1); }

// The terminal in single-key mode for one read, given back as found.
class SingleKeyMode {
 public:
  explicit SingleKeyMode(int fd) : fd_(fd) {
    if (::tcgetattr(fd_, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    active_ = ::tcsetattr(fd_, TCSANOW, &raw) == 0;
  }
  ~SingleKeyMode() {
    if (active_) ::tcsetattr(fd_, TCSANOW, &saved_);
  }
  SingleKeyMode(const SingleKeyMode&) = delete;
  SingleKeyMode& operator=(const SingleKeyMode&) = delete;

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

int ReadOne(int fd) {
  unsigned char c = 0;
  for (;;) {
    const ssize_t n = ::read(fd, &c, 1);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR && g_break.load() == 0) continue;
    return -1;
  }
}

}  // namespace

void InstallBreakHandler() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a wait for a key ends at Ctrl+C
  ::sigaction(SIGINT, &action, nullptr);
}

bool TakeBreak() { return g_break.exchange(0) != 0; }

void NoteBreak() { g_break.store(1); }

int AskKey(std::string_view question, bool standard_input) {
  if (standard_input && !::isatty(STDIN_FILENO)) {
    WriteAll(STDOUT_FILENO, question);
    return ReadOne(STDIN_FILENO);
  }
  FileHandle tty;
  int fd = STDIN_FILENO;
  if (!standard_input) {
    tty = FileHandle(::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY));
    if (!tty.valid()) {
      WriteAll(STDOUT_FILENO, question);
      return -1;
    }
    fd = tty.get();
  }
  SingleKeyMode mode(fd);
  WriteAll(STDOUT_FILENO, question);
  return ReadOne(fd);
}

}  // namespace kv

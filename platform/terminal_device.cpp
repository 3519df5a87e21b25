#include "platform/terminal_device.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kv {
namespace {

// What puts a terminal back as it was found: pen, character set (G0 ASCII
// and in use), scroll region, mouse off, autowrap on, cursor shown, main screen.
constexpr char kLeaveSequence[] =
    "\x1b[m\x1b(B\x0f\x1b[r\x1b[?1003l\x1b[?1002l\x1b[?1000l\x1b[?1006l\x1b[?7h\x1b[?25h\x1b[?1049l";
// Alternate screen (which saves the cursor), hidden cursor, no autowrap,
// mouse reporting of presses, releases and motion in the SGR form.
// A child may have left its own settings: the plain character set, no origin
// mode and no scroll region come first.
constexpr char kEnterSequence[] =
    "\x1b[?1049h\x1b(B\x0f\x1b[?6l\x1b[r\x1b[?25l\x1b[?7l\x1b[?1003h\x1b[?1006h";

// A window-size request, ready to be written from a signal handler.
struct SizeRequest {
  char bytes[32] = {};
  std::size_t size = 0;
};

// The signal handlers need to reach the terminal: this is the one piece of
// process-wide state, written before any handler is installed (apart from the
// size requests, which are written to the slot not in use and then published).
struct SignalState {
  int out_fd = -1;
  int in_fd = -1;
  termios saved{};
  termios raw{};
  std::atomic<bool> entered{false};
  std::atomic<bool> resize{false};
  std::atomic<bool> redraw{false};
  int wake[2] = {-1, -1};
  SizeRequest leave_size[2];  // asks for the size the terminal had when taken
  SizeRequest enter_size[2];  // asks for the size the program wants
  std::atomic<int> size_slot{0};
  // Without an alternate screen the last frame stays: the cursor goes below it.
  std::atomic<bool> no_alternate_screen{false};
};
SignalState g_state;

void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Async-signal-safe: fixed bytes, prepared bytes and tcsetattr.
void GiveBack() {
  if (g_state.entered.exchange(false)) {
    WriteAll(g_state.out_fd, kLeaveSequence, sizeof kLeaveSequence - 1);
    if (g_state.no_alternate_screen) {
      constexpr char kBelowTheFrame[] = "\x1b[999;1H\r\n";
      WriteAll(g_state.out_fd, kBelowTheFrame, sizeof kBelowTheFrame - 1);
    }
    const SizeRequest& size = g_state.leave_size[g_state.size_slot.load()];
    WriteAll(g_state.out_fd, size.bytes, size.size);
    ::tcsetattr(g_state.in_fd, TCSADRAIN, &g_state.saved);
  }
}

void TakeAgain() {
  if (!g_state.entered.exchange(true)) {
    ::tcsetattr(g_state.in_fd, TCSADRAIN, &g_state.raw);
    WriteAll(g_state.out_fd, kEnterSequence, sizeof kEnterSequence - 1);
    const SizeRequest& size = g_state.enter_size[g_state.size_slot.load()];
    WriteAll(g_state.out_fd, size.bytes, size.size);
  }
}

// CSI 8 ; rows ; columns t, or nothing for a size not known.
SizeRequest SizeRequestFor(int rows, int columns) {
  SizeRequest r;
  if (rows <= 0 || columns <= 0 || rows > 9999 || columns > 9999) return r;
  const int n = std::snprintf(r.bytes, sizeof r.bytes, "\x1b[8;%d;%dt", rows, columns);
  r.size = n > 0 ? static_cast<std::size_t>(n) : 0;
  return r;
}

void Wake() {
  int saved_errno = errno;
  char b = 1;
  [[maybe_unused]] ssize_t n = ::write(g_state.wake[1], &b, 1);
  errno = saved_errno;
}

void OnEnding(int sig) {
  GiveBack();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void OnResize(int) {
  g_state.resize = true;
  Wake();
}

void OnStop(int) {
  bool was_entered = g_state.entered.load();
  GiveBack();
  ::signal(SIGTSTP, SIG_DFL);
  ::raise(SIGTSTP);
  // Continued.
  struct sigaction sa {};
  sa.sa_handler = OnStop;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGTSTP, &sa, nullptr);
  if (was_entered) TakeAgain();
  g_state.redraw = true;
  g_state.resize = true;
  Wake();
}

void InstallHandlers() {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnEnding;
  sa.sa_flags = SA_RESETHAND;
  for (int sig :
       {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) {
    ::sigaction(sig, &sa, nullptr);
  }
  sa.sa_flags = SA_RESTART;
  sa.sa_handler = OnResize;
  ::sigaction(SIGWINCH, &sa, nullptr);
  sa.sa_handler = OnStop;
  ::sigaction(SIGTSTP, &sa, nullptr);
  std::atexit(GiveBack);
}

}  // namespace

std::unique_ptr<TerminalDevice> TerminalDevice::Open(std::string& error) {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    error = "standard input and output must be a terminal";
    return nullptr;
  }
  if (g_state.out_fd >= 0) {
    error = "the terminal is already in use";
    return nullptr;
  }
  termios saved{};
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) {
    error = std::string("cannot read the terminal's settings: ") + std::strerror(errno);
    return nullptr;
  }
  if (::pipe2(g_state.wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return nullptr;
  }
  termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  g_state.in_fd = STDIN_FILENO;
  g_state.out_fd = STDOUT_FILENO;
  g_state.saved = saved;
  g_state.raw = raw;
  InstallHandlers();
  return std::unique_ptr<TerminalDevice>(new TerminalDevice(STDIN_FILENO, STDOUT_FILENO));
}

void GiveTerminalBack() { GiveBack(); }

TerminalDevice::TerminalDevice(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd) {
  Size(start_rows_, start_columns_);
}

TerminalDevice::~TerminalDevice() { Leave(); }

void TerminalDevice::SetAlternateScreen(bool available) { g_state.no_alternate_screen = !available; }

void TerminalDevice::AskForSize(int rows, int columns) {
  const SizeRequest request = SizeRequestFor(rows, columns);
  Write(std::string_view(request.bytes, request.size));
  const bool as_found = rows == start_rows_ && columns == start_columns_;
  const int slot = 1 - g_state.size_slot.load();
  g_state.leave_size[slot] = as_found ? SizeRequest{} : SizeRequestFor(start_rows_, start_columns_);
  g_state.enter_size[slot] = as_found ? SizeRequest{} : request;
  g_state.size_slot.store(slot);
}

void TerminalDevice::Enter() {
  TakeAgain();
  entered_ = true;
}

void TerminalDevice::Leave() {
  GiveBack();
  entered_ = false;
}

void TerminalDevice::Write(std::string_view bytes) { WriteAll(out_fd_, bytes.data(), bytes.size()); }

void TerminalDevice::Size(int& rows, int& columns) const {
  winsize ws{};
  if (::ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows = ws.ws_row;
    columns = ws.ws_col;
  } else {
    rows = 0;
    columns = 0;
  }
}

void TerminalDevice::PixelSize(int& width, int& height) const {
  winsize ws{};
  if (::ioctl(out_fd_, TIOCGWINSZ, &ws) == 0) {
    width = ws.ws_xpixel;
    height = ws.ws_ypixel;
  } else {
    width = height = 0;
  }
}

int TerminalDevice::WakeFd() const { return g_state.wake[0]; }

std::string TerminalDevice::ReadAvailable() {
  std::string out;
  char drain[64];
  while (::read(g_state.wake[0], drain, sizeof drain) > 0) {
  }
  char buf[4096];
  for (;;) {
    pollfd p{in_fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) break;
    if ((p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) break;
    ssize_t n = ::read(in_fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (n < 0 && errno != EAGAIN)) {
      hung_up_ = true;
      break;
    }
    if (n < 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    if (static_cast<std::size_t>(n) < sizeof buf) break;
  }
  return out;
}

bool TerminalDevice::TakeResize() { return g_state.resize.exchange(false); }
bool TerminalDevice::TakeRedraw() { return g_state.redraw.exchange(false); }

}  // namespace kv
